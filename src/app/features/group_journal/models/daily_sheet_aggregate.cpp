/*
 * Packs a daily sheet and its child entries into one JSON object and reads it back. The row types
 * convert themselves; the code here keeps the outer shape and reports a wrong kind of member
 * through typeError.
 */
#include "features/group_journal/models/daily_sheet_aggregate.h"

#include "core/utils/app_error.h"

namespace nidora {

namespace {
[[noreturn]] void typeError(const char* key) {
    throw AppError(QStringLiteral("Hibás adat: a napi lap „%1” mezője nem megfelelő típusú.").arg(QLatin1String(key)));
}
} // namespace

db::Json DailySheetAggregate::toJson() const {
    db::Json j = db::Json::object();
    j["sheet"] = sheet.toJson();
    db::Json list = db::Json::array();
    for (const db::DailyChildEntry& e : entries) list.push_back(e.toJson());
    j["entries"] = std::move(list);
    return j;
}

DailySheetAggregate DailySheetAggregate::fromJson(const db::Json& json) {
    if (!json.is_object()) throw AppError(QStringLiteral("Hibás adat: a napi lap nem JSON objektum."));
    DailySheetAggregate aggregate;
    const auto sheet = json.find("sheet");
    if (sheet == json.end() || !sheet->is_object()) typeError("sheet");
    aggregate.sheet = db::DailyJournalSheet::fromJson(*sheet);
    // Absent or null leaves the entries empty; array elements that are not objects are dropped
    // without an error.
    if (const auto it = json.find("entries"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) typeError("entries");
        for (const db::Json& e : *it)
            if (e.is_object()) aggregate.entries.push_back(db::DailyChildEntry::fromJson(e));
    }
    return aggregate;
}

} // namespace nidora
