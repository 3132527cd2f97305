#pragma once

#include <QString>

namespace nidora::files {

// Files and folders that only their owner may read. On Linux that is the mode (0700 for a
// folder, 0600 for a file); on Windows the user profile's own access rules already keep other
// accounts out, and these functions leave them as they are.

// Creates the folder and its missing parents, the folder itself for its owner only; an existing
// folder with looser rights is tightened. False when it cannot be created.
bool makePrivateFolder(const QString& path);

// Creates an empty file for its owner only when nothing is at the path yet. False when it cannot.
bool createPrivateFile(const QString& path);

// Takes away the rights of the group and of others from an existing file or folder; a missing
// path is left alone. False when the rights could not be changed.
bool restrictToOwner(const QString& path);

// True when the file exists and neither the group nor others may read or write it (on Windows:
// when it exists).
bool isPrivate(const QString& path);

} // namespace nidora::files
