#pragma once

#include "features/group_journal/repository/group_journal_repository.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <deque>
#include <map>
#include <memory>

namespace nidora::test {

// Forwards every call to a real repository. Operations the test holds run on the real one at
// once but hand their result back only when the test releases them, so completions can be
// reordered ("listJournalChildren", "getDailySheet", "saveDailySheet", ...).
class GatedGroupJournalRepository final : public GroupJournalRepository {
public:
    explicit GatedGroupJournalRepository(std::shared_ptr<GroupJournalRepository> inner) : inner_(std::move(inner)) {}

    void hold(const QString& operation) { held_[operation] = true; }
    // Stops holding; calls already waiting stay until released.
    void stopHolding(const QString& operation) { held_[operation] = false; }
    int waiting(const QString& operation) const;
    // Releases the oldest (or newest) waiting call of the operation; false when none waits.
    bool releaseOldest(const QString& operation);
    bool releaseNewest(const QString& operation);
    void releaseAll(const QString& operation);
    int calls(const QString& operation) const;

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

private:
    // Counts the call; when the operation is held, waits until the test releases it.
    QCoro::Task<void> gate(const QString& operation);

    std::shared_ptr<GroupJournalRepository> inner_;
    std::map<QString, bool> held_;
    std::map<QString, int> calls_;
    std::map<QString, std::deque<std::shared_ptr<QPromise<void>>>> waiting_;
};

} // namespace nidora::test
