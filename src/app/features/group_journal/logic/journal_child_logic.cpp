/*
 * Holds the rules for adding a child to a journal: which children can be chosen, how a search text
 * matches them and what a new entry starts with. The functions work on the lists they are given
 * and store nothing, so the caller has to save the entry that newEntry() returns. parseWhole()
 * also serves other forms with whole-number inputs.
 */
#include "features/group_journal/logic/journal_child_logic.h"

#include "core/utils/hu_date_utils.h"

#include <QSet>

#include <algorithm>

namespace nidora::journal_children {

const QStringList& adaptationModes() {
    // The order matters: newEntry() takes the first item as the mode of a new entry.
    static const QStringList modes{
        QStringLiteral("Fokozatos anyás beszoktatás"), QStringLiteral("Fokozatos apás beszoktatás"),
        QStringLiteral("Másik bölcsődéből átszoktatás"), QStringLiteral("Csoportváltás"), QStringLiteral("Egyéb")};
    return modes;
}

const QStringList& symbolPicks() {
    static const QStringList picks{QStringLiteral("Alma"),  QStringLiteral("Napocska"),  QStringLiteral("Pillangó"),
                                   QStringLiteral("Maci"),  QStringLiteral("Katica"),    QStringLiteral("Gomba"),
                                   QStringLiteral("Virág"), QStringLiteral("Tulipán"),   QStringLiteral("Hajó"),
                                   QStringLiteral("Autó"),  QStringLiteral("Halacska"),  QStringLiteral("Csillag"),
                                   QStringLiteral("Szív"),  QStringLiteral("Cseresznye")};
    return picks;
}

std::optional<int> monthsBetween(const std::optional<QString>& birthDate, const std::optional<QString>& startDate) {
    const auto birth = HuDateUtils::parseIso(birthDate);
    const auto start = HuDateUtils::parseIso(startDate);
    if (!birth || !start) return std::nullopt;
    // Compares calendar days and leaves out the time of day, so a start on the day of birth is
    // accepted and gives 0 months.
    const auto key = [](const HuDateTime& d) { return std::tuple(d.year(), d.month(), d.day()); };
    if (key(*start) < key(*birth)) return std::nullopt;
    int months = (start->year() - birth->year()) * 12 + (start->month() - birth->month());
    // A month counts once its day is reached. Birth 2022-05-20 and start 2024-03-10 give 2 * 12 +
    // (3 - 5) = 22, and since 10 is before 20 the result is 21.
    if (start->day() < birth->day()) --months;
    // The order check above already rules out negative results, so in effect this caps long spans
    // at 120.
    return std::clamp(months, 0, 120);
}

std::vector<const ChildSummary*> candidates(const std::vector<ChildSummary>& all,
                                            const std::vector<GroupJournalChildView>& inJournal) {
    QSet<QString> taken;
    // Entries of both slots count as taken, so a child cannot be offered for one slot while being
    // in the other.
    for (const GroupJournalChildView& v : inJournal) taken.insert(v.entry.childId);
    std::vector<const ChildSummary*> out;
    out.reserve(all.size());
    for (const ChildSummary& s : all)
        if (!taken.contains(s.child.id)) out.push_back(&s);
    return out;
}

bool matches(const ChildSummary& candidate, const QString& query) {
    return matchesNormalized(candidate, normalizedQuery(query));
}

QString normalizedQuery(const QString& query) {
    return query.trimmed().toLower();
}

// Expects q to have gone through normalizedQuery() already. An upper-case letter in it could not
// match the lower-cased name or nursery.
bool matchesNormalized(const ChildSummary& candidate, const QString& q) {
    if (q.isEmpty()) return true;
    return candidate.child.fullName.toLower().contains(q) ||
           candidate.assignedNurseryName.value_or(QString()).toLower().contains(q) ||
           candidate.child.taj.value_or(QString()).contains(q);
}

db::GroupJournalChildrenData newEntry(const ChildSummary& chosen, const QString& journalId, qint64 slot,
                                      const std::vector<GroupJournalChildView>& inJournal, const QString& id,
                                      const QString& now) {
    db::GroupJournalChildrenData e;
    e.id = id;
    e.journalId = journalId;
    e.childId = chosen.child.id;
    e.educatorSlot = slot;
    // Other slots do not count: with three entries in this slot and five in the other, the new
    // number is 4.
    e.orderNumber = 1 + std::count_if(inJournal.begin(), inJournal.end(),
                                      [slot](const GroupJournalChildView& v) { return v.entry.educatorSlot == slot; });
    e.specialCodesJson = QStringLiteral("[]");
    e.adaptationStartDate = chosen.plannedStartDate;
    // If either date is missing or the start precedes the birth, the age keeps its default instead
    // of getting a made-up value.
    if (const auto months = monthsBetween(chosen.child.birthDate, chosen.plannedStartDate))
        e.adaptationAgeMonths = *months;
    e.adaptationMode = adaptationModes().front();
    e.adaptationDays = 10;
    // The child's own end date takes precedence; the planned one is used just when there is none.
    e.terminationDate = chosen.child.endDate ? chosen.child.endDate : chosen.plannedEndDate;
    e.allergiesDiet = chosen.child.chronicIllness.value_or(QString());
    e.createdAt = now;
    e.updatedAt = now;
    return e;
}

std::optional<qint64> parseWhole(const QString& text) {
    bool ok = false;
    // Blank text, decimals such as "1.5" and numbers beyond 64 bits fail here and give none. A
    // minus sign is accepted, so callers that need a positive number must check for it.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace nidora::journal_children
