/*
 * Turns care order lines into JSON and back. Writing goes from encodeList through toJson to
 * compact text; reading goes from decodeList through parseLenient to fromJson. The two readers
 * treat bad input differently: fromJson throws on a wrong kind of value, while decodeList turns
 * that into an empty list.
 */
#include "features/group_journal/models/care_order_item.h"

#include "core/utils/app_error.h"
#include "features/group_journal/models/json_text.h"

#include <cmath>
#include <limits>

namespace nidora {

using namespace journal_json;

db::Json CareOrderItem::toJson() const {
    db::Json j = db::Json::object();
    j["order"] = order;
    j["childId"] = utf8(childId);
    j["childName"] = utf8(childName);
    j["reason"] = utf8(reason);
    return j;
}

CareOrderItem CareOrderItem::fromJson(const db::Json& json) {
    if (!json.is_object()) throw AppError(QStringLiteral("Hibás adat: a gondozási sorrend tétele nem JSON objektum."));
    CareOrderItem item;
    const auto it = json.find("order");
    if (it != json.end() && !it->is_null()) {
        // The JSON library keeps a parsed non-negative integer as unsigned, so it may exceed
        // qint64: 9223372036854775808 is cut to 9223372036854775807 here.
        if (it->is_number_integer()) {
            item.order =
                it->is_number_unsigned()
                    ? qint64(std::min<quint64>(it->get<quint64>(), quint64(std::numeric_limits<qint64>::max())))
                    : it->get<qint64>();
        } else if (it->is_number_float()) {
            // Cut toward zero; out-of-range values saturate instead of overflowing.
            const double d = std::trunc(it->get<double>());
            constexpr double lo = double(std::numeric_limits<qint64>::min());
            // As a double the greatest qint64 rounds up to 2^63, which no longer fits; hence the
            // >= below, since converting such a value would be undefined.
            constexpr double hi = double(std::numeric_limits<qint64>::max());
            item.order = d <= lo   ? std::numeric_limits<qint64>::min()
                         : d >= hi ? std::numeric_limits<qint64>::max()
                                   : qint64(d);
        } else {
            throw AppError(QStringLiteral("Hibás adat: a gondozási sorrend tételének sorszáma nem szám."));
        }
    }
    item.childId = memberText(json, "childId");
    item.childName = memberText(json, "childName");
    item.reason = memberText(json, "reason");
    return item;
}

std::vector<CareOrderItem> CareOrderItem::decodeList(const QString& text) {
    const db::Json parsed = parseLenient(text);
    if (!parsed.is_array()) return {};
    std::vector<CareOrderItem> items;
    try {
        // Elements that are not objects are skipped, so [1, {"order": 2}] gives one item with
        // order 2.
        for (const db::Json& element : parsed)
            if (element.is_object()) items.push_back(fromJson(element));
    } catch (const std::exception&) {
        // Items read before the bad one are dropped too: a partial list would pass for a complete
        // order.
        return {};
    }
    return items;
}

QString CareOrderItem::encodeList(const std::vector<CareOrderItem>& items) {
    db::Json array = db::Json::array();
    for (const CareOrderItem& item : items) array.push_back(item.toJson());
    return compact(array);
}

} // namespace nidora
