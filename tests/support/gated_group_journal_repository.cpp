/*
 * Runs operations on a real repository and delays their answers, so a test can choose the order in
 * which they arrive. A call first completes on the inner repository, then enters gate(), which
 * counts it and, if its operation is held, queues a promise and suspends. The release methods
 * finish promises from either end of that queue, and the suspended call then returns the result it
 * already had. Holding and releasing are separate: a release leaves the hold in place, and lifting
 * the hold frees no waiting call.
 */
#include "gated_group_journal_repository.h"

#include <QCoroFuture>

namespace nidora::test {

int GatedGroupJournalRepository::waiting(const QString& operation) const {
    const auto it = waiting_.find(operation);
    return it == waiting_.end() ? 0 : int(it->second.size());
}

// Counts calls that have come back from the real repository, held or not. One whose real operation
// is still running or has thrown is not included.
int GatedGroupJournalRepository::calls(const QString& operation) const {
    const auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

bool GatedGroupJournalRepository::releaseOldest(const QString& operation) {
    auto& queue = waiting_[operation];
    if (queue.empty()) return false;
    auto promise = queue.front();
    // The promise leaves the queue before it is finished, so waiting() is already one lower for
    // anything the finish sets off.
    queue.pop_front();
    promise->finish();
    return true;
}

// Lets a later call overtake earlier ones: with calls 1, 2 and 3 waiting, this finishes 3, a
// following releaseOldest() finishes 1, and 2 still waits.
bool GatedGroupJournalRepository::releaseNewest(const QString& operation) {
    auto& queue = waiting_[operation];
    if (queue.empty()) return false;
    auto promise = queue.back();
    queue.pop_back();
    promise->finish();
    return true;
}

// Empties the queue but keeps the hold, so the next call waits again. The queue is looked at
// afresh on each round, so a call that joins during the loop is released as well.
void GatedGroupJournalRepository::releaseAll(const QString& operation) {
    while (releaseOldest(operation)) {}
}

// The reference may point to the caller's temporary string: that lives until the caller's whole
// co_await expression ends, so it outlasts the suspension.
QCoro::Task<void> GatedGroupJournalRepository::gate(const QString& operation) {
    ++calls_[operation];
    // Checked once per call, on arrival. An operation never held gets a new entry with the value
    // false and goes through.
    if (!held_[operation]) co_return;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    waiting_[operation].push_back(promise);
    co_await future;
}

// Each operation runs on the real repository first; its answer waits at the gate.
#define NIDORA_GATED(Type, name, call)                                                                                 \
    auto result = co_await inner_->call;                                                                               \
    co_await gate(QStringLiteral(name));                                                                               \
    co_return result;
// The write is already in the real repository while the caller still waits, so a test can read the
// new data before the save is reported as done. If the real call throws, the gate is skipped and
// the exception goes to the caller at once.
#define NIDORA_GATED_VOID(name, call)                                                                                  \
    co_await inner_->call;                                                                                             \
    co_await gate(QStringLiteral(name));

QCoro::Task<std::vector<db::GroupJournal>> GatedGroupJournalRepository::listJournals(){
    NIDORA_GATED(std::vector<db::GroupJournal>, "listJournals",
                 listJournals())} QCoro::Task<void> GatedGroupJournalRepository::saveJournal(db::GroupJournal journal){
    // The parameter is moved on because the real call is its last use; nothing may read it while
    // the answer waits.
    NIDORA_GATED_VOID("saveJournal", saveJournal(std::move(journal)))} QCoro::
    Task<std::vector<GroupJournalChildView>> GatedGroupJournalRepository::listJournalChildren(
        QString journalId){NIDORA_GATED(
        std::vector<GroupJournalChildView>, "listJournalChildren",
        listJournalChildren(
            journalId))} QCoro::Task<void> GatedGroupJournalRepository::saveJournalChild(db::GroupJournalChildrenData
                                                                                             entry){NIDORA_GATED_VOID(
        "saveJournalChild",
        saveJournalChild(
            std::move(entry)))} QCoro::Task<void> GatedGroupJournalRepository::removeJournalChild(QString entryId){
        // The operation name is typed by hand here, and it must match the string given to hold(),
        // or the call passes without waiting.
        NIDORA_GATED_VOID("removeJournalChild", removeJournalChild(entryId))} QCoro::
        Task<std::vector<db::CareOrderVersion>> GatedGroupJournalRepository::listCareOrderVersions(
            QString journalId,
            std::optional<qint64> educatorSlot){NIDORA_GATED(std::vector<db::CareOrderVersion>, "listCareOrderVersions",
                                                             listCareOrderVersions(journalId, educatorSlot))} QCoro::
            Task<void> GatedGroupJournalRepository::saveCareOrderVersion(db::CareOrderVersion version){
                NIDORA_GATED_VOID("saveCareOrderVersion", saveCareOrderVersion(std::move(version)))} QCoro::
                Task<void> GatedGroupJournalRepository::deleteCareOrderVersion(QString versionId){
                    NIDORA_GATED_VOID("deleteCareOrderVersion", deleteCareOrderVersion(versionId))} QCoro::
                    Task<std::vector<db::GroupSchedule>> GatedGroupJournalRepository::listSchedules(QString journalId){
                        NIDORA_GATED(std::vector<db::GroupSchedule>, "listSchedules", listSchedules(journalId))} QCoro::
                        Task<void> GatedGroupJournalRepository::saveSchedule(db::GroupSchedule schedule){
                            NIDORA_GATED_VOID("saveSchedule", saveSchedule(std::move(schedule)))} QCoro::
                            Task<void> GatedGroupJournalRepository::deleteSchedule(QString scheduleId){
                                NIDORA_GATED_VOID("deleteSchedule", deleteSchedule(scheduleId))} QCoro::
                                Task<std::optional<DailySheetAggregate>> GatedGroupJournalRepository::getDailySheet(
                                    QString journalId, QString entryDate, qint64 educatorSlot){
                                    // The sheet is read before the wait, so a held answer keeps
                                    // the old state. Load, save, load again, then release the
                                    // newest first: the fresh sheet arrives first and the outdated
                                    // one last.
                                    NIDORA_GATED(std::optional<DailySheetAggregate>, "getDailySheet",
                                                 getDailySheet(journalId, entryDate, educatorSlot))} QCoro::
                                    Task<void> GatedGroupJournalRepository::saveDailySheet(
                                        db::DailyJournalSheet sheet, std::vector<db::DailyChildEntry> entries){
                                        NIDORA_GATED_VOID("saveDailySheet",
                                                          saveDailySheet(std::move(sheet), std::move(entries)))} QCoro::
                                        Task<std::vector<db::GroupPeriodicRecord>> GatedGroupJournalRepository::
                                            listPeriodicRecords(QString journalId, std::optional<QString> sectionType){
                                                NIDORA_GATED(std::vector<db::GroupPeriodicRecord>,
                                                             "listPeriodicRecords",
                                                             listPeriodicRecords(journalId, sectionType))} QCoro::
                                                Task<void> GatedGroupJournalRepository::savePeriodicRecord(
                                                    db::GroupPeriodicRecord record){
                                                    NIDORA_GATED_VOID("savePeriodicRecord",
                                                                      savePeriodicRecord(std::move(record)))} QCoro::
                                                    Task<void> GatedGroupJournalRepository::deletePeriodicRecord(
                                                        QString recordId) {
    NIDORA_GATED_VOID("deletePeriodicRecord", deletePeriodicRecord(recordId))
}

#undef NIDORA_GATED
#undef NIDORA_GATED_VOID

} // namespace nidora::test
