/*
 * Defines the guardian row and companion; beyond keys and timestamps, only full_name lacks both
 * null and default.
 */
#include "core/database/tables/legal_guardians.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(LegalGuardian, "legal_guardians", NIDORA_LEGAL_GUARDIANS_COLUMNS)
NIDORA_DEFINE_COMPANION(LegalGuardiansCompanion, NIDORA_LEGAL_GUARDIANS_COLUMNS)
} // namespace nidora::db
