#pragma once

#include "core/auth/user_role.h"
#include "core/database/table_spec.h"

#include <QString>

namespace nidora {

// The signed-in user. Deliberately without equality: two values are the same user only by id.
struct AuthenticatedUser {
    QString id;
    QString username; // as stored, lower case
    QString fullName;
    UserRole role;
    bool mustChangePassword = false;

    AuthenticatedUser copyWith(QString newFullName, UserRole newRole) const {
        AuthenticatedUser u = *this;
        u.fullName = std::move(newFullName);
        u.role = newRole;
        return u;
    }

    // Wire form: "id", "username", "fullName", "role" (the code), "mustChangePassword".
    db::Json toJson() const;
    // Throws AppError when a key is missing or has the wrong JSON type.
    static AuthenticatedUser fromJson(const db::Json& json);
};

} // namespace nidora
