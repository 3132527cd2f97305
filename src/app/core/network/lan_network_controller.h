#pragma once

#include "core/network/lan_discovery_listener.h"
#include "core/network/network_controller.h"
#include "core/network/nidora_http_client.h"
#include "core/network/nidora_lan_server.h"
#include "core/network/nidora_sync_client.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace nidora {

class AppDatabase;

// The three remote operations on attached template PDFs, bound to one workstation client.
struct TemplateFileHooks {
    std::function<QCoro::Task<std::optional<QByteArray>>(QString templateId)> load;
    std::function<QCoro::Task<void>(QString templateId, QByteArray bytes)> save;
    std::function<QCoro::Task<void>(QString templateId)> remove;
};

// The real controller: starts the main machine's server, or a paired workstation's client side
// (discovery listener, HTTPS client, live channel, template hooks), and switches between modes.
class LanNetworkController final : public NetworkController {
    Q_OBJECT
public:
    struct Options {
        // network_config.json lives here; the application-data folder when empty.
        QString configFolder;
        NidoraLanServer::Options server;
        LanDiscoveryListener::Options listener;
        SyncClientTiming sync;
        // Called with the hooks of a new client side, and with none when they are removed.
        std::function<void(const std::optional<TemplateFileHooks>&)> onTemplateHooksChanged;
        // The device name sent when pairing; the host name by default.
        std::function<QString()> hostName;
    };

    LanNetworkController(NetworkConfig config, std::shared_ptr<AppDatabase> database, Options options,
                         QObject* parent = nullptr);
    ~LanNetworkController() override;

    // Set by the owner of the application state once it exists.
    void setRefreshBump(std::function<void()> bump) { bump_ = std::move(bump); }
    void setCurrentUser(std::function<std::optional<AuthenticatedUser>()> user) { currentUser_ = std::move(user); }

    std::shared_ptr<NidoraHttpClient> httpClient() const override { return httpClient_; }
    std::optional<RemoteRepositories> remoteRepositories(ClientSessionHooks hooks) override;
    QCoro::Task<void> startUp() override;
    QCoro::Task<void> onClientSignedIn() override;
    QCoro::Task<void> onClientSignedOut() override;
    void notifyLocalServerMutation(const QString& kind, const std::optional<QString>& entityId) override;
    void reportEditingChild(const std::optional<QString>& childId) override;

    QCoro::Task<void> switchToServer(std::optional<int> port = std::nullopt);
    QCoro::Task<void> switchToStandalone();
    // Pairs first; a failed pairing leaves the running mode untouched.
    QCoro::Task<ServerPairingResult> pairAndSwitchToClient(QString expectedCertSha256, QString pin, QString baseUrl);
    QCoro::Task<void> refreshServerStats();
    QCoro::Task<void> revokePairedClient(QString clientId);
    QCoro::Task<void> regeneratePairingPin();
    QCoro::Task<void> openWindowsFirewallPorts();

    // Finds the paired main machine again by its beacon; answers only for the same server id and
    // certificate, and saves a new address. Never fails.
    QCoro::Task<std::optional<QString>> tryRediscover(NetworkConfig captured);
    // The hooks of the current client side, none without one.
    std::optional<TemplateFileHooks> templateFileHooks() const;
    // The four netsh commands, joined by "; ".
    static QString firewallRuleCommands(int port);

    NidoraLanServer* server() const { return server_.get(); }
    LanDiscoveryListener* listener() const { return listener_.get(); }
    NidoraSyncClient* syncClient() const { return sync_.get(); }
    quint64 clientGeneration() const { return generation_; }
    // What each teardown stopped, in order (for the record and the tests).
    const QStringList& teardownLog() const { return teardownLog_; }

private:
    QCoro::Task<void> startServer(NetworkConfig config);
    QCoro::Task<void> setupClient(NetworkConfig config);
    QCoro::Task<void> teardownCurrentMode();
    QCoro::Task<void> syncServerStats();
    void syncServerStatsDetached();
    void setTemplateHooks(bool present);
    void bump();

    std::shared_ptr<AppDatabase> database_;
    Options options_;
    std::function<void()> bump_;
    std::function<std::optional<AuthenticatedUser>()> currentUser_;
    std::unique_ptr<NidoraLanServer> server_;
    std::shared_ptr<NidoraHttpClient> httpClient_;
    std::unique_ptr<NidoraSyncClient> sync_;
    std::unique_ptr<LanDiscoveryListener> listener_;
    quint64 generation_ = 0;
    quint64 statsGeneration_ = 0;
    QStringList teardownLog_;
};

} // namespace nidora
