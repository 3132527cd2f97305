#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QUdpSocket;

namespace nidora {

// Announces the main machine on the LAN: one compact JSON datagram to every destination every
// 2.5 s, time-to-live 1. Binding or sending failures are swallowed.
class LanDiscoveryBroadcaster : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultUdpPort = 8766;
    static constexpr int kIntervalMs = 2500;

    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        quint16 udpPort = kDefaultUdpPort;
        // The destinations of one beat; by default broadcastDestinations(the local addresses).
        std::function<QStringList()> destinations;
        int intervalMs = kIntervalMs;
    };

    LanDiscoveryBroadcaster(QString serverId, std::function<QString()> institutionName, int port, QString certSha256,
                            Options options, QObject* parent = nullptr);
    ~LanDiscoveryBroadcaster() override;

    void start();
    void stop();
    bool isRunning() const { return socket_ != nullptr; }

    // The beacon's bytes for the current institution name and host name.
    QByteArray payload() const;

    // 255.255.255.255, then each address's /24 ".255", without duplicates; unparsable ones skipped.
    static QStringList broadcastDestinations(const QStringList& localAddresses);
    // The machine's host name, "NIDORA-FOGEP" when it cannot be read.
    static QString safeHostName();

    // Called before every datagram with its destination; false drops it. Tests install one that
    // fails any test sending outside 127.0.0.0/8.
    static void setSendGuard(std::function<bool(const QHostAddress&)> guard);

private:
    void sendBeacon();

    QString serverId_;
    std::function<QString()> institutionName_;
    int port_;
    QString certSha256_;
    Options options_;
    std::unique_ptr<QUdpSocket> socket_;
    QTimer timer_;
};

} // namespace nidora
