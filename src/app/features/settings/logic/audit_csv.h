#pragma once

#include "core/database/tables/audit_logs.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace nidora {

// The role label of an audit entry: the three roles by their names, anything else (the "system" of
// entries without a user among them) as a read-only user.
QString auditRoleLabel(const QString& roleCode);
// "yyyy. MM. dd. HH:mm:ss" in local time; a text that does not parse comes back unchanged.
QString auditTime(const QString& timestamp);

// The shown entries as the CSV file: a BOM, the header line, one line per entry with every field
// quoted (quotes doubled, line breaks kept), lines joined by CR LF without a final one.
QByteArray auditLogCsv(const std::vector<db::AuditLog>& entries);

} // namespace nidora
