#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_NURSERIES_COLUMNS(C) \
    C(id,        "id",         Text,    NotNull,  dflt::none(),   extra::none()) \
    C(legacyId,  "legacy_id",  Integer, Nullable, dflt::none(),   extra::none()) \
    C(name,      "name",       Text,    NotNull,  dflt::none(),   extra::none()) \
    C(address,   "address",    Text,    NotNull,  dflt::text(""), extra::none()) \
    C(createdAt, "created_at", Text,    NotNull,  dflt::none(),   extra::none()) \
    C(updatedAt, "updated_at", Text,    NotNull,  dflt::none(),   extra::none()) \
    C(deletedAt, "deleted_at", Text,    Nullable, dflt::none(),   extra::none())
// clang-format on

NIDORA_DECLARE_ROW(Nursery, NIDORA_NURSERIES_COLUMNS)
NIDORA_DECLARE_COMPANION(NurseriesCompanion, Nursery, NIDORA_NURSERIES_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static NurseriesCompanion insert(QString id, QString name, QString createdAt,
                                                          QString updatedAt);)

} // namespace nidora::db
