/*
 * Hands the folder to the desktop as a file URL, ignoring the result.
 */
#ifndef _WIN32

#include "core/utils/folder_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace nidora {

void openFolderInFileManager(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace nidora

#endif // !_WIN32
