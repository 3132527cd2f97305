/*
 * Drives a real AppShell on an AppState over a temporary database, clicking its buttons and
 * dialogs and then checking the shown page, the audit rows and the messages sent to the host
 * window. The fixture owns the state, a fake network controller and a fake close channel, and
 * mount() signs a user in and builds the shell on top of them. The state, controller and channel
 * outlive a shell, so tests that loop over cases reset what the previous case left behind. Clicks
 * and dialog answers take effect through the event loop, which is why checks wait for a condition
 * or process events first.
 */
#include "app_shell.h"
#include "core/auth/audit_action.h"
#include "core/backup/cloud_backup_service.h"
#include "core/backup/key_file_protector.h"
#include "core/database/tables.h"
#include "core/providers/app_state.h"
#include "core/widgets/chip.h"
#include "core/widgets/snackbar.h"
#include "core/window/window_close_guard.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/group_journal/tabs/daily_sheet_row.h"
#include "features/group_journal/tabs/journal_daily_tab.h"
#include "features/help/help_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/tabs/cloud_backup_card.h"
#include "features/settings/tabs/general_tab.h"
#include "nidora_app.h"

#include "support/async_test.h"
#include "support/fake_auth_repository.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_network_controller.h"
#include "support/fake_nidora_repository.h"
#include "support/fake_window_close_channel.h"
#include "support/temp_database.h"
#include "support/ui/installed_theme.h"
#include "support/ui/open_dialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// The leave dialog quotes this label in its text, so the sentence expected in
// LeaveDialogNamesTheFormAndItsVerb has to change together with it.
const QString kFormLabel = QStringLiteral("Felvételi kérelem");

// The id "u-1" and the user name "kata" are fixed because the audit checks compare against them,
// and the sidebar's detail line is expected to start with the user name. Only the role and the
// full name vary.
AuthenticatedUser userWithRole(UserRole role, QString fullName = QStringLiteral("Kiss Kata")) {
    return AuthenticatedUser{QStringLiteral("u-1"), QStringLiteral("kata"), std::move(fullName), role, false};
}

// The session id is copied from `device` before `device` is moved into the name. Swapping those
// two lines would read a moved-from string.
ConnectedClientSession session(QString fullName, QString device, QString ip) {
    ConnectedClientSession s;
    s.sessionId = device;
    s.userFullName = std::move(fullName);
    s.deviceName = std::move(device);
    s.remoteIp = std::move(ip);
    return s;
}

// The shell is built on a reference to *state, so the state has to outlive it. TearDown keeps that
// order by hand rather than leaving it to member destruction, because deferred deletions must run
// between the two steps.
struct ShellTest : ::testing::Test {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();
    std::unique_ptr<AppState> state;
    FakeWindowCloseChannel channel;
    std::unique_ptr<AppShell> shell;

    // What the registered form was asked to do.
    int saves = 0;
    // GoogleTest builds a new fixture for each test, so both counters start at zero there. A test
    // that loops over several cases has to reset them itself.
    int discards = 0;

    // The channel is installed before a shell can exist, so the guard message sent while mounting
    // already reaches the fake.
    void SetUp() override {
        WindowCloseGuard::setChannel(&channel);
        state = std::make_unique<AppState>(temp.db, controller);
    }
    // Takes things down from the top: the shell first, then the widgets it left for deferred
    // deletion, then the state they may still refer to. The channel is detached before the fixture
    // member behind it is destroyed.
    void TearDown() override {
        shell.reset();
        flushDeletions();
        state.reset();
        WindowCloseGuard::setChannel(nullptr);
        // Work the shell started (the daily backup's reads, the migration they wait for) ends here,
        // not while the process exits around the database thread.
        try {
            // An empty job used as a barrier: waiting for it also waits for the database jobs
            // queued before it, as long as they run in order. With a closed database this may
            // throw, either on submitting or on waiting, and both are inside the try.
            temp.db->submit([](db::SqlConnection&) {}).waitForFinished();
        } catch (...) {
            // A test that closed the database has nothing left running on it.
        }
        // Carries out deletions that were posted after the first flush, for instance while the
        // barrier was being waited for.
        flushDeletions();
    }

    // The old shell goes before the user changes, so it does not react to the new role and two
    // shells never share the state. The page index, the unsaved mark and the network state are not
    // reset here. The returned reference is valid until the next mount() or TearDown.
    AppShell& mount(UserRole role = UserRole::Director) {
        shell.reset();
        state->setCurrentUser(userWithRole(role));
        shell = std::make_unique<AppShell>(*state);
        shell->resize(1320, 820);
        shell->show();
        return *shell;
    }

    // A form with unsaved edits whose save clears the mark only when `saveClears`.
    void registerDirtyForm(bool saveClears = true, std::optional<QString> saveFailure = std::nullopt) {
        // The save callback hands its captures to a static coroutine as arguments, by value. A
        // lambda that was itself a coroutine would keep them in the lambda object, which can be
        // gone when the coroutine resumes. The discard callback merely counts: the tests expect
        // the mark to be cleared without its help.
        state->unsavedChanges().markDirty(
            kFormLabel, [this, saveClears, saveFailure] { return fakeSave(this, saveClears, saveFailure); },
            [this] { ++discards; });
    }
    // Counts the attempt before it can fail, so a failing save shows up in `saves` too. The
    // exception is stored in the task and reaches whoever awaits it. With neither a failure nor
    // `clears`, the save ends normally but the form stays dirty, as when a form refuses to save
    // without throwing.
    static QCoro::Task<void> fakeSave(ShellTest* t, bool clears, std::optional<QString> failure) {
        ++t->saves;
        if (failure) throw AppError(*failure);
        if (clears) t->state->unsavedChanges().clear();
        co_return;
    }

    // Reads the audit rows back through the repository, filtered by the logout action. Closing the
    // program and signing out both write that action and differ in `details`. It needs an open
    // database, so the tests that close it do not call this.
    std::vector<db::AuditLog> logouts() {
        return runSync(state->authRepository()->listAuditLogs({}, QString(AuditAction::Logout)));
    }

    // Empty both when there is no host yet and when nothing is shown, so a test can poll it until
    // a message appears.
    QString snackbarMessage() const {
        SnackbarHost* host = SnackbarHost::of(shell.get());
        return host ? host->currentMessage() : QString();
    }

    // A missing label gives an empty string, so the comparison in the test fails with a readable
    // message instead of crashing. The dialog itself must not be null; callers assert that first.
    static QString labelText(QDialog* dialog, const QString& name) {
        auto* label = dialog->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    static QString buttonText(QDialog* dialog, const QString& name) {
        auto* button = dialog->findChild<QAbstractButton*>(name);
        return button ? button->text() : QString();
    }

    // Answers the dialog and waits until it has gone.
    static void answer(QDialog* dialog, const QString& buttonName) {
        // A fatal assertion leaves just this helper, not the calling test. A null dialog from
        // waitForDialog is therefore reported here, while the test goes on to its own checks.
        ASSERT_NE(dialog, nullptr);
        // Copied before the click, because the dialog may already be deleted while the wait below
        // still needs its name.
        const QString name = dialog->objectName();
        ASSERT_TRUE(clickDialogButton(dialog, buttonName)) << buttonName.toStdString();
        ASSERT_TRUE(waitUntil([&] { return openDialog(name) == nullptr; }));
    }
};

} // namespace

// Help is the last page for each role, so its index is count - 1. Settings sits at index 7 for the
// director alone; for the other two roles 7 is Help, and the comparisons at that index must come
// out false on both sides.
TEST_F(ShellTest, PagesFollowTheRole) {
    struct Case {
        UserRole role;
        int count;
        int help;
        bool settings;
    };
    const Case cases[] = {
        {UserRole::Director, 9, 8, true}, {UserRole::Clerk, 8, 7, false}, {UserRole::Viewer, 8, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.code().toStdString());
        // The previous case ended on its Help page. The director's index 8 would lie beyond the
        // clerk's eight pages (0 to 7), so each case starts from the dashboard.
        state->setSelectedNavIndex(0);
        AppShell& s = mount(c.role);
        ASSERT_EQ(s.pageCount(), c.count);
        EXPECT_EQ(s.navButton(c.help)->text(), QStringLiteral("Súgó"));
        EXPECT_NE(qobject_cast<HelpScreen*>(s.pageWidget(c.help)), nullptr);
        EXPECT_EQ(s.navButton(7)->text() == QStringLiteral("Beállítások & Audit"), c.settings);
        EXPECT_EQ(qobject_cast<SettingsScreen*>(s.pageWidget(7)) != nullptr, c.settings);
        EXPECT_EQ(s.navButton(6)->text(), QStringLiteral("Csoportnapló & Napi"));
        // One past the last page: the lookup is expected to return null rather than a button.
        EXPECT_EQ(s.navButton(c.count), nullptr);

        s.navButton(c.help)->click();
        ASSERT_TRUE(waitUntil([&] { return state->selectedNavIndex() == c.help; }));
        EXPECT_EQ(s.shownPage(), s.pageWidget(c.help));
    }
}

// The lists also pin the page order. The records part holds seven pages between its captions and
// dividers; the director's two system pages make nine in total, the viewer's single one makes
// eight.
TEST_F(ShellTest, SidebarGroupsThePagesUnderTheirCaptionsBetweenDividers) {
    // The sidebar from top to bottom: captions and page labels, "|" for a divider.
    auto sidebarOf = [](AppShell& s) {
        QStringList items;
        QLayout* layout = s.findChild<QWidget*>(QStringLiteral("navList"))->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            // QLabel derives from QFrame, so the label test has to come before the frame test; the
            // other way round, captions would be listed as dividers. Layout items without a
            // widget, such as a stretch, give a null pointer that fails all three casts and is
            // skipped.
            if (auto* label = qobject_cast<QLabel*>(w))
                items << label->text();
            else if (auto* item = qobject_cast<QAbstractButton*>(w))
                items << item->text();
            else if (qobject_cast<QFrame*>(w))
                items << QStringLiteral("|");
        }
        return items;
    };
    const QStringList records = {QStringLiteral("ALAP NYILVÁNTARTÁS"),
                                 QStringLiteral("Főlap"),
                                 QStringLiteral("Keresés"),
                                 QStringLiteral("Felvételi kérelem"),
                                 QStringLiteral("Megállapodás"),
                                 QStringLiteral("Felvételi könyv"),
                                 QStringLiteral("KSH korcsoport"),
                                 QStringLiteral("|"),
                                 QStringLiteral("Csoportnapló & Napi"),
                                 QStringLiteral("|"),
                                 QStringLiteral("RENDSZER")};
    struct Case {
        UserRole role;
        QStringList system;
    };
    const Case cases[] = {
        {UserRole::Director, {QStringLiteral("Beállítások & Audit"), QStringLiteral("Súgó")}},
        {UserRole::Viewer, {QStringLiteral("Súgó")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.code().toStdString());
        AppShell& s = mount(c.role);
        EXPECT_EQ(sidebarOf(s), records + c.system);
        // Each item carries its index, the one the state selects.
        for (int i = 0; i < s.pageCount(); ++i) EXPECT_EQ(s.navButton(i)->property("pageIndex").toInt(), i);
    }
}

// The network state is published before mounting, so the shell is built with the chip already in
// the state under test. The director is used because that role has the longest page list.
TEST_F(ShellTest, EverySidebarItemFitsAWindowMaximisedOn1280By720) {
    // 701 px: the screen's height less a window manager's title bar. The network chip shows on a
    // workstation and on the main machine.
    for (const NetworkMode mode : {NetworkMode::Standalone, NetworkMode::Client}) {
        SCOPED_TRACE(int(mode));
        NetworkRuntimeState network = controller->state();
        network.config.mode = mode;
        controller->publishState(network);
        AppShell& s = mount(UserRole::Director);
        s.resize(1280, 701);
        // Lets the layout catch up with the new size before the scroll range and positions are
        // read.
        QCoreApplication::processEvents();
        auto* scroll = s.findChild<QScrollArea*>(QStringLiteral("navScroll"));
        ASSERT_NE(scroll, nullptr);
        // A range of 0 means that nothing can be scrolled. The next check measures it directly:
        // the bottom edge of the last item, mapped into the viewport, must not lie below the
        // viewport's height.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        const QWidget* last = s.navButton(s.pageCount() - 1);
        EXPECT_LE(last->mapTo(scroll->viewport(), QPoint(0, last->height())).y(), scroll->viewport()->height());
    }
}

// The clerk has pages 0 to 7, so 8 is the first index beyond the list. The shell falls back to
// page 0 for display but does not write that back, so the state's index and the shown page may
// differ.
TEST_F(ShellTest, AnIndexBeyondTheListShowsTheDashboardAndKeepsTheIndex) {
    AppShell& s = mount(UserRole::Clerk);
    state->setSelectedNavIndex(8);
    EXPECT_EQ(s.shownPageIndex(), 0);
    EXPECT_NE(qobject_cast<DashboardScreen*>(s.shownPage()), nullptr);
    EXPECT_EQ(state->selectedNavIndex(), 8);
}

TEST_F(ShellTest, EveryPageStaysAliveWhileAnotherIsShown) {
    AppShell& s = mount();
    // A QPointer turns null when its widget is destroyed, which lets the test tell a page that is
    // merely hidden from one that was deleted and built again.
    QPointer<QWidget> search = s.pageWidget(1);
    s.navButton(1)->click();
    ASSERT_TRUE(waitUntil([&] { return s.shownPage() == search; }));
    s.navButton(4)->click();
    ASSERT_TRUE(waitUntil([&] { return s.shownPageIndex() == 4; }));
    ASSERT_FALSE(search.isNull());
    EXPECT_FALSE(search->isVisible());
    EXPECT_EQ(s.pageWidget(1), search.data());
}

TEST_F(ShellTest, ClickingTheShownPageDoesNothingEvenWithUnsavedChanges) {
    AppShell& s = mount();
    registerDirtyForm();
    s.navButton(0)->click();
    // Gives a dialog that should not open the chance to do so; without this the zero count below
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogCount(), 0);
    EXPECT_TRUE(controller->editingReports.empty());
    EXPECT_TRUE(state->unsavedChanges().isDirty());
    EXPECT_EQ(saves + discards, 0);
}

// Leaving a page and leaving the program share one dialog and differ in the wording of two
// buttons. Each case answers with stay, so one shell serves both, still on page 0.
TEST_F(ShellTest, LeaveDialogNamesTheFormAndItsVerb) {
    struct Case {
        bool exiting;
        const char* discard;
        const char* save;
    };
    const Case cases[] = {{false, "Elvetés és továbblépés", "Mentés és továbblépés"},
                          {true, "Elvetés és kilépés", "Mentés és kilépés"}};
    AppShell& s = mount();
    for (const Case& c : cases) {
        registerDirtyForm();
        if (c.exiting)
            s.exitButton()->click();
        else
            s.navButton(4)->click();
        QDialog* dialog = waitForDialog(QStringLiteral("unsavedChangesDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, QStringLiteral("alertTitle")), QStringLiteral("Mentetlen módosítások"));
        EXPECT_EQ(labelText(dialog, QStringLiteral("alertText")),
                  QStringLiteral("A(z) Felvételi kérelem űrlapon mentetlen változtatások vannak.\n\nElőbb nyomd meg "
                                 "a Mentés gombot, vagy válassz az alábbi lehetőségek közül:"));
        EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("alertIcon")), nullptr);
        EXPECT_EQ(buttonText(dialog, QStringLiteral("stayButton")), QStringLiteral("Maradás"));
        EXPECT_EQ(buttonText(dialog, QStringLiteral("discardButton")), QString::fromUtf8(c.discard));
        EXPECT_EQ(buttonText(dialog, QStringLiteral("saveButton")), QString::fromUtf8(c.save));
        answer(dialog, QStringLiteral("stayButton"));
        // The dialog disappearing and the shell finishing with its answer are separate moments.
        // While the shell still counts a dialog as open, the next case's click would not open a
        // new one.
        EXPECT_TRUE(waitUntil([&] { return !s.isDialogOpen(); }));
    }
    EXPECT_EQ(channel.count(WindowCloseChannel::kForceClose), 0);
}

TEST_F(ShellTest, LeaveDialogAnswersDecideThePageSwitch) {
    struct Case {
        const char* name;
        const char* button;
        // Tells whether the registered save removes the unsaved mark. The switch depends on the
        // mark, not on the save having run: in the last row the save runs once, the form is still
        // dirty, and the page stays 0.
        bool saveClears;
        int page;
        bool dirty;
        int saves;
        int discards;
    };
    const Case cases[] = {
        {"stay", "stayButton", true, 0, true, 0, 0},
        {"discard", "discardButton", true, 4, false, 0, 1},
        {"save", "saveButton", true, 4, false, 1, 0},
        {"save that leaves the form dirty", "saveButton", false, 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State and counters carry over between cases. After "discard" the page is 4 and
        // `discards` is 1, which would spoil the "save" row that expects 0 discards.
        state->setSelectedNavIndex(0);
        state->unsavedChanges().clear();
        saves = discards = 0;
        AppShell& s = mount();
        registerDirtyForm(c.saveClears);
        s.navButton(4)->click();
        answer(waitForDialog(QStringLiteral("unsavedChangesDialog")), QString::fromUtf8(c.button));
        ASSERT_TRUE(waitUntil([&] { return !s.isDialogOpen(); }));
        // A page switch that came late would land here, so the rows that expect page 0 really show
        // that none happened.
        QCoreApplication::processEvents();
        EXPECT_EQ(state->selectedNavIndex(), c.page);
        EXPECT_EQ(s.shownPageIndex(), c.page);
        EXPECT_EQ(state->unsavedChanges().isDirty(), c.dirty);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(discards, c.discards);
    }
}

// The exception thrown by fakeSave must end in three places: its text in the snackbar, the page
// index still 0, and the mark still set. The dialog flag has to be released as well, or the user
// could not try again.
TEST_F(ShellTest, AFailingSaveKeepsTheUserOnTheFormAndSaysWhy) {
    AppShell& s = mount();
    registerDirtyForm(true, QStringLiteral("A mentés nem sikerült: a TAJ-szám hibás."));
    s.navButton(4)->click();
    answer(waitForDialog(QStringLiteral("unsavedChangesDialog")), QStringLiteral("saveButton"));
    ASSERT_TRUE(waitUntil([&] { return !snackbarMessage().isEmpty(); }));
    EXPECT_EQ(snackbarMessage(), QStringLiteral("A mentés nem sikerült: a TAJ-szám hibás."));
    EXPECT_EQ(state->selectedNavIndex(), 0);
    EXPECT_TRUE(state->unsavedChanges().isDirty());
    EXPECT_FALSE(s.isDialogOpen());

    // The flag was cleared, so the next attempt asks again.
    s.navButton(4)->click();
    QDialog* again = waitForDialog(QStringLiteral("unsavedChangesDialog"));
    ASSERT_NE(again, nullptr);
    answer(again, QStringLiteral("discardButton"));
    EXPECT_TRUE(waitUntil([&] { return state->selectedNavIndex() == 4; }));
}

TEST_F(ShellTest, CloseGuardIsOnExactlyWhileTheShellIsMounted) {
    AppShell& s = mount();
    EXPECT_EQ(channel.sent, std::vector<std::string>{"enableCloseGuard"});
    EXPECT_TRUE(channel.hasHandler());
    s.unmount();
    EXPECT_EQ(channel.sent, (std::vector<std::string>{"enableCloseGuard", "disableCloseGuard"}));
    EXPECT_FALSE(channel.hasHandler());
    // With the guard off, the fake host lets the window close at once; while mounted, the same
    // request is answered with false.
    EXPECT_TRUE(channel.requestClose());
    // Unmounting twice must be harmless: the disable message is still counted once.
    s.unmount();
    EXPECT_EQ(channel.count(WindowCloseChannel::kDisableCloseGuard), 1);
}

// Walks through three close requests: one cancelled, one from the exit button, and one made while
// that dialog is still open. Together they must produce one force-close and one audit row.
TEST_F(ShellTest, CleanExitAsksFirstAndClosesOnlyThroughForceClose) {
    mount();
    // The host's close box while guarded: the window stays, the shell asks.
    EXPECT_FALSE(channel.requestClose());
    QDialog* dialog = waitForDialog(QStringLiteral("exitConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, QStringLiteral("alertTitle")), QStringLiteral("Kilépés megerősítése"));
    EXPECT_EQ(labelText(dialog, QStringLiteral("alertText")),
              QStringLiteral("Biztosan ki szeretnél lépni a ORMELA programból?"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("alertIcon")), nullptr);
    EXPECT_EQ(buttonText(dialog, QStringLiteral("confirmExitButton")), QStringLiteral("Kilépés"));
    answer(dialog, QStringLiteral("cancelButton"));
    // A close or an audit write that wrongly followed the cancel gets its chance to happen before
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(channel.closed);
    EXPECT_EQ(channel.count(WindowCloseChannel::kForceClose), 0);
    EXPECT_TRUE(logouts().empty());

    // A second close request while the dialog is open opens no second dialog.
    shell->exitButton()->click();
    dialog = waitForDialog(QStringLiteral("exitConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(channel.requestClose());
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogCount(), 1);
    answer(dialog, QStringLiteral("confirmExitButton"));
    ASSERT_TRUE(waitUntil([&] { return channel.closed; }));
    EXPECT_EQ(channel.count(WindowCloseChannel::kForceClose), 1);
    ASSERT_FALSE(controller->editingReports.empty());
    // The last presence report has to name no child, so that the others no longer see this user as
    // editing someone.
    EXPECT_EQ(controller->editingReports.back(), std::nullopt);

    const auto entries = logouts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].details, QStringLiteral("Alkalmazás bezárása"));
    EXPECT_EQ(entries[0].entityType, QStringLiteral("session"));
    EXPECT_EQ(entries[0].entityLabel, QStringLiteral("kata"));
    EXPECT_EQ(entries[0].userId, std::optional<QString>(QStringLiteral("u-1")));
}

// Choosing to discard and exit already answers the question, so the plain exit confirmation must
// not follow. The logout row is still written, with the same text as on a clean exit.
TEST_F(ShellTest, DirtyExitWithDiscardClosesWithoutTheExitConfirmation) {
    mount();
    registerDirtyForm();
    EXPECT_FALSE(channel.requestClose());
    QDialog* dialog = waitForDialog(QStringLiteral("unsavedChangesDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("discardButton")));
    ASSERT_TRUE(waitUntil([&] { return channel.closed; }));
    EXPECT_EQ(openDialog(QStringLiteral("exitConfirmDialog")), nullptr);
    EXPECT_EQ(discards, 1);
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    EXPECT_TRUE(controller->editingReports.empty()); // no presence report on this path
    const auto entries = logouts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].details, QStringLiteral("Alkalmazás bezárása"));
}

TEST_F(ShellTest, DirtyExitStaysOpenWhenItsAuditEntryCannotBeWritten) {
    mount();
    registerDirtyForm();
    // Closing the database is what makes the audit write fail. It stays closed for the rest of the
    // test, so the second exit succeeds without a row being written.
    runSync(temp.db->close());
    shell->exitButton()->click();
    answer(waitForDialog(QStringLiteral("unsavedChangesDialog")), QStringLiteral("discardButton"));
    // The message marks the point where the failure has been handled; the checks that nothing
    // closed mean something only after it.
    ASSERT_TRUE(waitUntil([&] { return !snackbarMessage().isEmpty(); }));
    EXPECT_EQ(channel.count(WindowCloseChannel::kForceClose), 0);
    EXPECT_FALSE(channel.closed);

    // The form was discarded, so the next exit takes the clean path; its audit write is best-effort.
    shell->exitButton()->click();
    answer(waitForDialog(QStringLiteral("exitConfirmDialog")), QStringLiteral("confirmExitButton"));
    EXPECT_TRUE(waitUntil([&] { return channel.closed; }));
}

// The third case has two sessions in its state and still expects the plain dialog: the warning
// depends on being the main machine, not on the session list alone.
TEST_F(ShellTest, ExitConfirmationWarnsAboutConnectedWorkstationsOnlyOnTheMainMachine) {
    struct Case {
        const char* name;
        NetworkMode mode;
        bool withSessions;
        const char* title;
        const char* confirm;
    };
    const Case cases[] = {
        {"main machine with workstations", NetworkMode::Server, true, "Aktív munkaállomások csatlakoznak!",
         "Bezárás mindenképp"},
        {"main machine alone", NetworkMode::Server, false, "Kilépés megerősítése", "Kilépés"},
        {"workstation", NetworkMode::Client, true, "Kilépés megerősítése", "Kilépés"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRuntimeState network = controller->state();
        network.config.mode = c.mode;
        network.serverRunning = c.mode == NetworkMode::Server;
        network.activeSessions.clear();
        if (c.withSessions) {
            network.activeSessions = {
                session(QStringLiteral("Kovács <b>Anna</b>"), QStringLiteral("IRODA-2"),
                        QStringLiteral("192.168.1.12")),
                session(QStringLiteral("Nagy Béla"), QStringLiteral("CSOPORT-1"), QStringLiteral("192.168.1.13"))};
        }
        controller->publishState(network);
        // The previous case closed the fake window and the channel outlives the shell. Without
        // this reset the wait at the end of the loop would succeed at once.
        channel.closed = false;
        channel.sent.clear();
        mount();

        shell->exitButton()->click();
        QDialog* dialog = waitForDialog(QStringLiteral("exitConfirmDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, QStringLiteral("alertTitle")), QString::fromUtf8(c.title));
        EXPECT_EQ(buttonText(dialog, QStringLiteral("confirmExitButton")), QString::fromUtf8(c.confirm));
        // One line per session, found by the shared object name. Two sessions give two lines and
        // the number 2 in the text above them.
        const QList<QLabel*> lines = dialog->findChildren<QLabel*>(QStringLiteral("workstationLine"));
        if (c.mode == NetworkMode::Server && c.withSessions) {
            EXPECT_EQ(labelText(dialog, QStringLiteral("alertText")),
                      QStringLiteral("Ez a gép Főgép (Szerver) módban fut, és jelenleg 2 munkaállomás csatlakozik "
                                     "hozzá:"));
            ASSERT_EQ(lines.size(), 2);
            // A name from another machine is shown as it is, never read as markup.
            EXPECT_EQ(lines[0]->text(), QStringLiteral("• Kovács <b>Anna</b> (IRODA-2 – 192.168.1.12)"));
            EXPECT_EQ(lines[0]->textFormat(), Qt::PlainText);
            EXPECT_EQ(lines[1]->text(), QStringLiteral("• Nagy Béla (CSOPORT-1 – 192.168.1.13)"));
            EXPECT_EQ(labelText(dialog, QStringLiteral("alertWarning")),
                      QStringLiteral("Ha bezárod a ORMELA programot, a többi gépen megszakad a kapcsolat! Biztosan "
                                     "kilépsz?"));
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
        answer(dialog, QStringLiteral("confirmExitButton"));
        EXPECT_TRUE(waitUntil([&] { return channel.closed; }));
    }
}

// Sign-out clears what belongs to the person, namely the user, the selected child and the page,
// but leaves search, year and status as they were. The page is first moved to 2 so that the return
// to 0 can be seen.
TEST_F(ShellTest, SignOutReturnsToNobodyAndKeepsTheChildListFilters) {
    AppShell& s = mount();
    state->setSearchQuery(QStringLiteral("Kiss"));
    state->setSelectedYear(2024);
    state->setStatusFilter(QStringLiteral("Felvett"));
    state->setSelectedChildId(QStringLiteral("c-1"));
    state->setSelectedNavIndex(2);

    s.logoutButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state->currentUser().has_value(); }));
    EXPECT_EQ(state->selectedNavIndex(), 0);
    EXPECT_EQ(state->selectedChildId(), std::nullopt);
    EXPECT_EQ(state->searchQuery(), QStringLiteral("Kiss"));
    EXPECT_EQ(state->selectedYear(), std::optional<int>(2024));
    EXPECT_EQ(state->statusFilter(), std::optional<QString>(QStringLiteral("Felvett")));
    ASSERT_FALSE(controller->editingReports.empty());
    EXPECT_EQ(controller->editingReports.back(), std::nullopt);
    EXPECT_EQ(channel.count(WindowCloseChannel::kForceClose), 0);

    const auto entries = logouts();
    ASSERT_EQ(entries.size(), 1u);
    // The same logout action as on exit, told apart by this text.
    EXPECT_EQ(entries[0].details, QStringLiteral("Kijelentkezés"));
    EXPECT_EQ(entries[0].entityType, QStringLiteral("session"));
    EXPECT_EQ(entries[0].entityLabel, QStringLiteral("kata"));
    EXPECT_EQ(entries[0].username, QStringLiteral("kata"));
}

TEST_F(ShellTest, SignOutWithUnsavedChangesCanBeCancelled) {
    AppShell& s = mount();
    registerDirtyForm();
    s.logoutButton()->click();
    answer(waitForDialog(QStringLiteral("unsavedChangesDialog")), QStringLiteral("stayButton"));
    ASSERT_TRUE(waitUntil([&] { return !s.isDialogOpen(); }));
    EXPECT_TRUE(state->currentUser().has_value());
    EXPECT_TRUE(logouts().empty());
}

// The audit entry is best-effort here: with the database closed the user is still signed out,
// unlike the exit with discarded changes, which stops on the same failure.
TEST_F(ShellTest, SignOutGoesOnWhenItsAuditEntryFails) {
    AppShell& s = mount();
    runSync(temp.db->close());
    s.logoutButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !state->currentUser().has_value(); }));
}

// Four changes give four reports. Choosing c-1 on the dashboard reports nobody, opening the
// application page reports c-1, choosing c-2 there reports c-2, and the agreement page reports c-2
// again, even though the child is the same.
TEST_F(ShellTest, ReportsTheEditedChildOnlyOnTheRecordPages) {
    mount();
    state->setSelectedChildId(QStringLiteral("c-1")); // on the dashboard
    state->setSelectedNavIndex(AppShell::kEnrollmentApplicationPage);
    state->setSelectedChildId(QStringLiteral("c-2"));
    state->setSelectedNavIndex(AppShell::kAgreementPage);
    const std::vector<std::optional<QString>> expected = {std::nullopt, QStringLiteral("c-1"), QStringLiteral("c-2"),
                                                          QStringLiteral("c-2")};
    EXPECT_EQ(controller->editingReports, expected);

    // Drops the earlier reports so that the loop below judges just those caused by leaving the
    // page. Their number is left open, but each must name nobody.
    controller->editingReports.clear();
    shell->navButton(0)->click();
    ASSERT_TRUE(waitUntil([&] { return state->selectedNavIndex() == 0; }));
    ASSERT_FALSE(controller->editingReports.empty());
    for (const auto& report : controller->editingReports) EXPECT_EQ(report, std::nullopt);
}

TEST_F(ShellTest, NetworkChipShowsModeAndConnections) {
    struct Case {
        const char* name;
        NetworkMode mode;
        ClientSyncConnectionStatus sync;
        bool running;
        int sessions;
        const char* text;
    };
    const Case cases[] = {
        {"standalone", NetworkMode::Standalone, ClientSyncConnectionStatus::Disconnected, false, 0, ""},
        {"workstation online", NetworkMode::Client, ClientSyncConnectionStatus::Connected, false, 0, "Kliens • Online"},
        {"workstation reconnecting", NetworkMode::Client, ClientSyncConnectionStatus::Reconnecting, false, 0,
         "Kliens • Újracsatl..."},
        {"main machine", NetworkMode::Server, ClientSyncConnectionStatus::Disconnected, true, 2,
         "Főgép • 2 aktív kliens"},
        {"main machine stopped", NetworkMode::Server, ClientSyncConnectionStatus::Disconnected, false, 0,
         "Főgép • 0 aktív kliens"},
    };
    // In the program's own font, so that what the sidebar's width holds is measured.
    InstalledTheme theme;
    // Mounted after the theme is installed, so the widgets are measured with its font. The single
    // shell then has to follow each published state without being rebuilt.
    AppShell& s = mount();
    auto* shown = s.findChild<QLabel*>(QStringLiteral("networkChipText"));
    ASSERT_NE(shown, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRuntimeState network = controller->state();
        network.config.mode = c.mode;
        network.clientSyncStatus = c.sync;
        network.serverRunning = c.running;
        // Just the number of sessions matters to the chip, so the list is filled with identical
        // blank ones: 2 gives "2 aktív kliens".
        network.activeSessions.assign(std::size_t(c.sessions), session({}, {}, {}));
        controller->publishState(network);
        EXPECT_EQ(s.networkChipText(), QString::fromUtf8(c.text));
        QCoreApplication::processEvents();
        if (!s.networkChipText().isEmpty()) EXPECT_EQ(shown->text(), s.networkChipText()); // whole, not elided
    }
}

// Builds the shell by hand, because mount() would replace the user with one carrying the default
// name. The tags in the name must appear as typed characters.
TEST_F(ShellTest, SidebarShowsBrandAndSignedInUserAsPlainText) {
    state->setCurrentUser(userWithRole(UserRole::Clerk, QStringLiteral("<i>Kiss</i> Kata")));
    shell = std::make_unique<AppShell>(*state);
    shell->show();
    EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("sidebar"))->width(), AppShell::kSidebarWidth);
    EXPECT_EQ(shell->brandHeader()->toolTip(), kApplicationTitle);
    EXPECT_EQ(shell->userNameText(), QStringLiteral("<i>Kiss</i> Kata"));
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("userFullName"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(shell->userDetailText(), QStringLiteral("kata • Ügyintéző"));

    // A changed role rebuilds the page list but keeps the pages both roles have.
    QPointer<QWidget> search = shell->pageWidget(1);
    state->setCurrentUser(userWithRole(UserRole::Director, QStringLiteral("Kiss Kata")));
    EXPECT_EQ(shell->pageCount(), 9);
    EXPECT_EQ(shell->pageWidget(1), search.data());
    EXPECT_EQ(shell->userDetailText(), QStringLiteral("kata • Intézményvezető"));
}

TEST_F(ShellTest, WorkstationSignsOutAtTheMainMachineOnSignOutAndCleanExit) {
    // Collects the auth repositories the factory makes; the last one is taken as the one in use.
    // The factory is set before client mode and the client's presence are published, since that is
    // when the state asks for it.
    std::vector<std::shared_ptr<FakeAuthRepository>> auths;
    controller->setRemoteFactory([&](const ClientSessionHooks& hooks) {
        auths.push_back(std::make_shared<FakeAuthRepository>(hooks));
        return RemoteRepositories{std::make_shared<FakeNidoraRepository>(), auths.back(),
                                  std::make_shared<FakeGroupJournalRepository>()};
    });
    controller->publishMode(NetworkMode::Client);
    controller->setHttpClientPresent(true);
    ASSERT_FALSE(auths.empty());

    AppShell& s = mount();
    s.logoutButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state->currentUser().has_value(); }));
    EXPECT_EQ(auths.back()->signOutRemoteCalls, 1);

    AppShell& again = mount();
    again.exitButton()->click();
    answer(waitForDialog(QStringLiteral("exitConfirmDialog")), QStringLiteral("confirmExitButton"));
    // The remote sign-out is checked right after this wait, so it has to be finished before the
    // force-close is sent. The counter adds up: 1 from the sign-out, 2 after the exit.
    ASSERT_TRUE(waitUntil([&] { return channel.count(WindowCloseChannel::kForceClose) == 1; }));
    EXPECT_EQ(auths.back()->signOutRemoteCalls, 2);
}

TEST_F(ShellTest, TheDailyBackupWithoutConfigurationSaysSoOncePerStartInTheCard) {
    QTemporaryDir keys;
    int configReads = 0;
    CloudBackupEnvironment env;
    env.protector = std::make_shared<KeyFileProtector>(keys.filePath(QStringLiteral("key.bin")));
    env.loadConfig = [&configReads] {
        ++configReads;
        return CloudBackupConfig{}; // no cloud_backup.json
    };
    CloudBackupService::setDefaultEnvironmentForTesting(env);
    // Restores the default environment even when a failed assertion leaves the test early, so that
    // later tests do not pick up this one.
    struct Reset {
        ~Reset() { CloudBackupService::setDefaultEnvironmentForTesting(std::nullopt); }
    } reset;
    // Rebuilt because the state made in SetUp predates the test environment. No shell is mounted
    // yet, so nothing refers to the old one. The signal spy has to be created after this line for
    // the same reason.
    state = std::make_unique<AppState>(temp.db, controller);
    runSync(state->cloudBackupService()->saveRecoveryKey(QStringLiteral("TITKOS-KULCS-1")));
    runSync(state->nidoraRepository()->saveSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true")));
    QSignalSpy notices(state.get(), &AppState::cloudBackupNoticeChanged);

    // Each sign-in runs it again; the card's line comes once.
    for (int signIn = 1; signIn <= 2; ++signIn) {
        SCOPED_TRACE(signIn);
        mount();
        // The configuration is read once per sign-in, which shows that the backup really ran again
        // the second time. The single notice below is therefore due to the text not being
        // repeated, not to a run that never happened.
        ASSERT_TRUE(waitUntil([&] { return configReads == signIn; }));
        flushDeletions();
    }
    EXPECT_EQ(notices.count(), 1);
    const QString expected = QStringLiteral(
        "Az automatikus napi mentés kimaradt: a felhős mentés nincs beállítva ezen a gépen (cloud_backup.json).");
    EXPECT_EQ(state->cloudBackupNotice(), expected);

    // Index 7 is the settings page for the director, the role mount() uses by default.
    state->setSelectedNavIndex(7);
    auto* settings = shell->findChild<SettingsScreen*>();
    ASSERT_NE(settings, nullptr);
    settings->selectTab(SettingsScreen::General);
    auto* general = qobject_cast<GeneralTab*>(settings->tabWidget(SettingsScreen::General));
    ASSERT_TRUE(general && general->cloudCard());
    auto* line = general->cloudCard()->findChild<QLabel*>(QStringLiteral("cloudAutoStatus"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), expected);
    EXPECT_TRUE(runSync(state->authRepository()->listAuditLogs({}, QString(AuditAction::Backup))).empty());
}

TEST_F(ShellTest, TheDailySheetsUnsavedMarkIsAskedAboutBeforeAnotherPage) {
    // One journal with one child, in the shell's own database.
    db::GroupJournal journal;
    journal.id = QStringLiteral("j1");
    journal.groupName = QStringLiteral("Katica");
    journal.academicYear = QStringLiteral("2025/2026");
    journal.createdAt = journal.updatedAt = QStringLiteral("2025-09-01T08:00:00.000Z");
    runSync(state->groupJournalRepository()->saveJournal(journal));
    runSync(temp.db->run([](db::SqlConnection& c) {
        c.insert(db::ChildrenCompanion::insert(QStringLiteral("c1"), QStringLiteral("Kis Kata"),
                                               QStringLiteral("2025-01-01T00:00:00.000Z"),
                                               QStringLiteral("2025-01-01T00:00:00.000Z")));
    }));
    // Written last because it refers to both the journal and the child by id.
    db::GroupJournalChildrenData entry;
    entry.id = QStringLiteral("e1");
    entry.journalId = journal.id;
    entry.childId = QStringLiteral("c1");
    entry.educatorSlot = 1;
    entry.orderNumber = 1;
    entry.specialCodesJson = QStringLiteral("[]");
    entry.createdAt = entry.updatedAt = journal.createdAt;
    runSync(state->groupJournalRepository()->saveJournalChild(entry));
    auto absentRows = [&] {
        return runSync(temp.db->run([](db::SqlConnection& c) {
            return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM daily_child_entries WHERE is_present = 0"));
        }));
    };

    struct Case {
        const char* button;
        int page;
        bool markShown;
        qint64 stored;
    };
    // Staying keeps the page and the mark with nothing stored; discarding moves on and drops the
    // mark; saving moves on, keeps the mark on the sheet and stores one absent row.
    const Case cases[] = {{"stayButton", 6, true, 0}, {"discardButton", 4, false, 0}, {"saveButton", 4, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        runSync(temp.db->run([](db::SqlConnection& conn) {
            conn.exec(QStringLiteral("DELETE FROM daily_child_entries; DELETE FROM daily_journal_sheets"));
        }));
        state->setSelectedNavIndex(0);
        AppShell& s = mount();
        s.navButton(6)->click();
        ASSERT_TRUE(waitUntil([&] { return s.shownPageIndex() == 6; }));
        JournalDailyTab* daily = nullptr;
        // The page loads its sheet in the background, so the tab pointer is looked up again on
        // each poll until loading is over and the single child has its row.
        ASSERT_TRUE(waitUntil([&] {
            daily = s.shownPage()->findChild<JournalDailyTab*>();
            return daily && !daily->isLoading() && daily->rows().size() == 1;
        }));
        daily->rows().at(0)->absentChip()->click();

        s.navButton(4)->click();
        QDialog* dialog = waitForDialog(QStringLiteral("unsavedChangesDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(labelText(dialog, QStringLiteral("alertText"))
                        .startsWith(QStringLiteral("A(z) Napi jelenléti űrlapon mentetlen változtatások vannak.")));
        // Saves pictures of the page and the question when this environment variable names a
        // folder. The repeated event rounds let the new size settle before grabbing.
        if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) {
            s.resize(1366, 768);
            for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
            const QDir dir(qEnvironmentVariable("NIDORA_GRAB_DIR"));
            s.grab().save(dir.filePath(QStringLiteral("daily_sheet_unsaved_page.png")));
            dialog->grab().save(dir.filePath(QStringLiteral("daily_sheet_unsaved_question.png")));
        }
        answer(dialog, QString::fromUtf8(c.button));
        ASSERT_TRUE(waitUntil([&] { return !s.isDialogOpen(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(s.shownPageIndex(), c.page);
        // The journal page lives on: the sheet shows what was kept, discarded or saved.
        EXPECT_EQ(!daily->rows().at(0)->isPresent(), c.markShown);
        // Page 6 means the user stayed, and that is the one case in which the mark must remain.
        EXPECT_EQ(state->unsavedChanges().isDirty(), c.page == 6);
        EXPECT_EQ(absentRows(), c.stored);
    }
}
