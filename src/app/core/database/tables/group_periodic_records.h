#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_GROUP_PERIODIC_RECORDS_COLUMNS(C) \
    C(id,                  "id",                    Text, NotNull,  dflt::none(),   extra::none()) \
    C(journalId,           "journal_id",            Text, NotNull,  dflt::none(),   extra::references("group_journals")) \
    C(sectionType,         "section_type",          Text, NotNull,  dflt::none(),   extra::none()) \
    C(recordDate,          "record_date",           Text, NotNull,  dflt::none(),   extra::none()) \
    C(category,            "category",              Text, NotNull,  dflt::text(""), extra::none()) \
    C(titleOrParticipants, "title_or_participants", Text, NotNull,  dflt::text(""), extra::none()) \
    C(topicsOrDescription, "topics_or_description", Text, NotNull,  dflt::text(""), extra::none()) \
    C(tasksOrNotes,        "tasks_or_notes",        Text, NotNull,  dflt::text(""), extra::none()) \
    C(responsible,         "responsible",           Text, NotNull,  dflt::text(""), extra::none()) \
    C(createdAt,           "created_at",            Text, NotNull,  dflt::none(),   extra::none()) \
    C(updatedAt,           "updated_at",            Text, NotNull,  dflt::none(),   extra::none()) \
    C(deletedAt,           "deleted_at",            Text, Nullable, dflt::none(),   extra::none())
// clang-format on

NIDORA_DECLARE_ROW(GroupPeriodicRecord, NIDORA_GROUP_PERIODIC_RECORDS_COLUMNS)
NIDORA_DECLARE_COMPANION(GroupPeriodicRecordsCompanion, GroupPeriodicRecord, NIDORA_GROUP_PERIODIC_RECORDS_COLUMNS)

} // namespace nidora::db
