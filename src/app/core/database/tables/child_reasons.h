#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_CHILD_REASONS_COLUMNS(C) \
    C(id,        "id",         Text, NotNull, dflt::none(), extra::none()) \
    C(childId,   "child_id",   Text, NotNull, dflt::none(), extra::references("children")) \
    C(reasonId,  "reason_id",  Text, NotNull, dflt::none(), extra::references("enrollment_reasons")) \
    C(createdAt, "created_at", Text, NotNull, dflt::none(), extra::none())
// clang-format on

NIDORA_DECLARE_ROW(ChildReason, NIDORA_CHILD_REASONS_COLUMNS)
NIDORA_DECLARE_COMPANION(ChildReasonsCompanion, ChildReason, NIDORA_CHILD_REASONS_COLUMNS)

} // namespace nidora::db
