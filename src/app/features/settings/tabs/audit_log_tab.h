#pragma once

#include "core/database/tables/audit_logs.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace nidora {

class AppState;
class Button;
class AuditEntryModel;

// "Audit napló": the newest 500 entries with filters by user, action and text, their CSV export and
// their printout.
// A query runs at every keystroke, filter change and refresh tick; only the newest answer lands.
class AuditLogTab : public QWidget {
    Q_OBJECT

public:
    AuditLogTab(AppState& state, QWidget* parent = nullptr);

    const std::vector<db::AuditLog>& entries() const;
    QString countText() const;
    QString stateName() const; // "loading", "error", "empty", "list" (tests)

    QCoro::Task<void> exportCsv();
    // The print preview of the shown entries.
    QCoro::Task<void> printPdf();

    static QColor actionColor(const QString& action);

private:
    void requery();
    QCoro::Task<void> query(quint64 generation);
    void fillUsers();
    void show();

    AppState& state_;
    quint64 generation_ = 0;
    bool loading_ = true;
    std::optional<QString> error_;
    QLineEdit* search_;
    QComboBox* user_;
    QComboBox* action_;
    QLabel* chip_;
    Button* csv_;
    Button* pdf_;
    QStackedWidget* stack_;
    QLabel* message_;
    QListView* list_;
    AuditEntryModel* model_;
};

} // namespace nidora
