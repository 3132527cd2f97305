/*
 * Defines the audit log row and companion members; insert() takes the six required columns, while
 * userId and entityId may stay null and userFullName, entityLabel and details have defaults.
 */
#include "core/database/tables/audit_logs.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(AuditLog, "audit_logs", NIDORA_AUDIT_LOGS_COLUMNS)
NIDORA_DEFINE_COMPANION(AuditLogsCompanion, NIDORA_AUDIT_LOGS_COLUMNS)

AuditLogsCompanion AuditLogsCompanion::insert(QString id, QString timestamp, QString username, QString userRole,
                                              QString action, QString entityType) {
    AuditLogsCompanion c;
    c.id = std::move(id);
    c.timestamp = std::move(timestamp);
    c.username = std::move(username);
    c.userRole = std::move(userRole);
    c.action = std::move(action);
    c.entityType = std::move(entityType);
    return c;
}
} // namespace nidora::db
