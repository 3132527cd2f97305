#pragma once

#include "features/group_journal/repository/group_journal_repository.h"

namespace nidora::test {

// A journal repository that counts its journal-list reads; other operations are not served.
class FakeGroupJournalRepository final : public GroupJournalRepository {
public:
    // Each read returns a copy of the list as it stands at the call, so a test can change it
    // between two reads to imitate outside edits.
    std::vector<db::GroupJournal> journals;
    // Never reset here; a test that checks a later step must compare with an earlier value or set
    // it to zero.
    int listJournalsCalls = 0;

    QCoro::Task<std::vector<db::GroupJournal>> listJournals() override;
    QCoro::Task<void> saveJournal(db::GroupJournal journal) override;
    QCoro::Task<std::vector<GroupJournalChildView>> listJournalChildren(QString journalId) override;
    QCoro::Task<void> saveJournalChild(db::GroupJournalChildrenData entry) override;
    QCoro::Task<void> removeJournalChild(QString entryId) override;
    // Default arguments follow the static type of the object, so a call through this class uses
    // the nullopt given here and not the base's default.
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
};

} // namespace nidora::test
