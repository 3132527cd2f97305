/*
 * Defines the fee exemption reason row and its companion from one column list, plus a factory for
 * the columns that are NOT NULL and have no default.
 */
#include "core/database/tables/fee_exemption_reasons.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(FeeExemptionReason, "fee_exemption_reasons", NIDORA_FEE_EXEMPTION_REASONS_COLUMNS)
NIDORA_DEFINE_COMPANION(FeeExemptionReasonsCompanion, NIDORA_FEE_EXEMPTION_REASONS_COLUMNS)

FeeExemptionReasonsCompanion FeeExemptionReasonsCompanion::insert(QString id, QString category, QString title,
                                                                  QString createdAt, QString updatedAt) {
    // sortOrder stays unset because its column defaults to 0, and deletedAt because it is
    // nullable.
    FeeExemptionReasonsCompanion c;
    c.id = std::move(id);
    c.category = std::move(category);
    c.title = std::move(title);
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    return c;
}
} // namespace nidora::db
