/*
 * Defines the DailyChildEntry row for its table from the header's column list.
 */
#include "core/database/tables/daily_child_entries.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(DailyChildEntry, "daily_child_entries", NIDORA_DAILY_CHILD_ENTRIES_COLUMNS)
} // namespace nidora::db
