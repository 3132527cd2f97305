/*
 * Sends a small JSON beacon over UDP at a fixed interval. start() binds a socket, sends the first
 * beacon at once and hands the repetition to timer_, whose timeout runs sendBeacon(). Each beat
 * builds the payload and asks for the destinations anew, so a changed institution name is
 * announced without a restart. socket_ doubles as the running flag: it is null before start(),
 * after stop() and after a failed bind.
 */
#include "core/network/lan_discovery_broadcaster.h"

#include "core/network/network_config_store.h"
#include "core/network/socket_ttl.h"

#include <QHostInfo>
#include <QUdpSocket>

#include <nlohmann/json.hpp>

namespace nidora {

namespace {
// One guard for the whole process, built on first use; while it is empty, sendBeacon() filters
// nothing.
std::function<bool(const QHostAddress&)>& sendGuard() {
    static std::function<bool(const QHostAddress&)> guard;
    return guard;
}
} // namespace

void LanDiscoveryBroadcaster::setSendGuard(std::function<bool(const QHostAddress&)> guard) {
    sendGuard() = std::move(guard);
}

LanDiscoveryBroadcaster::LanDiscoveryBroadcaster(QString serverId, std::function<QString()> institutionName, int port,
                                                 QString certSha256, Options options, QObject* parent)
    : QObject(parent), serverId_(std::move(serverId)), institutionName_(std::move(institutionName)), port_(port),
      certSha256_(std::move(certSha256)), options_(std::move(options)) {
    // Filled in here so that sendBeacon() can call destinations without testing it first.
    if (!options_.destinations)
        options_.destinations = [] { return broadcastDestinations(LocalNetworkInfo::listLocalIpv4AddressesNow()); };
    connect(&timer_, &QTimer::timeout, this, [this] { sendBeacon(); });
}

LanDiscoveryBroadcaster::~LanDiscoveryBroadcaster() = default;

QString LanDiscoveryBroadcaster::safeHostName() {
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("NIDORA-FOGEP") : name;
}

QStringList LanDiscoveryBroadcaster::broadcastDestinations(const QStringList& localAddresses) {
    QStringList out{QStringLiteral("255.255.255.255")};
    for (const QString& address : localAddresses) {
        const QStringList parts = address.split(QLatin1Char('.'));
        if (parts.size() != 4) continue;
        const QString candidate = parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".255");
        QHostAddress parsed;
        if (!parsed.setAddress(candidate) || parsed.protocol() != QAbstractSocket::IPv4Protocol) continue;
        if (!out.contains(candidate)) out << candidate;
    }
    return out;
}

QByteArray LanDiscoveryBroadcaster::payload() const {
    // ordered_json keeps the keys in the order they are added; the plain json type would sort
    // them.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["app"] = "NIDORA_LAN_V1";
    j["server_id"] = serverId_.toStdString();
    j["institution_name"] = (institutionName_ ? institutionName_() : QString()).toStdString();
    j["host_name"] = safeHostName().toStdString();
    j["port"] = port_;
    j["cert_sha256"] = certSha256_.toStdString();
    return QByteArray::fromStdString(j.dump());
}

void LanDiscoveryBroadcaster::start() {
    stop();
    try {
        auto socket = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick the sending port. On failure the local socket dies here and
        // socket_ stays null.
        if (!socket->bind(options_.bindAddress, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) return;
        // Must follow the bind, since the socket has no descriptor before it.
        setIpv4Ttl(socket->socketDescriptor(), 1);
        socket_ = std::move(socket);
        sendBeacon();
        timer_.start(options_.intervalMs);
    } catch (...) {
        socket_.reset();
    }
}

void LanDiscoveryBroadcaster::stop() {
    timer_.stop();
    if (socket_) socket_->close();
    socket_.reset();
}

void LanDiscoveryBroadcaster::sendBeacon() {
    if (!socket_) return;
    try {
        const QByteArray bytes = payload();
        const QStringList destinations = options_.destinations();
        for (const QString& d : destinations) {
            const QHostAddress address(d);
            if (address.isNull()) continue;
            if (sendGuard() && !sendGuard()(address)) continue;
            socket_->writeDatagram(bytes, address, options_.udpPort); // a failed send is ignored
        }
    } catch (...) {
        // The beacon never fails towards the server.
    }
}

} // namespace nidora
