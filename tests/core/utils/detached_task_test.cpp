/*
 * Starts coroutines nobody awaits and checks where their failures end up: in the handler if there
 * is one, otherwise nowhere. The helper tasks sleep first, so their outcome arrives only after
 * startDetached has returned, and waitUntil lets the test see it.
 */
#include "core/utils/app_error.h"
#include "core/utils/detached_task.h"

#include "support/async_test.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace nidora;
using nidora::test::waitUntil;

namespace {

// Takes the message by value, so the coroutine keeps its own copy across the suspension.
QCoro::Task<void> failLater(QString message) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw AppError(message);
}

// Writes through the reference after resuming, so the caller's flag must live until then.
QCoro::Task<void> succeedLater(bool& done) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    done = true;
}

} // namespace

TEST(DetachedTask, AFailureReachesTheHandlerAfterTheTaskSuspended) {
    QString told;
    startDetached(failLater(QStringLiteral("A mentés nem sikerült.")),
                  [&](std::exception_ptr e) { told = errorMessage(e); });
    EXPECT_TRUE(told.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringLiteral("A mentés nem sikerült."));
}

TEST(DetachedTask, NothingEscapesWithoutAHandlerOrFromAThrowingOne) {
    // Each would end the test program if the failure got out.
    startDetached(failLater(QStringLiteral("x")));
    int calls = 0;
    startDetached(failLater(QStringLiteral("y")), [&](std::exception_ptr) {
        ++calls;
        throw std::runtime_error("the handler fails too");
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    // A start that throws before its task exists is caught as well.
    bool toldStart = false;
    // Without a co_ keyword this lambda is no coroutine: it throws during the call itself, so the
    // handler has run before the next line checks it.
    startDetached([]() -> QCoro::Task<void> { throw std::runtime_error("no task"); },
                  [&](std::exception_ptr e) { toldStart = errorMessage(e) == QStringLiteral("no task"); });
    EXPECT_TRUE(toldStart);
}

TEST(DetachedTask, ASuccessCallsNoHandlerAndGuardedCanBeAwaited) {
    bool done = false;
    bool told = false;
    startDetached(succeedLater(done), [&](std::exception_ptr) { told = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(told);

    QString message;
    test::runSync(guarded(failLater(QStringLiteral("z")), [&](std::exception_ptr e) { message = errorMessage(e); }));
    EXPECT_EQ(message, QStringLiteral("z"));
}
