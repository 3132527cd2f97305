/*
 * Defines the Street row only; this table gets no companion type here.
 */
#include "core/database/tables/streets.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(Street, "streets", NIDORA_STREETS_COLUMNS)
} // namespace nidora::db
