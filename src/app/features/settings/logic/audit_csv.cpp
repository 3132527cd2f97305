/*
 * Turns audit log entries into the bytes of a semicolon-separated CSV file. auditLogCsv passes the
 * time and role of each entry through the two helpers above it, quotes the fields and joins the
 * rows.
 */
#include "features/settings/logic/audit_csv.h"

#include "core/auth/audit_action.h"
#include "core/auth/user_role.h"

#include <QDateTime>
#include <QStringList>

namespace nidora {

QString auditRoleLabel(const QString& roleCode) {
    return UserRole::fromCode(roleCode).label();
}

// On a machine at UTC+1, "2024-03-05T10:20:30Z" gives "2024. 03. 05. 11:20:30". A text without an
// offset counts as local time, so its hour stays.
QString auditTime(const QString& timestamp) {
    QDateTime t = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(timestamp, Qt::ISODate);
    if (!t.isValid()) return timestamp;
    return t.toLocalTime().toString(QStringLiteral("yyyy. MM. dd. HH:mm:ss"));
}

QByteArray auditLogCsv(const std::vector<db::AuditLog>& entries) {
    auto quoted = [](const QString& field) {
        QString f = field;
        // Inner quotes are doubled before the outer ones go on: a"b becomes "a""b".
        f.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + f + QLatin1Char('"');
    };
    QStringList lines;
    lines.reserve(qsizetype(entries.size()) + 1);
    lines << QStringLiteral("Időpont;Felhasználó;Teljes név;Szerepkör;Művelet;Típus;Érintett rekord;Részletek");
    for (const db::AuditLog& e : entries) {
        const QString fields[] = {
            auditTime(e.timestamp),       e.username,   e.userFullName, auditRoleLabel(e.userRole),
            AuditAction::label(e.action), e.entityType, e.entityLabel,  e.details};
        QStringList quotedFields;
        for (const QString& f : fields) quotedFields << quoted(f);
        lines << quotedFields.join(QLatin1Char(';'));
    }
    // The BOM tells spreadsheet programs that the bytes are UTF-8.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QLatin1String("\r\n")).toUtf8();
}

} // namespace nidora
