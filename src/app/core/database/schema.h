#pragma once

#include "core/database/table_spec.h"

#include <vector>

namespace nidora::db {

// The 19 tables of the schema in creation order: a new database creates them in this order,
// and every table comes after the tables that it references.
const std::vector<const TableSpec*>& allSchemaTables();

} // namespace nidora::db
