/*
 * Defines the enrollment row and its write companion, plus a factory that fills the four mandatory
 * columns.
 */
#include "core/database/tables/enrollments.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(Enrollment, "enrollments", NIDORA_ENROLLMENTS_COLUMNS)
NIDORA_DEFINE_COMPANION(EnrollmentsCompanion, NIDORA_ENROLLMENTS_COLUMNS)

EnrollmentsCompanion EnrollmentsCompanion::insert(QString id, QString childId, QString createdAt, QString updatedAt) {
    // The columns left unset here, such as the nursery choices, are all nullable.
    EnrollmentsCompanion c;
    c.id = std::move(id);
    c.childId = std::move(childId);
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    return c;
}
} // namespace nidora::db
