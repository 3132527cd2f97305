/*
 * Keeps a table of servers heard over UDP, keyed by server id. A datagram goes from readPending()
 * through parseBeacon() to accept(), which stores it and emits the whole sorted list; prune(),
 * driven by a timer, drops entries that were not refreshed. waitForServerId() answers from the
 * table or watches those same emissions. stop() keeps the table and allows a new start(), while
 * dispose() is final.
 */
#include "core/network/lan_discovery_listener.h"

#include "core/database/table_spec.h"
#include "core/utils/json_reader.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QNetworkDatagram>
#include <QPointer>
#include <QStringDecoder>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>

namespace nidora {

LanDiscoveryListener::LanDiscoveryListener(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    connect(&pruneTimer_, &QTimer::timeout, this, &LanDiscoveryListener::prune);
}

LanDiscoveryListener::~LanDiscoveryListener() {
    stop();
}

QDateTime LanDiscoveryListener::now() const {
    return options_.clock ? options_.clock() : QDateTime::currentDateTime();
}

void LanDiscoveryListener::start() {
    stop();
    if (disposed_) return;
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(options_.bindAddress, options_.udpPort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return; // a listener that cannot bind hears nothing; the table stays
    connect(socket.get(), &QUdpSocket::readyRead, this, &LanDiscoveryListener::readPending);
    socket_ = std::move(socket);
    pruneTimer_.start(options_.pruneIntervalMs);
}

void LanDiscoveryListener::stop() {
    pruneTimer_.stop();
    if (socket_) {
        // Disconnected before closing, so nothing the socket emits on its way out can reach
        // readPending().
        socket_->disconnect(this);
        socket_->close();
        socket_.reset();
    }
}

void LanDiscoveryListener::dispose() {
    stop();
    disposed_ = true;
}

std::optional<DiscoveredServer> LanDiscoveryListener::parseBeacon(const QByteArray& bytes, const QHostAddress& from,
                                                                  const QDateTime& now) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: it is the conversion to QString that decodes the bytes and sets
    // hasError(), so this variable is needed although its text is not.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    Q_UNUSED(text);
    const db::Json j = json_reader::parse(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto app = j.find("app");
    if (app == j.end() || !app->is_string() || app->get<std::string>() != "NIDORA_LAN_V1") return std::nullopt;
    // Gives nothing for a missing or null key, so the caller's default applies. Other non-string
    // values become their JSON text, for example 42 becomes "42".
    const auto textOf = [&j](const char* key) -> std::optional<QString> {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) return std::nullopt;
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        return QString::fromStdString(it->dump());
    };
    QHostAddress source = from;
    bool ok = false;
    const quint32 v4 = from.toIPv4Address(&ok);
    if (ok) source = QHostAddress(v4);

    DiscoveredServer s;
    s.serverId = textOf("server_id").value_or(QString()).trimmed();
    const auto port = j.find("port");
    if (port != j.end()) {
        if (!port->is_number()) return std::nullopt;
        const double p = port->get<double>();
        // The range is checked before the cast, because converting an out-of-range double to int
        // is undefined. 8765.9 becomes 8765, and 0.5 becomes 0, which is refused below.
        if (!std::isfinite(p) || p > 65535 || p < -65535) return std::nullopt;
        s.port = int(std::trunc(p));
    }
    s.certSha256 = textOf("cert_sha256").value_or(QString()).trimmed();
    // A beacon without a port also ends here, since s.port is still 0.
    if (s.serverId.isEmpty() || s.port <= 0 || s.certSha256.isEmpty()) return std::nullopt;
    s.address = source.toString();
    s.institutionName = textOf("institution_name").value_or(QStringLiteral("ORMELA Főgép"));
    s.hostName = textOf("host_name").value_or(s.address);
    s.lastSeen = now;
    return s;
}

void LanDiscoveryListener::readPending() {
    // Drains the queue, as one readyRead may stand for several datagrams. socket_ is tested on
    // every round because a serversChanged handler may call stop() from within accept().
    while (socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram(64 * 1024);
        if (!d.isValid()) continue;
        if (auto s = parseBeacon(d.data(), d.senderAddress(), now())) accept(std::move(*s));
    }
}

void LanDiscoveryListener::accept(DiscoveredServer server) {
    // Copied first, because the struct that holds it is moved away in the next statement. A later
    // beacon with the same id replaces the entry, so a new address takes over.
    const QString id = server.serverId;
    servers_.insert(id, std::move(server));
    emitServers();
}

void LanDiscoveryListener::prune() {
    const QDateTime cutoff = now().addMSecs(-options_.maxAgeMs);
    const qsizetype before = servers_.size();
    // An entry exactly maxAgeMs old stays. With the defaults, one last seen at 12:00:00 survives a
    // prune at 12:00:10 and goes at the next one, 12:00:14.
    servers_.removeIf([&cutoff](const auto& it) { return it.value().lastSeen < cutoff; });
    if (servers_.size() != before) emitServers();
}

void LanDiscoveryListener::emitServers() {
    if (disposed_) return;
    Q_EMIT serversChanged(currentServers());
}

std::vector<DiscoveredServer> LanDiscoveryListener::currentServers() const {
    std::vector<DiscoveredServer> out(servers_.begin(), servers_.end());
    std::sort(out.begin(), out.end(), [](const DiscoveredServer& a, const DiscoveredServer& b) {
        return QStringView(a.hostName).compare(QStringView(b.hostName), Qt::CaseSensitive) < 0;
    });
    return out;
}

QCoro::Task<std::optional<DiscoveredServer>> LanDiscoveryListener::waitForServerId(QString serverId) {
    const auto it = servers_.constFind(serverId);
    // With the default of 8, an entry heard 7 seconds ago is returned at once, and one heard 8
    // seconds ago has to be heard again.
    if (it != servers_.constEnd() && it->lastSeen.secsTo(now()) < options_.freshAgeSecs) co_return *it;
    QPointer<LanDiscoveryListener> self(this);
    auto result = std::make_shared<std::optional<DiscoveredServer>>();
    auto done = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Declared after timer, so it is destroyed first and takes along the connection whose lambda
    // refers to timer.
    QObject scope;
    connect(this, &LanDiscoveryListener::serversChanged, &scope,
            [result, done, serverId, &timer](const std::vector<DiscoveredServer>& list) {
                if (*done) return;
                for (const DiscoveredServer& s : list)
                    if (s.serverId == serverId) {
                        *result = s;
                        *done = true;
                        timer.stop();
                        timer.setInterval(0);
                        timer.start(); // wakes the wait below at once
                        return;
                    }
            });
    timer.start(options_.waitMs);
    // QCoro's timer awaiter: a signal awaiter would bind the private signal tag to null.
    co_await timer;
    *done = true;
    // Only locals are used after the wait, so the listener may be destroyed meanwhile; the timer
    // still runs out and the result stays empty if nothing was found.
    co_return std::optional<DiscoveredServer>(*result);
}

} // namespace nidora
