/*
 * Loads, repairs and writes the network configuration as JSON text, and lists the machine's IPv4
 * addresses. Reading and writing resolve the path through the same function, so both create the
 * folder first and agree on the file. A load may itself write: it stores repaired ids or a
 * repaired PIN, or a new configuration when the file is missing or bad. The coroutine forms
 * contain no suspension point, so their disk and interface work runs to its end in one go.
 */
#include "core/network/network_config_store.h"

#include "core/database/app_database.h"
#include "core/network/secure_random.h"
#include "core/utils/app_error.h"
#include "core/utils/file_sync.h"
#include "core/utils/json_reader.h"
#include "core/utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QUuid>

namespace nidora {

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString folderOrDefault(const QString& folder) {
    return folder.isEmpty() ? AppDatabase::dataFolder() : folder;
}

} // namespace

QString NetworkConfigStore::resolveConfigFile(const QString& folder) {
    const QString dir = folderOrDefault(folder);
    QDir().mkpath(dir);
    return QDir(dir).filePath(QLatin1String(fileName));
}

QString NetworkConfigStore::generatePairingPin() {
    // Adding 100000 to a draw below 900000 gives six digits without padding: 0 becomes 100000 and
    // 899999 becomes 999999. The length test in loadNow relies on this.
    return QString::number(100000 + secure_random::uniform(900000));
}

NetworkConfig NetworkConfigStore::fresh() {
    NetworkConfig c;
    c.mode = NetworkMode::Standalone;
    c.clientInstallationId = newUuid();
    c.serverId = newUuid();
    c.serverPort = NetworkConfig::defaultServerPort;
    c.pairingPin = generatePairingPin();
    return c;
}

QByteArray NetworkConfigStore::encode(const NetworkConfig& config) {
    return QByteArray::fromStdString(config.toJson().dump(2));
}

void NetworkConfigStore::saveNow(const NetworkConfig& config, const QString& folder) {
    writeFileAtomically(resolveConfigFile(folder), encode(config), true);
}

NetworkConfig NetworkConfigStore::loadNow(const QString& folder) {
    const QString path = resolveConfigFile(folder);
    if (QFile::exists(path)) {
        // It holds the PIN and the pair token: an existing file left readable by others is tightened.
        files::restrictToOwner(path);
        try {
            QFile file(path);
            // The texts thrown in this block reach nobody; throwing only leads to the fresh
            // configuration below.
            if (!file.open(QIODevice::ReadOnly)) throw AppError(file.errorString());
            // The file is ours and small; anything bigger is not a configuration.
            if (file.size() > 1024 * 1024) throw AppError(QStringLiteral("túl nagy"));
            const QByteArray text = file.readAll();
            const db::Json json = json_reader::parse(text);
            if (json.is_discarded()) throw AppError(QStringLiteral("nem értelmezhető"));
            NetworkConfig c = NetworkConfig::fromJson(json);
            // Ids and PIN are repaired one by one, so a file that lacks only its PIN keeps its ids
            // and its pairing. fromJson has already trimmed these values, so an id made of blanks
            // counts as empty here.
            bool repaired = false;
            if (c.clientInstallationId.isEmpty()) {
                c.clientInstallationId = newUuid();
                repaired = true;
            }
            if (c.serverId.isEmpty()) {
                c.serverId = newUuid();
                repaired = true;
            }
            if (c.pairingPin.size() != 6) {
                c.pairingPin = generatePairingPin();
                repaired = true;
            }
            // Written back at once, because an id that was only returned would be generated anew
            // at the next load.
            if (repaired) saveNow(c, folder);
            return c;
        } catch (...) {
            // A bad file is replaced below without a message.
        }
    }
    // Nothing is carried over from a bad file: ids and PIN are new and the pairing is gone.
    NetworkConfig c = fresh();
    saveNow(c, folder);
    return c;
}

QCoro::Task<NetworkConfig> NetworkConfigStore::load(QString folder) {
    co_return loadNow(folder);
}

QCoro::Task<void> NetworkConfigStore::save(NetworkConfig config, QString folder) {
    saveNow(config, folder);
    co_return;
}

QStringList LocalNetworkInfo::listLocalIpv4AddressesNow() {
    QStringList out;
    try {
        // Held in a const local so that the range loop does not detach the shared list.
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& iface : interfaces) {
            const auto entries = iface.addressEntries();
            for (const QNetworkAddressEntry& entry : entries) {
                const QHostAddress ip = entry.ip();
                if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
                const QString text = ip.toString();
                // Addresses in this block are self-assigned when an interface was given none, so
                // they are of little use for reaching this machine.
                if (text.startsWith(QLatin1String("169.254."))) continue;
                out << text;
            }
        }
    } catch (...) {
        // What was collected so far.
    }
    return out;
}

QCoro::Task<QStringList> LocalNetworkInfo::listLocalIpv4Addresses() {
    co_return listLocalIpv4AddressesNow();
}

} // namespace nidora
