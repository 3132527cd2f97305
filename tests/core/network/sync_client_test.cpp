#include "core/network/http_repositories.h"
#include "core/network/nidora_http_client.h"
#include "core/network/nidora_sync_client.h"
#include "core/utils/detached_task.h"
#include "lan_server_fixture.h"

#include <QTcpServer>
#include <QTest>

using namespace nidora;
using namespace nidora::test;

namespace {

using Status = ClientSyncConnectionStatus;

quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

class SyncClientTest : public LanServerFixture {
protected:
    void SetUp() override {
        LanServerFixture::SetUp();
        liveUrl = QStringLiteral("https://127.0.0.1:%1").arg(port);
        client = std::make_shared<NidoraHttpClient>(liveUrl, pairDevice(QStringLiteral("ws-1")),
                                                    NidoraHttpClient::Rediscover(), fingerprint);
        HttpAuthRepository auth(client, ClientSessionHooks());
        ASSERT_TRUE(runSync(auth.signIn(QStringLiteral("admin"), kTestAdminPassword)).has_value());
    }
    void TearDown() override {
        if (sync) runSync(sync->stop());
        sync.reset();
        LanServerFixture::TearDown();
    }

    void makeSync() {
        NidoraSyncClient::Callbacks cb;
        cb.onStatus = [this](Status s) { statuses.push_back(s); };
        cb.onPresence = [this](const std::vector<PresenceEditor>& e, const std::optional<QString>& own) {
            presence.push_back(e);
            ownSession = own;
        };
        cb.onDataChanged = [this](const QString& entity, const std::optional<QString>& id) {
            changes.emplace_back(entity, id);
        };
        cb.tryRediscover = [this]() -> QCoro::Task<std::optional<QString>> {
            ++rediscoveries;
            co_return rediscoverAfter >= 0 && rediscoveries > rediscoverAfter ? std::optional<QString>(liveUrl)
                                                                              : std::nullopt;
        };
        NidoraSyncClient::Timing t;
        t.delayUnitMs = delayUnitMs;
        t.connectTimeoutMs = 3000;
        sync = std::make_unique<NidoraSyncClient>(client, cb, t);
    }

    QString liveUrl;
    std::shared_ptr<NidoraHttpClient> client;
    std::unique_ptr<NidoraSyncClient> sync;
    std::vector<Status> statuses;
    std::vector<std::vector<PresenceEditor>> presence;
    std::optional<QString> ownSession;
    std::vector<std::pair<QString, std::optional<QString>>> changes;
    int rediscoveries = 0;
    int delayUnitMs = 10;
    int rediscoverAfter = -1; // rediscovery finds the live server after this many tries; -1 never
};

} // namespace

TEST_F(SyncClientTest, ConnectsReportsPresenceAndChanges) {
    makeSync();
    sync->sendPresence(QStringLiteral("c-7")); // remembered while disconnected
    runSync(sync->start());
    ASSERT_TRUE(sync->isConnected());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::Connecting, Status::Connected}));
    ASSERT_TRUE(waitUntil([this] { return !server->activeEditors().empty(); }, 5000));
    EXPECT_EQ(server->activeEditors().front().childId, QStringLiteral("c-7"));
    ASSERT_TRUE(waitUntil([this] { return ownSession.has_value(); }, 5000));

    server->broadcastLocalChange(QStringLiteral("nursery"), std::nullopt, QStringLiteral("Főgép"));
    ASSERT_TRUE(waitUntil([this] { return !changes.empty(); }, 5000));
    EXPECT_EQ(changes.front(), std::make_pair(QStringLiteral("nursery"), std::optional<QString>()));

    sync->sendPresence(std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return server->activeEditors().empty(); }, 5000));

    runSync(sync->stop());
    EXPECT_EQ(statuses.back(), Status::Disconnected);
    EXPECT_TRUE(presence.back().empty());
    EXPECT_FALSE(ownSession.has_value());
}

TEST_F(SyncClientTest, DelaysGrowWhileTheMainMachineIsDownAndResetOnSuccess) {
    client->updateConnection(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()));
    rediscoverAfter = 8;
    makeSync();
    runSync(sync->start());
    ASSERT_TRUE(waitUntil([this] { return sync->isConnected(); }, 20000));
    EXPECT_EQ(sync->scheduledDelays(), (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 15, 15}));
    EXPECT_EQ(client->baseUrl(), liveUrl); // the rediscovered address serves the later HTTP calls too
    EXPECT_EQ(statuses.front(), Status::Connecting);
    EXPECT_EQ(statuses.back(), Status::Connected);
    for (std::size_t i = 1; i + 1 < statuses.size(); ++i) EXPECT_EQ(statuses[i], Status::Reconnecting);

    // A lost connection starts again at 2.
    runSync(server->stop());
    ASSERT_TRUE(waitUntil([this] { return sync->scheduledDelays().size() == 10; }, 5000));
    EXPECT_EQ(sync->scheduledDelays().back(), 2);
}

TEST_F(SyncClientTest, StopCancelsAPendingReconnect) {
    client->updateConnection(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()));
    makeSync();
    runSync(sync->start());
    EXPECT_TRUE(sync->reconnectPending());
    runSync(sync->stop());
    const std::size_t delays = sync->scheduledDelays().size();
    const int tries = rediscoveries;
    QTest::qWait(200);
    EXPECT_EQ(sync->scheduledDelays().size(), delays);
    EXPECT_EQ(rediscoveries, tries);
    EXPECT_EQ(statuses.back(), Status::Disconnected);
}

TEST_F(SyncClientTest, ARefusedHandshakeSchedulesOneReconnect) {
    client->setToken(QStringLiteral("nem-ervenyes"));
    delayUnitMs = 1000;
    makeSync();
    runSync(sync->start());
    // The socket reports the refusal more than once; only one reconnection follows from it.
    QTest::qWait(300);
    EXPECT_EQ(sync->scheduledDelays(), (std::vector<int>{2}));
    EXPECT_EQ(rediscoveries, 1);
}

TEST_F(SyncClientTest, NoBearerTokenMeansDisconnectedWithoutRetry) {
    client->setToken(std::nullopt);
    makeSync();
    runSync(sync->start());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::Disconnected}));
    EXPECT_TRUE(sync->scheduledDelays().empty());
}

TEST(SyncClientUrlTest, OnlyEncryptedChannel) {
    EXPECT_EQ(NidoraSyncClient::channelUrl("https://10.0.0.1:8765", "t k", "p&t")->toString(QUrl::FullyEncoded),
              QStringLiteral("wss://10.0.0.1:8765/api/ws?token=t%20k&client_token=p%26t"));
    EXPECT_FALSE(NidoraSyncClient::channelUrl("http://10.0.0.1:8765", "t", "p").has_value());
}

// Starts that end attempts still opening (a sign-in again while the main machine does not answer)
// leave one channel, on the address and token of the last start.
TEST_F(SyncClientTest, StartsOverOpeningAttemptsLeaveOneChannel) {
    QTcpServer silent; // accepts and never answers the TLS handshake
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    int opened = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { ++opened; });
    client->updateConnection(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    makeSync();
    startDetached(sync->start());
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }, 5000));
    // Two in one turn: the first attempt is ended while the second has only just begun.
    startDetached(sync->start());
    startDetached(sync->start());
    ASSERT_TRUE(waitUntil([&] { return opened == 3; }, 5000));

    client->updateConnection(liveUrl);
    runSync(sync->start());
    ASSERT_TRUE(sync->isConnected());
    QTest::qWait(200);
    EXPECT_TRUE(sync->isConnected());
    EXPECT_EQ(server->activeSessions().size(), 1u);
    EXPECT_FALSE(sync->reconnectPending());
    EXPECT_EQ(statuses.back(), Status::Connected);
}
