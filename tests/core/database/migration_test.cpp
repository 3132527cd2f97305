/*
 * Checks what opening a database does to its file, and how the worker behind it runs jobs.
 * AppDatabase touches the file only when its first job runs, so a test can build an old file or
 * set a hook after creating the object, and then start the open with any query. The state on the
 * disk is read through a separate RawFile, after t.db has been reset.
 */
#include "core/database/app_database.h"
#include "core/database/migration.h"
#include "core/database/schema.h"
#include "core/database/tables.h"
#include "support/async_test.h"
#include "support/old_schema_file.h"
#include "support/temp_database.h"

#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace nidora;
using namespace nidora::db;
using nidora::test::runSync;
using nidora::test::TempDatabase;

namespace {

using nidora::test::buildOldFile;
using nidora::test::RawFile;

// Runs the statement on the database's worker and waits for it. The first call on a new
// AppDatabase also creates or migrates the file, and errors of that step come out here.
qint64 countRows(AppDatabase& db, const QString& sql) {
    return runSync(db.run([sql](SqlConnection& c) { return c.scalarInt(sql); }));
}

} // namespace

TEST(Migration, NewFileHoldsSchemaSettingsAdminAndLookups) {
    TempDatabase t;
    EXPECT_FALSE(QFile::exists(t.path())); // nothing touched before the first statement
    // The current schema version, which every upgrade below has to reach too.
    EXPECT_EQ(countRows(*t.db, QStringLiteral("PRAGMA user_version")), 4);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM app_settings")), 5);
    EXPECT_EQ(
        countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'admin' AND role = 'director' "
                                        "AND is_active = 1 AND must_change_password = 1")),
        1);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM enrollment_reasons WHERE legacy_id = sort_order")),
              26);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM fee_exemption_reasons WHERE category = 'meal'")),
              8);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM fee_exemption_reasons WHERE category = 'care'")),
              6);
    // One seed operation stamps all its rows with one timestamp.
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(DISTINCT created_at) FROM enrollment_reasons")), 1);
    // Lets go of the database, so the checks that follow see what was really written to the file.
    t.db.reset();

    RawFile f(t.path());
    EXPECT_EQ(f.tables().size(), 19);
    // WAL mode is stored in the file itself, so a fresh connection sees it without setting it.
    EXPECT_EQ(f.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'")), 1);
    // The administrator's password is stored hashed only.
    EXPECT_EQ(f.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE password_hash LIKE 'pbkdf2_sha256$100000$%' "
                                      "AND instr(password_hash, 'Teszt-Admin-1') = 0")),
              1);
}

TEST(Migration, ReopeningAddsNothing) {
    TempDatabase t;
    countRows(*t.db, QStringLiteral("SELECT 1"));
    // Supplies no password: a file that already has its administrator must open without one. The
    // new object is made before the old one is released, which is harmless as it opens nothing
    // yet.
    t.db = std::make_shared<AppDatabase>(t.path(), [] { return std::optional<QString>(); });
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM users")), 1);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM enrollment_reasons")), 26);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM app_settings")), 5);
}

TEST(Migration, OlderVersionsUpgrade) {
    struct Case {
        int version;
    };
    // Version 4 is already current, and 7 lies above it; both must end at 4 like the older ones.
    for (Case c : {Case{1}, Case{2}, Case{3}, Case{4}, Case{7}}) {
        SCOPED_TRACE(c.version);
        TempDatabase t;
        // Must come before the first query, which would otherwise create a new file at this path.
        buildOldFile(t.path(), c.version);
        EXPECT_EQ(countRows(*t.db, QStringLiteral("PRAGMA user_version")), 4);
        // The one child in the built file survives, and the added column is empty for it.
        EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM children WHERE authorized_pickup IS NULL")), 1);
        // Settings of an existing file are left alone: no defaults are added.
        EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM app_settings")), 1);
        EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'admin'")), 1);
        EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM enrollment_reasons")), 26);
        t.db.reset();
        RawFile f(t.path());
        EXPECT_EQ(f.tables().size(), 19);
        EXPECT_TRUE(f.hasColumn(QStringLiteral("children"), QStringLiteral("authorized_pickup")));
    }
}

TEST(Migration, LookupsAreRefilledOnlyWhenTablesAreEmpty) {
    TempDatabase t;
    countRows(*t.db, QStringLiteral("SELECT 1"));
    t.db.reset();
    {
        RawFile f(t.path());
        f.exec(QStringLiteral("DELETE FROM fee_exemption_reasons"));
        // Marks all rows as deleted but keeps them, while the other table is really emptied; only
        // the emptied one may be filled again.
        f.exec(QStringLiteral("UPDATE enrollment_reasons SET deleted_at = '2024-01-01T00:00:00.000Z'"));
    }
    t.db = std::make_shared<AppDatabase>(t.path(), [] { return std::optional<QString>(); });
    // 8 meal and 6 care reasons, as in a new file.
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM fee_exemption_reasons")), 14);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM enrollment_reasons")),
              26); // soft-deleted rows count
}

TEST(Migration, FailedUpgradeLeavesFileUnchangedAndOpensNextTime) {
    TempDatabase t;
    buildOldFile(t.path(), 1);
    // Breaks the upgrade in the middle, at the step that adds the column.
    t.db->setMigrationHookForTesting([](const QString& step) {
        if (step == QLatin1String("add authorized_pickup")) throw AppError(QStringLiteral("Szimulált hiba"));
    });
    for (int attempt = 0; attempt < 2; ++attempt) { // the failure is sticky
        try {
            countRows(*t.db, QStringLiteral("SELECT 1"));
            ADD_FAILURE() << "the open should have failed";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Szimulált hiba"));
        }
    }
    t.db.reset();
    {
        RawFile f(t.path());
        EXPECT_EQ(f.scalar(QStringLiteral("PRAGMA user_version")), 1);
        // A completed upgrade would have this table, so its absence shows that steps other than
        // the failing one were not kept either.
        EXPECT_FALSE(f.tables().contains(QStringLiteral("users")));
        EXPECT_FALSE(f.hasColumn(QStringLiteral("children"), QStringLiteral("authorized_pickup")));
    }
    // A new object has no hook. The password is needed because the version 1 file has no users
    // table and so no administrator yet.
    t.db = std::make_shared<AppDatabase>(t.path(),
                                         [] { return std::optional<QString>(nidora::test::kTestAdminPassword); });
    EXPECT_EQ(countRows(*t.db, QStringLiteral("PRAGMA user_version")), 4);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM users")), 1);
}

TEST(Migration, NewFileWithoutInitialPasswordFailsAndWritesNothing) {
    // A database whose password source has nothing to give.
    TempDatabase t(std::nullopt);
    try {
        countRows(*t.db, QStringLiteral("SELECT 1"));
        ADD_FAILURE() << "the open should have failed";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("kezdeti jelszava")));
    }
    t.db.reset();
    RawFile f(t.path());
    // 0 is what SQLite reports for a file whose version was never set.
    EXPECT_EQ(f.scalar(QStringLiteral("PRAGMA user_version")), 0);
    EXPECT_TRUE(f.tables().isEmpty());
}

TEST(Worker, RunsJobsInOrderOnOneThreadAndFailsAfterClose) {
    TempDatabase t;
    // Neither container has a lock: the jobs write them on the worker, and the test reads them
    // only after every future has finished.
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 50; ++i)
        futures.push_back(t.db->submit([&order, &threads, i](SqlConnection&) {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
    for (auto& f : futures) f.waitForFinished();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(threads.size(), 1u);
    // The worker is a thread of its own, not the caller's.
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));

    runSync(t.db->close());
    // A closed database refuses further jobs instead of opening the file again.
    EXPECT_THROW(countRows(*t.db, QStringLiteral("SELECT 1")), AppError);
}

TEST(Worker, JobExceptionsKeepTheirType) {
    TempDatabase t;
    struct Special : AppError {
        Special() : AppError(QStringLiteral("különleges")) {}
    };
    // Special must arrive as itself and not cut down to AppError, since callers choose their
    // handling by type.
    EXPECT_THROW(runSync(t.db->run([](SqlConnection&) -> int { throw Special(); })), Special);
    EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT 2")), 2); // the worker goes on
}

TEST(Migration, AMissingInitialPasswordIsNamedForItsCaseAndTheNextJobOpensAgain) {
    struct Case {
        const char* name;
        int version;    // 0: a new file
        bool dropAdmin; // a current file whose "admin" row was removed outside the program
        AdminSeed seed;
        const char* words; // what the message says cannot be done
    };
    const Case cases[] = {
        {"new file", 0, false, AdminSeed::NewDatabase, "az adatbázis nem hozható létre"},
        {"version 1", 1, false, AdminSeed::Upgrade, "nem frissíthető"},
        {"admin removed", 4, true, AdminSeed::MissingAdmin, "a hiányzó „admin” fiók nem hozható létre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the password source, which reads it at each call, so a value set later is
        // seen by the same AppDatabase.
        auto password = std::make_shared<std::optional<QString>>();
        TempDatabase t;
        t.db = std::make_shared<AppDatabase>(t.path(), [password] { return *password; });
        if (c.version > 0) buildOldFile(t.path(), c.version);
        // Leaves a users table that is not empty but has no "admin" row.
        if (c.dropAdmin) {
            RawFile f(t.path());
            f.exec(QStringLiteral("INSERT INTO users (id, username, full_name, role, password_hash, created_at, "
                                  "updated_at) VALUES ('u1', 'kata', 'Kiss Kata', 'clerk', 'x', 'x', 'x')"));
        }
        try {
            countRows(*t.db, QStringLiteral("SELECT 1"));
            ADD_FAILURE() << "the open should have failed";
        } catch (const InitialAdminPasswordMissing& e) {
            // The seed tells the three situations apart without reading the message.
            EXPECT_EQ(e.seed(), c.seed);
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.words))) << e.message().toStdString();
        }
        // Supplied meanwhile (as the first-start dialog does): the next job opens and migrates.
        *password = nidora::test::kTestAdminPassword;
        // Still the same object: a missing password does not stick, unlike the failed migration
        // step above.
        EXPECT_EQ(countRows(*t.db, QStringLiteral("PRAGMA user_version")), 4);
        EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'admin'")), 1);
        // The failed first open and the later upgrade must not cost the old file its child.
        if (c.version == 1) {
            EXPECT_EQ(countRows(*t.db, QStringLiteral("SELECT COUNT(*) FROM children")), 1);
        }
    }
}
