/*
 * Answers the reads of the main repository from test fields, notes each of them, and refuses the
 * writes with a failed task. The child list can also be held: the call leaves a promise in a list,
 * waits on its future, and goes on once the test releases that entry. This lets a test choose the
 * order in which overlapping reads finish, for example the second before the first.
 */
#include "fake_nidora_repository.h"

#include <QCoroFuture>

#include <type_traits>

namespace nidora::test {

namespace {
// One refusal for all result types, void included. The exception stays in the returned task until
// that is awaited.
template <class T>
QCoro::Task<T> notServed() {
    throw AppError(QStringLiteral("A teszt tárolója ezt a műveletet nem szolgálja ki."));
    if constexpr (std::is_void_v<T>)
        co_return;
    else
        co_return T{};
}

// The pointer is taken by value so that the coroutine frame shares ownership and the promise
// outlives the wait, even if the test clears its list of pending reads.
QCoro::Task<std::vector<ChildSummary>> awaitPromise(std::shared_ptr<QPromise<std::vector<ChildSummary>>> promise) {
    co_return co_await promise->future();
}
} // namespace

ChildSummary childSummaryNamed(const QString& id, const QString& fullName) {
    ChildSummary s;
    s.child.id = id;
    s.child.fullName = fullName;
    return s;
}

void FakeNidoraRepository::releaseChildList(std::size_t index, std::vector<ChildSummary> result) {
    // at() throws std::out_of_range for an index with no held read, so a test that releases too
    // early fails clearly. The entry is not removed afterwards, which keeps the indices of the
    // others stable.
    auto& promise = *pendingChildLists.at(index).promise;
    promise.addResult(std::move(result));
    // The result must be added before this, since finishing is what wakes the waiting read and a
    // finished promise takes no more results.
    promise.finish();
}

QCoro::Task<SettingsMap> FakeNidoraRepository::getSettings() {
    // Counted before the failure check, so failed reads are included.
    ++settingsCalls;
    if (settingsFailure) throw AppError(*settingsFailure);
    co_return SettingsMap(settings); // QCoro 0.8 moves from a plain lvalue given to co_return
}

QCoro::Task<std::vector<db::Nursery>> FakeNidoraRepository::getNurseries() {
    ++nurseryCalls;
    co_return std::vector<db::Nursery>(nurseryRows);
}

QCoro::Task<std::vector<db::EnrollmentReason>> FakeNidoraRepository::getEnrollmentReasons() {
    ++enrollmentReasonCalls;
    // Only the count matters here; the answer is an empty list whatever the test has set.
    co_return {};
}

QCoro::Task<std::vector<db::FeeExemptionReason>> FakeNidoraRepository::getFeeExemptionReasons(QString category) {
    // The category is noted for each call, so the list shows both how often and for what the
    // reasons were read.
    exemptionCategories.push_back(category);
    co_return {};
}

QCoro::Task<std::vector<int>> FakeNidoraRepository::getAvailableYears() {
    ++yearCalls;
    co_return {};
}

QCoro::Task<std::vector<ChildSummary>> FakeNidoraRepository::listChildren(ChildListFilter filter) {
    childListCalls.push_back(filter);
    // The flag is looked at once, at the call. Clearing it later does not free reads that are
    // already held; each of those still needs its own release.
    if (!holdChildLists) co_return std::vector<ChildSummary>(children);
    auto promise = std::make_shared<QPromise<std::vector<ChildSummary>>>();
    promise->start();
    // Stored before the wait begins, so the entry is there for the test as soon as the call has
    // returned its task.
    pendingChildLists.push_back({filter, promise});
    co_return co_await awaitPromise(promise);
}

QCoro::Task<std::optional<ChildAggregate>> FakeNidoraRepository::getChildAggregate(QString childId) {
    aggregateCalls.push_back(childId);
    // Every id gets an answer with nothing but that id filled in; an unknown child, which would be
    // nullopt, is not imitated.
    ChildAggregate aggregate;
    aggregate.child.id = childId;
    co_return aggregate;
}

QCoro::Task<void> FakeNidoraRepository::saveSetting(QString, QString) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::saveNursery(db::NurseriesCompanion) {
    return notServed<void>();
}
QCoro::Task<int> FakeNidoraRepository::countNurseryReferences(QString) {
    // A failed task and not 0, which a caller could read as "no references, may be deleted".
    return notServed<int>();
}
QCoro::Task<void> FakeNidoraRepository::softDeleteNursery(QString) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::saveEnrollmentReason(db::EnrollmentReasonsCompanion) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::restoreDefaultEnrollmentReasons() {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::softDeleteEnrollmentReason(QString) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::saveFeeExemptionReason(db::FeeExemptionReasonsCompanion) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::restoreDefaultFeeExemptions() {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::softDeleteFeeExemptionReason(QString) {
    return notServed<void>();
}
QCoro::Task<std::vector<db::Street>> FakeNidoraRepository::searchStreets(QString, int) {
    return notServed<std::vector<db::Street>>();
}
QCoro::Task<std::vector<EnrollmentBookEntry>> FakeNidoraRepository::listEnrollmentBook(int, std::optional<QString>,
                                                                                       bool) {
    return notServed<std::vector<EnrollmentBookEntry>>();
}
QCoro::Task<QString> FakeNidoraRepository::createEmptyChild(std::optional<int>) {
    return notServed<QString>();
}
QCoro::Task<void> FakeNidoraRepository::saveChild(db::ChildrenCompanion, std::optional<QString>) {
    // Both arguments are dropped, so no conflict over the expected update time can be provoked
    // through this fake.
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::softDeleteChild(QString) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::setChildReasons(QString, QStringList) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::saveGuardian(db::LegalGuardiansCompanion) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::softDeleteGuardian(QString) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::saveEnrollment(db::EnrollmentsCompanion) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::saveFeeRecord(db::FeeRecordsCompanion) {
    return notServed<void>();
}
QCoro::Task<void> FakeNidoraRepository::softDeleteFeeRecord(QString) {
    return notServed<void>();
}

} // namespace nidora::test
