#pragma once

#include <QByteArray>
#include <QString>

namespace nidora {

// Durable file writes for data that must survive a crash or a full disk.

// Flushes an open file descriptor's data to the disk; false on failure.
bool syncFileDescriptor(int fd);
// Makes a rename inside `folder` durable (a no-op where the system does not need it).
bool syncFolder(const QString& folder);
// Renames `from` to `to`, replacing `to` in one step (QFile::rename refuses to replace).
// Throws AppError with `what` and the system's reason.
void replaceFile(const QString& from, const QString& to);

// Writes `bytes` to `path` atomically: a new temporary file beside it (owner-only when asked, from
// its creation on), flushed to the disk, then renamed over `path`. Nothing is left on failure.
// Throws AppError.
void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly);

} // namespace nidora
