#pragma once

#include "core/database/sqlite.h"
#include "core/repositories/nidora_repository.h"

#include <vector>

namespace nidora {

// The child list of the main repository, read on the database worker: the live children with
// their live enrollment, assigned nursery and live guardians, filtered and in list order.
std::vector<ChildSummary> readChildSummaries(db::SqlConnection& c, const ChildListFilter& filter);

} // namespace nidora
