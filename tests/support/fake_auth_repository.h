#pragma once

#include "core/auth/auth_repository.h"
#include "core/network/network_controller.h"

#include <functional>
#include <vector>

namespace nidora::test {

// A user repository that counts its list reads and, like a workstation's remote one, calls the
// session hooks after a sign-in and a remote sign-out. Other operations are not served.
class FakeAuthRepository final : public AuthRepository {
public:
    explicit FakeAuthRepository(ClientSessionHooks hooks = {}) : hooks_(std::move(hooks)) {}

    std::optional<AuthenticatedUser> signInResult; // what signIn answers
    std::vector<db::User> users;
    // When set, logAudit hands it each entry (it may throw to fail the write); otherwise the write
    // is not served.
    std::function<void(const db::AuditLog&)> auditSink;
    int listUsersCalls = 0;

    // Sign-out against the main machine: the hook is called without waiting.
    QCoro::Task<void> signOutRemote() override;
    int signOutRemoteCalls = 0;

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

private:
    ClientSessionHooks hooks_;
};

} // namespace nidora::test
