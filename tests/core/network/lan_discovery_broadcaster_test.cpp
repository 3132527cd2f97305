/*
 * Checks where the discovery beacon is sent, its exact bytes and the guard that can hold a
 * datagram back. Real traffic stays on loopback, where a plain UDP socket plays the receiver. The
 * send guard is static and so shared by all broadcasters in the process, which is why the last
 * test installs a strict one again before it ends.
 */
#include "core/network/lan_discovery_broadcaster.h"
#include "support/async_test.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

TEST(LanDiscoveryBroadcasterTest, DestinationsAreTheGlobalBroadcastAndEachSlash24) {
    struct Case {
        QStringList local;
        QStringList expected;
    };
    const QString all = QStringLiteral("255.255.255.255");
    const Case cases[] = {
        {{}, {all}},
        {{"10.1.2.3"}, {all, "10.1.2.255"}},
        {{"192.168.1.5", "192.168.1.7", "10.0.0.1"}, {all, "192.168.1.255", "10.0.0.255"}},
        {{"1.2.3", "a.b.c.d", "300.1.1.1", ""}, {all}},
        {{"255.255.255.1"}, {all}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local.join(',').toStdString());
        EXPECT_EQ(LanDiscoveryBroadcaster::broadcastDestinations(c.local), c.expected);
    }
}

TEST(LanDiscoveryBroadcasterTest, SendsTheBeaconToLoopbackByteForByteEveryBeat) {
    QUdpSocket receiver;
    // A datagram to 127.255.255.255 is delivered locally to a socket bound to that address.
    ASSERT_TRUE(receiver.bind(QHostAddress(QStringLiteral("127.255.255.255")), 0));
    const quint16 udpPort = receiver.localPort();
    QString institution = QStringLiteral("Kék Bölcsőde");

    LanDiscoveryBroadcaster::Options o;
    o.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    o.udpPort = udpPort;
    o.destinations = [] { return QStringList{QStringLiteral("127.255.255.255")}; };
    o.intervalMs = 100;
    LanDiscoveryBroadcaster beacon(
        QStringLiteral("srv-1"), [&institution] { return institution; }, 8765, QStringLiteral("ABCDEF"), o);
    beacon.start();
    ASSERT_TRUE(beacon.isRunning());

    std::vector<QByteArray> got;
    const auto drain = [&] {
        while (receiver.hasPendingDatagrams()) got.push_back(receiver.receiveDatagram().data());
    };
    ASSERT_TRUE(waitUntil([&] {
        drain();
        return !got.empty();
    }));
    // Key order, missing spaces and raw UTF-8 in the name are all part of the comparison.
    const QByteArray expected = QByteArray(R"({"app":"NIDORA_LAN_V1","server_id":"srv-1","institution_name":")") +
                                "Kék Bölcsőde" + R"(","host_name":")" +
                                LanDiscoveryBroadcaster::safeHostName().toUtf8() +
                                R"(","port":8765,"cert_sha256":"ABCDEF"})";
    EXPECT_EQ(got.front(), expected);

    // The beacon asks its callback for the name, so a running beacon must pick up the change.
    // Beats with the old name may still come first, hence the wait on the newest datagram.
    institution = QStringLiteral("Új név");
    ASSERT_TRUE(waitUntil([&] {
        drain();
        return got.back().contains("Új név");
    }));
    beacon.stop();
    EXPECT_FALSE(beacon.isRunning());
}

TEST(LanDiscoveryBroadcasterTest, TheGuardStopsDatagramsLeavingLoopback) {
    std::vector<QString> refused;
    LanDiscoveryBroadcaster::setSendGuard([&refused](const QHostAddress& to) {
        if (!to.isLoopback()) refused.push_back(to.toString());
        return to.isLoopback();
    });
    LanDiscoveryBroadcaster::Options o;
    o.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    o.udpPort = 9;
    o.destinations = [] { return LanDiscoveryBroadcaster::broadcastDestinations({QStringLiteral("10.9.8.7")}); };
    LanDiscoveryBroadcaster beacon(
        QStringLiteral("s"), [] { return QString(); }, 1, QStringLiteral("A"), o);
    // No event loop runs between start and stop, so the first beat must go out without waiting for
    // the timer, and just once per destination.
    beacon.start();
    beacon.stop();
    EXPECT_EQ(refused, (std::vector<QString>{QStringLiteral("255.255.255.255"), QStringLiteral("10.9.8.255")}));
    // Back to the guard that fails a test.
    LanDiscoveryBroadcaster::setSendGuard([](const QHostAddress& to) {
        if (!to.isLoopback()) ADD_FAILURE() << "a test tried to send a datagram to " << to.toString().toStdString();
        return to.isLoopback();
    });
}
