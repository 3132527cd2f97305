/*
 * Provokes SQLite failures and checks that they reach the user as SqlError with Hungarian wording.
 * The first test hands result codes straight to SqlError; the others make a SqlConnection fail for
 * real, through a lock, a full tmpfs, a read-only file or a file that is no database. Where a
 * TempDatabase supplies the file, the test runs one query through db and resets it before opening
 * plain connections on the same path. Mounting and the use of /proc tie the tests to Linux.
 */
#include "core/database/app_database.h"
#include "core/database/sqlite.h"
#include "support/async_test.h"
#include "support/file_modes.h"
#include "support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/mount.h>

using namespace nidora;
using namespace nidora::db;
using nidora::test::ModesApplyToRoot;
using nidora::test::setMode;
using nidora::test::TempDatabase;

namespace {

// Listing the folder takes a descriptor of its own, which is counted too; the figure is meant for
// comparing two calls, not as an exact total.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Whatever a user meets reads as Hungarian advice; SQLite's own text stays in details().
void expectHungarian(const SqlError& e, const char* cause, const QString& sqliteText) {
    EXPECT_TRUE(e.message().startsWith(SqlError::sentence(e.code()))) << e.message().toStdString();
    // The cause is compared without its first character, so the message may start it with a
    // capital: of "betelt a lemez" only "etelt a lemez" has to appear.
    EXPECT_TRUE(e.message().contains(QString::fromUtf8(cause).mid(1))) << e.message().toStdString();
    EXPECT_FALSE(e.message().contains(sqliteText)) << e.message().toStdString();
    EXPECT_EQ(e.details(), sqliteText);
}

// A small folder that really fills up: a tmpfs of a few pages. Needs the right to mount.
struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    SmallDisk() {
        // A refused mount throws nothing and leaves mounted false, which the test reads to skip
        // itself.
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=96k,mode=0700") == 0;
    }
    // This body runs before dir is destroyed, so the tmpfs is detached by the time QTemporaryDir
    // removes the folder.
    ~SmallDisk() {
        if (mounted) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
};

} // namespace

TEST(SqlErrors, TheCodesAUserMeetsBecomeSentencesThatSayWhatToDo) {
    struct Case {
        int code;
        const char* sqliteText;
        const char* cause; // empty: no meaning of its own, the message keeps the technical text
    };
    const Case cases[] = {
        {SQLITE_BUSY, "database is locked", "az adatbázist egy másik program használja"},
        {SQLITE_LOCKED, "database table is locked", "az adatbázist egy másik program használja"},
        {SQLITE_BUSY_SNAPSHOT, "database is locked", "az adatbázist egy másik program használja"},
        {SQLITE_READONLY, "attempt to write a readonly database", "nincs írási jogosultság az adatbázisfájlhoz"},
        {SQLITE_READONLY_DBMOVED, "attempt to write a readonly database",
         "nincs írási jogosultság az adatbázisfájlhoz"},
        {SQLITE_PERM, "access permission denied", "nincs írási jogosultság az adatbázisfájlhoz"},
        {SQLITE_FULL, "database or disk is full", "betelt a lemez"},
        {SQLITE_IOERR_WRITE, "disk I/O error", "a lemez olvasása vagy írása nem sikerült"},
        {SQLITE_IOERR_SHORT_READ, "disk I/O error", "a lemez olvasása vagy írása nem sikerült"},
        {SQLITE_CORRUPT, "database disk image is malformed", "az adatbázisfájl megsérült"},
        {SQLITE_NOTADB, "file is not a database", "a fájl nem a program adatbázisa, vagy megsérült"},
        {SQLITE_CANTOPEN, "unable to open database file",
         "a fájl nem nyitható meg (nincs hozzá jogosultság, vagy egy mappa áll a helyén)"},
        {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: users.username", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqliteText);
        const SqlError e(c.code, QString::fromUtf8(c.sqliteText));
        EXPECT_EQ(SqlError::cause(c.code), QString::fromUtf8(c.cause));
        EXPECT_EQ(e.code(), c.code);
        // An empty cause skips expectHungarian(), which would demand that SQLite's text be absent;
        // here the message is the prefix plus "UNIQUE constraint failed: users.username".
        if (*c.cause == '\0') {
            EXPECT_EQ(e.message(), QStringLiteral("Adatbázishiba: ") + QString::fromUtf8(c.sqliteText));
            continue;
        }
        expectHungarian(e, c.cause, QString::fromUtf8(c.sqliteText));
        EXPECT_FALSE(SqlError::advice(c.code).isEmpty());
    }
}

TEST(SqlErrors, ALockedDatabaseIsReportedInHungarian) {
    TempDatabase t;
    nidora::test::runSync(t.db->run([](SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT 1")); }));
    t.db.reset();

    SqlConnection holder(t.path());
    holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    SqlConnection other(t.path());
    sqlite3_busy_timeout(other.handle(), 0); // no waiting in a test
    try {
        other.exec(QStringLiteral("DELETE FROM app_settings"));
        ADD_FAILURE() << "the write should have been refused";
    } catch (const SqlError& e) {
        // An extended code keeps the primary one in its low byte: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xFF gives 5, SQLITE_BUSY.
        EXPECT_EQ(e.code() & 0xFF, SQLITE_BUSY);
        expectHungarian(e, "az adatbázist egy másik program használja", QStringLiteral("database is locked"));
    }
    holder.exec(QStringLiteral("ROLLBACK"));
}

TEST(SqlErrors, AFullDiskIsReportedInHungarian) {
    SmallDisk disk;
    if (!disk.mounted) GTEST_SKIP() << "mounting a small tmpfs needs root";
    SqlConnection c(QDir(disk.dir.path()).filePath(QStringLiteral("full.sqlite")));
    c.exec(QStringLiteral("CREATE TABLE t (x TEXT)"));
    try {
        // Each row holds 8000 characters, two hex digits per random byte. Twelve rows make 96000
        // bytes and thirteen 104000, more than the 98304 available, so the loop ends long before
        // 1000.
        for (int i = 0; i < 1000; ++i) c.exec(QStringLiteral("INSERT INTO t VALUES (hex(randomblob(4000)))"));
        ADD_FAILURE() << "96 KiB should have filled up";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code() & 0xFF, SQLITE_FULL) << e.details().toStdString();
        expectHungarian(e, "betelt a lemez", QStringLiteral("database or disk is full"));
    }
}

TEST(SqlErrors, AReadOnlyFileIsRefusedBeforeItIsReadAndLeavesNoSideFile) {
    TempDatabase t;
    nidora::test::runSync(t.db->run([](SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT 1")); }));
    t.db.reset();
    // A side file left from the set-up would make the checks at the end meaningless.
    ASSERT_FALSE(QFile::exists(t.path() + QStringLiteral("-wal")));
    ASSERT_TRUE(setMode(t.path(), 0444));
    ModesApplyToRoot modes;
    try {
        SqlConnection c(t.path());
        ADD_FAILURE() << "a read-only file should have been refused";
    } catch (const SqlError& e) {
        // Compared whole, without the mask: this refusal carries the plain code and a message of
        // its own that names the path.
        EXPECT_EQ(e.code(), SQLITE_READONLY);
        EXPECT_EQ(e.message(), QStringLiteral("Az adatbázisfájl nem írható: ") + QDir::toNativeSeparators(t.path()));
    }
    EXPECT_FALSE(QFile::exists(t.path() + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(t.path() + QStringLiteral("-shm")));
}

TEST(SqlErrors, AFailedOpenClosesItsHandle) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not-a-database.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // SQLite opens a file without reading it, so these bytes, which lack its header, are noticed
    // only by the first statement that reads, when the handle already exists.
    file.write(QByteArray(8192, 'x'));
    file.close();

    const int before = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        try {
            // A constructor that throws gets no destructor call, so it has to close the handle
            // itself. One descriptor lost per round would leave 50 more at the end.
            SqlConnection c(path);
            ADD_FAILURE() << "the pragmas should have failed";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.code() & 0xFF, SQLITE_NOTADB);
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}
