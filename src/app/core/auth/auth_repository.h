#pragma once

#include "core/auth/audit_action.h"
#include "core/auth/authenticated_user.h"
#include "core/auth/user_role.h"
#include "core/database/tables/audit_logs.h"
#include "core/database/tables/users.h"
#include "core/utils/app_error.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace nidora {

// A sign-in refused for a reason no other password mends (the workstation was removed from its
// main machine); the text is the refusing side's own.
class SignInRefused : public AppError {
public:
    using AppError::AppError;
};

// Users, sign-in and the audit log. Local over the database, or over HTTP on a workstation.
// Reports no change events. Every operation completes when its work is done; failures are
// AppError (a finished Hungarian sentence) rethrown at co_await.
class AuthRepository {
public:
    static constexpr int kDefaultAuditLimit = 500;

    virtual ~AuthRepository() = default;

    // None for an unknown name, an inactive account or a wrong password (the same answer for all,
    // and nothing is written). The name is trimmed and compared in lower case; the password as typed.
    // On success stamps last_login_at and writes one LOGIN audit entry.
    virtual QCoro::Task<std::optional<AuthenticatedUser>> signIn(QString username, QString password) = 0;

    // signIn for a user whose session ended under them (a workstation's main machine restarted or
    // the session ran idle). None as signIn; a refusal no password mends throws SignInRefused.
    virtual QCoro::Task<std::optional<AuthenticatedUser>> signInAgain(QString username, QString password) {
        return signIn(std::move(username), std::move(password));
    }

    // Every account, active or not, by user name ascending. The local one carries the stored hashes.
    virtual QCoro::Task<std::vector<db::User>> listUsers() = 0;

    // A new active account that must change its password. The user name is stored trimmed and in
    // lower case, the full name trimmed, the password hashed as passed. A taken name (in any letter
    // case) fails with the database's unique-constraint error (db::SqlError); nothing is written.
    virtual QCoro::Task<void> createUser(QString username, QString fullName, QString password, UserRole role) = 0;

    // Full name (trimmed), role and active flag of the account; an unknown id changes nothing.
    virtual QCoro::Task<void> updateUser(QString userId, QString fullName, UserRole role, bool isActive) = 0;

    // A new hash of the password as passed, and the must-change flag as given.
    virtual QCoro::Task<void> changePassword(QString userId, QString newPassword, bool mustChangePassword) = 0;

    // Appends one entry. Without an actor it reads "system", "Rendszer", "system".
    // Never pass a password, hash or token in any of the texts.
    virtual QCoro::Task<void> logAudit(QString action, QString entityType, QString entityLabel, QString details,
                                       std::optional<AuthenticatedUser> actor = std::nullopt,
                                       std::optional<QString> entityId = std::nullopt) = 0;

    // The newest `limit` entries, newest first, then filtered: user name and action exactly when
    // given and not empty, the search text (trimmed, case-insensitive) as a substring of user name,
    // full name, entity label, details and entity type. Entries of one instant come newest-written
    // first; a negative limit reads nothing.
    virtual QCoro::Task<std::vector<db::AuditLog>> listAuditLogs(QString search = {},
                                                                 std::optional<QString> action = std::nullopt,
                                                                 std::optional<QString> username = std::nullopt,
                                                                 int limit = kDefaultAuditLimit) = 0;

    // Ends the session at the main machine. Only a workstation's repository has one; it never fails.
    virtual QCoro::Task<void> signOutRemote() { co_return; }
};

} // namespace nidora
