/*
 * Tests the discovery listener at three levels: parsing one beacon's bytes, keeping the server
 * list through accept() and prune(), and hearing real datagrams on loopback. A beacon that parses
 * becomes an entry keyed by server id, serversChanged announces the new list, and waitForServerId
 * answers from a fresh entry or waits for the next list. Age is measured by a clock the test can
 * replace, while the waiting itself takes real time.
 */
#include "core/network/lan_discovery_broadcaster.h"
#include "core/network/lan_discovery_listener.h"
#include "support/async_test.h"
#include "support/small_stack.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// The sender's address. It becomes the host in httpsUrl() and also replaces a missing host name.
const QHostAddress kFrom(QStringLiteral("127.0.0.9"));

// Binding to port 0 lets the system pick a free port. The socket closes on return, so the caller
// can bind that port itself.
quint16 freeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

} // namespace

TEST(LanDiscoveryListenerTest, BeaconAcceptance) {
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
        int port;
        QString institution;
        QString host;
    };
    // The fingerprint is padded with spaces on purpose: accepted rows must yield "AB12", so the
    // value is trimmed.
    const QByteArray fp = R"("cert_sha256":" AB12 ")";
    // The port must be a JSON number: 8765.7 is cut to 8765, while "8765" as text and 0 are
    // refused. A null counts as missing. Missing names are filled in with a default and the
    // sender's address, but a missing server id or fingerprint rejects the whole beacon.
    const Case cases[] = {
        {"full",
         R"({"app":"NIDORA_LAN_V1","server_id":"s1","institution_name":"Bölcsi","host_name":"FOGEP","port":8765,)" +
             fp + "}",
         true, 8765, QStringLiteral("Bölcsi"), QStringLiteral("FOGEP")},
        {"fractional port", R"({"app":"NIDORA_LAN_V1","server_id":"s1","port":8765.7,)" + fp + "}", true, 8765,
         QStringLiteral("ORMELA Főgép"), QStringLiteral("127.0.0.9")},
        {"port as text", R"({"app":"NIDORA_LAN_V1","server_id":"s1","port":"8765",)" + fp + "}", false, 0, {}, {}},
        {"no port", R"({"app":"NIDORA_LAN_V1","server_id":"s1",)" + fp + "}", false, 0, {}, {}},
        {"zero port", R"({"app":"NIDORA_LAN_V1","server_id":"s1","port":0,)" + fp + "}", false, 0, {}, {}},
        {"blank server id", R"({"app":"NIDORA_LAN_V1","server_id":"  ","port":1,)" + fp + "}", false, 0, {}, {}},
        {"no fingerprint", R"({"app":"NIDORA_LAN_V1","server_id":"s1","port":1})", false, 0, {}, {}},
        {"other app", R"({"app":"NIDORA_LAN_V2","server_id":"s1","port":1,)" + fp + "}", false, 0, {}, {}},
        {"not an object", R"(["NIDORA_LAN_V1"])", false, 0, {}, {}},
        {"not json", "NIDORA_LAN_V1", false, 0, {}, {}},
        {"bad utf-8", "{\"app\":\"NIDORA_LAN_V1\",\"server_id\":\"s\xff\",\"port\":1," + fp + "}", false, 0, {}, {}},
        {"null server id", R"({"app":"NIDORA_LAN_V1","server_id":null,"port":1,)" + fp + "}", false, 0, {}, {}},
        {"null fingerprint",
         R"({"app":"NIDORA_LAN_V1","server_id":"s1","port":1,"cert_sha256":null})",
         false,
         0,
         {},
         {}},
        {"null names read as missing",
         R"({"app":"NIDORA_LAN_V1","server_id":"s1","institution_name":null,"host_name":null,"port":1,)" + fp + "}",
         true, 1, QStringLiteral("ORMELA Főgép"), QStringLiteral("127.0.0.9")},
        {"nested server id",
         R"({"app":"NIDORA_LAN_V1","port":1,)" + fp + R"(,"server_id":)" + QByteArray(32000, '[') +
             QByteArray(32000, ']') + "}",
         false,
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = LanDiscoveryListener::parseBeacon(c.bytes, kFrom, now);
        ASSERT_EQ(s.has_value(), c.accepted);
        // A rejected beacon gives no server to look into; the check above has already settled the
        // case.
        if (!s) continue;
        EXPECT_EQ(s->port, c.port);
        EXPECT_EQ(s->certSha256, QStringLiteral("AB12"));
        EXPECT_EQ(s->institutionName, c.institution);
        EXPECT_EQ(s->hostName, c.host);
        EXPECT_EQ(s->httpsUrl(), QStringLiteral("https://127.0.0.9:%1").arg(c.port));
    }
}

TEST(LanDiscoveryListenerTest, OneEntryPerServerSortedByHostName) {
    LanDiscoveryListener listener;
    int emissions = 0;
    QObject::connect(&listener, &LanDiscoveryListener::serversChanged, [&emissions] { ++emissions; });
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [id, host, address] :
         {std::tuple{"s1", "bolcsi", "127.0.0.2"}, std::tuple{"s2", "Zold", "127.0.0.4"},
          std::tuple{"s1", "bolcsi", "127.0.0.3"}}) {
        DiscoveredServer s{id, "I", host, address, 8765, "AA", now};
        listener.accept(s);
    }
    const auto list = listener.currentServers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].hostName, QStringLiteral("Zold")); // upper case sorts first
    EXPECT_EQ(list[1].address, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(emissions, 3);
    // After dispose() a further accept must change nothing, so the count stays at 3.
    listener.dispose();
    listener.accept(list[0]);
    EXPECT_EQ(emissions, 3);
}

TEST(LanDiscoveryListenerTest, PruneAndWaitByAge) {
    QDateTime clock = QDateTime::currentDateTime();
    LanDiscoveryListener::Options o;
    // Held by reference, so the test ages entries by moving this variable. waitMs is not affected
    // by it and runs in real time.
    o.clock = [&clock] { return clock; };
    o.waitMs = 300;
    LanDiscoveryListener listener(o);
    int emissions = 0;
    QObject::connect(&listener, &LanDiscoveryListener::serversChanged, [&emissions] { ++emissions; });
    listener.accept(DiscoveredServer{"s1", "I", "h", "127.0.0.2", 8765, "AA", clock});
    emissions = 0;

    // Fresh: at once.
    clock = clock.addMSecs(7900);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(runSync(listener.waitForServerId("s1")).has_value());
    // Staying below the 300 ms wait shows that the entry was returned without waiting for it to
    // run out.
    EXPECT_LT(t.elapsed(), 250);
    // 8.5 s old: waits for the next list, which may still hold the old entry.
    clock = clock.addMSecs(600);
    // The entry is now 7900 + 600 = 8500 ms old: too old to be returned at once, too young to be
    // pruned. Accepting it again with its old time produces the new list that ends the wait.
    QTimer::singleShot(50, &listener, [&listener] {
        listener.prune();
        listener.accept(listener.currentServers()[0]);
    });
    t.restart();
    EXPECT_TRUE(runSync(listener.waitForServerId("s1")).has_value());
    // The timer fires after 50 ms; the lower bound leaves some slack and still proves that the
    // call waited.
    EXPECT_GE(t.elapsed(), 30);
    // Nothing within the wait: none.
    t.restart();
    EXPECT_FALSE(runSync(listener.waitForServerId("s9")).has_value());
    EXPECT_GE(t.elapsed(), 280);

    // Prune removes entries older than 10 s and emits only then.
    emissions = 0;
    listener.prune();
    EXPECT_EQ(emissions, 0);
    // 8500 + 1600 = 10100 ms, just past the 10 s limit.
    clock = clock.addMSecs(1600);
    listener.prune();
    EXPECT_EQ(emissions, 1);
    EXPECT_TRUE(listener.currentServers().empty());
}

// One datagram must not end a listening workstation: the listener runs on a small stack, hears a
// deeply nested beacon and then a good one.
TEST(LanDiscoveryListenerTest, ANestedBeaconIsIgnoredOnASmallStack) {
    runOnSmallStack([] {
        // Everything is created inside the lambda so that the datagrams are also handled on the
        // small stack.
        LanDiscoveryListener::Options o;
        o.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.udpPort = freeUdpPort();
        LanDiscoveryListener listener(o);
        listener.start();
        ASSERT_TRUE(listener.isRunning());
        // Ends at the open server_id value: the first datagram completes it with nested arrays,
        // the second with "s1".
        const QByteArray head = R"({"app":"NIDORA_LAN_V1","port":8765,"cert_sha256":"AB","server_id":)";
        QUdpSocket sender;
        const QHostAddress to(QStringLiteral("127.0.0.1"));
        // The 64000 brackets plus the head stay under the 65507 bytes a UDP datagram can carry
        // over IPv4, so the whole beacon arrives.
        sender.writeDatagram(head + QByteArray(32000, '[') + QByteArray(32000, ']') + "}", to, o.udpPort);
        sender.writeDatagram(head + R"("s1"})", to, o.udpPort);
        ASSERT_TRUE(waitUntil([&] { return !listener.currentServers().empty(); }, 5000));
        // One entry means the nested beacon left nothing behind.
        EXPECT_EQ(listener.currentServers().size(), 1u);
        EXPECT_EQ(listener.currentServers()[0].serverId, QStringLiteral("s1"));
        listener.dispose();
    });
}

TEST(LanDiscoveryListenerTest, TwoListenersHearOneLoopbackBeacon) {
    const quint16 udp = freeUdpPort();
    LanDiscoveryListener::Options o;
    o.udpPort = udp;
    // Both listeners use the same port, so they have to share it; the check that both are running
    // would catch an exclusive bind.
    LanDiscoveryListener a(o), b(o);
    a.start();
    b.start();
    ASSERT_TRUE(a.isRunning() && b.isRunning());
    LanDiscoveryBroadcaster::Options bo;
    bo.udpPort = udp;
    bo.destinations = [] { return QStringList{QStringLiteral("127.255.255.255")}; };
    LanDiscoveryBroadcaster beacon(
        QStringLiteral("srv-1"), [] { return QStringLiteral("Napsugár Bölcsőde"); }, 8765, QStringLiteral("AB"), bo);
    beacon.start();
    ASSERT_TRUE(waitUntil([&] { return !a.currentServers().empty() && !b.currentServers().empty(); }, 5000));
    EXPECT_EQ(a.currentServers()[0].institutionName, QStringLiteral("Napsugár Bölcsőde"));
    // The host comes from the datagram's source address and the port from the beacon's content.
    EXPECT_EQ(b.currentServers()[0].httpsUrl(), QStringLiteral("https://127.0.0.1:8765"));
    beacon.stop();
}
