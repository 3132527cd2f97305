#pragma once

#include <QString>

#include <functional>

namespace nidora {

// Shows a folder in the system's file manager without waiting for it; failures are ignored.
using FolderOpener = std::function<void(const QString& folder)>;

// explorer.exe with the folder as its one argument on Windows, the desktop's handler elsewhere.
void openFolderInFileManager(const QString& folder);

} // namespace nidora
