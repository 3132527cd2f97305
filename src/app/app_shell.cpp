/*
 * Builds the signed-in window: a sidebar beside a stack with one widget for each page the user's
 * role may see. One page table drives both, so a page's place in pages_, its stack index and its
 * navigation index are the same number. A click on a navigation item does not switch the page
 * itself: a coroutine first settles unsaved changes and then sets the index in AppState, whose
 * signal moves the selection. Sign-out, exit and a refused session run as flows too; flags keep
 * their dialogs from overlapping, and a QPointer is checked after a suspension before the shell is
 * touched again.
 */
#include "app_shell.h"

#include "core/auth/audit_action.h"
#include "core/backup/cloud_backup_service.h"
#include "core/network/ui/session_resume_dialog.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/alert_dialog.h"
#include "core/widgets/button.h"
#include "core/widgets/divider.h"
#include "core/widgets/eliding_label.h"
#include "core/widgets/icons.h"
#include "core/widgets/nav_item.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "core/widgets/unsaved_changes_dialog.h"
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
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string_view>

namespace nidora {

// --- the pages ----------------------------------------------------------------------------------

// The groups of the sidebar, top to bottom; a divider stands between two groups.
enum class NavSection { Register, Journal, System };

// One page of the shell: where it stands in the sidebar, who sees it and how it is made.
struct ShellPage {
    const char* label; // UTF-8
    const char* icon;  // an Icons name
    NavSection section;
    bool directorOnly;
    // A page that edits the selected child: the other machines learn who edits which child.
    bool childRecord;
    // Called by rebuildPages when the page is visible to the role and has no live widget yet; the
    // parent passed is the page stack.
    QWidget* (*create)(AppState& state, QWidget* parent);
};

namespace {

// Gives every screen class the same plain function signature, so the constexpr table can hold its
// creation as a function pointer. The class needs a constructor taking the state and a parent.
template <class Screen>
QWidget* makeScreen(AppState& state, QWidget* parent) {
    return new Screen(state, parent);
}

// Every page, in sidebar order. A page's index is its place among the pages its user sees.
constexpr ShellPage kPages[] = {
    {"Főlap", "dashboard", NavSection::Register, false, false, makeScreen<DashboardScreen>},
    {"Keresés", "search", NavSection::Register, false, false, makeScreen<SearchScreen>},
    {"Felvételi kérelem", "assignment_ind", NavSection::Register, false, true, makeScreen<EnrollmentApplicationScreen>},
    {"Megállapodás", "handshake", NavSection::Register, false, true, makeScreen<AgreementScreen>},
    {"Felvételi könyv", "menu_book", NavSection::Register, false, false, makeScreen<EnrollmentBookScreen>},
    {"KSH korcsoport", "bar_chart", NavSection::Register, false, false, makeScreen<KshReportScreen>},
    {"Csoportnapló & Napi", "fact_check", NavSection::Journal, false, false, makeScreen<GroupJournalScreen>},
    {"Beállítások & Audit", "settings", NavSection::System, true, false, makeScreen<SettingsScreen>},
    {"Súgó", "help", NavSection::System, false, false, makeScreen<HelpScreen>},
};

// The caption over a group; none for the journal, which stands alone between two dividers.
const char* sectionCaption(NavSection section) {
    switch (section) {
    case NavSection::Register:
        return "ALAP NYILVÁNTARTÁS";
    case NavSection::Journal:
        return nullptr;
    case NavSection::System:
        return "RENDSZER";
    }
    // Reached only with a value outside the enum.
    return nullptr;
}

// The index of a page for every role; -1 when a director-only page comes before it.
constexpr int commonIndexOf(std::string_view label) {
    // Counts rows until the label matches: "Megállapodás" has three rows before it and gives 3.
    // "Súgó" gives -1, because the director-only settings page precedes it: it stands at 8 for a
    // director and at 7 for everyone else, so no single constant could name it.
    int index = 0;
    for (const ShellPage& page : kPages) {
        if (page.label == label) return index;
        if (page.directorOnly) return -1;
        ++index;
    }
    return -1;
}
// The constants in the header must follow the table. Inserting or moving a row before these two
// pages stops the build here instead of opening the wrong page at run time.
static_assert(commonIndexOf("Felvételi kérelem") == AppShell::kEnrollmentApplicationPage);
static_assert(commonIndexOf("Megállapodás") == AppShell::kAgreementPage);

// The pointers lead into kPages, which lives as long as the program. They therefore stay valid
// across rebuilds and can serve as keys of pageWidgets_ and be compared by address.
std::vector<const ShellPage*> pagesFor(UserRole role) {
    std::vector<const ShellPage*> pages;
    for (const ShellPage& page : kPages)
        if (!page.directorOnly || role == UserRole::Director) pages.push_back(&page);
    return pages;
}

// --- flows --------------------------------------------------------------------------------------

// A failure of a flow started from a click or from the host, told in a snackbar over `anchor`.
TaskFailureHandler tellIn(QWidget* anchor) {
    // The flow may fail after its window has gone; the QPointer is then null and the message is
    // dropped.
    return [anchor = QPointer<QWidget>(anchor)](std::exception_ptr error) {
        if (anchor) Snackbar::show(anchor, errorMessage(error), SnackbarKind::Error);
    };
}

QCoro::Task<void> exitFromHost(QPointer<AppShell> shell) {
    // The close request may arrive after the shell has been destroyed; there is nothing left to
    // ask then.
    if (!shell) co_return;
    // Made in a statement of its own: a QCoro task starts running as soon as it is called and the
    // order of arguments is unspecified, so the window must be looked up before exitApplication
    // can run.
    TaskFailureHandler onFailure = tellIn(shell->window());
    co_await guarded(shell->exitApplication(), std::move(onFailure));
}

// --- dialogs ------------------------------------------------------------------------------------

QDialog* makeExitDialog(QWidget* parent, const std::vector<ConnectedClientSession>& sessions) {
    // An empty list means either that this machine is no server or that no workstation is
    // connected; both get the plain question. With sessions the dialog names each of them and its
    // confirm button is marked destructive.
    if (sessions.empty()) {
        const AlertDialog alert =
            makeAlert(parent, QStringLiteral("exitConfirmDialog"), QStringLiteral("Kilépés megerősítése"));
        alert.addText(QStringLiteral("Biztosan ki szeretnél lépni a ORMELA programból?"), QStringLiteral("alertText"));
        alert.addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                        QDialog::Rejected);
        alert.addButton(QStringLiteral("confirmExitButton"), QStringLiteral("Kilépés"), Button::Variant::Filled,
                        QDialog::Accepted);
        alert.fit(440);
        return alert.dialog;
    }
    const AlertDialog alert =
        makeAlert(parent, QStringLiteral("exitConfirmDialog"), QStringLiteral("Aktív munkaállomások csatlakoznak!"),
                  QStringLiteral("warning"));
    alert.addText(QStringLiteral("Ez a gép Főgép (Szerver) módban fut, és jelenleg %1 munkaállomás csatlakozik hozzá:")
                      .arg(sessions.size()),
                  QStringLiteral("alertText"));
    alert.body->addSpacing(4);
    const QColor strong = AppTheme::light().colors().onSurface;
    for (const ConnectedClientSession& session : sessions) {
        // Names and addresses come from the workstations: shown as plain text, never as markup.
        auto* line = plainLabel(QStringLiteral("• ") + session.userFullName + QStringLiteral(" (") +
                                    session.deviceName + QStringLiteral(" – ") + session.remoteIp + QStringLiteral(")"),
                                alert.dialog, 14, QFont::Bold, strong);
        line->setObjectName(QStringLiteral("workstationLine"));
        line->setWordWrap(true);
        alert.body->addWidget(line);
    }
    alert.body->addSpacing(10);
    alert.addText(QStringLiteral("Ha bezárod a ORMELA programot, a többi gépen megszakad a kapcsolat! Biztosan "
                                 "kilépsz?"),
                  QStringLiteral("alertWarning"));
    alert.addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text, QDialog::Rejected);
    alert
        .addButton(QStringLiteral("confirmExitButton"), QStringLiteral("Bezárás mindenképp"), Button::Variant::Filled,
                   QDialog::Accepted)
        ->setDestructive(true);
    alert.fit(500);
    return alert.dialog;
}

} // namespace

// --- the shell ----------------------------------------------------------------------------------

AppShell::AppShell(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("appShell"));
    // Without a user the role falls back to Viewer, which leaves the director-only page out. The
    // copy in role_ lets the currentUserChanged handler tell a change of role from a change of
    // name.
    role_ = state_.currentUser() ? state_.currentUser()->role : UserRole(UserRole::Viewer);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QFrame(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    sidebar->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one frame, so the background does not cascade to the widgets inside
    // it.
    sidebar->setStyleSheet(
        QStringLiteral("QFrame#sidebar { background: %1; }").arg(cssColor(AppTheme::light().colors().surface)));
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    buildSidebar(sidebarLayout);
    row->addWidget(sidebar);
    row->addWidget(divider(this, Qt::Vertical));

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("pageStack"));
    row->addWidget(stack_, 1);

    // Needs both the navigation layout from buildSidebar and stack_, since it fills the two
    // together. These three calls show the state as it is now; the connections below only carry
    // later changes.
    rebuildPages();
    refreshNetworkChip();
    refreshUserCard();

    connect(&state_, &AppState::selectedNavIndexChanged, this, &AppShell::onSelectedNavIndexChanged);
    connect(&state_, &AppState::selectedChildIdChanged, this, &AppShell::onSelectedChildChanged);
    connect(&state_, &AppState::currentUserChanged, this, [this](const std::optional<AuthenticatedUser>& user) {
        if (!user) return; // the root drops this shell
        refreshUserCard();
        // Pages are rebuilt only when the role differs. A new name alone refreshes the card and
        // leaves pages and navigation as they are.
        if (!(user->role == role_)) {
            role_ = user->role;
            rebuildPages();
        }
    });
    connect(&state_.networkController(), &NetworkController::stateChanged, this, [this] { refreshNetworkChip(); });
    // Refusals may come several in a row; resumeSession drops those that arrive while one is being
    // handled.
    connect(&state_.networkController(), &NetworkController::sessionRefused, this,
            [this] { startFlow(resumeSession()); });

    // From here every close request of the host window comes to the exit flow.
    const QPointer<AppShell> self(this);
    // The guard holds a weak pointer, not the shell itself, so a late close request finds null in
    // exitFromHost and ends there.
    WindowCloseGuard::enable([self]() { return exitFromHost(self); });
    // Waits for the event loop, so the constructor has finished before the backup starts. With
    // this as context, the call is cancelled if the shell is destroyed first.
    QTimer::singleShot(0, this, [this] { startDetached(runAutoCloudBackupIfDue()); });
}

AppShell::~AppShell() {
    unmount();
}

void AppShell::unmount() {
    // May be called more than once: after the first call the destructor returns here and does not
    // disable the close guard a second time.
    if (!mounted_) return;
    // The flows read this flag as well: once it is false, exitApplication and resumeSession return
    // at once and confirmLeaveIfDirty refuses to open its dialog.
    mounted_ = false;
    // A shell on its way out neither follows the state nor reports presence any more.
    disconnect(&state_, nullptr, this, nullptr);
    disconnect(&state_.networkController(), nullptr, this, nullptr);
    WindowCloseGuard::disable();
}

// Makes the fixed parts of the sidebar once. The navigation list stays empty until
// rebuildNavigation fills it, and the chip and the user card get their texts from their refresh
// methods. The layout must already be installed on the sidebar frame, because the parent of the
// widgets is taken from it.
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
    // The second selector goes from the scroll area through its viewport to navList, so the list
    // gets the surface colour too.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#navScroll, QScrollArea#navScroll > QWidget > QWidget "
                                         "{ background: %1; }")
                              .arg(cssColor(c.surface)));
    navList_ = new QWidget(scroll);
    navList_->setObjectName(QStringLiteral("navList"));
    navLayout_ = new QVBoxLayout(navList_);
    // Every item fits without scrolling in a window maximised on a 1280 × 720 screen.
    navLayout_->setContentsMargins(12, 8, 12, 8);
    navLayout_->setSpacing(2);
    scroll->setWidget(navList_);
    // The stretch gives the list all the height left over. The part below stays outside the scroll
    // area, so sign-out and exit remain in view when the list has to scroll.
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
    // The whole status when it fits; cut with an ellipsis, never at the chip's edge, when it does not.
    auto* chipText = new ElidingLabel(networkChip_);
    stylePlainLabel(chipText, 12, QFont::Bold, c.onSurface);
    // Ignored makes the layout disregard the width of the text: a long status is elided in the
    // space it gets instead of pushing against the fixed sidebar width. The two labels of the user
    // card do the same.
    chipText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    networkChipText_ = chipText;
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
    stylePlainLabel(fullName, 14, QFont::Bold, c.onSurface);
    fullName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    userName_ = fullName;
    userText->addWidget(fullName);
    auto* detail = new ElidingLabel(userCard);
    detail->setObjectName(QStringLiteral("userDetail"));
    stylePlainLabel(detail, 12, QFont::Normal, c.onSurfaceVariant);
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    userDetail_ = detail;
    userText->addWidget(detail);
    userRow->addLayout(userText, 1);
    bottom->addWidget(userCard);

    // Qt style sheets write the :: of a namespace as two dashes, so this selects nidora::Button.
    const QString leftAligned = QStringLiteral("nidora--Button { text-align: left; padding-left: 14px; }");
    logout_ = new Button(QStringLiteral("logout"), QStringLiteral("Kijelentkezés"), Button::Variant::Text, sidebar);
    logout_->setObjectName(QStringLiteral("logoutButton"));
    logout_->setStyleSheet(leftAligned);
    bottom->addWidget(logout_);
    exit_ = new Button(QStringLiteral("exit_to_app"), QStringLiteral("Kilépés"), Button::Variant::Text, sidebar);
    exit_->setObjectName(QStringLiteral("exitButton"));
    exit_->setStyleSheet(leftAligned);
    exit_->setDestructive(true);
    bottom->addWidget(exit_);
    layout->addLayout(bottom);

    // Both buttons go through startFlow, so a failure in the flow ends in a snackbar.
    connect(logout_, &QPushButton::clicked, this, [this] { startFlow(logout()); });
    connect(exit_, &QPushButton::clicked, this, [this] { startFlow(exitApplication()); });
}

void AppShell::rebuildPages() {
    // Brings widgets, stack and navigation in line with role_. The order matters: pages_ first,
    // then the stack, then the navigation that reads pages_, and last the selection, which needs
    // both the stack and the new items.
    pages_ = pagesFor(role_);
    // Pages that stay keep their widget (and so their state); a page the role lost goes.
    for (auto it = pageWidgets_.begin(); it != pageWidgets_.end();) {
        if (std::find(pages_.begin(), pages_.end(), it->first) == pages_.end()) {
            // The QPointer is null if the widget has already been destroyed elsewhere; only the
            // map entry is left to erase then.
            if (QWidget* gone = it->second) {
                // removeWidget only takes the page out of the stack and does not delete it.
                // deleteLater puts the deletion off until control is back in the event loop, in
                // case the page itself is still on the call stack.
                stack_->removeWidget(gone);
                gone->deleteLater();
            }
            it = pageWidgets_.erase(it);
        } else {
            ++it;
        }
    }
    while (stack_->count() > 0) stack_->removeWidget(stack_->widget(0));
    // The stack has just been emptied, so adding in the order of pages_ makes stack index and page
    // index equal again, which setCurrentIndex relies on. When a director becomes a viewer, the
    // settings page goes and help moves from 8 to 7, with its widget kept.
    for (const ShellPage* page : pages_) {
        QPointer<QWidget>& widget = pageWidgets_[page];
        // A key seen for the first time gets a null QPointer from the map, so new pages and pages
        // whose widget has died are both created here.
        if (!widget) widget = page->create(state_, stack_);
        stack_->addWidget(widget);
    }
    rebuildNavigation();
    refreshSelection();
}

void AppShell::rebuildNavigation() {
    // Cleared before the widgets are deleted, so the list never holds pointers to dead items.
    navItems_.clear();
    // A taken layout item belongs to the caller, so the widget and the item are deleted
    // separately. Spacings have no widget; deleting the null pointer does nothing.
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
        label->setContentsMargins(12, 4, 0, 2);
        navLayout_->addWidget(label);
    };
    auto gap = [&] {
        navLayout_->addSpacing(4);
        navLayout_->addWidget(divider(navList_));
        navLayout_->addSpacing(4);
    };

    for (int index = 0; index < pageCount(); ++index) {
        const ShellPage& page = *pages_[std::size_t(index)];
        // A group starts at the first page and wherever the section differs from the page before.
        // For a director, index 0 gets a caption but no divider, index 6 (the journal) a divider
        // but no caption, and index 7 (settings) both.
        if (index == 0 || page.section != pages_[std::size_t(index) - 1]->section) {
            if (index > 0) gap();
            if (const char* text = sectionCaption(page.section)) caption(QString::fromUtf8(text));
        }
        auto* item = new NavItem(index, QString::fromUtf8(page.label), QString::fromUtf8(page.icon), navList_);
        // The index is captured by value. It stays right because the items are made anew whenever
        // pages_ changes.
        connect(item, &QAbstractButton::clicked, this, [this, index] { startFlow(selectNav(index)); });
        navItems_.push_back(item);
        navLayout_->addWidget(item);
    }
    navLayout_->addStretch(1);
}

// An index outside the current pages shows the first page. After a loss of the director role only
// 8 pages remain, so a stored index of 8 shows page 0, while the state keeps the 8.
int AppShell::shownPageIndex() const {
    const int index = state_.selectedNavIndex();
    return index >= 0 && index < pageCount() ? index : 0;
}

// Gives null for an index out of range. The at() lookup relies on rebuildPages having made a map
// entry for every page in pages_.
QWidget* AppShell::pageWidget(int index) const {
    if (index < 0 || index >= pageCount()) return nullptr;
    return pageWidgets_.at(pages_[std::size_t(index)]);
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
    // isHidden tells whether the chip itself was hidden; isVisible would also be false while the
    // window is not shown. The full text is returned even when the label shows it cut off.
    return networkChip_->isHidden() ? QString() : networkChipText_->fullText();
}

QString AppShell::userNameText() const {
    return userName_->fullText();
}

QString AppShell::userDetailText() const {
    return userDetail_->fullText();
}

void AppShell::refreshSelection() {
    // The stack and the highlight use the same corrected index, so they agree even when the index
    // in the state is out of range.
    const int shown = shownPageIndex();
    stack_->setCurrentIndex(shown);
    for (NavItem* item : navItems_) item->setCurrent(item->index() == shown);
}

// Depends on nothing but the state passed in. An empty text means no chip, as in standalone mode;
// a server with three sessions gives "Főgép • 3 aktív kliens".
QString AppShell::networkChipTextFor(const NetworkRuntimeState& state) {
    switch (state.config.mode) {
    case NetworkMode::Standalone:
        return {};
    case NetworkMode::Client:
        // The cut-off word is the chip's own text; the label elides rather than clips anything longer.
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
    // A hidden chip keeps its old text and colours; networkChipText answers with an empty string
    // for it all the same.
    if (text.isEmpty()) return;
    const ColorScheme& c = AppTheme::light().colors();
    // These defaults are the look of a connected client. A client in any other sync status turns
    // to the warning look, and a server shows success or error depending on whether it is running.
    StateColors look = c.infoState;
    QString icon = QStringLiteral("wifi");
    if (network.config.mode == NetworkMode::Client) {
        if (network.clientSyncStatus != ClientSyncConnectionStatus::Connected) {
            look = c.warningState;
            icon = QStringLiteral("wifi_off");
        }
    } else {
        icon = QStringLiteral("dns");
        look = network.serverRunning ? c.successState : c.errorState;
    }
    networkChip_->setStyleSheet(QStringLiteral("QFrame#networkChip { background: %1; border: 1px solid %2; "
                                               "border-radius: 8px; }")
                                    .arg(cssColor(look.container), cssColor(look.outline)));
    networkChipIcon_->setPixmap(Icons::pixmap(icon, 16, look.content, devicePixelRatioF()));
    QPalette palette = networkChipText_->palette();
    palette.setColor(QPalette::WindowText, look.content);
    networkChipText_->setPalette(palette);
    networkChipText_->setFullText(text);
}

void AppShell::refreshUserCard() {
    const std::optional<AuthenticatedUser>& user = state_.currentUser();
    // On a workstation these come from the main machine; the labels are plain text.
    userName_->setFullText(user ? user->fullName : QString());
    userDetail_->setFullText(user ? user->username + QStringLiteral(" • ") + user->role.label() : QString());
}

// Opening a page that edits the child reports the selected one; any other page withdraws the
// report by sending nullopt.
void AppShell::onSelectedNavIndexChanged(int index) {
    refreshSelection();
    reportEditingChild(isRecordPage(index) ? state_.selectedChildId() : std::nullopt);
}

// A child selected on a page that does not edit it, such as the search, is not reported; that
// happens once a record page is opened.
void AppShell::onSelectedChildChanged(const std::optional<QString>& childId) {
    reportEditingChild(isRecordPage(state_.selectedNavIndex()) ? childId : std::nullopt);
}

// The range check matters: the index comes straight from the state and may lie beyond the pages
// this role sees. Such an index counts as no record page.
bool AppShell::isRecordPage(int index) const {
    return index >= 0 && index < pageCount() && pages_[std::size_t(index)]->childRecord;
}

void AppShell::reportEditingChild(const std::optional<QString>& childId) {
    try {
        state_.networkController().reportEditingChild(childId);
    } catch (...) {
        // Presence is a courtesy to the other machines; it never stops the user.
    }
}

// Runs a flow with nobody waiting for it. Failures are shown over the window and not over the
// shell, because a flow may outlast the shell.
void AppShell::startFlow(QCoro::Task<void> task) {
    startDetached(std::move(task), tellIn(window()));
}

QCoro::Task<void> AppShell::selectNav(int index) {
    // A click on the page already selected must not raise the question about unsaved changes.
    if (index == state_.selectedNavIndex()) co_return;
    const QPointer<AppShell> self(this);
    const bool mayLeave = co_await confirmLeaveIfDirty(false);
    // The user may have taken a while to answer, and the shell may have been dropped meanwhile;
    // its members are off limits then.
    if (!self || !mayLeave) co_return;
    if (!isRecordPage(index)) reportEditingChild(std::nullopt);
    // Neither the stack nor the highlight is touched here: they follow through
    // selectedNavIndexChanged, as they do when other code changes the index.
    state_.setSelectedNavIndex(index);
}

// Answers true at once when nothing is unsaved. With unsaved changes and another dialog open, or
// after unmount, it answers false without asking, so a second click is dropped instead of stacking
// dialogs.
QCoro::Task<bool> AppShell::confirmLeaveIfDirty(bool exiting) {
    if (!state_.unsavedChanges().isDirty()) co_return true;
    if (dialogOpen_ || resumeDialogOpen_ || !mounted_) co_return false;

    const QPointer<AppShell> self(this);
    dialogOpen_ = true;
    bool mayLeave = false;
    // The failure is held until dialogOpen_ has been reset. Thrown straight through, it would
    // leave the flag set, and every later exit and every leave with unsaved changes would be
    // refused.
    std::exception_ptr error;
    try {
        mayLeave = co_await confirmLeavingUnsaved(this, state_.unsavedChanges(), exiting);
    } catch (...) {
        error = std::current_exception();
    }
    // Without the shell there is no flag to reset and nothing to leave; a held failure is dropped
    // with it.
    if (!self) co_return false;
    dialogOpen_ = false;
    if (error) std::rethrow_exception(error);
    co_return mayLeave;
}

// Also the way out of resumeSession when the user does not sign in again. If the user chooses to
// stay with the unsaved changes, the session is left as it is.
QCoro::Task<void> AppShell::logout() {
    const QPointer<AppShell> self(this);
    const bool mayLeave = co_await confirmLeaveIfDirty(false);
    if (!self || !mayLeave) co_return;
    co_await endSession(SessionEnd::SignOut);
}

// The list is taken by value, so it lives in the coroutine frame while the dialog is open. It is a
// snapshot: workstations that connect later do not appear. Any answer but the confirm button
// counts as no.
QCoro::Task<bool> AppShell::askExitConfirmation(std::vector<ConnectedClientSession> sessions) {
    const QPointer<AppShell> self(this);
    dialogOpen_ = true;
    const int answer = co_await awaitDialog(makeExitDialog(this, sessions));
    if (self) dialogOpen_ = false;
    co_return answer == QDialog::Accepted;
}

QCoro::Task<void> AppShell::exitApplication() {
    // The exit button and the window's close request both lead here, so a second request while a
    // question is open is ignored.
    if (dialogOpen_ || resumeDialogOpen_ || !mounted_) co_return;
    const QPointer<AppShell> self(this);
    AppState& state = state_;

    if (state.unsavedChanges().isDirty()) {
        // The unsaved-changes dialog is the question: no exit confirmation after it.
        const bool mayLeave = co_await confirmLeaveIfDirty(true);
        if (!self || !mayLeave) co_return;
        co_await endSession(SessionEnd::DirtyExit);
        co_return;
    }

    std::vector<ConnectedClientSession> sessions;
    // Only a server has workstations that would lose their connection; in the other modes the list
    // stays empty and the plain question is asked.
    if (state.networkState().config.mode == NetworkMode::Server) sessions = state.networkState().activeSessions;
    const bool confirmed = co_await askExitConfirmation(std::move(sessions));
    if (!self || !confirmed) co_return;
    co_await endSession(SessionEnd::Exit);
}

namespace {

// Holds no page or dialog: the dialog may go while the main machine answers.
QCoro::Task<std::optional<AuthenticatedUser>> signInAgain(std::shared_ptr<AuthRepository> auth, QString username,
                                                          QString password) {
    // The parameters are copies in this coroutine's frame, so the repository and both strings live
    // until the answer is in.
    auto user = co_await auth->signInAgain(username, password);
    co_return user;
}

} // namespace

// Runs when the main machine refuses the session: asks the same user for the password and either
// puts the renewed user into the state or signs out.
QCoro::Task<void> AppShell::resumeSession() {
    // A refusal is ignored while an earlier one is being handled, and also while the session is
    // ending, where a sign-in dialog would get in the way of the sign-out.
    if (!mounted_ || resumingSession_ || endingSession_) co_return;
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user) co_return;
    const QPointer<AppShell> self(this);
    AppState& state = state_;
    // The two flags end at different times. resumeDialogOpen_ covers only the dialog and must be
    // cleared before logout below, or confirmLeaveIfDirty would refuse whenever a form is dirty.
    // resumingSession_ lasts through that logout, so further refusals open no second dialog.
    resumingSession_ = true;
    resumeDialogOpen_ = true;

    // The repository is taken at each attempt: the state may have rebuilt it meanwhile.
    const QPointer<AppState> statePtr(&state_);
    // A plain lambda that hands copies to signInAgain, and not a coroutine itself: no suspended
    // code depends on the captures of a lambda owned by the dialog.
    SessionResumeDialog::SignIn signIn = [statePtr, username = user->username](QString password) {
        if (!statePtr) throw AppError(QStringLiteral("A program leáll."));
        return signInAgain(statePtr->authRepository(), username, std::move(password));
    };
    auto* dialog = new SessionResumeDialog(user->username, std::move(signIn), this);
    // The user is copied out at the moment of acceptance into a holder shared with this coroutine,
    // so nothing has to be read from the dialog once awaitDialog has returned.
    auto signedIn = std::make_shared<std::optional<AuthenticatedUser>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, signedIn] { *signedIn = dialog->user(); });
    const int answer = co_await awaitDialog(dialog);
    if (!self) co_return;
    resumeDialogOpen_ = false;

    // Acceptance without a user is treated like a refusal and goes on to the sign-out.
    if (answer == QDialog::Accepted && *signedIn) {
        // Cleared before the refresh, so that a refusal met by the new reads can open the dialog
        // again.
        resumingSession_ = false;
        // The same account: its name or role may have changed at the main machine meanwhile.
        state.setCurrentUser(**signedIn);
        // Reads refused while the session was gone are read again; forms with edits keep them.
        state.dataRefreshTick().bump();
        co_return;
    }
    std::exception_ptr error;
    try {
        co_await logout();
    } catch (...) {
        error = std::current_exception();
    }
    // Reset after a failure and also when the user chose to stay with unsaved changes, so the next
    // refusal asks again.
    if (self) resumingSession_ = false;
    if (error) std::rethrow_exception(error);
}

// The three endings share their steps; where they differ:
// - the audit entry: "Kijelentkezés" on sign-out, "Alkalmazás bezárása" on both exits. A failed
//   write is ignored on sign-out and on the confirmed exit (a lost entry must not keep the user
//   signed in or the program open) but stops the dirty exit: the window stays open and the
//   failure is told; the form is clean by then, so the next attempt is a confirmed exit;
// - presence and the remote sign-out: the dirty exit neither withdraws the edited child nor signs
//   out at the main machine, it closes straight after its entry;
// - what follows: sign-out clears the user, upon which the root drops this shell; the exits close
//   the window for good.
QCoro::Task<void> AppShell::endSession(SessionEnd reason) {
    const QPointer<AppShell> self(this);
    // Set for the whole ending, so that a refusal arriving during the remote sign-out does not
    // make resumeSession open its dialog. It is reset on failure too, because the shell then stays
    // in use.
    endingSession_ = true;
    std::exception_ptr error;
    try {
        co_await finishSession(reason);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) endingSession_ = false;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> AppShell::finishSession(SessionEnd reason) {
    const QPointer<AppShell> self(this);
    AppState& state = state_;
    const bool quick = reason == SessionEnd::DirtyExit;
    if (!quick) reportEditingChild(std::nullopt);

    // The user and the repository pointer are copies held in the frame, so the steps below do not
    // depend on the state keeping them while they wait.
    if (const std::optional<AuthenticatedUser> user = state.currentUser()) {
        const std::shared_ptr<AuthRepository> auth = state.authRepository();
        const QString details =
            reason == SessionEnd::SignOut ? QStringLiteral("Kijelentkezés") : QStringLiteral("Alkalmazás bezárása");
        // No try around this one: a failure leaves before forceClose is reached, endSession passes
        // it on and the flow's handler tells it.
        if (quick) {
            co_await auth->logAudit(QString(AuditAction::Logout), QStringLiteral("session"), user->username, details,
                                    *user);
        } else {
            try {
                co_await auth->logAudit(QString(AuditAction::Logout), QStringLiteral("session"), user->username,
                                        details, *user);
            } catch (...) {
                // Best effort on these two endings (see above).
            }
            co_await auth->signOutRemote();
        }
    }

    // The exits do not check self: the window is closed even if the shell went away during the
    // waits above.
    if (reason != SessionEnd::SignOut) {
        WindowCloseGuard::forceClose();
        co_return;
    }
    if (!self) co_return;
    // Clearing the user makes the root drop this shell; nothing of it is touched afterwards.
    state.setSelectedChildId(std::nullopt);
    // Back to the first page, so the next user does not start on the page, or with the child, of
    // the one before.
    state.setSelectedNavIndex(0);
    state.setCurrentUser(std::nullopt);
}

// Started once by each shell. It asks nothing and reports no failure except a missing
// configuration, which becomes a notice in the state.
QCoro::Task<void> AppShell::runAutoCloudBackupIfDue() {
    QPointer<AppState> state(&state_); // the shell may be gone when the upload ends
    try {
        // A workstation leaves the backup out; standalone machines and the server go on.
        if (!mounted_ || state_.networkState().config.mode == NetworkMode::Client) co_return;
        // The shared pointers keep both services alive during the upload, even if the state
        // replaces its own. The user is taken now as well, so the entry names whoever was signed
        // in when the backup began.
        const std::shared_ptr<CloudBackupService> backup = state_.cloudBackupService();
        const std::shared_ptr<AuthRepository> auth = state_.authRepository();
        const std::optional<AuthenticatedUser> user = state_.currentUser();
        if (!backup || !auth) co_return;
        const std::optional<CloudBackupUploadResult> result = co_await backup->runAutoDailyBackupIfDue();
        // No result means that no upload was made, so there is nothing to log or refresh.
        if (!result) co_return;
        // A try of its own: a failed entry must not skip the refresh below, since the upload has
        // already succeeded.
        try {
            // The size is logged in units of 1024 bytes with one decimal: 1536 bytes become "1.5
            // KB".
            co_await auth->logAudit(QString(AuditAction::Backup), QStringLiteral("cloud_backup"), result->fileName,
                                    QStringLiteral("Automatikus napi titkosított felhős mentés (%1 KB)")
                                        .arg(QString::number(double(result->sizeBytes) / 1024.0, 'f', 1)),
                                    user);
        } catch (...) {
            // The upload stands without its entry.
        }
        // The new upload time is in the settings now: whatever shows it reads them again.
        if (state) state->dataRefreshTick().bump();
    } catch (const CloudBackupNotConfiguredError&) {
        // Said once per start, quietly, where the backup is set up.
        if (state)
            state->setCloudBackupNotice(
                QStringLiteral(
                    "Az automatikus napi mentés kimaradt: a felhős mentés nincs beállítva ezen a gépen (%1).")
                    .arg(QLatin1String(CloudBackupConfig::kFileName)));
    } catch (...) {
        // The daily backup runs in the background and never bothers the user.
    }
}

} // namespace nidora
