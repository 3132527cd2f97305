#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace nidora {

// One stored backup as the backend lists it.
struct CloudBackupItem {
    QString name;
    QString path; // the backend's handle for the download request
    qint64 sizeBytes = 0;
    std::optional<QDateTime> createdAt; // UTC

    // "1023 B", "1.0 KB", "1024.0 KB", "1.00 MB".
    QString sizeLabel() const;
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
// The "backups" array; elements that are not objects are skipped, a missing array is empty.
std::vector<CloudBackupItem> readBackupList(const QByteArray& body);
// The "error" member of a failure reply when it is a text, else `fallback`.
QString failureMessage(const QByteArray& body, const QString& fallback);

} // namespace CloudBackupReplies

} // namespace nidora
