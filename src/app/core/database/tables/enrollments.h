#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_ENROLLMENTS_COLUMNS(C) \
    C(id,                "id",                  Text, NotNull,  dflt::none(), extra::none()) \
    C(childId,           "child_id",            Text, NotNull,  dflt::none(), extra::references("children")) \
    C(plannedStartDate,  "planned_start_date",  Text, Nullable, dflt::none(), extra::none()) \
    C(choice1NurseryId,  "choice1_nursery_id",  Text, Nullable, dflt::none(), extra::references("nurseries")) \
    C(choice2NurseryId,  "choice2_nursery_id",  Text, Nullable, dflt::none(), extra::references("nurseries")) \
    C(choice3NurseryId,  "choice3_nursery_id",  Text, Nullable, dflt::none(), extra::references("nurseries")) \
    C(assignedNurseryId, "assigned_nursery_id", Text, Nullable, dflt::none(), extra::references("nurseries")) \
    C(plannedEndDate,    "planned_end_date",    Text, Nullable, dflt::none(), extra::none()) \
    C(createdAt,         "created_at",          Text, NotNull,  dflt::none(), extra::none()) \
    C(updatedAt,         "updated_at",          Text, NotNull,  dflt::none(), extra::none()) \
    C(deletedAt,         "deleted_at",          Text, Nullable, dflt::none(), extra::none())
// clang-format on

NIDORA_DECLARE_ROW(Enrollment, NIDORA_ENROLLMENTS_COLUMNS)
NIDORA_DECLARE_COMPANION(EnrollmentsCompanion, Enrollment, NIDORA_ENROLLMENTS_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static EnrollmentsCompanion insert(QString id, QString childId, QString createdAt,
                                                            QString updatedAt);)

} // namespace nidora::db
