#pragma once

#include "core/database/table_spec.h"

#include <QString>
#include <vector>

namespace nidora {

// One line of a care order version, kept as a JSON array in care_order_versions.items_json.
struct CareOrderItem {
    qint64 order = 1; // position, from 1
    QString childId;
    QString childName; // as it stood when the version was made
    QString reason;

    bool operator==(const CareOrderItem&) const = default;

    // Keys "order", "childId", "childName", "reason".
    db::Json toJson() const;
    // "order": a number cut toward zero, 1 when absent or null, anything else throws AppError.
    // Texts: numbers become their decimal form, absent or null the empty text.
    static CareOrderItem fromJson(const db::Json& json);

    // The objects of a JSON array; anything malformed (one bad item included) gives no items.
    static std::vector<CareOrderItem> decodeList(const QString& text);
    // Compact JSON, non-ASCII letters unescaped; "[]" for none.
    static QString encodeList(const std::vector<CareOrderItem>& items);
};

} // namespace nidora
