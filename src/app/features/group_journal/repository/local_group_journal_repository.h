#pragma once

#include "core/database/app_database.h"
#include "core/repositories/nidora_repository.h"
#include "features/group_journal/repository/group_journal_repository.h"

#include <memory>

namespace nidora {

// Over the local database. With a callback (server mode) every successful write reports
// (kind, id) once, after it: saves name the row's journal id, removals the removed row's id.
class LocalGroupJournalRepository : public GroupJournalRepository {
public:
    explicit LocalGroupJournalRepository(std::shared_ptr<AppDatabase> database, ChangeCallback onChange = {});

    QCoro::Task<std::vector<db::GroupJournal>> listJournals() override;
    QCoro::Task<void> saveJournal(db::GroupJournal journal) override;

    QCoro::Task<std::vector<GroupJournalChildView>> listJournalChildren(QString journalId) override;
    QCoro::Task<void> saveJournalChild(db::GroupJournalChildrenData entry) override;
    QCoro::Task<void> removeJournalChild(QString entryId) override;

    QCoro::Task<std::vector<db::CareOrderVersion>>
    listCareOrderVersions(QString journalId, std::optional<qint64> educatorSlot = std::nullopt) override;
    QCoro::Task<void> saveCareOrderVersion(db::CareOrderVersion version) override;
    QCoro::Task<void> deleteCareOrderVersion(QString versionId) override;

    QCoro::Task<std::vector<db::GroupSchedule>> listSchedules(QString journalId) override;
    QCoro::Task<void> saveSchedule(db::GroupSchedule schedule) override;
    QCoro::Task<void> deleteSchedule(QString scheduleId) override;

    QCoro::Task<std::optional<DailySheetAggregate>> getDailySheet(QString journalId, QString entryDate,
                                                                  qint64 educatorSlot) override;
    QCoro::Task<void> saveDailySheet(db::DailyJournalSheet sheet, std::vector<db::DailyChildEntry> entries) override;

    QCoro::Task<std::vector<db::GroupPeriodicRecord>>
    listPeriodicRecords(QString journalId, std::optional<QString> sectionType = std::nullopt) override;
    QCoro::Task<void> savePeriodicRecord(db::GroupPeriodicRecord record) override;
    QCoro::Task<void> deletePeriodicRecord(QString recordId) override;

    // Local only (the main machine's server uses them).
    // The live journal with that id, else none.
    QCoro::Task<std::optional<db::GroupJournal>> getJournal(QString journalId);
    // Soft-deletes the journal row alone; what hangs on it stays.
    QCoro::Task<void> deleteJournal(QString journalId);
    // Every sheet of the journal, entry date descending, then slot ascending.
    QCoro::Task<std::vector<db::DailyJournalSheet>> listDailySheets(QString journalId);

private:
    std::shared_ptr<AppDatabase> database_;
    ChangeCallback onChange_;
};

} // namespace nidora
