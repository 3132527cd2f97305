#include "core/config/instance_lock.h"

#include <QDir>
#include <QLockFile>

namespace nidora {

InstanceLock::InstanceLock(std::unique_ptr<QLockFile> file) : file_(std::move(file)) {}

InstanceLock::~InstanceLock() = default; // QLockFile removes the file

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& dataFolder, Failure* failure) {
    auto file = std::make_unique<QLockFile>(QDir(dataFolder).filePath(QLatin1String(fileName)));
    // Held for the whole run: only a dead owner makes it stale, never its age.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(file)));
    if (failure) {
        switch (file->error()) {
        case QLockFile::LockFailedError:
            *failure = Failure::AlreadyRunning;
            break;
        case QLockFile::PermissionError:
            *failure = Failure::NotWritable;
            break;
        default:
            *failure = Failure::Other;
            break;
        }
    }
    return nullptr;
}

} // namespace nidora
