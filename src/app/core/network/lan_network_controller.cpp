/*
 * Switches the application between main machine, client and standalone, and publishes the outcome
 * as runtime state. A switch tears down the running mode, saves the new config, publishes it and
 * then builds the objects of the new mode. The work is done in coroutines, so the controller or
 * its parts may vanish during an await; QPointers are checked afterwards for that reason. Two
 * counters sort out late results: generation_ silences callbacks of an earlier client, and
 * statsGeneration_ drops overtaken statistics runs.
 */
#include "core/network/lan_network_controller.h"

#include "core/auth/local_auth_repository.h"
#include "core/network/http_repositories.h"
#include "core/network/network_config_store.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/utils/app_error.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include <QHostInfo>
#include <QPointer>

#ifdef _WIN32
#include <QCoroProcess>
#include <QProcess>
#endif

namespace nidora {

namespace {

template <class F>
void runDetached(F make) {
    // The callable is passed as a parameter and not captured, because parameters are copied into
    // the coroutine frame, while captures die with the temporary lambda at the first suspension.
    // It then lives until the work it started has ended.
    [](F make) -> QCoro::Task<void> {
        try {
            co_await make();
        } catch (...) {
            // Background work reports through the published state, never through an exception.
        }
    }(std::move(make));
}

// Takes its arguments by value, so the HTTP and sync clients can call it at any time; once the
// controller is gone it answers with nothing.
QCoro::Task<std::optional<QString>> rediscoverFor(QPointer<LanNetworkController> self, NetworkConfig config) {
    if (!self) co_return std::nullopt;
    co_return co_await self->tryRediscover(std::move(config));
}

QString defaultHostName() {
    const QString h = QHostInfo::localHostName().trimmed();
    return h.isEmpty() ? QStringLiteral("Munkaállomás") : h;
}

} // namespace

LanNetworkController::LanNetworkController(NetworkConfig config, std::shared_ptr<AppDatabase> database, Options options,
                                           QObject* parent)
    : NetworkController(NetworkRuntimeState::fresh(std::move(config)), parent), database_(std::move(database)),
      options_(std::move(options)) {}

// An existing httpClient_ means setupClient() installed the template hooks, so they are withdrawn
// before the client goes.
LanNetworkController::~LanNetworkController() {
    // Nothing is awaited here: the objects close their sockets as they go.
    if (options_.onTemplateHooksChanged && httpClient_) options_.onTemplateHooksChanged(std::nullopt);
    sync_.reset();
    listener_.reset();
    server_.reset();
}

void LanNetworkController::bump() {
    if (bump_) bump_();
}

std::optional<RemoteRepositories> LanNetworkController::remoteRepositories(ClientSessionHooks hooks) {
    if (!httpClient_) return std::nullopt;
    return makeHttpRepositories(httpClient_, std::move(hooks));
}

QCoro::Task<void> LanNetworkController::startUp() {
    // A copy, because the published state can change while the start is awaited.
    const NetworkConfig c = state().config;
    if (c.mode == NetworkMode::Server) {
        co_await startServer(c);
    } else if (c.mode == NetworkMode::Client && c.isClientConfigured()) {
        co_await setupClient(c);
    } else {
        // Standalone mode ends here, and so does a client whose pairing is incomplete: no network
        // object is created.
        setTemplateHooks(false);
    }
}

QCoro::Task<void> LanNetworkController::startServer(NetworkConfig config) {
    QPointer<LanNetworkController> self(this);
    auto main = std::make_shared<LocalNidoraRepository>(database_);
    auto auth = std::make_shared<LocalAuthRepository>(database_);
    auto journal = std::make_shared<LocalGroupJournalRepository>(database_);
    server_ = std::make_unique<NidoraLanServer>(
        database_, main, auth, journal, config.serverId,
        [self] { return self ? self->state().config.pairingPin : QString(); },
        [self](const QString&, const std::optional<QString>&) {
            if (self) self->bump();
        },
        [self] {
            if (self) self->syncServerStatsDetached();
        },
        options_.server);
    QPointer<NidoraLanServer> server(server_.get());
    // A null string stands for success, which is why the test after the try block asks isNull()
    // and not isEmpty().
    QString failure;
    try {
        co_await server->start(config.serverPort);
        if (self) co_await syncServerStats();
    } catch (const std::exception& e) {
        failure = errorMessage(std::current_exception());
        if (failure.isEmpty()) failure = QString::fromUtf8(e.what());
    }
    if (!self || failure.isNull()) co_return;
    // A failed start ends up in the published state and is not thrown, so switchToServer() still
    // completes. The server object stays in server_ and the next teardown disposes of it.
    NetworkRuntimeState s = state();
    s.serverRunning = false;
    s.serverError = QStringLiteral("A Főgép szerver nem indult el (%1 port): %2").arg(config.serverPort).arg(failure);
    publish(std::move(s));
}

// For callers that cannot await, such as the server's callback and reportEditingChild(). The new
// figures arrive later through publish().
void LanNetworkController::syncServerStatsDetached() {
    QPointer<LanNetworkController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) co_await self->syncServerStats();
    });
}

QCoro::Task<void> LanNetworkController::syncServerStats() {
    if (!server_) co_return;
    QPointer<LanNetworkController> self(this);
    QPointer<NidoraLanServer> server(server_.get());
    // If run 1 takes number 1 and run 2 takes number 2, run 1 finds 2 in the counter when it
    // resumes and drops its older figures, even if it is the last to finish.
    const quint64 generation = ++statsGeneration_;
    const QStringList ips = co_await LocalNetworkInfo::listLocalIpv4Addresses();
    if (!self || !server) co_return;
    std::vector<PairedClientInfo> paired = co_await server->listPairedClients();
    // Several runs overlap when stats are asked for often: only the newest lands.
    if (!self || !server || generation != statsGeneration_) co_return;
    std::vector<PresenceEditor> editors;
    for (const PresenceEditor& e : server->activeEditors())
        if (e.sessionId != PresenceEditor::localServerSessionId) editors.push_back(e);
    // Copied only after the last await, so that changes published in the meantime are not
    // overwritten by an old state.
    NetworkRuntimeState s = state();
    s.serverRunning = server->isRunning();
    // While the server has no port of its own to report, the configured one is shown.
    s.serverPort = server->port() > 0 ? server->port() : s.config.serverPort;
    // The error is cleared only once the server runs, so the message of a failed start survives
    // later refreshes.
    if (s.serverRunning) s.serverError.reset();
    s.certSha256 = server->certSha256();
    s.localIps = ips;
    s.pairedClients = std::move(paired);
    s.activeSessions = server->activeSessions();
    s.otherEditors = std::move(editors);
    publish(std::move(s));
}

QCoro::Task<void> LanNetworkController::setupClient(NetworkConfig config) {
    // The callbacks below keep this number and do nothing once generation_ has moved on, which
    // happens at the next teardown or setup.
    const quint64 generation = ++generation_;
    QPointer<LanNetworkController> self(this);
    // Created before the HTTP client, because rediscovery looks for the server through listener_.
    listener_ = std::make_unique<LanDiscoveryListener>(options_.listener);
    listener_->start();

    // Holds the config of this pairing, so a rediscovery checks against the server id and
    // certificate that this client was built for.
    auto rediscover = [self, config]() { return rediscoverFor(self, config); };
    httpClient_ = std::make_shared<NidoraHttpClient>(config.pairedServerUrl.value_or(QString()),
                                                     config.clientPairToken.value_or(QString()), rediscover,
                                                     config.pinnedCertSha256.value_or(QString()));
    httpClient_->setOnSessionRefused([self, generation] {
        if (self && generation == self->generation_) Q_EMIT self->sessionRefused();
    });
    // Must follow the creation of httpClient_; templateFileHooks() returns nothing without it.
    setTemplateHooks(true);

    NidoraSyncClient::Callbacks cb;
    cb.onStatus = [self, generation](ClientSyncConnectionStatus status) {
        if (!self || generation != self->generation_) return;
        NetworkRuntimeState s = self->state();
        s.clientSyncStatus = status;
        self->publish(std::move(s));
    };
    cb.onPresence = [self, generation](const std::vector<PresenceEditor>& editors, const std::optional<QString>& own) {
        if (!self || generation != self->generation_) return;
        NetworkRuntimeState s = self->state();
        s.otherEditors.clear();
        // Leaves out this client's own session. While its id is not known, all editors are kept.
        for (const PresenceEditor& e : editors)
            if (!own || e.sessionId != *own) s.otherEditors.push_back(e);
        self->publish(std::move(s));
    };
    cb.onDataChanged = [self, generation](const QString&, const std::optional<QString>&) {
        if (!self || generation != self->generation_) return;
        self->bump();
    };
    cb.tryRediscover = rediscover;
    // Only built here; onClientSignedIn() starts it, as the connection belongs to a signed-in
    // user.
    sync_ = std::make_unique<NidoraSyncClient>(httpClient_, std::move(cb), options_.sync);
    // Emitted last, so that a handler finds the listener, HTTP client and sync client all in
    // place.
    Q_EMIT httpClientChanged();
    co_return;
}

// Looks for the paired server at a new address and returns its URL, or nothing. Failures of any
// kind also give nothing, so the caller needs no error handling of its own.
QCoro::Task<std::optional<QString>> LanNetworkController::tryRediscover(NetworkConfig captured) {
    try {
        const QString serverId = captured.pairedServerId.value_or(QString());
        if (serverId.isEmpty()) co_return std::nullopt;
        QPointer<LanNetworkController> self(this);
        QPointer<LanDiscoveryListener> listener(listener_.get());
        if (!listener) co_return std::nullopt;
        // Suspends for up to the listener's waitMs, 3 seconds by default, unless a fresh entry is
        // already in the table.
        const std::optional<DiscoveredServer> found = co_await listener->waitForServerId(serverId);
        if (!found || !self) co_return std::nullopt;
        const QString url = found->httpsUrl();
        // Anyone on the LAN can send a beacon, so its claims are not enough: the address is
        // probed, and the server id and certificate found there must match the pairing. Upper case
        // on both sides makes the comparison ignore the case of hex digits.
        const ServerProbeResult probe = co_await NidoraHttpClient::probeServer(url);
        if (!self) co_return std::nullopt;
        if (probe.serverId != serverId) co_return std::nullopt;
        if (probe.certSha256.toUpper() != captured.pinnedCertSha256.value_or(QString()).toUpper())
            co_return std::nullopt;
        // An unchanged URL is still returned, but nothing is saved or published.
        if (url != state().config.pairedServerUrl.value_or(QString())) {
            // Starts from the current config and not from the captured one, so settings changed
            // since the pairing are kept.
            NetworkConfig c = state().config;
            c.pairedServerUrl = url;
            co_await NetworkConfigStore::save(c, options_.configFolder);
            if (!self) co_return std::nullopt;
            NetworkRuntimeState s = state();
            s.config = c;
            publish(std::move(s));
        }
        co_return url;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Stops whatever is running, in a fixed order: server, sync client, listener, HTTP client. Parts
// that do not exist are skipped, so it may be called in any mode. The config is not touched; that
// is left to the caller. teardownLog_ records the order of the last run.
QCoro::Task<void> LanNetworkController::teardownCurrentMode() {
    QPointer<LanNetworkController> self(this);
    teardownLog_.clear();
    if (server_) {
        QPointer<NidoraLanServer> server(server_.get());
        // The stop is awaited before the object is destroyed, and self is checked before server_
        // is touched again.
        co_await server->stop();
        if (!self) co_return;
        server_.reset();
        teardownLog_ << QStringLiteral("server");
    }
    if (sync_) {
        QPointer<NidoraSyncClient> sync(sync_.get());
        co_await sync->stop();
        if (!self) co_return;
        sync_.reset();
        teardownLog_ << QStringLiteral("sync");
    }
    if (listener_) {
        listener_->dispose();
        listener_.reset();
        teardownLog_ << QStringLiteral("listener");
    }
    const bool hadClient = httpClient_ != nullptr;
    // Releases only this reference: repositories made from the client may hold it longer, whereas
    // the template hooks have weak pointers and fail from the moment it is gone.
    httpClient_.reset();
    if (hadClient) teardownLog_ << QStringLiteral("client");
    // From here on, late callbacks of the old client see a different number and return without
    // publishing.
    ++generation_;
    setTemplateHooks(false);
    if (hadClient) Q_EMIT httpClientChanged();
}

QCoro::Task<void> LanNetworkController::switchToServer(std::optional<int> port) {
    QPointer<LanNetworkController> self(this);
    co_await teardownCurrentMode();
    if (!self) co_return;
    NetworkConfig c = state().config;
    c.mode = NetworkMode::Server;
    if (port) c.serverPort = *port;
    // Saved before the start, so the chosen mode is kept even if the port turns out to be taken.
    co_await NetworkConfigStore::save(c, options_.configFolder);
    if (!self) co_return;
    NetworkRuntimeState s = state();
    s.config = c;
    // Removes the message of an earlier attempt; startServer() sets a new one if this attempt
    // fails too.
    s.serverError.reset();
    publish(std::move(s));
    co_await startServer(c);
    if (self) bump();
}

QCoro::Task<void> LanNetworkController::switchToStandalone() {
    QPointer<LanNetworkController> self(this);
    co_await teardownCurrentMode();
    if (!self) co_return;
    NetworkConfig c = state().config;
    // Only the mode changes; the pairing fields stay in the saved config.
    c.mode = NetworkMode::Standalone;
    co_await NetworkConfigStore::save(c, options_.configFolder);
    if (!self) co_return;
    publish(NetworkRuntimeState::fresh(c));
    bump();
}

QCoro::Task<ServerPairingResult> LanNetworkController::pairAndSwitchToClient(QString expectedCertSha256, QString pin,
                                                                             QString baseUrl) {
    QPointer<LanNetworkController> self(this);
    const QString device = options_.hostName ? options_.hostName() : defaultHostName();
    const QString clientId = state().config.clientInstallationId;
    // Pairing comes before the teardown: if it throws, the current mode keeps running and the
    // config is unchanged.
    const ServerPairingResult r =
        co_await NidoraHttpClient::pairWithServer(clientId, device, expectedCertSha256, pin, baseUrl);
    if (!self) co_return r;
    co_await teardownCurrentMode();
    if (!self) co_return r;
    NetworkConfig c = state().config;
    c.mode = NetworkMode::Client;
    c.pairedServerId = r.serverId;
    c.pairedServerUrl = r.baseUrl;
    c.pairedServerName = r.institutionName + QStringLiteral(" (") + r.hostName + QStringLiteral(")");
    c.pinnedCertSha256 = r.certSha256;
    c.clientPairToken = r.clientPairToken;
    co_await NetworkConfigStore::save(c, options_.configFolder);
    if (!self) co_return r;
    // A fresh state drops the statistics, sessions and errors of the previous mode before the
    // client callbacks begin to fill it.
    publish(NetworkRuntimeState::fresh(c));
    co_await setupClient(c);
    if (self) bump();
    co_return r;
}

QCoro::Task<void> LanNetworkController::onClientSignedIn() {
    if (sync_) {
        QPointer<NidoraSyncClient> sync(sync_.get());
        co_await sync->start();
    }
}

QCoro::Task<void> LanNetworkController::onClientSignedOut() {
    QPointer<LanNetworkController> self(this);
    // The sync client is stopped but not destroyed, so the next sign-in can start it again.
    if (sync_) {
        QPointer<NidoraSyncClient> sync(sync_.get());
        co_await sync->stop();
    }
    if (!self) co_return;
    NetworkRuntimeState s = state();
    // Set by hand, so the state reads as signed out whether or not a sync client existed.
    s.clientSyncStatus = ClientSyncConnectionStatus::Disconnected;
    s.otherEditors.clear();
    publish(std::move(s));
}

void LanNetworkController::reportEditingChild(const std::optional<QString>& childId) {
    switch (state().config.mode) {
    case NetworkMode::Server:
        if (server_) {
            // The main machine tells its own server directly and then refreshes the statistics,
            // while a client sends its presence over the sync connection.
            server_->setLocalPresence(childId, currentUser_ ? currentUser_() : std::nullopt);
            syncServerStatsDetached();
        }
        break;
    case NetworkMode::Client:
        if (sync_) sync_->sendPresence(childId);
        break;
    case NetworkMode::Standalone:
        break;
    }
}

void LanNetworkController::notifyLocalServerMutation(const QString& kind, const std::optional<QString>& entityId) {
    // Outside server mode, or while the server is down, there is nobody to tell and the call does
    // nothing.
    if (!server_ || !server_->isRunning()) return;
    const std::optional<AuthenticatedUser> user = currentUser_ ? currentUser_() : std::nullopt;
    server_->broadcastLocalChange(kind, entityId, user ? user->fullName : QStringLiteral("Főgép"));
}

QCoro::Task<void> LanNetworkController::refreshServerStats() {
    co_await syncServerStats();
}

QCoro::Task<void> LanNetworkController::revokePairedClient(QString clientId) {
    if (!server_) co_return;
    QPointer<LanNetworkController> self(this);
    QPointer<NidoraLanServer> server(server_.get());
    co_await server->revokePairedClient(clientId);
    // Reloads the paired clients, so the published list no longer depends on the state before the
    // removal.
    if (self) co_await syncServerStats();
}

QCoro::Task<void> LanNetworkController::regeneratePairingPin() {
    QPointer<LanNetworkController> self(this);
    NetworkConfig c = state().config;
    c.pairingPin = NetworkConfigStore::generatePairingPin();
    // Saved before it is published; if saving throws, the old PIN stays in force.
    co_await NetworkConfigStore::save(c, options_.configFolder);
    if (!self) co_return;
    NetworkRuntimeState s = state();
    s.config = c;
    publish(std::move(s));
}

QString LanNetworkController::firewallRuleCommands(int port) {
    const QString https = QStringLiteral("\"NIDORA Szerver (HTTPS)\"");
    const QString udp = QStringLiteral("\"NIDORA Felfedezes (UDP)\"");
    const QString del = QStringLiteral("netsh advfirewall firewall delete rule name=");
    const QString add = QStringLiteral("netsh advfirewall firewall add rule name=");
    // Each rule is deleted before it is added, because netsh would otherwise pile up rules of the
    // same name. The semicolons let the add run even when there was nothing to delete. For port
    // 9000 the result opens TCP 9000 and UDP 8766.
    return QStringList{
        del + https,
        add + https + QStringLiteral(" dir=in action=allow protocol=TCP localport=") + QString::number(port) +
            QStringLiteral(" profile=private,domain"),
        del + udp,
        add + udp + QStringLiteral(" dir=in action=allow protocol=UDP localport=") +
            QString::number(LanDiscoveryListener::kDefaultUdpPort) + QStringLiteral(" profile=private,domain"),
    }
        .join(QStringLiteral("; "));
}

QCoro::Task<void> LanNetworkController::openWindowsFirewallPorts() {
#ifdef _WIN32
    // The inner command travels base64-encoded (UTF-16LE), so its quotation marks arrive intact.
    const QString inner = firewallRuleCommands(state().config.serverPort);
    // Each QChar is two bytes, hence the doubled length.
    const QByteArray utf16(reinterpret_cast<const char*>(inner.utf16()), inner.size() * 2);
    const QString encoded = QString::fromLatin1(utf16.toBase64());
    // Base64 contains no quotation marks, so the text fits between the single quotes. RunAs makes
    // Windows ask for elevation.
    const QString outer = QStringLiteral("Start-Process powershell -Verb RunAs -ArgumentList "
                                         "'-NoProfile','-EncodedCommand','%1'")
                              .arg(encoded);
    QProcess process;
    process.start(QStringLiteral("powershell"), {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), outer});
    if (!process.waitForStarted(10000))
        throw AppError(QStringLiteral("A PowerShell nem indítható el: %1").arg(process.errorString()));
    // The outer process stays alive until the elevation prompt is answered, so the limit is in
    // minutes.
    co_await qCoro(process).waitForFinished(std::chrono::minutes(5));
#else
    throw AppError(QStringLiteral("A tűzfalszabályok beállítása csak Windows alatt lehetséges."));
    // Makes this branch a coroutine as well, so the exception surfaces at the caller's co_await as
    // it does on Windows.
    co_return;
#endif
}

namespace {
// Free coroutines with their own copies: the hook objects may be replaced while a call runs.
std::shared_ptr<NidoraHttpClient> lockClient(const std::weak_ptr<NidoraHttpClient>& weak) {
    auto client = weak.lock();
    if (!client) throw AppError(QStringLiteral("Nincs kapcsolat a Főgéppel."));
    return client;
}
QString templatePath(const QString& id) {
    return QStringLiteral("/api/templates/") + id;
}
QCoro::Task<std::optional<QByteArray>> loadTemplate(std::weak_ptr<NidoraHttpClient> weak, QString id) {
    // The locked pointer lives in the coroutine frame and keeps the client alive until the request
    // ends, even if a teardown happens meanwhile. saveTemplate() and deleteTemplate() rely on the
    // same.
    auto client = lockClient(weak);
    co_return co_await client->getBytes(templatePath(id));
}
QCoro::Task<void> saveTemplate(std::weak_ptr<NidoraHttpClient> weak, QString id, QByteArray bytes) {
    auto client = lockClient(weak);
    co_await client->putBytes(templatePath(id), std::move(bytes));
}
QCoro::Task<void> deleteTemplate(std::weak_ptr<NidoraHttpClient> weak, QString id) {
    auto client = lockClient(weak);
    co_await client->deleteJson(templatePath(id));
}
} // namespace

std::optional<TemplateFileHooks> LanNetworkController::templateFileHooks() const {
    if (!httpClient_) return std::nullopt;
    // Weak, so that whoever stores the hooks does not keep the client alive after a teardown; a
    // later call then throws the error from lockClient().
    std::weak_ptr<NidoraHttpClient> weak = httpClient_;
    TemplateFileHooks h;
    h.load = [weak](QString id) { return loadTemplate(weak, std::move(id)); };
    h.save = [weak](QString id, QByteArray bytes) { return saveTemplate(weak, std::move(id), std::move(bytes)); };
    h.remove = [weak](QString id) { return deleteTemplate(weak, std::move(id)); };
    return h;
}

// Passing false withdraws the hooks by handing over an empty value.
void LanNetworkController::setTemplateHooks(bool present) {
    if (!options_.onTemplateHooksChanged) return;
    options_.onTemplateHooksChanged(present ? templateFileHooks() : std::nullopt);
}

} // namespace nidora
