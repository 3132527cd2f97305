/*
 * Serves the journal list from a field and turns every other journal operation into a failed task.
 * The refusals share one helper that is instantiated with each method's result type, so a test
 * that strays into an operation it did not prepare gets an AppError on awaiting and not a
 * plausible empty answer.
 */
#include "fake_group_journal_repository.h"

#include "core/utils/app_error.h"

#include <type_traits>

namespace nidora::test {

namespace {
// T must be default constructible or void, because the branch after the throw is still compiled
// for each type used.
template <class T>
QCoro::Task<T> notServed() {
    throw AppError(QStringLiteral("A teszt tárolója ezt a műveletet nem szolgálja ki."));
    // Neither branch runs. They make the function a coroutine, which stores the exception in the
    // task, and a task of void accepts only a co_return without a value.
    if constexpr (std::is_void_v<T>)
        co_return;
    else
        co_return T{};
}
} // namespace

QCoro::Task<std::vector<db::GroupJournal>> FakeGroupJournalRepository::listJournals() {
    // The count rises when the method is called, even if the task is never awaited, since QCoro
    // tasks start at once.
    ++listJournalsCalls;
    co_return std::vector<db::GroupJournal>(journals); // QCoro 0.8 moves from a plain lvalue given to co_return
}

QCoro::Task<void> FakeGroupJournalRepository::saveJournal(db::GroupJournal) {
    // The helper's task is handed on without co_await, so this method is no coroutine itself and
    // the failure surfaces at the caller's await.
    return notServed<void>();
}
QCoro::Task<std::vector<GroupJournalChildView>> FakeGroupJournalRepository::listJournalChildren(QString) {
    return notServed<std::vector<GroupJournalChildView>>();
}
QCoro::Task<void> FakeGroupJournalRepository::saveJournalChild(db::GroupJournalChildrenData) {
    return notServed<void>();
}
QCoro::Task<void> FakeGroupJournalRepository::removeJournalChild(QString) {
    return notServed<void>();
}
QCoro::Task<std::vector<db::CareOrderVersion>>
FakeGroupJournalRepository::listCareOrderVersions(QString, std::optional<qint64>) {
    return notServed<std::vector<db::CareOrderVersion>>();
}
QCoro::Task<void> FakeGroupJournalRepository::saveCareOrderVersion(db::CareOrderVersion) {
    return notServed<void>();
}
QCoro::Task<void> FakeGroupJournalRepository::deleteCareOrderVersion(QString) {
    return notServed<void>();
}
QCoro::Task<std::vector<db::GroupSchedule>> FakeGroupJournalRepository::listSchedules(QString) {
    return notServed<std::vector<db::GroupSchedule>>();
}
QCoro::Task<void> FakeGroupJournalRepository::saveSchedule(db::GroupSchedule) {
    return notServed<void>();
}
QCoro::Task<void> FakeGroupJournalRepository::deleteSchedule(QString) {
    return notServed<void>();
}
// Awaiting this throws; it does not yield nullopt, which a caller could take for a day without a
// sheet.
QCoro::Task<std::optional<DailySheetAggregate>> FakeGroupJournalRepository::getDailySheet(QString, QString, qint64) {
    return notServed<std::optional<DailySheetAggregate>>();
}
QCoro::Task<void> FakeGroupJournalRepository::saveDailySheet(db::DailyJournalSheet, std::vector<db::DailyChildEntry>) {
    return notServed<void>();
}
QCoro::Task<std::vector<db::GroupPeriodicRecord>>
FakeGroupJournalRepository::listPeriodicRecords(QString, std::optional<QString>) {
    // A failure here keeps "not prepared by the test" apart from "no records", which an empty list
    // would blur.
    return notServed<std::vector<db::GroupPeriodicRecord>>();
}
QCoro::Task<void> FakeGroupJournalRepository::savePeriodicRecord(db::GroupPeriodicRecord) {
    return notServed<void>();
}
QCoro::Task<void> FakeGroupJournalRepository::deletePeriodicRecord(QString) {
    return notServed<void>();
}

} // namespace nidora::test
