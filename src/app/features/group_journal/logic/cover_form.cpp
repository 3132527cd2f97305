/*
 * Carries a journal's cover data between the database record and an array of optional strings
 * indexed by Field. The form is filled through of(), saved through toJournal(), and reconciled
 * with a re-read record by merge(). The first two must cover the same fields: one missing from
 * toJournal() would end up with its default in the record.
 */
#include "features/group_journal/logic/cover_form.h"

#include "features/group_journal/logic/journal_child_logic.h"

namespace nidora::cover_form {

Values of(const db::GroupJournal& j) {
    Values v;
    v[NurseryId] = j.nurseryId;
    v[GroupName] = j.groupName;
    v[AcademicYear] = j.academicYear;
    v[IsMiniNursery] = j.isMiniNursery ? QStringLiteral("1") : QStringLiteral("0");
    v[Educator1Name] = j.educator1Name;
    v[Educator2Name] = j.educator2Name;
    v[NannyName] = j.nannyName;
    v[DirectorName] = j.directorName;
    v[OpenedPlace] = j.openedPlace;
    v[OpenedDate] = j.openedDate;
    v[ClosedPlace] = j.closedPlace;
    v[ClosedDate] = j.closedDate;
    v[ClosedPageCount] = j.closedPageCount ? QString::number(*j.closedPageCount) : QString();
    v[StartupDate] = j.startupDate;
    v[StartupParticipants] = j.startupParticipants;
    v[StartupAgeTraits] = j.startupAgeTraits;
    v[StartupEnvironment] = j.startupEnvironment;
    v[StartupAdaptationPlan] = j.startupAdaptationPlan;
    v[StartupHomeVisitPlan] = j.startupHomeVisitPlan;
    v[ClosingDate] = j.closingDate;
    v[ClosingSummary] = j.closingSummary;
    return v;
}

db::GroupJournal toJournal(const Values& v, const db::GroupJournal& handed, const QString& now) {
    const auto text = [&v](Field f) { return v[f].value_or(QString()).trimmed(); };
    // None and an empty string both become none, so an emptied date input clears the stored date.
    // Dates are passed on as they are, without trimming or parsing.
    const auto date = [&v](Field f) -> std::optional<QString> {
        if (!v[f] || v[f]->isEmpty()) return std::nullopt;
        return v[f];
    };
    // Starts from a blank record rather than a copy of the handed one, so a column that is not
    // assigned below gets its default.
    db::GroupJournal j;
    j.id = handed.id;
    j.nurseryId = v[NurseryId];
    j.groupName = text(GroupName).isEmpty() ? handed.groupName : text(GroupName);
    j.academicYear = text(AcademicYear).isEmpty() ? handed.academicYear : text(AcademicYear);
    j.isMiniNursery = v[IsMiniNursery] == QStringLiteral("1");
    j.educator1Name = text(Educator1Name);
    j.educator2Name = text(Educator2Name);
    j.nannyName = text(NannyName);
    j.directorName = text(DirectorName);
    j.openedPlace = text(OpenedPlace);
    j.openedDate = date(OpenedDate);
    j.closedPlace = text(ClosedPlace);
    j.closedDate = date(ClosedDate);
    // An unparsable count becomes none: "48" is stored as 48, while "48 p" or a blank input clears
    // the value.
    j.closedPageCount = journal_children::parseWhole(text(ClosedPageCount));
    j.startupDate = date(StartupDate);
    j.startupParticipants = text(StartupParticipants);
    j.startupAgeTraits = text(StartupAgeTraits);
    j.startupEnvironment = text(StartupEnvironment);
    j.startupAdaptationPlan = text(StartupAdaptationPlan);
    j.startupHomeVisitPlan = text(StartupHomeVisitPlan);
    j.closingDate = date(ClosingDate);
    j.closingSummary = text(ClosingSummary);
    j.createdAt = handed.createdAt;
    j.updatedAt = now;
    return j;
}

Merge merge(const Values& current, const Values& lastCopied, const Values& incoming) {
    Merge m;
    for (int f = 0; f < FieldCount; ++f) {
        // The comparison is between optionals, so none and an empty string count as different, and
        // going from one to the other is an edit.
        const bool edited = current[f] != lastCopied[f];
        m.values[f] = edited ? current[f] : incoming[f];
        // With "A" copied last and "B" typed, an incoming "C" keeps "B" and sets the flag. An
        // incoming "B" does not set it, as nothing stored is being overridden. An untouched "A"
        // simply becomes "C".
        if (edited && current[f] != incoming[f]) m.keptEdits = true;
    }
    return m;
}

} // namespace nidora::cover_form
