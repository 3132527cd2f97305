/*
 * Drives a LanNetworkController through standalone, server and client use over real sockets on
 * loopback, with the fixture's server playing the paired main machine. The controller has its own
 * folder and database, so the config read back from disk is its own work and not the fixture's.
 * After a switch the tests compare that saved config with the state held in memory. Counters
 * filled by callbacks show how many refresh bumps and state publications a step caused. The
 * rediscovery tests replace the fixture's server with others on further loopback addresses, whose
 * beacons go to the UDP port the controller listens on.
 */
#include "core/network/http_repositories.h"
#include "core/network/lan_network_controller.h"
#include "core/network/network_config_store.h"
#include "core/network/network_errors.h"
#include "core/utils/detached_task.h"
#include "lan_server_fixture.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

using namespace nidora;
using namespace nidora::test;

namespace {

// Binding to port 0 lets the system pick a free port. The socket closes on return, which leaves
// the number for the controller's listener to bind.
quint16 freeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// The main machine is the fixture's server; the controller under test runs on its own database.
class LanNetworkControllerTest : public LanServerFixture {
protected:
    // The base runs first because it starts the main machine and fills in port and fingerprint,
    // which the tests need for url() and for pairing.
    void SetUp() override {
        LanServerFixture::SetUp();
        makeController(NetworkConfigStore::fresh());
    }
    // The controller goes while the main machine still runs, so its client side ends before the
    // server it may be connected to. The counters its callbacks write to are still alive here.
    void TearDown() override {
        controller.reset();
        LanServerFixture::TearDown();
    }

    // Replaces any controller already there, so a test can call it again with another config after
    // SetUp. The config is handed over in memory only; nothing is written to the folder here.
    void makeController(NetworkConfig config) {
        LanNetworkController::Options o;
        o.configFolder = own.path();
        o.server.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.server.dataFolder = own.path();
        // With no destinations the controller's own server sends no beacons when a test switches
        // to server mode.
        o.server.beacon.destinations = [] { return QStringList(); };
        // Each controller gets a new port, kept in a member so that the rediscovery tests can aim
        // their beacons at it.
        listenerPort = freeUdpPort();
        o.listener.udpPort = listenerPort;
        // This is how long a failed call waits for a beacon. RediscoveryFindsNothingTrustworthy
        // asserts at least 300 ms, so the two numbers must change together.
        o.listener.waitMs = 300;
        o.sync.delayUnitMs = 10;
        // The main machine records this name when the controller pairs;
        // SwitchesBetweenTheThreeModes reads it back from the list of paired clients.
        o.hostName = [] { return QStringLiteral("IRODA-GEP"); };
        o.onTemplateHooksChanged = [this](const std::optional<TemplateFileHooks>& h) { hooksPresent = h.has_value(); };
        controller = std::make_unique<LanNetworkController>(config, ownDb.db, o);
        controller->setRefreshBump([this] { ++bumps; });
        // The count covers every stateChanged signal whatever caused it, so a test takes a
        // baseline first and compares the difference.
        QObject::connect(controller.get(), &NetworkController::stateChanged, [this] { ++publications; });
    }
    // Reads the folder anew, so a test sees what reached the disk and not what the controller
    // holds in memory.
    NetworkConfig saved() { return NetworkConfigStore::loadNow(own.path()); }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    TempDatabase ownDb;
    QTemporaryDir own;
    std::unique_ptr<LanNetworkController> controller;
    quint16 listenerPort = 0;
    int bumps = 0;
    int publications = 0;
    bool hooksPresent = false;
};

// A QCoro task starts running when it is called, so both are already under way here and the order
// of the two waits does not run them one after the other. Taking them by value keeps them alive
// until both have ended.
QCoro::Task<void> awaitBoth(QCoro::Task<void> first, QCoro::Task<void> second) {
    co_await first;
    co_await second;
}

} // namespace

// One controller goes through all the steps, each starting in the mode the step before it left
// behind. The order of the table therefore matters: the expected teardown list names what the
// previous mode had running.
TEST_F(LanNetworkControllerTest, SwitchesBetweenTheThreeModes) {
    struct Step {
        const char* name;
        std::function<void()> run;
        NetworkMode mode;
        QStringList teardown;
        bool serverRunning;
        bool client;
    };
    // The teardown lists are compared in order. Leaving client mode must end sync first, then the
    // listener, then the client, while the first step starts from standalone and has nothing to
    // end.
    const Step steps[] = {
        {"to server", [&] { runSync(controller->switchToServer(0)); }, NetworkMode::Server, {}, true, false},
        {"server again on another port",
         [&] { runSync(controller->switchToServer()); },
         NetworkMode::Server,
         {"server"},
         true,
         false},
        {"to client",
         [&] { runSync(controller->pairAndSwitchToClient(fingerprint, kPin, url())); },
         NetworkMode::Client,
         {"server"},
         false,
         true},
        {"to standalone",
         [&] { runSync(controller->switchToStandalone()); },
         NetworkMode::Standalone,
         {"sync", "listener", "client"},
         false,
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Each switch must bump exactly once, even from server to server. The client generation
        // only has to grow, so the test does not depend on the size of its step.
        const int bumpsBefore = bumps;
        const quint64 generation = controller->clientGeneration();
        s.run();
        EXPECT_EQ(saved().mode, s.mode);
        EXPECT_EQ(controller->state().config.mode, s.mode);
        EXPECT_EQ(controller->teardownLog(), s.teardown);
        EXPECT_EQ(controller->state().serverRunning, s.serverRunning);
        EXPECT_EQ(controller->hasHttpClient(), s.client);
        EXPECT_EQ(hooksPresent, s.client);
        EXPECT_EQ(bumps, bumpsBefore + 1);
        EXPECT_GT(controller->clientGeneration(), generation);
        // Only a running server has a certificate to compare, and server() is dereferenced here,
        // so the check is limited to those steps.
        if (s.serverRunning) {
            EXPECT_FALSE(controller->state().serverError.has_value());
            EXPECT_EQ(controller->state().certSha256, controller->server()->certSha256());
        }
    }
    // Standalone keeps the pairing data for later.
    const NetworkConfig c = saved();
    EXPECT_EQ(c.pairedServerId, QStringLiteral("srv-test"));
    EXPECT_EQ(c.pairedServerUrl, url());
    EXPECT_EQ(c.pinnedCertSha256, fingerprint);
    EXPECT_TRUE(c.pairedServerName->endsWith(QStringLiteral(")")));
    // The fixture pairs no device by itself, so the last entry in the main machine's list is the
    // one this controller made.
    EXPECT_EQ(runSync(server->listPairedClients()).back().deviceName, QStringLiteral("IRODA-GEP"));
}

// The PIN sent is not the fixture's, so the main machine refuses the pairing. The refusal has to
// come before the running server is torn down: the same pointer afterwards shows that it was
// neither stopped nor rebuilt.
TEST_F(LanNetworkControllerTest, FailedPairingLeavesTheServerRunning) {
    runSync(controller->switchToServer(0));
    ASSERT_TRUE(controller->state().serverRunning);
    NidoraLanServer* before = controller->server();
    EXPECT_THROW(runSync(controller->pairAndSwitchToClient(fingerprint, QStringLiteral("000000"), url())),
                 NetworkApiException);
    EXPECT_EQ(controller->server(), before);
    EXPECT_TRUE(controller->server()->isRunning());
    EXPECT_EQ(saved().mode, NetworkMode::Server);
    EXPECT_FALSE(controller->hasHttpClient());
}

// A plain TCP listener holds the port, so the server cannot bind it. The switch does not throw:
// the mode is saved as Server, serverRunning stays false and the reason is put in serverError.
TEST_F(LanNetworkControllerTest, BusyPortIsReportedAndTheModeStays) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    runSync(controller->switchToServer(holder.serverPort()));
    EXPECT_EQ(saved().mode, NetworkMode::Server);
    EXPECT_FALSE(controller->state().serverRunning);
    ASSERT_TRUE(controller->state().serverError.has_value());
    EXPECT_TRUE(controller->state().serverError->startsWith(
        QStringLiteral("A Főgép szerver nem indult el (%1 port): ").arg(holder.serverPort())))
        << controller->state().serverError->toStdString();
    // One prefix, then the socket's own text.
    EXPECT_EQ(controller->state().serverError->count(QStringLiteral("Főgép")), 1);
    EXPECT_GT(controller->state().serverError->size(), 40);
}

// Follows the order a workstation needs: pair, sign in through the remote repositories, then
// onClientSignedIn, after which the live channel is connected. The fingerprint goes in as lower
// case although the certificate digest is kept in upper case, so pairing must accept either.
TEST_F(LanNetworkControllerTest, WorkstationLiveChannelAndLateNotices) {
    runSync(controller->pairAndSwitchToClient(fingerprint.toLower(), kPin, url()));
    auto repos = controller->remoteRepositories(ClientSessionHooks());
    ASSERT_TRUE(repos.has_value());
    ASSERT_TRUE(runSync(repos->auth->signIn(QStringLiteral("admin"), kTestAdminPassword)).has_value());
    runSync(controller->onClientSignedIn());
    EXPECT_EQ(controller->state().clientSyncStatus, ClientSyncConnectionStatus::Connected);

    // The notice crosses a socket, so the bump is polled for with a limit of five seconds instead
    // of being read straight after the broadcast.
    const int before = bumps;
    server->broadcastLocalChange(QStringLiteral("child"), QStringLiteral("c1"), QStringLiteral("Főgép"));
    ASSERT_TRUE(waitUntil([&] { return bumps == before + 1; }, 5000));

    // The main machine's own editor shows on the workstation.
    AuthenticatedUser me;
    me.username = QStringLiteral("admin");
    me.fullName = QStringLiteral("Admin Anna");
    // This editor has the same username as the one signed in on the workstation, so leaving out
    // other editors by name alone would wrongly hide it.
    server->setLocalPresence(QStringLiteral("c1"), me);
    ASSERT_TRUE(waitUntil([&] { return controller->state().editorsForChild(QStringLiteral("c1")).size() == 1; }, 5000));

    runSync(controller->switchToStandalone());
    EXPECT_EQ(controller->state().clientSyncStatus, ClientSyncConnectionStatus::Disconnected);
    EXPECT_TRUE(controller->state().otherEditors.empty());
    const int afterSwitch = bumps;
    server->broadcastLocalChange(QStringLiteral("child"), QStringLiteral("c1"), QStringLiteral("Főgép"));
    // Nothing signals that a notice did not come, so the event loop runs for 200 ms to let a late
    // one arrive before the count is compared.
    QTest::qWait(200);
    EXPECT_EQ(bumps, afterSwitch);
}

TEST_F(LanNetworkControllerTest, StartUpOfAnUnpairedWorkstationStaysLocal) {
    NetworkConfig c = NetworkConfigStore::fresh();
    c.mode = NetworkMode::Client;
    c.pairedServerUrl = url();
    c.pinnedCertSha256 = fingerprint;
    c.clientPairToken = QString();
    // Set to true beforehand so that false at the end proves the callback ran and reported no
    // hooks, and is not just the member's starting value.
    hooksPresent = true;
    makeController(c);
    // The config asks for client mode, yet start-up must end without an HTTP client, a listener or
    // remote repositories, so that callers keep to the local database.
    runSync(controller->startUp());
    EXPECT_FALSE(controller->hasHttpClient());
    EXPECT_EQ(controller->listener(), nullptr);
    EXPECT_FALSE(hooksPresent);
    EXPECT_FALSE(controller->remoteRepositories(ClientSessionHooks()).has_value());
}

TEST(LanNetworkControllerFirewallTest, RuleCommandsCarryOnlyThePort) {
    // Each rule is deleted before it is added, because netsh adds a second rule of the same name
    // instead of replacing the first. The argument reaches only the TCP rule; the UDP rule has its
    // own fixed port.
    EXPECT_EQ(LanNetworkController::firewallRuleCommands(9100),
              QStringLiteral("netsh advfirewall firewall delete rule name=\"NIDORA Szerver (HTTPS)\"; "
                             "netsh advfirewall firewall add rule name=\"NIDORA Szerver (HTTPS)\" dir=in action=allow "
                             "protocol=TCP localport=9100 profile=private,domain; "
                             "netsh advfirewall firewall delete rule name=\"NIDORA Felfedezes (UDP)\"; "
                             "netsh advfirewall firewall add rule name=\"NIDORA Felfedezes (UDP)\" dir=in action=allow "
                             "protocol=UDP localport=8766 profile=private,domain"));
#ifndef _WIN32
    LanNetworkController c(NetworkConfig(), nullptr, LanNetworkController::Options());
    try {
        runSync(c.openWindowsFirewallPorts());
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A tűzfalszabályok beállítása csak Windows alatt lehetséges."));
    }
#endif
}

TEST_F(LanNetworkControllerTest, FindsAMovedMainMachineByItsBeacon) {
    // The fixture's server makes way for servers built on the same database and repositories.
    // TearDown accepts a null server, so nothing has to be put back.
    runSync(server->stop());
    server.reset();
    const auto makeAt = [this](const QString& address, bool beacon) {
        NidoraLanServer::Options o;
        o.bindAddress = QHostAddress(address);
        o.dataFolder = folder.path(); // the same certificate wherever it runs
        o.beacon.bindAddress = QHostAddress(address);
        o.beacon.udpPort = listenerPort;
        o.beacon.destinations = [beacon] {
            // This is the loopback broadcast address, so a beacon stays on this machine and
            // reaches the listener without naming its address.
            return beacon ? QStringList{QStringLiteral("127.255.255.255")} : QStringList();
        };
        return std::make_unique<NidoraLanServer>(
            temp.db, main, auth, journal, QStringLiteral("srv-test"), [this] { return pin; }, ChangeCallback(),
            std::function<void()>(), o);
    };
    // The first server sends no beacon, so the only address the listener can hear of is the new
    // one.
    auto first = makeAt(QStringLiteral("127.0.0.2"), false);
    runSync(first->start(0));
    const int serverPort = first->port();
    const QString oldUrl = QStringLiteral("https://127.0.0.2:%1").arg(serverPort);
    runSync(controller->pairAndSwitchToClient(first->certSha256(), kPin, oldUrl));
    // The same client object is kept across the move, which shows that its base URL is changed in
    // place and that callers need not fetch a new client.
    auto client = controller->httpClient();
    ASSERT_TRUE(client);
    runSync(first->stop());

    auto moved = makeAt(QStringLiteral("127.0.0.3"), true);
    runSync(moved->start(serverPort));
    const auto health = runSync(client->getJson(QStringLiteral("/api/health")));
    ASSERT_TRUE(health.has_value());
    const QString newUrl = QStringLiteral("https://127.0.0.3:%1").arg(serverPort);
    EXPECT_EQ(client->baseUrl(), newUrl);
    EXPECT_EQ(saved().pairedServerUrl, newUrl);
    EXPECT_EQ(controller->state().config.pairedServerUrl, newUrl);
    runSync(moved->stop());

    // Gone again: the fresh beacon on record names the same address, so no second attempt.
    const QString before = client->baseUrl();
    try {
        runSync(client->getJson(QStringLiteral("/api/health")));
        ADD_FAILURE() << "expected a failure";
    } catch (const NetworkApiException& e) {
        // Status 0 means that no HTTP answer came at all, as opposed to an error the server sent.
        EXPECT_EQ(e.status(), 0);
    }
    EXPECT_EQ(client->baseUrl(), before);
}

TEST_F(LanNetworkControllerTest, OnlyTheNewestOfOverlappingStatsRunsLands) {
    runSync(controller->switchToServer(0));
    // Once a run has ended, every run started before it has landed or been dropped.
    runSync(controller->refreshServerStats());
    const int before = publications;
    // The database worker is held, so both runs wait for their read before either lands.
    QSemaphore entered;
    QSemaphore release;
    // Occupies the database worker. The semaphores live on this test's stack, which holds because
    // the two runs queue behind this job and the test waits for both before it returns.
    startDetached(ownDb.db->run([&](db::SqlConnection&) {
        entered.release();
        release.acquire();
    }));
    entered.acquire();
    // Both runs start at the call and get stuck at their read, so they overlap for certain. The
    // second is the newer one, and its result is the one to be published.
    QCoro::Task<void> first = controller->refreshServerStats();
    QCoro::Task<void> second = controller->refreshServerStats();
    release.release();
    runSync(awaitBoth(std::move(first), std::move(second)));
    // Two runs but one publication: the older result is dropped without a signal.
    EXPECT_EQ(publications, before + 1);
    EXPECT_TRUE(controller->state().serverRunning);
    EXPECT_EQ(controller->state().certSha256, controller->server()->certSha256());
}

// The paired main machine is gone; what answers instead must not receive the call.
TEST_F(LanNetworkControllerTest, RediscoveryFindsNothingTrustworthy) {
    runSync(server->stop());
    server.reset();
    QTemporaryDir otherFolder;
    struct Case {
        const char* name;
        const char* serverId; // of the machine sending beacons from 127.0.0.3; none: no beacon
        bool ownCertificate;  // the paired machine's certificate, or one of its own
    };
    // In this order: a beacon heard stays on record for the cases after it.
    const Case cases[] = {
        {"no beacon at all", nullptr, true},
        {"another server id", "srv-masik", true},
        {"the same server id with another certificate", "srv-test", false},
    };
    // The data folder decides the certificate: the fixture's folder gives the paired one,
    // otherFolder a different one. Only the server id, the certificate and the beacon vary between
    // the machines.
    const auto makeAt = [&](const QString& address, const char* serverId, bool ownCertificate, bool beacon) {
        NidoraLanServer::Options o;
        o.bindAddress = QHostAddress(address);
        o.dataFolder = ownCertificate ? folder.path() : otherFolder.path();
        o.beacon.bindAddress = QHostAddress(address);
        o.beacon.udpPort = listenerPort;
        o.beacon.destinations = [beacon] {
            return beacon ? QStringList{QStringLiteral("127.255.255.255")} : QStringList();
        };
        return std::make_unique<NidoraLanServer>(
            temp.db, main, auth, journal, QString::fromLatin1(serverId), [this] { return pin; }, ChangeCallback(),
            std::function<void()>(), o);
    };
    auto first = makeAt(QStringLiteral("127.0.0.2"), "srv-test", true, false);
    runSync(first->start(0));
    const int serverPort = first->port();
    const QString pairedUrl = QStringLiteral("https://127.0.0.2:%1").arg(serverPort);
    runSync(controller->pairAndSwitchToClient(first->certSha256(), kPin, pairedUrl));
    auto client = controller->httpClient();
    ASSERT_TRUE(client);
    runSync(first->stop());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<NidoraLanServer> other;
        if (c.serverId) {
            other = makeAt(QStringLiteral("127.0.0.3"), c.serverId, c.ownCertificate, true);
            // It takes the same port as the paired machine, so only the host differs and a wrongly
            // followed beacon would find a server that answers.
            runSync(other->start(serverPort));
        }
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            runSync(client->getJson(QStringLiteral("/api/years")));
            ADD_FAILURE() << "expected a failure";
        } catch (const NetworkApiException& e) {
            // The paired address refused the connection; a retry elsewhere would have answered 401.
            EXPECT_EQ(e.status(), 0);
            EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.2"))) << e.message().toStdString();
        }
        // Without a matching beacon the wait for one runs out first (the injected 300 ms).
        if (QString::fromLatin1(c.serverId) != QStringLiteral("srv-test")) {
            // The case with the paired server id is left out because its beacon matches by id and
            // may end the wait early; the certificate is then what rules it out. The case without
            // a beacon has a null id and does count here.
            EXPECT_GE(elapsed.elapsed(), 300);
        }
        EXPECT_LT(elapsed.elapsed(), 5000);
        EXPECT_EQ(client->baseUrl(), pairedUrl);
        EXPECT_EQ(saved().pairedServerUrl, pairedUrl);
        EXPECT_EQ(controller->state().config.pairedServerUrl, pairedUrl);
        if (other) runSync(other->stop());
    }
}
