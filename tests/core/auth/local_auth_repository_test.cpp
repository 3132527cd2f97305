/*
 * Runs the local sign-in, account and audit repository against a temporary database and checks
 * both its answers and the rows it leaves. The calls are coroutines that runSync waits for, while
 * the fixture plants and reads rows with database jobs of its own, so the repository isn't judged
 * by its own reading alone. A fresh database holds one account, admin, flagged for a password
 * change. Much of the checking is about what must not happen: a refused sign-in writes nothing, an
 * update leaves the other columns alone, and no password or hash gets into an error message or the
 * audit log.
 */
#include "core/auth/local_auth_repository.h"
#include "core/auth/password_hasher.h"
#include "core/database/sqlite.h"
#include "core/utils/hu_date_utils.h"
#include "support/async_test.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <memory>

namespace nidora {
namespace {

using test::runSync;

// Made with Python's hashlib.pbkdf2_hmac, independently of our hasher.
const QString kFixturePassword = QStringLiteral("Kétszer-Jó!7");
// Four parts divided by "$": scheme, iteration count, salt and key. The "_" and "-" in the key
// belong to the URL-safe Base64 alphabet, so a decoder for the standard one would not read it.
const QString kFixtureHash =
    QStringLiteral("pbkdf2_sha256$100000$QmFyYWNrLU5pZG9yYS1zYQ==$9jSHsx4zOIPb_-yzBiQArk8Rn59fcwCIHlLYVSSHV4E=");
// Another count and a 16-byte key: an older stored text still verifies.
const QString kOldPassword = QStringLiteral("öreg jelszó");
const QString kOldHash = QStringLiteral("pbkdf2_sha256$1000$cmVnaS1zb8OzLWtldmVz$6w4gTKm4iTqM7KAEoU18BA==");

class LocalAuthRepositoryTest : public ::testing::Test {
protected:
    template <class F>
    auto job(F f) {
        // Runs the function on the database's connection and waits, so its result can be used like
        // that of a plain call.
        return runSync(t.db->run(std::move(f)));
    }

    // Oldest first, so back() is the newest entry; the repository's own list runs the other way.
    std::vector<db::AuditLog> audits() {
        return job(
            [](db::SqlConnection& c) { return c.select<db::AuditLog>(QStringLiteral("ORDER BY \"timestamp\"")); });
    }
    std::optional<db::User> userNamed(const QString& name) {
        return job([name](db::SqlConnection& c) {
            return c.selectOne<db::User>(QStringLiteral("WHERE \"username\" = ?"), {name});
        });
    }
    // Goes past createUser, so a test can plant what that wouldn't store: a hash made elsewhere,
    // an unknown role, an inactive account or a user name in mixed case. The password-change flag
    // keeps its default, which the tests below find to be false.
    void insertUser(const QString& name, const QString& hash, const QString& role = QStringLiteral("clerk"),
                    bool active = true) {
        job([=](db::SqlConnection& c) {
            const QString now = HuDateUtils::nowUtcIso();
            auto row = db::UsersCompanion::insert(QStringLiteral("id-") + name, name, QStringLiteral("Teszt ") + name,
                                                  role, hash, now, now);
            row.isActive = active;
            c.insert(row);
        });
    }
    // The caller picks the id and the time, which makes the order predictable. The full name and
    // the label are built from the arguments, "Név kata" and "Címke e07" for example, and the
    // search cases look for those texts.
    void insertAudit(const QString& id, const QString& timestamp, const QString& username, const QString& action,
                     const QString& details) {
        job([=](db::SqlConnection& c) {
            auto row = db::AuditLogsCompanion::insert(id, timestamp, username, QStringLiteral("clerk"), action,
                                                      QStringLiteral("child"));
            row.userFullName = QStringLiteral("Név ") + username;
            row.entityLabel = QStringLiteral("Címke ") + id;
            row.details = details;
            c.insert(row);
        });
    }

    // Declared before the repository, which is built from its database; members are initialised in
    // this order.
    test::TempDatabase t;
    LocalAuthRepository repo{t.db};
};

TEST_F(LocalAuthRepositoryTest, SignInCases) {
    // Case and surrounding blanks are forgiven in the user name but not in the password. The
    // refusals are alike as well: the caller gets an empty result and can't tell an unknown user
    // from a wrong password.
    const struct {
        const char* name;
        QString username;
        QString password;
        bool accepted;
    } cases[] = {
        {"exact", QStringLiteral("admin"), test::kTestAdminPassword, true},
        {"case and blanks", QStringLiteral("  Admin \t"), test::kTestAdminPassword, true},
        {"upper case", QStringLiteral("ADMIN"), test::kTestAdminPassword, true},
        {"trailing space in password", QStringLiteral("admin"), test::kTestAdminPassword + QLatin1Char(' '), false},
        {"password case", QStringLiteral("admin"), test::kTestAdminPassword.toUpper(), false},
        {"empty password", QStringLiteral("admin"), QString(), false},
        {"unknown user", QStringLiteral("adminx"), test::kTestAdminPassword, false},
        {"empty user", QString(), test::kTestAdminPassword, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole row is kept, so a refused attempt can be compared in every column.
        const auto before = userNamed(QStringLiteral("admin"));
        const size_t auditsBefore = audits().size();
        const auto result = runSync(repo.signIn(c.username, c.password));
        const auto after = userNamed(QStringLiteral("admin"));
        const auto log = audits();
        ASSERT_EQ(result.has_value(), c.accepted);
        if (!c.accepted) {
            // A refused sign-in writes nothing at all.
            EXPECT_EQ(log.size(), auditsBefore);
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(result->username, QStringLiteral("admin"));
        EXPECT_EQ(result->id, after->id);
        EXPECT_EQ(result->role, UserRole::Director);
        EXPECT_TRUE(result->mustChangePassword);
        ASSERT_TRUE(after->lastLoginAt.has_value());
        // One instant goes into both columns. The accepted cases run one after another on the same
        // account, so each has to replace the time left by the one before.
        EXPECT_EQ(*after->lastLoginAt, after->updatedAt);
        EXPECT_NE(after->lastLoginAt, before->lastLoginAt);
        EXPECT_EQ(after->passwordHash, before->passwordHash);
        EXPECT_EQ(after->createdAt, before->createdAt);

        ASSERT_EQ(log.size(), auditsBefore + 1);
        const db::AuditLog& entry = log.back();
        EXPECT_EQ(entry.action, QStringLiteral("LOGIN"));
        EXPECT_EQ(entry.entityType, QStringLiteral("session"));
        // The stored spelling is recorded, also when "ADMIN" or a padded form was typed.
        EXPECT_EQ(entry.entityLabel, QStringLiteral("admin"));
        EXPECT_EQ(entry.details, QStringLiteral("Sikeres bejelentkezés (Intézményvezető)"));
        EXPECT_EQ(entry.userId, std::optional<QString>(after->id));
        EXPECT_EQ(entry.username, QStringLiteral("admin"));
        EXPECT_EQ(entry.userRole, QStringLiteral("director"));
        EXPECT_EQ(entry.userFullName, after->fullName);
        EXPECT_EQ(entry.entityId, std::nullopt);
    }
}

TEST_F(LocalAuthRepositoryTest, InactiveAccountIsRefusedWithRightPassword) {
    insertUser(QStringLiteral("kata"), kFixtureHash, QStringLiteral("clerk"), false);
    const size_t auditsBefore = audits().size();
    // The password is right, so the inactive flag alone causes the refusal, and it looks the same
    // as a wrong password.
    EXPECT_FALSE(runSync(repo.signIn(QStringLiteral("kata"), kFixturePassword)).has_value());
    EXPECT_EQ(audits().size(), auditsBefore);
    EXPECT_FALSE(userNamed(QStringLiteral("kata"))->lastLoginAt.has_value());
}

TEST_F(LocalAuthRepositoryTest, IndependentlyMadeHashesVerify) {
    insertUser(QStringLiteral("kata"), kFixtureHash);
    insertUser(QStringLiteral("regi"), kOldHash, QStringLiteral("auditor"));
    // The password has 12 characters, and left(11) drops just the final 7, so a prefix must not be
    // enough.
    EXPECT_FALSE(runSync(repo.signIn(QStringLiteral("kata"), kFixturePassword.left(11))).has_value());

    const auto kata = runSync(repo.signIn(QStringLiteral("Kata"), kFixturePassword));
    ASSERT_TRUE(kata.has_value());
    EXPECT_EQ(kata->role, UserRole::Clerk);
    EXPECT_FALSE(kata->mustChangePassword);

    // An unknown stored role code signs in as a viewer.
    const auto old = runSync(repo.signIn(QStringLiteral("regi"), kOldPassword));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->role, UserRole::Viewer);
    EXPECT_EQ(audits().back().details, QStringLiteral("Sikeres bejelentkezés (Csak olvasó)"));
    // The entry records the role the session really got, not the stored code "auditor".
    EXPECT_EQ(audits().back().userRole, QStringLiteral("viewer"));
}

TEST_F(LocalAuthRepositoryTest, UndecodableStoredHashFailsWithoutShowingIt) {
    // "*" and "!" are outside the Base64 alphabets while the other parts are well formed, so
    // decoding the key is the step that fails. A damaged hash raises an error instead of counting
    // as a wrong password.
    const QString broken = QStringLiteral("pbkdf2_sha256$100000$QmFyYWNrLU5pZG9yYS1zYQ==$not*base64!");
    insertUser(QStringLiteral("kata"), broken);
    const size_t auditsBefore = audits().size();
    try {
        runSync(repo.signIn(QStringLiteral("kata"), kFixturePassword));
        // FAIL() returns from the test and doesn't throw by default, so the handler below can't
        // swallow it.
        FAIL() << "expected a failure";
    } catch (const AppError& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("not*base64")));
        EXPECT_FALSE(e.message().contains(kFixturePassword));
    }
    EXPECT_EQ(audits().size(), auditsBefore);
}

TEST_F(LocalAuthRepositoryTest, CreateUserStoresNormalisedActiveAccount) {
    // The blanks at both ends are deliberate: the user name and the full name are trimmed, and
    // this text must not be.
    const QString password = QStringLiteral(" jelszó 123 ");
    runSync(
        repo.createUser(QStringLiteral("  Teszt.Elek "), QStringLiteral("  Teszt Elek  "), password, UserRole::Clerk));
    const auto u = userNamed(QStringLiteral("teszt.elek"));
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->fullName, QStringLiteral("Teszt Elek"));
    EXPECT_EQ(u->role, QStringLiteral("clerk"));
    EXPECT_TRUE(u->isActive);
    EXPECT_TRUE(u->mustChangePassword);
    EXPECT_FALSE(u->lastLoginAt.has_value());
    EXPECT_EQ(u->createdAt, u->updatedAt);
    // As in the fixture text above: 13 characters for the scheme, 6 for the count, 24 for a
    // 16-byte salt, 44 for a 32-byte key and 3 separators make 90.
    EXPECT_EQ(u->passwordHash.size(), 90);
    // The password is hashed exactly as passed.
    EXPECT_TRUE(PasswordHasher::verifyPassword(password, u->passwordHash));
    EXPECT_FALSE(PasswordHasher::verifyPassword(password.trimmed(), u->passwordHash));
    EXPECT_TRUE(runSync(repo.signIn(QStringLiteral("TESZT.elek"), password)).has_value());
}

TEST_F(LocalAuthRepositoryTest, DuplicateUserNameIsRefusedInAnyCase) {
    runSync(repo.createUser(QStringLiteral("kata"), QStringLiteral("Kiss Kata"), QStringLiteral("elso-jelszo"),
                            UserRole::Clerk));
    const QString secondPassword = QStringLiteral("masodik-jelszo");
    // The three spellings all normalise to "kata". The refusal comes from the unique column in the
    // database, which is why an SqlError naming users.username is expected. The failed insert
    // carried the new hash, so the message is checked for leaks too.
    for (const QString& name : {QStringLiteral("kata"), QStringLiteral(" KATA "), QStringLiteral("Kata")}) {
        try {
            runSync(repo.createUser(name, QStringLiteral("Másik Kata"), secondPassword, UserRole::Viewer));
            FAIL() << "accepted " << name.toStdString();
        } catch (const db::SqlError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Adatbázishiba")));
            EXPECT_TRUE(e.message().contains(QStringLiteral("users.username")));
            EXPECT_FALSE(e.message().contains(secondPassword));
            EXPECT_FALSE(e.message().contains(QStringLiteral("pbkdf2")));
        }
    }
    const auto users = runSync(repo.listUsers());
    EXPECT_EQ(users.size(), 2u);
    EXPECT_EQ(userNamed(QStringLiteral("kata"))->fullName, QStringLiteral("Kiss Kata"));
}

TEST_F(LocalAuthRepositoryTest, ListUsersByNameIncludingInactive) {
    insertUser(QStringLiteral("zoli"), kFixtureHash, QStringLiteral("viewer"), false);
    insertUser(QStringLiteral("bela"), kFixtureHash);
    insertUser(QStringLiteral("Ádám"), kFixtureHash); // a legacy row; bytes order after ASCII
    // In UTF-8 "Á" begins with the byte C3 (hex), above the 7A of "z", so the plain byte order
    // puts it last and not next to "a".
    const auto users = runSync(repo.listUsers());
    QStringList names;
    for (const auto& u : users) names << u.username;
    EXPECT_EQ(names, (QStringList{QStringLiteral("admin"), QStringLiteral("bela"), QStringLiteral("zoli"),
                                  QStringLiteral("Ádám")}));
    // The listed rows include the password hash, so a caller that hands them on whole passes the
    // hash along.
    EXPECT_FALSE(users[0].passwordHash.isEmpty());
}

TEST_F(LocalAuthRepositoryTest, UpdateUserChangesOnlyItsColumns) {
    runSync(repo.createUser(QStringLiteral("kata"), QStringLiteral("Kiss Kata"), QStringLiteral("jelszo-1"),
                            UserRole::Clerk));
    // Signing in first gives lastLoginAt a value, so the later comparison isn't between two empty
    // ones.
    ASSERT_TRUE(runSync(repo.signIn(QStringLiteral("kata"), QStringLiteral("jelszo-1"))).has_value());
    const auto before = *userNamed(QStringLiteral("kata"));

    runSync(repo.updateUser(before.id, QStringLiteral("  Nagy Kata "), UserRole::Director, false));
    const auto after = *userNamed(QStringLiteral("kata"));
    EXPECT_EQ(after.fullName, QStringLiteral("Nagy Kata"));
    EXPECT_EQ(after.role, QStringLiteral("director"));
    EXPECT_FALSE(after.isActive);
    // The times are ISO texts in UTC, which sort like the instants they name. Equal is allowed,
    // because two quick writes can fall into the same instant.
    EXPECT_GE(after.updatedAt, before.updatedAt);
    EXPECT_EQ(after.username, before.username);
    EXPECT_EQ(after.passwordHash, before.passwordHash);
    EXPECT_EQ(after.mustChangePassword, before.mustChangePassword);
    EXPECT_EQ(after.lastLoginAt, before.lastLoginAt);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_FALSE(runSync(repo.signIn(QStringLiteral("kata"), QStringLiteral("jelszo-1"))).has_value());

    runSync(repo.updateUser(before.id, QStringLiteral("Nagy Kata"), UserRole::Director, true));
    // Switching the account on again is enough; the old password still works because the hash was
    // left alone.
    EXPECT_TRUE(runSync(repo.signIn(QStringLiteral("kata"), QStringLiteral("jelszo-1"))).has_value());

    const auto users = runSync(repo.listUsers());
    // An unknown id is neither an error nor an insert. The two full lists are compared to show
    // that no row moved.
    runSync(repo.updateUser(QStringLiteral("no-such-id"), QStringLiteral("X"), UserRole::Viewer, false));
    EXPECT_EQ(runSync(repo.listUsers()), users);
}

// The main machine's server must hear of every account change: it ends the sessions of a switched-off one.
TEST_F(LocalAuthRepositoryTest, EveryAccountChangeIsReported) {
    // Declared before the repository, because the callback keeps a reference to it.
    std::vector<QString> heard;
    LocalAuthRepository reporting(t.db, [&](const QString& kind, const std::optional<QString>& id) {
        // The report names the kind of data that changed and leaves out which account it was.
        EXPECT_FALSE(id.has_value());
        heard.push_back(kind);
    });
    runSync(reporting.createUser(QStringLiteral("kata"), QStringLiteral("Kiss Kata"), QStringLiteral("jelszo-1"),
                                 UserRole::Clerk));
    const QString id = userNamed(QStringLiteral("kata"))->id;
    runSync(reporting.updateUser(id, QStringLiteral("Kiss Kata"), UserRole::Clerk, false));
    runSync(reporting.changePassword(id, QStringLiteral("jelszo-2"), true));
    // One report each for the creation, the update and the password change. The listing that
    // follows only reads and must not add a fourth.
    EXPECT_EQ(heard, std::vector<QString>(3, QStringLiteral("users")));
    runSync(reporting.listUsers());
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(LocalAuthRepositoryTest, ChangePasswordReplacesHashAndFlag) {
    const auto admin = *userNamed(QStringLiteral("admin"));
    runSync(repo.changePassword(admin.id, QStringLiteral("Uj-Jelszo-9"), false));
    const auto after = *userNamed(QStringLiteral("admin"));
    EXPECT_FALSE(after.mustChangePassword);
    EXPECT_NE(after.passwordHash, admin.passwordHash);
    EXPECT_GE(after.updatedAt, admin.updatedAt);
    EXPECT_FALSE(runSync(repo.signIn(QStringLiteral("admin"), test::kTestAdminPassword)).has_value());
    const auto signedIn = runSync(repo.signIn(QStringLiteral("admin"), QStringLiteral("Uj-Jelszo-9")));
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_FALSE(signedIn->mustChangePassword);

    // The same password with the other flag: the flag follows the argument, not whether the
    // password is a new one.
    runSync(repo.changePassword(admin.id, QStringLiteral("Uj-Jelszo-9"), true));
    EXPECT_TRUE(userNamed(QStringLiteral("admin"))->mustChangePassword);
}

TEST_F(LocalAuthRepositoryTest, LogAuditActorFields) {
    // Without an actor the entry is signed by the system, which has a name and a role but no user
    // id.
    runSync(repo.logAudit(QStringLiteral("SETTINGS_UPDATE"), QStringLiteral("network_pair"), QString(), QString()));
    const AuthenticatedUser actor{QStringLiteral("u-7"), QStringLiteral("kata"), QStringLiteral("Kiss Kata"),
                                  UserRole::Clerk, false};
    runSync(repo.logAudit(QStringLiteral("UPDATE"), QStringLiteral("child"), QStringLiteral("Kis Pál (Ny.sz. 4)"),
                          QStringLiteral("Adatok módosítva"), actor, QStringLiteral("child-4")));
    const auto log = runSync(repo.listAuditLogs());
    ASSERT_EQ(log.size(), 2u);
    // The list is newest first, so index 1 is the entry written first. A fresh database has no
    // entries of its own, hence exactly two.
    const db::AuditLog& system = log[1];
    EXPECT_EQ(system.userId, std::nullopt);
    EXPECT_EQ(system.username, QStringLiteral("system"));
    EXPECT_EQ(system.userFullName, QStringLiteral("Rendszer"));
    EXPECT_EQ(system.userRole, QStringLiteral("system"));
    EXPECT_EQ(system.entityId, std::nullopt);
    EXPECT_EQ(system.entityLabel, QString());
    EXPECT_EQ(system.details, QString());
    EXPECT_FALSE(HuDateUtils::parseIso(system.timestamp) == std::nullopt);

    const db::AuditLog& byUser = log[0];
    EXPECT_EQ(byUser.userId, std::optional<QString>(QStringLiteral("u-7")));
    EXPECT_EQ(byUser.username, QStringLiteral("kata"));
    EXPECT_EQ(byUser.userFullName, QStringLiteral("Kiss Kata"));
    EXPECT_EQ(byUser.userRole, QStringLiteral("clerk"));
    EXPECT_EQ(byUser.action, QStringLiteral("UPDATE"));
    EXPECT_EQ(byUser.entityType, QStringLiteral("child"));
    EXPECT_EQ(byUser.entityId, std::optional<QString>(QStringLiteral("child-4")));
    EXPECT_EQ(byUser.entityLabel, QStringLiteral("Kis Pál (Ny.sz. 4)"));
    EXPECT_EQ(byUser.details, QStringLiteral("Adatok módosítva"));
    EXPECT_NE(byUser.id, system.id);
}

TEST_F(LocalAuthRepositoryTest, ListAuditLogsFilters) {
    // Twelve entries, one second apart: e00 oldest … e11 newest.
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0'));
        // Every third entry, e00, e03, e06 and e09, belongs to kata and the rest to bela; even
        // numbers are PRINT and odd ones UPDATE. Kata's prints are therefore e00 and e06.
        insertAudit(id, QStringLiteral("2024-03-05T08:00:%1.000Z").arg(i, 2, 10, QLatin1Char('0')),
                    i % 3 == 0 ? QStringLiteral("kata") : QStringLiteral("bela"),
                    i % 2 == 0 ? QStringLiteral("PRINT") : QStringLiteral("UPDATE"),
                    i == 4 ? QStringLiteral("Szerződés nyomtatása ÉVES") : QStringLiteral("Adat"));
    }
    // The limit picks the newest rows first, and the filters then work on those. With a limit of 2
    // only e11 and e10 are looked at, both bela's, so a filter for kata finds nothing. With 3, e09
    // is read too and drops out of the search for bela, which leaves two. SQLite itself takes a
    // negative limit as none at all, whereas here it has to read nothing.
    const struct {
        const char* name;
        QString search;
        std::optional<QString> action;
        std::optional<QString> username;
        int limit;
        QStringList expected;
    } cases[] = {
        {"all, newest first",
         {},
         {},
         {},
         500,
         {"e11", "e10", "e09", "e08", "e07", "e06", "e05", "e04", "e03", "e02", "e01", "e00"}},
        {"limit", {}, {}, {}, 3, {"e11", "e10", "e09"}},
        {"limit zero", {}, {}, {}, 0, {}},
        {"negative limit reads nothing", {}, {}, {}, -1, {}},
        {"empty filters filter nothing", QStringLiteral("   "), QString(), QString(), 2, {"e11", "e10"}},
        {"user exact", {}, {}, QStringLiteral("kata"), 500, {"e09", "e06", "e03", "e00"}},
        {"user is case-sensitive", {}, {}, QStringLiteral("Kata"), 500, {}},
        {"action exact", {}, QStringLiteral("PRINT"), QStringLiteral("kata"), 500, {"e06", "e00"}},
        {"search ignores case and blanks", QStringLiteral("  szerződés NYOMTATÁSA  "), {}, {}, 500, {"e04"}},
        {"search accented upper case", QStringLiteral("éves"), {}, {}, 500, {"e04"}},
        {"search full name", QStringLiteral("név bela"), {}, {}, 3, {"e11", "e10"}},
        {"search entity label", QStringLiteral("címke e07"), {}, {}, 500, {"e07"}},
        {"search entity type", QStringLiteral("CHILD"), {}, {}, 2, {"e11", "e10"}},
        {"search across columns", QStringLiteral("kata név kata"), {}, {}, 500, {"e09", "e06", "e03", "e00"}},
        {"filters apply to the newest rows only", {}, {}, QStringLiteral("kata"), 2, {}},
    };
    // The search sees the columns as one text joined by blanks: "kata név kata" matches the user
    // name "kata" followed by the full name "Név kata". Case is ignored for accented letters too,
    // so "éves" finds "ÉVES".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = runSync(repo.listAuditLogs(c.search, c.action, c.username, c.limit));
        // Collected in the order returned, so the comparison checks the sorting as well as the
        // selection.
        QStringList ids;
        for (const auto& r : rows) ids << r.id;
        EXPECT_EQ(ids, c.expected);
    }
}

TEST_F(LocalAuthRepositoryTest, EntriesOfOneInstantComeNewestWrittenFirst) {
    const QString same = QStringLiteral("2024-03-05T08:00:00.000Z");
    insertAudit(QStringLiteral("first"), same, QStringLiteral("kata"), QStringLiteral("PRINT"), QString());
    insertAudit(QStringLiteral("second"), same, QStringLiteral("kata"), QStringLiteral("PRINT"), QString());
    // Written last but one millisecond earlier, so it has to come last: the time decides first,
    // and the order of writing only between equal times.
    insertAudit(QStringLiteral("older"), QStringLiteral("2024-03-05T07:59:59.999Z"), QStringLiteral("kata"),
                QStringLiteral("PRINT"), QString());
    // With the limit of 2 the tie is broken inside the limited query as well, so the row that
    // falls away is the older one.
    for (int limit : {3, 2}) {
        QStringList ids;
        for (const auto& r : runSync(repo.listAuditLogs(QString(), std::nullopt, std::nullopt, limit))) ids << r.id;
        EXPECT_EQ(ids, (QStringList{"second", "first", "older"}.mid(0, limit)));
    }
}

TEST_F(LocalAuthRepositoryTest, FilterOlderThanTheLimitFindsNothing) {
    job([](db::SqlConnection& c) {
        // One transaction for the 600 rows spares a commit for each of them.
        c.transaction([&] {
            for (int i = 0; i < 600; ++i) {
                // One entry per second, from 00:00:00 for a0 to 00:09:59 for a599. The first 100,
                // a0 to a99, are the ones under "regi".
                const QString ts = QStringLiteral("2024-01-01T00:%1:%2.000Z")
                                       .arg(i / 60, 2, 10, QLatin1Char('0'))
                                       .arg(i % 60, 2, 10, QLatin1Char('0'));
                auto row = db::AuditLogsCompanion::insert(
                    QStringLiteral("a%1").arg(i), ts, i < 100 ? QStringLiteral("regi") : QStringLiteral("uj"),
                    QStringLiteral("clerk"), QStringLiteral("UPDATE"), QStringLiteral("child"));
                c.insert(row);
            }
        });
    });
    // The default limit of 500 reaches from a599 back to a100, just short of the entries of
    // "regi". A limit of 600 takes those in as well and finds all 100.
    EXPECT_EQ(runSync(repo.listAuditLogs()).size(), 500u);
    EXPECT_TRUE(runSync(repo.listAuditLogs(QString(), std::nullopt, QStringLiteral("regi"))).empty());
    EXPECT_EQ(runSync(repo.listAuditLogs(QString(), std::nullopt, QStringLiteral("regi"), 600)).size(), 100u);
}

TEST_F(LocalAuthRepositoryTest, NoSecretReachesTheAuditLog) {
    const QString created = QStringLiteral("Titkos-Uj-Jelszo");
    const QString changed = QStringLiteral("Masik-Titok-42");
    runSync(repo.createUser(QStringLiteral("kata"), QStringLiteral("Kiss Kata"), created, UserRole::Clerk));
    // Taken before the password change, so the old hash and the new one can both be looked for
    // below.
    const auto kata = *userNamed(QStringLiteral("kata"));
    ASSERT_TRUE(runSync(repo.signIn(QStringLiteral("kata"), created)).has_value());
    runSync(repo.changePassword(kata.id, changed, false));
    ASSERT_TRUE(runSync(repo.signIn(QStringLiteral("kata"), changed)).has_value());
    EXPECT_FALSE(runSync(repo.signIn(QStringLiteral("kata"), QStringLiteral("rossz-Titok"))).has_value());
    // A password typed into the user-name field must not be recorded either.
    EXPECT_FALSE(runSync(repo.signIn(changed, changed)).has_value());

    const QString hash = userNamed(QStringLiteral("kata"))->passwordHash;
    for (const auto& entry : audits()) {
        // The whole entry is turned into JSON text, so a secret is found in whichever column it
        // might sit.
        const QString all = entry.toJson().dump().c_str();
        for (const QString& secret :
             {created, changed, QStringLiteral("rossz-Titok"), hash, kata.passwordHash, QStringLiteral("pbkdf2")})
            EXPECT_FALSE(all.contains(secret)) << all.toStdString();
    }
    // The two successful sign-ins. Creating the account and changing its password write no entry
    // themselves, so recording those is up to the caller through logAudit.
    EXPECT_EQ(audits().size(), 2u);
}

TEST_F(LocalAuthRepositoryTest, DefaultAdminPasswordOnFreshDatabase) {
    EXPECT_TRUE(runSync(repo.hasDefaultAdminPassword()));
}

TEST(LocalAuthRepositoryDefaultAdmin, FalseOnceTheInitialPasswordNoLongerApplies) {
    using Change = std::function<void(LocalAuthRepository&, AppDatabase&, const db::User& admin)>;
    // Three ways the initial password can stop working: another password, a switched-off account
    // and no account at all. The last goes straight to the database and deletes the row there.
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"password changed",
         [](LocalAuthRepository& repo, AppDatabase&, const db::User& a) {
             runSync(repo.changePassword(a.id, QStringLiteral("Mas-Jelszo-1"), false));
         }},
        {"admin inactive",
         [](LocalAuthRepository& repo, AppDatabase&, const db::User& a) {
             runSync(repo.updateUser(a.id, a.fullName, UserRole::Director, false));
         }},
        {"no admin",
         [](LocalAuthRepository&, AppDatabase& db, const db::User& a) {
             runSync(db.run([id = a.id](db::SqlConnection& c) {
                 c.deleteWhere(db::User::table(), QStringLiteral("\"id\" = ?"), {id});
             }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A database of its own for each case, since the changes would otherwise add up.
        test::TempDatabase t;
        LocalAuthRepository repo(t.db);
        const auto admin = runSync(t.db->run([](db::SqlConnection& conn) {
            return conn.selectOne<db::User>(QStringLiteral("WHERE \"username\" = ?"), {QStringLiteral("admin")});
        }));
        ASSERT_TRUE(admin.has_value());
        // Must be true before the change, so that the false afterwards can be put down to it.
        ASSERT_TRUE(runSync(repo.hasDefaultAdminPassword()));
        c.change(repo, *t.db, *admin);
        EXPECT_FALSE(runSync(repo.hasDefaultAdminPassword()));
    }
}

TEST(LocalAuthRepositoryConfig, WithoutConfiguredInitialPasswordAnswersFalse) {
    // Declared first and so destroyed last, after the repository and the database using a file in
    // it are gone.
    QTemporaryDir dir;
    // Shared with the function given to the database, so the test can change the configured
    // password later while the stored hash stays as it is.
    auto configured = std::make_shared<std::optional<QString>>(QStringLiteral("Kezdo-Jelszo-1"));
    auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                            [configured] { return *configured; });
    LocalAuthRepository repo(db);
    EXPECT_TRUE(runSync(repo.hasDefaultAdminPassword()));
    // Unset and empty are treated alike: without a configured password there is nothing to compare
    // the stored hash with.
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional<QString>(QString())}) {
        *configured = value;
        EXPECT_FALSE(runSync(repo.hasDefaultAdminPassword()));
    }
    *configured = QStringLiteral("Masik-Jelszo");
    // A password is configured again, but not the one the account was made with, so the hash
    // doesn't match.
    EXPECT_FALSE(runSync(repo.hasDefaultAdminPassword()));
}

} // namespace
} // namespace nidora
