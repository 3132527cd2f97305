#pragma once

#include "core/backup/backup_limits.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace nidora {

// One stored backup as the backend lists it.
struct CloudBackupItem {
    static constexpr qint64 kUnknownSize = -1;

    QString name; // cut to kMaxBackendNameChars
    QString path; // the backend's handle for the download request
    // kUnknownSize when the backend's figure is negative, not finite or more than a backup can be.
    qint64 sizeBytes = 0;
    std::optional<QDateTime> createdAt; // UTC

    // "1023 B", "1.0 KB", "1024.0 KB", "1.00 MB"; "ismeretlen méret" when unknown.
    QString sizeLabel() const;
};

// The backups of a list reply, in its order: the first kMaxListedBackups, and how many more it held.
struct CloudBackupList {
    std::vector<CloudBackupItem> items;
    std::size_t omitted = 0;
};

// Readers of the backup backend's JSON replies (outside input: each throws AppError on a reply that
// is not what it should be, and never anything else).
namespace CloudBackupReplies {

struct UploadTarget {
    QString signedUrl; // empty when missing
    QString fileName;  // "backup.sqlite.gz.enc" when missing
};

UploadTarget readUploadTarget(const QByteArray& body);
// The "signed_url" member of a download URL reply; empty when missing.
QString readSignedUrl(const QByteArray& body);
// The "backups" array; elements that are not objects are skipped, a missing array is empty, a member
// that is no array makes the reply malformed. At most `maxItems` are read.
CloudBackupList readBackupList(const QByteArray& body, std::size_t maxItems = kMaxListedBackups);
// The "error" member of a failure reply (cut to kMaxQuotedReplyChars), else `fallback`.
QString failureMessage(const QByteArray& body, const QString& fallback);

} // namespace CloudBackupReplies

} // namespace nidora
