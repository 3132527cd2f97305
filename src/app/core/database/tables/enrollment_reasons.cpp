/*
 * Defines the row and its companion from one column list, so both must name the same macro.
 */
#include "core/database/tables/enrollment_reasons.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(EnrollmentReason, "enrollment_reasons", NIDORA_ENROLLMENT_REASONS_COLUMNS)
NIDORA_DEFINE_COMPANION(EnrollmentReasonsCompanion, NIDORA_ENROLLMENT_REASONS_COLUMNS)
} // namespace nidora::db
