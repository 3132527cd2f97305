/*
 * Turns an audit code into its Hungarian display text by searching a small fixed table from top to
 * bottom.
 */
#include "core/auth/audit_action.h"

#include <utility>

namespace nidora {

QString AuditAction::label(const QString& code) {
    // Built once, on the first call; the labels are plain UTF-8 bytes, hence fromUtf8 on a match.
    static const std::pair<QLatin1StringView, const char*> labels[] = {
        {Login, "Bejelentkezés"},
        {Logout, "Kijelentkezés"},
        {Create, "Létrehozás"},
        {Update, "Módosítás"},
        {Delete, "Törlés"},
        {Print, "Nyomtatás / PDF"},
        {Backup, "Adatmentés"},
        {SettingsUpdate, "Beállítás / Sablon"},
        {UserChange, "Felhasználókezelés"},
    };
    for (const auto& [c, label] : labels)
        if (code == c) return QString::fromUtf8(label);
    return code;
}

} // namespace nidora
