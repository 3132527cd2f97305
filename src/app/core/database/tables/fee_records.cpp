/*
 * Defines the fee record row and companion; both fee columns are integers defaulting to 0.
 */
#include "core/database/tables/fee_records.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(FeeRecord, "fee_records", NIDORA_FEE_RECORDS_COLUMNS)
NIDORA_DEFINE_COMPANION(FeeRecordsCompanion, NIDORA_FEE_RECORDS_COLUMNS)
} // namespace nidora::db
