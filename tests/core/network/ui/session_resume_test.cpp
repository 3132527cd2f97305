// A workstation's shell against a real main machine on loopback, across the main machine's restart.

#include "app_shell.h"
#include "core/network/lan_network_controller.h"
#include "core/network/network_config_store.h"
#include "core/network/network_errors.h"
#include "core/network/ui/session_resume_dialog.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/window/window_close_guard.h"
#include "features/enrollment/enrollment_application_screen.h"

#include "../lan_server_fixture.h"
#include "support/fake_window_close_channel.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUdpSocket>

using namespace nidora;
using namespace nidora::test;

namespace {

const QString kClerkPassword = QStringLiteral("Jelszo-123");
const QString kHouseNumber = QStringLiteral("12/B");
constexpr int kSlowMs = 120000;

quint16 freeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// The fixture's server is the main machine; the workstation is a real controller, state and shell
// over a database of its own, paired through the PIN.
class SessionResumeTest : public LanServerFixture {
protected:
    void SetUp() override {
        // TLS and password checks are slow under the sanitizers; both sides wait for them.
        handshakeTimeoutMs = kSlowMs;
        LanServerFixture::SetUp();
        if (!qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS")) AppTheme::install(*qApp);
        WindowCloseGuard::setChannel(&channel);
        LanNetworkController::Options o;
        o.configFolder = own.path();
        o.server.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.server.dataFolder = own.path();
        o.server.beacon.destinations = [] { return QStringList(); };
        o.listener.udpPort = freeUdpPort();
        o.listener.waitMs = 300;
        // Real reconnection delays: the channel refused after the restart must not keep the one
        // thread that both machines share busy with attempts.
        o.sync.delayUnitMs = 1000;
        o.sync.connectTimeoutMs = kSlowMs;
        o.hostName = [] { return QStringLiteral("IRODA-GEP"); };
        controller = std::make_shared<LanNetworkController>(NetworkConfigStore::fresh(), ownDb.db, o);
        state = std::make_unique<AppState>(ownDb.db, controller);
        const QPointer<AppState> appState(state.get());
        controller->setRefreshBump([appState] {
            if (appState) appState->dataRefreshTick().bump();
        });
        controller->setCurrentUser(
            [appState] { return appState ? appState->currentUser() : std::optional<AuthenticatedUser>(); });
        runSync(controller->pairAndSwitchToClient(fingerprint.toLower(), kPin,
                                                  QStringLiteral("https://127.0.0.1:%1").arg(port)));
        NidoraHttpClient::Timeouts patient;
        patient.connectMs = kSlowMs;
        patient.jsonHeadMs = kSlowMs;
        controller->httpClient()->setTimeouts(patient);
        clerkId = addUser(QStringLiteral("kati"), UserRole::Clerk);
        childId = runSync(main->createEmptyChild(2026));
    }
    void TearDown() override {
        shell.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        flushDeletions();
        if (controller) runSync(controller->switchToStandalone());
        state.reset();
        controller.reset();
        WindowCloseGuard::setChannel(nullptr);
        LanServerFixture::TearDown();
    }

    // Signed in at the main machine, the application page open on the child with a typed house number.
    void signInAndEdit() {
        const std::optional<AuthenticatedUser> user =
            runSync(state->authRepository()->signIn(QStringLiteral("kati"), kClerkPassword));
        ASSERT_TRUE(user.has_value());
        state->setCurrentUser(user);
        ASSERT_TRUE(waitUntil([&] { return liveChannelUp(); }, kSlowMs));
        shell = std::make_unique<AppShell>(*state);
        shell->resize(1366, 768);
        if (qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS"))
            shell->show();
        else
            shell->showMaximized();
        state->setSelectedChildId(childId);
        runSync(shell->selectNav(AppShell::kEnrollmentApplicationPage));
        page = qobject_cast<EnrollmentApplicationScreen*>(shell->shownPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return page->currentAggregate() && page->currentAggregate()->child.id == childId; }));
        QLineEdit* house = houseField();
        house->setFocus();
        typeText(house, kHouseNumber);
        ASSERT_TRUE(state->unsavedChanges().isDirty());
    }

    // A new server object on the same database and folder, on the same port: every session is gone.
    void restartMainMachine() {
        runSync(server->stop());
        const quint16 oldPort = port;
        makeServer();
        runSync(server->start(oldPort));
        ASSERT_EQ(server->port(), oldPort);
        ASSERT_EQ(server->certSha256(), fingerprint);
    }

    QLineEdit* houseField() const { return page->findChild<QLineEdit*>(QStringLiteral("houseNumberField")); }
    void pressSave() { page->findChild<QPushButton*>(QStringLiteral("saveButton"))->click(); }
    std::optional<QString> storedHouseNumber() { return runSync(main->getChildAggregate(childId))->child.houseNumber; }
    bool liveChannelUp() const { return controller->state().clientSyncStatus == ClientSyncConnectionStatus::Connected; }

    SessionResumeDialog* resumeDialog() {
        return qobject_cast<SessionResumeDialog*>(waitForDialog(QStringLiteral("sessionResumeDialog"), 10000));
    }
    int resumeDialogs() const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("sessionResumeDialog") && w->isVisible()) ++n;
        return n;
    }
    void submitPassword(SessionResumeDialog* dialog, const QString& password) {
        dialog->passwordField()->setText(password);
        dialog->confirmButton()->click();
    }
    // The whole screen, window manager and dialog included (run under a real display).
    void grab(const QString& name) {
        const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QTest::qWait(400);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name);
    }

    TempDatabase ownDb;
    QTemporaryDir own;
    FakeWindowCloseChannel channel;
    std::shared_ptr<LanNetworkController> controller;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppShell> shell;
    EnrollmentApplicationScreen* page = nullptr;
    QString clerkId;
    QString childId;
};

} // namespace

// The restarted main machine refuses the session: the save brings one question for the password
// over the page, however many calls were refused; a wrong password is told and asked again; the
// right one lets the next save store the typed house number, and the live channel carries the
// new session (a notice of the main machine arrives).
TEST_F(SessionResumeTest, ARestartedMainMachineAsksForThePasswordAndTheEditsAreSaved) {
    ASSERT_NO_FATAL_FAILURE(signInAndEdit());
    ASSERT_NO_FATAL_FAILURE(restartMainMachine());

    pressSave();
    SessionResumeDialog* dialog = resumeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), shell.get());
    EXPECT_EQ(dialog->usernameField()->text(), QStringLiteral("kati"));
    EXPECT_TRUE(dialog->usernameField()->isReadOnly());
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Kijelentkezés"));
    EXPECT_TRUE(
        labelTexts(dialog).contains(QStringLiteral("A Főgép munkamenete lejárt. Jelentkezz be újra a folytatáshoz.")));
    grab(QStringLiteral("session_resume.png"));

    // Other calls refused meanwhile raise no second question.
    const int ticks = state->dataRefreshTick().value();
    EXPECT_THROW(runSync(state->nidoraRepository()->getNurseries()), NetworkApiException);
    EXPECT_THROW(runSync(state->nidoraRepository()->listChildren()), NetworkApiException);
    QCoreApplication::processEvents();
    EXPECT_EQ(resumeDialogs(), 1);

    submitPassword(dialog, QStringLiteral("nem-ez"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }, kSlowMs));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Hiba: Hibás felhasználónév, jelszó vagy inaktív fiók."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->passwordField()->text().isEmpty());
    grab(QStringLiteral("session_resume_wrong.png"));

    const std::optional<QString> oldToken = controller->httpClient()->token();
    submitPassword(dialog, kClerkPassword);
    ASSERT_TRUE(waitUntil([&] { return !shell->isSessionResumeOpen(); }, kSlowMs));
    EXPECT_EQ(resumeDialogs(), 0);
    EXPECT_NE(controller->httpClient()->token(), oldToken);
    EXPECT_EQ(state->currentUser()->username, QStringLiteral("kati"));
    EXPECT_GT(state->dataRefreshTick().value(), ticks);

    // The page kept its edits; the next save stores them.
    EXPECT_EQ(houseField()->text(), kHouseNumber);
    EXPECT_TRUE(state->unsavedChanges().isDirty());
    EXPECT_EQ(storedHouseNumber(), std::nullopt);
    pressSave();
    ASSERT_TRUE(waitUntil([&] { return storedHouseNumber() == kHouseNumber; }, kSlowMs));
    ASSERT_TRUE(waitUntil([&] { return !state->unsavedChanges().isDirty(); }, kSlowMs));
    EXPECT_EQ(resumeDialogs(), 0);

    ASSERT_TRUE(waitUntil([&] { return liveChannelUp(); }, kSlowMs));
    const int before = state->dataRefreshTick().value();
    server->broadcastLocalChange(QStringLiteral("child"), childId, QStringLiteral("Főgép"));
    EXPECT_TRUE(waitUntil([&] { return state->dataRefreshTick().value() > before; }, 5000));
}

// A sign-in the main machine refuses after its restart: a deactivated account hears the main
// machine's answer and may try again; a removed workstation hears it and is left only with
// signing out. Signing out asks about the unsaved edits first.
TEST_F(SessionResumeTest, ARefusedSignInEndsInTheOrdinarySignOut) {
    struct Case {
        const char* name;
        bool removeWorkstation; // otherwise the account is deactivated
        QString told;
        bool mayTryAgain;
    };
    const Case cases[] = {
        {"deactivated account", false, QStringLiteral("Hiba: Hibás felhasználónév, jelszó vagy inaktív fiók."), true},
        {"removed workstation", true,
         QStringLiteral("Hiba: Ez a munkaállomás nincs párosítva (vagy eltávolították a Főgépről). Párosítsd újra a "
                        "Hálózat beállításokban!"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.reset();
        flushDeletions();
        runSync(auth->updateUser(clerkId, QStringLiteral("kati Teljes"), UserRole::Clerk, true));
        ASSERT_NO_FATAL_FAILURE(signInAndEdit());
        ASSERT_NO_FATAL_FAILURE(restartMainMachine());
        pressSave();
        SessionResumeDialog* dialog = resumeDialog();
        ASSERT_NE(dialog, nullptr);

        if (c.removeWorkstation)
            runSync(server->revokePairedClient(controller->state().config.clientInstallationId));
        else
            runSync(auth->updateUser(clerkId, QStringLiteral("kati Teljes"), UserRole::Clerk, false));
        submitPassword(dialog, kClerkPassword);
        ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }, kSlowMs));
        EXPECT_EQ(dialog->errorText(), c.told);
        EXPECT_EQ(!dialog->confirmButton()->isHidden(), c.mayTryAgain);
        EXPECT_EQ(dialog->passwordField()->isEnabled(), c.mayTryAgain);
        EXPECT_TRUE(state->currentUser().has_value());
        grab(c.removeWorkstation ? QStringLiteral("session_refused_removed.png")
                                 : QStringLiteral("session_refused_inactive.png"));

        dialog->cancelButton()->click();
        QDialog* unsaved = waitForDialog(QStringLiteral("unsavedChangesDialog"), 10000);
        ASSERT_NE(unsaved, nullptr);
        EXPECT_TRUE(state->currentUser().has_value());
        ASSERT_TRUE(clickDialogButton(unsaved, QStringLiteral("discardButton")));
        ASSERT_TRUE(waitUntil([&] { return !state->currentUser().has_value(); }));
        EXPECT_FALSE(controller->httpClient()->token().has_value());
        EXPECT_EQ(resumeDialogs(), 0);
        EXPECT_EQ(storedHouseNumber(), std::nullopt);
    }
}

// A session that ran idle past its lifetime meets the same question, and the edits go through after it.
TEST_F(SessionResumeTest, AnIdleSessionIsTakenUpAgainTheSameWay) {
    ASSERT_NO_FATAL_FAILURE(signInAndEdit());
    clockOffsetSecs = 12 * 3600 + 60;
    pressSave();
    SessionResumeDialog* dialog = resumeDialog();
    ASSERT_NE(dialog, nullptr);
    submitPassword(dialog, kClerkPassword);
    ASSERT_TRUE(waitUntil([&] { return !shell->isSessionResumeOpen(); }, kSlowMs));
    EXPECT_EQ(houseField()->text(), kHouseNumber);
    pressSave();
    EXPECT_TRUE(waitUntil([&] { return storedHouseNumber() == kHouseNumber; }, kSlowMs));
}
