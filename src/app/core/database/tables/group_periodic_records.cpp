/*
 * Defines the row and companion for dated journal records, whose section_type must be supplied
 * because it has no default.
 */
#include "core/database/tables/group_periodic_records.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(GroupPeriodicRecord, "group_periodic_records", NIDORA_GROUP_PERIODIC_RECORDS_COLUMNS)
NIDORA_DEFINE_COMPANION(GroupPeriodicRecordsCompanion, NIDORA_GROUP_PERIODIC_RECORDS_COLUMNS)
} // namespace nidora::db
