/*
 * Checks restoring a backup over the live database, and the copies that backups are made from. A
 * test marks the live data with a probe setting, seals some image into container, and restores it
 * through the service. The hook env.restoreFaults is called with the name of each restore step and
 * can watch, copy files or throw to make that step fail. A restore that gets as far as closing the
 * database closes it for good, so tests that go on afterwards open a new AppDatabase on the same
 * path.
 */
#include "backup_fixture.h"
#include "core/backup/backup_crypto.h"
#include "core/backup/database_snapshot.h"
#include "support/file_modes.h"
#include "support/old_schema_file.h"

#include <sys/stat.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// The live data holds "old" under this key and the image holds "restored", so one read tells which
// database is in place.
const QString kProbe = QStringLiteral("restore_probe");

// Adds makers of good, foreign and outdated images to the backup fixture, along with checks of
// what lies in the database folder.
class RestoreTest : public BackupFixture {
protected:
    // The image of another database whose probe setting says "restored".
    QByteArray otherImage() {
        // Lives in a folder of its own, so it leaves no trace in the listings of tdb's folder.
        TempDatabase other;
        LocalNidoraRepository otherRepo(other.db);
        runSync(otherRepo.saveSetting(kProbe, QStringLiteral("restored")));
        return runSync(DatabaseSnapshot::readImage(other.db));
    }
    // A database of another program: its own tables, and a version number of its own.
    QByteArray foreignImage(int version) {
        const QString path = tdb.dir.filePath(QStringLiteral("foreign.sqlite"));
        {
            // The block ends the connection before the file's bytes are read.
            RawFile f(path);
            f.exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); "
                                  "INSERT INTO notes (text) VALUES ('x'); PRAGMA user_version = %1")
                       .arg(version));
        }
        const QByteArray image = fileBytes(path);
        // Removed at once, or the file would show up in folderEntries().
        QFile::remove(path);
        return image;
    }
    // A file as an older program version left it.
    QByteArray oldImage(int version) {
        const QString path = tdb.dir.filePath(QStringLiteral("old.sqlite"));
        buildOldFile(path, version);
        const QByteArray image = fileBytes(path);
        QFile::remove(path);
        return image;
    }
    QByteArray seal(const QByteArray& image) { return runSync(BackupCrypto::compressAndEncrypt(image, kKey)); }
    // Hidden files count too, since the temporary image's name starts with a dot. Sorting by name
    // makes two listings comparable as plain strings.
    std::string folderEntries() {
        return QDir(tdb.dir.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            .join(QLatin1String(", "))
            .toStdString();
    }
    // Gives back the path of the safety copy. A failed restore throws out of runSync, so tests
    // that expect a failure call the service themselves.
    QString restore(const QString& key = kKey) {
        CloudBackupItem item;
        item.path = QStringLiteral("dev-1/b.enc");
        return runSync(service()->downloadAndRestoreBackup(item, key));
    }
    QStringList restoreFiles() const {
        return QDir(tdb.dir.path())
            .entryList({QStringLiteral(".nidora.sqlite.restore-*.tmp")}, QDir::Files | QDir::Hidden);
    }
    // Needs the probe to have been set to "old" before. A closed database throws AppError, which
    // counts as not open; another value gives false as well.
    bool stillOpen() {
        try {
            return runSync(repo->getSettings()).value(kProbe) == QLatin1String("old");
        } catch (const AppError&) {
            return false;
        }
    }
};

} // namespace

TEST_F(RestoreTest, ReplacesTheFileAndKeepsASafetyCopyOfTheOld) {
    setSetting(kProbe, QStringLiteral("old"));
    const QByteArray image = otherImage();
    container = seal(image);

    // The image is written beside the database; what is written there is the owner's only.
    const mode_t savedMask = ::umask(022);
    // The mask 022 would leave an ordinary new file at 0644, so a mode of 0600 must have been
    // asked for by the restore itself.
    std::vector<mode_t> tempModes;
    // The hook only watches here: it throws nothing, so the restore runs to its end.
    env.restoreFaults = [&](const QString& step) {
        if (step == QLatin1String("write-temp") || step == QLatin1String("rename"))
            tempModes.push_back(modeOf(tdb.dir.filePath(restoreFiles().value(0))));
    };
    const QString safetyCopy = restore();
    ::umask(savedMask);
    // One entry for each of the two steps: the file is private when it is written and still so
    // just before it takes the database's place.
    EXPECT_EQ(tempModes, std::vector<mode_t>({0600, 0600}));
    EXPECT_EQ(modeOf(tdb.path()), 0600u);
    EXPECT_TRUE(QFileInfo(safetyCopy).fileName().startsWith(QLatin1String("nidora_before_restore_")));
    EXPECT_EQ(QFileInfo(safetyCopy).absolutePath(), QFileInfo(tdb.path()).absolutePath());
    EXPECT_EQ(settingInFile(safetyCopy, kProbe), QStringLiteral("old"));
    // Equal byte for byte: the image became the database file without any page being rewritten.
    EXPECT_EQ(fileBytes(tdb.path()), image);
    // The complete listing also proves that no temporary image and no -wal or -shm file stayed
    // behind.
    EXPECT_EQ(folderEntries(), "nidora.sqlite, " + QFileInfo(safetyCopy).fileName().toStdString());

    // The old database object is closed for good; a new one opens the restored data.
    EXPECT_EQ(failureOf(repo->getSettings()),
              QStringLiteral("Az adatbázis le van zárva; a program újraindítása szükséges."));
    auto reopened =
        std::make_shared<AppDatabase>(tdb.path(), [] { return std::optional<QString>(kTestAdminPassword); });
    EXPECT_EQ(runSync(LocalNidoraRepository(reopened).getSettings()).value(kProbe), QStringLiteral("restored"));
}

TEST_F(RestoreTest, EveryFailureBeforeTheSwapLeavesTheDatabaseAsItWas) {
    setSetting(kProbe, QStringLiteral("old"));
    const QByteArray good = otherImage();
    QByteArray damaged = good;
    // Keep the header, wreck the pages after the first.
    for (qsizetype i = 4096; i < damaged.size(); ++i) damaged[i] = char(0x5A);
    // Two pages' worth of the letter n, so the SQLite header is missing.
    const QByteArray notSqlite(8192, 'n');
    // The stored schema version sits at offset 60 of the header, big-endian.
    auto withVersion = [](QByteArray image, quint32 version) {
        // Writes the highest byte first, with shifts of 24, 16, 8 and 0: version 5 becomes the
        // bytes 0, 0, 0, 5.
        for (int i = 0; i < 4; ++i) image[60 + i] = char((version >> (8 * (3 - i))) & 0xFF);
        return image;
    };
    // Version 7 is above the current schema version, yet the expected message is notOurs and not
    // newer: whose tables they are decides before the version does.
    const QByteArray foreign = foreignImage(7);
    const QString notOurs = QStringLiteral("A mentés nem ennek a programnak az adatbázisa.");
    const QString newer =
        QStringLiteral("A mentés a program újabb változatával készült; frissítsd a programot a visszaállítás előtt.");

    // A null faultAt lets every step pass, and a maxDownload of 0 stands for the normal limit.
    const struct {
        const char* name;
        QByteArray served;
        QString key;
        const char* faultAt; // a restore step that fails
        int maxDownload;
        QString expected;
    } cases[] = {
        {"wrong key", seal(good), QStringLiteral("ROSSZ-KULCS-0000"), nullptr, 0,
         "Hibás titkosítási / helyreállítási kulcs vagy sérült mentési fájl."},
        {"not sqlite", seal(notSqlite), kKey, nullptr, 0, "A visszafejtett fájl nem érvényes SQLite 3 adatbázis."},
        {"damaged image", seal(damaged), kKey, nullptr, 0,
         "A visszafejtett adatbázis sérült, a visszaállítás megszakadt."},
        {"another program's database", seal(foreign), kKey, nullptr, 0, notOurs},
        {"newer schema version", seal(withVersion(good, AppDatabase::schemaVersion + 1)), kKey, nullptr, 0, newer},
        {"our tables, version 0", seal(withVersion(good, 0)), kKey, nullptr, 0, notOurs},
        {"version 2 without its tables", seal(withVersion(oldImage(1), 2)), kKey, nullptr, 0, notOurs},
        {"download over the cap", seal(good), kKey, nullptr, 1024,
         "A mentési fájl mérete meghaladja a megengedett határt."},
        {"temporary file not written", seal(good), kKey, "write-temp", 0,
         "A visszaállított adatbázis nem írható ki: lemez megtelt"},
        {"safety copy fails", seal(good), kKey, "safety-copy", 0, "lemez megtelt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the file's bytes are taken: making an image first moves the log into the
        // main file, so bytes taken earlier could differ for that reason alone.
        const QByteArray before = runSync(DatabaseSnapshot::readImage(tdb.db));
        const QByteArray fileBefore = fileBytes(tdb.path());
        const std::string entriesBefore = folderEntries();
        container = c.served;
        // Set in every round, so the 1024 bytes of one case do not carry over to the next.
        env.maxDownloadBytes = c.maxDownload > 0 ? c.maxDownload : kMaxCloudDownloadBytes;
        const QString faultAt = c.faultAt ? QString::fromLatin1(c.faultAt) : QString();
        // faultAt is captured by value, because env keeps the hook after this round's variables
        // are gone.
        env.restoreFaults = [faultAt](const QString& step) {
            if (step == faultAt) throw AppError(QStringLiteral("lemez megtelt"));
        };
        CloudBackupItem item;
        EXPECT_EQ(failureOf(service()->downloadAndRestoreBackup(item, c.key)), c.expected);
        // Compared before the next readImage, which may itself touch the file.
        EXPECT_EQ(fileBytes(tdb.path()), fileBefore);
        EXPECT_EQ(folderEntries(), entriesBefore); // no image, no safety copy left
        // These failures come before the database is closed, so the same repository must go on
        // working.
        EXPECT_TRUE(stillOpen());
        EXPECT_EQ(runSync(DatabaseSnapshot::readImage(tdb.db)), before);
    }
}

// An older schema that the migrations upgrade is still this program's database.
TEST_F(RestoreTest, OlderSchemaVersionsAreRestoredAndUpgradedAtTheNextStart) {
    // With a current version of 4 this runs for 1, 2 and 3, each restored over the database that
    // the round before reopened.
    for (int version = 1; version < AppDatabase::schemaVersion; ++version) {
        SCOPED_TRACE(version);
        container = seal(oldImage(version));
        const QString safetyCopy = restore();
        // Proves that a safety copy was made, and clears it away before the next round.
        EXPECT_TRUE(QFile::remove(safetyCopy));
        // The restore closed the old object for good; a new one plays the next start of the
        // program.
        tdb.db = std::make_shared<AppDatabase>(tdb.path(), [] { return std::optional<QString>(kTestAdminPassword); });
        repo = std::make_shared<LocalNidoraRepository>(tdb.db);
        // This first read opens the file and runs the migrations, so it has to come before RawFile
        // looks at the version.
        EXPECT_EQ(settings().value(QStringLiteral("institution_name")), QStringLiteral("Régi bölcsőde"));
        RawFile upgraded(tdb.path());
        EXPECT_EQ(upgraded.scalar(QStringLiteral("PRAGMA user_version")), AppDatabase::schemaVersion);
        EXPECT_EQ(upgraded.scalar(QStringLiteral("SELECT COUNT(*) FROM children")), 1);
    }
}

TEST_F(RestoreTest, FailureAfterTheCloseKeepsTheOldFile) {
    setSetting(kProbe, QStringLiteral("old"));
    // Making the image also empties the log into the main file, which is why the file itself can
    // be compared with these bytes later.
    const QByteArray before = runSync(DatabaseSnapshot::readImage(tdb.db));
    container = seal(otherImage());
    env.restoreFaults = [](const QString& step) {
        // The rename is the step that comes after the database has been closed.
        if (step == QLatin1String("rename")) throw AppError(QStringLiteral("lemez megtelt"));
    };
    CloudBackupItem item;
    // The type is checked as well as the text: RestoreAfterCloseError tells the caller that the
    // old file is intact but its database object can no longer be used.
    try {
        runSync(service()->downloadAndRestoreBackup(item, kKey));
        FAIL() << "restore succeeded";
    } catch (const DatabaseSnapshot::RestoreAfterCloseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("lemez megtelt"));
    }
    EXPECT_EQ(fileBytes(tdb.path()), before);
    EXPECT_EQ(settingInFile(tdb.path(), kProbe), QStringLiteral("old"));
    // Looks for .tmp names only, as the safety copy is made before the rename and may still be in
    // the folder.
    EXPECT_EQ(folderEntries().find(".tmp"), std::string::npos) << folderEntries();
}

// A restore killed at each step leaves what was on the disk then; the next start removes the
// temporary image and opens the old database.
TEST_F(RestoreTest, AKilledRestoreLeavesNothingOnceTheNextStartHasRun) {
    setSetting(kProbe, QStringLiteral("old"));
    container = seal(otherImage());
    for (const char* killedAt : {"write-temp", "safety-copy", "rename"}) {
        SCOPED_TRACE(killedAt);
        // Receives the live folder's files as they are at the chosen step, which is what a killed
        // process would leave on the disk.
        QTemporaryDir crashed;
        env.restoreFaults = [&](const QString& step) {
            if (step != QLatin1String(killedAt)) return;
            const QDir live(tdb.dir.path());
            // Hidden files must be included, or the temporary image would be missing from the
            // copy.
            for (const QString& name : live.entryList(QDir::Files | QDir::Hidden))
                QFile::copy(live.filePath(name), QDir(crashed.path()).filePath(name));
            // Ends the live restore, which then cleans up after itself; the copied folder keeps
            // its leftovers.
            throw AppError(QStringLiteral("megölve"));
        };
        CloudBackupItem item;
        // Only the end is compared, because a failed write-temp step puts its own words in front
        // of the cause.
        EXPECT_TRUE(failureOf(service()->downloadAndRestoreBackup(item, kKey)).endsWith(QStringLiteral("megölve")));
        const QString database = QDir(crashed.path()).filePath(QStringLiteral("nidora.sqlite"));
        const QStringList pattern{QStringLiteral(".nidora.sqlite.restore-*.tmp")};
        // The image has to exist at each of the three steps, or its removal below would prove
        // nothing.
        ASSERT_EQ(QDir(crashed.path()).entryList(pattern, QDir::Files | QDir::Hidden).size(), 1);
        // A temporary file of the same form that belongs to another file, here a settings file.
        QFile other(QDir(crashed.path()).filePath(QStringLiteral(".cloud_backup.json.restore-1.tmp")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        // Returns the number of files removed: 1, although two restore leftovers lie in the
        // folder.
        EXPECT_EQ(DatabaseSnapshot::removeLeftoverRestoreFiles(database), 1);
        EXPECT_TRUE(QDir(crashed.path()).entryList(pattern, QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(other.exists()); // another file's is not the database's
        auto reopened =
            std::make_shared<AppDatabase>(database, [] { return std::optional<QString>(kTestAdminPassword); });
        EXPECT_EQ(runSync(LocalNidoraRepository(reopened).getSettings()).value(kProbe), QStringLiteral("old"));

        // The live restore failed at that step and left no image either.
        EXPECT_TRUE(restoreFiles().isEmpty());
        // Only the round stopped at "rename" has closed the database; the two earlier steps leave
        // it open. It is opened again so that the next round can start from live data.
        if (!stillOpen()) {
            tdb.db =
                std::make_shared<AppDatabase>(tdb.path(), [] { return std::optional<QString>(kTestAdminPassword); });
            repo = std::make_shared<LocalNidoraRepository>(tdb.db);
        }
        ASSERT_TRUE(stillOpen());
    }
}

// Jobs run one after the other in the order they were queued, so a copy asked for first must hold
// the 50 early rows and none of the later write.
TEST_F(RestoreTest, BackupCopyHoldsEveryEarlierCommitWhileALargeWriteWaits) {
    for (int i = 0; i < 50; ++i) setSetting(QStringLiteral("early_%1").arg(i), QString(200, QLatin1Char('x')));
    // Only started here; the result is awaited after the write has been queued too.
    auto copy = DatabaseSnapshot::readImage(tdb.db);
    auto bigWrite = [](db::SqlConnection& c) {
        // One transaction of 20000 rows with 300 characters each, about 6 million characters of
        // values.
        c.transaction([&] {
            for (int i = 0; i < 20000; ++i)
                c.insertOrUpdate(db::AppSettingsCompanion::insert(QStringLiteral("late_%1").arg(i),
                                                                  QString(300, QLatin1Char('y')),
                                                                  QStringLiteral("2026-01-01T00:00:00Z")));
        });
    };
    auto write = tdb.db->run(std::move(bigWrite));
    const QByteArray image = runSync(std::move(copy));
    runSync(std::move(write));

    // The image is saved as a file so that SQLite itself can open and check it.
    const QString path = tdb.dir.filePath(QStringLiteral("copy.sqlite"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(image);
    out.close();
    EXPECT_EQ(integrityOf(path), QStringLiteral("ok"));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(settingInFile(path, QStringLiteral("early_%1").arg(i)).has_value());
    EXPECT_FALSE(settingInFile(path, QStringLiteral("late_0")).has_value());
}

TEST_F(RestoreTest, LocalBackupIsAtomicAndRefusesTheLiveFiles) {
    setSetting(kProbe, QStringLiteral("old"));
    // The database file and the two files SQLite keeps beside it in WAL mode; writing over any of
    // them would ruin the open database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(failureOf(DatabaseSnapshot::writeLocalBackup(tdb.db, tdb.path() + QLatin1String(suffix))),
                  QStringLiteral("A mentés nem írhatja felül a használatban lévő adatbázist."));
    }
    // The same file named another way is the same file.
    EXPECT_EQ(
        failureOf(DatabaseSnapshot::writeLocalBackup(tdb.db, tdb.dir.path() + QStringLiteral("/./nidora.sqlite"))),
        QStringLiteral("A mentés nem írhatja felül a használatban lévő adatbázist."));

    const QString target = tdb.dir.filePath(QStringLiteral("nidora_backup_20260101_1200.sqlite"));
    runSync(DatabaseSnapshot::writeLocalBackup(tdb.db, target));
    EXPECT_EQ(integrityOf(target), QStringLiteral("ok"));
    EXPECT_EQ(settingInFile(target, kProbe), QStringLiteral("old"));

    // A folder that does not exist: a failure, and no file that looks like a backup.
    const QString missing = tdb.dir.filePath(QStringLiteral("nincs/ilyen.sqlite"));
    // failureOf gives "<ok>" when nothing failed, so this accepts an error with any text.
    EXPECT_NE(failureOf(DatabaseSnapshot::writeLocalBackup(tdb.db, missing)), QStringLiteral("<ok>"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(RestoreTest, CopyIsRefusedWhileAnotherReaderHoldsTheLog) {
    setSetting(kProbe, QStringLiteral("old"));
    // A reader of another process keeps a snapshot open, so the log cannot be emptied.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(tdb.path()).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // BEGIN alone takes no snapshot; the SELECT is what starts the read transaction that holds the
    // log.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM app_settings;", nullptr, nullptr, nullptr), SQLITE_OK);
    setSetting(kProbe, QStringLiteral("newer")); // a frame the reader's snapshot does not see
    const QString busy = QStringLiteral("Az adatbázis éppen foglalt, a mentés most nem készíthető el. Próbáld újra!");
    // (The checkpoint waits for the connection's busy timeout first.)
    container = seal(otherImage());
    CloudBackupItem item;
    EXPECT_EQ(failureOf(service()->downloadAndRestoreBackup(item, kKey)), busy);
    // The refusal comes before the close: the database still answers, and with the newest value.
    EXPECT_TRUE(runSync(repo->getSettings()).value(kProbe) == QLatin1String("newer"));
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // Once the reader has ended its transaction the same copy succeeds, so the refusal was a
    // passing state.
    EXPECT_EQ(failureOf(DatabaseSnapshot::readImage(tdb.db)), QStringLiteral("<ok>"));
}
