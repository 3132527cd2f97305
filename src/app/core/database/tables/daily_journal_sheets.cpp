/*
 * Defines the DailyJournalSheet row, in which only the two signature columns are nullable.
 */
#include "core/database/tables/daily_journal_sheets.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(DailyJournalSheet, "daily_journal_sheets", NIDORA_DAILY_JOURNAL_SHEETS_COLUMNS)
} // namespace nidora::db
