/*
 * Copies the open SQLite database to bytes or to a file, and swaps a restored image in for it.
 * Reading starts with a checkpoint in the same worker job, since the main file alone lacks commits
 * that are still in the write-ahead log. A restore has three stages: the image is written and
 * inspected beside the live file; the database is checkpointed, copied and closed; the side files
 * are removed and the image is renamed into place. The first two stages end in an ordinary error
 * on failure, the third in RestoreAfterCloseError, because the connection is gone by then.
 */
#include "core/backup/database_snapshot.h"

#include "core/database/app_database.h"
#include "core/database/migration.h"
#include "core/database/sqlite.h"
#include "core/utils/file_sync.h"
#include "core/utils/thread_pool_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace nidora::DatabaseSnapshot {

namespace {

QString busyMessage() {
    return QStringLiteral("Az adatbázis éppen foglalt, a mentés most nem készíthető el. Próbáld újra!");
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Az adatbázis fájl nem olvasható: %1").arg(file.errorString()));
    // readAll() returns whatever it got before an error, so only the error state afterwards tells
    // a cut image from a complete one.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Az adatbázis fájl nem olvasható: %1").arg(file.errorString()));
    return bytes;
}

// Resolves links so that two spellings of one file compare equal. canonicalFilePath() is empty for
// a file that does not exist, such as a backup target not yet written, and the absolute path
// stands in for it.
QString normalized(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

void step(const RestoreFaultHook& faults, const char* name) {
    if (faults) faults(QLatin1String(name));
}

// Shared by the restore and the cleanup, whose wildcard must match what the restore creates:
// "app.sqlite" gives ".app.sqlite.restore-". Changing one side alone would leave killed restores'
// images behind.
QString restoreFilePrefix(const QString& databaseFileName) {
    return QStringLiteral(".%1.restore-").arg(databaseFileName);
}

// Writes the image beside the database and syncs it; the caller removes it on any later failure.
// It holds the whole database: its owner's only from the first byte, as the file it will become.
void writeTemporaryImage(const QString& temp, const QByteArray& image, const RestoreFaultHook& faults) {
    QFile file(temp);
    // Always throws. The file is closed first because Windows does not delete an open file, and
    // the reason is taken as a ready string because close() resets the file's error.
    auto fail = [&](const QString& reason) {
        file.close();
        QFile::remove(temp);
        throw AppError(QStringLiteral("A visszaállított adatbázis nem írható ki: %1").arg(reason));
    };
    // NewOnly refuses an existing file, so the owner-only rights are given at creation and not to
    // a file that someone else made.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        fail(file.errorString());
    try {
        step(faults, "write-temp");
    } catch (const AppError& e) {
        // A fault from the hook goes through fail() as well, so the open file is closed and
        // removed like after a real write error.
        fail(e.message());
    }
    // flush() hands Qt's buffer to the system; the sync after it can only cover bytes that have
    // already left the process.
    if (file.write(image) != image.size() || !file.flush()) fail(file.errorString());
    if (!syncFileDescriptor(file.handle())) fail(QStringLiteral("a lemezre írás nem sikerült"));
    file.close();
}

enum class ImageCheck { Ours, Damaged, Foreign, Newer };

// The image came from outside: it is opened read-only and immutable (SQLite writes nothing beside
// it), in defensive mode, with triggers, views and the functions its schema names not trusted, so
// reading it runs nothing that the file brings. Then: quick_check, and whether it is this program's
// database (the tables of its stored schema version, a version the migrations can bring to ours).
ImageCheck inspectImage(const QString& path) {
    // SQLite can hand back a handle even when opening fails, so the destructor closes it on every
    // return path. Closing a null handle does nothing.
    struct Connection {
        sqlite3* handle = nullptr;
        ~Connection() { sqlite3_close_v2(handle); }
    } db;
    // The path is percent-encoded because SQLite parses it as a URI: a folder "a#b" becomes
    // "a%23b", where a bare # would end the path.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &db.handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK)
        return ImageCheck::Damaged;
    for (const auto& [option, value] :
         {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
          std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0},
          std::pair{SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}})
        sqlite3_db_config(db.handle, option, value, nullptr);

    // Each row of the statement's first column as text; none when it fails.
    auto rows = [&db](const char* sql) -> std::optional<QStringList> {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db.handle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::nullopt;
        }
        QStringList out;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        // The loop stops on anything that is not a row. Only SQLITE_DONE means the result is
        // complete; after an error the rows gathered so far are dropped.
        if (rc != SQLITE_DONE) return std::nullopt;
        return out;
    };
    if (!rows("PRAGMA cell_size_check = ON")) return ImageCheck::Damaged;
    const std::optional<QStringList> check = rows("PRAGMA quick_check");
    // A sound database yields exactly one row, "ok"; problems come as other rows, so the whole
    // list is compared.
    if (!check || *check != QStringList{QStringLiteral("ok")}) return ImageCheck::Damaged;
    const std::optional<QStringList> version = rows("PRAGMA user_version");
    const std::optional<QStringList> tables = rows("SELECT lower(name) FROM sqlite_schema WHERE type = 'table'");
    if (!version || version->size() != 1 || !tables) return ImageCheck::Damaged;

    const int stored = version->front().toInt();
    // The query lowercased the table names and contains() is case-sensitive, so the names passed
    // in must be lowercase. Additional tables in the image do not matter.
    auto holds = [&tables](const QStringList& names) {
        return std::all_of(names.begin(), names.end(), [&tables](const QString& n) { return tables->contains(n); });
    };
    // Tables every version had first, so that another program's file with a high version number
    // is not taken for a newer one of ours.
    if (!holds(db::tableNamesAtVersion(1))) return ImageCheck::Foreign;
    // Comes before the lookup by stored version, since the tables of a later version are not known
    // here. If ours were 5, a stored 7 would end here as Newer, while a stored 3 would go on and
    // need all tables of version 3.
    if (stored > AppDatabase::schemaVersion) return ImageCheck::Newer;
    // Version 0 was never left by this program: the next start would seed a new schema over it.
    if (stored < 1 || !holds(db::tableNamesAtVersion(stored))) return ImageCheck::Foreign;
    return ImageCheck::Ours;
}

// QFile::copy() does not overwrite, hence the removal first. The copy is reopened for writing
// because Windows flushes a file only through a writable handle. A copy that cannot be synced is
// deleted, so the restore does not go on with a doubtful one.
void copyDurably(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw AppError(QStringLiteral("A biztonsági másolat nem készíthető el: %1").arg(QDir::toNativeSeparators(to)));
    QFile copy(to);
    if (!copy.open(QIODevice::ReadWrite) || !syncFileDescriptor(copy.handle())) {
        copy.close();
        QFile::remove(to);
        throw AppError(QStringLiteral("A biztonsági másolat nem írható lemezre: %1").arg(QDir::toNativeSeparators(to)));
    }
}

} // namespace

void checkpointOrRefuse(db::SqlConnection& connection) {
    db::Statement st = connection.prepareUncached(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // One row: busy flag, frames in the log, frames checkpointed.
    if (!st.step() || st.integer(0) != 0) throw AppError(busyMessage());
    st.run();
}

// The side files count even while they do not exist: for "/d/app.sqlite" the target
// "/d/app.sqlite-wal" is refused, since SQLite would later take that file for its log.
bool isLiveDatabaseFile(const QString& databasePath, const QString& target) {
    const QString t = normalized(target);
    const QString live = normalized(databasePath);
    for (const QString& candidate : {live, live + QStringLiteral("-wal"), live + QStringLiteral("-shm")}) {
#ifdef Q_OS_WIN
        if (t.compare(candidate, Qt::CaseInsensitive) == 0) return true;
#else
        if (t == candidate) return true;
#endif
    }
    return false;
}

QCoro::Task<QByteArray> readImage(std::shared_ptr<AppDatabase> database) {
    const QString path = database->path();
    // Checkpoint and read share one job, so no other job on this connection can commit between
    // them. The path is captured by value because the job runs elsewhere.
    auto job = [path](db::SqlConnection& c) {
        checkpointOrRefuse(c);
        return readWholeFile(path);
    };
    co_return co_await database->run(std::move(job));
}

QCoro::Task<void> writeImageFile(QString databasePath, QString target, QByteArray image) {
    if (isLiveDatabaseFile(databasePath, target))
        throw AppError(QStringLiteral("A mentés nem írhatja felül a használatban lévő adatbázist."));
    // QSaveFile leaves an existing target untouched until commit() renames the finished file over
    // it, so a full disk does not cost the user the previous backup.
    auto write = [image = std::move(image), target] {
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly)) throw AppError(file.errorString());
        if (file.write(image) != image.size()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw AppError(reason);
        }
        if (!file.commit()) throw AppError(file.errorString());
    };
    co_await runOnThreadPool(std::move(write));
}

QCoro::Task<void> writeLocalBackup(std::shared_ptr<AppDatabase> database, QString target) {
    // Checked before the image is read, so a refused target costs no checkpoint. writeImageFile()
    // checks again because it can also be called on its own.
    if (isLiveDatabaseFile(database->path(), target))
        throw AppError(QStringLiteral("A mentés nem írhatja felül a használatban lévő adatbázist."));
    QByteArray image = co_await readImage(database);
    co_await writeImageFile(database->path(), std::move(target), std::move(image));
}

int removeLeftoverRestoreFiles(const QString& databasePath) {
    const QFileInfo info(databasePath);
    QDir folder(info.absolutePath());
    int removed = 0;
    // The names start with a dot, which makes them hidden on Unix; without QDir::Hidden the
    // listing would miss them there.
    const QStringList names = folder.entryList({restoreFilePrefix(info.fileName()) + QStringLiteral("*.tmp")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (folder.remove(name)) ++removed;
    return removed;
}

QCoro::Task<QString> replaceDatabase(std::shared_ptr<AppDatabase> database, QByteArray image, RestoreFaultHook faults) {
    const QString path = database->path();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // The image lies in the database's own folder so that the final rename stays within one file
    // system. The random part, 32 hex digits, keeps it apart from leftovers of earlier restores.
    const QString temp = QDir(folder).filePath(restoreFilePrefix(info.fileName()) +
                                               QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));

    // Everything that can be checked is checked while the database still runs.
    auto prepare = [temp, image = std::move(image), faults] {
        ImageCheck check = ImageCheck::Damaged;
        try {
            writeTemporaryImage(temp, image, faults);
            check = inspectImage(temp);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        // Only here does the temporary file outlive the job; it is the file renamed over the
        // database later. Every other outcome deletes it before throwing.
        if (check == ImageCheck::Ours) return;
        QFile::remove(temp);
        switch (check) {
        case ImageCheck::Foreign:
            throw AppError(QStringLiteral("A mentés nem ennek a programnak az adatbázisa."));
        case ImageCheck::Newer:
            throw AppError(QStringLiteral("A mentés a program újabb változatával készült; frissítsd a programot a "
                                          "visszaállítás előtt."));
        default:
            throw AppError(QStringLiteral("A visszafejtett adatbázis sérült, a visszaállítás megszakadt."));
        }
    };
    co_await runOnThreadPool(std::move(prepare));

    const QString safetyCopy =
        QDir(folder).filePath(QStringLiteral("nidora_before_restore_%1.sqlite")
                                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    // The safety copy is taken after the checkpoint and in the job that ends with the close, so no
    // later commit can be missing from it.
    auto copyAndClose = [path, safetyCopy, faults](db::SqlConnection& c) {
        checkpointOrRefuse(c);
        step(faults, "safety-copy");
        if (QFileInfo::exists(path)) copyDurably(path, safetyCopy);
    };
    try {
        co_await database->runThenClose(std::move(copyAndClose));
    } catch (...) {
        // The live file has not been touched at this point, so removing the image is all the
        // cleanup needed.
        QFile::remove(temp);
        throw;
    }

    // Closed: from here on only the old file or the complete new one can be in place.
    try {
        // The side files must go before the rename, or SQLite could apply the old database's log
        // to the new file. The checkpoint has already moved their content into the main file. If a
        // removal fails, the old database file is still in place.
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = path + QLatin1String(suffix);
            if (QFileInfo::exists(side) && !QFile::remove(side))
                throw AppError(QStringLiteral("A(z) %1 fájl nem törölhető.").arg(QDir::toNativeSeparators(side)));
        }
        step(faults, "rename");
        replaceFile(temp, path);
        // The rename changes the folder's entry, which needs its own sync to survive a power loss.
        syncFolder(folder);
    } catch (const AppError& e) {
        QFile::remove(temp);
        throw RestoreAfterCloseError(e.message());
    } catch (...) {
        QFile::remove(temp);
        throw RestoreAfterCloseError(QStringLiteral("Váratlan hiba történt."));
    }
    co_return safetyCopy;
}

} // namespace nidora::DatabaseSnapshot
