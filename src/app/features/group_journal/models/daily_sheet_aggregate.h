#pragma once

#include "core/database/tables/daily_child_entries.h"
#include "core/database/tables/daily_journal_sheets.h"

#include <vector>

namespace nidora {

// One daily attendance sheet with its child entries (in no defined order; match by childId).
struct DailySheetAggregate {
    db::DailyJournalSheet sheet;
    std::vector<db::DailyChildEntry> entries;

    bool operator==(const DailySheetAggregate&) const = default;

    db::Json toJson() const; // keys "sheet", "entries"
    // Throws AppError when "sheet" is not an object or "entries" is neither absent, null nor an array.
    static DailySheetAggregate fromJson(const db::Json& json);
};

} // namespace nidora
