#pragma once

#include <QString>

namespace nidora {

// Where the encrypted backups go: the backup backend's endpoint and this installation's credential
// and device. Kept in "cloud_backup.json" in the application-data folder, readable by its owner only,
// and never in the settings table (which workstations receive).
struct CloudBackupConfig {
    static constexpr const char* kFileName = "cloud_backup.json";
    static constexpr const char* kDefaultDeviceName = "Windows PC";

    QString endpoint;
    QString credentialName;  // the JSON member that carries the credential
    QString credentialValue; // a secret
    QString deviceId;
    QString deviceName;

    bool isConfigured() const;
};

// Reads and writes the file. A missing file is an empty configuration; a missing device id is made
// once (UUID) and written back.
class CloudBackupConfigStore {
public:
    explicit CloudBackupConfigStore(QString path);
    static QString defaultPath(); // in the application-data folder

    const QString& path() const { return path_; }
    // Throws AppError for a file that cannot be read or parsed.
    CloudBackupConfig load() const;
    // Atomic, owner-only. Throws AppError.
    void save(const CloudBackupConfig& config) const;

private:
    QString path_;
};

} // namespace nidora
