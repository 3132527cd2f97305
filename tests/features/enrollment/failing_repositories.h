/*
 * Wraps two repository interfaces in decorators that tests can make fail on demand. Each override
 * copies the wrapped pointer, checks its own name against that object's set of failing names, and
 * then either throws an AppError or awaits the same call on the wrapped repository and hands back
 * its result. A test builds a wrapper around a working repository, passes it to the code under
 * test, and edits the set between calls to choose what breaks. The two wrappers share the
 * forwarding macro but no state, so a name put in one set has no effect on the other.
 */
#pragma once

#include "core/auth/auth_repository.h"
#include "core/repositories/nidora_repository.h"

#include <QSet>

#include <memory>

namespace nidora::test {

// The real repositories with chosen operations failing, as a full disk or a lost main machine
// would: each name in `failing` ("saveChild", "logAudit", ...) throws before it reaches storage.
class FailingNidoraRepository final : public NidoraRepository {
public:
    // Ownership is shared, so a test can keep its own pointer and inspect storage directly,
    // bypassing the failures. The pointer must not be null, because forwarding dereferences it
    // without a check.
    explicit FailingNidoraRepository(std::shared_ptr<NidoraRepository> inner) : inner_(std::move(inner)) {}
    // Empty by default, so everything is forwarded. Entries must match the method name exactly,
    // including case: a misspelled entry matches nothing and the call quietly goes through. The
    // set is read once at the start of a call, so later edits affect only later calls.
    QSet<QString> failing;
    // Counts attempts, not successes: with "saveChild" in the set, two calls leave this at 2
    // although neither was forwarded.
    int saveChildCalls = 0;

// Must be the last thing in a coroutine body that has a local named `inner`; it supplies its own
// semicolons and the co_return. #name turns the method name into the string that is looked up, so
// the first argument has to equal the enclosing method's name. Since the throw happens inside a
// coroutine, the caller receives the AppError when it awaits the task, not from the call
// expression. Errors from the wrapped repository pass through unchanged. The message says that the
// disk is full, whichever operation failed.
#define NIDORA_PASS(name, call)                                                                                        \
    if (failing.contains(QStringLiteral(#name))) throw AppError(QStringLiteral("A lemez megtelt."));                   \
    co_return co_await inner->call;

    QCoro::Task<SettingsMap> getSettings() override {
        // The local copy lives in the coroutine frame and keeps the wrapped repository alive while
        // the call is suspended, even if this wrapper is destroyed meanwhile. The other overrides
        // copy it for the same reason.
        auto inner = inner_;
        NIDORA_PASS(getSettings, getSettings())
    }
    QCoro::Task<void> saveSetting(QString k, QString v) override {
        auto inner = inner_;
        NIDORA_PASS(saveSetting, saveSetting(k, v))
    }
    QCoro::Task<std::vector<db::Nursery>> getNurseries() override {
        auto inner = inner_;
        NIDORA_PASS(getNurseries, getNurseries())
    }
    QCoro::Task<void> saveNursery(db::NurseriesCompanion n) override {
        auto inner = inner_;
        NIDORA_PASS(saveNursery, saveNursery(n))
    }
    // A failure here surfaces as an exception, so the caller can't mistake it for a count of 0.
    QCoro::Task<int> countNurseryReferences(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(countNurseryReferences, countNurseryReferences(id))
    }
    QCoro::Task<void> softDeleteNursery(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(softDeleteNursery, softDeleteNursery(id))
    }
    QCoro::Task<std::vector<db::EnrollmentReason>> getEnrollmentReasons() override {
        auto inner = inner_;
        NIDORA_PASS(getEnrollmentReasons, getEnrollmentReasons())
    }
    QCoro::Task<void> saveEnrollmentReason(db::EnrollmentReasonsCompanion r) override {
        auto inner = inner_;
        NIDORA_PASS(saveEnrollmentReason, saveEnrollmentReason(r))
    }
    QCoro::Task<void> restoreDefaultEnrollmentReasons() override {
        auto inner = inner_;
        NIDORA_PASS(restoreDefaultEnrollmentReasons, restoreDefaultEnrollmentReasons())
    }
    QCoro::Task<void> softDeleteEnrollmentReason(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(softDeleteEnrollmentReason, softDeleteEnrollmentReason(id))
    }
    QCoro::Task<std::vector<db::FeeExemptionReason>> getFeeExemptionReasons(QString c) override {
        auto inner = inner_;
        NIDORA_PASS(getFeeExemptionReasons, getFeeExemptionReasons(c))
    }
    QCoro::Task<void> saveFeeExemptionReason(db::FeeExemptionReasonsCompanion r) override {
        auto inner = inner_;
        NIDORA_PASS(saveFeeExemptionReason, saveFeeExemptionReason(r))
    }
    // The set entry is "restoreDefaultFeeExemptions", without the "Reason" that the neighbouring
    // fee exemption methods carry.
    QCoro::Task<void> restoreDefaultFeeExemptions() override {
        auto inner = inner_;
        NIDORA_PASS(restoreDefaultFeeExemptions, restoreDefaultFeeExemptions())
    }
    QCoro::Task<void> softDeleteFeeExemptionReason(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(softDeleteFeeExemptionReason, softDeleteFeeExemptionReason(id))
    }
    QCoro::Task<std::vector<db::Street>> searchStreets(QString q, int limit) override {
        auto inner = inner_;
        NIDORA_PASS(searchStreets, searchStreets(q, limit))
    }
    QCoro::Task<std::vector<int>> getAvailableYears() override {
        auto inner = inner_;
        NIDORA_PASS(getAvailableYears, getAvailableYears())
    }
    QCoro::Task<std::vector<EnrollmentBookEntry>> listEnrollmentBook(int y, std::optional<QString> n, bool a) override {
        auto inner = inner_;
        NIDORA_PASS(listEnrollmentBook, listEnrollmentBook(y, n, a))
    }
    QCoro::Task<std::vector<ChildSummary>> listChildren(ChildListFilter f) override {
        auto inner = inner_;
        NIDORA_PASS(listChildren, listChildren(f))
    }
    QCoro::Task<QString> createEmptyChild(std::optional<int> y) override {
        auto inner = inner_;
        NIDORA_PASS(createEmptyChild, createEmptyChild(y))
    }
    QCoro::Task<void> saveChild(db::ChildrenCompanion c, std::optional<QString> e) override {
        // Incremented ahead of the check, because the macro leaves the function on both paths.
        ++saveChildCalls;
        auto inner = inner_;
        NIDORA_PASS(saveChild, saveChild(c, e))
    }
    // A simulated failure throws, which keeps it distinct from an empty optional returned by the
    // wrapped repository.
    QCoro::Task<std::optional<ChildAggregate>> getChildAggregate(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(getChildAggregate, getChildAggregate(id))
    }
    QCoro::Task<void> softDeleteChild(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(softDeleteChild, softDeleteChild(id))
    }
    QCoro::Task<void> setChildReasons(QString id, QStringList r) override {
        auto inner = inner_;
        NIDORA_PASS(setChildReasons, setChildReasons(id, r))
    }
    // Names fail independently: with only "saveGuardian" in the set, an earlier saveChild is still
    // forwarded and nothing here undoes it, which lets a test stop a multi-step save halfway.
    QCoro::Task<void> saveGuardian(db::LegalGuardiansCompanion g) override {
        auto inner = inner_;
        NIDORA_PASS(saveGuardian, saveGuardian(g))
    }
    QCoro::Task<void> softDeleteGuardian(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(softDeleteGuardian, softDeleteGuardian(id))
    }
    QCoro::Task<void> saveEnrollment(db::EnrollmentsCompanion e) override {
        auto inner = inner_;
        NIDORA_PASS(saveEnrollment, saveEnrollment(e))
    }
    QCoro::Task<void> saveFeeRecord(db::FeeRecordsCompanion f) override {
        auto inner = inner_;
        NIDORA_PASS(saveFeeRecord, saveFeeRecord(f))
    }
    QCoro::Task<void> softDeleteFeeRecord(QString id) override {
        auto inner = inner_;
        NIDORA_PASS(softDeleteFeeRecord, softDeleteFeeRecord(id))
    }

private:
    // Calls the wrapped repository makes on itself don't come back through this wrapper, so they
    // are neither failed nor counted.
    std::shared_ptr<NidoraRepository> inner_;
};

// Same scheme for the authentication interface, with its own set of names and no call counter.
class FailingAuthRepository final : public AuthRepository {
public:
    explicit FailingAuthRepository(std::shared_ptr<AuthRepository> inner) : inner_(std::move(inner)) {}
    QSet<QString> failing;

    // When set to fail, this throws instead of returning an empty optional, so a test can tell a
    // storage error from a sign-in that yields no user.
    QCoro::Task<std::optional<AuthenticatedUser>> signIn(QString u, QString p) override {
        auto inner = inner_;
        NIDORA_PASS(signIn, signIn(u, p))
    }
    QCoro::Task<std::vector<db::User>> listUsers() override {
        auto inner = inner_;
        NIDORA_PASS(listUsers, listUsers())
    }
    QCoro::Task<void> createUser(QString u, QString f, QString p, UserRole r) override {
        auto inner = inner_;
        NIDORA_PASS(createUser, createUser(u, f, p, r))
    }
    QCoro::Task<void> updateUser(QString id, QString f, UserRole r, bool a) override {
        auto inner = inner_;
        NIDORA_PASS(updateUser, updateUser(id, f, r, a))
    }
    QCoro::Task<void> changePassword(QString id, QString p, bool m) override {
        auto inner = inner_;
        NIDORA_PASS(changePassword, changePassword(id, p, m))
    }
    // Failing just "logAudit" lets the other operations succeed while the audit entry is refused,
    // which exercises callers whose main action has already been carried out.
    QCoro::Task<void> logAudit(QString a, QString t, QString l, QString d, std::optional<AuthenticatedUser> u,
                               std::optional<QString> id) override {
        auto inner = inner_;
        NIDORA_PASS(logAudit, logAudit(a, t, l, d, u, id))
    }
    QCoro::Task<std::vector<db::AuditLog>> listAuditLogs(QString s, std::optional<QString> a, std::optional<QString> u,
                                                         int limit) override {
        auto inner = inner_;
        NIDORA_PASS(listAuditLogs, listAuditLogs(s, a, u, limit))
    }
#undef NIDORA_PASS

private:
    std::shared_ptr<AuthRepository> inner_;
};

} // namespace nidora::test
