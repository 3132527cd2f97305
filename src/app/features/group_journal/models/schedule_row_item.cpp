/*
 * Turns the rows of a daily schedule into the text of a JSON array and back, with encodeList and
 * decodeList calling toJson and fromJson for each row.
 */
#include "features/group_journal/models/schedule_row_item.h"

#include "core/utils/app_error.h"
#include "features/group_journal/models/json_text.h"

namespace nidora {

using namespace journal_json;

db::Json ScheduleRowItem::toJson() const {
    db::Json j = db::Json::object();
    j["timeRange"] = utf8(timeRange);
    j["activity"] = utf8(activity);
    return j;
}

ScheduleRowItem ScheduleRowItem::fromJson(const db::Json& json) {
    if (!json.is_object()) throw AppError(QStringLiteral("Hibás adat: a napirend sora nem JSON objektum."));
    // Filled by position, so the order must follow the declaration of the fields: timeRange, then
    // activity.
    return {memberText(json, "timeRange"), memberText(json, "activity")};
}

std::vector<ScheduleRowItem> ScheduleRowItem::decodeList(const QString& text) {
    const db::Json parsed = parseLenient(text);
    if (!parsed.is_array()) return {};
    std::vector<ScheduleRowItem> rows;
    // No try block is needed: fromJson throws for non-objects, which the test skips, and
    // memberText takes a value of any kind.
    for (const db::Json& element : parsed)
        if (element.is_object()) rows.push_back(fromJson(element));
    return rows;
}

QString ScheduleRowItem::encodeList(const std::vector<ScheduleRowItem>& rows) {
    db::Json array = db::Json::array();
    for (const ScheduleRowItem& row : rows) array.push_back(row.toJson());
    return compact(array);
}

} // namespace nidora
