/*
 * Decorators that stand in front of a real repository and make one named operation throw, so a
 * test can see how callers cope when storage fails. Each forwarded call first awaits the shared
 * switch and goes on to the wrapped repository only if the switch did not throw. The macro that
 * writes these methods serves both classes and is undefined after the second. A test that keeps
 * its own pointer to the switch can arm or clear a failure between calls without rebuilding the
 * repositories.
 */
#pragma once

#include "core/auth/auth_repository.h"
#include "core/repositories/nidora_repository.h"

#include <memory>

namespace nidora::test {

// The real repositories with one chosen operation failing: `failOn` names it (empty: none fails).
// The failing call reaches nothing below, as a lost connection or a full disk would leave it.
struct FailureSwitch {
    // Must match the C++ method name exactly, case included; a misspelt name matches nothing, so
    // every call goes through. It stays armed until changed, so repeated calls keep failing.
    QString failOn;
    QCoro::Task<void> check(const char* operation) const {
        if (failOn == QLatin1String(operation))
            throw AppError(QStringLiteral("Szimulált hiba (%1).").arg(QLatin1String(operation)));
        // Keeps this function a coroutine: the exception above is then stored in the task and
        // rethrown where the caller awaits it.
        co_return;
    }
};

class FailingNidoraRepository final : public NidoraRepository {
public:
    FailingNidoraRepository(std::shared_ptr<NidoraRepository> inner, std::shared_ptr<FailureSwitch> failures)
        : inner_(std::move(inner)), f_(std::move(failures)) {}

// #name turns the method name into the text compared with failOn: with failOn "saveChild",
// saveChild throws before inner_ is touched, while getChildAggregate still goes through. Params
// and args carry their own parentheses so their commas do not split the macro arguments; Result
// has none, so a type with a top-level comma needs an alias. The using class must have members
// called inner_ and f_.
#define NIDORA_FORWARD(name, Result, params, args)                                                                     \
    QCoro::Task<Result> name params override {                                                                         \
        co_await f_->check(#name);                                                                                     \
        co_return co_await inner_->name args;                                                                          \
    }
    // A signature that drifts from the base class stops compiling, because the macro adds
    // override. Calls the inner repository makes on itself do not pass through here and so cannot
    // be failed by name.
    NIDORA_FORWARD(getSettings, SettingsMap, (), ())
    NIDORA_FORWARD(saveSetting, void, (QString key, QString value), (key, value))
    NIDORA_FORWARD(getNurseries, std::vector<db::Nursery>, (), ())
    NIDORA_FORWARD(saveNursery, void, (db::NurseriesCompanion n), (n))
    NIDORA_FORWARD(countNurseryReferences, int, (QString id), (id))
    NIDORA_FORWARD(softDeleteNursery, void, (QString id), (id))
    NIDORA_FORWARD(getEnrollmentReasons, std::vector<db::EnrollmentReason>, (), ())
    NIDORA_FORWARD(saveEnrollmentReason, void, (db::EnrollmentReasonsCompanion r), (r))
    NIDORA_FORWARD(restoreDefaultEnrollmentReasons, void, (), ())
    NIDORA_FORWARD(softDeleteEnrollmentReason, void, (QString id), (id))
    NIDORA_FORWARD(getFeeExemptionReasons, std::vector<db::FeeExemptionReason>, (QString category), (category))
    NIDORA_FORWARD(saveFeeExemptionReason, void, (db::FeeExemptionReasonsCompanion r), (r))
    NIDORA_FORWARD(restoreDefaultFeeExemptions, void, (), ())
    NIDORA_FORWARD(softDeleteFeeExemptionReason, void, (QString id), (id))
    NIDORA_FORWARD(searchStreets, std::vector<db::Street>, (QString query, int limit), (query, limit))
    NIDORA_FORWARD(getAvailableYears, std::vector<int>, (), ())
    NIDORA_FORWARD(listEnrollmentBook, std::vector<EnrollmentBookEntry>,
                   (int year, std::optional<QString> nurseryId, bool onlyAdmitted), (year, nurseryId, onlyAdmitted))
    NIDORA_FORWARD(listChildren, std::vector<ChildSummary>, (ChildListFilter filter), (filter))
    NIDORA_FORWARD(createEmptyChild, QString, (std::optional<int> year), (year))
    NIDORA_FORWARD(saveChild, void, (db::ChildrenCompanion c, std::optional<QString> expected), (c, expected))
    NIDORA_FORWARD(getChildAggregate, std::optional<ChildAggregate>, (QString id), (id))
    NIDORA_FORWARD(softDeleteChild, void, (QString id), (id))
    NIDORA_FORWARD(setChildReasons, void, (QString id, QStringList reasons), (id, reasons))
    NIDORA_FORWARD(saveGuardian, void, (db::LegalGuardiansCompanion g), (g))
    NIDORA_FORWARD(softDeleteGuardian, void, (QString id), (id))
    NIDORA_FORWARD(saveEnrollment, void, (db::EnrollmentsCompanion e), (e))
    NIDORA_FORWARD(saveFeeRecord, void, (db::FeeRecordsCompanion f), (f))
    NIDORA_FORWARD(softDeleteFeeRecord, void, (QString id), (id))

private:
    // Must not be null: forwarding dereferences it without a check.
    std::shared_ptr<NidoraRepository> inner_;
    // Also needed when nothing is to fail, since every call goes through it first; use an empty
    // failOn, not a null pointer.
    std::shared_ptr<FailureSwitch> f_;
};

class FailingAuthRepository final : public AuthRepository {
public:
    FailingAuthRepository(std::shared_ptr<AuthRepository> inner, std::shared_ptr<FailureSwitch> failures)
        : inner_(std::move(inner)), f_(std::move(failures)) {}

    // A simulated failure here arrives as an AppError, not as an empty optional, so callers can
    // tell the two apart.
    NIDORA_FORWARD(signIn, std::optional<AuthenticatedUser>, (QString u, QString p), (u, p))
    NIDORA_FORWARD(listUsers, std::vector<db::User>, (), ())
    NIDORA_FORWARD(createUser, void, (QString u, QString n, QString p, UserRole r), (u, n, p, r))
    NIDORA_FORWARD(updateUser, void, (QString id, QString n, UserRole r, bool a), (id, n, r, a))
    NIDORA_FORWARD(changePassword, void, (QString id, QString p, bool m), (id, p, m))
    NIDORA_FORWARD(logAudit, void,
                   (QString action, QString type, QString label, QString details,
                    std::optional<AuthenticatedUser> actor, std::optional<QString> id),
                   (action, type, label, details, actor, id))
    NIDORA_FORWARD(listAuditLogs, std::vector<db::AuditLog>,
                   (QString search, std::optional<QString> action, std::optional<QString> user, int limit),
                   (search, action, user, limit))
#undef NIDORA_FORWARD

private:
    std::shared_ptr<AuthRepository> inner_;
    // One switch can serve both repositories, as no operation name occurs in both classes.
    std::shared_ptr<FailureSwitch> f_;
};

} // namespace nidora::test
