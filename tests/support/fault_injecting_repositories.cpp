/*
 * Puts wrappers in front of real repositories so that a test can make named operations fail or
 * wait. A call first goes through enter(), which logs the name, runs onCall and throws if the name
 * is in failing; then it passes the gate; then it runs on the inner repository, whose result comes
 * back to the caller. The method name, turned into a string by the forwarding macros, is the key
 * for failing, calls and the gate alike. A failing call throws before it gets to the gate, so it
 * does not wait even when its operation is held.
 */
#include "fault_injecting_repositories.h"

#include <QCoroFuture>

namespace nidora::test {

// The hold is lifted first, so a call arriving from now on passes straight through. With two
// listChildren calls waiting, both are finished in arrival order and waiting() gives 0 afterwards.
void CallGate::release(const QString& operation) {
    held_.remove(operation);
    const auto it = waiting_.find(operation);
    if (it == waiting_.end()) return;
    // The list is moved out and its entry erased before the first finish(), so whatever a finished
    // call sets off may hold, release or queue the same operation again without disturbing this
    // loop.
    const std::vector<std::shared_ptr<QPromise<void>>> calls = std::move(it->second);
    waiting_.erase(it);
    for (const auto& promise : calls) promise->finish();
}

// Uses find() rather than operator[], so asking adds no entry; an operation that is held but not
// yet called gives 0.
int CallGate::waiting(const QString& operation) const {
    const auto it = waiting_.find(operation);
    return it == waiting_.end() ? 0 : int(it->second.size());
}

QCoro::Task<void> CallGate::pass(QString operation) {
    // The hold is looked at once, on arrival: a later hold() does not stop a call that has already
    // passed.
    if (!held_.contains(operation)) co_return;
    // Shared, because a QPromise cannot be copied while both this frame and the waiting list refer
    // to it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    waiting_[operation].push_back(promise);
    // Only the future from here: the gate may be gone when it finishes.
    co_await future;
}

// Recording comes before the failure check, so calls lists the failed ones too. onCall runs in
// between and can still add the name to failing or hold it at the gate, and this same call obeys.
// The exception is thrown inside the forwarder's coroutine, so the caller meets it when awaiting
// the task.
void FaultInjectingNidoraRepository::enter(const char* operation) {
    const QString name = QString::fromLatin1(operation);
    calls << name;
    if (onCall) onCall(name);
    if (failing.contains(name)) throw AppError(kInjectedFailure);
}

// Works on this wrapper's own failing, calls and onCall; a name made to fail on the other
// repository has no effect here.
void FaultInjectingAuthRepository::enter(const char* operation) {
    const QString name = QString::fromLatin1(operation);
    calls << name;
    if (onCall) onCall(name);
    if (failing.contains(name)) throw AppError(kInjectedFailure);
}

// Each forwarder keeps the inner repository alive until its call completes.
#define NIDORA_FORWARD(Class, Ret, name, params, args)                                                                 \
    QCoro::Task<Ret> Class::name params {                                                                              \
        enter(#name);                                                                                                  \
        const auto inner = inner_;                                                                                     \
        co_await gate.pass(QStringLiteral(#name));                                                                     \
        co_return co_await inner->name args;                                                                           \
    }
// Awaits the inner task, so the caller resumes after the write is done and receives what the inner
// repository throws. Past the gate it uses just inner and the parameters, which live in the
// coroutine frame, not the wrapper's members.
#define NIDORA_FORWARD_VOID(Class, name, params, args)                                                                 \
    QCoro::Task<void> Class::name params {                                                                             \
        enter(#name);                                                                                                  \
        const auto inner = inner_;                                                                                     \
        co_await gate.pass(QStringLiteral(#name));                                                                     \
        co_await inner->name args;                                                                                     \
    }

#define N FaultInjectingNidoraRepository
// Parameter and argument lists are wrapped in parentheses so that their commas do not split the
// macro arguments. The return type has no such cover: one with a bare comma, like a spelled-out
// std::map<K, V>, needs an alias.
NIDORA_FORWARD(N, SettingsMap, getSettings, (), ())
NIDORA_FORWARD_VOID(N, saveSetting, (QString key, QString value), (key, value))
NIDORA_FORWARD(N, std::vector<db::Nursery>, getNurseries, (), ())
NIDORA_FORWARD_VOID(N, saveNursery, (db::NurseriesCompanion nursery), (nursery))
NIDORA_FORWARD(N, int, countNurseryReferences, (QString nurseryId), (nurseryId))
NIDORA_FORWARD_VOID(N, softDeleteNursery, (QString nurseryId), (nurseryId))
NIDORA_FORWARD(N, std::vector<db::EnrollmentReason>, getEnrollmentReasons, (), ())
NIDORA_FORWARD_VOID(N, saveEnrollmentReason, (db::EnrollmentReasonsCompanion reason), (reason))
NIDORA_FORWARD_VOID(N, restoreDefaultEnrollmentReasons, (), ())
NIDORA_FORWARD_VOID(N, softDeleteEnrollmentReason, (QString reasonId), (reasonId))
NIDORA_FORWARD(N, std::vector<db::FeeExemptionReason>, getFeeExemptionReasons, (QString category), (category))
NIDORA_FORWARD_VOID(N, saveFeeExemptionReason, (db::FeeExemptionReasonsCompanion reason), (reason))
NIDORA_FORWARD_VOID(N, restoreDefaultFeeExemptions, (), ())
NIDORA_FORWARD_VOID(N, softDeleteFeeExemptionReason, (QString reasonId), (reasonId))
NIDORA_FORWARD(N, std::vector<db::Street>, searchStreets, (QString query, int limit), (query, limit))
NIDORA_FORWARD(N, std::vector<int>, getAvailableYears, (), ())
NIDORA_FORWARD(N, std::vector<EnrollmentBookEntry>, listEnrollmentBook,
               (int year, std::optional<QString> nurseryId, bool onlyAdmitted), (year, nurseryId, onlyAdmitted))
NIDORA_FORWARD(N, std::vector<ChildSummary>, listChildren, (ChildListFilter filter), (filter))
NIDORA_FORWARD(N, QString, createEmptyChild, (std::optional<int> year), (year))
NIDORA_FORWARD_VOID(N, saveChild, (db::ChildrenCompanion child, std::optional<QString> expectedUpdatedAt),
                    (child, expectedUpdatedAt))
NIDORA_FORWARD(N, std::optional<ChildAggregate>, getChildAggregate, (QString childId), (childId))
NIDORA_FORWARD_VOID(N, softDeleteChild, (QString childId), (childId))
NIDORA_FORWARD_VOID(N, setChildReasons, (QString childId, QStringList reasonIds), (childId, reasonIds))
NIDORA_FORWARD_VOID(N, saveGuardian, (db::LegalGuardiansCompanion guardian), (guardian))
NIDORA_FORWARD_VOID(N, softDeleteGuardian, (QString guardianId), (guardianId))
NIDORA_FORWARD_VOID(N, saveEnrollment, (db::EnrollmentsCompanion enrollment), (enrollment))
NIDORA_FORWARD_VOID(N, saveFeeRecord, (db::FeeRecordsCompanion feeRecord), (feeRecord))
NIDORA_FORWARD_VOID(N, softDeleteFeeRecord, (QString feeRecordId), (feeRecordId))
#undef N

#define A FaultInjectingAuthRepository
NIDORA_FORWARD(A, std::optional<AuthenticatedUser>, signIn, (QString username, QString password), (username, password))
NIDORA_FORWARD(A, std::vector<db::User>, listUsers, (), ())
NIDORA_FORWARD_VOID(A, createUser, (QString username, QString fullName, QString password, UserRole role),
                    (username, fullName, password, role))
NIDORA_FORWARD_VOID(A, updateUser, (QString userId, QString fullName, UserRole role, bool isActive),
                    (userId, fullName, role, isActive))
NIDORA_FORWARD_VOID(A, changePassword, (QString userId, QString newPassword, bool mustChangePassword),
                    (userId, newPassword, mustChangePassword))
NIDORA_FORWARD_VOID(A, logAudit,
                    (QString action, QString entityType, QString entityLabel, QString details,
                     std::optional<AuthenticatedUser> actor, std::optional<QString> entityId),
                    (action, entityType, entityLabel, details, actor, entityId))
NIDORA_FORWARD(A, std::vector<db::AuditLog>, listAuditLogs,
               (QString search, std::optional<QString> action, std::optional<QString> username, int limit),
               (search, action, username, limit))
#undef A

#undef NIDORA_FORWARD
#undef NIDORA_FORWARD_VOID

} // namespace nidora::test
