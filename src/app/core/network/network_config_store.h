#pragma once

#include "core/network/network_models.h"

#include <QCoroTask>
#include <QString>

namespace nidora {

// The one reader and writer of network_config.json. The file holds the pair token, so it is
// written atomically and readable by its owner only.
class NetworkConfigStore {
public:
    static constexpr const char* fileName = "network_config.json";

    NetworkConfigStore() = delete;

    // network_config.json in `folder` (the application-data folder when empty); creates the folder.
    static QString resolveConfigFile(const QString& folder = {});
    // Reads and repairs the file; a missing or bad file is replaced by a fresh standalone
    // configuration. Only a failure to write that fresh file reaches the caller.
    static QCoro::Task<NetworkConfig> load(QString folder = {});
    static QCoro::Task<void> save(NetworkConfig config, QString folder = {});

    // The synchronous work of load and save (the file is a few hundred bytes).
    static NetworkConfig loadNow(const QString& folder = {});
    static void saveNow(const NetworkConfig& config, const QString& folder = {});
    // The saved text: two-space indent, keys in file order, no final line break.
    static QByteArray encode(const NetworkConfig& config);

    // Six digits, 100000–999999, uniform from a secure source.
    static QString generatePairingPin();
    // Mode standalone, two new UUIDs, port 8765, a new PIN, no paired main machine.
    static NetworkConfig fresh();
};

// The machine's own addresses.
class LocalNetworkInfo {
public:
    LocalNetworkInfo() = delete;
    // IPv4 interface addresses in interface order, without loopback and 169.254.x.x; never fails.
    static QCoro::Task<QStringList> listLocalIpv4Addresses();
    static QStringList listLocalIpv4AddressesNow();
};

} // namespace nidora
