#pragma once

#include "core/auth/authenticated_user.h"
#include "core/widgets/form_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;

namespace nidora {

// Asks the signed-in user for the password again once the main machine no longer knows the
// session (it restarted, or the session ran idle). The user name is shown and fixed. Accepted
// once a sign-in went through; "Kijelentkezés" (and any other close) rejects. A wrong password is
// told and asked again; a refusal no password mends is told, and only signing out is left.
class SessionResumeDialog : public FormDialog {
    Q_OBJECT
public:
    // Signs the user in with the typed password: none for wrong credentials, SignInRefused for a
    // refusal no password mends, any other failure to be told and tried again.
    using SignIn = std::function<QCoro::Task<std::optional<AuthenticatedUser>>(QString password)>;

    SessionResumeDialog(const QString& username, SignIn signIn, QWidget* parent);

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    // The user of the sign-in that went through.
    const std::optional<AuthenticatedUser>& user() const { return user_; }
    // A refusal no password mends was told: only signing out is left.
    bool isRefused() const { return refused_; }

private:
    QCoro::Task<void> submit();

    SignIn signIn_;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    std::optional<AuthenticatedUser> user_;
    bool refused_ = false;
};

} // namespace nidora
