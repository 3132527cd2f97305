#pragma once

#include <QLatin1StringView>
#include <QString>

namespace nidora {

// Audit action codes as stored in audit_logs.action, with their Hungarian labels.
struct AuditAction {
    static constexpr QLatin1StringView Login{"LOGIN"};
    static constexpr QLatin1StringView Logout{"LOGOUT"};
    static constexpr QLatin1StringView Create{"CREATE"};
    static constexpr QLatin1StringView Update{"UPDATE"};
    static constexpr QLatin1StringView Delete{"DELETE"};
    static constexpr QLatin1StringView Print{"PRINT"};
    static constexpr QLatin1StringView Backup{"BACKUP"};
    static constexpr QLatin1StringView SettingsUpdate{"SETTINGS_UPDATE"};
    static constexpr QLatin1StringView UserChange{"USER_CHANGE"};

    // The label of a known code (exact comparison); any other code is its own label.
    static QString label(const QString& code);
};

} // namespace nidora
