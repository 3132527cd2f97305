#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_DAILY_JOURNAL_SHEETS_COLUMNS(C) \
    C(id,                  "id",                   Text,    NotNull,  dflt::none(),         extra::none()) \
    C(journalId,           "journal_id",           Text,    NotNull,  dflt::none(),         extra::references("group_journals")) \
    C(entryDate,           "entry_date",           Text,    NotNull,  dflt::none(),         extra::none()) \
    C(educatorSlot,        "educator_slot",        Integer, NotNull,  dflt::integer(1),     extra::none()) \
    C(educatorName,        "educator_name",        Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(isSubstitute,        "is_substitute",        Boolean, NotNull,  dflt::boolean(false), extra::none()) \
    C(workHoursFrom,       "work_hours_from",      Text,    NotNull,  dflt::text("07:00"),  extra::none()) \
    C(workHoursTo,         "work_hours_to",        Text,    NotNull,  dflt::text("15:00"),  extra::none()) \
    C(outdoorMinutes,      "outdoor_minutes",      Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(activityPrep,        "activity_prep",        Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(activityInitiatives, "activity_initiatives", Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(activityOther,       "activity_other",       Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(signedBy,            "signed_by",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(signedAt,            "signed_at",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(createdAt,           "created_at",           Text,    NotNull,  dflt::none(),         extra::none()) \
    C(updatedAt,           "updated_at",           Text,    NotNull,  dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(DailyJournalSheet, NIDORA_DAILY_JOURNAL_SHEETS_COLUMNS)

} // namespace nidora::db
