#pragma once

#include "core/utils/folder_opener.h"

#include <QWidget>

#include <vector>

class QLabel;
class QStackedWidget;
class QButtonGroup;

namespace nidora {

class AppState;
class GeneralTab;

// The director's administration page: institution data and backups, nurseries, reason lists,
// users and the audit log, as tabs. Anyone else sees only a refusal.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTabCount = 8;
    enum Tab { Templates, General, Nurseries, Reasons, Import, Users, AuditLog, Network };

    explicit SettingsScreen(AppState& state, QWidget* parent = nullptr);

    // Tests: stands in for the file manager.
    void setFolderOpener(FolderOpener opener);
    void selectTab(int index);
    int currentTab() const;
    // The tab's widget, built on first selection (null before).
    QWidget* tabWidget(int index) const;

private:
    void refreshAccess();
    QWidget* buildTab(int index);

    AppState& state_;
    FolderOpener opener_;
    QStackedWidget* root_ = nullptr;
    QLabel* refusal_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* tabStrip_ = nullptr;
    QButtonGroup* tabs_ = nullptr;
    int current_ = 0;
    QStackedWidget* pages_ = nullptr;
    std::vector<QWidget*> built_;
};

} // namespace nidora
