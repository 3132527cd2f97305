#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_AUDIT_LOGS_COLUMNS(C) \
    C(id,           "id",             Text, NotNull,  dflt::none(),   extra::none()) \
    C(timestamp,    "timestamp",      Text, NotNull,  dflt::none(),   extra::none()) \
    C(userId,       "user_id",        Text, Nullable, dflt::none(),   extra::none()) \
    C(username,     "username",       Text, NotNull,  dflt::none(),   extra::none()) \
    C(userFullName, "user_full_name", Text, NotNull,  dflt::text(""), extra::none()) \
    C(userRole,     "user_role",      Text, NotNull,  dflt::none(),   extra::none()) \
    C(action,       "action",         Text, NotNull,  dflt::none(),   extra::none()) \
    C(entityType,   "entity_type",    Text, NotNull,  dflt::none(),   extra::none()) \
    C(entityId,     "entity_id",      Text, Nullable, dflt::none(),   extra::none()) \
    C(entityLabel,  "entity_label",   Text, NotNull,  dflt::text(""), extra::none()) \
    C(details,      "details",        Text, NotNull,  dflt::text(""), extra::none())
// clang-format on

NIDORA_DECLARE_ROW(AuditLog, NIDORA_AUDIT_LOGS_COLUMNS)
NIDORA_DECLARE_COMPANION(AuditLogsCompanion, AuditLog, NIDORA_AUDIT_LOGS_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static AuditLogsCompanion insert(QString id, QString timestamp, QString username,
                                                          QString userRole, QString action, QString entityType);)

} // namespace nidora::db
