/*
 * Asks for the starting password of the "admin" account in a modal dialog and hands it to
 * InitialAdminPassword. The constructor words the dialog by the reason the account is being
 * created. Accepting runs validate first: a refusal shows its message in the error box and leaves
 * the dialog open, while a valid pair is supplied, wiped from the fields and closes the dialog.
 * Coroutine callers go through ask, whose true result means that the password has already been
 * handed over; on cancel nothing is supplied.
 */
#include "features/auth/first_start_dialog.h"

#include "core/config/initial_admin_password.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "dialog_await.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

namespace nidora {
namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The lock icon's action is created by the edit and belongs to it, so nothing else has to delete
// it.
QLineEdit* passwordInput(const QString& objectName, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->addAction(Icons::icon(QStringLiteral("lock")), QLineEdit::LeadingPosition);
    // No completion, no clipboard copy of what is typed.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

} // namespace

FirstStartDialog::FirstStartDialog(QWidget* parent, db::AdminSeed reason) : QDialog(parent) {
    setObjectName(QStringLiteral("firstStartDialog"));
    setWindowTitle(reason == db::AdminSeed::NewDatabase ? QStringLiteral("Első indítás")
                                                        : QStringLiteral("Kezdő jelszó"));
    setModal(true);
    const ColorScheme& c = AppTheme::light().colors();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* logo = new QLabel(this);
    // The emblem is requested for the screen's pixel ratio, while the label keeps its size of 48
    // by 48 logical pixels.
    logo->setPixmap(AppTheme::emblem(48, devicePixelRatioF()));
    logo->setFixedSize(48, 48);
    header->addWidget(logo, 0, Qt::AlignTop);
    // A reason other than NewDatabase and Upgrade counts as the missing account, here and in the
    // situation text below. A new AdminSeed value would silently get that wording, so extend both
    // chains together.
    auto* title = new QLabel(reason == db::AdminSeed::NewDatabase ? QStringLiteral("Üdvözlünk!")
                             : reason == db::AdminSeed::Upgrade   ? QStringLiteral("Adatbázis frissítése")
                                                                  : QStringLiteral("Hiányzó fiók"),
                             this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, AppTheme::light().seed());
    title->setPalette(titlePalette);
    header->addWidget(title, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    const QString situation =
        reason == db::AdminSeed::NewDatabase
            ? QStringLiteral("Ezen a gépen most indul először a program, még nincs adatbázisa.")
        : reason == db::AdminSeed::Upgrade
            ? QStringLiteral("A program új változata most frissíti a gépen lévő adatbázist, és ehhez létrehozza az "
                             "intézményvezetői fiókot.")
            : QStringLiteral("Az adatbázisból hiányzik az intézményvezetői („admin”) fiók, ezért a program most "
                             "újra létrehozza.");
    // Only the first sentence depends on the reason; the instruction after it is shared, including
    // the fixed user name "admin" that the first login needs.
    intro_ = new QLabel(situation + QStringLiteral(" Add meg az intézményvezetői fiók kezdő jelszavát: az első "
                                                   "bejelentkezéskor az „admin” felhasználónévvel és ezzel a "
                                                   "jelszóval lépj be."),
                        this);
    intro_->setObjectName(QStringLiteral("firstStartIntro"));
    intro_->setTextFormat(Qt::PlainText);
    intro_->setWordWrap(true);
    layout->addWidget(intro_);
    layout->addSpacing(6);

    password_ = passwordInput(QStringLiteral("firstStartPassword"), this);
    repeat_ = passwordInput(QStringLiteral("firstStartPasswordRepeat"), this);
    layout->addWidget(fieldLabel(QStringLiteral("Jelszó"), this));
    layout->addWidget(password_);
    layout->addWidget(fieldLabel(QStringLiteral("Jelszó még egyszer"), this));
    layout->addWidget(repeat_);

    // The number comes from the same constant that validate checks, so the hint and the rule can't
    // drift apart.
    auto* hint = new QLabel(QStringLiteral("Legalább %1 karakter. Jól jegyezd meg, mert a program sehol "
                                           "nem tárolja olvasható formában.")
                                .arg(kMinimumLength),
                            this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(12);
    hint->setFont(hintFont);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, AppTheme::light().mutedText());
    hint->setPalette(hintPalette);
    layout->addWidget(hint);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("firstStartError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    // The selector names the object name set above; if one is renamed without the other, the box
    // loses its colours and border.
    error_->setStyleSheet(QStringLiteral("QLabel#firstStartError { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 8px; padding: 8px 10px; font-size: 13px; }")
                              .arg(cssColor(c.errorContainer), cssColor(c.onErrorContainer), cssColor(c.error)));
    // Hidden until the first refusal; errorText reads this state to tell whether there is an
    // error.
    error_->hide();
    layout->addWidget(error_);
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new Button(QStringLiteral("Kilépés"), Button::Variant::Text, this);
    cancel->setObjectName(QStringLiteral("firstStartCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so a focused cancel button
    // would take over the Enter key from the accept button.
    cancel->setAutoDefault(false);
    auto* ok = new Button(QStringLiteral("check"), QStringLiteral("Jelszó beállítása"), Button::Variant::Filled, this);
    ok->setObjectName(QStringLiteral("firstStartAccept"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Goes to the override below, so a click can't close the dialog without the password check.
    // Cancel uses the plain QDialog::reject.
    connect(ok, &QPushButton::clicked, this, &FirstStartDialog::accept);
    // setFocus is overloaded; qOverload<>() picks the form without arguments.
    connect(password_, &QLineEdit::returnPressed, repeat_, qOverload<>(&QWidget::setFocus));
    password_->setFocus();
    fitDialog(this, 480);
}

// The length is checked first, so two short passwords that also differ get the length message.
// Nothing is trimmed, so blanks count and must match, and size() counts UTF-16 units: a character
// outside the basic plane, such as an emoji, counts as two.
std::optional<QString> FirstStartDialog::validate(const QString& password, const QString& repeat) {
    if (password.size() < kMinimumLength)
        return QStringLiteral("A jelszónak legalább %1 karakterből kell állnia.").arg(kMinimumLength);
    if (password != repeat) return QStringLiteral("A két jelszó nem egyezik.");
    return std::nullopt;
}

QString FirstStartDialog::introText() const {
    return intro_->text();
}

// isHidden tells whether the box itself was hidden, where isVisible would also be false while the
// dialog is not on screen.
QString FirstStartDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

// The box takes extra room once shown, so the dialog is fitted again, with its present width
// passed on to avoid a jump sideways.
void FirstStartDialog::showError(const QString& message) {
    error_->setText(message);
    error_->show();
    fitDialog(this, width());
}

// On a refusal both fields keep their text, so the user can correct it; the early return also
// keeps the dialog open.
void FirstStartDialog::accept() {
    if (const auto message = validate(password_->text(), repeat_->text())) {
        showError(*message);
        return;
    }
    // Has to come before the fields are cleared, or an empty text would be supplied, and before
    // QDialog::accept, which ends the wait in ask.
    InitialAdminPassword::supply(password_->text());
    // Nothing of it stays in the widgets once it has been handed over.
    password_->clear();
    repeat_->clear();
    QDialog::accept();
}

// Escape and the window's close button end in reject, like the cancel button, and so give false.
// After the wait only the result code is used, not the dialog.
QCoro::Task<bool> FirstStartDialog::ask(QWidget* parent, db::AdminSeed reason) {
    auto* dialog = new FirstStartDialog(parent, reason);
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

} // namespace nidora
