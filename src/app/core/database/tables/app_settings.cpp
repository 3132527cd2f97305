/*
 * Defines the row and companion for settings looked up by "key", which is the primary key;
 * insert() takes all three columns, as none has a default.
 */
#include "core/database/tables/app_settings.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW_KEYED(AppSetting, "app_settings", "key", NIDORA_APP_SETTINGS_COLUMNS)
NIDORA_DEFINE_COMPANION(AppSettingsCompanion, NIDORA_APP_SETTINGS_COLUMNS)

AppSettingsCompanion AppSettingsCompanion::insert(QString key, QString value, QString updatedAt) {
    AppSettingsCompanion c;
    c.key = std::move(key);
    c.value = std::move(value);
    c.updatedAt = std::move(updatedAt);
    return c;
}
} // namespace nidora::db
