/*
 * Defines the row and companion members for records linking children to enrollment reasons.
 */
#include "core/database/tables/child_reasons.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(ChildReason, "child_reasons", NIDORA_CHILD_REASONS_COLUMNS)
NIDORA_DEFINE_COMPANION(ChildReasonsCompanion, NIDORA_CHILD_REASONS_COLUMNS)
} // namespace nidora::db
