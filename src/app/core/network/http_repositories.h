/*
 * Puts the register, the user accounts with their audit log, and the group journal behind abstract
 * repository interfaces, with requests to the main machine doing the work. A caller awaits the
 * QCoro::Task that a method returns and gets rows, an optional or nothing back from it. The three
 * classes share a NidoraHttpClient through shared_ptr, so what the client holds, the bearer token
 * included, is common to them. Besides that pointer, only the sign-in class stores anything,
 * namely the session hooks.
 */
#pragma once

#include "core/auth/auth_repository.h"
#include "core/network/network_controller.h"
#include "core/repositories/nidora_repository.h"
#include "features/group_journal/repository/group_journal_repository.h"

#include <memory>

namespace nidora {

// The forward declaration is enough here, since a shared_ptr member and a by-value shared_ptr
// parameter in a declaration accept an incomplete type. Code that calls into the client needs the
// full definition.
class NidoraHttpClient;

// The register over the main machine's REST interface. Keeps no state: every operation is one call
// through the shared client.
class HttpNidoraRepository final : public NidoraRepository {
public:
    // Explicit, so that a client pointer does not silently turn into a repository. The pointer is
    // taken by value and moved, so the caller may keep its own copy.
    explicit HttpNidoraRepository(std::shared_ptr<NidoraHttpClient> client) : client_(std::move(client)) {}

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
    // Default arguments follow the static type of the call, not the override. A call through
    // HttpNidoraRepository uses the 20 given here, while one through NidoraRepository uses
    // whatever that declaration says, so keep both equal.
    QCoro::Task<std::vector<db::Street>> searchStreets(QString query, int limit = 20) override;
    QCoro::Task<std::vector<int>> getAvailableYears() override;
    // An absent nurseryId is a different argument from an empty string; pass nullopt when no
    // nursery is meant.
    QCoro::Task<std::vector<EnrollmentBookEntry>> listEnrollmentBook(int year, std::optional<QString> nurseryId,
                                                                     bool onlyAdmitted) override;
    QCoro::Task<std::vector<ChildSummary>> listChildren(ChildListFilter filter = {}) override;
    // The year has no default, so a caller without one must pass nullopt explicitly.
    QCoro::Task<QString> createEmptyChild(std::optional<int> year) override;
    // The only save in this class that can carry an expected updatedAt value. Leaving it out
    // compiles without a warning, so a caller that has loaded the child must pass the value on
    // deliberately.
    QCoro::Task<void> saveChild(db::ChildrenCompanion child,
                                std::optional<QString> expectedUpdatedAt = std::nullopt) override;
    // The result is optional, so a caller must check it before reading the aggregate.
    QCoro::Task<std::optional<ChildAggregate>> getChildAggregate(QString childId) override;
    QCoro::Task<void> softDeleteChild(QString childId) override;
    QCoro::Task<void> setChildReasons(QString childId, QStringList reasonIds) override;
    QCoro::Task<void> saveGuardian(db::LegalGuardiansCompanion guardian) override;
    QCoro::Task<void> softDeleteGuardian(QString guardianId) override;
    QCoro::Task<void> saveEnrollment(db::EnrollmentsCompanion enrollment) override;
    QCoro::Task<void> saveFeeRecord(db::FeeRecordsCompanion feeRecord) override;
    QCoro::Task<void> softDeleteFeeRecord(QString feeRecordId) override;

private:
    // Shared ownership keeps the client alive until the last repository or running call that holds
    // it lets go.
    std::shared_ptr<NidoraHttpClient> client_;
};

// Users, sign-in and the audit log over the main machine. The bearer token lives in the client.
class HttpAuthRepository final : public AuthRepository {
public:
    HttpAuthRepository(std::shared_ptr<NidoraHttpClient> client, ClientSessionHooks hooks)
        : client_(std::move(client)), hooks_(std::move(hooks)) {}

    // Returns an optional user, so an empty result is a separate outcome from an exception and
    // needs its own handling.
    QCoro::Task<std::optional<AuthenticatedUser>> signIn(QString username, QString password) override;
    QCoro::Task<std::optional<AuthenticatedUser>> signInAgain(QString username, QString password) override;
    QCoro::Task<std::vector<db::User>> listUsers() override;
    QCoro::Task<void> createUser(QString username, QString fullName, QString password, UserRole role) override;
    QCoro::Task<void> updateUser(QString userId, QString fullName, UserRole role, bool isActive) override;
    QCoro::Task<void> changePassword(QString userId, QString newPassword, bool mustChangePassword) override;
    // The defaults for actor and entityId allow an entry without either. As entityId comes last,
    // giving it means giving actor too, if only as nullopt.
    QCoro::Task<void> logAudit(QString action, QString entityType, QString entityLabel, QString details,
                               std::optional<AuthenticatedUser> actor = std::nullopt,
                               std::optional<QString> entityId = std::nullopt) override;
    QCoro::Task<std::vector<db::AuditLog>> listAuditLogs(QString search = {},
                                                         std::optional<QString> action = std::nullopt,
                                                         std::optional<QString> username = std::nullopt,
                                                         int limit = kDefaultAuditLimit) override;
    QCoro::Task<void> signOutRemote() override;

private:
    // Takes the arguments of signIn and signInAgain plus the flag again. Being static it has no
    // this pointer, and it receives client and hooks by value, so a login still waiting for its
    // reply holds its own reference to the client and does not depend on the repository's
    // lifetime. Turning these parameters into references would lose that.
    static QCoro::Task<std::optional<AuthenticatedUser>> login(std::shared_ptr<NidoraHttpClient> client,
                                                               ClientSessionHooks hooks, QString username,
                                                               QString password, bool again);

    std::shared_ptr<NidoraHttpClient> client_;
    // The static login cannot read this member, so the hooks have to be handed to it as an
    // argument.
    ClientSessionHooks hooks_;
};

// The group journal over the main machine; rows travel whole.
class HttpGroupJournalRepository final : public GroupJournalRepository {
public:
    explicit HttpGroupJournalRepository(std::shared_ptr<NidoraHttpClient> client) : client_(std::move(client)) {}

    QCoro::Task<std::vector<db::GroupJournal>> listJournals() override;
    // Takes a full row, not a companion as the register's saves do. To change one field, start
    // from the loaded row, or the other fields go out with whatever the new object holds.
    QCoro::Task<void> saveJournal(db::GroupJournal journal) override;
    QCoro::Task<std::vector<GroupJournalChildView>> listJournalChildren(QString journalId) override;
    QCoro::Task<void> saveJournalChild(db::GroupJournalChildrenData entry) override;
    QCoro::Task<void> removeJournalChild(QString entryId) override;
    // The slot is optional here but required by getDailySheet, so nullopt is accepted for versions
    // and not for a sheet.
    QCoro::Task<std::vector<db::CareOrderVersion>>
    listCareOrderVersions(QString journalId, std::optional<qint64> educatorSlot = std::nullopt) override;
    QCoro::Task<void> saveCareOrderVersion(db::CareOrderVersion version) override;
    QCoro::Task<void> deleteCareOrderVersion(QString versionId) override;
    QCoro::Task<std::vector<db::GroupSchedule>> listSchedules(QString journalId) override;
    QCoro::Task<void> saveSchedule(db::GroupSchedule schedule) override;
    QCoro::Task<void> deleteSchedule(QString scheduleId) override;
    QCoro::Task<std::optional<DailySheetAggregate>> getDailySheet(QString journalId, QString entryDate,
                                                                  qint64 educatorSlot) override;
    // The sheet and its child entries are passed together, so a caller hands over both in one
    // operation and has no separate save for entries.
    QCoro::Task<void> saveDailySheet(db::DailyJournalSheet sheet, std::vector<db::DailyChildEntry> entries) override;
    QCoro::Task<std::vector<db::GroupPeriodicRecord>>
    listPeriodicRecords(QString journalId, std::optional<QString> sectionType = std::nullopt) override;
    QCoro::Task<void> savePeriodicRecord(db::GroupPeriodicRecord record) override;
    QCoro::Task<void> deletePeriodicRecord(QString recordId) override;

private:
    std::shared_ptr<NidoraHttpClient> client_;
};

// The three of them over one client.
RemoteRepositories makeHttpRepositories(std::shared_ptr<NidoraHttpClient> client, ClientSessionHooks hooks);

} // namespace nidora
