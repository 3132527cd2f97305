#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace nidora {

class AppDatabase;
class NidoraRepository;

// One finished upload of the encrypted database.
struct CloudBackupUploadResult {
    QString fileName;
    qint64 sizeBytes = 0; // of the encrypted container
    QDateTime uploadedAt; // UTC
};

// Encrypted copies of the database kept outside the machine. Used only on a main or standalone
// machine. Built from the open database and the current main repository (for the settings).
class CloudBackupService {
public:
    // Keeps both; does no work.
    CloudBackupService(std::shared_ptr<AppDatabase> database, std::shared_ptr<NidoraRepository> repository);

    const std::shared_ptr<AppDatabase>& database() const { return database_; }
    const std::shared_ptr<NidoraRepository>& repository() const { return repository_; }

    // The automatic daily backup the shell starts after sign-in: none when it is off or not due,
    // else the upload's result. Uploading is not built yet, so for now it is never due.
    QCoro::Task<std::optional<CloudBackupUploadResult>> runAutoDailyBackupIfDue();

private:
    std::shared_ptr<AppDatabase> database_;
    std::shared_ptr<NidoraRepository> repository_;
};

} // namespace nidora
