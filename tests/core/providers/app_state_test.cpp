/*
 * Checks how the application state chooses its repositories, announces changes and holds the
 * current user, selections, unsaved form and document services. A fake network controller supplies
 * the mode, the HTTP client and, through a factory, fake remote repositories; local ones work on a
 * temporary database. Tests set the controller either before construction, to check the starting
 * choice, or afterwards, to check that the state follows along. Since repositories are replaced on
 * such changes, tests fetch them from the state again after each one. Signal counters tell real
 * changes from repeated assignments.
 */
#include "core/auth/local_auth_repository.h"
#include "core/backup/cloud_backup_service.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "support/async_test.h"
#include "support/fake_auth_repository.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_network_controller.h"
#include "support/fake_nidora_repository.h"
#include "support/recording_document_services.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

using namespace nidora;
using nidora::test::FakeNetworkController;

namespace {

// The id and names are always the same, so two users made here differ by role alone.
AuthenticatedUser userWithRole(UserRole role) {
    return AuthenticatedUser{QStringLiteral("u1"), QStringLiteral("kata"), QStringLiteral("Kiss Kata"), role, false};
}

// All three must be local: a mix of local and remote repositories counts as neither.
bool isLocal(const AppState& s) {
    return dynamic_cast<LocalNidoraRepository*>(s.nidoraRepository().get()) &&
           dynamic_cast<LocalAuthRepository*>(s.authRepository().get()) &&
           dynamic_cast<LocalGroupJournalRepository*>(s.groupJournalRepository().get());
}

struct AppStateTest : ::testing::Test {
    test::TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();

    // What the controller's "remote" side built, newest last.
    std::vector<std::shared_ptr<test::FakeNidoraRepository>> remoteMains;
    // Older entries are kept, which keeps those objects alive. A new repository therefore can't
    // get the address of an earlier one and be mistaken for it.
    std::vector<std::shared_ptr<test::FakeAuthRepository>> remoteAuths;
    std::vector<std::shared_ptr<test::FakeGroupJournalRepository>> remoteJournals;

    void SetUp() override {
        // Each call makes a complete new set, and only the sign-in fake receives the hooks,
        // through which it can report to the state's side. The lambda holds `this`, so the fixture
        // must outlive its use.
        controller->setRemoteFactory([this](const ClientSessionHooks& hooks) {
            remoteMains.push_back(std::make_shared<test::FakeNidoraRepository>());
            remoteAuths.push_back(std::make_shared<test::FakeAuthRepository>(hooks));
            // Set on each new fake, so signing in succeeds as a clerk without further setup.
            remoteAuths.back()->signInResult = userWithRole(UserRole::Clerk);
            remoteJournals.push_back(std::make_shared<test::FakeGroupJournalRepository>());
            return RemoteRepositories{remoteMains.back(), remoteAuths.back(), remoteJournals.back()};
        });
    }

    // Called by the tests and not in SetUp, so that a mode can be published before the state
    // exists.
    std::unique_ptr<AppState> makeState() { return std::make_unique<AppState>(temp.db, controller); }

    bool usesNewestRemote(const AppState& s) const {
        // The empty check comes first because back() on an empty vector is undefined. Comparing
        // addresses also rules out an older remote set.
        return !remoteMains.empty() && s.nidoraRepository() == remoteMains.back() &&
               s.authRepository() == remoteAuths.back() && s.groupJournalRepository() == remoteJournals.back();
    }
};

} // namespace

TEST_F(AppStateTest, WithoutADatabaseConstructionFailsWithTheStartUpMessage) {
    // Caught by hand because the message matters, not only the type of the exception.
    try {
        AppState state(nullptr, controller);
        FAIL() << "constructed without a database";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Belső hiba: az alkalmazás állapota adatbázis nélkül jött volna létre."));
    }
}

TEST_F(AppStateTest, PermissionsFollowTheRole) {
    struct Case {
        const char* name;
        std::optional<UserRole> role;
        bool edit, printContracts, remove;
    };
    // A clerk may do all but delete, and a viewer has the same rights as nobody at all.
    const Case cases[] = {{"none", std::nullopt, false, false, false},
                          {"director", UserRole::Director, true, true, true},
                          {"clerk", UserRole::Clerk, true, true, false},
                          {"viewer", UserRole::Viewer, false, false, false}};
    auto state = makeState();
    // One state goes through all the cases, so rights must also be taken away: the viewer follows
    // the clerk, who could edit.
    for (const Case& c : cases) {
        state->setCurrentUser(c.role ? std::optional(userWithRole(*c.role)) : std::nullopt);
        EXPECT_EQ(state->canEdit(), c.edit) << c.name;
        EXPECT_EQ(state->canPrintContracts(), c.printContracts) << c.name;
        EXPECT_EQ(state->canDelete(), c.remove) << c.name;
    }
}

TEST_F(AppStateTest, EveryUserAssignmentIsAnnouncedButPermissionsOnlyWhenTheyChange) {
    auto state = makeState();
    int userSignals = 0, permissionSignals = 0;
    QObject::connect(state.get(), &AppState::currentUserChanged, [&] { ++userSignals; });
    QObject::connect(state.get(), &AppState::permissionsChanged, [&] { ++permissionSignals; });

    state->setCurrentUser(userWithRole(UserRole::Clerk));
    // Same role, new name: screens must see the new user, while nothing about the rights has
    // changed.
    state->setCurrentUser(userWithRole(UserRole::Clerk).copyWith(QStringLiteral("Kiss Katalin"), UserRole::Clerk));
    EXPECT_EQ(userSignals, 2);
    // Only the step from nobody to clerk changed the rights.
    EXPECT_EQ(permissionSignals, 1);
    EXPECT_EQ(state->currentUser()->fullName, QStringLiteral("Kiss Katalin"));

    state->setCurrentUser(userWithRole(UserRole::Director));
    state->setCurrentUser(std::nullopt);
    // Clerk to director adds deleting, and signing out removes everything: 1 + 2 = 3.
    EXPECT_EQ(permissionSignals, 3);
    EXPECT_FALSE(state->canEdit());
}

TEST_F(AppStateTest, EveryNetworkPublicationBuildsNewRepositoriesAndBackupService) {
    auto state = makeState();
    ASSERT_TRUE(isLocal(*state));
    int mainSignals = 0, backupSignals = 0;
    QObject::connect(state.get(), &AppState::nidoraRepositoryChanged, [&] { ++mainSignals; });
    QObject::connect(state.get(), &AppState::cloudBackupServiceChanged, [&] { ++backupSignals; });

    // Holding the old objects keeps them alive, so the inequality checks below can't be fooled by
    // a reused address.
    const auto main = state->nidoraRepository();
    const auto auth = state->authRepository();
    const auto journal = state->groupJournalRepository();
    const auto backup = state->cloudBackupService();

    NetworkRuntimeState sameMode = controller->state();
    sameMode.clientSyncStatus = ClientSyncConnectionStatus::Connecting; // any field, or none at all
    // The mode is unchanged, so the rebuilding can't depend on a mode switch.
    controller->publishState(sameMode);

    EXPECT_NE(state->nidoraRepository(), main);
    EXPECT_NE(state->authRepository(), auth);
    EXPECT_NE(state->groupJournalRepository(), journal);
    EXPECT_NE(state->cloudBackupService(), backup);
    EXPECT_TRUE(isLocal(*state));
    // One signal for one publication, although several objects were replaced.
    EXPECT_EQ(mainSignals, 1);
    EXPECT_EQ(backupSignals, 1);
    // The backup service works on the database and the main repository of the moment.
    EXPECT_EQ(state->cloudBackupService()->database(), temp.db);
    // A service still holding the former repository would fail here.
    EXPECT_EQ(state->cloudBackupService()->repository(), state->nidoraRepository());
}

TEST_F(AppStateTest, OnlyTheMainMachineAnnouncesLocalWrites) {
    struct Case {
        const char* name;
        NetworkMode mode;
        bool announced;
    };
    const Case cases[] = {{"standalone", NetworkMode::Standalone, false},
                          {"server", NetworkMode::Server, true},
                          {"client without main machine", NetworkMode::Client, false}};
    auto state = makeState();
    for (const Case& c : cases) {
        // Publishing replaces the repositories, so the one used below is fetched from the state
        // afterwards. A pointer kept from an earlier case would belong to another mode.
        controller->publishMode(c.mode);
        // Drops the entries of the case before, so each case sees only its own write.
        controller->mutations.clear();
        test::runSync(state->nidoraRepository()->saveSetting(QStringLiteral("institution_name"),
                                                             QStringLiteral("Napsugár Bölcsőde")));
        // An announcement names the kind of record and its key; in the two silent cases the list
        // must be empty, though the write itself is the same.
        const std::vector<FakeNetworkController::Mutation> expected =
            c.announced ? std::vector<FakeNetworkController::Mutation>{{QStringLiteral("settings"),
                                                                        QStringLiteral("institution_name")}}
                        : std::vector<FakeNetworkController::Mutation>{};
        EXPECT_EQ(controller->mutations, expected) << c.name;
    }
}

TEST_F(AppStateTest, ServerModeReachesTheControllerFromTheModeItStartsIn) {
    // Published before the state exists, so no later notice arrives: the mode has to be read
    // during construction.
    controller->publishMode(NetworkMode::Server);
    auto state = makeState();
    const QString id = test::runSync(state->nidoraRepository()->createEmptyChild(std::nullopt));
    // The announced key is the id the repository has just created, not something the caller passed
    // in.
    const std::vector<FakeNetworkController::Mutation> expected{{QStringLiteral("child"), id}};
    EXPECT_EQ(controller->mutations, expected);
}

TEST_F(AppStateTest, ClientWithHttpClientWorksAgainstTheMainMachine) {
    // Both conditions are in place before construction, so the state must start out remote, with
    // no local stage that a test would have to wait out.
    controller->publishMode(NetworkMode::Client);
    controller->setHttpClientPresent(true);
    auto state = makeState();
    EXPECT_TRUE(usesNewestRemote(*state));

    // A new publication asks for new remote repositories as well.
    const auto first = state->nidoraRepository();
    // The same mode once more, which is still enough to ask the factory for a new set.
    controller->publishMode(NetworkMode::Client);
    EXPECT_TRUE(usesNewestRemote(*state));
    EXPECT_NE(state->nidoraRepository(), first);
    // The backup service has to move to the new remote repository too.
    EXPECT_EQ(state->cloudBackupService()->repository(), state->nidoraRepository());
}

TEST_F(AppStateTest, AnHttpClientOutsideClientModeIsNotUsed) {
    controller->setHttpClientPresent(true);
    // Each mode gets a fresh state, so the choice made at construction is checked with the client
    // already present.
    for (NetworkMode mode : {NetworkMode::Standalone, NetworkMode::Server}) {
        controller->publishMode(mode);
        auto state = makeState();
        EXPECT_TRUE(isLocal(*state)) << network_mode::code(mode).toStdString();
    }
    // The factory wasn't even asked, which is stronger than finding local repositories at the end.
    EXPECT_EQ(controller->remoteRepositoryCalls, 0);
}

TEST_F(AppStateTest, RepositoriesFollowTheHttpClientAtOnce) {
    controller->publishMode(NetworkMode::Client);
    auto state = makeState();
    // Client mode without an HTTP client still works on the local file.
    ASSERT_TRUE(isLocal(*state));
    int mainSignals = 0;
    QObject::connect(state.get(), &AppState::nidoraRepositoryChanged, [&] { ++mainSignals; });

    // The client side comes up without a state publication: sign-in must already go remote.
    controller->setHttpClientPresent(true);
    // Checked without running the event loop, so the switch must be finished when the call
    // returns. Otherwise a sign-in right after it could go to the local database.
    EXPECT_TRUE(usesNewestRemote(*state));
    EXPECT_EQ(mainSignals, 1);
    // The repository is fetched after the switch, and "u1" is the user that the newest remote fake
    // was told to return.
    const auto user = test::runSync(state->authRepository()->signIn(QStringLiteral("kata"), QStringLiteral("titok")));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->id, QStringLiteral("u1"));

    // Torn down: back to the local file.
    controller->setHttpClientPresent(false);
    EXPECT_TRUE(isLocal(*state));
    // One signal up and one down.
    EXPECT_EQ(mainSignals, 2);
}

TEST_F(AppStateTest, RemoteSignInAndSignOutReachTheController) {
    controller->publishMode(NetworkMode::Client);
    controller->setHttpClientPresent(true);
    auto state = makeState();

    test::runSync(state->authRepository()->signIn(QStringLiteral("kata"), QStringLiteral("titok")));
    // Waits, because the report may reach the controller after the sign-in call has ended.
    EXPECT_TRUE(test::waitUntil([&] { return controller->signedInCalls == 1; }));
    EXPECT_EQ(controller->signedOutCalls, 0);

    // Called on the fake itself, which was built with the hooks given to the factory, so this path
    // doesn't pass through a method of the state.
    nidora::test::runSync(remoteAuths.back()->signOutRemote());
    EXPECT_TRUE(test::waitUntil([&] { return controller->signedOutCalls == 1; }));
    // Signing out must not be counted as another sign-in.
    EXPECT_EQ(controller->signedInCalls, 1);
}

TEST_F(AppStateTest, HoldersStartEmptyAndAnnounceOnlyRealChanges) {
    auto state = makeState();
    EXPECT_EQ(state->selectedNavIndex(), 0);
    EXPECT_EQ(state->selectedChildId(), std::nullopt);
    EXPECT_EQ(state->selectedGroupJournalId(), std::nullopt);
    EXPECT_EQ(state->searchQuery(), QString());
    EXPECT_EQ(state->statusFilter(), std::nullopt);
    EXPECT_EQ(state->selectedYear(), std::nullopt);
    EXPECT_EQ(state->currentUser().has_value(), false);
    EXPECT_EQ(state->dataRefreshTick().value(), 0);
    EXPECT_FALSE(state->unsavedChanges().isDirty());

    int signals = 0;
    // One counter serves all six signals. That is enough because only one setter runs between two
    // readings.
    const auto count = [&] { ++signals; };
    QObject::connect(state.get(), &AppState::selectedNavIndexChanged, count);
    QObject::connect(state.get(), &AppState::selectedChildIdChanged, count);
    QObject::connect(state.get(), &AppState::selectedGroupJournalIdChanged, count);
    QObject::connect(state.get(), &AppState::searchQueryChanged, count);
    QObject::connect(state.get(), &AppState::statusFilterChanged, count);
    QObject::connect(state.get(), &AppState::selectedYearChanged, count);

    // Each value differs from the starting one checked above, or the first assignment would
    // rightly stay silent.
    const std::function<void()> assignments[] = {
        [&] { state->setSelectedNavIndex(3); },
        [&] { state->setSelectedChildId(QStringLiteral("c1")); },
        [&] { state->setSelectedGroupJournalId(QStringLiteral("j1")); },
        [&] { state->setSearchQuery(QStringLiteral("kiss")); },
        [&] { state->setStatusFilter(QStringLiteral("Várólistás")); },
        [&] { state->setSelectedYear(2025); },
    };
    for (const auto& assign : assignments) {
        const int before = signals;
        assign();
        EXPECT_EQ(signals, before + 1);
        // The same value again must not raise the counter; a setter that emitted twice would
        // already have failed the check before this.
        assign();
        EXPECT_EQ(signals, before + 1);
    }
    EXPECT_EQ(state->selectedYear(), 2025);
    EXPECT_EQ(state->statusFilter(), QStringLiteral("Várólistás"));
}

TEST_F(AppStateTest, BumpFromZeroGivesOne) {
    auto state = makeState();
    std::vector<int> announced;
    QObject::connect(&state->dataRefreshTick(), &DataRefreshTickNotifier::changed,
                     [&](int v) { announced.push_back(v); });
    // bump returns the value after the increase, and the signal carries that same number.
    EXPECT_EQ(state->dataRefreshTick().bump(), 1);
    EXPECT_EQ(state->dataRefreshTick().bump(), 2);
    EXPECT_EQ(state->dataRefreshTick().value(), 2);
    EXPECT_EQ(announced, (std::vector<int>{1, 2}));
}

TEST_F(AppStateTest, UnsavedChangesKeepTheLatestFormAndClearAnnouncesOnlyWhenDirty) {
    auto state = makeState();
    UnsavedChangesNotifier& unsaved = state->unsavedChanges();
    int signals = 0;
    QObject::connect(&unsaved, &UnsavedChangesNotifier::changed, [&] { ++signals; });

    // Nothing is dirty yet, so clearing has nothing to announce.
    unsaved.clear();
    EXPECT_EQ(signals, 0);

    QStringList ran;
    // The handlers only note that they ran. They hold `ran` by reference, so it must outlive their
    // use.
    unsaved.markDirty(
        QStringLiteral("Felvételi kérelem"),
        [&]() -> QCoro::Task<void> {
            ran << QStringLiteral("save 1");
            co_return;
        },
        [&] { ran << QStringLiteral("discard 1"); });
    // The second form takes the place of the first without saving or discarding it.
    unsaved.markDirty(
        QStringLiteral("Megállapodás"),
        [&]() -> QCoro::Task<void> {
            ran << QStringLiteral("save 2");
            co_return;
        },
        [&] { ran << QStringLiteral("discard 2"); });
    // Both calls are announced, although the state was already dirty at the second, because the
    // label has changed.
    EXPECT_EQ(signals, 2);
    ASSERT_TRUE(unsaved.isDirty());
    EXPECT_EQ(unsaved.state().formLabel, QStringLiteral("Megállapodás"));
    test::runSync(unsaved.state().onSave());
    unsaved.state().onDiscard();
    // Nothing from the first form appears, so its handlers were replaced and not queued.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("save 2"), QStringLiteral("discard 2")}));

    unsaved.clear();
    EXPECT_EQ(signals, 3);
    EXPECT_FALSE(unsaved.isDirty());
    EXPECT_FALSE(unsaved.state().formLabel.has_value());
    // An empty handler shows that clearing also lets go of the callbacks, along with whatever they
    // captured.
    EXPECT_FALSE(unsaved.state().onSave);
    // A second clearing is silent again.
    unsaved.clear();
    EXPECT_EQ(signals, 3);
}

TEST_F(AppStateTest, ScreensReachTheDocumentsThroughTheStateAndTestsCanRecordThem) {
    auto state = makeState();
    EXPECT_EQ(state->documentServices().templateTitle("annex5_guide"),
              "Tájékoztató a jövedelemnyilatkozat kitöltéséhez (5. sz.)");
    // The test keeps its own pointer, so it can read the records after handing the recorder to the
    // state.
    auto recorder = std::make_shared<test::RecordingDocumentServices>();
    state->setDocumentServices(recorder);
    // Taken after the replacement; a reference taken earlier would point at the services that were
    // there before.
    DocumentServices& services = state->documentServices();
    // Builds through the same services object that shows the preview, so both steps end up in one
    // recorder.
    const DocumentServices::BuildOperation build = [&services]() -> QCoro::Task<QByteArray> {
        std::vector<db::AuditLog> rows;
        SettingsMap settings;
        co_return co_await services.buildAuditLogPdf(rows, settings);
    };
    test::runSync(services.showPdfPreview(build, nullptr, "audit_naplo.pdf", "Audit napló"));
    EXPECT_EQ(recorder->previews, QStringList{"audit_naplo.pdf | Audit napló"});
    // Nobody here calls the build operation directly, so this entry proves that the recorded
    // preview ran it; 0 is the number of audit rows passed.
    EXPECT_EQ(recorder->calls, QStringList{"audit 0"});
}
