/*
 * Defines the group journal row and companion; other tables reference group_journals through their
 * journal_id.
 */
#include "core/database/tables/group_journals.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(GroupJournal, "group_journals", NIDORA_GROUP_JOURNALS_COLUMNS)
NIDORA_DEFINE_COMPANION(GroupJournalsCompanion, NIDORA_GROUP_JOURNALS_COLUMNS)
} // namespace nidora::db
