/*
 * Defines the child row and companion members; insert() takes the four NOT NULL columns without a
 * default, and citizenship falls back to "magyar" when left out.
 */
#include "core/database/tables/children.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(ChildrenData, "children", NIDORA_CHILDREN_COLUMNS)
NIDORA_DEFINE_COMPANION(ChildrenCompanion, NIDORA_CHILDREN_COLUMNS)

ChildrenCompanion ChildrenCompanion::insert(QString id, QString fullName, QString createdAt, QString updatedAt) {
    ChildrenCompanion c;
    c.id = std::move(id);
    c.fullName = std::move(fullName);
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    return c;
}
} // namespace nidora::db
