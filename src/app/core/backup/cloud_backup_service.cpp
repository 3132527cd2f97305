#include "core/backup/cloud_backup_service.h"

#include "core/database/app_database.h"
#include "core/repositories/nidora_repository.h"

namespace nidora {

CloudBackupService::CloudBackupService(std::shared_ptr<AppDatabase> database,
                                       std::shared_ptr<NidoraRepository> repository)
    : database_(std::move(database)), repository_(std::move(repository)) {}

QCoro::Task<std::optional<CloudBackupUploadResult>> CloudBackupService::runAutoDailyBackupIfDue() {
    co_return std::nullopt;
}

} // namespace nidora
