#pragma once

#include "core/database/tables.h"
#include "core/utils/app_error.h"
#include "features/group_journal/models/care_order_item.h"
#include "features/group_journal/models/daily_sheet_aggregate.h"
#include "features/group_journal/models/group_journal_child_view.h"
#include "features/group_journal/models/schedule_row_item.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace nidora {

// The group journal: journals, their children, care order versions, schedules, daily sheets
// with their entries and periodic records. Rows are saved whole (last save wins, a save never
// undoes a soft delete); lists skip soft-deleted rows. Local over the database, or over HTTP.
// Failures are AppError rethrown at co_await.
class GroupJournalRepository {
public:
    virtual ~GroupJournalRepository() = default;

    // Live journals, academic year descending, then group name ascending.
    virtual QCoro::Task<std::vector<db::GroupJournal>> listJournals() = 0;
    virtual QCoro::Task<void> saveJournal(db::GroupJournal journal) = 0;

    // Live entries of the journal by slot, then order number, each joined with its child row
    // (deleted children included; entries whose child row is missing are left out).
    virtual QCoro::Task<std::vector<GroupJournalChildView>> listJournalChildren(QString journalId) = 0;
    virtual QCoro::Task<void> saveJournalChild(db::GroupJournalChildrenData entry) = 0;
    virtual QCoro::Task<void> removeJournalChild(QString entryId) = 0;

    // Live versions, only of the slot when given; effective date descending, then created descending.
    virtual QCoro::Task<std::vector<db::CareOrderVersion>>
    listCareOrderVersions(QString journalId, std::optional<qint64> educatorSlot = std::nullopt) = 0;
    virtual QCoro::Task<void> saveCareOrderVersion(db::CareOrderVersion version) = 0;
    virtual QCoro::Task<void> deleteCareOrderVersion(QString versionId) = 0;

    // Live schedules, oldest created first.
    virtual QCoro::Task<std::vector<db::GroupSchedule>> listSchedules(QString journalId) = 0;
    virtual QCoro::Task<void> saveSchedule(db::GroupSchedule schedule) = 0;
    virtual QCoro::Task<void> deleteSchedule(QString scheduleId) = 0;

    // The sheet of (journal, date, slot) with its entries, or none.
    virtual QCoro::Task<std::optional<DailySheetAggregate>> getDailySheet(QString journalId, QString entryDate,
                                                                          qint64 educatorSlot) = 0;
    // Saves the sheet whole and replaces its entries with exactly these, in one transaction.
    // A stored sheet of the same (journal, date, slot) under another id is saved over instead
    // (the entries are then stored under the stored sheet's id).
    virtual QCoro::Task<void> saveDailySheet(db::DailyJournalSheet sheet, std::vector<db::DailyChildEntry> entries) = 0;

    // Live records, only of the section type when given and not empty; record date descending,
    // then created descending.
    virtual QCoro::Task<std::vector<db::GroupPeriodicRecord>>
    listPeriodicRecords(QString journalId, std::optional<QString> sectionType = std::nullopt) = 0;
    virtual QCoro::Task<void> savePeriodicRecord(db::GroupPeriodicRecord record) = 0;
    virtual QCoro::Task<void> deletePeriodicRecord(QString recordId) = 0;
};

} // namespace nidora
