/*
 * Defines the nursery row and companion, plus a factory for the four columns an insert cannot
 * omit.
 */
#include "core/database/tables/nurseries.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(Nursery, "nurseries", NIDORA_NURSERIES_COLUMNS)
NIDORA_DEFINE_COMPANION(NurseriesCompanion, NIDORA_NURSERIES_COLUMNS)

NurseriesCompanion NurseriesCompanion::insert(QString id, QString name, QString createdAt, QString updatedAt) {
    // address is left out because it defaults to empty text; legacyId and deletedAt are nullable.
    NurseriesCompanion c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    return c;
}
} // namespace nidora::db
