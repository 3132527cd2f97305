/*
 * Checks the window-close protocol from both ends: first the host's channel alone, then the
 * application's close guard talking to it. The application sends method names, the host changes
 * its two flags and replies, and a user's close request is either allowed or passed back to the
 * application. Recorder keeps all of this in one list, so order can be checked as well as counts.
 * The guard holds its channel in static state, so a channel has to be set before enable() and
 * taken away before it is destroyed.
 */
#include "../../src/host/host_close_channel.h"

#include "core/window/window_close_guard.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nidora::WindowCloseChannel;
using nidora::WindowCloseGuard;
using nidora::host::HostCloseChannel;
using Reply = WindowCloseChannel::Reply;

// Records what the host did: replies, window destruction and calls to the application.
struct Recorder {
    // Declared before the channel whose callbacks write to it, so it is destroyed after the
    // channel.
    std::vector<std::string> events;
    HostCloseChannel channel{[this] { events.push_back("destroy"); }};

    // The callbacks hold this, so a Recorder must stay where it was built and not be copied or
    // moved.
    Recorder() {
        channel.setMethodCallHandler(
            [this](std::string_view method) { events.push_back("app:" + std::string(method)); });
    }

    // Expects exactly one reply before invokeMethod() returns. The callback refers to local
    // variables, so a later reply would write to variables that no longer exist.
    Reply call(std::string_view method) {
        Reply reply = Reply::Error;
        int replies = 0;
        channel.invokeMethod(method, [&](Reply r) {
            reply = r;
            ++replies;
            events.push_back("reply:" + std::string(method));
        });
        EXPECT_EQ(replies, 1) << method;
        return reply;
    }

    int count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }
};

// The flags and the destroy count describe the state after the calls but before the close request;
// closeAllowed is the answer to that request.
struct ChannelCase {
    const char* name;
    std::vector<std::string> calls;
    Reply lastReply;
    bool guardEnabled;
    bool forced;
    bool closeAllowed; // what a close request from the user does afterwards
    int destroyed;     // times the host tore its window down
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseChannelTable : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(CloseChannelTable, FlagsRepliesAndCloseRequest) {
    const ChannelCase& c = GetParam();
    Recorder host;
    // The value expected when a row makes no calls at all, as in "GuardOff".
    Reply last = Reply::Success;
    for (const std::string& method : c.calls) last = host.call(method);
    EXPECT_EQ(last, c.lastReply);
    EXPECT_EQ(host.channel.closeGuardEnabled(), c.guardEnabled);
    EXPECT_EQ(host.channel.forceClose(), c.forced);
    EXPECT_EQ(host.count("destroy"), c.destroyed);

    // Comes last, because a blocked request adds an event of its own to the list.
    EXPECT_EQ(host.channel.handleCloseRequest(), c.closeAllowed);
    // A blocked close is reported to the application; an allowed one is not.
    EXPECT_EQ(host.count("app:onCloseRequested"), c.closeAllowed ? 0 : 1);
}

// Guard and force cancel each other, and the later call wins: after forceClose and then
// enableCloseGuard a close is blocked again, although the window was torn down once.
// "onCloseRequested" goes from host to application only, so it is unknown in this direction. The
// row names become test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    HostCloseChannel, CloseChannelTable,
    ::testing::Values(
        ChannelCase{"GuardOff", {}, Reply::Success, false, false, true, 0},
        ChannelCase{"GuardOn", {"enableCloseGuard"}, Reply::Success, true, false, false, 0},
        ChannelCase{"Forced", {"enableCloseGuard", "forceClose"}, Reply::Success, false, true, true, 1},
        ChannelCase{
            "DisableThenClose", {"enableCloseGuard", "disableCloseGuard"}, Reply::Success, false, false, true, 0},
        ChannelCase{"DisableKeepsForced", {"forceClose", "disableCloseGuard"}, Reply::Success, false, true, true, 1},
        ChannelCase{"EnableClearsForced", {"forceClose", "enableCloseGuard"}, Reply::Success, true, false, false, 1},
        ChannelCase{"UnknownMethodChangesNothing",
                    {"enableCloseGuard", "maximize"},
                    Reply::NotImplemented,
                    true,
                    false,
                    false,
                    0},
        ChannelCase{"UnknownMethodAlone", {"onCloseRequested"}, Reply::NotImplemented, false, false, true, 0}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

// The caller gets its answer while the window still exists; in the other order the reply would
// come from a host that is already gone.
TEST(HostCloseChannel, ForceCloseRepliesBeforeTheWindowGoes) {
    Recorder host;
    host.call("forceClose");
    EXPECT_EQ(host.events, (std::vector<std::string>{"reply:forceClose", "destroy"}));
}

TEST(HostCloseChannel, AfterTheWindowIsGoneFlagsStillChangeAndNothingIsDestroyedOrSent) {
    Recorder host;
    host.call("enableCloseGuard");
    host.channel.detach();
    EXPECT_EQ(host.call("forceClose"), Reply::Success);
    EXPECT_TRUE(host.channel.forceClose());
    EXPECT_EQ(host.count("destroy"), 0);
    host.call("enableCloseGuard");
    // The guard flag was just set again, yet the close is allowed: with the channel detached there
    // is no application to ask.
    EXPECT_TRUE(host.channel.handleCloseRequest());
    EXPECT_EQ(host.count("app:onCloseRequested"), 0);
}

TEST(HostCloseChannel, DestroyHookThatDetachesTheChannelIsSafe) {
    // The real window detaches the channel when it closes, possibly from inside the hook.
    HostCloseChannel* self = nullptr;
    int destroyed = 0;
    HostCloseChannel channel([&] {
        ++destroyed;
        self->detach();
    });
    // The hook needs the channel's address, which is set only after construction, so nothing may
    // force a close before this line.
    self = &channel;
    // The reply handler is empty here, so the channel has to cope with a caller that wants no
    // answer.
    channel.invokeMethod(WindowCloseChannel::kForceClose, {});
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(channel.isOpen());
}

// The application side against the real host logic.
class CloseGuardRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { WindowCloseGuard::setChannel(&host); }
    // Runs before the fixture's members are destroyed, so the guard is never left with a pointer
    // to a dead channel.
    void TearDown() override { WindowCloseGuard::setChannel(nullptr); }

    // The hook uses a member declared after it, which works because it runs only on a forced
    // close, long after construction.
    HostCloseChannel host{[this] { ++destroyed; }};
    int destroyed = 0;
    int requests = 0;
};

TEST_F(CloseGuardRoundTrip, GuardedCloseReachesTheAppAndNothingClosesUntilForceClose) {
    WindowCloseGuard::enable([this]() -> QCoro::Task<> {
        ++requests;
        co_return;
    });
    EXPECT_TRUE(host.closeGuardEnabled());

    EXPECT_FALSE(host.handleCloseRequest());
    // A second request reaches the application again; the first one does not silence it.
    EXPECT_FALSE(host.handleCloseRequest());
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(destroyed, 0);

    WindowCloseGuard::forceClose();
    EXPECT_EQ(destroyed, 1);
    // Forcing has turned the guard off, so this close is allowed and the request count stays at 2.
    EXPECT_TRUE(host.handleCloseRequest());
    EXPECT_EQ(requests, 2);
}

TEST_F(CloseGuardRoundTrip, ExitFlowMayForceCloseFromInsideTheRequest) {
    WindowCloseGuard::enable([]() -> QCoro::Task<> {
        WindowCloseGuard::forceClose();
        co_return;
    });
    // The handler runs inside this call, so the window is already torn down when it returns, and
    // still the answer is false.
    EXPECT_FALSE(host.handleCloseRequest()); // this close stays blocked; the forced one follows
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(host.forceClose());
}

TEST_F(CloseGuardRoundTrip, DisableRemovesTheHandlerAndTheGuard) {
    WindowCloseGuard::enable([this]() -> QCoro::Task<> {
        ++requests;
        co_return;
    });
    WindowCloseGuard::disable();
    EXPECT_FALSE(host.closeGuardEnabled());
    EXPECT_TRUE(host.handleCloseRequest());
    EXPECT_EQ(requests, 0);
}

TEST_F(CloseGuardRoundTrip, FailingExitFlowLeavesTheWindowOpen) {
    WindowCloseGuard::enable([this]() -> QCoro::Task<> {
        ++requests;
        throw std::runtime_error("dialog failed");
        // Never reached, but it makes the lambda a coroutine, so the exception is held by the
        // returned task and not thrown straight at the caller.
        co_return;
    });
    // The exception must not pass through the host's close handling. The close counts as blocked
    // and the guard stays on, so the user can try again.
    EXPECT_NO_THROW(EXPECT_FALSE(host.handleCloseRequest()));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(host.closeGuardEnabled());
}

TEST(CloseGuardWithoutHost, EnableAndDisableAreHarmless) {
    WindowCloseGuard::setChannel(nullptr);
    EXPECT_NO_THROW(WindowCloseGuard::enable([]() -> QCoro::Task<> { co_return; }));
    EXPECT_NO_THROW(WindowCloseGuard::disable());
}

// A host that refuses everything, as when the channel has no handler on the other side.
class RefusingChannel final : public WindowCloseChannel {
public:
    void invokeMethod(std::string_view, ReplyHandler onReply) override {
        // The handler may be empty, and calling an empty std::function would throw.
        if (onReply) onReply(Reply::NotImplemented);
    }
    void setMethodCallHandler(CallHandler) override {}
};

TEST(CloseGuardDeathTest, FailedForceCloseStillEndsTheEventLoopWithCodeZero) {
    // Ending the event loop poisons it for the rest of the process, so this runs in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style runs the test binary anew for the child. The channel is static so
    // that it lives until std::exit(). Code 0 can only come from the loop ended by the fallback,
    // since the safety net gives 3.
    EXPECT_EXIT(
        {
            static RefusingChannel refusing;
            WindowCloseGuard::setChannel(&refusing);
            QTimer::singleShot(0, [] { WindowCloseGuard::forceClose(); });
            // A safety net only: without the fallback the loop would never end.
            QTimer::singleShot(30000, [] { QCoreApplication::exit(3); });
            std::exit(QCoreApplication::exec());
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
