#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_GROUP_JOURNAL_CHILDREN_COLUMNS(C) \
    C(id,                  "id",                    Text,    NotNull,  dflt::none(),     extra::none()) \
    C(journalId,           "journal_id",            Text,    NotNull,  dflt::none(),     extra::references("group_journals")) \
    C(childId,             "child_id",              Text,    NotNull,  dflt::none(),     extra::references("children")) \
    C(educatorSlot,        "educator_slot",         Integer, NotNull,  dflt::integer(1), extra::none()) \
    C(orderNumber,         "order_number",          Integer, NotNull,  dflt::integer(1), extra::none()) \
    C(nickname,            "nickname",              Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(symbol,              "symbol",                Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(adaptationAgeMonths, "adaptation_age_months", Integer, Nullable, dflt::none(),     extra::none()) \
    C(adaptationStartDate, "adaptation_start_date", Text,    Nullable, dflt::none(),     extra::none()) \
    C(adaptationMode,      "adaptation_mode",       Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(adaptationDays,      "adaptation_days",       Integer, Nullable, dflt::none(),     extra::none()) \
    C(terminationDate,     "termination_date",      Text,    Nullable, dflt::none(),     extra::none()) \
    C(terminationReason,   "termination_reason",    Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(allergiesDiet,       "allergies_diet",        Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(specialCodesJson,    "special_codes_json",    Text,    NotNull,  dflt::text("[]"), extra::none()) \
    C(specialNotes,        "special_notes",         Text,    NotNull,  dflt::text(""),   extra::none()) \
    C(createdAt,           "created_at",            Text,    NotNull,  dflt::none(),     extra::none()) \
    C(updatedAt,           "updated_at",            Text,    NotNull,  dflt::none(),     extra::none()) \
    C(deletedAt,           "deleted_at",            Text,    Nullable, dflt::none(),     extra::none())
// clang-format on

NIDORA_DECLARE_ROW(GroupJournalChildrenData, NIDORA_GROUP_JOURNAL_CHILDREN_COLUMNS)
NIDORA_DECLARE_COMPANION(GroupJournalChildrenCompanion, GroupJournalChildrenData, NIDORA_GROUP_JOURNAL_CHILDREN_COLUMNS)

} // namespace nidora::db
