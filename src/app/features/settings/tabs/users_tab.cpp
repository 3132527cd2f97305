/*
 * Builds the settings page that lists the user accounts and runs its three dialogs for creating an
 * account, editing one and setting a password. The rows are drawn from the AppState user list and
 * rebuilt when that list signals a change; the row buttons carry copies of the account data into
 * coroutines. Each dialog coroutine builds its form, then waits for the dialog to finish, while a
 * separate submit coroutine, started by the confirm button, validates, writes through the auth
 * repository, adds an audit entry and closes the dialog as accepted. Acceptance is what lets the
 * waiting coroutine go on to bump the data refresh tick, so cancelling changes nothing.
 */
#include "features/settings/tabs/users_tab.h"

#include "core/auth/audit_action.h"
#include "core/auth/user_role.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/settings/settings_form_dialog.h"
#include "features/settings/settings_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nidora {

namespace {

// One colour per role, used for the avatar icon, the role tag's text and, at 12% opacity, the
// backgrounds of both. Roles without a case of their own share the teal default.
QColor roleColor(UserRole role) {
    switch (role.value()) {
    case UserRole::Director:
        return QColor(0x51, 0x2D, 0xA8); // deep purple 700
    case UserRole::Clerk:
        return QColor(0x19, 0x76, 0xD2); // blue 700
    default:
        return QColor(0x00, 0x79, 0x6B); // teal 700
    }
}

// The label is what the user sees, while the role code travels as item data; the submit coroutines
// read it back with currentData(), so label texts can change without affecting what is saved. If
// the selected code is not among the items, findData() returns -1 and the box starts with nothing
// selected.
QComboBox* roleBox(QWidget* parent, UserRole selected) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("roleField"));
    for (UserRole r : UserRole::values()) box->addItem(r.label(), r.code());
    box->setCurrentIndex(box->findData(selected.code()));
    box->setMinimumHeight(36);
    return box;
}

// A missing time and an empty string both count as never having logged in.
QString lastLogin(const std::optional<QString>& at) {
    if (!at || at->isEmpty()) return QStringLiteral("Még nem lépett be");
    return settingsui::localTime(*at, false);
}

} // namespace

QString UsersTab::editRefusal(const db::User& account, const QString& roleCode, bool active,
                              const std::vector<db::User>& shown, const QString& signedInUserId) {
    // Counts the active directors apart from the edited account, so the result is what would
    // remain if this account lost the role. With A as the only active director, turning A into a
    // clerk finds 0 others and is refused; with a second active director B the count is 1 and the
    // change passes this rule.
    int otherActiveDirectors = 0;
    for (const db::User& u : shown)
        if (u.id != account.id && u.isActive && u.role == QLatin1String("director")) ++otherActiveDirectors;
    // Describes the account as it would be after saving, not as it is now, so promoting an account
    // to active director also satisfies the rule.
    const bool staysActiveDirector = active && roleCode == QLatin1String("director");
    if (otherActiveDirectors == 0 && !staysActiveDirector)
        return QStringLiteral("Legalább egy aktív Intézményvezető fióknak maradnia kell!");
    // Reached only when the director rule is satisfied. A signed-in director who unticks the
    // active box while another active director exists gets this message; without that other
    // director the message above comes first.
    if (account.id == signedInUserId && !active) return QStringLiteral("A saját fiókodat nem inaktiválhatod!");
    return {};
}

UsersTab::UsersTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("usersTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->addWidget(settingsui::heading(QStringLiteral("Felhasználók és szerepkörök (RBAC)"), this));
    texts->addWidget(
        settingsui::mutedText(QStringLiteral("Intézményvezető: teljes hozzáférés • Ügyintéző: adatfelvitel "
                                             "és nyomtatás • Csak olvasó: keresés és statisztikák"),
                              this));
    top->addLayout(texts, 1);
    auto* add =
        new Button(QStringLiteral("person_add"), QStringLiteral("Új felhasználó"), Button::Variant::Filled, this);
    add->setObjectName(QStringLiteral("newUserButton"));
    top->addWidget(add, 0, Qt::AlignTop);
    layout->addLayout(top);
    auto* scroll = new QScrollArea(this);
    // Lets the list follow the width of the scroll area, so the rows stretch and only their height
    // needs scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new settingsui::LoadStateView(scroll);
    list_->setObjectName(QStringLiteral("userList"));
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    connect(add, &QPushButton::clicked, this, [this] { startDetached(openCreateDialog()); });
    // Using the tab as context object ends the connection when the tab is destroyed, so a later
    // change of the list cannot call into it.
    connect(&state_.usersList(), &AsyncResourceBase::changed, this, [this] { refresh(); });
    // The signal reports later changes only; this call draws whatever state the list is in
    // already.
    refresh();
}

void UsersTab::refresh() {
    auto& resource = state_.usersList();
    // An error is shown only once no load is running, so a retry after a failure does not keep the
    // old message up. It comes before the value check, which means that a failed reload replaces
    // the rows even if an earlier value is still held.
    if (resource.hasError() && !resource.isLoading()) {
        list_->showError(resource.errorMessage());
        return;
    }
    // Loading is shown only when there is nothing to draw. During a reload with a value present
    // the code goes on and keeps showing the accounts.
    if (!resource.hasValue()) {
        list_->showLoading();
        return;
    }
    list_->clearContent();
    QVBoxLayout* rows = list_->showContent();
    const ColorScheme& colors = AppTheme::light().colors();
    // A copy, because the edit buttons below capture the whole list: the director rule is later
    // checked against the accounts as they were when the rows were drawn.
    const std::vector<db::User> users = *resource.value();
    for (std::size_t i = 0; i < users.size(); ++i) {
        const db::User u = users[i];
        const UserRole role = UserRole::fromCode(u.role);
        const QColor color = roleColor(role);
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("userRow"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(8, 10, 8, 10);
        rl->setSpacing(12);
        auto* avatar = new QLabel(row);
        avatar->setFixedSize(40, 40);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setPixmap(Icons::pixmap(u.isActive ? QStringLiteral("person") : QStringLiteral("person_off"), 22,
                                        u.isActive ? color : colors.outline, devicePixelRatioF()));
        // A radius of 20 on the 40 by 40 label makes the background a full circle.
        avatar->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 20px; }").arg(cssColor(withOpacity(color, 0.12))));
        rl->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* name = plainLabel(u.fullName, row, 14, QFont::DemiBold, colors.onSurface);
        name->setObjectName(QStringLiteral("userFullName"));
        if (!u.isActive) {
            QFont f = name->font();
            f.setStrikeOut(true);
            name->setFont(f);
        }
        line->addWidget(name);
        line->addWidget(plainLabel(QStringLiteral("(") + u.username + QStringLiteral(")"), row, 13, QFont::Normal,
                                   colors.onSurfaceVariant));
        auto* roleTag = plainLabel(role.label(), row, 11, QFont::Bold, color);
        roleTag->setObjectName(QStringLiteral("userRoleTag"));
        roleTag->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 2px 8px; }")
                                   .arg(cssColor(withOpacity(color, 0.12))));
        line->addWidget(roleTag);
        if (!u.isActive) {
            auto* inactive = plainLabel(QStringLiteral("Inaktív"), row, 11, QFont::Bold, colors.onErrorContainer);
            inactive->setObjectName(QStringLiteral("inactiveChip"));
            inactive->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 2px 8px; }")
                                        .arg(cssColor(colors.errorContainer)));
            line->addWidget(inactive);
        }
        line->addStretch(1);
        texts->addLayout(line);
        texts->addWidget(settingsui::mutedText(QStringLiteral("Utolsó belépés: ") + lastLogin(u.lastLoginAt), row));
        rl->addLayout(texts, 1);
        auto* password = new IconButton(QStringLiteral("key"), QStringLiteral("Jelszó módosítása"), row);
        password->setObjectName(QStringLiteral("passwordButton"));
        auto* edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), row);
        edit->setObjectName(QStringLiteral("editUserButton"));
        rl->addWidget(password);
        rl->addWidget(edit);
        connect(password, &QToolButton::clicked, this, [this, u] { startDetached(openPasswordDialog(u)); });
        // Captured by value, since the click comes long after this loop has ended. The list goes
        // along because editRefusal() needs the other accounts too.
        connect(edit, &QToolButton::clicked, this, [this, u, users] { startDetached(openEditDialog(u, users)); });
        rows->addWidget(row);
        // Dividers go between rows only: with three accounts they follow the first and second, not
        // the last.
        if (i + 1 < users.size()) rows->addWidget(settingsui::divider(list_));
    }
    // Takes up the spare height so that a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
}

QCoro::Task<void> UsersTab::openCreateDialog() {
    // The tab can be destroyed while the dialog is awaited; this pointer turns null then and is
    // tested before the tab is used again.
    QPointer<UsersTab> self(this);
    // Taken before the first suspension so that the code after the wait does not have to reach
    // AppState through the tab's member.
    AppState& state = state_;
    auto* dialog =
        new SettingsFormDialog(this, QStringLiteral("createUserDialog"), QStringLiteral("Új felhasználó létrehozása"));
    QLineEdit* username = settingsui::lineEdit(QStringLiteral("usernameField"), dialog);
    QLineEdit* fullName = settingsui::lineEdit(QStringLiteral("fullNameField"), dialog);
    QComboBox* role = roleBox(dialog, UserRole::Clerk);
    QLineEdit* password = settingsui::lineEdit(QStringLiteral("passwordField"), dialog);
    settingsui::maskWithBullets(password, true);
    dialog->body()->addWidget(
        settingsui::labeledField(QStringLiteral("Felhasználónév (pl. teszt.elek) *"), username, dialog));
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Teljes név *"), fullName, dialog));
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Szerepkör"), role, dialog));
    dialog->body()->addWidget(
        settingsui::labeledField(QStringLiteral("Kezdeti jelszó (min. 6 karakter) *"), password, dialog));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    // No dialog result is given here, unlike for the cancel button: a click must not close the
    // form before the input is checked and the write has succeeded. The submit coroutine closes it
    // itself.
    Button* create = dialog->addButton(QStringLiteral("createButton"), QStringLiteral("Létrehozás"),
                                       Button::Variant::Filled, std::nullopt);
    // The dialog may be gone by the time a write finishes, so submit tests this pointer after each
    // suspension. Before the first co_await it is used directly, as the click has just come from
    // the open dialog.
    QPointer<SettingsFormDialog> guard(dialog);
    // Captureless: the coroutine keeps its arguments in its own frame, not in the connection's functor.
    auto submit = [](QPointer<SettingsFormDialog> guard, QLineEdit* username, QLineEdit* fullName, QComboBox* role,
                     QLineEdit* password, AppState& state) -> QCoro::Task<void> {
        // All fields are read before the first co_await, because the widgets may not outlive the
        // dialog. The names are trimmed, but the password is taken exactly as typed, so spaces
        // count towards its length.
        const QString name = username->text().trimmed();
        const QString full = fullName->text().trimmed();
        const QString pass = password->text();
        const UserRole chosen = UserRole::fromCode(role->currentData().toString());
        // A name made only of spaces is empty after trimming and is refused here. A password of 5
        // characters fails and one of 6 passes, matching the field's label.
        if (name.isEmpty() || full.isEmpty() || pass.size() < 6) {
            guard->setError(QStringLiteral("Minden mező kötelező, a jelszó legalább 6 karakter legyen."));
            co_return;
        }
        const auto auth = state.authRepository();
        // Read before the write so that the audit entry names whoever was signed in when the
        // button was pressed, even if that changes during the wait.
        const auto user = state.currentUser();
        try {
            // The account is written before the audit entry, so a failed creation throws past the
            // logging and leaves no entry about a user who was never created.
            co_await auth->createUser(name, full, pass, chosen);
            co_await auth->logAudit(QString(AuditAction::UserChange), QStringLiteral("user"), name,
                                    QStringLiteral("Új felhasználó létrehozva: ") + full + QStringLiteral(" (") +
                                        chosen.label() + QStringLiteral(")"),
                                    user);
        } catch (...) {
            if (guard)
                guard->setError(QStringLiteral("Hiba (lehet, hogy már létezik ez a név): ") +
                                errorMessage(std::current_exception()));
            co_return;
        }
        // Ends the wait in openCreateDialog() with Accepted; the error paths return without it, so
        // the form stays open for another attempt.
        if (guard) guard->done(QDialog::Accepted);
    };
    // The state is captured by reference because a plain copy capture would try to copy the
    // AppState object. With the dialog as context the connection lasts no longer than the fields
    // whose pointers it holds.
    connect(create, &QPushButton::clicked, dialog,
            [=, &state] { startDetached(submit(guard, username, fullName, role, password, state)); });
    dialog->fit(460);
    username->setFocus();
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return;
    // No row is added here: refresh() redraws the page when the user list reports its change.
    state.dataRefreshTick().bump();
    if (self) Snackbar::show(this, QStringLiteral("Új felhasználó létrehozva."), SnackbarKind::Success);
}

// Both parameters are taken by value and live in the coroutine frame. References would point into
// the functor of the clicked button, which goes away when the rows are rebuilt while the dialog is
// open.
QCoro::Task<void> UsersTab::openEditDialog(db::User account, std::vector<db::User> shown) {
    AppState& state = state_;
    // Fixed when the dialog opens; with nobody signed in it stays empty.
    const QString signedInId = state.currentUser() ? state.currentUser()->id : QString();
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("editUserDialog"),
                                          QStringLiteral("Felhasználó szerkesztése – ") + account.username);
    QLineEdit* fullName = settingsui::lineEdit(QStringLiteral("fullNameField"), dialog);
    fullName->setText(account.fullName);
    QComboBox* role = roleBox(dialog, UserRole::fromCode(account.role));
    auto* active = new QCheckBox(QStringLiteral("Aktív fiók (beléphet)"), dialog);
    active->setObjectName(QStringLiteral("activeSwitch"));
    active->setChecked(account.isActive);
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Teljes név *"), fullName, dialog));
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Szerepkör"), role, dialog));
    dialog->body()->addWidget(active);
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    Button* save = dialog->addButton(QStringLiteral("saveButton"), QStringLiteral("Mentés"), Button::Variant::Filled,
                                     std::nullopt);
    QPointer<SettingsFormDialog> guard(dialog);
    auto submit = [](QPointer<SettingsFormDialog> guard, QLineEdit* fullName, QComboBox* role, QCheckBox* active,
                     db::User account, std::vector<db::User> shown, QString signedInId,
                     AppState& state) -> QCoro::Task<void> {
        const QString full = fullName->text().trimmed();
        const UserRole chosen = UserRole::fromCode(role->currentData().toString());
        const bool isActive = active->isChecked();
        if (full.isEmpty()) {
            guard->setError(QStringLiteral("A teljes név nem lehet üres."));
            co_return;
        }
        // Checked before anything is written, with the values as they would be saved. A refusal
        // leaves the dialog open so that the role or the active box can be set back.
        const QString refusal = editRefusal(account, chosen.code(), isActive, shown, signedInId);
        if (!refusal.isEmpty()) {
            guard->setError(refusal);
            co_return;
        }
        const auto auth = state.authRepository();
        const auto user = state.currentUser();
        try {
            co_await auth->updateUser(account.id, full, chosen, isActive);
            co_await auth->logAudit(QString(AuditAction::UserChange), QStringLiteral("user"), account.username,
                                    QStringLiteral("Módosítva: ") + full + QStringLiteral(", szerepkör: ") +
                                        chosen.label() + QStringLiteral(", aktív: ") +
                                        (isActive ? QStringLiteral("igen") : QStringLiteral("nem")),
                                    user, account.id);
        } catch (...) {
            if (guard) guard->setError(errorMessage(std::current_exception()));
            co_return;
        }
        // Someone who edited their own account sees the new name and role at once, without signing
        // in again. The current user is read afresh because it may have changed during the awaits.
        // The active flag needs no handling, as editRefusal() rejects deactivating oneself.
        if (state.currentUser() && state.currentUser()->id == account.id)
            state.setCurrentUser(state.currentUser()->copyWith(full, chosen));
        if (guard) guard->done(QDialog::Accepted);
    };
    connect(save, &QPushButton::clicked, dialog,
            [=, &state] { startDetached(submit(guard, fullName, role, active, account, shown, signedInId, state)); });
    dialog->fit(460);
    // Nothing below touches the tab, so unlike the other two dialogs this one keeps no guarded
    // pointer to it.
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return;
    state.dataRefreshTick().bump();
}

// The account is a copy for the same reason as in openEditDialog(): its name is still needed for
// the message after the dialog has closed.
QCoro::Task<void> UsersTab::openPasswordDialog(db::User account) {
    QPointer<UsersTab> self(this);
    AppState& state = state_;
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("passwordDialog"),
                                          QStringLiteral("Jelszó módosítása – ") + account.username);
    QLineEdit* first = settingsui::lineEdit(QStringLiteral("newPasswordField"), dialog);
    QLineEdit* second = settingsui::lineEdit(QStringLiteral("repeatPasswordField"), dialog);
    settingsui::maskWithBullets(first, true);
    settingsui::maskWithBullets(second, true);
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Új jelszó (min. 6 karakter)"), first, dialog));
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Új jelszó újra"), second, dialog));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    Button* save = dialog->addButton(QStringLiteral("savePasswordButton"), QStringLiteral("Jelszó mentése"),
                                     Button::Variant::Filled, std::nullopt);
    QPointer<SettingsFormDialog> guard(dialog);
    auto submit = [](QPointer<SettingsFormDialog> guard, QLineEdit* first, QLineEdit* second, db::User account,
                     AppState& state) -> QCoro::Task<void> {
        const QString pass = first->text();
        // Length is tested before equality, so "abc" typed twice gets the length message, while
        // "abcdef" against "abcdeg" gets the mismatch message.
        if (pass.size() < 6) {
            guard->setError(QStringLiteral("A jelszó legalább 6 karakter hosszú legyen."));
            co_return;
        }
        if (second->text() != pass) {
            guard->setError(QStringLiteral("A két jelszó nem egyezik."));
            co_return;
        }
        const auto auth = state.authRepository();
        const auto user = state.currentUser();
        try {
            co_await auth->changePassword(account.id, pass, false);
            // The entry records whose password changed and who changed it; the password itself is
            // not part of the text.
            co_await auth->logAudit(QString(AuditAction::UserChange), QStringLiteral("user"), account.username,
                                    QStringLiteral("Jelszó módosítva"), user, account.id);
        } catch (...) {
            // Covers a failure of either await. The message is shown only if the dialog still
            // exists, and done() is not reached, so the waiting coroutine sees no acceptance.
            if (guard) guard->setError(errorMessage(std::current_exception()));
            co_return;
        }
        if (guard) guard->done(QDialog::Accepted);
    };
    connect(save, &QPushButton::clicked, dialog,
            [=, &state] { startDetached(submit(guard, first, second, account, state)); });
    dialog->fit(440);
    first->setFocus();
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return;
    state.dataRefreshTick().bump();
    // The guarded pointer decides whether the tab still exists to show the message, while the user
    // name comes from the coroutine's own copy.
    if (self) Snackbar::show(this, account.username + QStringLiteral(" jelszava módosítva."), SnackbarKind::Success);
}

} // namespace nidora
