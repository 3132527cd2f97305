#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_USERS_COLUMNS(C) \
    C(id,                 "id",                   Text,    NotNull,  dflt::none(),         extra::none()) \
    C(username,           "username",             Text,    NotNull,  dflt::none(),         extra::unique()) \
    C(fullName,           "full_name",            Text,    NotNull,  dflt::none(),         extra::none()) \
    C(role,               "role",                 Text,    NotNull,  dflt::none(),         extra::none()) \
    C(passwordHash,       "password_hash",        Text,    NotNull,  dflt::none(),         extra::secret()) \
    C(isActive,           "is_active",            Boolean, NotNull,  dflt::boolean(true),  extra::none()) \
    C(mustChangePassword, "must_change_password", Boolean, NotNull,  dflt::boolean(false), extra::none()) \
    C(lastLoginAt,        "last_login_at",        Text,    Nullable, dflt::none(),         extra::none()) \
    C(createdAt,          "created_at",           Text,    NotNull,  dflt::none(),         extra::none()) \
    C(updatedAt,          "updated_at",           Text,    NotNull,  dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(User, NIDORA_USERS_COLUMNS)
NIDORA_DECLARE_COMPANION(UsersCompanion, User, NIDORA_USERS_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static UsersCompanion insert(QString id, QString username, QString fullName, QString role,
                                                      QString passwordHash, QString createdAt, QString updatedAt);)

} // namespace nidora::db
