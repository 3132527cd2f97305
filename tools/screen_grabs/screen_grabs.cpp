// Grabs every page of the signed-in window, the record dialogs and their open dropdowns at the
// common laptop sizes, over a small made-up register, and lists what a user would see cut: a
// button, label or dropdown narrower than its text, a dropdown whose last choice falls outside its
// list, and a keyboard order that runs back against the reading order. Offscreen at the three sizes:
//   QT_QPA_PLATFORM=offscreen screen_grabs <output folder>
// or under a window manager (scripts/grab-screens --wm), maximised on that screen, the open lists
// taken from the screen itself as the window manager shows them:
//   QT_QPA_PLATFORM=xcb DISPLAY=:n screen_grabs <output folder>
// or only the LAN screens that way:
//   QT_QPA_PLATFORM=xcb DISPLAY=:n screen_grabs <output folder> --lan

#include "app_shell.h"
#include "core/network/ui/optimistic_conflict_dialog.h"
#include "core/providers/app_state.h"
#include "core/providers/unsaved_changes.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/tab_order.h"
#include "features/agreement/agreement_screen.h"
#include "features/enrollment/enrollment_application_screen.h"
#include "features/group_journal/group_journal_screen.h"
#include "features/network/network_setup_dialog.h"
#include "features/settings/settings_screen.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/sample_register.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

using namespace nidora;
using namespace nidora::test;

namespace {

// Drives the whole window through its pages, tabs, dialogs and dropdowns, saving a picture at each
// stop and counting what looks wrong. main repeats the tour for each window size, ending each
// round with the LAN screens, then plays single situations: Qt's dialogs, a second editor, a
// cancelled meal, a deleted journal, a chosen nursery, a refused save. The small helpers all
// report through problem(), which raises this counter, and the count decides the exit code. Steps
// share one window and one state, so each puts back or discards what it changed before the next
// relies on it.
int problems = 0;

// Anything but the offscreen platform counts, so on a bare X server without a window manager this
// is true as well.
bool underWindowManager() {
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Counts and prints but does not stop the run. It returns void, so a void function can leave early
// with `return problem(...)`.
void problem(const QString& where, const QString& what) {
    ++problems;
    say(QStringLiteral("  !! %1: %2").arg(where, what));
}

// A condition that never holds makes this a plain pause in which events are still handled.
void settle(int ms = 300) {
    waitUntil([] { return false; }, ms);
}

// Class and object name, such as "QLabel#networkChipText"; nothing follows the # when the widget
// has no name.
QString describe(const QWidget* w) {
    return QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Visible widgets narrower than their own text: a button or label cut at its right edge, a
// dropdown whose longest choice does not fit.
void listCuts(QWidget* root, const QString& where) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Visibility is asked relative to root, so widgets on a tab that is not shown are left
        // out, and each tab has to be selected before it is checked.
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // A text that already ends in "…" was shortened on purpose and is no cut.
            if (b->text().isEmpty() || b->text().endsWith(QChar(0x2026))) continue;
            // With the Ignored policy the layout may make the widget narrower than its hint by
            // design, so its width says nothing here.
            if (b->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
            // One pixel of tolerance: with a hint of 100 px a button of 99 passes and one of 98 is
            // reported.
            if (b->width() + 1 < b->sizeHint().width())
                problem(where, QStringLiteral("%1 \"%2\" %3 < %4 px")
                                   .arg(describe(b), b->text())
                                   .arg(b->width())
                                   .arg(b->sizeHint().width()));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // Wrapped labels continue on the next line instead of being cut, and a label with a
            // picture has no text width to compare.
            if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
            if (l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
            if (l->width() + 1 < l->sizeHint().width())
                problem(where, QStringLiteral("%1 \"%2\" %3 < %4 px")
                                   .arg(describe(l), l->text().left(60))
                                   .arg(l->width())
                                   .arg(l->sizeHint().width()));
        }
    }
}

// The keyboard order inside root: each focusable, visible widget in chain order with its place.
// A step that goes up a row, or left within a row, is reported.
void listTabChain(QWidget* root, const QString& where) {
    // The chain is a ring: it is read from the first stop of the reading order.
    const QList<QWidget*> reading = visualTabStops(root);
    // Stays at root when the reading order has no usable stop. Root is not its own ancestor, so
    // the loop below passes over it.
    QWidget* start = root;
    for (QWidget* stop : reading)
        if (stop->isVisibleTo(root) && stop->isEnabled()) {
            start = stop;
            break;
        }
    QWidget* previous = nullptr;
    QStringList chain;
    QWidget* w = start;
    // Ends when the ring is back at its start; the limit of 1000 steps stops it should the chain
    // never return there. The step is in the loop header so that `continue` moves on as well.
    for (int guard = 0; guard < 1000; ++guard, w = w->nextInFocusChain()) {
        if (guard > 0 && w == start) break;
        // The chain runs through all the window's widgets, so those outside root, hidden, disabled
        // or not reachable by Tab are passed over without becoming `previous`.
        if (!root->isAncestorOf(w) || !w->isVisibleTo(root) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        // A widget with a focus proxy hands its focus on, so the proxy is the real stop and
        // counting both would name one place twice.
        if (w->focusProxy()) continue;
        chain << w->objectName();
        if (previous) {
            const QRect a(previous->mapTo(root, QPoint()), previous->size());
            const QRect b(w->mapTo(root, QPoint()), w->size());
            // Two widgets share a row when their vertical spans overlap, not only when their tops
            // are equal. After one at y 10 to 39, another at y 20 is in the same row and is judged
            // by its left edge; one at y 0 to 9 lies in a row above and is reported as a step
            // back.
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            if ((!sameRow && b.top() < a.top()) || (sameRow && b.left() < a.left()))
                problem(where, QStringLiteral("Tab goes back from %1 to %2").arg(describe(previous), describe(w)));
        }
        previous = w;
    }
    say(QStringLiteral("  tab chain of %1: %2").arg(where, chain.join(QStringLiteral(" → "))));
}

// Set once in main, before the first picture; save() and grabPopup() resolve their file names
// against it.
QString outFolder;

// Paints the widget itself, so it works for a part of the window or for scrolled content that does
// not fit the screen.
void save(QWidget* w, const QString& file) {
    settle();
    const QString path = QDir(outFolder).filePath(file);
    // File names may carry a folder, such as "1366x768/", which is made on first use.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!w->grab().save(path)) problem(file, QStringLiteral("not saved"));
    say(QStringLiteral("  %1 (%2×%3)").arg(file).arg(w->width()).arg(w->height()));
}

// Opens the dropdown, saves its list and checks that the last choice is inside it.
void grabPopup(QComboBox* combo, const QString& file) {
    // Nothing to open: a combo that was not found or has no choices is skipped and not reported.
    if (!combo || combo->count() == 0) return;
    combo->showPopup();
    settle(200);
    QAbstractItemView* view = combo->view();
    const QRect last = view->visualRect(view->model()->index(combo->count() - 1, combo->modelColumn()));
    // Asked only of lists short enough to show every choice at once; in a longer one the last
    // choice is rightly out of view until it is scrolled to. Rows count from 0, so in a viewport
    // 120 px high the last allowed bottom is 119.
    if (combo->count() <= combo->maxVisibleItems() && (last.top() < 0 || last.bottom() >= view->viewport()->height()))
        problem(file, QStringLiteral("last choice \"%1\" at %2..%3 outside the list's %4 px")
                          .arg(combo->itemText(combo->count() - 1))
                          .arg(last.top())
                          .arg(last.bottom())
                          .arg(view->viewport()->height()));
    if (underWindowManager()) {
        // What the screen shows: the box and its list where they were put.
        settle();
        const QRect box(combo->mapToGlobal(QPoint()), combo->size());
        // The smallest rectangle holding both the box and its list, with 8 px around it. The
        // picture then shows whether the list was placed above, below or over its box, which
        // painting the list alone would not.
        const QRect area = box.united(view->window()->frameGeometry()).adjusted(-8, -8, 8, 8);
        const QString path = QDir(outFolder).filePath(file);
        if (!combo->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path))
            problem(file, QStringLiteral("not saved"));
        say(QStringLiteral("  %1 (screen %2×%3)").arg(file).arg(area.width()).arg(area.height()));
    } else {
        // The list sits in a popup window of its own, so that window is grabbed, not the combo.
        save(view->window(), file);
    }
    // Closed before returning, because the callers go straight on to the next combo or dialog.
    combo->hidePopup();
    settle(100);
}

// Here the name must match exactly; there is no wildcard for an empty one.
QDialog* visibleDialog(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == objectName) return d;
    return nullptr;
}

// Clicks the button and hands the dialog it opens to `look`, then closes it.
void withDialog(QAbstractButton* button, const QString& name, const std::function<void(QDialog*)>& look) {
    if (!button) return problem(name, QStringLiteral("no button opens it"));
    button->click();
    QDialog* dialog = nullptr;
    waitUntil([&] { return (dialog = visibleDialog(name)) != nullptr; }, 5000);
    if (!dialog) return problem(name, QStringLiteral("did not open"));
    settle();
    look(dialog);
    dialog->reject();
    settle();
}

// The picture is taken first, with the dialog as it opened; the dropdowns come last because they
// put windows of their own over it. Their files are told apart by object name, so two combos in
// one dialog need different names to get two pictures.
void lookAtDialog(QDialog* dialog, const QString& prefix) {
    save(dialog, prefix + QStringLiteral(".png"));
    listCuts(dialog, prefix);
    listTabChain(dialog, prefix);
    for (QComboBox* combo : dialog->findChildren<QComboBox*>())
        if (combo->isVisibleTo(dialog)) grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
}

// Every scroll area's content at its full height, so that nothing below the fold is missed.
void saveScrolledContent(QWidget* page, const QString& prefix) {
    int n = 0;
    for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
        // An area on a hidden tab, or one without content, has nothing to show.
        if (!scroll->isVisibleTo(page) || !scroll->widget()) continue;
        // Content that overflows by 4 px or less counts as fitting: 500 px in a 497 px viewport
        // gives no extra picture. Only saved areas are numbered, so _scroll1 is the first that
        // really scrolls.
        if (scroll->widget()->height() <= scroll->viewport()->height() + 4) continue;
        save(scroll->widget(), prefix + QStringLiteral("_scroll%1.png").arg(++n));
    }
}

// The picture shows the whole window, but only the page is searched for cuts; otherwise a cut in
// the sidebar would be reported again for every page.
void lookAtPage(QWidget* shell, QWidget* page, const QString& prefix) {
    save(shell, prefix + QStringLiteral(".png"));
    listCuts(page, prefix);
    saveScrolledContent(page, prefix);
}

// The LAN screens: the network tab of a main machine with a live and a paired workstation, a
// workstation's tab and chip while it reconnects, the setup dialog in each mode and the conflict
// dialog.
void lookAtLanScreens(AppShell& shell, FakeNetworkController& network, const QString& dir) {
    int settingsPage = -1;
    // The page is found by its type, so the pages may change places without breaking this.
    for (int i = 0; i < shell.pageCount(); ++i)
        if (qobject_cast<SettingsScreen*>(shell.pageWidget(i))) settingsPage = i;
    if (settingsPage < 0) return problem(dir, QStringLiteral("no settings page"));
    shell.navButton(settingsPage)->click();
    settle(500);
    // Asked again after the click, because the click alone does not prove that the page changed.
    auto* settings = qobject_cast<SettingsScreen*>(shell.shownPage());
    if (!settings) return problem(dir, QStringLiteral("the settings page is not shown"));
    settings->selectTab(SettingsScreen::Network);

    // A copy that is edited and then published as a whole; the widgets learn of the change only
    // through publishState().
    NetworkRuntimeState s = network.state();
    s.config.mode = NetworkMode::Server;
    s.config.pairingPin = QStringLiteral("482913");
    s.serverRunning = true;
    s.serverPort = 8765;
    s.localIps = {QStringLiteral("192.168.1.10")};
    s.certSha256 = QStringLiteral("3F9A0C11D2E4B5A6978812ABCDEF00112233445566778899AABBCCDDEEFF0011");
    ConnectedClientSession live;
    live.sessionId = QStringLiteral("s1");
    live.clientId = QStringLiteral("ws-1");
    live.deviceName = QStringLiteral("CSOPORT-2");
    live.username = QStringLiteral("kisseva");
    live.userFullName = QStringLiteral("Kiss Éva");
    live.remoteIp = QStringLiteral("192.168.1.20");
    live.connectedAt = QDateTime(QDate(2026, 3, 2), QTime(8, 15, 4));
    live.editingChildId = QStringLiteral("c1");
    s.activeSessions = {live};
    PairedClientInfo paired;
    paired.clientId = QStringLiteral("ws-1");
    paired.deviceName = QStringLiteral("CSOPORT-2");
    paired.pairedAt = QStringLiteral("2026-03-02T07:58:00.000");
    paired.lastSeenAt = QStringLiteral("2026-03-02T08:15:04.000");
    paired.lastIp = QStringLiteral("192.168.1.20");
    // Client id, device name and address are those of the live session, so the state describes one
    // workstation that is both paired and connected.
    s.pairedClients = {paired};
    network.publishState(s);
    settle(500);
    lookAtPage(&shell, settings, dir + QStringLiteral("lan_server_tab"));

    // Starts from the server state, so the certificate and whatever is not reset below carry over;
    // the two lists that belong to a main machine are emptied.
    NetworkRuntimeState client = s;
    client.config.mode = NetworkMode::Client;
    client.config.pairedServerName = QStringLiteral("Napsugár Bölcsőde (FOGEP)");
    client.config.pairedServerUrl = QStringLiteral("https://192.168.1.10:8765");
    client.config.pinnedCertSha256 = s.certSha256;
    client.activeSessions.clear();
    client.pairedClients.clear();
    client.clientSyncStatus = ClientSyncConnectionStatus::Reconnecting;
    network.publishState(client);
    settle(500);
    lookAtPage(&shell, settings, dir + QStringLiteral("lan_client_reconnecting"));
    // The label's text is compared with the full text the shell means to show, which reveals a
    // chip that was shortened to fit.
    if (auto* chip = shell.findChild<QLabel*>(QStringLiteral("networkChipText"));
        chip && chip->text() != shell.networkChipText())
        problem(dir + QStringLiteral("lan_client_reconnecting"),
                QStringLiteral("the chip shows \"%1\" of \"%2\"").arg(chip->text(), shell.networkChipText()));

    for (NetworkMode mode : network_mode::all) {
        // Built anew for each mode and deleted before the next, so no choice carries over. It is
        // shown with show(), which returns at once; exec() would block before the dialog could be
        // looked at.
        auto* setup = new NetworkSetupDialog(network, std::nullopt, LanDiscoveryListener::defaultOptions(), &shell);
        setup->selectMode(mode);
        setup->show();
        lookAtDialog(setup, dir + QStringLiteral("lan_setup_%1").arg(int(mode)));
        setup->reject();
        delete setup;
    }
    // Back to a fresh state, so the next window size starts its pages without the workstation's
    // settings.
    network.publishState(NetworkRuntimeState::fresh(NetworkConfig{}));
    settle();

    const OptimisticConflictException conflict(
        QStringLiteral("child"), QStringLiteral("c1"), QStringLiteral("t"),
        QStringLiteral("Időközben egy másik gépen már módosították ezt az adatlapot."));
    // The task is handed back while the dialog is still open; that lets the lines below look at
    // it. Rejecting the dialog gives the task its answer, and runSync() then takes it to its end
    // before `conflict` goes out of scope.
    auto answer = showOptimisticConflictDialog(&shell, conflict);
    QDialog* dialog = nullptr;
    waitUntil([&] { return (dialog = visibleDialog(QStringLiteral("optimisticConflictDialog"))) != nullptr; }, 5000);
    if (!dialog) return problem(dir, QStringLiteral("the conflict dialog did not open"));
    lookAtDialog(dialog, dir + QStringLiteral("lan_conflict"));
    dialog->reject();
    runSync(std::move(answer));
    shell.navButton(0)->click();
    settle();
}

} // namespace

int main(int argc, char** argv) {
    // Made before the arguments are read, since QApplication removes the options meant for Qt from
    // argc and argv.
    QApplication app(argc, argv);
    AppTheme::install(app);
    if (argc < 2) {
        say(QStringLiteral("usage: screen_grabs <output folder>"));
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outFolder);

    QTemporaryDir folder;
    // Used by the database callback and again for the admin's sign-in below.
    const QString password = QStringLiteral("Minta-Igazgato-1");
    auto db = std::make_shared<AppDatabase>(folder.filePath(QStringLiteral("nidora.sqlite")),
                                            [password] { return std::optional<QString>(password); });
    auto controller = std::make_shared<FakeNetworkController>();
    auto state = std::make_unique<AppState>(db, controller);
    seedRegister(*state, *db);
    seedJournal(db);
    state->setCurrentUser(runSync(state->authRepository()->signIn(QStringLiteral("admin"), password)));
    // Chosen before the window is built, so the pages that work on one child have a record to
    // show.
    state->setSelectedChildId(QStringLiteral("c1"));

    // Held by a pointer so that it can be destroyed by hand before the state it refers to.
    auto shell = std::make_unique<AppShell>(*state);
    // "--lan": only the LAN screens, in a maximised window, for a look under a window manager.
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--lan")) {
        shell->showMaximized();
        settle(800);
        // The folder is named after the size the window really got, which is known only after the
        // pause.
        lookAtLanScreens(*shell, *controller, QStringLiteral("%1x%2/").arg(shell->width()).arg(shell->height()));
        say(QStringLiteral("%1 problem(s)").arg(problems));
        shell.reset();
        state.reset();
        return problems == 0 ? 0 : 1;
    }
    std::vector<QSize> sizes = {{1366, 768}, {1280, 720}, {1320, 820}};
    if (underWindowManager()) {
        shell->showMaximized();
        settle(1500);
        // Under a window manager there is one round, at the size the maximised window was given;
        // the three sizes above serve only the offscreen run.
        sizes = {shell->size()};
    } else {
        shell->show();
    }
    for (const QSize size : sizes) {
        const QString dir = QStringLiteral("%1x%2/").arg(size.width()).arg(size.height());
        say(dir);
        if (!underWindowManager()) shell->resize(size);
        settle();
        // A window does not shrink below its minimum, so a difference after the resize means that
        // its content needs more room than this screen has.
        if (shell->size() != size)
            problem(dir, QStringLiteral("the window cannot be this small: %1×%2 (needs %3×%4)")
                             .arg(shell->width())
                             .arg(shell->height())
                             .arg(shell->minimumSizeHint().width())
                             .arg(shell->minimumSizeHint().height()));
        for (int i = 0; i < shell->pageCount(); ++i) {
            // May be null, so it is tested before it is measured. This is done before the page is
            // opened, to name a page that is too wide even if the window simply grew.
            QWidget* built = shell->pageWidget(i);
            const int room = size.width() - AppShell::kSidebarWidth;
            if (built && built->minimumSizeHint().width() > room) {
                problem(dir, QStringLiteral("page %1 needs %2 px, has %3")
                                 .arg(built->objectName())
                                 .arg(built->minimumSizeHint().width())
                                 .arg(room));
                // The innermost widgets that want more than the room: where the width comes from.
                for (QWidget* w : built->findChildren<QWidget*>()) {
                    if (w->isWindow() || std::max(w->minimumSizeHint().width(), w->minimumWidth()) <= room - 48)
                        continue;
                    // A widget is innermost when none of its direct children is too wide as well.
                    // Listing only those leads to the cause and not to every container around it.
                    // These lines are explanation and do not raise the count.
                    bool inner = true;
                    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                        if (!c->isWindow() && std::max(c->minimumSizeHint().width(), c->minimumWidth()) > room - 48)
                            inner = false;
                    if (inner)
                        say(QStringLiteral("     wide: %1 (%2 px) in %3")
                                .arg(describe(w))
                                .arg(std::max(w->minimumSizeHint().width(), w->minimumWidth()))
                                .arg(w->parentWidget() ? describe(w->parentWidget()) : QString()));
                }
            }
            shell->navButton(i)->click();
            // The page may change some time after the click; without the wait the previous page
            // could be saved under this one's name.
            waitUntil([&] { return shell->shownPage() == shell->pageWidget(i); }, 5000);
            settle(800);
            QWidget* page = shell->shownPage();
            // Gives names such as "1366x768/" followed by the page's index and object name, so
            // every size has its own folder and the pages sort in sidebar order.
            const QString prefix = dir + QStringLiteral("%1_%2").arg(i).arg(page->objectName());
            lookAtPage(shell.get(), page, prefix);

            if (auto* application = qobject_cast<EnrollmentApplicationScreen*>(page)) {
                listTabChain(page, prefix);
                // Starts at 1 because the picture taken just above already shows the first tab.
                for (int t = 1; t < application->tabs()->count(); ++t) {
                    application->tabs()->setCurrentIndex(t);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                }
                // The loop has ended on the last tab, so these are that tab's dropdowns; the first
                // tab's follow after the switch back. isVisibleTo() leaves out those on tabs that
                // are not shown.
                for (QComboBox* combo : page->findChildren<QComboBox*>())
                    if (combo->isVisibleTo(page))
                        grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
                application->tabs()->setCurrentIndex(0);
                for (QComboBox* combo : page->findChildren<QComboBox*>())
                    if (combo->isVisibleTo(page))
                        grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
                withDialog(page->findChild<QAbstractButton*>(QStringLiteral("newGuardianButton")),
                           QStringLiteral("guardianDialog"),
                           [&](QDialog* d) { lookAtDialog(d, prefix + QStringLiteral("_guardianDialog")); });
            } else if (qobject_cast<AgreementScreen*>(page)) {
                listTabChain(page, prefix);
                auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("agreementTabs"));
                // The test for `tabs` is part of the loop condition, so an agreement page without
                // the tab widget just skips the loop.
                for (int t = 1; tabs && t < tabs->count(); ++t) {
                    tabs->setCurrentIndex(t);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                    listTabChain(page, prefix + QStringLiteral("_tab%1").arg(t));
                    for (QComboBox* combo : page->findChildren<QComboBox*>())
                        if (combo->isVisibleTo(page))
                            grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
                }
                withDialog(page->findChild<QAbstractButton*>(QStringLiteral("feeAdd")),
                           QStringLiteral("agreementFeeDialog"),
                           [&](QDialog* d) { lookAtDialog(d, prefix + QStringLiteral("_feeDialog")); });
                if (tabs) tabs->setCurrentIndex(0);
            } else if (auto* journal = qobject_cast<GroupJournalScreen*>(page)) {
                // The journal fills in after it is shown, so its tabs are walked only once the
                // parts are there, and all are taken again from 0.
                waitUntil([&] { return journal->partsReady() && journal->currentTab() != nullptr; }, 5000);
                for (int t = 0; t < journal->tabBar()->count(); ++t) {
                    journal->tabBar()->setCurrentIndex(t);
                    settle(600);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                }
                journal->tabBar()->setCurrentIndex(0);
                withDialog(journal->newJournalButton(), QStringLiteral("newJournalDialog"),
                           [&](QDialog* d) { lookAtDialog(d, prefix + QStringLiteral("_newJournalDialog")); });
            } else if (auto* settings = qobject_cast<SettingsScreen*>(page)) {
                for (int t = 0; t < SettingsScreen::kTabCount; ++t) {
                    settings->selectTab(t);
                    settle(600);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                    // Only the users tab has a dialog to open; the others are finished with their
                    // picture.
                    if (t != SettingsScreen::Users) continue;
                    withDialog(page->findChild<QAbstractButton*>(QStringLiteral("newUserButton")),
                               QStringLiteral("createUserDialog"), [&](QDialog* d) {
                                   lookAtDialog(d, prefix + QStringLiteral("_createUserDialog"));
                                   // The dialog is sent off with nothing filled in. It is looked
                                   // at a second time, because the messages that appear then take
                                   // room the first look did not have.
                                   if (auto* create = d->findChild<QAbstractButton*>(QStringLiteral("createButton")))
                                       create->click();
                                   settle();
                                   lookAtDialog(d, prefix + QStringLiteral("_createUserDialog_error"));
                               });
                }
                settings->selectTab(0);
            }
        }
        shell->navButton(0)->click();
        settle();
        // Last in the round, because it changes the network state; it puts a fresh one back and
        // returns to the first page.
        lookAtLanScreens(*shell, *controller, dir);
    }

    // Qt's own dialogs under the program's style sheet.
    {
        QPrinter printer;
        // Declared after the printer it points to, so it is destroyed first. Shown and not run, as
        // a nested event loop would stop the tour here.
        QPrintDialog print(&printer, shell.get());
        print.show();
        save(&print, QStringLiteral("qt_print_dialog.png"));
        listCuts(&print, QStringLiteral("qt_print_dialog"));
        QFileDialog files(shell.get(), QStringLiteral("Mentés"));
        // A native dialog belongs to the system: it would not follow the style sheet and has no Qt
        // widgets to check. The option has to be set before the dialog is shown.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.show();
        save(&files, QStringLiteral("qt_file_dialog.png"));
        listCuts(&files, QStringLiteral("qt_file_dialog"));
    }

    // The application page while another workstation has the same child open: the banner above
    // the form, every tab reachable by scrolling the page.
    {
        NetworkRuntimeState network = controller->state();
        PresenceEditor other;
        other.sessionId = QStringLiteral("s1");
        other.fullName = QStringLiteral("Tóth Ödön");
        other.deviceName = QStringLiteral("IRODA-2");
        // The same child that was selected at the start; the other editor matters only when both
        // have one record open.
        other.childId = QStringLiteral("c1");
        network.otherEditors = {other};
        controller->publishState(network);
        shell->navButton(AppShell::kEnrollmentApplicationPage)->click();
        settle(800);
        if (auto* application = qobject_cast<EnrollmentApplicationScreen*>(shell->shownPage())) {
            for (int t = 0; t < application->tabs()->count(); ++t) {
                application->tabs()->setCurrentIndex(t);
                lookAtPage(shell.get(), application, QStringLiteral("application_presence_tab%1").arg(t));
            }
            application->tabs()->setCurrentIndex(0);
        }
        // Published empty again, so that the banner is gone before the later steps measure and
        // save the same page.
        network.otherEditors.clear();
        controller->publishState(network);
    }

    // The daily sheet before and after a meal is cancelled: the toolbar keeps its height.
    {
        // A position in the sidebar, not a name: it has to follow the order of the pages. The cast
        // below checks it, and with another page there the block does nothing.
        shell->navButton(6)->click();
        settle(800);
        if (auto* journal = qobject_cast<GroupJournalScreen*>(shell->shownPage())) {
            journal->tabBar()->setCurrentIndex(GroupJournalScreen::DailyTab);
            waitUntil([&] { return journal->partsReady() && journal->currentTab() != nullptr; }, 5000);
            settle(600);
            auto* meal = journal->currentTab()->findChild<QCheckBox*>();
            auto* toolbar = journal->currentTab()->findChild<QWidget*>(QStringLiteral("dailyToolbar"));
            // Both measurements give -1 when the toolbar is not found, so a missing one is not
            // reported as a change of height.
            const int before = toolbar ? toolbar->height() : -1;
            save(shell.get(), QStringLiteral("daily_before_meal.png"));
            if (meal) meal->click();
            save(shell.get(), QStringLiteral("daily_meal_cancelled.png"));
            const int after = toolbar ? toolbar->height() : -1;
            if (before != after)
                problem(QStringLiteral("daily toolbar"), QStringLiteral("height %1 → %2 px").arg(before).arg(after));
            // Undoes the first click. The next click sets the mark again, so the sheet has exactly
            // one unsaved change when its journal disappears.
            if (meal) meal->click();

            // The journal deleted elsewhere under an unsaved mark: the question, then the notice
            // above the sheet that still shows the mark.
            if (meal) meal->click();
            // Writes to the same database without going through the screen, as a change made
            // elsewhere would.
            LocalGroupJournalRepository journals(db);
            db::GroupJournal other;
            other.id = QStringLiteral("j2");
            other.groupName = QStringLiteral("Maci csoport");
            other.academicYear = QStringLiteral("2024/2025");
            other.openedDate = QStringLiteral("2024-09-01");
            other.createdAt = other.updatedAt = QStringLiteral("2024-09-01T08:00:00.000Z");
            // The second journal is saved before the first is deleted, so the register still holds
            // one when the screen reloads.
            runSync(journals.saveJournal(other));
            runSync(journals.deleteJournal(QStringLiteral("j1")));
            // Nothing has told the screen about the two writes; this tick makes it read again and
            // so find its journal gone.
            state->dataRefreshTick().bump();
            QDialog* question = nullptr;
            waitUntil([&] { return (question = visibleDialog(QStringLiteral("unsavedChangesDialog"))) != nullptr; },
                      5000);
            if (!question) {
                problem(QStringLiteral("daily sheet"), QStringLiteral("no question when the journal was deleted"));
            } else {
                save(question, QStringLiteral("daily_held_question.png"));
                if (auto* stay = question->findChild<QAbstractButton*>(QStringLiteral("stayButton"))) stay->click();
                settle();
                save(shell.get(), QStringLiteral("daily_held_notice.png"));
            }
            // A copy, so the callback stays valid while it runs even if it changes the
            // registration itself. It may be empty, hence the test. Discarding and then clearing
            // leaves no unsaved change to hold up the next step.
            const UnsavedChangesState registered = state->unsavedChanges().state();
            if (registered.onDiscard) registered.onDiscard();
            state->unsavedChanges().clear();
            settle(600);
        }
    }

    // The application header before and after a nursery is chosen.
    {
        // The size rounds ended at 1320×820, so the window is brought back to a known size before
        // positions are compared.
        if (!underWindowManager()) shell->resize(1366, 768);
        shell->navButton(AppShell::kEnrollmentApplicationPage)->click();
        settle(800);
        auto* application = qobject_cast<EnrollmentApplicationScreen*>(shell->shownPage());
        if (application) {
            auto* card = application->findChild<QWidget*>(QStringLiteral("childDataCard"));
            // Measured from the top of the page. If the card is missing, both values are -1 and
            // nothing is reported.
            const int before = card ? card->mapTo(application, QPoint()).y() : -1;
            application->tabs()->setCurrentIndex(EnrollmentApplicationScreen::AdmissionTab);
            if (auto* choice = application->findChild<QComboBox*>(QStringLiteral("choice1Field"))) {
                choice->setCurrentIndex(2);
                // QComboBox sends activated only when a user picks a choice, not for
                // setCurrentIndex(), so it is sent by hand to let the page react as it would to a
                // real pick.
                Q_EMIT choice->activated(2);
            }
            settle(500);
            const int after = card ? card->mapTo(application, QPoint()).y() : -1;
            if (before != after)
                problem(QStringLiteral("application header"),
                        QStringLiteral("the form moved from %1 to %2 px").arg(before).arg(after));
            save(shell.get(), QStringLiteral("application_dirty.png"));
        }
    }

    // The sidebar of a workstation, with its network chip.
    {
        // The nursery chosen above is still unsaved; it is dropped before the sidebar is clicked.
        if (const UnsavedChangesState registered = state->unsavedChanges().state(); registered.onDiscard)
            registered.onDiscard();
        state->unsavedChanges().clear();
        NetworkRuntimeState network = controller->state();
        network.config.mode = NetworkMode::Client;
        network.clientSyncStatus = ClientSyncConnectionStatus::Connected;
        controller->publishState(network);
        shell->navButton(0)->click();
        save(shell.get(), QStringLiteral("sidebar_workstation.png"));
        // The scroll bar's maximum is the number of pixels that do not fit: 0 means every item is
        // in view, and anything above it is reported.
        if (auto* nav = shell->findChild<QScrollArea*>(QStringLiteral("navScroll"));
            nav && nav->verticalScrollBar()->maximum() > 0)
            problem(QStringLiteral("sidebar"),
                    QStringLiteral("the items scroll by %1 px").arg(nav->verticalScrollBar()->maximum()));
    }

    // A save refused for a malformed TAJ number: told once, under the field.
    {
        shell->navButton(AppShell::kEnrollmentApplicationPage)->click();
        settle(800);
        if (auto* application = qobject_cast<EnrollmentApplicationScreen*>(shell->shownPage())) {
            auto* taj = application->findChild<QLineEdit*>(QStringLiteral("tajField"));
            auto* saveButton = application->findChild<QAbstractButton*>(QStringLiteral("saveButton"));
            if (taj && saveButton) {
                // Eight digits where a TAJ number has nine. The corrected one below also has the
                // right check digit: the first eight digits times 3 and 7 in turn add up to 188,
                // whose last digit is the final 8.
                taj->setText(QStringLiteral("123 456 78"));
                saveButton->click();
                save(shell.get(), QStringLiteral("application_taj_refused.png"));
                // Save is not clicked again, so the second picture shows what correcting the field
                // alone does to the message.
                taj->setText(QStringLiteral("123 456 788"));
                save(shell.get(), QStringLiteral("application_taj_corrected.png"));
            }
            if (const UnsavedChangesState registered = state->unsavedChanges().state(); registered.onDiscard)
                registered.onDiscard();
            state->unsavedChanges().clear();
        }
    }

    say(QStringLiteral("%1 problem(s)").arg(problems));
    // The window goes first, because it was built on a reference to the state.
    shell.reset();
    state.reset();
    // Any reported problem gives 1, so a script can tell from the exit code that something needs a
    // look; 2 is kept for wrong usage.
    return problems == 0 ? 0 : 1;
}
