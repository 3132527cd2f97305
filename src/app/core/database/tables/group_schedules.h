#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_GROUP_SCHEDULES_COLUMNS(C) \
    C(id,               "id",                 Text,    NotNull,  dflt::none(),         extra::none()) \
    C(journalId,        "journal_id",         Text,    NotNull,  dflt::none(),         extra::references("group_journals")) \
    C(season,           "season",             Text,    NotNull,  dflt::text("őszi"),   extra::none()) \
    C(yearLabel,        "year_label",         Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(monthsLabel,      "months_label",       Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(isInfantTemplate, "is_infant_template", Boolean, NotNull,  dflt::boolean(false), extra::none()) \
    C(childId,          "child_id",           Text,    Nullable, dflt::none(),         extra::references("children")) \
    C(childName,        "child_name",         Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(rowsJson,         "rows_json",          Text,    NotNull,  dflt::text("[]"),     extra::none()) \
    C(createdAt,        "created_at",         Text,    NotNull,  dflt::none(),         extra::none()) \
    C(updatedAt,        "updated_at",         Text,    NotNull,  dflt::none(),         extra::none()) \
    C(deletedAt,        "deleted_at",         Text,    Nullable, dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(GroupSchedule, NIDORA_GROUP_SCHEDULES_COLUMNS)
NIDORA_DECLARE_COMPANION(GroupSchedulesCompanion, GroupSchedule, NIDORA_GROUP_SCHEDULES_COLUMNS)

} // namespace nidora::db
