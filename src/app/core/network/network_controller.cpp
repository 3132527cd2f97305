/*
 * Holds the current network state and announces its replacements, and provides the controller of a
 * machine that works alone. After construction the state changes only through publish. The
 * standalone controller fixes its state in the constructor, and its other operations finish at
 * once without effect.
 */
#include "core/network/network_controller.h"

namespace nidora {

NetworkController::NetworkController(NetworkRuntimeState initial, QObject* parent)
    : QObject(parent), state_(std::move(initial)) {}

NetworkController::~NetworkController() = default;

void NetworkController::publish(NetworkRuntimeState state) {
    // Stored before the signal, so a slot that calls state() already sees the new value. The
    // signal passes the member because the argument has been moved from.
    state_ = std::move(state);
    Q_EMIT stateChanged(state_);
}

namespace {
NetworkRuntimeState standaloneState(NetworkConfig config) {
    config.mode = NetworkMode::Standalone;
    return NetworkRuntimeState::fresh(std::move(config));
}
} // namespace

StandaloneNetworkController::StandaloneNetworkController(NetworkConfig config, QObject* parent)
    : NetworkController(standaloneState(std::move(config)), parent) {}

std::optional<RemoteRepositories> StandaloneNetworkController::remoteRepositories(ClientSessionHooks) {
    return std::nullopt;
}

QCoro::Task<void> StandaloneNetworkController::startUp() {
    co_return;
}

QCoro::Task<void> StandaloneNetworkController::onClientSignedIn() {
    co_return;
}

QCoro::Task<void> StandaloneNetworkController::onClientSignedOut() {
    co_return;
}

void StandaloneNetworkController::notifyLocalServerMutation(const QString&, const std::optional<QString>&) {}

void StandaloneNetworkController::reportEditingChild(const std::optional<QString>&) {}

} // namespace nidora
