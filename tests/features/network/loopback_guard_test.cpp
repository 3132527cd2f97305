#include "core/network/lan_discovery_broadcaster.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace {

// Installed for the whole test executable: any datagram of ours addressed outside 127.0.0.0/8
// is dropped and fails the test that sent it.
class LoopbackOnly : public ::testing::Environment {
public:
    void SetUp() override {
        nidora::LanDiscoveryBroadcaster::setSendGuard([](const QHostAddress& to) {
            const bool loopback = to.isLoopback();
            if (!loopback) ADD_FAILURE() << "a dialog test tried to send a datagram to " << to.toString().toStdString();
            return loopback;
        });
    }
    void TearDown() override { nidora::LanDiscoveryBroadcaster::setSendGuard({}); }
};

[[maybe_unused]] ::testing::Environment* const kLoopbackOnly = ::testing::AddGlobalTestEnvironment(new LoopbackOnly);

} // namespace
