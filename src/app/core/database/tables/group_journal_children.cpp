/*
 * Defines the row and companion linking a child to a group journal, with slot and order defaulting
 * to 1.
 */
#include "core/database/tables/group_journal_children.h"
#include "core/database/sqlite.h"

namespace nidora::db {
NIDORA_DEFINE_ROW(GroupJournalChildrenData, "group_journal_children", NIDORA_GROUP_JOURNAL_CHILDREN_COLUMNS)
NIDORA_DEFINE_COMPANION(GroupJournalChildrenCompanion, NIDORA_GROUP_JOURNAL_CHILDREN_COLUMNS)
} // namespace nidora::db
