#pragma once

#include "core/backup/backup_crypto.h"
#include "core/backup/backup_limits.h"
#include "core/backup/cloud_backup_config.h"
#include "core/backup/cloud_backup_replies.h"
#include "core/backup/database_snapshot.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nidora {

class AppDatabase;
class DataProtector;
class NidoraRepository;
class SettingsMap;

// One finished upload of the encrypted database.
struct CloudBackupUploadResult {
    QString fileName;
    qint64 sizeBytes = 0; // of the encrypted container
    QDateTime uploadedAt; // UTC
};

// What the service reaches beyond the database and the settings; the defaults are the real ones.
struct CloudBackupEnvironment {
    // Read at every operation (the file may change while the program runs).
    std::function<CloudBackupConfig()> loadConfig;
    std::shared_ptr<DataProtector> protector;
    // Total deadlines (not idle timers): the JSON requests, and the container's PUT and GET.
    std::chrono::milliseconds requestDeadline{12000};
    std::chrono::milliseconds transferDeadline{45000};
    // Tests: certificates trusted besides the system's.
    QList<QSslCertificate> extraTrustedCertificates;
    std::function<QDateTime()> nowUtc;
    qint64 maxJsonReplyBytes = kMaxCloudJsonReplyBytes;
    qint64 maxDownloadBytes = kMaxCloudDownloadBytes;
    qint64 maxImageBytes = BackupCrypto::kMaxImageBytes;
    DatabaseSnapshot::RestoreFaultHook restoreFaults;
};

// The backend is not configured on this machine (cloud_backup.json is missing or incomplete).
class CloudBackupNotConfiguredError : public AppError {
public:
    using AppError::AppError;
};

// Encrypted copies of the database kept outside the machine, through the backup backend's signed
// URLs. Used only on a main or standalone machine. Built from the open database and the current main
// repository (for the settings); construction does no work. The caller keeps the service alive
// until an operation completes.
class CloudBackupService {
public:
    static constexpr int kDefaultRetention = 14;

    // The members of cloud_backup.json, for the messages that tell where the backend is set up.
    static QString configurationMembers();

    CloudBackupService(std::shared_ptr<AppDatabase> database, std::shared_ptr<NidoraRepository> repository,
                       std::optional<CloudBackupEnvironment> environment = std::nullopt);
    ~CloudBackupService();

    // Tests: every service constructed without an environment of its own takes this one (the
    // application state builds its service itself); none restores the real one.
    static void setDefaultEnvironmentForTesting(std::optional<CloudBackupEnvironment> environment);

    const std::shared_ptr<AppDatabase>& database() const { return database_; }
    const std::shared_ptr<NidoraRepository>& repository() const { return repository_; }

    // The automatic daily backup the shell starts after sign-in: none when it is off, has no key or
    // the last upload is less than 20 hours old (or in the future); else the upload's result.
    QCoro::Task<std::optional<CloudBackupUploadResult>> runAutoDailyBackupIfDue();
    QCoro::Task<CloudBackupUploadResult> uploadBackupNow(int retention, QString key);
    // In the backend's order; a list longer than kMaxListedBackups is cut (CloudBackupList::omitted).
    QCoro::Task<CloudBackupList> listCloudBackups();
    // Replaces the local database with the backup; returns the safety copy's path. A failure after
    // the database was closed is DatabaseSnapshot::RestoreAfterCloseError.
    QCoro::Task<QString> downloadAndRestoreBackup(CloudBackupItem item, QString key);

    // The key from the settings: empty when missing or protected for another user or machine; a
    // plain value of an earlier version is used and stored again protected.
    QCoro::Task<QString> loadRecoveryKey(SettingsMap settings);
    QCoro::Task<void> saveRecoveryKey(QString key);

    struct HttpReply {
        int status = 0;
        QByteArray body;
    };

private:
    CloudBackupConfig configOrRefuse() const;
    DataProtector& protector();
    QDateTime nowUtc() const;
    QCoro::Task<HttpReply> postJson(const CloudBackupConfig& config, QByteArray body);
    QCoro::Task<HttpReply> transfer(QByteArray verb, QString url, QByteArray body, qint64 cap);

    std::shared_ptr<AppDatabase> database_;
    std::shared_ptr<NidoraRepository> repository_;
    CloudBackupEnvironment env_;
};

} // namespace nidora
