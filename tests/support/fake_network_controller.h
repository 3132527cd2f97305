#pragma once

#include "core/network/network_controller.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nidora::test {

// A network controller the test drives by hand: it publishes what it is told, holds an HTTP client
// only when told, builds "remote" repositories with a test-given factory and records every call.
class FakeNetworkController final : public NetworkController {
    Q_OBJECT
public:
    using RemoteFactory = std::function<RemoteRepositories(const ClientSessionHooks&)>;

    explicit FakeNetworkController(NetworkMode mode = NetworkMode::Standalone, QObject* parent = nullptr);

    // Publishes the current state with this mode (a change even when the mode stays).
    void publishMode(NetworkMode mode);
    void publishState(NetworkRuntimeState state) { publish(std::move(state)); }
    // Gives or drops the HTTP client and announces it; publishes no state.
    void setHttpClientPresent(bool present);
    void setRemoteFactory(RemoteFactory factory) { remoteFactory_ = std::move(factory); }

    std::shared_ptr<NidoraHttpClient> httpClient() const override { return httpClient_; }
    std::optional<RemoteRepositories> remoteRepositories(ClientSessionHooks hooks) override;
    QCoro::Task<void> startUp() override;
    QCoro::Task<void> onClientSignedIn() override;
    QCoro::Task<void> onClientSignedOut() override;
    void notifyLocalServerMutation(const QString& kind, const std::optional<QString>& entityId) override;
    void reportEditingChild(const std::optional<QString>& childId) override;

    struct Mutation {
        QString kind;
        std::optional<QString> entityId;
        bool operator==(const Mutation&) const = default;
    };
    std::vector<Mutation> mutations;
    int remoteRepositoryCalls = 0;
    int signedInCalls = 0;
    int signedOutCalls = 0;
    int startUpCalls = 0;
    std::vector<std::optional<QString>> editingReports;

private:
    std::shared_ptr<NidoraHttpClient> httpClient_;
    RemoteFactory remoteFactory_;
};

} // namespace nidora::test
