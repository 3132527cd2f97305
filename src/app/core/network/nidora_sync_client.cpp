/*
 * Keeps one live WebSocket channel to the server open and turns its JSON messages into callbacks.
 * connectOnce makes a single attempt; success installs the socket and starts the pings, while
 * failure may search for a new address and then goes to scheduleReconnect, whose timer starts the
 * next attempt. A lost socket takes the same timer path through onLost. Because attempts are
 * coroutines that can outlive a start, a stop or the object itself, they compare generation_,
 * running_ and a guarded self pointer after waiting before they touch shared state.
 */
#include "core/network/nidora_sync_client.h"

#include "core/network/nidora_http_client.h"
#include "core/utils/json_reader.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace nidora {

NidoraSyncClient::NidoraSyncClient(std::shared_ptr<NidoraHttpClient> client, Callbacks callbacks, Timing timing,
                                   QObject* parent)
    : QObject(parent), client_(std::move(client)), callbacks_(std::move(callbacks)), timing_(timing) {
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, &NidoraSyncClient::runDetachedAttempt);
    connect(&pingTimer_, &QTimer::timeout, this, [this] {
        if (isConnected()) socket_->sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
    });
}

// Settling the pending attempt wakes its waiting coroutine. With running_ already false and the
// generation moved on, that coroutine cannot install a socket or arm the timer.
NidoraSyncClient::~NidoraSyncClient() {
    running_ = false;
    ++generation_;
    if (pending_) {
        pending_->settle(false);
        pending_.reset();
    }
    dropSocket(false);
}

bool NidoraSyncClient::isConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

std::optional<QUrl> NidoraSyncClient::channelUrl(const QString& baseUrl, const QString& token,
                                                 const QString& pairToken) {
    if (!baseUrl.startsWith(QLatin1String("https://"))) return std::nullopt;
    QUrl url(QStringLiteral("wss://") + baseUrl.mid(8) + QStringLiteral("/api/ws"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    q.addQueryItem(QStringLiteral("client_token"), QString::fromLatin1(QUrl::toPercentEncoding(pairToken)));
    url.setQuery(q);
    return url;
}

// Grows by two per attempt within 2 to 15: attempt 1 gives 2, attempt 3 gives 6, attempt 7 gives
// 14, and from attempt 8 on it stays at 15.
int NidoraSyncClient::delayForAttempt(int attempt) {
    return std::clamp(2 * attempt, 2, 15);
}

void NidoraSyncClient::status(ClientSyncConnectionStatus s) {
    if (callbacks_.onStatus) callbacks_.onStatus(s);
}

void NidoraSyncClient::dropSocket(bool close) {
    pingTimer_.stop();
    if (!socket_) return;
    // socket_ is cleared and the handlers are cut before closing, so signals raised by close or
    // abort cannot come back as a lost connection. Deletion is deferred because onLost gets here
    // from inside one of the socket's own signals.
    QWebSocket* s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    if (close)
        s->close();
    else
        s->abort();
    s->deleteLater();
}

QCoro::Task<void> NidoraSyncClient::start() {
    // An earlier run of this object ends first: one socket and one set of timers at a time.
    reconnectTimer_.stop();
    // Makes any attempt still suspended in connectOnce stale, so it cleans up its own socket and
    // leaves without scheduling a retry.
    ++generation_;
    if (pending_) {
        pending_->settle(false);
        pending_.reset();
    }
    dropSocket(false);
    running_ = true;
    attempt_ = 0;
    co_await connectOnce();
}

void NidoraSyncClient::runDetachedAttempt() {
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the first suspension. Nobody awaits
    // this task, so exceptions end here.
    [](QPointer<NidoraSyncClient> self) -> QCoro::Task<void> {
        try {
            if (self) co_await self->connectOnce();
        } catch (...) {}
    }(this);
}

QCoro::Task<void> NidoraSyncClient::connectOnce() {
    if (!running_) co_return;
    const std::optional<QString> token = client_->token();
    // Without a token no retry is scheduled; the channel stays down until start is called again.
    if (!token || token->isEmpty()) {
        status(ClientSyncConnectionStatus::Disconnected);
        co_return;
    }
    status(attempt_ == 0 ? ClientSyncConnectionStatus::Connecting : ClientSyncConnectionStatus::Reconnecting);
    // This attempt's own number. A later start, stop or attempt raises generation_, and the
    // mismatch tells this one that it has been overtaken.
    const quint64 generation = ++generation_;
    QPointer<NidoraSyncClient> self(this);
    // The local copy keeps the HTTP client alive across the waits even if this object is destroyed
    // meanwhile.
    auto client = client_;
    const std::optional<QUrl> url = channelUrl(client->baseUrl(), *token, client->pairToken());

    auto attempt = std::make_shared<Attempt>();
    attempt->done.start();
    pending_ = attempt;
    QPointer<QWebSocket> socket;
    QPointer<QObject> attemptScope;
    if (url) {
        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->setMaxAllowedIncomingMessageSize(NidoraHttpClient::kLiveMessageLimit);
        socket->setMaxAllowedIncomingFrameSize(NidoraHttpClient::kLiveMessageLimit);
        // The socket reports one refused handshake several times (error, disconnected, ...):
        // the first report settles the attempt, the rest find it settled.
        auto settle = [attempt](bool ok) { attempt->settle(ok); };
        const auto pinOk = [client, socket]() {
            return socket && client->acceptsCertificate(socket->sslConfiguration().peerCertificate().toDer());
        };
        // The first message can come in the same read as the handshake, before this coroutine resumes.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, attempt](const QString& text) {
            // Messages count only once the attempt has settled as good, which happens after the
            // certificate check. This connection outlives the attempt and serves the channel until
            // dropSocket or stop cuts it.
            if (attempt->ok && running_) handleMessage(text);
        });
        // The attempt's own handlers live in this scope and go with it once the attempt settled.
        attemptScope = new QObject(socket);
        connect(socket, &QWebSocket::sslErrors, socket, [socket, pinOk](const QList<QSslError>& errors) {
            if (pinOk()) socket->ignoreSslErrors(errors);
        });
        // The certificate is checked here as well, because sslErrors is not emitted for a
        // certificate that passes normal TLS validation; without this check such a certificate
        // would skip the comparison.
        connect(socket, &QWebSocket::connected, attemptScope, [settle, pinOk, socket] {
            if (pinOk())
                settle(true);
            else {
                settle(false);
                if (socket) socket->abort();
            }
        });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), attemptScope,
                [settle] { settle(false); });
        connect(socket, &QWebSocket::disconnected, attemptScope, [settle] { settle(false); });
        // Bounds the wait below when the socket reports neither success nor failure. As a child of
        // attemptScope, the timer disappears with it.
        auto* openTimer = new QTimer(attemptScope);
        openTimer->setSingleShot(true);
        connect(openTimer, &QTimer::timeout, attemptScope, [settle] { settle(false); });
        openTimer->start(timing_.connectTimeoutMs);

        QNetworkRequest request(*url);
        request.setSslConfiguration(NidoraHttpClient::pinnedTlsConfiguration());
        request.setTransferTimeout(timing_.connectTimeoutMs);
        socket->open(request);
    } else {
        attempt->settle(false); // only wss:// is ever opened
    }
    // The attempt may be settled already, for example when there was no usable URL, and then there
    // is nothing to wait for.
    if (!attempt->settled) {
        const QFuture<void> done = attempt->done.future();
        co_await done;
    }
    if (!self) co_return;
    // A start during the wait may have led to a newer attempt in pending_, which must stay.
    if (pending_ == attempt) pending_.reset();

    if (attempt->ok && socket && running_ && generation == generation_) {
        // Removes the attempt's handlers and its open timer before the lasting onLost handlers are
        // attached.
        delete attemptScope.data();
        socket_ = socket;
        // Back to zero, so the first retry after a later loss waits 2 units again.
        attempt_ = 0;
        status(ClientSyncConnectionStatus::Connected);
        pingTimer_.start(timing_.pingIntervalMs);
        QWebSocket* raw = socket;
        connect(socket, &QWebSocket::disconnected, this, [this, raw] { onLost(raw); });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, raw] { onLost(raw); });
        // A new channel starts without the presence sent on the old one, so the last known record
        // id is repeated.
        if (lastPresenceChildId_) sendPresence(lastPresenceChildId_);
        co_return;
    }
    // Reached by failed attempts and by successful ones that were overtaken. The socket never
    // became socket_, so dropSocket would not find it.
    if (socket) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
    if (!running_ || generation != generation_) co_return;
    if (callbacks_.tryRediscover) {
        // The copied callback stays valid while its coroutine runs, even if this object goes away.
        // A search that throws or finds nothing leaves the address unchanged, and the retry uses
        // the old one.
        auto rediscover = callbacks_.tryRediscover;
        std::optional<QString> found;
        try {
            found = co_await rediscover();
        } catch (...) {}
        if (!self) co_return;
        if (found && !found->trimmed().isEmpty()) client->updateConnection(*found);
    }
    // Checked again because start or stop may have run during the search.
    if (!running_ || generation != generation_) co_return;
    scheduleReconnect();
}

void NidoraSyncClient::scheduleReconnect() {
    if (!running_) return;
    status(ClientSyncConnectionStatus::Reconnecting);
    // Counted before the delay is computed, so the first retry is attempt 1. A non-zero count also
    // makes connectOnce report Reconnecting instead of Connecting.
    ++attempt_;
    const int delay = delayForAttempt(attempt_);
    scheduledDelays_.push_back(delay);
    reconnectTimer_.stop();
    reconnectTimer_.start(delay * timing_.delayUnitMs);
}

void NidoraSyncClient::onLost(QWebSocket* socket) {
    // One loss can raise both error and disconnected. The first report clears socket_, so the
    // second no longer matches and only one retry is scheduled.
    if (socket != socket_) return;
    dropSocket(false);
    if (running_) scheduleReconnect();
}

void NidoraSyncClient::handleMessage(const QString& text) {
    try {
        const QByteArray bytes = text.toUtf8();
        const db::Json j = json_reader::parse(bytes);
        if (j.is_discarded() || !j.is_object()) return;
        const auto typeIt = j.find("type");
        if (typeIt == j.end() || !typeIt->is_string()) return;
        const std::string type = typeIt->get<std::string>();
        // Values that are not strings are passed on as their JSON text, so a numeric id 42 becomes
        // "42".
        const auto textOf = [](const db::Json& v) {
            return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
        };
        if (type == "connected") {
            const auto it = j.find("session_id");
            sessionId_ = (it == j.end() || it->is_null()) ? std::nullopt : std::optional<QString>(textOf(*it));
            // A missing editors key yields JSON null, which emitPresence reports as an empty list.
            emitPresence(j.value("editors", db::Json()));
        } else if (type == "presence_update") {
            emitPresence(j.value("editors", db::Json()));
        } else if (type == "data_changed") {
            const auto e = j.find("entity");
            const auto id = j.find("entityId");
            const QString entity = (e == j.end() || e->is_null()) ? QString() : textOf(*e);
            const std::optional<QString> entityId =
                (id == j.end() || id->is_null()) ? std::nullopt : std::optional<QString>(textOf(*id));
            if (callbacks_.onDataChanged) callbacks_.onDataChanged(entity, entityId);
        }
    } catch (...) {
        // One bad message never ends the channel.
    }
}

void NidoraSyncClient::emitPresence(const db::Json& editors) {
    std::vector<PresenceEditor> list;
    if (editors.is_array())
        for (const db::Json& e : editors)
            if (e.is_object()) list.push_back(PresenceEditor::fromJson(e));
    if (callbacks_.onPresence) callbacks_.onPresence(list, sessionId_);
}

void NidoraSyncClient::sendPresence(const std::optional<QString>& childId) {
    // Stored before the connection check, so a change made while offline is sent once the channel
    // is back.
    lastPresenceChildId_ = childId;
    if (!isConnected()) return;
    db::Json m = db::Json::object();
    m["type"] = "presence";
    m["childId"] = childId ? db::Json(childId->toStdString()) : db::Json(nullptr);
    socket_->sendTextMessage(QString::fromStdString(m.dump()));
}

QCoro::Task<void> NidoraSyncClient::stop() {
    running_ = false;
    reconnectTimer_.stop();
    pingTimer_.stop();
    ++generation_;
    if (pending_) {
        pending_->settle(false);
        pending_.reset();
    }
    QPointer<NidoraSyncClient> self(this);
    QPointer<QWebSocket> s = socket_.data();
    // Shared state is cleared before the wait below, so code running meanwhile no longer sees the
    // closing socket.
    socket_ = nullptr;
    sessionId_.reset();
    if (s) {
        s->disconnect(this);
        if (s->state() != QAbstractSocket::UnconnectedState) {
            s->close();
            // Tested again because close may finish at once; waiting for a disconnected signal
            // already emitted would use up the full 2000 ms. That timeout also limits how long a
            // silent peer can hold up stop.
            if (s && s->state() != QAbstractSocket::UnconnectedState)
                co_await qCoro(s.data(), &QWebSocket::disconnected, std::chrono::milliseconds(2000));
        }
        if (s) s->deleteLater();
    }
    if (!self) co_return;
    status(ClientSyncConnectionStatus::Disconnected);
    // Clears the presence list for the receiver, since no further updates will arrive.
    if (callbacks_.onPresence) callbacks_.onPresence({}, std::nullopt);
}

} // namespace nidora
