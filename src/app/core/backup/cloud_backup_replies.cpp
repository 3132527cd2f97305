/*
 * Turns the backend's JSON replies into plain values for the backup service. The three readers of
 * successful replies share parseObject, which refuses anything but a JSON object, and treat
 * missing text as empty. The reader of failure replies falls back to the caller's sentence instead
 * of throwing. The functions keep no state, so they can run on a worker thread.
 */
#include "core/backup/cloud_backup_replies.h"

#include "core/utils/app_error.h"
#include "core/utils/json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nidora {

namespace {

using Json = nlohmann::ordered_json;

Json parseObject(const QByteArray& body) {
    Json json = json_reader::parse(body);
    if (json.is_discarded() || !json.is_object()) throw AppError(malformedReplyMessage());
    return json;
}

QString text(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// A time that cannot be parsed leaves the item without a date instead of failing the whole list.
// "2024-05-01T10:00:00+02:00" becomes 08:00 UTC.
std::optional<QDateTime> readTime(const Json& object) {
    const QString value = text(object, "created_at");
    if (value.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(value, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toUTC(); // a text without a zone is local time
}

// Beyond what the program would download, a figure is no backup's size.
qint64 readSize(const Json& object) {
    const auto it = object.find("size");
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number()) throw AppError(QStringLiteral("A felhős mentések listája hibás méretadatot tartalmaz."));
    auto plausible = [](double bytes) {
        return std::isfinite(bytes) && bytes >= 0 && bytes <= double(kMaxCloudDownloadBytes);
    };
    // Asked before is_number_integer, which is also true for unsigned values. The comparison is
    // made unsigned, before the cast: a figure above the qint64 range would otherwise turn
    // negative. 1073741824 (1 GiB) is kept, 1073741825 becomes kUnknownSize.
    if (it->is_number_unsigned()) {
        const std::uint64_t value = it->get<std::uint64_t>();
        return value <= std::uint64_t(kMaxCloudDownloadBytes) ? qint64(value) : CloudBackupItem::kUnknownSize;
    }
    if (it->is_number_integer()) {
        const qint64 value = it->get<qint64>();
        return plausible(double(value)) ? value : CloudBackupItem::kUnknownSize;
    }
    // Fractions are cut towards zero once the range is checked: 1.9 gives 1, while -0.5 fails the
    // check and is unknown.
    const double value = it->get<double>();
    return plausible(value) ? qint64(std::trunc(value)) : CloudBackupItem::kUnknownSize;
}

} // namespace

// The unit is picked before rounding, so 1048575 bytes still read "1024.0 KB" and 1048576 read
// "1.00 MB".
QString CloudBackupItem::sizeLabel() const {
    if (sizeBytes < 0) return QStringLiteral("ismeretlen méret");
    if (sizeBytes < 1024) return QStringLiteral("%1 B").arg(sizeBytes);
    if (sizeBytes >= 1048576) return QStringLiteral("%1 MB").arg(double(sizeBytes) / 1048576.0, 0, 'f', 2);
    return QStringLiteral("%1 KB").arg(double(sizeBytes) / 1024.0, 0, 'f', 1);
}

namespace CloudBackupReplies {

UploadTarget readUploadTarget(const QByteArray& body) {
    const Json json = parseObject(body);
    UploadTarget target;
    // Kept whole, unlike the file name: a shortened URL could not be used for the upload.
    target.signedUrl = text(json, "signed_url");
    const auto name = json.find("file_name");
    target.fileName = name != json.end() && name->is_string()
                          ? cutBackendText(QString::fromStdString(name->get<std::string>()), kMaxBackendNameChars)
                          : QStringLiteral("backup.sqlite.gz.enc");
    return target;
}

QString readSignedUrl(const QByteArray& body) {
    return text(parseObject(body), "signed_url");
}

CloudBackupList readBackupList(const QByteArray& body, std::size_t maxItems) {
    const Json json = parseObject(body);
    CloudBackupList list;
    const auto backups = json.find("backups");
    if (backups == json.end()) return list;
    if (!backups->is_array()) throw AppError(malformedReplyMessage());
    list.items.reserve(std::min(backups->size(), maxItems));
    for (const Json& element : *backups) {
        if (!element.is_object()) continue;
        // Items past the cap are counted without being read, so a bad size among them does not
        // fail the list. With maxItems 2 and five objects, two are returned and omitted is 3;
        // elements that are not objects count in neither.
        if (list.items.size() >= maxItems) {
            ++list.omitted;
            continue;
        }
        CloudBackupItem item;
        item.name = cutBackendText(text(element, "name"), kMaxBackendNameChars);
        item.path = text(element, "path");
        item.sizeBytes = readSize(element);
        item.createdAt = readTime(element);
        list.items.push_back(std::move(item));
    }
    return list;
}

QString failureMessage(const QByteArray& body, const QString& fallback) {
    const Json json = json_reader::parse(body);
    if (json.is_discarded() || !json.is_object()) return fallback;
    const auto it = json.find("error");
    if (it == json.end() || it->is_null()) return fallback;
    // An error that is not a string is shown as its JSON text: {"error":{"code":7}} gives
    // {"code":7}.
    const QString message =
        it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    return cutBackendText(message, kMaxQuotedReplyChars);
}

} // namespace CloudBackupReplies

} // namespace nidora
