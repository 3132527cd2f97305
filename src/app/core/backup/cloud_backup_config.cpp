/*
 * Loads and saves the backup backend's settings as a small JSON file. Loading restricts the file
 * to its owner, checks its size, parses it and takes five text members from it, then fills in a
 * missing device id and name. Loading may therefore write: a newly made id goes through save at
 * once. Nothing is cached, so each load reads the disk again.
 */
#include "core/backup/cloud_backup_config.h"

#include "core/database/app_database.h"
#include "core/utils/app_error.h"
#include "core/utils/file_sync.h"
#include "core/utils/json_reader.h"
#include "core/utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace nidora {

namespace {
constexpr qint64 kMaxConfigBytes = 64 * 1024;

// A member that is missing or not a string reads as empty, so a wrong type never fails the load;
// isConfigured then decides whether enough is there.
QString textMember(const nlohmann::ordered_json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

QString unreadable() {
    return QStringLiteral("A felhős mentés beállítófájlja (%1) nem olvasható.")
        .arg(QLatin1String(CloudBackupConfig::kFileName));
}
} // namespace

bool CloudBackupConfig::isConfigured() const {
    return !endpoint.trimmed().isEmpty() && !credentialName.trimmed().isEmpty() && !credentialValue.isEmpty();
}

CloudBackupConfigStore::CloudBackupConfigStore(QString path) : path_(std::move(path)) {}

QString CloudBackupConfigStore::defaultPath() {
    return QDir(AppDatabase::dataFolder()).filePath(QLatin1String(CloudBackupConfig::kFileName));
}

CloudBackupConfig CloudBackupConfigStore::load() const {
    CloudBackupConfig config;
    QFile file(path_);
    const bool exists = file.exists();
    if (exists) {
        files::restrictToOwner(path_); // it holds the backend's credential
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxConfigBytes) throw AppError(unreadable());
        const QByteArray bytes = file.readAll();
        const auto json = json_reader::parse(bytes);
        if (json.is_discarded() || !json.is_object()) throw AppError(unreadable());
        config.endpoint = textMember(json, "endpoint");
        config.credentialName = textMember(json, "credential_name");
        config.credentialValue = textMember(json, "credential_value");
        config.deviceId = textMember(json, "device_id");
        config.deviceName = textMember(json, "device_name");
    }
    // The id must stay the same between runs, so it is saved as soon as it is made. Without a file
    // none is made, and loading creates no file. The default device name is filled in after this
    // save and so stays out of the file.
    if (config.deviceId.isEmpty() && exists) {
        config.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        save(config);
    }
    if (config.deviceName.isEmpty()) config.deviceName = QLatin1String(CloudBackupConfig::kDefaultDeviceName);
    return config;
}

// Writes these five members and nothing else: any other member in the file is gone after a save.
void CloudBackupConfigStore::save(const CloudBackupConfig& config) const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["endpoint"] = config.endpoint.toStdString();
    json["credential_name"] = config.credentialName.toStdString();
    json["credential_value"] = config.credentialValue.toStdString();
    json["device_id"] = config.deviceId.toStdString();
    json["device_name"] = config.deviceName.toStdString();
    writeFileAtomically(path_, QByteArray::fromStdString(json.dump(2)) + '\n', true);
}

} // namespace nidora
