#pragma once

#include "core/auth/authenticated_user.h"
#include "core/network/network_models.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nidora {

class NidoraHttpClient;
class NidoraRepository;
class AuthRepository;
class GroupJournalRepository;

// What a workstation's HTTP auth repository reports back; both are called without being awaited.
struct ClientSessionHooks {
    std::function<void(const AuthenticatedUser&)> onSignedIn;
    std::function<void()> onSignedOut;
};

// The three repositories of a workstation, working against its main machine.
struct RemoteRepositories {
    std::shared_ptr<NidoraRepository> main;
    std::shared_ptr<AuthRepository> auth;
    std::shared_ptr<GroupJournalRepository> journal;
};

// Owns the network mode of the running program and publishes what it knows as a
// NetworkRuntimeState. Lives on the UI thread for the whole process.
class NetworkController : public QObject {
    Q_OBJECT
public:
    explicit NetworkController(NetworkRuntimeState initial, QObject* parent = nullptr);
    ~NetworkController() override;

    const NetworkRuntimeState& state() const { return state_; }

    // The workstation's HTTPS client to its main machine; present only while the client side is set up.
    virtual std::shared_ptr<NidoraHttpClient> httpClient() const = 0;
    bool hasHttpClient() const { return httpClient() != nullptr; }

    // HTTP repositories over the current client; none while there is no client. Each call builds new
    // objects. `hooks` go to the auth repository, which calls them after a remote sign-in / sign-out.
    virtual std::optional<RemoteRepositories> remoteRepositories(ClientSessionHooks hooks) = 0;

    // Brings up what the saved mode needs (server, or a paired workstation's client side).
    virtual QCoro::Task<void> startUp() = 0;
    // Starts the live channel after a remote sign-in; nothing when there is none.
    virtual QCoro::Task<void> onClientSignedIn() = 0;
    // Stops the live channel and publishes disconnected with no other editors.
    virtual QCoro::Task<void> onClientSignedOut() = 0;
    // Announces a write made on this main machine to its workstations; never fails.
    virtual void notifyLocalServerMutation(const QString& kind, const std::optional<QString>& entityId) = 0;
    // Tells the others which child record this machine has open for editing (none when left).
    virtual void reportEditingChild(const std::optional<QString>& childId) = 0;

Q_SIGNALS:
    // Every publication, also one that changes no field.
    void stateChanged(const NetworkRuntimeState& state);
    // The HTTPS client appeared or went. Setting it up changes no state, so this is the only notice.
    void httpClientChanged();
    // The main machine refused the signed-in user's session (it restarted, or the session ran
    // idle): the user may sign in again without leaving the page.
    void sessionRefused();

protected:
    void publish(NetworkRuntimeState state);

private:
    NetworkRuntimeState state_;
};

// The controller of a machine without LAN: always standalone, starts nothing, announces nothing.
class StandaloneNetworkController final : public NetworkController {
    Q_OBJECT
public:
    // The saved configuration is shown as it is, but with the mode standalone.
    explicit StandaloneNetworkController(NetworkConfig config = {}, QObject* parent = nullptr);

    std::shared_ptr<NidoraHttpClient> httpClient() const override { return nullptr; }
    std::optional<RemoteRepositories> remoteRepositories(ClientSessionHooks hooks) override;
    QCoro::Task<void> startUp() override;
    QCoro::Task<void> onClientSignedIn() override;
    QCoro::Task<void> onClientSignedOut() override;
    void notifyLocalServerMutation(const QString& kind, const std::optional<QString>& entityId) override;
    void reportEditingChild(const std::optional<QString>& childId) override;
};

} // namespace nidora
