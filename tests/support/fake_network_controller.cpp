/*
 * Lets a test play the network layer by hand: it publishes modes, grants or drops the client, and
 * records what the application reports. Remote repositories are built only while both a client
 * handle and a factory are set.
 */
#include "fake_network_controller.h"

namespace nidora::test {

namespace {
// The base class takes a whole runtime state, so the mode is put into an otherwise default
// configuration first.
NetworkRuntimeState stateWithMode(NetworkMode mode) {
    NetworkConfig config;
    config.mode = mode;
    return NetworkRuntimeState::fresh(config);
}
} // namespace

FakeNetworkController::FakeNetworkController(NetworkMode mode, QObject* parent)
    : NetworkController(stateWithMode(mode), parent) {}

void FakeNetworkController::publishMode(NetworkMode mode) {
    // Working on a copy of the current state keeps all other fields as last published; only the
    // mode is replaced.
    NetworkRuntimeState next = state();
    next.config.mode = mode;
    publish(std::move(next));
}

void FakeNetworkController::setHttpClientPresent(bool present) {
    if (present) {
        // The client class is only declared here, so the fake hands out an opaque non-null handle
        // that nobody dereferences: the state only tests it for presence and passes it on.
        static int token = 0;
        // This shared_ptr constructor takes a pointer without owning it. The handle tests as
        // non-null, yet dropping it deletes nothing, which matters because it points to a static
        // int.
        httpClient_ =
            std::shared_ptr<NidoraHttpClient>(std::shared_ptr<void>(), reinterpret_cast<NidoraHttpClient*>(&token));
    } else {
        httpClient_.reset();
    }
    // Sent after the handle has changed, so a slot that calls httpClient() sees the new value. It
    // is sent even if the presence stays the same.
    Q_EMIT httpClientChanged();
}

std::optional<RemoteRepositories> FakeNetworkController::remoteRepositories(ClientSessionHooks hooks) {
    // Counted before the check, so refused requests are included.
    ++remoteRepositoryCalls;
    if (!httpClient_ || !remoteFactory_) return std::nullopt;
    return remoteFactory_(hooks);
}

QCoro::Task<void> FakeNetworkController::startUp() {
    ++startUpCalls;
    co_return;
}

QCoro::Task<void> FakeNetworkController::onClientSignedIn() {
    ++signedInCalls;
    co_return;
}

QCoro::Task<void> FakeNetworkController::onClientSignedOut() {
    ++signedOutCalls;
    co_return;
}

void FakeNetworkController::notifyLocalServerMutation(const QString& kind, const std::optional<QString>& entityId) {
    mutations.push_back({kind, entityId});
}

void FakeNetworkController::reportEditingChild(const std::optional<QString>& childId) {
    // A nullopt is recorded too, which keeps the order of starting and ending an edit visible.
    editingReports.push_back(childId);
}

} // namespace nidora::test
