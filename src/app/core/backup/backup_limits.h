#pragma once

#include <QString>
#include <QtGlobal>

namespace nidora {

// Caps on what the backup code reads from outside: a server or a damaged file must not be able to
// fill the memory or the disk.
inline constexpr qint64 kMaxCloudJsonReplyBytes = qint64(1) * 1024 * 1024;
inline constexpr qint64 kMaxCloudDownloadBytes = qint64(1) * 1024 * 1024 * 1024;
inline constexpr int kMaxQuotedReplyChars = 500;
// A backend's list holds the few backups it keeps (retention at most 60); beyond this many the rest
// is left out, so that a broken reply cannot freeze the card.
inline constexpr int kMaxListedBackups = 500;
// Backup and file names as the backend gives them are cut to this many characters.
inline constexpr int kMaxBackendNameChars = 300;

inline QString backupLimitMessage() {
    return QStringLiteral("A mentési fájl mérete meghaladja a megengedett határt.");
}
inline QString replyTooLargeMessage() {
    return QStringLiteral("A felhős mentés szerverének válasza túl nagy.");
}
inline QString malformedReplyMessage() {
    return QStringLiteral("A felhős mentés szerverének válasza nem értelmezhető.");
}

// A text from the backend as it may be shown: at most `maxChars` characters, the last one an
// ellipsis when it was cut.
inline QString cutBackendText(const QString& text, int maxChars) {
    if (text.size() <= maxChars) return text;
    qsizetype end = maxChars - 1;
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end; // never half a character
    return text.left(end) + QChar(0x2026);
}

} // namespace nidora
