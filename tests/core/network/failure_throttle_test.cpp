#include "core/network/failure_throttle.h"

#include <gtest/gtest.h>

using namespace nidora;

namespace {

const QDateTime kStart(QDate(2025, 3, 3), QTime(8, 0), Qt::UTC);

} // namespace

TEST(FailureThrottleTest, EachFurtherLockDoublesUpToTheCeiling) {
    FailureThrottle t({5, 900, 30, 900});
    QDateTime at = kStart;
    for (const int secs : {30, 60, 120, 240, 480, 900, 900}) {
        SCOPED_TRACE(secs);
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(t.recordFailure(QStringLiteral("k"), at));
        EXPECT_TRUE(t.recordFailure(QStringLiteral("k"), at));
        EXPECT_TRUE(t.isLocked(QStringLiteral("k"), at.addSecs(secs - 1)));
        EXPECT_FALSE(t.isLocked(QStringLiteral("k"), at.addSecs(secs)));
        EXPECT_FALSE(t.isLocked(QStringLiteral("other"), at));
        at = at.addSecs(secs + 60); // the guessing goes on a minute after each lock
    }
    t.clear(QStringLiteral("k"));
    for (int i = 0; i < 5; ++i) t.recordFailure(QStringLiteral("k"), at);
    EXPECT_FALSE(t.isLocked(QStringLiteral("k"), at.addSecs(30)));
}

TEST(FailureThrottleTest, OnlyFailuresWithinTheWindowCountAndQuietKeysAreForgotten) {
    FailureThrottle t({5, 900, 30, 900});
    // Four failures, then the fifth just past the window starts a new count.
    for (int i = 0; i < 4; ++i) t.recordFailure(QStringLiteral("k"), kStart);
    EXPECT_FALSE(t.recordFailure(QStringLiteral("k"), kStart.addSecs(901)));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.recordFailure(QStringLiteral("k"), kStart.addSecs(901)));
    EXPECT_TRUE(t.recordFailure(QStringLiteral("k"), kStart.addSecs(901)));

    // A window after its lock ended the key is forgotten, and its next lock is the first again.
    const QDateTime later = kStart.addSecs(901 + 30 + 901);
    t.recordFailure(QStringLiteral("x"), later);
    EXPECT_EQ(t.size(), 1);
    for (int i = 0; i < 5; ++i) t.recordFailure(QStringLiteral("k"), later);
    EXPECT_TRUE(t.isLocked(QStringLiteral("k"), later.addSecs(29)));
    EXPECT_FALSE(t.isLocked(QStringLiteral("k"), later.addSecs(30)));
}
