#pragma once

#include "core/repositories/nidora_repository.h"
#include "features/group_journal/models/group_journal_child_view.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace nidora::journal_children {

// The five settling-in modes, the default first.
const QStringList& adaptationModes();
// The fourteen symbol quick-picks.
const QStringList& symbolPicks();

// Whole months from birth to start, 0..120; none when a date is missing, unreadable or the
// start lies before the birth.
std::optional<int> monthsBetween(const std::optional<QString>& birthDate, const std::optional<QString>& startDate);

// The register children in neither slot of the journal, in the register's order.
std::vector<const ChildSummary*> candidates(const std::vector<ChildSummary>& all,
                                            const std::vector<GroupJournalChildView>& inJournal);
// Search of the add dialog: the trimmed, lower-cased query inside the lower-cased name or
// nursery, or inside the TAJ as stored.
bool matches(const ChildSummary& candidate, const QString& query);
// The same over a whole list: the query normalized once.
QString normalizedQuery(const QString& query);
bool matchesNormalized(const ChildSummary& candidate, const QString& normalizedQuery);

// A new entry for the chosen child in `slot`: serial number = that slot's entries + 1.
db::GroupJournalChildrenData newEntry(const ChildSummary& chosen, const QString& journalId, qint64 slot,
                                      const std::vector<GroupJournalChildView>& inJournal, const QString& id,
                                      const QString& now);

// Text of a whole number input: none when it does not parse after trimming.
std::optional<qint64> parseWhole(const QString& text);

} // namespace nidora::journal_children
