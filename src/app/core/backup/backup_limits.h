#pragma once

#include <QString>
#include <QtGlobal>

namespace nidora {

// Caps on what the backup code reads from outside: a server or a damaged file must not be able to
// fill the memory or the disk.
inline constexpr qint64 kMaxCloudJsonReplyBytes = qint64(1) * 1024 * 1024;
inline constexpr qint64 kMaxCloudDownloadBytes = qint64(1) * 1024 * 1024 * 1024;
inline constexpr int kMaxQuotedReplyChars = 500;

inline QString backupLimitMessage() {
    return QStringLiteral("A mentési fájl mérete meghaladja a megengedett határt.");
}

} // namespace nidora
