#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_FEE_EXEMPTION_REASONS_COLUMNS(C) \
    C(id,        "id",         Text,    NotNull,  dflt::none(),     extra::none()) \
    C(category,  "category",   Text,    NotNull,  dflt::none(),     extra::none()) \
    C(title,     "title",      Text,    NotNull,  dflt::none(),     extra::none()) \
    C(sortOrder, "sort_order", Integer, NotNull,  dflt::integer(0), extra::none()) \
    C(createdAt, "created_at", Text,    NotNull,  dflt::none(),     extra::none()) \
    C(updatedAt, "updated_at", Text,    NotNull,  dflt::none(),     extra::none()) \
    C(deletedAt, "deleted_at", Text,    Nullable, dflt::none(),     extra::none())
// clang-format on

NIDORA_DECLARE_ROW(FeeExemptionReason, NIDORA_FEE_EXEMPTION_REASONS_COLUMNS)
NIDORA_DECLARE_COMPANION(FeeExemptionReasonsCompanion, FeeExemptionReason, NIDORA_FEE_EXEMPTION_REASONS_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static FeeExemptionReasonsCompanion insert(QString id, QString category, QString title,
                                                                    QString createdAt, QString updatedAt);)

} // namespace nidora::db
