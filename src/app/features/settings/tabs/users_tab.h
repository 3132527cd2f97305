#pragma once

#include "core/database/tables.h"

#include <QCoroTask>
#include <QWidget>

#include <vector>

namespace nidora {

class AppState;
namespace settingsui {
class LoadStateView;
}

// "Felhasználók (RBAC)": every account; create, edit (name, role, active) and set a password. The two
// rules that protect the director role are checked here against the list as shown.
class UsersTab : public QWidget {
    Q_OBJECT

public:
    UsersTab(AppState& state, QWidget* parent = nullptr);

    QCoro::Task<void> openCreateDialog();
    QCoro::Task<void> openEditDialog(db::User account, std::vector<db::User> shown);
    QCoro::Task<void> openPasswordDialog(db::User account);

    // The refusal for saving `account` with `role` and `active`, empty when allowed. The director rule
    // is tested before the own-account rule.
    static QString editRefusal(const db::User& account, const QString& roleCode, bool active,
                               const std::vector<db::User>& shown, const QString& signedInUserId);

private:
    void refresh();

    AppState& state_;
    settingsui::LoadStateView* list_;
};

} // namespace nidora
