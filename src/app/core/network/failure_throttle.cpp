/*
 * Each recorded failure first drops the stale entries, then counts against its key; reaching the
 * limit within the window turns the count into a lock, whose end isLocked compares with the time
 * the caller passes.
 */
#include "core/network/failure_throttle.h"

#include <algorithm>

namespace nidora {

bool FailureThrottle::isLocked(const QString& key, const QDateTime& at) const {
    const auto it = entries_.constFind(key);
    return it != entries_.constEnd() && it->lockedUntil.isValid() && at < it->lockedUntil;
}

void FailureThrottle::forgetStale(const QDateTime& at) {
    // Keeps the table as small as the guessing of the last window.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool locked = it->lockedUntil.isValid() && at < it->lockedUntil;
        if (!locked && it->lastAt.secsTo(at) > policy_.windowSecs)
            it = entries_.erase(it);
        else
            ++it;
    }
}

bool FailureThrottle::recordFailure(const QString& key, const QDateTime& at) {
    forgetStale(at);
    Entry& e = entries_[key];
    if (!e.firstAt.isValid() || e.firstAt.secsTo(at) > policy_.windowSecs) {
        e.count = 0;
        e.firstAt = at;
    }
    e.lastAt = at;
    if (++e.count < policy_.limit) return false;
    // With a first lock of 60 s and a ceiling of 200 s, successive locks last 60, 120 and 200 s.
    e.lockSecs = e.lockSecs == 0 ? policy_.firstLockSecs : std::min(e.lockSecs * 2, policy_.maxLockSecs);
    e.lockedUntil = at.addSecs(e.lockSecs);
    // Staleness is measured from the end of the lock, so lockSecs outlives it by a window.
    e.lastAt = e.lockedUntil;
    e.count = 0;
    e.firstAt = QDateTime();
    return true;
}

} // namespace nidora
