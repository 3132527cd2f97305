/*
 * Builds the sign-in form in code and runs the sign-in behind it. Enter in the password field and
 * the sign-in button both start submit(), which checks the input, shows the busy ring, awaits the
 * repository and then either shows an error or stores the user in the shared AppState. Storing the
 * user can destroy the screen, so it comes last, and code that resumes after an await checks a
 * QPointer before touching members. The mode row and the institution name follow the network
 * controller: its stateChanged signal leads to refreshMode(), which reads the state afresh.
 */
#include "features/auth/login_screen.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/divider.h"
#include "core/widgets/eliding_label.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "dialog_await.h"
#include "features/network/network_setup_dialog.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <exception>

namespace nidora {
namespace {

constexpr int kCardMaxWidth = 450;
constexpr int kSpinnerSize = 16;

QString modeIconName(NetworkMode mode) {
    switch (mode) {
    case NetworkMode::Standalone:
        return QStringLiteral("computer");
    case NetworkMode::Server:
        return QStringLiteral("dns");
    case NetworkMode::Client:
        return QStringLiteral("devices");
    }
    return QStringLiteral("computer");
}

// One frame of the busy ring: a three-quarter arc turned by `step` eighths.
QIcon spinnerIcon(int step, const QColor& color, qreal ratio) {
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5 it holds
    // 24 x 24 pixels while the coordinates below still run from 0 to 16.
    QPixmap pixmap(QSize(kSpinnerSize, kSpinnerSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset of 2 leaves room for the half of the 2 wide pen that falls outside the box;
    // without it the ring would come closer to the edge and risk being cut.
    const QRectF box(2, 2, kSpinnerSize - 4, kSpinnerSize - 4);
    painter.drawArc(box, -step * 45 * 16, 270 * 16);
    // The painter has to let go of the pixmap before the icon takes it over.
    painter.end();
    QIcon icon;
    // The button is disabled while it spins, so the disabled mode must show the same ring.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

} // namespace

LoginScreen::LoginScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("loginScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const QColor brand = theme.seed();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMaximumWidth(kCardMaxWidth);
    card->setMinimumWidth(360);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    QVBoxLayout* form = card->contentLayout();
    form->setContentsMargins(32, 28, 32, 20);
    form->setSpacing(14);

    // Brand row.
    auto* brandRow = new QHBoxLayout;
    brandRow->setSpacing(16);
    auto* logo = new QLabel(card);
    logo->setPixmap(AppTheme::emblem(66, devicePixelRatioF()));
    logo->setFixedSize(66, 66);
    brandRow->addWidget(logo, 0, Qt::AlignVCenter);
    auto* brandText = new QVBoxLayout;
    brandText->setSpacing(2);
    auto* name = plainLabel(QStringLiteral("ORMELA"), card, 24, QFont::Black, brand);
    QFont nameFont = name->font();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    name->setFont(nameFont);
    brandText->addWidget(name);
    auto* subtitle =
        plainLabel(QStringLiteral("BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER"), card, 10, QFont::Bold, theme.mutedText());
    brandText->addWidget(subtitle);
    institution_ = plainLabel(QString(), card, 13, QFont::DemiBold, c.onSurface);
    institution_->setObjectName(QStringLiteral("loginInstitution"));
    institution_->setWordWrap(true);
    brandText->addWidget(institution_);
    brandRow->addLayout(brandText, 1);
    form->addLayout(brandRow);
    form->addSpacing(10);

    // Inputs.
    auto addLabel = [&](const QString& text) {
        form->addWidget(plainLabel(text, card, 13, QFont::DemiBold, c.onSurfaceVariant));
        // Negative spacing pulls the field up towards its label, against the form's general
        // spacing of 14.
        form->addSpacing(-8);
    };
    addLabel(QStringLiteral("Felhasználónév"));
    username_ = new QLineEdit(card);
    username_->setObjectName(QStringLiteral("loginUsername"));
    username_->addAction(Icons::icon(QStringLiteral("person")), QLineEdit::LeadingPosition);
    form->addWidget(username_);

    addLabel(QStringLiteral("Jelszó"));
    password_ = new QLineEdit(card);
    password_->setObjectName(QStringLiteral("loginPassword"));
    password_->addAction(Icons::icon(QStringLiteral("lock")), QLineEdit::LeadingPosition);
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    reveal_ = password_->addAction(Icons::icon(QStringLiteral("visibility")), QLineEdit::TrailingPosition);
    reveal_->setObjectName(QStringLiteral("loginRevealPassword"));
    form->addWidget(password_);
    // Needs both password_ and reveal_, so it can run only after the two exist; it sets the echo
    // mode, icon and tooltip together.
    setPasswordHidden(true);

    error_ = new QLabel(card);
    error_->setObjectName(QStringLiteral("loginError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(
        QStringLiteral("QLabel#loginError { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 8px 10px; font-size: 13px; }")
            .arg(cssColor(c.errorState.container), cssColor(c.errorState.content), cssColor(c.errorState.outline)));
    // Hidden explicitly, because errorText() goes by isHidden() and would otherwise see a box that
    // merely has not been shown yet.
    error_->hide();
    form->addWidget(error_);

    signIn_ = new Button(QStringLiteral("login"), QStringLiteral("Bejelentkezés"), Button::Variant::Filled, card);
    signIn_->setObjectName(QStringLiteral("loginSubmit"));
    signIn_->setMinimumHeight(42);
    form->addWidget(signIn_);

    // Network mode.
    form->addSpacing(4);
    form->addWidget(divider(card));
    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    modeIcon_ = new QLabel(card);
    modeIcon_->setFixedSize(18, 18);
    modeRow->addWidget(modeIcon_);
    modeLabel_ = new ElidingLabel(card);
    stylePlainLabel(modeLabel_, 12, QFont::DemiBold, theme.mutedText());
    modeLabel_->setObjectName(QStringLiteral("loginModeText"));
    modeLabel_->setMinimumWidth(40);
    // With an ignored size hint a long server address is elided within the row instead of widening
    // the card.
    modeLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    modeRow->addWidget(modeLabel_, 1);
    network_ = new Button(QStringLiteral("lan"), QStringLiteral("Hálózat / Üzemmód"), Button::Variant::Text, card);
    network_->setObjectName(QStringLiteral("loginNetworkButton"));
    network_->setAutoDefault(false);
    modeRow->addWidget(network_);
    form->addLayout(modeRow);

    // Up to 450 wide, narrower only when the window is.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // The stretch of 100 against 1 on either side gives the card nearly the whole width until it
    // reaches its maximum; what is left over then goes to the two sides equally and centres it.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);

    spinner_.setInterval(90);
    connect(&spinner_, &QTimer::timeout, this, &LoginScreen::advanceSpinner);

    // setFocus also exists with a focus reason, so the overload without arguments has to be
    // picked.
    connect(username_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
    connect(password_, &QLineEdit::returnPressed, this, [this] { startDetached(submit()); });
    connect(signIn_, &QPushButton::clicked, this, [this] { startDetached(submit()); });
    connect(reveal_, &QAction::triggered, this, [this] { setPasswordHidden(!passwordHidden_); });
    connect(network_, &QPushButton::clicked, this, [this] { startDetached(openNetworkDialog()); });
    connect(&state_.networkController(), &NetworkController::stateChanged, this, [this] { refreshMode(); });

    // The connection above reports later changes only, so the row is filled once here.
    refreshMode();
    username_->setFocus();
}

// The server address is trimmed only for the test: one made of blanks counts as not paired, while
// a real one is shown as stored. The return after the switch covers a value outside the
// enumerators.
QString LoginScreen::modeText(const NetworkRuntimeState& state) {
    switch (state.config.mode) {
    case NetworkMode::Standalone:
        return QStringLiteral("Önálló gép mód");
    case NetworkMode::Server:
        return QStringLiteral("Főgép (Szerver) • Port: ") + QString::number(state.serverPort);
    case NetworkMode::Client: {
        const std::optional<QString>& url = state.config.pairedServerUrl;
        return QStringLiteral("Munkaállomás → ") +
               (url && !url->trimmed().isEmpty() ? *url : QStringLiteral("nincs párosítva"));
    }
    }
    return QStringLiteral("Önálló gép mód");
}

QString LoginScreen::institutionText(const NetworkRuntimeState& state) {
    // Before sign-in no settings are read; only a workstation knows a name, the one it paired with.
    if (state.config.mode == NetworkMode::Client && state.config.pairedServerName &&
        !state.config.pairedServerName->trimmed().isEmpty())
        return state.config.pairedServerName->trimmed();
    return {};
}

// isHidden() tells whether the box itself was hidden, whereas isVisible() would also be false
// while the window around it is not shown.
QString LoginScreen::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

QString LoginScreen::shownInstitutionText() const {
    return institution_->isHidden() ? QString() : institution_->text();
}

void LoginScreen::refreshMode() {
    const NetworkRuntimeState& network = state_.networkState();

    modeIcon_->setPixmap(
        Icons::pixmap(modeIconName(network.config.mode), 18, AppTheme::light().mutedText(), devicePixelRatioF()));
    modeLabel_->setFullText(modeText(network));
    const QString institution = institutionText(network);
    institution_->setText(institution);
    // An empty label left visible would still take up a line in the brand block.
    institution_->setVisible(!institution.isEmpty());
}

QString LoginScreen::shownModeText() const {
    return modeLabel_->fullText();
}

// The icon and tooltip name what the next click will do, not the present state: a hidden password
// offers to show it. passwordHidden_ is what the reveal action inverts.
void LoginScreen::setPasswordHidden(bool hidden) {
    passwordHidden_ = hidden;
    password_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    reveal_->setIcon(Icons::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off")));
    const QString tip = hidden ? QStringLiteral("Megjelenítés") : QStringLiteral("Elrejtés");
    reveal_->setToolTip(tip);
    reveal_->setText(tip);
}

// No message both clears the text and hides the box, so the form closes up again.
void LoginScreen::setError(const std::optional<QString>& message) {
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

// Only the button is disabled; the fields stay usable, which is why submit() checks busy_ itself.
// The first frame is drawn at once, as the timer first fires after 90 ms.
void LoginScreen::setBusy(bool busy) {
    busy_ = busy;
    signIn_->setEnabled(!busy);
    if (busy) {
        spinnerStep_ = 0;
        advanceSpinner();
        spinner_.start();
    } else {
        spinner_.stop();
        // The frames replaced the button's own icon, so it has to be set again.
        signIn_->setIconName(QStringLiteral("login"));
    }
}

// Draws the present step and then moves on, with 7 followed by 0; eight frames at 90 ms make a
// full turn in 720 ms. The pixel ratio is read per frame, so a move to another screen is picked
// up.
void LoginScreen::advanceSpinner() {
    signIn_->setIcon(spinnerIcon(spinnerStep_, AppTheme::light().mutedText(), devicePixelRatioF()));
    spinnerStep_ = (spinnerStep_ + 1) % 8;
}

QCoro::Task<void> LoginScreen::submit() {
    // Enter in the password field still arrives while the button is disabled. No await lies
    // between this check and setBusy(true), so two sign-ins cannot both get past it.
    if (busy_) co_return;
    // Both values are copied before the await, so typing meanwhile does not affect this attempt.
    // The password is not trimmed, since blanks may belong to it.
    const QString username = username_->text().trimmed();
    const QString password = password_->text();
    if (username.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Add meg a felhasználónevet és a jelszót."));
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);

    const QPointer<LoginScreen> self(this);
    // Kept alive across the await: the state may switch repositories meanwhile.
    const std::shared_ptr<AuthRepository> auth = state_.authRepository();
    std::optional<AuthenticatedUser> user;
    std::optional<QString> failure;
    try {
        user = co_await auth->signIn(username, password);
    } catch (...) {
        // The exception is current only inside the handler, so its text is taken here and shown
        // after the check that the screen still exists.
        failure = errorMessage(std::current_exception(), QStringLiteral("ismeretlen hiba."));
    }
    // The screen may have been destroyed during the await; this must stay ahead of the first use
    // of a member.
    if (!self) co_return;
    if (failure) {
        setError(QStringLiteral("Bejelentkezési hiba: ") + *failure);
        setBusy(false);
        co_return;
    }
    // No user without an exception means the sign-in was refused, and one message covers the
    // possible reasons.
    if (!user) {
        setError(QStringLiteral("Hibás felhasználónév, jelszó vagy inaktív fiók."));
        setBusy(false);
        co_return;
    }
    // The root replaces this screen as soon as the user is stored; nothing of it is touched after.
    AppState& state = state_;
    // Page 0 goes first, because setting the user brings up the shell. Both calls use the local
    // reference, which stays valid when the screen is gone, and busy is left on since the screen
    // is about to be replaced.
    state.setSelectedNavIndex(0);
    state.setCurrentUser(std::move(user));
}

QCoro::Task<void> LoginScreen::openNetworkDialog() {
    const QPointer<LoginScreen> self(this);
    const bool changed = co_await showNetworkSetupDialog(this, state_.networkController());
    // The screen is checked before use, as it may have gone while the dialog was open. After a
    // changed setup an earlier error may no longer apply, so it is cleared.
    if (self && changed) setError(std::nullopt);
}

} // namespace nidora
