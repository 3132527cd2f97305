#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_FEE_RECORDS_COLUMNS(C) \
    C(id,                  "id",                    Text,    NotNull,  dflt::none(),     extra::none()) \
    C(legacyId,            "legacy_id",             Integer, Nullable, dflt::none(),     extra::none()) \
    C(childId,             "child_id",              Text,    NotNull,  dflt::none(),     extra::references("children")) \
    C(mealFeeNet,          "meal_fee_net",          Integer, NotNull,  dflt::integer(0), extra::none()) \
    C(careFee,             "care_fee",              Integer, NotNull,  dflt::integer(0), extra::none()) \
    C(effectiveDate,       "effective_date",        Text,    Nullable, dflt::none(),     extra::none()) \
    C(mealExemptionReason, "meal_exemption_reason", Text,    Nullable, dflt::none(),     extra::none()) \
    C(careExemptionReason, "care_exemption_reason", Text,    Nullable, dflt::none(),     extra::none()) \
    C(createdAt,           "created_at",            Text,    NotNull,  dflt::none(),     extra::none()) \
    C(updatedAt,           "updated_at",            Text,    NotNull,  dflt::none(),     extra::none()) \
    C(deletedAt,           "deleted_at",            Text,    Nullable, dflt::none(),     extra::none())
// clang-format on

NIDORA_DECLARE_ROW(FeeRecord, NIDORA_FEE_RECORDS_COLUMNS)
NIDORA_DECLARE_COMPANION(FeeRecordsCompanion, FeeRecord, NIDORA_FEE_RECORDS_COLUMNS)

} // namespace nidora::db
