#include "core/auth/local_auth_repository.h"

#include "core/auth/password_hasher.h"
#include "core/utils/hu_date_utils.h"

#include <QUuid>

#include <algorithm>

namespace nidora {

namespace {

const QString kAdminUsername = QStringLiteral("admin");

// Checked instead of a real hash when the name is unknown or the account inactive, so that such a
// refusal costs the same as a wrong password and names cannot be told apart by timing. Its
// password was random and is not kept anywhere.
const QString kTimingDummyHash =
    QStringLiteral("pbkdf2_sha256$100000$2jUol1JMAorAWlrbVj__Gg==$1nnXqrnO0SZZ31weuJpMkXJjJ48Q7boUNCajw4VsaDA=");

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The write has committed: a listener that throws must not make it look failed.
void usersChanged(const ChangeCallback& onChange) {
    if (!onChange) return;
    try {
        onChange(change_kind::kUsers, std::nullopt);
    } catch (...) {
        qWarning("Change listener failed for users");
    }
}

QString normalizedUsername(const QString& username) {
    return username.trimmed().toLower();
}

// Worker side: the one place audit rows are built.
void insertAudit(db::SqlConnection& c, const QString& action, const QString& entityType, const QString& entityLabel,
                 const QString& details, const std::optional<AuthenticatedUser>& actor,
                 const std::optional<QString>& entityId) {
    db::AuditLogsCompanion row = db::AuditLogsCompanion::insert(
        newId(), HuDateUtils::nowUtcIso(), actor ? actor->username : QStringLiteral("system"),
        actor ? actor->role.code() : QStringLiteral("system"), action, entityType);
    row.userId = actor ? std::optional<QString>(actor->id) : std::nullopt;
    row.userFullName = actor ? actor->fullName : QStringLiteral("Rendszer");
    row.entityId = entityId;
    row.entityLabel = entityLabel;
    row.details = details;
    c.insert(row);
}

bool passesFilters(const db::AuditLog& row, const QString& needle, const std::optional<QString>& action,
                   const std::optional<QString>& username) {
    if (username && !username->isEmpty() && row.username != *username) return false;
    if (action && !action->isEmpty() && row.action != *action) return false;
    if (needle.isEmpty()) return true;
    const QString haystack = row.username + QLatin1Char(' ') + row.userFullName + QLatin1Char(' ') + row.entityLabel +
                             QLatin1Char(' ') + row.details + QLatin1Char(' ') + row.entityType;
    return haystack.toLower().contains(needle);
}

} // namespace

LocalAuthRepository::LocalAuthRepository(std::shared_ptr<AppDatabase> database, ChangeCallback onChange)
    : database_(std::move(database)), onChange_(std::move(onChange)) {}

// The coroutines keep their own copy of the database pointer and never touch `this` after an
// await: the application state may drop the repository while a call is still running.
// Jobs are named locals handed over with std::move (the coroutine rule of docs/ARCHITECTURE.md).

QCoro::Task<std::optional<AuthenticatedUser>> LocalAuthRepository::signIn(QString username, QString password) {
    auto db = database_;
    const QString name = normalizedUsername(username);
    // Lookup, the costly password check and both writes in one worker job: the UI thread never
    // runs PBKDF2, and the account cannot change between check and stamp.
    auto job = [name, password](db::SqlConnection& c) -> std::optional<AuthenticatedUser> {
        // Ordered so that two legacy names differing only in case still give one answer.
        const auto row = c.selectOne<db::User>(
            QStringLiteral("WHERE lower(\"username\") = ? ORDER BY \"username\", \"id\" LIMIT 1"), {name});
        if (!row || !row->isActive) {
            PasswordHasher::verifyPassword(password, kTimingDummyHash);
            return std::nullopt;
        }
        if (!PasswordHasher::verifyPassword(password, row->passwordHash)) return std::nullopt;

        AuthenticatedUser user{row->id, row->username, row->fullName, UserRole::fromCode(row->role),
                               row->mustChangePassword};
        c.transaction([&] {
            const QString now = HuDateUtils::nowUtcIso();
            db::UsersCompanion stamp;
            stamp.lastLoginAt = now;
            stamp.updatedAt = now;
            c.update(stamp, QStringLiteral("\"id\" = ?"), {row->id});
            insertAudit(c, QString(AuditAction::Login), QStringLiteral("session"), user.username,
                        QStringLiteral("Sikeres bejelentkezés (") + user.role.label() + QLatin1Char(')'), user,
                        std::nullopt);
        });
        return user;
    };
    auto user = co_await db->run(std::move(job));
    co_return user;
}

QCoro::Task<std::vector<db::User>> LocalAuthRepository::listUsers() {
    auto db = database_;
    auto job = [](db::SqlConnection& c) { return c.select<db::User>(QStringLiteral("ORDER BY \"username\" ASC")); };
    auto users = co_await db->run(std::move(job));
    co_return users;
}

QCoro::Task<void> LocalAuthRepository::createUser(QString username, QString fullName, QString password, UserRole role) {
    auto db = database_;
    const ChangeCallback onChange = onChange_;
    const QString name = normalizedUsername(username);
    const QString full = fullName.trimmed();
    const QString roleCode = role.code();
    auto job = [name, full, roleCode, password](db::SqlConnection& c) {
        const QString now = HuDateUtils::nowUtcIso();
        db::UsersCompanion row = db::UsersCompanion::insert(
            newId(), name, full, roleCode, PasswordHasher::hashPassword(password, PasswordHasher::generateSalt()), now,
            now);
        row.isActive = true;
        row.mustChangePassword = true;
        c.insert(row);
    };
    co_await db->run(std::move(job));
    usersChanged(onChange);
}

QCoro::Task<void> LocalAuthRepository::updateUser(QString userId, QString fullName, UserRole role, bool isActive) {
    auto db = database_;
    const ChangeCallback onChange = onChange_;
    db::UsersCompanion change;
    change.fullName = fullName.trimmed();
    change.role = role.code();
    change.isActive = isActive;
    auto job = [change, userId](db::SqlConnection& c) mutable {
        change.updatedAt = HuDateUtils::nowUtcIso();
        c.update(change, QStringLiteral("\"id\" = ?"), {userId});
    };
    co_await db->run(std::move(job));
    usersChanged(onChange);
}

QCoro::Task<void> LocalAuthRepository::changePassword(QString userId, QString newPassword, bool mustChangePassword) {
    auto db = database_;
    const ChangeCallback onChange = onChange_;
    auto job = [userId, newPassword, mustChangePassword](db::SqlConnection& c) {
        db::UsersCompanion change;
        change.passwordHash = PasswordHasher::hashPassword(newPassword, PasswordHasher::generateSalt());
        change.mustChangePassword = mustChangePassword;
        change.updatedAt = HuDateUtils::nowUtcIso();
        c.update(change, QStringLiteral("\"id\" = ?"), {userId});
    };
    co_await db->run(std::move(job));
    usersChanged(onChange);
}

QCoro::Task<void> LocalAuthRepository::logAudit(QString action, QString entityType, QString entityLabel,
                                                QString details, std::optional<AuthenticatedUser> actor,
                                                std::optional<QString> entityId) {
    auto db = database_;
    auto job = [=](db::SqlConnection& c) { insertAudit(c, action, entityType, entityLabel, details, actor, entityId); };
    co_await db->run(std::move(job));
}

QCoro::Task<std::vector<db::AuditLog>> LocalAuthRepository::listAuditLogs(QString search, std::optional<QString> action,
                                                                          std::optional<QString> username, int limit) {
    auto db = database_;
    // SQLite reads a negative LIMIT as "no limit"; a negative request means no rows instead.
    const qint64 cap = std::max(0, limit);
    const QString needle = search.trimmed().toLower();
    auto job = [cap, needle, action, username](db::SqlConnection& c) {
        // The newest rows are picked by timestamp and rowid alone, and only those are read whole:
        // sorting whole rows of a long log costs several times more. The rowid breaks ties, so
        // entries of the same instant come newest-written first on every read.
        std::vector<db::AuditLog> rows =
            c.select<db::AuditLog>(QStringLiteral("WHERE \"rowid\" IN (SELECT \"rowid\" FROM \"audit_logs\" "
                                                  "ORDER BY \"timestamp\" DESC, \"rowid\" DESC LIMIT ?) "
                                                  "ORDER BY \"timestamp\" DESC, \"rowid\" DESC"),
                                   {cap});
        std::erase_if(rows, [&](const db::AuditLog& r) { return !passesFilters(r, needle, action, username); });
        return rows;
    };
    auto rows = co_await db->run(std::move(job));
    co_return rows;
}

QCoro::Task<bool> LocalAuthRepository::hasDefaultAdminPassword() {
    auto db = database_;
    InitialAdminPassword::Source source = db->initialAdminPassword();
    auto job = [source](db::SqlConnection& c) {
        const auto admin = c.selectOne<db::User>(QStringLiteral("WHERE \"username\" = ?"), {kAdminUsername});
        if (!admin || !admin->isActive) return false;
        // The same source the seed read; an empty value counts as not configured, as there.
        const std::optional<QString> initial = source ? source() : std::nullopt;
        if (!initial || initial->isEmpty()) return false;
        return PasswordHasher::verifyPassword(*initial, admin->passwordHash);
    };
    const bool isDefault = co_await db->run(std::move(job));
    co_return isDefault;
}

} // namespace nidora
