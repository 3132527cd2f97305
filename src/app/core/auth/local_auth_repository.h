#pragma once

#include "core/auth/auth_repository.h"
#include "core/database/app_database.h"
#include "core/repositories/nidora_repository.h"

#include <memory>

namespace nidora {

// Over the users and audit_logs tables of the local database. Password hashing runs on the
// database worker, never on the UI thread.
// `onChange` hears change_kind::kUsers after each committed change of an account.
class LocalAuthRepository : public AuthRepository {
public:
    explicit LocalAuthRepository(std::shared_ptr<AppDatabase> database, ChangeCallback onChange = {});

    QCoro::Task<std::optional<AuthenticatedUser>> signIn(QString username, QString password) override;
    QCoro::Task<std::vector<db::User>> listUsers() override;
    QCoro::Task<void> createUser(QString username, QString fullName, QString password, UserRole role) override;
    QCoro::Task<void> updateUser(QString userId, QString fullName, UserRole role, bool isActive) override;
    QCoro::Task<void> changePassword(QString userId, QString newPassword, bool mustChangePassword) override;
    QCoro::Task<void> logAudit(QString action, QString entityType, QString entityLabel, QString details,
                               std::optional<AuthenticatedUser> actor = std::nullopt,
                               std::optional<QString> entityId = std::nullopt) override;
    QCoro::Task<std::vector<db::AuditLog>> listAuditLogs(QString search = {},
                                                         std::optional<QString> action = std::nullopt,
                                                         std::optional<QString> username = std::nullopt,
                                                         int limit = kDefaultAuditLimit) override;

    // Local only: whether the active "admin" account still has the installation's initial
    // password. False when no initial password is configured, or without an active "admin".
    QCoro::Task<bool> hasDefaultAdminPassword();

private:
    std::shared_ptr<AppDatabase> database_;
    ChangeCallback onChange_;
};

} // namespace nidora
