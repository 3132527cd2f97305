/*
 * Defines the members of the care order version row and companion from one shared column list.
 */
#include "core/database/tables/care_order_versions.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(CareOrderVersion, "care_order_versions", NIDORA_CARE_ORDER_VERSIONS_COLUMNS)
NIDORA_DEFINE_COMPANION(CareOrderVersionsCompanion, NIDORA_CARE_ORDER_VERSIONS_COLUMNS)
} // namespace nidora::db
