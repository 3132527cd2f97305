/*
 * Syncs files and folders through fsync on POSIX systems.
 */
#ifndef _WIN32

#include "core/utils/file_sync.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace nidora {

bool syncFileDescriptor(int fd) {
    return fd >= 0 && ::fsync(fd) == 0;
}

// A rename changes the folder's entries, so the folder itself needs its own fsync.
bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace nidora

#endif // !_WIN32
