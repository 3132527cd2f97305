/*
 * Declares a main repository for tests that check what is read, how often and in which order. The
 * test sets the answer fields, runs the code under test and then looks at the counters and
 * recorded arguments. For overlapping list reads it sets the hold flag first, lets the calls queue
 * up as pending entries, and releases them by index in any order. Writes fail and leave the answer
 * fields untouched.
 */
#pragma once

#include "core/repositories/nidora_repository.h"

#include <QPromise>

#include <memory>
#include <vector>

namespace nidora::test {

// A main repository whose reads answer from fields, count their calls, and can be held back:
// with holdChildLists set, each listChildren call waits until the test releases it. Writes are
// not served.
class FakeNidoraRepository final : public NidoraRepository {
public:
    // What the reads answer.
    SettingsMap settings;
    std::vector<db::Nursery> nurseryRows;
    // Returned whole for any filter: the fake does not filter, so a test must put in exactly the
    // rows it expects back. Held reads ignore this field and get the result passed at release.
    std::vector<ChildSummary> children;
    std::optional<QString> settingsFailure; // getSettings throws AppError with this message

    // Calls made.
    int settingsCalls = 0;
    int nurseryCalls = 0;
    int enrollmentReasonCalls = 0;
    int yearCalls = 0;
    // The reads that take an argument store it instead of a number; the size of the list is the
    // call count.
    std::vector<QString> exemptionCategories;
    // Holds every list read, held or not, so its positions can differ from those in
    // pendingChildLists. If the first of three reads was not held, the second one is entry 1 here
    // and entry 0 there.
    std::vector<ChildListFilter> childListCalls;
    std::vector<QString> aggregateCalls;

    // Held child-list reads, in call order.
    bool holdChildLists = false;
    // Pairs the filter with the promise so that a test can tell which request it is about to
    // answer. The promise is shared with the coroutine that waits for it.
    struct PendingChildList {
        ChildListFilter filter;
        std::shared_ptr<QPromise<std::vector<ChildSummary>>> promise;
    };
    // Grows by one for each held read and is never shortened here, so released entries keep their
    // place and its size does not tell how many reads still wait.
    std::vector<PendingChildList> pendingChildLists;
    // Release each index once, as a finished promise accepts no second result.
    void releaseChildList(std::size_t index, std::vector<ChildSummary> result);

    QCoro::Task<SettingsMap> getSettings() override;
    QCoro::Task<void> saveSetting(QString key, QString value) override;

    QCoro::Task<std::vector<db::Nursery>> getNurseries() override;
    QCoro::Task<void> saveNursery(db::NurseriesCompanion nursery) override;
    QCoro::Task<int> countNurseryReferences(QString nurseryId) override;
    QCoro::Task<void> softDeleteNursery(QString nurseryId) override;

    QCoro::Task<std::vector<db::EnrollmentReason>> getEnrollmentReasons() override;
    QCoro::Task<void> saveEnrollmentReason(db::EnrollmentReasonsCompanion reason) override;
    QCoro::Task<void> restoreDefaultEnrollmentReasons() override;
    QCoro::Task<void> softDeleteEnrollmentReason(QString reasonId) override;

    // Answers an empty list for every category; the category itself ends up in
    // exemptionCategories.
    QCoro::Task<std::vector<db::FeeExemptionReason>> getFeeExemptionReasons(QString category) override;
    QCoro::Task<void> saveFeeExemptionReason(db::FeeExemptionReasonsCompanion reason) override;
    QCoro::Task<void> restoreDefaultFeeExemptions() override;
    QCoro::Task<void> softDeleteFeeExemptionReason(QString reasonId) override;

    QCoro::Task<std::vector<db::Street>> searchStreets(QString query, int limit = 20) override;
    QCoro::Task<std::vector<int>> getAvailableYears() override;
    QCoro::Task<std::vector<EnrollmentBookEntry>> listEnrollmentBook(int year, std::optional<QString> nurseryId,
                                                                     bool onlyAdmitted) override;

    QCoro::Task<std::vector<ChildSummary>> listChildren(ChildListFilter filter = {}) override;
    QCoro::Task<QString> createEmptyChild(std::optional<int> year) override;
    QCoro::Task<void> saveChild(db::ChildrenCompanion child,
                                std::optional<QString> expectedUpdatedAt = std::nullopt) override;
    // Gives an aggregate that carries only the requested id, for tests that check which child was
    // opened and not its data.
    QCoro::Task<std::optional<ChildAggregate>> getChildAggregate(QString childId) override;
    QCoro::Task<void> softDeleteChild(QString childId) override;
    QCoro::Task<void> setChildReasons(QString childId, QStringList reasonIds) override;

    QCoro::Task<void> saveGuardian(db::LegalGuardiansCompanion guardian) override;
    QCoro::Task<void> softDeleteGuardian(QString guardianId) override;
    QCoro::Task<void> saveEnrollment(db::EnrollmentsCompanion enrollment) override;
    QCoro::Task<void> saveFeeRecord(db::FeeRecordsCompanion feeRecord) override;
    QCoro::Task<void> softDeleteFeeRecord(QString feeRecordId) override;
};

// A child summary that carries only what list tests look at.
ChildSummary childSummaryNamed(const QString& id, const QString& fullName);

} // namespace nidora::test
