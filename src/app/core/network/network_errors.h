#pragma once

#include "core/utils/app_error.h"

#include <QString>

namespace nidora {

// A save was refused because the stored row changed since the caller read it. The main machine
// answers it with status 409 and these four values; a workstation turns that answer back into it.
class OptimisticConflictException : public AppError {
public:
    OptimisticConflictException(QString entityType, QString entityId, QString serverUpdatedAt, QString message)
        : AppError(std::move(message)), entityType_(std::move(entityType)), entityId_(std::move(entityId)),
          serverUpdatedAt_(std::move(serverUpdatedAt)) {}

    const QString& entityType() const noexcept { return entityType_; }
    const QString& entityId() const noexcept { return entityId_; }
    const QString& serverUpdatedAt() const noexcept { return serverUpdatedAt_; }

private:
    QString entityType_;
    QString entityId_;
    QString serverUpdatedAt_;
};

// A failed request to the main machine; status 0 means it could not be reached at all.
class NetworkApiException : public AppError {
public:
    NetworkApiException(int status, QString message) : AppError(std::move(message)), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

} // namespace nidora
