#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_CARE_ORDER_VERSIONS_COLUMNS(C) \
    C(id,            "id",             Text,    NotNull,  dflt::none(),     extra::none()) \
    C(journalId,     "journal_id",     Text,    NotNull,  dflt::none(),     extra::references("group_journals")) \
    C(educatorSlot,  "educator_slot",  Integer, NotNull,  dflt::integer(1), extra::none()) \
    C(educatorName,  "educator_name",  Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(effectiveDate, "effective_date", Text,    NotNull,  dflt::none(),     extra::none()) \
    C(changeReason,  "change_reason",  Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(itemsJson,     "items_json",     Text,    NotNull,  dflt::text("[]"), extra::none()) \
    C(createdAt,     "created_at",     Text,    NotNull,  dflt::none(),     extra::none()) \
    C(updatedAt,     "updated_at",     Text,    NotNull,  dflt::none(),     extra::none()) \
    C(deletedAt,     "deleted_at",     Text,    Nullable, dflt::none(),     extra::none())
// clang-format on

NIDORA_DECLARE_ROW(CareOrderVersion, NIDORA_CARE_ORDER_VERSIONS_COLUMNS)
NIDORA_DECLARE_COMPANION(CareOrderVersionsCompanion, CareOrderVersion, NIDORA_CARE_ORDER_VERSIONS_COLUMNS)

} // namespace nidora::db
