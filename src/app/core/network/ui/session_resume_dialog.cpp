/*
 * Asks a user whose session has ended for the password again and signs in through the callback
 * given by the caller. The constructor lays out the fields and registers submit() as the save
 * action. A sign-in that works leaves its user in user_; a missing or wrong password and a refusal
 * leave submit() as exceptions, and a refusal also locks the form so that only signing out
 * remains.
 */
#include "core/network/ui/session_resume_dialog.h"

#include "core/auth/auth_repository.h"
#include "core/network/nidora_http_client.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "dialog_await.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace nidora {

SessionResumeDialog::SessionResumeDialog(const QString& username, SignIn signIn, QWidget* parent)
    : FormDialog(QStringLiteral("sessionResumeDialog"), QStringLiteral("Újra bejelentkezés"),
                 QStringLiteral("Bejelentkezés"), parent),
      signIn_(std::move(signIn)) {
    const ColorScheme& c = AppTheme::light().colors();
    QVBoxLayout* body = this->body();
    auto* text = plainLabel(QStringLiteral("A Főgép munkamenete lejárt. Jelentkezz be újra a folytatáshoz."), this, 14,
                            QFont::Normal, c.onSurface);
    text->setObjectName(QStringLiteral("sessionResumeText"));
    text->setWordWrap(true);
    body->addWidget(text);

    auto addField = [&](const QString& label, const QString& objectName, const QString& icon) {
        body->addSpacing(2);
        body->addWidget(plainLabel(label, this, 13, QFont::DemiBold, c.onSurfaceVariant));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(objectName);
        edit->addAction(Icons::icon(icon), QLineEdit::LeadingPosition);
        body->addWidget(edit);
        return edit;
    };
    // The session belongs to this user: another one signs in through the sign-in screen.
    username_ =
        addField(QStringLiteral("Felhasználónév"), QStringLiteral("sessionResumeUsername"), QStringLiteral("person"));
    username_->setText(username);
    username_->setReadOnly(true);
    username_->setFocusPolicy(Qt::NoFocus);
    password_ = addField(QStringLiteral("Jelszó"), QStringLiteral("sessionResumePassword"), QStringLiteral("lock"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setContextMenuPolicy(Qt::NoContextMenu);

    cancelButton()->setText(QStringLiteral("Kijelentkezés"));
    setSaveAction([this] { return submit(); });
    fitDialog(this, 440);
    password_->setFocus();
}

QCoro::Task<void> SessionResumeDialog::submit() {
    // The dialog can be destroyed while the sign-in is awaited, so its widgets and members are
    // touched after the await only once this pointer has been checked.
    const QPointer<SessionResumeDialog> self(this);
    const QString password = password_->text();
    if (password.isEmpty()) throw AppError(QStringLiteral("Add meg a jelszót."));
    std::optional<AuthenticatedUser> user;
    try {
        user = co_await signIn_(password);
    } catch (const SignInRefused&) {
        if (self) {
            // A refusal is final for this dialog: the password field is emptied and disabled and
            // the confirm button hidden, so submit() is not offered again. The exception is then
            // thrown on for the message.
            refused_ = true;
            password_->clear();
            password_->setEnabled(false);
            confirmButton()->hide();
            // Signing out is all that is left: it becomes the dialog's main button.
            cancelButton()->setVariant(Button::Variant::Filled);
            cancelButton()->setFocus();
        }
        throw;
    }
    if (!self) co_return;
    // No user means wrong credentials: the field is emptied and focused before the throw, ready
    // for another try.
    if (!user) {
        password_->clear();
        password_->setFocus();
        throw AppError(NidoraHttpClient::badCredentialsMessage());
    }
    user_ = std::move(user);
}

} // namespace nidora
