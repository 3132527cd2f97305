#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_GROUP_JOURNALS_COLUMNS(C) \
    C(id,                    "id",                      Text,    NotNull,  dflt::none(),         extra::none()) \
    C(nurseryId,             "nursery_id",              Text,    Nullable, dflt::none(),         extra::references("nurseries")) \
    C(groupName,             "group_name",              Text,    NotNull,  dflt::none(),         extra::none()) \
    C(academicYear,          "academic_year",           Text,    NotNull,  dflt::none(),         extra::none()) \
    C(isMiniNursery,         "is_mini_nursery",         Boolean, NotNull,  dflt::boolean(false), extra::none()) \
    C(educator1Name,         "educator1_name",          Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(educator2Name,         "educator2_name",          Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(nannyName,             "nanny_name",              Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(directorName,          "director_name",           Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(openedPlace,           "opened_place",            Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(openedDate,            "opened_date",             Text,    Nullable, dflt::none(),         extra::none()) \
    C(closedPlace,           "closed_place",            Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(closedDate,            "closed_date",             Text,    Nullable, dflt::none(),         extra::none()) \
    C(closedPageCount,       "closed_page_count",       Integer, Nullable, dflt::none(),         extra::none()) \
    C(startupDate,           "startup_date",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(startupParticipants,   "startup_participants",    Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(startupAgeTraits,      "startup_age_traits",      Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(startupEnvironment,    "startup_environment",     Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(startupAdaptationPlan, "startup_adaptation_plan", Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(startupHomeVisitPlan,  "startup_home_visit_plan", Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(closingSummary,        "closing_summary",         Text,    NotNull,  dflt::text(""),       extra::none()) \
    C(closingDate,           "closing_date",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(createdAt,             "created_at",              Text,    NotNull,  dflt::none(),         extra::none()) \
    C(updatedAt,             "updated_at",              Text,    NotNull,  dflt::none(),         extra::none()) \
    C(deletedAt,             "deleted_at",              Text,    Nullable, dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(GroupJournal, NIDORA_GROUP_JOURNALS_COLUMNS)
NIDORA_DECLARE_COMPANION(GroupJournalsCompanion, GroupJournal, NIDORA_GROUP_JOURNALS_COLUMNS)

} // namespace nidora::db
