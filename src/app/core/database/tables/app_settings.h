#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_APP_SETTINGS_COLUMNS(C) \
    C(key,       "key",        Text, NotNull, dflt::none(), extra::none()) \
    C(value,     "value",      Text, NotNull, dflt::none(), extra::none()) \
    C(updatedAt, "updated_at", Text, NotNull, dflt::none(), extra::none())
// clang-format on

NIDORA_DECLARE_ROW(AppSetting, NIDORA_APP_SETTINGS_COLUMNS)
NIDORA_DECLARE_COMPANION(AppSettingsCompanion, AppSetting, NIDORA_APP_SETTINGS_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static AppSettingsCompanion insert(QString key, QString value, QString updatedAt);)

} // namespace nidora::db
