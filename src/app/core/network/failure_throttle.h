#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace nidora {

// Counts failed attempts per key (an address, or a device and a user name) and locks a key out
// after too many within a window. A key locked again while it is still remembered is locked for
// twice as long as the time before, up to a ceiling. A key is forgotten a window after its last
// failure or the end of its lock, and at once by a success.
class FailureThrottle {
public:
    struct Policy {
        int limit = 5; // failures within the window that lock
        int windowSecs = 15 * 60;
        int firstLockSecs = 15 * 60;
        int maxLockSecs = 15 * 60;
    };

    explicit FailureThrottle(Policy policy) : policy_(policy) {}

    bool isLocked(const QString& key, const QDateTime& at) const;
    // Records one failure; returns true when it starts a lock.
    bool recordFailure(const QString& key, const QDateTime& at);
    void clear(const QString& key) { entries_.remove(key); }
    void clearAll() { entries_.clear(); }
    qsizetype size() const { return entries_.size(); }

private:
    struct Entry {
        int count = 0;
        QDateTime firstAt; // first failure of the running count
        QDateTime lastAt;  // last failure, or the end of the last lock
        QDateTime lockedUntil;
        int lockSecs = 0; // length of the last lock
    };
    void forgetStale(const QDateTime& at);

    Policy policy_;
    QHash<QString, Entry> entries_;
};

} // namespace nidora
