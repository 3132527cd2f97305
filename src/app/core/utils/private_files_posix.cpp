/*
 * Keeps files and folders to their owner through POSIX modes: new ones are created narrow,
 * existing ones lose their group and other bits by chmod. Failures come back as false.
 */
#ifndef _WIN32

#include "core/utils/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nidora::files {

namespace {
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
}

bool makePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const QString parent = QFileInfo(QDir::cleanPath(path)).path();
        if (!QDir().mkpath(parent)) return false;
        // Made with its final mode: there is no moment in which others may look inside.
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) return false;
        // Another process may have made the path first, so its type and mode are read, not
        // assumed.
        if (::stat(native.constData(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    // The mask 07777 drops the file type and keeps the mode bits: 0755 becomes 0700.
    return (st.st_mode & kOthers) == 0 || ::chmod(native.constData(), st.st_mode & 07777 & ~kOthers) == 0;
}

bool createPrivateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes test and creation one step, so an existing file is neither opened nor emptied.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // An existing file counts as success, with its mode unchanged.
    return errno == EEXIST;
}

bool restrictToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return errno == ENOENT;
    if ((st.st_mode & kOthers) == 0) return true;
    return ::chmod(native.constData(), st.st_mode & 07777 & ~kOthers) == 0;
}

bool isPrivate(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0;
}

} // namespace nidora::files

#endif // !_WIN32
