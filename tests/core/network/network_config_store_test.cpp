/*
 * Plants configuration text in a temporary folder, lets the store load it, then compares the
 * returned configuration and what is left on disk. Loading can also write, so the disk is read
 * afterwards: text that reads well stays byte for byte, blank ids or a PIN of the wrong length are
 * repaired, and text that cannot be read as a configuration is replaced by a new standalone one.
 * Saving and file modes are checked on real files too, the PIN generator and the address list
 * without them.
 */
#include "core/network/network_config_store.h"
#include "core/network/tls_identity.h"
#include "core/utils/app_error.h"
#include "support/file_modes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <set>

using namespace nidora;

namespace {

QString filePath(const QTemporaryDir& dir) {
    return dir.filePath(QLatin1String(NetworkConfigStore::fileName));
}

// Returns nothing because ASSERT_TRUE can only leave a void function; a failed open is recorded,
// but the calling test runs on.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QUuid also parses the 38-character form in braces; the length of 36 (32 hex digits and 4
// hyphens) admits the bare form alone.
bool isUuid4(const QString& s) {
    const QUuid u(s);
    return !u.isNull() && u.version() == QUuid::Random && s.size() == 36;
}

// Compact text, while the store writes indented lines, so a rewrite that was not needed would show
// in the bytes even with the same values.
const char* kKnown = R"({"mode":"server","client_installation_id":"inst-1","server_id":"srv-1","server_port":9000,)"
                     R"("pairing_pin":"123456","paired_server_id":"p","paired_server_url":"https://127.0.0.1:1",)"
                     R"("paired_server_name":"Ház","pinned_cert_sha256":"AB","client_pair_token":"tok"})";

} // namespace

TEST(NetworkConfigStoreTest, LoadRepairsOrReplacesTheFile) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // none: no file
        bool fresh;                     // a new standalone configuration with new ids
        bool rewritten;
        const char* pin; // expected PIN, nullptr: any new six digits
        int port;
        NetworkMode mode;
    };
    // A PIN of five characters costs just the PIN, while a port given as text refuses the whole
    // file: ids, PIN and paired URL are lost with it. A PIN is kept by its length, so abcdef
    // stays. A port of 8765.9 loads as 8765, yet the file keeps 8765.9, since a value that could
    // be read is no ground for a rewrite.
    const Case cases[] = {
        {"no file", std::nullopt, true, true, nullptr, 8765, NetworkMode::Standalone},
        {"five-character PIN", R"({"client_installation_id":"i","server_id":"s","pairing_pin":"12345"})", false, true,
         nullptr, 8765, NetworkMode::Standalone},
        {"six non-digits kept", R"({"client_installation_id":"i","server_id":"s","pairing_pin":"abcdef"})", false,
         false, "abcdef", 8765, NetworkMode::Standalone},
        {"port as text",
         R"({"client_installation_id":"i","server_id":"s","pairing_pin":"123456","server_port":"8765",)"
         R"("paired_server_url":"https://x"})",
         true, true, nullptr, 8765, NetworkMode::Standalone},
        {"fractional port",
         R"({"client_installation_id":"i","server_id":"s","pairing_pin":"123456","server_port":8765.9})", false, false,
         "123456", 8765, NetworkMode::Standalone},
        {"null port", R"({"client_installation_id":"i","server_id":"s","pairing_pin":"123456","server_port":null})",
         false, false, "123456", 8765, NetworkMode::Standalone},
        {"mode in capitals", R"({"mode":"SERVER","client_installation_id":"i","server_id":"s","pairing_pin":"123456"})",
         false, false, "123456", 8765, NetworkMode::Standalone},
        {"mode as number", R"({"mode":3,"client_installation_id":"i","server_id":"s","pairing_pin":"123456"})", false,
         false, "123456", 8765, NetworkMode::Standalone},
        {"not JSON", "{nem json", true, true, nullptr, 8765, NetworkMode::Standalone},
        {"array", "[1,2]", true, true, nullptr, 8765, NetworkMode::Standalone},
        {"known", kKnown, false, false, "123456", 9000, NetworkMode::Server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.file) writeText(filePath(dir), *c.file);
        const NetworkConfig loaded = NetworkConfigStore::loadNow(dir.path());
        EXPECT_EQ(loaded.mode, c.mode);
        EXPECT_EQ(loaded.serverPort, c.port);
        if (c.pin)
            EXPECT_EQ(loaded.pairingPin, QString::fromUtf8(c.pin));
        else
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{5}$")).match(loaded.pairingPin).hasMatch())
                << loaded.pairingPin.toStdString();
        // The missing paired URL tells replacement from repair: the row with the port as text
        // holds a URL, which a repair would have kept.
        if (c.fresh) {
            EXPECT_TRUE(isUuid4(loaded.clientInstallationId));
            EXPECT_TRUE(isUuid4(loaded.serverId));
            EXPECT_NE(loaded.clientInstallationId, loaded.serverId);
            EXPECT_EQ(loaded.pairedServerUrl, std::nullopt);
        }
        // What was returned must be what was stored, or the new ids and PIN would change at the
        // next load. The row without a file is marked as rewritten, so *c.file is not reached with
        // nothing in it.
        const QByteArray onDisk = readText(filePath(dir));
        if (c.rewritten)
            EXPECT_EQ(onDisk, NetworkConfigStore::encode(loaded));
        else
            EXPECT_EQ(onDisk, *c.file);
    }
}

TEST(NetworkConfigStoreTest, BlankIdsAreRepairedAndTheRestKept) {
    QTemporaryDir dir;
    writeText(filePath(dir), R"({"client_installation_id":"   ","server_id":"","pairing_pin":"654321",)"
                             R"("paired_server_url":"https://127.0.0.1:8765"})");
    const NetworkConfig c = NetworkConfigStore::loadNow(dir.path());
    EXPECT_TRUE(isUuid4(c.clientInstallationId));
    EXPECT_TRUE(isUuid4(c.serverId));
    EXPECT_EQ(c.pairingPin, QStringLiteral("654321"));
    EXPECT_EQ(c.pairedServerUrl, QStringLiteral("https://127.0.0.1:8765"));
    EXPECT_EQ(NetworkConfigStore::loadNow(dir.path()), c); // repaired once, stable afterwards
}

TEST(NetworkConfigStoreTest, SavedTextIsExactAndOwnerOnly) {
    QTemporaryDir dir;
    NetworkConfig c = NetworkConfig::fromJson(db::Json::parse(kKnown));
    c.pairedServerName = QStringLiteral("Kék Bölcsőde");
    NetworkConfigStore::saveNow(c, dir.path());
    const QByteArray expected = "{\n"
                                "  \"mode\": \"server\",\n"
                                "  \"client_installation_id\": \"inst-1\",\n"
                                "  \"server_id\": \"srv-1\",\n"
                                "  \"server_port\": 9000,\n"
                                "  \"pairing_pin\": \"123456\",\n"
                                "  \"paired_server_id\": \"p\",\n"
                                "  \"paired_server_url\": \"https://127.0.0.1:1\",\n"
                                "  \"paired_server_name\": \"Kék Bölcsőde\",\n"
                                "  \"pinned_cert_sha256\": \"AB\",\n"
                                "  \"client_pair_token\": \"tok\"\n"
                                "}";
    EXPECT_EQ(readText(filePath(dir)), expected);
    const auto perms = QFileInfo(filePath(dir)).permissions();
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
    EXPECT_EQ(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ExeGroup),
              QFileDevice::Permissions());
    EXPECT_EQ(NetworkConfigStore::loadNow(dir.path()), c);
}

// Files already in the data folder (an installer's, a copied one) hold the PIN, the pair token and the
// server's key: reading them leaves them owner-only.
TEST(NetworkConfigStoreTest, LooseFilesAreTightenedWhenRead) {
    QTemporaryDir dir;
    writeText(filePath(dir), kKnown);
    const TlsIdentity made = TlsCertGenerator::loadOrCreateNow(QStringLiteral("NIDORA-a"), dir.path());
    const QString files[] = {filePath(dir), dir.filePath(QLatin1String(TlsCertGenerator::keyFileName)),
                             dir.filePath(QLatin1String(TlsCertGenerator::certFileName))};
    // Loosened after creation, so a mode of 0600 further down has to come from the two reads. If
    // this step failed, the final check would prove nothing, hence the ASSERT.
    for (const QString& file : files) ASSERT_TRUE(test::setMode(file, 0644));
    EXPECT_EQ(NetworkConfigStore::loadNow(dir.path()).pairingPin, QStringLiteral("123456"));
    // The same hash shows that the existing identity was loaded; a newly made one would say
    // nothing about tightening old files.
    EXPECT_EQ(TlsCertGenerator::loadOrCreateNow(QStringLiteral("NIDORA-a"), dir.path()).certSha256, made.certSha256);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(test::modeOf(file), 0600u);
    }
}

TEST(NetworkConfigStoreTest, UnwritableFolderFailsOnlyWhenAFreshFileIsNeeded) {
    QTemporaryDir dir;
    // A plain file where the folder should be: no rights (not even root's) make it writable.
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    writeText(notAFolder, "x");
    // No file can exist below a plain file, so a new configuration is needed and cannot be stored.
    // The load throws instead of handing out ids that the disk does not hold.
    EXPECT_THROW(NetworkConfigStore::loadNow(notAFolder), AppError);
}

TEST(NetworkConfigStoreTest, PinsAreSixDigitsWithoutLeadingZero) {
    // 2000 draws from 900000 possible values give about 2 repeats (2000² / 2 / 900000), so some
    // 1998 distinct PINs are expected and the limit of 1900 leaves room for chance.
    std::set<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString pin = NetworkConfigStore::generatePairingPin();
        ASSERT_EQ(pin.size(), 6);
        ASSERT_NE(pin[0], QLatin1Char('0'));
        bool ok = false;
        const int v = pin.toInt(&ok);
        // The range also catches a sign that toInt accepts: +12345 has six characters but reads as
        // 12345.
        ASSERT_TRUE(ok && v >= 100000 && v <= 999999) << pin.toStdString();
        seen.insert(pin);
    }
    EXPECT_GT(seen.size(), 1900u); // not a constant or a short cycle
}

// The result depends on the machine; with no address to list, the loop has nothing to check and
// the test passes.
TEST(LocalNetworkInfoTest, NeverListsLoopbackOrLinkLocal) {
    for (const QString& a : LocalNetworkInfo::listLocalIpv4AddressesNow()) {
        EXPECT_FALSE(a.startsWith(QLatin1String("127.")) || a.startsWith(QLatin1String("169.254."))) << a.toStdString();
        EXPECT_EQ(QHostAddress(a).protocol(), QAbstractSocket::IPv4Protocol);
    }
}
