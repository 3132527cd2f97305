/*
 * Converts a daily sheet between its stored form and the state that is edited. load() merges the
 * stored sheet, if there is one, with the journal's current children, and build() turns that state
 * plus the edited header and rows back into a sheet with entries. Entries without a row are
 * carried from load() to build() in otherEntries, so saving does not lose them. Texts are trimmed
 * on the way out, not on the way in.
 */
#include "features/group_journal/logic/daily_sheet_model.h"

#include "features/group_journal/logic/journal_texts.h"
#include "features/group_journal/models/journal_vocabulary.h"

#include <QHash>
#include <QSet>

namespace nidora {

DailyRowState DailyRowState::make(const GroupJournalChildView& child, const db::DailyChildEntry* stored,
                                  const QString& newEntryId) {
    DailyRowState row;
    row.childId = child.child.id;
    // Without a stored entry the member defaults stand: present, no meal cancelled, empty texts.
    if (!stored) {
        row.entryId = newEntryId;
        return row;
    }
    row.entryId = stored->id;
    row.present = stored->isPresent;
    row.observations = stored->observations;
    row.stoolCode = stored->stoolCode;
    row.stoolNote = stored->stoolNote;
    row.absenceReason = stored->absenceReason;
    row.mealCancelled = stored->mealCancelled;
    row.mealCancelNote = stored->mealCancelNote;
    row.parentNotes = stored->parentNotes;
    return row;
}

db::DailyChildEntry DailyRowState::toEntry(const QString& sheetId, const QString& updatedAt) const {
    db::DailyChildEntry e;
    e.id = entryId;
    e.sheetId = sheetId;
    e.childId = childId;
    e.isPresent = present;
    e.observations = observations.trimmed();
    // Presence decides which fields count at save time. The row itself keeps the hidden values, so
    // switching a child to absent and back before saving loses nothing.
    e.stoolCode = present ? stoolCode : JournalVocabulary::absentStoolCode();
    e.stoolNote = present ? stoolNote.trimmed() : QString();
    e.absenceReason = present ? QString() : absenceReason;
    // Unlike stool and absence reason, the meal cancellation and its note are saved whether the
    // child is present or absent.
    e.mealCancelled = mealCancelled;
    e.mealCancelNote = mealCancelNote.trimmed();
    e.parentNotes = parentNotes.trimmed();
    e.updatedAt = updatedAt;
    return e;
}

namespace daily_sheet {

QString defaultEducatorName(const db::GroupJournal& journal, qint64 slot) {
    return journal_texts::educatorName(journal, slot);
}

LoadedDailySheet load(const DailySheetKey& key, const db::GroupJournal& journal,
                      const std::vector<GroupJournalChildView>& children,
                      const std::optional<DailySheetAggregate>& stored, const std::function<QString()>& newId) {
    LoadedDailySheet state;
    state.key = key;
    state.header.educatorName = defaultEducatorName(journal, key.slot);
    // Holds pointers into stored->entries, which is not modified here, so they stay valid for the
    // whole function. Looking children up here avoids scanning the entries once per child.
    QHash<QString, const db::DailyChildEntry*> byChild;
    if (stored) {
        const db::DailyJournalSheet& s = stored->sheet;
        state.sheetId = s.id;
        state.createdAt = s.createdAt;
        state.signedBy = s.signedBy;
        state.signedAt = s.signedAt;
        // An empty stored name leaves the journal's default in place. The inputs below are taken
        // over even when empty, so the 07:00 and 15:00 defaults apply just to a day without a
        // stored sheet.
        if (!s.educatorName.isEmpty()) state.header.educatorName = s.educatorName;
        state.header.isSubstitute = s.isSubstitute;
        state.header.workHoursFrom = s.workHoursFrom;
        state.header.workHoursTo = s.workHoursTo;
        state.header.outdoorMinutes = s.outdoorMinutes;
        state.header.activityPrep = s.activityPrep;
        state.header.activityInitiatives = s.activityInitiatives;
        state.header.activityOther = s.activityOther;
        for (const db::DailyChildEntry& e : stored->entries) byChild.insert(e.childId, &e);
    }
    QSet<QString> onSheet;
    for (const GroupJournalChildView& child : children) {
        // Children of the other educator slot get no row. children and rows are filled in the same
        // step, so equal indexes belong to the same child.
        if (child.entry.educatorSlot != key.slot) continue;
        state.children.push_back(child);
        // newId() is called for each row, but its id is used just when the child has no stored
        // entry.
        state.rows.push_back(DailyRowState::make(child, byChild.value(child.child.id, nullptr), newId()));
        onSheet.insert(child.child.id);
    }
    // Collects stored entries whose child has no row, for example a child who has since moved to
    // the other slot.
    if (stored)
        for (const db::DailyChildEntry& e : stored->entries)
            if (!onSheet.contains(e.childId)) state.otherEntries.push_back(e);
    return state;
}

QString signer(const QString& educatorName, const std::optional<AuthenticatedUser>& user) {
    const QString name = educatorName.trimmed();
    // A name of blanks counts as missing and falls through to the user, and then to the fixed
    // text.
    if (!name.isEmpty()) return name;
    if (user && !user->fullName.trimmed().isEmpty()) return user->fullName;
    return QStringLiteral("Kisgyermeknevelő");
}

DailySheetAggregate build(const LoadedDailySheet& state, const DailySheetHeader& header,
                          const std::vector<DailyRowState>& rows, const std::optional<QString>& signedBy,
                          const std::optional<QString>& signedAt, const QString& freshId, const QString& now) {
    DailySheetAggregate out;
    db::DailyJournalSheet& s = out.sheet;
    // The id must be settled before the entries are made below, because each of them refers to the
    // sheet through it.
    s.id = state.sheetId.value_or(freshId);
    s.journalId = state.key.journalId;
    s.entryDate = state.key.entryDate;
    s.educatorSlot = state.key.slot;
    s.educatorName = header.educatorName.trimmed();
    s.isSubstitute = header.isSubstitute;
    s.workHoursFrom = header.workHoursFrom.trimmed();
    s.workHoursTo = header.workHoursTo.trimmed();
    s.outdoorMinutes = header.outdoorMinutes.trimmed();
    s.activityPrep = header.activityPrep.trimmed();
    s.activityInitiatives = header.activityInitiatives.trimmed();
    s.activityOther = header.activityOther.trimmed();
    s.signedBy = signedBy;
    s.signedAt = signedAt;
    // A sheet that was stored before keeps its creation time; a first save uses now for both
    // timestamps.
    s.createdAt = state.createdAt.value_or(now);
    s.updatedAt = now;
    out.entries.reserve(rows.size() + state.otherEntries.size());
    for (const DailyRowState& row : rows) out.entries.push_back(row.toEntry(s.id, now));
    // Iterates over copies, so the loaded state stays as it was and can be built from again. Just
    // the sheet id is rewritten; updatedAt keeps its stored value because these entries were not
    // edited.
    for (db::DailyChildEntry e : state.otherEntries) {
        e.sheetId = s.id;
        out.entries.push_back(std::move(e));
    }
    return out;
}

} // namespace daily_sheet

} // namespace nidora
