/*
 * Defines the user row and companion, plus a factory for the required columns; usernames are
 * unique, so a duplicate violates the table's constraint.
 */
#include "core/database/tables/users.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(User, "users", NIDORA_USERS_COLUMNS)
NIDORA_DEFINE_COMPANION(UsersCompanion, NIDORA_USERS_COLUMNS)

UsersCompanion UsersCompanion::insert(QString id, QString username, QString fullName, QString role,
                                      QString passwordHash, QString createdAt, QString updatedAt) {
    UsersCompanion c;
    c.id = std::move(id);
    c.username = std::move(username);
    c.fullName = std::move(fullName);
    c.role = std::move(role);
    // The value is stored as passed, with no hashing here, so callers must supply the finished
    // hash.
    c.passwordHash = std::move(passwordHash);
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    return c;
}
} // namespace nidora::db
