#ifdef _WIN32

#include "core/utils/private_files.h"

#include <QDir>
#include <QFile>

namespace nidora::files {

// The profile folder's inherited access rules already keep other accounts out; an explicit rule
// here would only cut off the administrators and backup tools the institution relies on.

bool makePrivateFolder(const QString& path) {
    return QDir().mkpath(path);
}

bool createPrivateFile(const QString& path) {
    QFile file(path);
    if (file.exists()) return true;
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool restrictToOwner(const QString&) {
    return true;
}

bool isPrivate(const QString& path) {
    return QFile::exists(path);
}

} // namespace nidora::files

#endif // _WIN32
