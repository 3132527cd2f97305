// The Qt side of the host window, compiled from its sources: the test target does not build the host.
#include "../../src/host/host_window.cpp"
#include "../../src/host/platform/title_bar_theme_posix.cpp"

#include "core/window/window_close_guard.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using nidora::WindowCloseGuard;
using nidora::host::HostWindow;

// Each scenario ends the event loop, which cannot be restarted in the same process: run it in a
// child, and report the first broken expectation as the child's exit code.
[[noreturn]] void finish(int code) {
    std::exit(code);
}

int runEventLoop() {
    // A safety net only: a loop that never ends reports 99.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec();
}

TEST(HostWindowDeathTest, GuardedCloseAsksTheAppAndForceCloseEndsTheLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostWindow window;
            window.show();
            WindowCloseGuard::setChannel(&window.closeChannel());
            static int requests = 0;
            // The exit flow answers straight away, from inside the close request.
            WindowCloseGuard::enable([]() -> QCoro::Task<> {
                ++requests;
                WindowCloseGuard::forceClose();
                co_return;
            });
            window.close();
            if (!window.isVisible()) finish(10);
            if (requests != 1) finish(11);
            if (runEventLoop() != 0) finish(12);
            if (window.isVisible() || window.closeChannel().isOpen()) finish(13);
            finish(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostWindowDeathTest, UnguardedCloseEndsTheLoopWithoutAskingTheApp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostWindow window;
            window.show();
            WindowCloseGuard::setChannel(&window.closeChannel());
            static int requests = 0;
            WindowCloseGuard::enable([]() -> QCoro::Task<> {
                ++requests;
                co_return;
            });
            WindowCloseGuard::disable();
            QTimer::singleShot(0, &window, [&window] { window.close(); });
            if (runEventLoop() != 0) finish(20);
            if (requests != 0) finish(21);
            if (window.isVisible()) finish(22);
            finish(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

// The application's widgets turn the guard off while they are deleted with the window: the
// channel is still there and open for them, and takes the call.
TEST(HostWindow, ContentMayUseTheChannelWhileTheWindowGoes) {
    struct Seen {
        bool deleted = false;
        bool openWhileDeleted = false;
        bool guardOffAfterDisable = false;
    } seen;
    struct Content : QWidget {
        Content(QWidget* parent, nidora::host::HostCloseChannel& channel, Seen& seen)
            : QWidget(parent), channel_(channel), seen_(seen) {}
        ~Content() override {
            seen_.deleted = true;
            seen_.openWhileDeleted = channel_.isOpen();
            WindowCloseGuard::disable();
            seen_.guardOffAfterDisable = !channel_.closeGuardEnabled();
        }
        nidora::host::HostCloseChannel& channel_;
        Seen& seen_;
    };
    {
        HostWindow window;
        WindowCloseGuard::setChannel(&window.closeChannel());
        WindowCloseGuard::enable([]() -> QCoro::Task<> { co_return; });
        EXPECT_TRUE(window.closeChannel().closeGuardEnabled());
        new Content(&window, window.closeChannel(), seen);
    }
    WindowCloseGuard::setChannel(nullptr);
    EXPECT_TRUE(seen.deleted);
    EXPECT_TRUE(seen.openWhileDeleted);
    EXPECT_TRUE(seen.guardOffAfterDisable);
}
