#include "app_shell.h"

#include "core/auth/audit_action.h"
#include "core/backup/cloud_backup_service.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "core/window/window_close_guard.h"
#include "dialog_await.h"
#include "features/agreement/agreement_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/enrollment/enrollment_application_screen.h"
#include "features/enrollment_book/enrollment_book_screen.h"
#include "features/group_journal/group_journal_screen.h"
#include "features/help/help_screen.h"
#include "features/ksh/ksh_report_screen.h"
#include "features/search/search_screen.h"
#include "features/settings/settings_screen.h"
#include "nidora_app.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace nidora {

namespace {

const QRgb kWarningOrange = 0xFFEF6C00;
const QRgb kDangerRed = 0xFFC62828;

QFrame* divider(QWidget* parent, bool vertical = false) {
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(cssColor(AppTheme::light().colors().outlineVariant)));
    return line;
}

// One line of text, cut with an ellipsis when the width runs out; the whole text is the tooltip.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        refresh();
    }
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    void refresh() {
        const int w = contentsRect().width();
        setText(w > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, w) : full_);
    }

    QString full_;
};

bool isRecordPage(int index) {
    return index == AppShell::kEnrollmentApplicationPage || index == AppShell::kAgreementPage;
}

// The top of every flow started from a click or from the host: nothing escapes, a failure is told.
QCoro::Task<void> runFlow(QPointer<QWidget> anchor, QCoro::Task<void> task) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && anchor) Snackbar::show(anchor, errorMessage(error), SnackbarKind::Error);
}

QCoro::Task<void> exitFromHost(QPointer<AppShell> shell) {
    if (!shell) co_return;
    co_await runFlow(shell->window(), shell->exitApplication());
}

// --- dialogs ------------------------------------------------------------------------------------

struct AlertParts {
    QDialog* dialog;
    QVBoxLayout* body;
    QHBoxLayout* buttons;

    // At least `preferredWidth` wide, and never narrower than the buttons in one row.
    void fit(int preferredWidth) const {
        const QMargins margins = dialog->layout()->contentsMargins();
        fitDialog(dialog, std::max(preferredWidth, buttons->sizeHint().width() + margins.left() + margins.right()));
    }
};

// Material's alert dialog: an optional icon over the title, the text, the buttons at the right.
AlertParts makeAlert(QWidget* parent, const QString& objectName, const QString& title, const QString& iconName) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->setSpacing(14);
    const AppTheme& theme = AppTheme::light();
    if (!iconName.isEmpty()) {
        auto* icon = new QLabel(dialog);
        icon->setObjectName(QStringLiteral("alertIcon"));
        icon->setPixmap(Icons::pixmap(iconName, 36, QColor::fromRgba(kWarningOrange), dialog->devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    }
    auto* heading = plainLabel(title, dialog, 20, QFont::DemiBold, theme.colors().onSurface);
    heading->setObjectName(QStringLiteral("alertTitle"));
    heading->setWordWrap(true);
    if (!iconName.isEmpty()) heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* body = new QVBoxLayout;
    body->setSpacing(4);
    layout->addLayout(body);
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return {dialog, body, buttons};
}

QLabel* bodyText(QDialog* dialog, const QString& text, const QString& objectName) {
    auto* label = plainLabel(text, dialog, 14, QFont::Normal, AppTheme::light().colors().onSurfaceVariant);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

Button* dialogButton(const AlertParts& parts, const QString& objectName, const QString& text, Button::Variant variant,
                     int resultCode, const QString& iconName = {}) {
    auto* button = iconName.isEmpty() ? new Button(text, variant, parts.dialog)
                                      : new Button(iconName, text, variant, parts.dialog);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    parts.buttons->addWidget(button);
    QDialog* dialog = parts.dialog;
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, resultCode] { dialog->done(resultCode); });
    return button;
}

void paintRed(Button* button, bool filled) {
    const QColor red = QColor::fromRgba(kDangerRed);
    if (filled) {
        button->setStyleSheet(QStringLiteral("nidora--Button { background: %1; color: white; border: none; }"
                                             "nidora--Button:hover { background: %2; }")
                                  .arg(cssColor(red), cssColor(blend(red, Qt::white, 0.08))));
    } else {
        button->setStyleSheet(
            QStringLiteral("nidora--Button { color: %1; border: 1px solid %2; }"
                           "nidora--Button:hover { background: %3; }")
                .arg(cssColor(red), cssColor(withOpacity(red, 0.5)), cssColor(withOpacity(red, 0.08))));
    }
}

QDialog* makeLeaveDialog(QWidget* parent, const std::optional<QString>& formLabel, bool exiting) {
    AlertParts parts = makeAlert(parent, QStringLiteral("unsavedChangesDialog"),
                                 QStringLiteral("Mentetlen módosítások"), QStringLiteral("warning"));
    const QString label = formLabel.value_or(QString()).trimmed();
    const QString first =
        label.isEmpty() ? QStringLiteral("Az űrlapon mentetlen változtatások vannak.")
                        : QStringLiteral("A(z) ") + label + QStringLiteral(" űrlapon mentetlen változtatások vannak.");
    parts.body->addWidget(bodyText(parts.dialog,
                                   first + QStringLiteral("\n\nElőbb nyomd meg a Mentés gombot, vagy válassz az alábbi "
                                                          "lehetőségek közül:"),
                                   QStringLiteral("alertText")));
    const QString verb = exiting ? QStringLiteral("kilépés") : QStringLiteral("továbblépés");
    dialogButton(parts, QStringLiteral("stayButton"), QStringLiteral("Maradás"), Button::Variant::Text, AppShell::Stay);
    Button* discard = dialogButton(parts, QStringLiteral("discardButton"), QStringLiteral("Elvetés és ") + verb,
                                   Button::Variant::Outlined, AppShell::Discard);
    paintRed(discard, false);
    dialogButton(parts, QStringLiteral("saveButton"), QStringLiteral("Mentés és ") + verb, Button::Variant::Filled,
                 AppShell::SaveAndProceed, QStringLiteral("save"));
    parts.fit(520);
    return parts.dialog;
}

QDialog* makeExitDialog(QWidget* parent, const std::vector<ConnectedClientSession>& sessions) {
    if (sessions.empty()) {
        AlertParts parts =
            makeAlert(parent, QStringLiteral("exitConfirmDialog"), QStringLiteral("Kilépés megerősítése"), QString());
        parts.body->addWidget(bodyText(parts.dialog, QStringLiteral("Biztosan ki szeretnél lépni a ORMELA programból?"),
                                       QStringLiteral("alertText")));
        dialogButton(parts, QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                     QDialog::Rejected);
        dialogButton(parts, QStringLiteral("confirmExitButton"), QStringLiteral("Kilépés"), Button::Variant::Filled,
                     QDialog::Accepted);
        parts.fit(440);
        return parts.dialog;
    }
    AlertParts parts = makeAlert(parent, QStringLiteral("exitConfirmDialog"),
                                 QStringLiteral("Aktív munkaállomások csatlakoznak!"), QStringLiteral("warning"));
    parts.body->addWidget(bodyText(parts.dialog,
                                   QStringLiteral("Ez a gép Főgép (Szerver) módban fut, és jelenleg %1 munkaállomás "
                                                  "csatlakozik hozzá:")
                                       .arg(sessions.size()),
                                   QStringLiteral("alertText")));
    parts.body->addSpacing(4);
    const QColor strong = AppTheme::light().colors().onSurface;
    for (const ConnectedClientSession& session : sessions) {
        // Names and addresses come from the workstations: shown as plain text, never as markup.
        auto* line = plainLabel(QStringLiteral("• ") + session.userFullName + QStringLiteral(" (") +
                                    session.deviceName + QStringLiteral(" – ") + session.remoteIp + QStringLiteral(")"),
                                parts.dialog, 14, QFont::Bold, strong);
        line->setObjectName(QStringLiteral("workstationLine"));
        line->setWordWrap(true);
        parts.body->addWidget(line);
    }
    parts.body->addSpacing(10);
    parts.body->addWidget(bodyText(parts.dialog,
                                   QStringLiteral("Ha bezárod a ORMELA programot, a többi gépen megszakad a kapcsolat! "
                                                  "Biztosan kilépsz?"),
                                   QStringLiteral("alertWarning")));
    dialogButton(parts, QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                 QDialog::Rejected);
    Button* confirm = dialogButton(parts, QStringLiteral("confirmExitButton"), QStringLiteral("Bezárás mindenképp"),
                                   Button::Variant::Filled, QDialog::Accepted);
    paintRed(confirm, true);
    parts.fit(500);
    return parts.dialog;
}

} // namespace

// --- sidebar item -------------------------------------------------------------------------------

class NavItem : public QAbstractButton {
public:
    NavItem(int index, const AppShell::PageInfo& info, QWidget* parent)
        : QAbstractButton(parent), index_(index), icon_(info.icon) {
        setObjectName(QStringLiteral("navItem"));
        setProperty("pageIndex", index);
        setText(info.label);
        setAccessibleName(info.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    int index() const { return index_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current) {
        if (current_ == current) return;
        current_ = current;
        update();
    }

    QSize sizeHint() const override { return {200, 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::light();
        const QColor brand = theme.seed();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = Qt::transparent;
        if (current_)
            fill = withOpacity(brand, 0.12);
        else if (underMouse() || hasFocus())
            fill = withOpacity(theme.colors().onSurface, 0.06);
        if (fill.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(box, 10, 10);
            p.fillPath(path, fill);
        }
        const QColor content = current_ ? brand : theme.colors().onSurfaceVariant;
        Icons::paint(p, QRect(12, (height() - 20) / 2, 20, 20), icon_, content);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(current_ ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(content);
        const QRect textRect(44, 0, width() - 52, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    int index_;
    QString icon_;
    bool current_ = false;
};

// --- the shell ----------------------------------------------------------------------------------

std::vector<AppShell::PageInfo> AppShell::pagesFor(UserRole role) {
    std::vector<PageInfo> pages = {
        {Page::Dashboard, QStringLiteral("Főlap"), QStringLiteral("dashboard")},
        {Page::Search, QStringLiteral("Keresés"), QStringLiteral("search")},
        {Page::EnrollmentApplication, QStringLiteral("Felvételi kérelem"), QStringLiteral("assignment_ind")},
        {Page::Agreement, QStringLiteral("Megállapodás"), QStringLiteral("handshake")},
        {Page::EnrollmentBook, QStringLiteral("Felvételi könyv"), QStringLiteral("menu_book")},
        {Page::KshReport, QStringLiteral("KSH korcsoport"), QStringLiteral("bar_chart")},
        {Page::GroupJournal, QStringLiteral("Csoportnapló & Napi"), QStringLiteral("fact_check")},
    };
    if (role == UserRole::Director)
        pages.push_back({Page::Settings, QStringLiteral("Beállítások & Audit"), QStringLiteral("settings")});
    pages.push_back({Page::Help, QStringLiteral("Súgó"), QStringLiteral("help")});
    return pages;
}

AppShell::AppShell(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("appShell"));
    role_ = state_.currentUser() ? state_.currentUser()->role : UserRole(UserRole::Viewer);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QFrame(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setStyleSheet(QStringLiteral("QFrame#sidebar { background: white; }"));
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    buildSidebar(sidebarLayout);
    row->addWidget(sidebar);
    row->addWidget(divider(this, true));

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("pageStack"));
    row->addWidget(stack_, 1);

    rebuildPages();
    refreshNetworkChip();
    refreshUserCard();

    connect(&state_, &AppState::selectedNavIndexChanged, this, &AppShell::onSelectedNavIndexChanged);
    connect(&state_, &AppState::selectedChildIdChanged, this, &AppShell::onSelectedChildChanged);
    connect(&state_, &AppState::currentUserChanged, this, [this](const std::optional<AuthenticatedUser>& user) {
        if (!user) return; // the root drops this shell
        refreshUserCard();
        if (!(user->role == role_)) {
            role_ = user->role;
            rebuildPages();
        }
    });
    connect(&state_.networkController(), &NetworkController::stateChanged, this, [this] { refreshNetworkChip(); });

    // From here every close request of the host window comes to the exit flow.
    const QPointer<AppShell> self(this);
    WindowCloseGuard::enable([self]() { return exitFromHost(self); });
    QTimer::singleShot(0, this, [this] {
        auto task = runAutoCloudBackupIfDue();
        Q_UNUSED(task);
    });
}

AppShell::~AppShell() {
    unmount();
}

void AppShell::unmount() {
    if (!mounted_) return;
    mounted_ = false;
    // A shell on its way out neither follows the state nor reports presence any more.
    disconnect(&state_, nullptr, this, nullptr);
    disconnect(&state_.networkController(), nullptr, this, nullptr);
    WindowCloseGuard::disable();
}

void AppShell::buildSidebar(QVBoxLayout* layout) {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    QWidget* sidebar = layout->parentWidget();

    // Brand header.
    brandHeader_ = new QWidget(sidebar);
    brandHeader_->setObjectName(QStringLiteral("brandHeader"));
    brandHeader_->setToolTip(kApplicationTitle);
    auto* brandRow = new QHBoxLayout(brandHeader_);
    brandRow->setContentsMargins(16, 18, 12, 14);
    brandRow->setSpacing(10);
    auto* logo = new QLabel(brandHeader_);
    logo->setPixmap(AppTheme::emblem(44, devicePixelRatioF()));
    logo->setFixedSize(44, 44);
    brandRow->addWidget(logo, 0, Qt::AlignVCenter);
    auto* brandText = new QVBoxLayout;
    brandText->setSpacing(1);
    auto* name = plainLabel(QStringLiteral("ORMELA"), brandHeader_, 19, QFont::Black, theme.seed());
    QFont nameFont = name->font();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    name->setFont(nameFont);
    brandText->addWidget(name);
    auto* tagline = plainLabel(QStringLiteral("BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER"), brandHeader_, 9, QFont::Bold,
                               theme.mutedText());
    tagline->setWordWrap(true);
    brandText->addWidget(tagline);
    brandRow->addLayout(brandText, 1);
    layout->addWidget(brandHeader_);
    layout->addWidget(divider(sidebar));

    // Navigation.
    auto* scroll = new QScrollArea(sidebar);
    scroll->setObjectName(QStringLiteral("navScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#navScroll, QScrollArea#navScroll > QWidget > QWidget "
                                         "{ background: white; }"));
    navList_ = new QWidget(scroll);
    navList_->setObjectName(QStringLiteral("navList"));
    navLayout_ = new QVBoxLayout(navList_);
    navLayout_->setContentsMargins(12, 12, 12, 12);
    navLayout_->setSpacing(2);
    scroll->setWidget(navList_);
    layout->addWidget(scroll, 1);

    // Bottom: network, user, sign-out, exit.
    layout->addWidget(divider(sidebar));
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(12, 10, 12, 12);
    bottom->setSpacing(6);

    networkChip_ = new QFrame(sidebar);
    networkChip_->setObjectName(QStringLiteral("networkChip"));
    networkChip_->setAttribute(Qt::WA_StyledBackground);
    auto* chipRow = new QHBoxLayout(networkChip_);
    chipRow->setContentsMargins(10, 5, 10, 5);
    chipRow->setSpacing(6);
    networkChipIcon_ = new QLabel(networkChip_);
    networkChipIcon_->setFixedSize(16, 16);
    chipRow->addWidget(networkChipIcon_);
    networkChipText_ = plainLabel(QString(), networkChip_, 12, QFont::Bold, c.onSurface);
    networkChipText_->setObjectName(QStringLiteral("networkChipText"));
    chipRow->addWidget(networkChipText_, 1);
    bottom->addWidget(networkChip_);

    auto* userCard = new QFrame(sidebar);
    userCard->setObjectName(QStringLiteral("userCard"));
    userCard->setAttribute(Qt::WA_StyledBackground);
    userCard->setStyleSheet(QStringLiteral("QFrame#userCard { background: %1; border-radius: 10px; }")
                                .arg(cssColor(c.surfaceContainerLow)));
    auto* userRow = new QHBoxLayout(userCard);
    userRow->setContentsMargins(10, 8, 10, 8);
    userRow->setSpacing(10);
    auto* avatar = new QLabel(userCard);
    avatar->setPixmap(Icons::pixmap(QStringLiteral("account_circle"), 30, theme.seed(), devicePixelRatioF()));
    avatar->setFixedSize(30, 30);
    userRow->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* userText = new QVBoxLayout;
    userText->setSpacing(1);
    auto* fullName = new ElidingLabel(userCard);
    fullName->setObjectName(QStringLiteral("userFullName"));
    fullName->setTextFormat(Qt::PlainText);
    QFont fullNameFont = fullName->font();
    fullNameFont.setPixelSize(14);
    fullNameFont.setBold(true);
    fullName->setFont(fullNameFont);
    fullName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    userName_ = fullName;
    userText->addWidget(fullName);
    auto* detail = new ElidingLabel(userCard);
    detail->setObjectName(QStringLiteral("userDetail"));
    detail->setTextFormat(Qt::PlainText);
    QFont detailFont = detail->font();
    detailFont.setPixelSize(12);
    detail->setFont(detailFont);
    QPalette detailPalette = detail->palette();
    detailPalette.setColor(QPalette::WindowText, c.onSurfaceVariant);
    detail->setPalette(detailPalette);
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    userDetail_ = detail;
    userText->addWidget(detail);
    userRow->addLayout(userText, 1);
    bottom->addWidget(userCard);

    const QString leftAligned = QStringLiteral("nidora--Button { text-align: left; padding-left: 14px; }");
    logout_ = new Button(QStringLiteral("logout"), QStringLiteral("Kijelentkezés"), Button::Variant::Text, sidebar);
    logout_->setObjectName(QStringLiteral("logoutButton"));
    logout_->setStyleSheet(leftAligned);
    bottom->addWidget(logout_);
    const QColor red = QColor::fromRgba(kDangerRed);
    exit_ = new Button(QStringLiteral("Kilépés"), Button::Variant::Text, sidebar);
    exit_->setObjectName(QStringLiteral("exitButton"));
    exit_->setIcon(Icons::icon(QStringLiteral("exit_to_app"), red));
    exit_->setStyleSheet(leftAligned +
                         QStringLiteral("nidora--Button { color: %1; } nidora--Button:hover { background: %2; }")
                             .arg(cssColor(red), cssColor(withOpacity(red, 0.08))));
    bottom->addWidget(exit_);
    layout->addLayout(bottom);

    connect(logout_, &QPushButton::clicked, this, [this] { startFlow(logout()); });
    connect(exit_, &QPushButton::clicked, this, [this] { startFlow(exitApplication()); });
}

void AppShell::rebuildPages() {
    pages_ = pagesFor(role_);
    // Pages that stay keep their widget (and so their state); a page the role lost goes.
    for (auto it = pageWidgets_.begin(); it != pageWidgets_.end();) {
        const bool kept =
            std::any_of(pages_.begin(), pages_.end(), [&](const PageInfo& p) { return p.page == it->first; });
        if (!kept) {
            if (QWidget* gone = it->second) {
                stack_->removeWidget(gone);
                gone->deleteLater();
            }
            it = pageWidgets_.erase(it);
        } else {
            ++it;
        }
    }
    while (stack_->count() > 0) stack_->removeWidget(stack_->widget(0));
    for (const PageInfo& info : pages_) {
        QPointer<QWidget>& widget = pageWidgets_[info.page];
        if (!widget) {
            switch (info.page) {
            case Page::Dashboard:
                widget = new DashboardScreen(state_, stack_);
                break;
            case Page::Search:
                widget = new SearchScreen(state_, stack_);
                break;
            case Page::EnrollmentApplication:
                widget = new EnrollmentApplicationScreen(state_, stack_);
                break;
            case Page::Agreement:
                widget = new AgreementScreen(state_, stack_);
                break;
            case Page::EnrollmentBook:
                widget = new EnrollmentBookScreen(state_, stack_);
                break;
            case Page::KshReport:
                widget = new KshReportScreen(state_, stack_);
                break;
            case Page::GroupJournal:
                widget = new GroupJournalScreen(state_, stack_);
                break;
            case Page::Settings:
                widget = new SettingsScreen(state_, stack_);
                break;
            case Page::Help:
                widget = new HelpScreen(state_, stack_);
                break;
            }
        }
        stack_->addWidget(widget);
    }
    rebuildNavigation();
    refreshSelection();
}

void AppShell::rebuildNavigation() {
    navItems_.clear();
    while (QLayoutItem* item = navLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppTheme& theme = AppTheme::light();
    auto caption = [&](const QString& text) {
        auto* label = plainLabel(text, navList_, 11, QFont::Bold, theme.mutedText());
        QFont f = label->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        label->setFont(f);
        label->setContentsMargins(12, 6, 0, 4);
        navLayout_->addWidget(label);
    };
    auto addItem = [&](int index) {
        auto* item = new NavItem(index, pages_[std::size_t(index)], navList_);
        connect(item, &QAbstractButton::clicked, this, [this, index] { startFlow(selectNav(index)); });
        navItems_.push_back(item);
        navLayout_->addWidget(item);
    };
    auto gap = [&] {
        navLayout_->addSpacing(6);
        navLayout_->addWidget(divider(navList_));
        navLayout_->addSpacing(6);
    };

    caption(QStringLiteral("ALAP NYILVÁNTARTÁS"));
    for (int i = 0; i <= 5; ++i) addItem(i);
    gap();
    addItem(6);
    gap();
    caption(QStringLiteral("RENDSZER"));
    for (int i = 7; i < int(pages_.size()); ++i) addItem(i);
    navLayout_->addStretch(1);
}

int AppShell::shownPageIndex() const {
    const int index = state_.selectedNavIndex();
    return index >= 0 && index < pageCount() ? index : 0;
}

QWidget* AppShell::pageWidget(int index) const {
    if (index < 0 || index >= pageCount()) return nullptr;
    return pageWidgets_.at(pages_[std::size_t(index)].page);
}

QWidget* AppShell::shownPage() const {
    return stack_->currentWidget();
}

QAbstractButton* AppShell::navButton(int index) const {
    for (NavItem* item : navItems_)
        if (item->index() == index) return item;
    return nullptr;
}

QAbstractButton* AppShell::logoutButton() const {
    return logout_;
}

QAbstractButton* AppShell::exitButton() const {
    return exit_;
}

QString AppShell::networkChipText() const {
    return networkChip_->isHidden() ? QString() : networkChipText_->text();
}

QString AppShell::userNameText() const {
    return static_cast<ElidingLabel*>(userName_)->fullText();
}

QString AppShell::userDetailText() const {
    return static_cast<ElidingLabel*>(userDetail_)->fullText();
}

void AppShell::refreshSelection() {
    const int shown = shownPageIndex();
    stack_->setCurrentIndex(shown);
    for (NavItem* item : navItems_) item->setCurrent(item->index() == shown);
}

QString AppShell::networkChipTextFor(const NetworkRuntimeState& state) {
    switch (state.config.mode) {
    case NetworkMode::Standalone:
        return {};
    case NetworkMode::Client:
        // The cut-off word is the chip's own text: the sidebar has no room for the whole one.
        return QStringLiteral("Kliens • ") + (state.clientSyncStatus == ClientSyncConnectionStatus::Connected
                                                  ? QStringLiteral("Online")
                                                  : QStringLiteral("Újracsatl..."));
    case NetworkMode::Server:
        return QStringLiteral("Főgép • %1 aktív kliens").arg(state.activeSessions.size());
    }
    return {};
}

void AppShell::refreshNetworkChip() {
    const NetworkRuntimeState& network = state_.networkState();
    const QString text = networkChipTextFor(network);
    networkChip_->setVisible(!text.isEmpty());
    if (text.isEmpty()) return;
    QRgb background = 0xFFE0F2F1, border = 0xFF4DB6AC, foreground = 0xFF00695C;
    QString icon = QStringLiteral("wifi");
    if (network.config.mode == NetworkMode::Client) {
        if (network.clientSyncStatus != ClientSyncConnectionStatus::Connected) {
            background = 0xFFFFF3E0, border = 0xFFFFB74D, foreground = 0xFFE65100;
            icon = QStringLiteral("wifi_off");
        }
    } else {
        icon = QStringLiteral("dns");
        if (network.serverRunning)
            background = 0xFFE8F5E9, border = 0xFF81C784, foreground = 0xFF2E7D32;
        else
            background = 0xFFFFEBEE, border = 0xFFE57373, foreground = 0xFFC62828;
    }
    networkChip_->setStyleSheet(QStringLiteral("QFrame#networkChip { background: %1; border: 1px solid %2; "
                                               "border-radius: 8px; }")
                                    .arg(cssColor(QColor::fromRgba(background)), cssColor(QColor::fromRgba(border))));
    networkChipIcon_->setPixmap(Icons::pixmap(icon, 16, QColor::fromRgba(foreground), devicePixelRatioF()));
    QPalette palette = networkChipText_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(foreground));
    networkChipText_->setPalette(palette);
    networkChipText_->setText(text);
}

void AppShell::refreshUserCard() {
    const std::optional<AuthenticatedUser>& user = state_.currentUser();
    // On a workstation these come from the main machine; the labels are plain text.
    static_cast<ElidingLabel*>(userName_)->setFullText(user ? user->fullName : QString());
    static_cast<ElidingLabel*>(userDetail_)
        ->setFullText(user ? user->username + QStringLiteral(" • ") + user->role.label() : QString());
}

void AppShell::onSelectedNavIndexChanged(int index) {
    refreshSelection();
    reportEditingChild(isRecordPage(index) ? state_.selectedChildId() : std::nullopt);
}

void AppShell::onSelectedChildChanged(const std::optional<QString>& childId) {
    reportEditingChild(isRecordPage(state_.selectedNavIndex()) ? childId : std::nullopt);
}

void AppShell::reportEditingChild(const std::optional<QString>& childId) {
    try {
        state_.networkController().reportEditingChild(childId);
    } catch (...) {
        // Presence is a courtesy to the other machines; it never stops the user.
    }
}

void AppShell::startFlow(QCoro::Task<void> task) {
    auto flow = runFlow(window(), std::move(task));
    Q_UNUSED(flow); // keeps running after the handle is dropped
}

QCoro::Task<void> AppShell::selectNav(int index) {
    if (index == state_.selectedNavIndex()) co_return;
    const QPointer<AppShell> self(this);
    const bool mayLeave = co_await confirmLeaveIfDirty(false);
    if (!self || !mayLeave) co_return;
    if (!isRecordPage(index)) reportEditingChild(std::nullopt);
    state_.setSelectedNavIndex(index);
}

QCoro::Task<bool> AppShell::confirmLeaveIfDirty(bool exiting) {
    UnsavedChangesNotifier& unsaved = state_.unsavedChanges();
    if (!unsaved.isDirty()) co_return true;
    if (dialogOpen_ || !mounted_) co_return false;

    const QPointer<AppShell> self(this);
    const UnsavedChangesState registered = unsaved.state();
    dialogOpen_ = true;
    const int answer = co_await awaitDialog(makeLeaveDialog(this, registered.formLabel, exiting));
    if (!self) co_return false;

    switch (answer) {
    case SaveAndProceed: {
        std::exception_ptr error;
        try {
            if (registered.onSave) co_await registered.onSave();
        } catch (...) {
            error = std::current_exception();
        }
        if (!self) co_return false;
        dialogOpen_ = false;
        if (error) std::rethrow_exception(error);
        // A save that did not go through leaves the form dirty: the user stays on it.
        co_return !state_.unsavedChanges().isDirty();
    }
    case Discard:
        dialogOpen_ = false;
        if (registered.onDiscard) registered.onDiscard();
        state_.unsavedChanges().clear();
        co_return true;
    default:
        dialogOpen_ = false;
        co_return false;
    }
}

QCoro::Task<void> AppShell::logout() {
    const QPointer<AppShell> self(this);
    const bool mayLeave = co_await confirmLeaveIfDirty(false);
    if (!self || !mayLeave) co_return;
    reportEditingChild(std::nullopt);

    AppState& state = state_;
    if (const std::optional<AuthenticatedUser> user = state.currentUser()) {
        const std::shared_ptr<AuthRepository> auth = state.authRepository();
        try {
            co_await auth->logAudit(QString(AuditAction::Logout), QStringLiteral("session"), user->username,
                                    QStringLiteral("Kijelentkezés"), *user);
        } catch (...) {
            // A lost sign-out entry must not keep the user signed in.
        }
        co_await auth->signOutRemote();
    }
    if (!self) co_return;
    // Clearing the user makes the root drop this shell; nothing of it is touched afterwards.
    state.setSelectedChildId(std::nullopt);
    state.setSelectedNavIndex(0);
    state.setCurrentUser(std::nullopt);
}

QCoro::Task<bool> AppShell::askExitConfirmation(std::vector<ConnectedClientSession> sessions) {
    const QPointer<AppShell> self(this);
    dialogOpen_ = true;
    const int answer = co_await awaitDialog(makeExitDialog(this, sessions));
    if (self) dialogOpen_ = false;
    co_return answer == QDialog::Accepted;
}

QCoro::Task<void> AppShell::exitApplication() {
    if (dialogOpen_ || !mounted_) co_return;
    const QPointer<AppShell> self(this);
    AppState& state = state_;

    if (state.unsavedChanges().isDirty()) {
        const bool mayLeave = co_await confirmLeaveIfDirty(true);
        if (!self || !mayLeave) co_return;
        if (const std::optional<AuthenticatedUser> user = state.currentUser()) {
            const std::shared_ptr<AuthRepository> auth = state.authRepository();
            // Not protected: when the entry cannot be written the window stays open.
            co_await auth->logAudit(QString(AuditAction::Logout), QStringLiteral("session"), user->username,
                                    QStringLiteral("Alkalmazás bezárása"), *user);
        }
        WindowCloseGuard::forceClose();
        co_return;
    }

    std::vector<ConnectedClientSession> sessions;
    if (state.networkState().config.mode == NetworkMode::Server) sessions = state.networkState().activeSessions;
    const bool confirmed = co_await askExitConfirmation(std::move(sessions));
    if (!self || !confirmed) co_return;

    reportEditingChild(std::nullopt);
    if (const std::optional<AuthenticatedUser> user = state.currentUser()) {
        const std::shared_ptr<AuthRepository> auth = state.authRepository();
        try {
            co_await auth->logAudit(QString(AuditAction::Logout), QStringLiteral("session"), user->username,
                                    QStringLiteral("Alkalmazás bezárása"), *user);
        } catch (...) {
            // The user confirmed the exit; a lost entry does not keep the program open.
        }
        co_await auth->signOutRemote();
    }
    WindowCloseGuard::forceClose();
}

QCoro::Task<void> AppShell::runAutoCloudBackupIfDue() {
    try {
        if (!mounted_ || state_.networkState().config.mode == NetworkMode::Client) co_return;
        const std::shared_ptr<CloudBackupService> backup = state_.cloudBackupService();
        const std::shared_ptr<AuthRepository> auth = state_.authRepository();
        const std::optional<AuthenticatedUser> user = state_.currentUser();
        if (!backup || !auth) co_return;
        const std::optional<CloudBackupUploadResult> result = co_await backup->runAutoDailyBackupIfDue();
        if (!result) co_return;
        co_await auth->logAudit(QString(AuditAction::Backup), QStringLiteral("cloud_backup"), result->fileName,
                                QStringLiteral("Automatikus napi titkosított felhős mentés (%1 KB)")
                                    .arg(QString::number(double(result->sizeBytes) / 1024.0, 'f', 1)),
                                user);
    } catch (...) {
        // The daily backup runs in the background and never bothers the user.
    }
}

} // namespace nidora
