/*
 * Serves the main machine's HTTPS API and live channel to paired workstations. An encrypted socket
 * becomes an HttpConnection; its head decides the body limit or a WebSocket upgrade, and a
 * complete request passes pipeline(), which checks the device token, then the bearer session, then
 * routes. Sessions, live channels and pending upgrades live in memory and end with stop(), while
 * the paired devices are kept as one JSON setting. Most methods are coroutines on shared members,
 * so after a co_await they check that the server still exists and look entries up again instead of
 * trusting an old iterator.
 */
#include "core/network/nidora_lan_server.h"

#include "core/auth/local_auth_repository.h"
#include "core/database/app_database.h"
#include "core/database/sqlite.h"
#include "core/network/http_connection.h"
#include "core/network/lan_routes.h"
#include "core/network/network_errors.h"
#include "core/network/network_serializers.h"
#include "core/network/secure_random.h"
#include "core/network/tls_listener.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/utils/app_error.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/json_reader.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include <QDir>
#include <QNetworkProxy>
#include <QSet>
#include <QSslSocket>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace nidora {

namespace {

const QString kDefaultDeviceName = QStringLiteral("Munkaállomás");
const QString kDefaultInstitution = QStringLiteral("DEMÓ intézmény");
const QString kDeviceRefused = QStringLiteral(
    "Ez a munkaállomás nincs párosítva (vagy eltávolították a Főgépről). Párosítsd újra a Hálózat beállításokban!");
// NidoraHttpClient declares its own text for this answer, sessionExpiredMessage(), and its
// noteRefusal takes the message beside the status, so a change of wording here concerns the client
// too.
const QString kSessionRefused = QStringLiteral("Lejárt munkamenet – kérjük, jelentkezz be újra.");
const QString kLiveRefused = QStringLiteral("Érvénytelen vagy lejárt munkamenet.");
const QString kBacklogged = QStringLiteral("A munkaállomás nem olvassa az üzeneteket.");
// How long a closed channel may still deliver its backlog and the close frame.
constexpr int kCloseGraceMs = 5000;

// The default stands in only when the setting yields no value at all; an empty name that find()
// does return is passed on as it is.
QString institutionFrom(const SettingsMap& settings) {
    return settings.find(QStringLiteral("institution_name")).value_or(kDefaultInstitution);
}

// A missing key and an explicit null both give the fallback, and other JSON types are turned into
// text. An empty string is not replaced, so a caller that needs a non-empty value has to test for
// it, as pair() does with the device name.
QString textOf(const db::Json& body, const char* key, const QString& fallback = {}) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    return jsonTextForm(*it);
}

// Starts a coroutine from a slot; it catches everything itself.
void detach(QCoro::Task<void> task) {
    // Destroying a QCoro task does not cancel it: the coroutine has already run to its first
    // suspension and carries on from there by itself. Nobody receives its result.
    Q_UNUSED(task);
}

// The account columns that validateBearer reads afresh. They are plain copies, so nothing of the
// statement has to outlive the database job.
struct UserState {
    bool active = false;
    QString role;
    QString fullName;
};

} // namespace

NidoraLanServer::NidoraLanServer(std::shared_ptr<AppDatabase> database, std::shared_ptr<LocalNidoraRepository> main,
                                 std::shared_ptr<LocalAuthRepository> auth,
                                 std::shared_ptr<LocalGroupJournalRepository> journal, QString serverId,
                                 std::function<QString()> pairingPinReader, ChangeCallback onMutation,
                                 std::function<void()> onStats, Options options, QObject* parent)
    : QObject(parent), database_(std::move(database)), main_(std::move(main)), auth_(std::move(auth)),
      journal_(std::move(journal)), serverId_(std::move(serverId)), pairingPinReader_(std::move(pairingPinReader)),
      onMutation_(std::move(onMutation)), onStats_(std::move(onStats)), options_(std::move(options)),
      institutionName_(kDefaultInstitution) {
    // NonSecureMode because the sockets handed to handleConnection() are already encrypted by the
    // TlsListener. This object performs the WebSocket handshake on them and does not listen on a
    // port of its own.
    webSockets_ = std::make_unique<QWebSocketServer>(QStringLiteral("Nidora"), QWebSocketServer::NonSecureMode);
    webSockets_->setHandshakeTimeout(options_.handshakeTimeoutMs);
    connect(webSockets_.get(), &QWebSocketServer::newConnection, this, &NidoraLanServer::onWebSocketConnections);
    // A session also runs out while nobody calls: its live channel must not outlive it.
    sessionSweep_.setInterval(60 * 1000);
    // The timer is only prepared here; start() runs it and stop() halts it. With one sweep a
    // minute, a channel nobody writes to closes at most about a minute after its session has
    // expired.
    connect(&sessionSweep_, &QTimer::timeout, this, &NidoraLanServer::closeEndedLiveChannels);
}

NidoraLanServer::~NidoraLanServer() {
    // The beacon goes first because the name callback it was given reads institutionName_ through
    // this.
    beacon_.reset();
    // Sockets and connections going down with us must not call back into a half-destroyed server.
    for (QObject* child : children()) child->disconnect(this);
    // The records are moved out before any socket is aborted, so nothing that runs during an abort
    // finds a channel in connections_. The sockets themselves are children of this object and are
    // deleted with it.
    const std::vector<WsConnection> open = std::move(connections_);
    connections_.clear();
    for (const WsConnection& c : open)
        if (c.socket) c.socket->abort();
    abortClosingLive();
}

// Session expiry, lockouts, upgrade ages and connection times all use this clock, so a clock set
// in the options moves them together. The stamps in the paired list come from HuDateUtils and do
// not follow it.
QDateTime NidoraLanServer::now() const {
    return options_.clock ? options_.clock() : QDateTime::currentDateTime();
}

QString NidoraLanServer::templatesFolder() const {
    const QString base = options_.dataFolder.isEmpty() ? AppDatabase::dataFolder() : options_.dataFolder;
    return QDir(base).filePath(QStringLiteral("templates"));
}

// The port really in use, or 0 while not listening. After start(0), where the system picks a free
// port, this is the way to learn which one it was.
int NidoraLanServer::port() const {
    return listener_ ? int(listener_->serverPort()) : 0;
}

int NidoraLanServer::handshakesInProgress() const {
    return listener_ ? listener_->handshakesInProgress() : 0;
}

void NidoraLanServer::callStats() {
    if (onStats_) onStats_();
}

// --- Lifecycle ----------------------------------------------------------------------------------

QCoro::Task<void> NidoraLanServer::start(int port) {
    QPointer<NidoraLanServer> self(this);
    // A start on a running server is a restart: the old listener, channels and sessions go first,
    // so listener_ is null from here until the new one is listening.
    co_await stop();
    if (!self) co_return;
    // The identity is loaded once and kept for the life of this object. Workstations pin its
    // certificate, so a restart has to present the same one or they would refuse the connection.
    if (!identity_) {
        const QString commonName = QStringLiteral("NIDORA-") + LanDiscoveryBroadcaster::safeHostName();
        TlsIdentity id = co_await TlsCertGenerator::loadOrCreate(commonName, options_.dataFolder);
        if (!self) co_return;
        identity_ = std::move(id);
    }
    const QSslConfiguration conf = identity_->toSecurityContext();
    // The listener runs the handshakes itself: QSslServer's own count of them cannot be trusted.
    auto listener = std::make_unique<TlsListener>(conf, options_.handshakeTimeoutMs);
    // Without this the application's proxy setting would also apply to the listening socket, and
    // listening through a proxy that cannot do it fails.
    listener->setProxy(QNetworkProxy::NoProxy);
    // The owner puts the port and its own words in front: the socket's text is the whole failure.
    if (!listener->listen(options_.bindAddress, quint16(port))) throw AppError(listener->errorString());
    connect(listener.get(), &TlsListener::encrypted, this, &NidoraLanServer::onEncrypted);
    // Stored only after listening has succeeded. A failed listen has thrown by now with listener_
    // still null, so port() gives 0 and the server counts as stopped. No event is processed
    // between the connect above and this line, so onEncrypted finds it set.
    listener_ = std::move(listener);
    sessionSweep_.start();

    try {
        // The coroutine holds its own reference because the server, and main_ with it, may be
        // destroyed during the wait. The same local copy stands before the other awaited calls on
        // main_, auth_ and database_.
        auto main = main_;
        const SettingsMap settings = co_await main->getSettings();
        if (!self) co_return;
        institutionName_ = institutionFrom(settings);
    } catch (...) {
        // The beacon then carries the default name until a change passes through.
    }
    if (!listener_) co_return; // stopped meanwhile
    // The name is passed as a callback, so a later rename is picked up without a new beacon. The
    // member port() is used, not the parameter, because the parameter may be 0 while the beacon
    // has to announce the real port.
    beacon_ = std::make_unique<LanDiscoveryBroadcaster>(
        serverId_, [this] { return institutionName_; }, this->port(), identity_->certSha256, options_.beacon);
    beacon_->start();
    callStats();
}

// Works on a server that is not running as well, since each step accepts an empty or null member.
// It has no suspension point: a caller that awaits it finds everything done at once, with no other
// event in between.
QCoro::Task<void> NidoraLanServer::stop() {
    sessionSweep_.stop();
    if (beacon_) beacon_->stop();
    beacon_.reset();
    // Emptied before the closes, because a closing socket can signal disconnected and lead to
    // dropConnection(). That then finds nothing, and no presence round goes out for each channel
    // of a server that is going down.
    const std::vector<WsConnection> snapshot = std::move(connections_);
    connections_.clear();
    for (const WsConnection& c : snapshot) {
        if (!c.socket) continue;
        c.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Főgép leállt"));
    }
    abortClosingLive();
    // Bearer tokens end here, so after a restart users have to sign in again. The pairings stay
    // valid because they are stored in the settings, and the failure counters are not reset, so a
    // lockout outlasts a stop and start.
    sessions_.clear();
    pendingUpgrades_.clear();
    if (listener_) {
        // listener_ becomes null before the shutdown, so a socket that still reports itself
        // encrypted is aborted by onEncrypted instead of getting a connection.
        std::unique_ptr<TlsListener> listener = std::move(listener_);
        listener->shutDown();
        // Requests in progress are dropped with their connections.
        const auto open = findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly);
        // Deleted later, not at once, because a signal of the connection may still be on the
        // stack. When it goes, the QPointer held by its running request turns null and the
        // finished reply is dropped.
        for (HttpConnection* c : open) c->deleteLater();
        // The same care for the listener: ownership leaves the unique_ptr and the event loop
        // deletes it, after signals still being delivered have returned.
        listener.release()->deleteLater();
    }
    callStats();
    co_return;
}

// --- Connections and requests -------------------------------------------------------------------

void NidoraLanServer::onEncrypted(QSslSocket* socket) {
    // The handshake can finish after stop() has taken the listener away. The socket has no other
    // owner at this point, so it is ended and deleted here.
    if (!listener_) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Being a child of the server is what lets stop() find the connection. It reports in two
    // steps: onHead must first accept a body limit, answer, or take the socket for an upgrade, and
    // the whole request then arrives in handleRequest.
    auto* connection = new HttpConnection(socket, options_.headTimeoutMs, this);
    connect(connection, &HttpConnection::headReceived, this, [this, connection] { onHead(connection); });
    connect(connection, &HttpConnection::requestReceived, this,
            [this, connection] { detach(handleRequest(QPointer<HttpConnection>(connection))); });
}

void NidoraLanServer::onHead(HttpConnection* connection) {
    const HttpRequest& r = connection->request();
    if (r.path == "/api/ws") {
        detach(handleWebSocket(QPointer<HttpConnection>(connection)));
        return;
    }
    // A chunked body states no length, so it counts as large whatever its real size. Reading
    // contentLength relies on it being set whenever there is a body that is not chunked; keep the
    // order of these tests.
    if (!r.hasBody() || (!r.chunked && *r.contentLength <= quint64(kSmallBodyLimit))) {
        connection->acceptBody(kSmallBodyLimit);
        return;
    }
    // More than a small body is read only for a paired device with a signed-in user.
    detach(decideLargeBody(QPointer<HttpConnection>(connection)));
}

// Runs both token checks on the head alone, before the body is read. Their outcome only picks the
// limit: a refused device or user keeps the small one and gets no answer here. pipeline() repeats
// the checks once the body is in, as a session can end during a long upload.
QCoro::Task<void> NidoraLanServer::decideLargeBody(QPointer<HttpConnection> connection) {
    QPointer<NidoraLanServer> self(this);
    try {
        // A copy, since the connection may be deleted while the checks wait and its request would
        // go with it.
        const HttpRequest head = connection->request();
        qint64 limit = kSmallBodyLimit;
        const auto deviceHeader = head.header("x-nidora-client-token");
        const std::optional<QString> candidate =
            deviceHeader ? std::optional<QString>(QString::fromUtf8(*deviceHeader)) : std::nullopt;
        const auto device = co_await validateClientToken(candidate);
        if (self && connection && device) {
            const auto session = co_await validateBearer(head.header("authorization"), std::nullopt, *device);
            if (session) {
                const bool templateUpload = head.method.toUpper() == "PUT" && head.path.startsWith("/api/templates/");
                limit = templateUpload ? kTemplateBodyLimit : kSignedInBodyLimit;
            }
        }
        if (connection) connection->acceptBody(limit);
    } catch (...) {
        if (connection) connection->respondJsonError(500, QStringLiteral("Szerverhiba: a kérés nem olvasható."));
    }
}

// The end of the line for errors: whatever pipeline() throws becomes a reply, because no caller
// looks at this detached task. The first matching handler wins, so conflicts and malformed
// requests, which have their own replies, must stay above the general types that answer 500.
QCoro::Task<void> NidoraLanServer::handleRequest(QPointer<HttpConnection> connection) {
    if (!connection) co_return;
    QPointer<NidoraLanServer> self(this);
    HttpRequest request = connection->request();
    LanReply reply;
    try {
        reply = co_await pipeline(std::move(request));
    } catch (const OptimisticConflictException& e) {
        reply = conflictReply(e);
    } catch (const MalformedRequest& e) {
        reply = LanReply::error(400, e.message());
    } catch (const AppError& e) {
        reply = LanReply::error(500, QStringLiteral("Szerverhiba: ") + e.message());
    } catch (const std::exception& e) {
        reply = LanReply::error(500, QStringLiteral("Szerverhiba: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        reply = LanReply::error(500, QStringLiteral("Szerverhiba: ismeretlen hiba."));
    }
    // The client may have hung up meanwhile: then the answer is dropped.
    if (connection) connection->respond(reply.status, reply.contentType, reply.body);
}

// The order of the tests is the access rule. Health and pairing need no token, sign-in and the
// default password query need a paired device, and everything below the bearer check needs a
// signed-in user too. A new endpoint gets its protection from where it is placed.
QCoro::Task<LanReply> NidoraLanServer::pipeline(HttpRequest request) {
    QPointer<NidoraLanServer> self(this);
    const QByteArray method = request.method.toUpper();
    const QByteArray path = request.path;

    if (method == "GET" && path == "/api/health") co_return co_await healthReply();
    if (method == "POST" && path == "/api/pair") co_return co_await pair(std::move(request));

    const auto deviceHeader = request.header("x-nidora-client-token");
    const std::optional<QString> candidate =
        deviceHeader ? std::optional<QString>(QString::fromUtf8(*deviceHeader)) : std::nullopt;
    const std::optional<PairedClientInfo> device = co_await validateClientToken(candidate);
    if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
    if (!device) co_return LanReply::error(401, kDeviceRefused);

    if (method == "POST" && path == "/api/auth/login") co_return co_await signIn(std::move(request), *device);
    if (method == "GET" && path == "/api/auth/default-admin") {
        auto auth = auth_;
        const bool hasDefault = co_await auth->hasDefaultAdminPassword();
        db::Json j = db::Json::object();
        j["hasDefault"] = hasDefault;
        co_return LanReply::json(200, j);
    }

    // No query token is passed, so ordinary requests are accepted by the Authorization header
    // alone; a token in the URL works only for the live channel.
    const std::optional<BearerSession> session =
        co_await validateBearer(request.header("authorization"), std::nullopt, *device);
    if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
    if (!session) co_return LanReply::error(401, kSessionRefused);

    if (method == "POST" && path == "/api/auth/logout") {
        // The session has to be gone before the next call, which closes just those channels whose
        // session it can no longer find or finds expired.
        sessions_.remove(session->token);
        closeEndedLiveChannels();
        co_return LanReply::ok();
    }

    // The context lives in this coroutine's frame, so it stays valid until the route handler has
    // finished. A handler result of none means that no route matched, and becomes the 404 below.
    LanRouteContext ctx{self, request, pathSegments(path), *session, main_, auth_, journal_, templatesFolder()};
    std::optional<LanReply> routed = co_await routeLanRequest(ctx);
    if (routed) co_return std::move(*routed);
    co_return LanReply::error(404, QStringLiteral("Ismeretlen végpont: ") + QString::fromLatin1(method) +
                                       QLatin1Char(' ') + QString::fromUtf8(path));
}

// Answered without any token, since a workstation has to identify the main machine and see its
// certificate hash before it can pair. A failure to read the settings is not caught here and
// becomes a 500 in handleRequest.
QCoro::Task<LanReply> NidoraLanServer::healthReply() {
    auto main = main_;
    const SettingsMap settings = co_await main->getSettings();
    db::Json j = db::Json::object();
    j["ok"] = true;
    j["app"] = "ORMELA";
    j["version"] = "v1.0.0 (Build 1)";
    j["server_id"] = serverId_.toStdString();
    j["host_name"] = LanDiscoveryBroadcaster::safeHostName().toStdString();
    j["institution_name"] = institutionFrom(settings).toStdString();
    j["cert_sha256"] = certSha256().toStdString();
    j["pairing_required"] = true;
    co_return LanReply::json(200, j);
}

// --- Pairing and sign-in ------------------------------------------------------------------------

QCoro::Task<LanReply> NidoraLanServer::pair(HttpRequest request) {
    QPointer<NidoraLanServer> self(this);
    const QString address = request.remoteAddress;
    const QDateTime at = now();
    // Tested before the body is even parsed. A locked address is turned away with the right PIN
    // too, and such an attempt is not counted as a further failure.
    if (pairingFailures_.isLocked(address, at))
        co_return LanReply::error(
            429, QStringLiteral("Túl sok sikertelen párosítási kísérlet. Próbáld újra 15 perc múlva!"));
    const db::Json body = readJsonBody(request);
    const QString pin = textOf(body, "pin").trimmed();
    const QString clientId = textOf(body, "client_id").trimmed();
    QString deviceName = textOf(body, "device_name", kDefaultDeviceName).trimmed();
    if (clientId.isEmpty()) co_return LanReply::error(400, QStringLiteral("Hiányzó munkaállomás azonosító."));
    const QString expected = (pairingPinReader_ ? pairingPinReader_() : QString()).trimmed();
    // With no PIN set, expected is empty and every attempt is refused; without that test a request
    // with an empty PIN would match. A missing client id was answered above and does not count
    // against the address.
    if (expected.isEmpty() || pin != expected) {
        pairingFailures_.recordFailure(address, at);
        co_return LanReply::error(403, QStringLiteral("Hibás hálózati párosító kód (PIN)."));
    }
    pairingFailures_.clear(address);

    // The plain token exists only here and in the reply. The stored entry holds its hash, so a
    // workstation that loses the token has to pair again.
    const QString token = secure_random::token();
    {
        // The lock spans reading, changing and saving the list. Without it, two workstations
        // pairing at once could both read 3 entries and both save 4, and one pairing would be
        // lost. signIn() and revokePairedClient() take the same lock.
        AsyncLock::Guard guard = co_await pairedListLock_.acquire();
        if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
        std::vector<PairedClientInfo> list = co_await listPairedClients();
        const QString stamp = HuDateUtils::nowUtcIso();
        if (deviceName.isEmpty()) deviceName = kDefaultDeviceName;
        PairedClientInfo entry{clientId, deviceName, secure_random::tokenHash(token), stamp, stamp, address};
        auto found =
            std::find_if(list.begin(), list.end(), [&](const PairedClientInfo& p) { return p.clientId == clientId; });
        // Pairing again under a known client id replaces the entry instead of adding a second. The
        // first pairing date is kept, while the new hash makes the device's former token invalid.
        if (found != list.end()) {
            entry.pairedAt = found->pairedAt;
            *found = entry;
        } else {
            list.push_back(entry);
        }
        co_await savePairedClients(std::move(list));
        if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
    }
    auto auth = auth_;
    co_await auth->logAudit(QStringLiteral("SETTINGS_UPDATE"), QStringLiteral("network_pair"), deviceName,
                            QStringLiteral("Munkaállomás párosítva (") + address + QStringLiteral(")"), std::nullopt,
                            clientId);
    auto main = main_;
    const SettingsMap settings = co_await main->getSettings();
    if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
    db::Json j = db::Json::object();
    j["ok"] = true;
    j["server_id"] = serverId_.toStdString();
    j["institution_name"] = institutionFrom(settings).toStdString();
    j["host_name"] = LanDiscoveryBroadcaster::safeHostName().toStdString();
    j["cert_sha256"] = certSha256().toStdString();
    j["client_pair_token"] = token.toStdString();
    co_return LanReply::json(200, j);
}

QCoro::Task<LanReply> NidoraLanServer::signIn(HttpRequest request, PairedClientInfo device) {
    QPointer<NidoraLanServer> self(this);
    const db::Json body = readJsonBody(request);
    const QString username = textOf(body, "username");
    const QString password = textOf(body, "password");
    // Per device and user name as the account is looked up; a name longer than any account's is
    // cut so that guessing cannot fill the table with long keys.
    const QString throttleKey = device.clientId + QLatin1Char('\n') + username.trimmed().toLower().left(256);
    const QDateTime at = now();
    if (signInFailures_.isLocked(throttleKey, at))
        co_return LanReply::error(429, QStringLiteral("Túl sok sikertelen bejelentkezés. Próbáld újra később!"));
    // Counted before the check, so guesses sent side by side cannot pass the limit while they wait.
    signInFailures_.recordFailure(throttleKey, at);
    auto auth = auth_;
    const std::optional<AuthenticatedUser> user = co_await auth->signIn(username, password);
    if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
    // An unknown name, a wrong password and a switched-off account get the same answer, so it does
    // not tell which names exist. The failure noted before the check simply stays.
    if (!user) co_return LanReply::error(401, QStringLiteral("Hibás felhasználónév, jelszó vagy inaktív fiók."));
    // Success takes back the failure noted for this very attempt, together with earlier ones.
    // Without it, correct sign-ins would add up to a lockout.
    signInFailures_.clear(throttleKey);
    const QString token = secure_random::token();
    // The clock is read again because the password check may have taken a while; the lifetime
    // starts when the session does.
    sessions_.insert(
        token, BearerSession{token, *user, device.clientId, device.deviceName, now().addSecs(kSessionLifetimeSecs)});
    {
        AsyncLock::Guard guard = co_await pairedListLock_.acquire();
        if (!self) co_return LanReply::error(500, QStringLiteral("Szerverhiba: a szerver leállt."));
        std::vector<PairedClientInfo> list = co_await listPairedClients();
        bool changed = false;
        for (PairedClientInfo& p : list) {
            if (p.clientId != device.clientId) continue;
            p.lastSeenAt = HuDateUtils::nowUtcIso();
            p.lastIp = request.remoteAddress;
            changed = true;
            break;
        }
        // Saved only if the device is still listed. One that was removed while the sign-in ran is
        // not written back. The loop may stop at its first match because pair() keeps one entry
        // per client id.
        if (changed) co_await savePairedClients(std::move(list));
    }
    db::Json j = db::Json::object();
    j["token"] = token.toStdString();
    j["user"] = network_serializers::authenticatedUserToJson(*user);
    co_return LanReply::json(200, j);
}

// Finds the device by the hash of its token. The list is read from the settings at every call, so
// a removed workstation is refused from its next request on. If the list cannot be read it comes
// back empty, and every device is refused.
QCoro::Task<std::optional<PairedClientInfo>> NidoraLanServer::validateClientToken(std::optional<QString> candidate) {
    const QString token = candidate.value_or(QString()).trimmed();
    if (token.isEmpty()) co_return std::nullopt;
    const QString hash = secure_random::tokenHash(token);
    const std::vector<PairedClientInfo> list = co_await listPairedClients();
    for (const PairedClientInfo& p : list)
        if (p.tokenHash == hash) co_return PairedClientInfo(p);
    co_return std::nullopt;
}

// Turns a bearer token into a copy of its session, or none. It also renews the session, refreshes
// its rights and ends it when it has expired or the account is off, so a call can change sessions_
// and close live channels.
QCoro::Task<std::optional<BearerSession>> NidoraLanServer::validateBearer(std::optional<QByteArray> authorization,
                                                                          std::optional<QString> queryToken,
                                                                          PairedClientInfo device) {
    QPointer<NidoraLanServer> self(this);
    // A token from the query wins, and the header is looked at only if there is none. The scheme
    // is matched in any letter case and its 7 characters are cut off: "Bearer abc" gives "abc".
    QString candidate = queryToken.value_or(QString()).trimmed();
    if (candidate.isEmpty()) {
        const QString header = QString::fromUtf8(authorization.value_or(QByteArray()));
        if (header.toLower().startsWith(QLatin1String("bearer "))) candidate = header.mid(7).trimmed();
    }
    if (candidate.isEmpty()) co_return std::nullopt;
    auto it = sessions_.find(candidate);
    if (it == sessions_.end()) co_return std::nullopt;
    const QDateTime at = now();
    if (at > it->expiresAt) {
        sessions_.erase(it);
        closeEndedLiveChannels();
        co_return std::nullopt;
    }
    // A token is good only on the workstation it was issued to.
    if (it->clientId != device.clientId) co_return std::nullopt;
    // Each accepted use moves the expiry forward, so the lifetime counts from the last request,
    // not from the sign-in. The device test stands before this line, so another workstation's
    // attempt does not prolong the session.
    it->expiresAt = at.addSecs(kSessionLifetimeSecs);

    // The rights are the account's current ones, not those copied at sign-in.
    const QString userId = it->user.id;
    // The job captures a copy of the id and touches no member, so it does not depend on the server
    // or the session still being there when it runs. No row means the account was deleted, which
    // is treated below like a switched-off one.
    auto job = [userId](db::SqlConnection& c) -> std::optional<UserState> {
        db::Statement st =
            c.prepare(QStringLiteral("SELECT \"is_active\", \"role\", \"full_name\" FROM \"users\" WHERE \"id\" = ?"));
        st.bind(1, db::SqlValue(userId));
        if (!st.step()) return std::nullopt;
        return UserState{st.integer(0) != 0, st.text(1), st.text(2)};
    };
    auto database = database_;
    const std::optional<UserState> state = co_await database->run(std::move(job));
    if (!self) co_return std::nullopt;
    // Looked up again because a logout, a stop or another request may have changed sessions_
    // during the wait, and the earlier iterator may no longer be valid.
    it = sessions_.find(candidate);
    if (it == sessions_.end()) co_return std::nullopt;
    if (!state || !state->active) {
        sessions_.erase(it);
        closeEndedLiveChannels();
        co_return std::nullopt;
    }
    // The stored session is updated as well as the returned copy, so change notices carry the
    // current full name.
    it->user = it->user.copyWith(state->fullName, UserRole::fromCode(state->role));
    co_return BearerSession(*it);
}

// All or nothing: a missing, unreadable or wrongly shaped setting gives an empty list, and an
// error halfway discards the entries already read. Single items that are not objects are skipped.
// It does not throw on a read error, so callers cannot tell one from an empty list.
QCoro::Task<std::vector<PairedClientInfo>> NidoraLanServer::listPairedClients() {
    std::vector<PairedClientInfo> out;
    try {
        auto main = main_;
        const SettingsMap settings = co_await main->getSettings();
        const QString raw = settings.value(QStringLiteral("network_paired_clients"));
        if (raw.trimmed().isEmpty()) co_return out;
        const QByteArray utf8 = raw.toUtf8();
        const db::Json list = json_reader::parse(utf8);
        if (!list.is_array()) co_return out;
        for (const db::Json& item : list)
            if (item.is_object()) out.push_back(PairedClientInfo::fromJson(item));
    } catch (...) {
        out.clear();
    }
    co_return out;
}

// Replaces the whole stored list, so the caller must hold pairedListLock_ from the read that
// produced it until this returns.
QCoro::Task<void> NidoraLanServer::savePairedClients(std::vector<PairedClientInfo> list) {
    QPointer<NidoraLanServer> self(this);
    db::Json array = db::Json::array();
    for (const PairedClientInfo& p : list) array.push_back(p.toJson());
    auto main = main_;
    co_await main->saveSetting(QStringLiteral("network_paired_clients"), QString::fromStdString(array.dump()));
    if (self) callStats();
}

// The order matters: the saved list comes first, so no new request of the device is accepted, then
// its sessions, then its open channels. The lock covers only the list.
QCoro::Task<void> NidoraLanServer::revokePairedClient(QString clientId) {
    QPointer<NidoraLanServer> self(this);
    {
        AsyncLock::Guard guard = co_await pairedListLock_.acquire();
        if (!self) co_return;
        std::vector<PairedClientInfo> list = co_await listPairedClients();
        std::erase_if(list, [&](const PairedClientInfo& p) { return p.clientId == clientId; });
        co_await savePairedClients(std::move(list));
        if (!self) co_return;
    }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->clientId == clientId)
            it = sessions_.erase(it);
        else
            ++it;
    }
    // Collected first and closed after the loop, because a close can signal back into
    // dropConnection(), which would change connections_ under the iterator.
    std::vector<WsConnection> revoked;
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->clientId == clientId) {
            revoked.push_back(std::move(*it));
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    for (const WsConnection& c : revoked)
        if (c.socket)
            c.socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                            QStringLiteral("Munkaállomás eltávolítva a Főgépről"));
    broadcastPresence();
    callStats();
}

QCoro::Task<void> NidoraLanServer::refreshInstitutionName() {
    QPointer<NidoraLanServer> self(this);
    try {
        auto main = main_;
        const SettingsMap settings = co_await main->getSettings();
        if (self) institutionName_ = institutionFrom(settings);
    } catch (...) {
        // The previous name stays.
    }
}

// --- Live channel -------------------------------------------------------------------------------

QCoro::Task<void> NidoraLanServer::handleWebSocket(QPointer<HttpConnection> connection) {
    QPointer<NidoraLanServer> self(this);
    try {
        const HttpRequest head = connection->request();
        const auto clientQuery = head.queryValue(QStringLiteral("client_token"));
        // The header is read only if the query parameter is absent. A parameter that is present
        // but empty counts as the candidate and is refused.
        std::optional<QString> candidate = clientQuery;
        if (!candidate) {
            const auto h = head.header("x-nidora-client-token");
            if (h) candidate = QString::fromUtf8(*h);
        }
        const auto device = co_await validateClientToken(candidate);
        std::optional<BearerSession> session;
        if (self && device)
            session = co_await validateBearer(head.header("authorization"), head.queryValue(QStringLiteral("token")),
                                              *device);
        if (!self || !connection) co_return;
        if (!device || !session) {
            connection->respondJsonError(401, kLiveRefused);
            co_return;
        }
        QTcpSocket* socket = connection->takeSocketForUpgrade();
        if (!socket) co_return;
        // The WebSocket server hands back a new QWebSocket that knows nothing of the checks made
        // here. The peer's address and port, joined as "address|port", are on both sides and tie
        // the two together.
        const QString key = socket->peerAddress().toString() + QLatin1Char('|') + QString::number(socket->peerPort());
        const QDateTime at = now();
        // Handshakes that fail never reach onWebSocketConnections, where entries are taken out.
        // Those older than 60 seconds are dropped here, whenever another upgrade arrives.
        for (auto it = pendingUpgrades_.begin(); it != pendingUpgrades_.end();) {
            if (it->at.secsTo(at) > 60)
                it = pendingUpgrades_.erase(it);
            else
                ++it;
        }
        // Must be stored before the socket is handed over, since onWebSocketConnections looks the
        // entry up and aborts a socket that has none.
        pendingUpgrades_.insert(key,
                                PendingUpgrade{socket, *device, session->token, session->user, head.remoteAddress, at});
        webSockets_->handleConnection(socket);
    } catch (...) {
        if (connection) connection->respondJsonError(500, QStringLiteral("Szerverhiba: a kapcsolat nem nyitható meg."));
    }
}

void NidoraLanServer::onWebSocketConnections() {
    while (webSockets_->hasPendingConnections()) {
        QWebSocket* ws = webSockets_->nextPendingConnection();
        if (!ws) break;
        const QString key = ws->peerAddress().toString() + QLatin1Char('|') + QString::number(ws->peerPort());
        const auto pending = pendingUpgrades_.constFind(key);
        // No entry means that this socket's checks are unknown, for example because stop() cleared
        // the pending upgrades in the meantime.
        if (pending == pendingUpgrades_.constEnd() || !listener_) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        const PendingUpgrade info = *pending;
        pendingUpgrades_.erase(pending);
        // The server takes ownership, so a channel still open is deleted with it; the disconnected
        // handler below deletes it earlier.
        ws->setParent(this);
        ws->setMaxAllowedIncomingMessageSize(quint64(kLiveMessageLimit));
        ws->setMaxAllowedIncomingFrameSize(quint64(kLiveMessageLimit));
        // A session keeps its newest channels: a workstation that reconnects replaces its old one.
        std::vector<WsConnection> evicted;
        auto sameSession = [&](const WsConnection& c) { return c.token == info.token; };
        // New channels are appended, so the first one with this token is the oldest. The loop
        // leaves room for one more: with a limit of 3 and 3 open, one is evicted and the new
        // channel is again the third.
        while (std::count_if(connections_.begin(), connections_.end(), sameSession) >= kLiveChannelsPerSession) {
            const auto oldest = std::find_if(connections_.begin(), connections_.end(), sameSession);
            evicted.push_back(std::move(*oldest));
            connections_.erase(oldest);
        }
        closeLive(evicted, QStringLiteral("Túl sok élő kapcsolat ebből a munkamenetből."));
        const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        connections_.push_back(WsConnection{sessionId, info.token, ws, info.transport, info.device.clientId,
                                            info.device.deviceName, info.user, info.remoteIp, now(), std::nullopt});
        // The handlers carry the session id and not a position or reference, because connections_
        // shifts whenever a channel is removed.
        connect(ws, &QWebSocket::textMessageReceived, this,
                [this, sessionId](const QString& text) { onLiveMessage(sessionId, text); });
        connect(ws, &QWebSocket::binaryMessageReceived, this,
                [this, sessionId](const QByteArray& bytes) { onLiveMessage(sessionId, QString::fromUtf8(bytes)); });
        // An error and the disconnect that follows may both call dropConnection(); the second
        // finds nothing. The socket is deleted only here, after it has really disconnected.
        connect(ws, &QWebSocket::disconnected, this, [this, sessionId, ws] {
            dropConnection(sessionId);
            ws->deleteLater();
        });
        connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this, sessionId](QAbstractSocket::SocketError) { dropConnection(sessionId); });
        callStats();
        db::Json hello = db::Json::object();
        hello["type"] = "connected";
        hello["session_id"] = sessionId.toStdString();
        // The newcomer gets the present state at once. Otherwise it would show no editors until
        // somebody opened or closed a record.
        hello["editors"] = editorsJson();
        ws->sendTextMessage(QString::fromStdString(hello.dump()));
    }
}

void NidoraLanServer::onLiveMessage(const QString& sessionId, const QString& text) {
    closeEndedLiveChannels(); // a channel whose session ended gets no answer
    try {
        const QByteArray utf8 = text.toUtf8();
        const db::Json msg = json_reader::parse(utf8);
        if (msg.is_discarded() || !msg.is_object()) return;
        const auto type = msg.find("type");
        if (type == msg.end() || !type->is_string()) return;
        auto conn = std::find_if(connections_.begin(), connections_.end(),
                                 [&](const WsConnection& c) { return c.sessionId == sessionId; });
        if (conn == connections_.end()) return;
        if (*type == "presence") {
            const auto child = msg.find("childId");
            std::optional<QString> childId;
            if (child != msg.end() && !child->is_null()) {
                const QString value = jsonTextForm(*child);
                if (value.size() > kMaxChildIdLength) return; // no record has such an id
                // An empty id means the same as null: nothing is open. Both clear the channel's
                // presence.
                if (!value.isEmpty()) childId = value;
            }
            if (conn->childId == childId) return; // nothing changed: nobody needs to hear it again
            conn->childId = childId;
            // This goes to every channel, the sender's included, and may remove failed or slow
            // ones, so conn must not be used after it.
            broadcastPresence();
            callStats();
        } else if (*type == "ping") {
            // A copy, because erasing the record destroys the original while closeLive() still
            // needs its socket and its presence. The record has to leave connections_ first, or
            // the presence round in closeLive() would try the slow channel again.
            const WsConnection sender = *conn;
            if (sendLive(sender, QStringLiteral(R"({"type":"pong"})")) == SendResult::Backlogged) {
                connections_.erase(conn);
                closeLive({sender}, kBacklogged);
                callStats();
            }
        }
    } catch (...) {
        // A message that cannot be handled is ignored; the connection stays.
    }
}

// Reacts to a channel that ended by itself. Channels the server closes on purpose are taken out of
// connections_ beforehand, so their late signals stop at the test below and cause no second round
// of messages.
void NidoraLanServer::dropConnection(const QString& sessionId) {
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [&](const WsConnection& c) { return c.sessionId == sessionId; });
    if (it == connections_.end()) return;
    connections_.erase(it);
    broadcastPresence();
    callStats();
}

void NidoraLanServer::closeEndedLiveChannels() {
    if (!takeEndedLiveChannels()) return;
    broadcastPresence();
    callStats();
}

// Removes and closes the channels whose session is gone or expired, and tells whether there were
// any. It sends no presence itself, which lets broadcastPresence() and broadcastJson() call it
// without going round in circles. At the exact moment of expiry a session still counts as valid.
bool NidoraLanServer::takeEndedLiveChannels() {
    const QDateTime at = now();
    std::vector<WsConnection> ended;
    for (auto it = connections_.begin(); it != connections_.end();) {
        const auto session = sessions_.constFind(it->token);
        if (session == sessions_.constEnd() || at > session->expiresAt) {
            ended.push_back(std::move(*it));
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    // Closed only after the loop, when connections_ no longer holds them, since a close can call
    // back into this object.
    for (const WsConnection& c : ended)
        if (c.socket) c.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, kLiveRefused);
    return !ended.empty();
}

QCoro::Task<void> NidoraLanServer::endSessionsOfInactiveUsers(QStringList ids) {
    QPointer<NidoraLanServer> self(this);
    if (ids.isEmpty()) co_return;
    // Returns the ids found active, so a deleted account and a switched-off one look alike: both
    // are missing from the set. The ids are copied into the job.
    auto job = [ids](db::SqlConnection& c) {
        QSet<QString> active;
        for (const QString& id : ids) {
            db::Statement st = c.prepare(QStringLiteral("SELECT \"is_active\" FROM \"users\" WHERE \"id\" = ?"));
            st.bind(1, db::SqlValue(id));
            if (st.step() && st.integer(0) != 0) active.insert(id);
        }
        return active;
    };
    auto database = database_;
    const QSet<QString> active = co_await database->run(std::move(job));
    if (!self) co_return;
    // Only the accounts looked at: a session opened meanwhile passed its own check.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (ids.contains(it->user.id) && !active.contains(it->user.id))
            it = sessions_.erase(it);
        else
            ++it;
    }
    closeEndedLiveChannels();
}

// A change of the accounts reaches no channel of an account it switched off.
QCoro::Task<void> NidoraLanServer::broadcastAfterUserCheck(db::Json message) {
    QPointer<NidoraLanServer> self(this);
    QStringList ids;
    // Gathered before the wait. as_const keeps the loop from detaching the shared container, and
    // duplicates are removed because one user may hold several sessions.
    for (const BearerSession& s : std::as_const(sessions_)) ids << s.user.id;
    ids.removeDuplicates();
    QStringList unconfirmed;
    try {
        co_await endSessionsOfInactiveUsers(ids);
    } catch (...) {
        // None of these accounts is known to be active: their channels hear nothing of the change,
        // and their sessions are checked again on their next request.
        unconfirmed = ids;
    }
    // Normally unconfirmed is empty and all remaining channels get the notice; the ended ones were
    // closed during the check above.
    if (self) broadcastJson(message, unconfirmed);
}

void NidoraLanServer::broadcastJson(const db::Json& message, const QStringList& skipUsers) {
    // Nothing reaches a channel whose session ran out since the last sweep; the rest hear of it first.
    if (takeEndedLiveChannels()) {
        broadcastPresence();
        callStats();
    }
    const QString text = QString::fromStdString(message.dump()); // encoded once for every receiver
    // Only ids are noted during the loop, since removing a channel there would invalidate the
    // iteration. Each is looked up again afterwards and skipped if it has gone in the meantime.
    std::vector<QString> failed;
    std::vector<QString> backlogged;
    for (const WsConnection& c : connections_) {
        if (skipUsers.contains(c.user.id)) continue;
        switch (sendLive(c, text)) {
        case SendResult::Queued:
            break;
        case SendResult::Failed:
            failed.push_back(c.sessionId);
            break;
        case SendResult::Backlogged:
            backlogged.push_back(c.sessionId);
            break;
        }
    }
    for (const QString& id : failed) {
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](const WsConnection& c) { return c.sessionId == id; });
        if (it == connections_.end()) continue;
        // The pointer is saved before the record is erased, and the abort comes last, so its
        // disconnected signal finds no channel to drop.
        QPointer<QWebSocket> socket = it->socket;
        connections_.erase(it);
        if (socket) socket->abort();
    }
    if (backlogged.empty()) return;
    std::vector<WsConnection> slow;
    for (const QString& id : backlogged) {
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](const WsConnection& c) { return c.sessionId == id; });
        if (it == connections_.end()) continue;
        // Taken out of connections_ before closeLive(), whose presence round would otherwise meet
        // the same slow channels again and never finish.
        slow.push_back(std::move(*it));
        connections_.erase(it);
    }
    closeLive(slow, kBacklogged);
    callStats();
}

// Tries one channel and reports the outcome without touching connections_; the caller decides what
// to remove. Failed means the socket is unusable, Backlogged that the peer reads too slowly and
// nothing was sent.
NidoraLanServer::SendResult NidoraLanServer::sendLive(const WsConnection& c, const QString& text) const {
    if (!c.socket || !c.socket->isValid()) return SendResult::Failed;
    // What a peer has not read waits in two buffers: the WebSocket's plain text and the TLS
    // socket's encrypted bytes.
    qint64 backlog = c.socket->bytesToWrite();
    // With 300 bytes waiting in the WebSocket and 900 in the TLS socket, the backlog is 1200. If
    // the transport is already gone the cast gives null and just the first part counts.
    if (auto* tls = qobject_cast<QSslSocket*>(c.transport.data())) backlog += tls->encryptedBytesToWrite();
    // Tested before sending, so the limit concerns what already waits: a single large message may
    // go above it, and only the next one is refused.
    if (backlog > options_.liveBacklogLimit) return SendResult::Backlogged;
    return c.socket->sendTextMessage(text) > 0 ? SendResult::Queued : SendResult::Failed;
}

// Closes channels the caller has already removed from connections_; the presence round at the end
// depends on that. An empty list does nothing beyond tidying closingLive_.
void NidoraLanServer::closeLive(const std::vector<WsConnection>& channels, const QString& reason) {
    std::erase_if(closingLive_, [](const QPointer<QWebSocket>& ws) { return ws.isNull(); });
    for (const WsConnection& c : channels) {
        if (!c.socket) continue;
        // The socket is also the context of the timer below, so the delayed abort is cancelled if
        // the socket is deleted first.
        QWebSocket* ws = c.socket;
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
        // A peer that reads nothing never takes the close frame from behind its backlog.
        QTimer::singleShot(kCloseGraceMs, ws, [ws] { ws->abort(); });
        // Remembered so that stop() and the destructor can cut the grace period short. Entries
        // whose socket has since been deleted are cleared at the start of the next call.
        closingLive_.emplace_back(ws);
    }
    // The others stop showing what the closed channels had open. A presence broadcast may close
    // more backlogged channels, but each round removes some, so this ends.
    if (std::any_of(channels.begin(), channels.end(), [](const WsConnection& c) { return c.childId.has_value(); }))
        broadcastPresence();
}

void NidoraLanServer::abortClosingLive() {
    // A socket still closing when the server goes would otherwise outlive it unowned.
    const std::vector<QPointer<QWebSocket>> closing = std::move(closingLive_);
    closingLive_.clear();
    for (const QPointer<QWebSocket>& ws : closing)
        if (ws) ws->abort();
}

db::Json NidoraLanServer::editorsJson() const {
    db::Json a = db::Json::array();
    for (const PresenceEditor& e : activeEditors()) a.push_back(e.toJson());
    return a;
}

void NidoraLanServer::broadcastPresence() {
    // Ended channels go before the editor list is built, otherwise the message would still name
    // their users as editing.
    if (takeEndedLiveChannels()) callStats();
    db::Json msg = db::Json::object();
    msg["type"] = "presence_update";
    msg["editors"] = editorsJson();
    broadcastJson(msg);
}

// One entry per channel with a record open, so a user working on two workstations appears twice.
// The main machine's own editor comes first and has no channel behind it.
std::vector<PresenceEditor> NidoraLanServer::activeEditors() const {
    std::vector<PresenceEditor> out;
    if (localEditor_) out.push_back(*localEditor_);
    for (const WsConnection& c : connections_) {
        if (!c.childId || c.childId->isEmpty()) continue;
        out.push_back(PresenceEditor{c.sessionId, c.user.username, c.user.fullName, c.deviceName, *c.childId});
    }
    return out;
}

std::vector<ConnectedClientSession> NidoraLanServer::activeSessions() const {
    std::vector<ConnectedClientSession> out;
    for (const WsConnection& c : connections_)
        out.push_back(ConnectedClientSession{c.sessionId, c.clientId, c.deviceName, c.user.username, c.user.fullName,
                                             c.remoteIp, c.connectedAt, c.childId});
    return out;
}

// Without both a user and a non-empty record id the main machine counts as editing nothing. Unlike
// a workstation's presence message, the value is not compared with the previous one: each call is
// broadcast.
void NidoraLanServer::setLocalPresence(const std::optional<QString>& childId,
                                       const std::optional<AuthenticatedUser>& user) {
    if (user && childId && !childId->isEmpty())
        localEditor_ = PresenceEditor{PresenceEditor::localServerSessionId, user->username, user->fullName,
                                      LanDiscoveryBroadcaster::safeHostName() + QStringLiteral(" (Főgép)"), *childId};
    else
        localEditor_.reset();
    broadcastPresence();
    callStats();
}

namespace {
// Says what changed and by whom but carries no new values, so a receiver has to fetch them itself.
// A null entityId stands for a change not tied to one record.
db::Json changeNotice(const QString& kind, const std::optional<QString>& entityId, const QString& actor,
                      const QString& device) {
    db::Json msg = db::Json::object();
    msg["type"] = "data_changed";
    msg["entity"] = kind.toStdString();
    msg["entityId"] = entityId ? db::Json(entityId->toStdString()) : db::Json(nullptr);
    msg["actorName"] = actor.toStdString();
    msg["deviceName"] = device.toStdString();
    msg["timestamp"] = HuDateUtils::nowUtcIso().toStdString();
    return msg;
}
} // namespace

// Announces a change made through a workstation's session, to that workstation as well, and then
// reports it to the main machine through onMutation_. For accounts the broadcast waits for a
// database check, so the callback may run before the notice is sent.
void NidoraLanServer::notifyMutation(const QString& kind, const BearerSession& session,
                                     const std::optional<QString>& entityId) {
    db::Json notice = changeNotice(kind, entityId, session.user.fullName, session.deviceName);
    if (kind == change_kind::kUsers)
        detach(broadcastAfterUserCheck(std::move(notice)));
    else
        broadcastJson(notice);
    if (onMutation_) onMutation_(kind, entityId);
}

// The counterpart for changes made on the main machine itself: onMutation_ is not called, as the
// change did not come from a workstation.
void NidoraLanServer::broadcastLocalChange(const QString& kind, const std::optional<QString>& entityId,
                                           const QString& actorName) {
    db::Json notice = changeNotice(kind, entityId, actorName, LanDiscoveryBroadcaster::safeHostName());
    if (kind == change_kind::kUsers)
        detach(broadcastAfterUserCheck(std::move(notice)));
    else
        broadcastJson(notice);
    // Updates the cached name that the beacon announces. Replies to health and pairing requests
    // read the setting directly and do not depend on this.
    if (kind == QLatin1String("settings") && entityId == QStringLiteral("institution_name"))
        detach(refreshInstitutionName());
}

} // namespace nidora
