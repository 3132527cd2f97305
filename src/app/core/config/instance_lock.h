#pragma once

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace nidora {

// Keeps a second program away from the same data folder: a lock file there for as long as the
// object lives. A lock left by a process that no longer runs is taken over.
class InstanceLock {
public:
    static constexpr const char* fileName = "nidora.lock";

    enum class Failure {
        AlreadyRunning, // another running program holds it
        NotWritable,    // the folder refuses the lock file
        Other,
    };

    // The lock, or why it could not be taken. Does not wait.
    static std::unique_ptr<InstanceLock> acquire(const QString& dataFolder, Failure* failure = nullptr);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(std::unique_ptr<QLockFile> file);
    std::unique_ptr<QLockFile> file_;
};

} // namespace nidora
