#pragma once

#include <QByteArray>
#include <QString>

namespace nidora {

// Replaces `path` with `bytes` through a temporary file that is flushed and renamed over it, so a
// crash leaves either the old or the new content. With ownerOnly the file is readable by its owner
// alone from its first byte on. Throws AppError with a Hungarian message on failure.
void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly);

} // namespace nidora
