#ifdef _WIN32

#include "core/utils/folder_opener.h"

#include <QDir>
#include <QProcess>

namespace nidora {

void openFolderInFileManager(const QString& folder) {
    // One argument, never a command line: the path cannot turn into options or commands.
    QProcess::startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(folder)});
}

} // namespace nidora

#endif // _WIN32
