#pragma once

#include "core/database/app_database.h"
#include "core/repositories/nidora_repository.h"

#include <memory>

namespace nidora {

// NidoraRepository over the local database. Every operation is one worker job (writes of
// several statements in one transaction); change events go to `onChange` on the calling thread
// after the write has committed. An empty `onChange` reports nothing.
//
// The operations never touch the object after their first suspension, so an instance may be
// dropped while its operations are still running (the state holder rebuilds repositories often).
class LocalNidoraRepository final : public NidoraRepository {
public:
    explicit LocalNidoraRepository(std::shared_ptr<AppDatabase> database, ChangeCallback onChange = {});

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
    QCoro::Task<std::optional<ChildAggregate>> getChildAggregate(QString childId) override;
    QCoro::Task<void> softDeleteChild(QString childId) override;
    QCoro::Task<void> setChildReasons(QString childId, QStringList reasonIds) override;

    QCoro::Task<void> saveGuardian(db::LegalGuardiansCompanion guardian) override;
    QCoro::Task<void> softDeleteGuardian(QString guardianId) override;
    QCoro::Task<void> saveEnrollment(db::EnrollmentsCompanion enrollment) override;
    QCoro::Task<void> saveFeeRecord(db::FeeRecordsCompanion feeRecord) override;
    QCoro::Task<void> softDeleteFeeRecord(QString feeRecordId) override;

    // The message of the stale-write failure of saveChild.
    static QString conflictMessage();

private:
    std::shared_ptr<AppDatabase> database_;
    ChangeCallback onChange_;
};

} // namespace nidora
