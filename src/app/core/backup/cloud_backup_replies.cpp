#include "core/backup/cloud_backup_replies.h"

#include "core/utils/app_error.h"
#include "core/utils/json_reader.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace nidora {

namespace {

using Json = nlohmann::ordered_json;

Json parseObject(const QByteArray& body) {
    Json json = json_reader::parse(body);
    if (json.is_discarded() || !json.is_object())
        throw AppError(QStringLiteral("A felhős mentés szerverének válasza nem értelmezhető."));
    return json;
}

QString text(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QDateTime> readTime(const Json& object) {
    const QString value = text(object, "created_at");
    if (value.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(value, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toUTC(); // a text without a zone is local time
}

qint64 readSize(const Json& object) {
    const auto it = object.find("size");
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number()) throw AppError(QStringLiteral("A felhős mentések listája hibás méretadatot tartalmaz."));
    if (it->is_number_integer())
        return it->is_number_unsigned()
                   ? qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(),
                                                    std::uint64_t(std::numeric_limits<qint64>::max())))
                   : it->get<qint64>();
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return qint64(std::trunc(value));
}

} // namespace

QString CloudBackupItem::sizeLabel() const {
    if (sizeBytes < 1024) return QStringLiteral("%1 B").arg(sizeBytes);
    if (sizeBytes >= 1048576) return QStringLiteral("%1 MB").arg(double(sizeBytes) / 1048576.0, 0, 'f', 2);
    return QStringLiteral("%1 KB").arg(double(sizeBytes) / 1024.0, 0, 'f', 1);
}

namespace CloudBackupReplies {

UploadTarget readUploadTarget(const QByteArray& body) {
    const Json json = parseObject(body);
    UploadTarget target;
    target.signedUrl = text(json, "signed_url");
    const auto name = json.find("file_name");
    target.fileName = name != json.end() && name->is_string() ? QString::fromStdString(name->get<std::string>())
                                                              : QStringLiteral("backup.sqlite.gz.enc");
    return target;
}

QString readSignedUrl(const QByteArray& body) {
    return text(parseObject(body), "signed_url");
}

std::vector<CloudBackupItem> readBackupList(const QByteArray& body) {
    const Json json = parseObject(body);
    std::vector<CloudBackupItem> items;
    const auto list = json.find("backups");
    if (list == json.end() || !list->is_array()) return items;
    items.reserve(list->size());
    for (const Json& element : *list) {
        if (!element.is_object()) continue;
        CloudBackupItem item;
        item.name = text(element, "name");
        item.path = text(element, "path");
        item.sizeBytes = readSize(element);
        item.createdAt = readTime(element);
        items.push_back(std::move(item));
    }
    return items;
}

QString failureMessage(const QByteArray& body, const QString& fallback) {
    const Json json = json_reader::parse(body);
    if (json.is_discarded() || !json.is_object()) return fallback;
    const auto it = json.find("error");
    if (it == json.end() || it->is_null()) return fallback;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace CloudBackupReplies

} // namespace nidora
