#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_STREETS_COLUMNS(C) \
    C(id,         "id",          Text,    NotNull,  dflt::none(),   extra::none()) \
    C(legacyId,   "legacy_id",   Integer, Nullable, dflt::none(),   extra::none()) \
    C(postalCode, "postal_code", Text,    NotNull,  dflt::text(""), extra::none()) \
    C(city,       "city",        Text,    NotNull,  dflt::text(""), extra::none()) \
    C(streetName, "street_name", Text,    NotNull,  dflt::text(""), extra::none()) \
    C(streetType, "street_type", Text,    NotNull,  dflt::text(""), extra::none()) \
    C(district,   "district",    Text,    NotNull,  dflt::text(""), extra::none()) \
    C(fullName,   "full_name",   Text,    NotNull,  dflt::text(""), extra::none())
// clang-format on

NIDORA_DECLARE_ROW(Street, NIDORA_STREETS_COLUMNS)

} // namespace nidora::db
