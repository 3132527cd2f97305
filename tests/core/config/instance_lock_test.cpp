/*
 * Runs InstanceLock::acquire against folders in different states and compares the outcome with a
 * table. Each round gets a fresh folder, which the case prepares; a lock that it hands back stays
 * held during the attempt. Where the lock is gained, its release is checked as well.
 */
#include "core/config/instance_lock.h"

#include "support/file_modes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/time.h>

using namespace nidora;

namespace {

QString lockPath(const QString& folder) {
    return QDir(folder).filePath(QLatin1String(InstanceLock::fileName));
}

// Sets both times of the lock file back by 3600 seconds, so a lock judged by its age alone would
// look abandoned.
void makeOld(const QString& path) {
    const timeval anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), anHourAgo), 0);
}

} // namespace

TEST(InstanceLock, OnlyALockOfADeadProgramIsTakenOver) {
    struct Case {
        const char* name;
        // Prepares the folder; may hand back a lock that stays held during the attempt.
        std::function<std::unique_ptr<InstanceLock>(const QString& folder)> prepare;
        bool taken;
        InstanceLock::Failure failure; // when not taken
    };
    const Case cases[] = {
        {"free folder", [](const QString&) { return std::unique_ptr<InstanceLock>(); }, true, {}},
        {"held by a running program", [](const QString& d) { return InstanceLock::acquire(d); }, false,
         InstanceLock::Failure::AlreadyRunning},
        // A program that has run for an hour still holds its folder.
        {"held for an hour",
         [](const QString& d) {
             auto held = InstanceLock::acquire(d);
             makeOld(lockPath(d));
             return held;
         },
         false, InstanceLock::Failure::AlreadyRunning},
        {"left by a program that died",
         [](const QString& d) {
             QProcess gone;
             gone.start(QStringLiteral("/bin/true"));
             gone.waitForStarted();
             // Read while the process is known to have started; QProcess reports 0 once it has
             // ended.
             const qint64 pid = gone.processId();
             // Waiting also reaps the child, so its pid no longer belongs to a process.
             gone.waitForFinished();
             QFile file(lockPath(d));
             file.open(QIODevice::WriteOnly);
             // Pid, program name and host, a line each. The host is this machine, where that pid
             // has just ended.
             file.write(QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                        QSysInfo::machineHostName().toUtf8() + "\n");
             return std::unique_ptr<InstanceLock>();
         },
         true,
         {}},
        {"folder that refuses files",
         [](const QString& d) {
             // Mode 0500 allows listing and entering the folder but not creating files in it.
             nidora::test::setMode(d, 0500);
             return std::unique_ptr<InstanceLock>();
         },
         false, InstanceLock::Failure::NotWritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto held = c.prepare(dir.path());
        // No case expects Other, so an acquire that fails without setting the reason is noticed.
        auto failure = InstanceLock::Failure::Other;
        std::unique_ptr<InstanceLock> lock;
        {
            // Root is not bound by folder modes, which would let the 0500 case succeed; the guard
            // covers just the attempt.
            nidora::test::ModesApplyToRoot modes;
            lock = InstanceLock::acquire(dir.path(), &failure);
        }
        EXPECT_EQ(lock != nullptr, c.taken);
        if (!c.taken) {
            EXPECT_EQ(failure, c.failure);
        }
        if (lock) {
            lock.reset();
            EXPECT_FALSE(QFile::exists(lockPath(dir.path()))) << "released with the object";
        }
        // Without write permission the temporary folder could not be emptied and removed.
        nidora::test::setMode(dir.path(), 0700);
    }
}
