/*
 * Passes small JSON texts and hand-built values through the network types, all in memory. Reading
 * is lenient about the mode and about missing texts, which fall back to defaults, but strict about
 * the type and range of the port. Writing is compared as dumped text, so key order counts, and
 * several written values are read back and compared for equality. The last test builds a runtime
 * state from a configuration and filters its editors by child.
 */
#include "core/network/network_models.h"
#include "core/utils/app_error.h"

#include <gtest/gtest.h>

using namespace nidora;

namespace {

// Json::parse throws the library's own exception on malformed text, so the AppError expected in
// these tests has to come from fromJson, and the bad inputs must be valid JSON.
NetworkConfig read(const char* json) {
    return NetworkConfig::fromJson(db::Json::parse(json));
}

} // namespace

TEST(NetworkModeTest, CodesLabelsAndExactParsing) {
    struct Case {
        NetworkMode mode;
        const char* code;
        const char* label;
    };
    const Case cases[] = {{NetworkMode::Standalone, "standalone", "Önálló gép"},
                          {NetworkMode::Server, "server", "Főgép (Szerver)"},
                          {NetworkMode::Client, "client", "Munkaállomás (Kliens)"}};
    for (const Case& c : cases) {
        EXPECT_EQ(network_mode::code(c.mode), QString::fromUtf8(c.code));
        EXPECT_EQ(network_mode::label(c.mode), QString::fromUtf8(c.label));
        EXPECT_EQ(network_mode::fromCode(QString::fromUtf8(c.code)), c.mode);
    }
    // The match is exact in case and spaces, and a miss is no error: it reads as Standalone.
    for (const char* other : {"SERVER", "Client", " server", ""})
        EXPECT_EQ(network_mode::fromCode(QString::fromUtf8(other)), NetworkMode::Standalone) << other;
    EXPECT_EQ(network_mode::fromCode(std::nullopt), NetworkMode::Standalone);
}

TEST(NetworkConfigTest, ServerPortMustBeANumberOrMissing) {
    EXPECT_EQ(read(R"({"server_port": 8765.9})").serverPort, 8765);
    EXPECT_EQ(read(R"({"server_port": 9000})").serverPort, 9000);
    EXPECT_EQ(read(R"({"server_port": null})").serverPort, 8765);
    EXPECT_EQ(read(R"({})").serverPort, 8765);
    // The text "8765" and true are not converted to numbers. 1e300 is a number, but far outside
    // the range of int. The last two are valid JSON without being an object.
    for (const char* bad : {R"({"server_port": "8765"})", R"({"server_port": true})", R"({"server_port": [1]})",
                            R"({"server_port": 1e300})", "[]", "\"text\""})
        EXPECT_THROW(read(bad), AppError) << bad;
}

TEST(NetworkConfigTest, ModeIdsAndPairedFields) {
    EXPECT_EQ(read(R"({"mode": "SERVER"})").mode, NetworkMode::Standalone);
    EXPECT_EQ(read(R"({"mode": 3})").mode, NetworkMode::Standalone);
    EXPECT_EQ(read(R"({"mode": "client"})").mode, NetworkMode::Client);

    // The fields follow different rules: the ids are trimmed, so three spaces become empty; a
    // numeric PIN turns into text; the paired URL keeps its spaces. A null token and a missing
    // server id both read as none, and the unknown key is ignored.
    const NetworkConfig c = read(R"({"client_installation_id": "   ", "server_id": " s1 ", "pairing_pin": 123456,
                                     "paired_server_url": " https://10.0.0.2:8765 ", "client_pair_token": null,
                                     "unknown": 1})");
    EXPECT_EQ(c.clientInstallationId, QString());
    EXPECT_EQ(c.serverId, QStringLiteral("s1"));
    EXPECT_EQ(c.pairingPin, QStringLiteral("123456"));
    EXPECT_EQ(c.pairedServerUrl, QStringLiteral(" https://10.0.0.2:8765 ")); // not trimmed
    EXPECT_EQ(c.clientPairToken, std::nullopt);
    EXPECT_EQ(c.pairedServerId, std::nullopt);
}

TEST(NetworkConfigTest, WritesAllTenKeysInOrderAndReadsItBack) {
    NetworkConfig c;
    c.mode = NetworkMode::Server;
    c.clientInstallationId = QStringLiteral("inst");
    c.serverId = QStringLiteral("srv");
    c.serverPort = 9001;
    c.pairingPin = QStringLiteral("654321");
    c.pinnedCertSha256 = QStringLiteral("AB:CD");
    const db::Json j = c.toJson();
    // Unset values are written as null and not left out, so a reader finds the same ten keys
    // either way.
    EXPECT_EQ(j.dump(), R"({"mode":"server","client_installation_id":"inst","server_id":"srv","server_port":9001,)"
                        R"("pairing_pin":"654321","paired_server_id":null,"paired_server_url":null,)"
                        R"("paired_server_name":null,"pinned_cert_sha256":"AB:CD","client_pair_token":null})");
    EXPECT_EQ(NetworkConfig::fromJson(j), c);
}

TEST(NetworkConfigTest, ClientIsConfiguredOnlyWithUrlTokenAndPin) {
    NetworkConfig c;
    c.pairedServerUrl = QStringLiteral("https://10.0.0.2:8765");
    c.clientPairToken = QStringLiteral("token");
    c.pinnedCertSha256 = QStringLiteral("AB");
    EXPECT_TRUE(c.isClientConfigured());
    // URL and token stay set, so the certificate pin alone decides, and two spaces count as no
    // pin. The six-digit pairing PIN is not set in this test and plays no part.
    c.pinnedCertSha256 = QStringLiteral("  ");
    EXPECT_FALSE(c.isClientConfigured());
    c.pinnedCertSha256 = std::nullopt;
    EXPECT_FALSE(c.isClientConfigured());
}

TEST(NetworkListItemsTest, MissingValuesReadAsEmptyExceptTheDeviceName) {
    const PairedClientInfo p = PairedClientInfo::fromJson(db::Json::parse(R"({"client_id": "c1", "last_ip": null})"));
    EXPECT_EQ(p.clientId, QStringLiteral("c1"));
    EXPECT_EQ(p.deviceName, QStringLiteral("Munkaállomás"));
    EXPECT_EQ(p.tokenHash, QString());
    EXPECT_EQ(p.lastIp, QString());
    // The default name is written out like a received one, so the copy compares equal.
    EXPECT_EQ(PairedClientInfo::fromJson(p.toJson()), p);

    const PresenceEditor e = PresenceEditor::fromJson(db::Json::parse(R"({"session_id": "s", "child_id": "k"})"));
    EXPECT_EQ(e.deviceName, QString());
    EXPECT_EQ(PresenceEditor::fromJson(e.toJson()), e);

    ConnectedClientSession session;
    session.sessionId = QStringLiteral("s1");
    // Given in local time: toJson must convert it back to UTC before adding the Z, and pad 6
    // milliseconds to 006.
    session.connectedAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC).toLocalTime();
    const db::Json j = session.toJson();
    EXPECT_EQ(j["connected_at"], "2025-01-02T03:04:05.006Z");
    EXPECT_TRUE(j["editing_child_id"].is_null());
}

TEST(NetworkRuntimeStateTest, FreshStateAndEditorsOfOneChild) {
    NetworkConfig config;
    config.mode = NetworkMode::Client;
    NetworkRuntimeState s = NetworkRuntimeState::fresh(config);
    EXPECT_EQ(s.config.mode, NetworkMode::Client);
    EXPECT_FALSE(s.serverRunning);
    EXPECT_EQ(s.serverPort, 8765);
    EXPECT_EQ(s.clientSyncStatus, ClientSyncConnectionStatus::Disconnected);

    // The first text is the session id and the last the child id; k1 matches s1 and s3, which must
    // come back in list order.
    s.otherEditors = {{"s1", "a", "A", "gép1", "k1"}, {"s2", "b", "B", "gép2", "k2"}, {"s3", "c", "C", "gép3", "k1"}};
    const auto editors = s.editorsForChild(QStringLiteral("k1"));
    ASSERT_EQ(editors.size(), 2u);
    EXPECT_EQ(editors[0].sessionId, QStringLiteral("s1"));
    EXPECT_EQ(editors[1].sessionId, QStringLiteral("s3"));
}
