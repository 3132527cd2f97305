#pragma once

#include "core/repositories/nidora_repository.h"

#include <QColor>
#include <QCoroTask>
#include <QWidget>

#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace nidora {

class AppState;
class Button;
class Chip;
class ChildrenTable;

// Page of the shell: the children of the register with the search text, year and status filters
// (application-wide, so they outlive the page), opening a child's application or agreement and
// creating a new application.
class SearchScreen : public QWidget {
    Q_OBJECT

public:
    // The statuses in the order the filter offers them.
    static const QStringList& statuses();

    explicit SearchScreen(AppState& state, QWidget* parent = nullptr);
    ~SearchScreen() override;

    // The colour of a status by exact, case-sensitive comparison; grey for anything else.
    static QColor statusColor(const std::optional<QString>& status);

    // Selects the child, then the page (2 application, 3 agreement); no unsaved-changes check.
    void openChild(const QString& childId, int page);
    // Creates an empty child for the year filter's year and opens it on the application page.
    QCoro::Task<void> createNewChild();

    QLineEdit* searchInput() const { return search_; }
    ChildrenTable* table() const { return table_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum BodyPage { Loading, Failed, Empty, List };

    void buildHeader();
    void buildFilters();
    void refreshInstitution();
    void refreshYears();
    void refreshStatus();
    void refreshList();
    void refreshPermissions();

    AppState& state_;
    bool following_ = false;
    bool creating_ = false;
    QLabel* institution_ = nullptr;
    Button* newButton_ = nullptr;
    QLineEdit* search_ = nullptr;
    QAction* clearAction_ = nullptr;
    QComboBox* year_ = nullptr;
    QComboBox* status_ = nullptr;
    Chip* count_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* error_ = nullptr;
    ChildrenTable* table_ = nullptr;
    std::optional<ChildListFilter> shownFilter_;
};

} // namespace nidora
