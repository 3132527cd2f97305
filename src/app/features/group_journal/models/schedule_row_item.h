#pragma once

#include "core/database/table_spec.h"

#include <QString>
#include <vector>

namespace nidora {

// One row of a daily schedule, kept as a JSON array in group_schedules.rows_json.
struct ScheduleRowItem {
    QString timeRange; // as typed, e.g. "07:00 – 08:30"
    QString activity;

    bool operator==(const ScheduleRowItem&) const = default;

    db::Json toJson() const; // keys "timeRange", "activity"
    // Each value as text (numbers in decimal form); absent or null gives the empty text.
    static ScheduleRowItem fromJson(const db::Json& json);

    // The objects of a JSON array; anything malformed gives no rows.
    static std::vector<ScheduleRowItem> decodeList(const QString& text);
    static QString encodeList(const std::vector<ScheduleRowItem>& rows);
};

} // namespace nidora
