/*
 * Defines the schedule row and companion; child_id is nullable, so a schedule need not reference a
 * child.
 */
#include "core/database/tables/group_schedules.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(GroupSchedule, "group_schedules", NIDORA_GROUP_SCHEDULES_COLUMNS)
NIDORA_DEFINE_COMPANION(GroupSchedulesCompanion, NIDORA_GROUP_SCHEDULES_COLUMNS)
} // namespace nidora::db
