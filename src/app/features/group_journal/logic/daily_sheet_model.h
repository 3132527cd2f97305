#pragma once

#include "core/auth/authenticated_user.h"
#include "core/database/tables.h"
#include "features/group_journal/models/daily_sheet_aggregate.h"
#include "features/group_journal/models/group_journal_child_view.h"

#include <QString>

#include <functional>

#include <optional>
#include <vector>

namespace nidora {

// The key of one daily sheet: a journal, a day ("yyyy-MM-dd") and an educator slot.
struct DailySheetKey {
    QString journalId;
    QString entryDate;
    qint64 slot = 1;
    bool operator==(const DailySheetKey&) const = default;
};

// The editable state of one child's row on the sheet.
struct DailyRowState {
    QString entryId;
    QString childId;
    bool present = true;
    QString observations;
    QString stoolCode;
    QString stoolNote;
    QString absenceReason; // kept as stored, also when it is none of the listed reasons
    bool mealCancelled = false;
    QString mealCancelNote;
    QString parentNotes;

    bool operator==(const DailyRowState&) const = default;

    // From the child's stored entry, or the defaults (present, all empty) under `newEntryId`.
    static DailyRowState make(const GroupJournalChildView& child, const db::DailyChildEntry* stored,
                              const QString& newEntryId);
    // What is saved: an absent child gets stool "-" and no stool note, a present one no absence reason.
    db::DailyChildEntry toEntry(const QString& sheetId, const QString& updatedAt) const;
};

// The sheet's own inputs.
struct DailySheetHeader {
    QString educatorName;
    bool isSubstitute = false;
    QString workHoursFrom = QStringLiteral("07:00");
    QString workHoursTo = QStringLiteral("15:00");
    QString outdoorMinutes;
    QString activityPrep;
    QString activityInitiatives;
    QString activityOther;

    bool operator==(const DailySheetHeader&) const = default;
};

// What a load gives the tab: the stored sheet's identity and signature (none without a sheet),
// its inputs, one row per child of the slot and the stored entries of children not on the sheet.
struct LoadedDailySheet {
    DailySheetKey key;
    std::optional<QString> sheetId;
    std::optional<QString> createdAt;
    std::optional<QString> signedBy;
    std::optional<QString> signedAt;
    DailySheetHeader header;
    std::vector<GroupJournalChildView> children; // the rows' children, in order
    std::vector<DailyRowState> rows;
    std::vector<db::DailyChildEntry> otherEntries;
};

namespace daily_sheet {

// The journal's name for the slot, or its fallback.
QString defaultEducatorName(const db::GroupJournal& journal, qint64 slot);

// The state of `key` from the stored aggregate (or none). `newId` makes the ids of new entries.
LoadedDailySheet load(const DailySheetKey& key, const db::GroupJournal& journal,
                      const std::vector<GroupJournalChildView>& children,
                      const std::optional<DailySheetAggregate>& stored, const std::function<QString()>& newId);

// Who signs: the trimmed educator name, else the user's full name, else "Kisgyermeknevelő".
QString signer(const QString& educatorName, const std::optional<AuthenticatedUser>& user);

// The sheet and its entries as saved or printed. Without a stored id the sheet gets `freshId`.
// The stored entries of children who are no longer on the sheet go along unchanged.
DailySheetAggregate build(const LoadedDailySheet& state, const DailySheetHeader& header,
                          const std::vector<DailyRowState>& rows, const std::optional<QString>& signedBy,
                          const std::optional<QString>& signedAt, const QString& freshId, const QString& now);

} // namespace daily_sheet

} // namespace nidora
