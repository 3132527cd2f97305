/*
 * Answers sign-in, user-list and audit calls from fields that the test sets, and makes the
 * remaining operations fail with an AppError. Sign-in and remote sign-out also run the session
 * hooks given at construction, before the caller gets its answer. Failures travel inside the
 * returned task, so a caller sees them when it awaits, as with a real failed request.
 */
#include "fake_auth_repository.h"

namespace nidora::test {

namespace {
// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of being kept in the task.
QCoro::Task<void> notServed() {
    throw AppError(QStringLiteral("A teszt tárolója ezt a műveletet nem szolgálja ki."));
    co_return;
}
} // namespace

QCoro::Task<void> FakeAuthRepository::signOutRemote() {
    ++signOutRemoteCalls;
    if (hooks_.onSignedOut) hooks_.onSignedOut();
    co_return;
}

QCoro::Task<std::optional<AuthenticatedUser>> FakeAuthRepository::signIn(QString, QString) {
    // An empty signInResult stands for a refused sign-in: no hook runs and the caller gets
    // nullopt. The credentials are not looked at.
    if (signInResult && hooks_.onSignedIn) hooks_.onSignedIn(*signInResult);
    co_return std::optional<AuthenticatedUser>(signInResult); // QCoro 0.8 moves from a plain lvalue given to co_return
}

QCoro::Task<std::vector<db::User>> FakeAuthRepository::listUsers() {
    ++listUsersCalls;
    co_return std::vector<db::User>(users);
}

QCoro::Task<void> FakeAuthRepository::createUser(QString, QString, QString, UserRole) {
    return notServed();
}
QCoro::Task<void> FakeAuthRepository::updateUser(QString, QString, UserRole, bool) {
    return notServed();
}
QCoro::Task<void> FakeAuthRepository::changePassword(QString, QString, bool) {
    return notServed();
}
QCoro::Task<void> FakeAuthRepository::logAudit(QString action, QString entityType, QString entityLabel, QString details,
                                               std::optional<AuthenticatedUser> actor,
                                               std::optional<QString> entityId) {
    if (!auditSink) return notServed();
    db::AuditLog entry;
    entry.action = action;
    entry.entityType = entityType;
    entry.entityLabel = entityLabel;
    entry.details = details;
    entry.entityId = entityId;
    if (actor) entry.username = actor->username;
    // The sink and the entry are passed as parameters because a coroutine keeps copies of those in
    // its frame. Captures would live in the temporary lambda object, which is gone once this
    // statement ends. An exception from the sink is kept in the task.
    return [](std::function<void(const db::AuditLog&)> sink, db::AuditLog entry) -> QCoro::Task<void> {
        sink(entry);
        co_return;
    }(auditSink, std::move(entry));
}
QCoro::Task<std::vector<db::AuditLog>> FakeAuthRepository::listAuditLogs(QString, std::optional<QString>,
                                                                         std::optional<QString>, int) {
    // This await rethrows the AppError, so the empty list below is never returned.
    co_await notServed();
    co_return {};
}

} // namespace nidora::test
