#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QUdpSocket;

namespace nidora {

// One main machine heard on the LAN.
struct DiscoveredServer {
    QString serverId;
    QString institutionName;
    QString hostName;
    QString address; // where the last beacon came from
    int port = 0;
    QString certSha256;
    QDateTime lastSeen;

    QString httpsUrl() const { return QStringLiteral("https://%1:%2").arg(address, QString::number(port)); }
    friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

// Listens for main machines' beacons and keeps the ones heard in the last 10 seconds, one entry
// per server id. Several listeners of one machine share the port.
class LanDiscoveryListener : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultUdpPort = 8766;

    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        quint16 udpPort = kDefaultUdpPort;
        std::function<QDateTime()> clock; // local time; now when empty
        int pruneIntervalMs = 4000;
        int maxAgeMs = 10000;
        int freshAgeSecs = 8;
        int waitMs = 3000;
    };

    explicit LanDiscoveryListener(Options options = defaultOptions(), QObject* parent = nullptr);
    ~LanDiscoveryListener() override;
    static Options defaultOptions() { return Options(); }

    void start();
    void stop();
    // Stops; nothing is emitted afterwards.
    void dispose();
    bool isRunning() const { return socket_ != nullptr; }

    // By host name in code-unit order.
    std::vector<DiscoveredServer> currentServers() const;
    // At once when the entry is younger than 8 s; otherwise the first list within 3 s that holds it.
    QCoro::Task<std::optional<DiscoveredServer>> waitForServerId(QString serverId);

    // Reads one beacon; none when it is not one of ours or lacks what a workstation needs.
    static std::optional<DiscoveredServer> parseBeacon(const QByteArray& bytes, const QHostAddress& from,
                                                       const QDateTime& now);
    // Stores an accepted beacon as if it had arrived (also used by the receive path).
    void accept(DiscoveredServer server);
    void prune();

Q_SIGNALS:
    // The stream of server lists, after every accepted beacon and every prune that removed entries.
    void serversChanged(const std::vector<DiscoveredServer>& servers);

private:
    QDateTime now() const;
    void readPending();
    void emitServers();

    Options options_;
    std::unique_ptr<QUdpSocket> socket_;
    QHash<QString, DiscoveredServer> servers_;
    QTimer pruneTimer_;
    bool disposed_ = false;
};

} // namespace nidora
