#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_DAILY_CHILD_ENTRIES_COLUMNS(C) \
    C(id,             "id",               Text,    NotNull, dflt::none(),         extra::none()) \
    C(sheetId,        "sheet_id",         Text,    NotNull, dflt::none(),         extra::references("daily_journal_sheets")) \
    C(childId,        "child_id",         Text,    NotNull, dflt::none(),         extra::references("children")) \
    C(isPresent,      "is_present",       Boolean, NotNull, dflt::boolean(true),  extra::none()) \
    C(observations,   "observations",     Text,    NotNull, dflt::text(""),       extra::none()) \
    C(stoolCode,      "stool_code",       Text,    NotNull, dflt::text(""),       extra::none()) \
    C(stoolNote,      "stool_note",       Text,    NotNull, dflt::text(""),       extra::none()) \
    C(absenceReason,  "absence_reason",   Text,    NotNull, dflt::text(""),       extra::none()) \
    C(mealCancelled,  "meal_cancelled",   Boolean, NotNull, dflt::boolean(false), extra::none()) \
    C(mealCancelNote, "meal_cancel_note", Text,    NotNull, dflt::text(""),       extra::none()) \
    C(parentNotes,    "parent_notes",     Text,    NotNull, dflt::text(""),       extra::none()) \
    C(updatedAt,      "updated_at",       Text,    NotNull, dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(DailyChildEntry, NIDORA_DAILY_CHILD_ENTRIES_COLUMNS)

} // namespace nidora::db
