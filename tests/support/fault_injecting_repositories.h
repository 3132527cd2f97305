#pragma once

#include "core/auth/auth_repository.h"
#include "core/repositories/nidora_repository.h"

#include <QPromise>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace nidora::test {

// What a failing operation throws.
inline const QString kInjectedFailure = QStringLiteral("Az adatbázis nem érhető el.");

// Holds the calls of chosen operations before they reach the real repository, until the test lets
// them go: a slow repository whose answers come when the test says.
class CallGate {
public:
    void hold(const QString& operation) { held_.insert(operation); }
    // Stops holding the operation and lets its waiting calls go on, oldest first.
    void release(const QString& operation);
    int waiting(const QString& operation) const;

    // Completes at once unless the operation is held.
    QCoro::Task<void> pass(QString operation);

private:
    QSet<QString> held_;
    std::map<QString, std::vector<std::shared_ptr<QPromise<void>>>> waiting_;
};

// Passes every call to a real repository, except those named in `failing` (by operation name,
// e.g. "createEmptyChild"), which throw AppError(kInjectedFailure) and reach nothing. Records
// every call's name in order, into `calls` and, when set, through `onCall`; a call of an operation
// held by `gate` waits there after being recorded.
class FaultInjectingNidoraRepository final : public NidoraRepository {
public:
    explicit FaultInjectingNidoraRepository(std::shared_ptr<NidoraRepository> inner) : inner_(std::move(inner)) {}

    QSet<QString> failing;
    QStringList calls;
    std::function<void(const QString&)> onCall;
    CallGate gate;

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

private:
    // Records the call; throws when it is to fail.
    void enter(const char* operation);

    std::shared_ptr<NidoraRepository> inner_;
};

// The same over a user repository.
class FaultInjectingAuthRepository final : public AuthRepository {
public:
    explicit FaultInjectingAuthRepository(std::shared_ptr<AuthRepository> inner) : inner_(std::move(inner)) {}

    QSet<QString> failing;
    QStringList calls;
    std::function<void(const QString&)> onCall;
    CallGate gate;

    QCoro::Task<std::optional<AuthenticatedUser>> signIn(QString username, QString password) override;
    QCoro::Task<std::vector<db::User>> listUsers() override;
    QCoro::Task<void> createUser(QString username, QString fullName, QString password, UserRole role) override;
    QCoro::Task<void> updateUser(QString userId, QString fullName, UserRole role, bool isActive) override;
    QCoro::Task<void> changePassword(QString userId, QString newPassword, bool mustChangePassword) override;
    QCoro::Task<void> logAudit(QString action, QString entityType, QString entityLabel, QString details,
                               std::optional<AuthenticatedUser> actor = std::nullopt,
                               std::optional<QString> entityId = std::nullopt) override;
    QCoro::Task<std::vector<db::AuditLog>> listAuditLogs(QString search = {},
                                                         std::optional<QString> action = std::nullopt,
                                                         std::optional<QString> username = std::nullopt,
                                                         int limit = kDefaultAuditLimit) override;

private:
    void enter(const char* operation);

    std::shared_ptr<AuthRepository> inner_;
};

} // namespace nidora::test
