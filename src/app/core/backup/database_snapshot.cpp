#include "core/backup/database_snapshot.h"

#include "core/database/app_database.h"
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

namespace nidora::DatabaseSnapshot {

namespace {

QString busyMessage() {
    return QStringLiteral("Az adatbázis éppen foglalt, a mentés most nem készíthető el. Próbáld újra!");
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Az adatbázis fájl nem olvasható: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Az adatbázis fájl nem olvasható: %1").arg(file.errorString()));
    return bytes;
}

QString normalized(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

void step(const RestoreFaultHook& faults, const char* name) {
    if (faults) faults(QLatin1String(name));
}

QString restoreFilePrefix(const QString& databaseFileName) {
    return QStringLiteral(".%1.restore-").arg(databaseFileName);
}

// Writes the image beside the database and syncs it; the caller removes it on any later failure.
// It holds the whole database: its owner's only from the first byte, as the file it will become.
void writeTemporaryImage(const QString& temp, const QByteArray& image, const RestoreFaultHook& faults) {
    QFile file(temp);
    auto fail = [&](const QString& reason) {
        file.close();
        QFile::remove(temp);
        throw AppError(QStringLiteral("A visszaállított adatbázis nem írható ki: %1").arg(reason));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        fail(file.errorString());
    try {
        step(faults, "write-temp");
    } catch (const AppError& e) {
        fail(e.message());
    }
    if (file.write(image) != image.size() || !file.flush()) fail(file.errorString());
    if (!syncFileDescriptor(file.handle())) fail(QStringLiteral("a lemezre írás nem sikerült"));
    file.close();
}

// quick_check on the written image, opened read-only and immutable so that SQLite writes nothing
// beside it.
bool quickCheckPasses(const QString& path) {
    QUrl url = QUrl::fromLocalFile(path);
    const QByteArray uri = url.toEncoded() + "?immutable=1";
    sqlite3* handle = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(uri.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK) {
            ok = sqlite3_step(stmt) == SQLITE_ROW &&
                 QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok" &&
                 sqlite3_step(stmt) == SQLITE_DONE;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(handle);
    return ok;
}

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
    auto job = [path](db::SqlConnection& c) {
        checkpointOrRefuse(c);
        return readWholeFile(path);
    };
    co_return co_await database->run(std::move(job));
}

QCoro::Task<void> writeImageFile(QString databasePath, QString target, QByteArray image) {
    if (isLiveDatabaseFile(databasePath, target))
        throw AppError(QStringLiteral("A mentés nem írhatja felül a használatban lévő adatbázist."));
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
    if (isLiveDatabaseFile(database->path(), target))
        throw AppError(QStringLiteral("A mentés nem írhatja felül a használatban lévő adatbázist."));
    QByteArray image = co_await readImage(database);
    co_await writeImageFile(database->path(), std::move(target), std::move(image));
}

int removeLeftoverRestoreFiles(const QString& databasePath) {
    const QFileInfo info(databasePath);
    QDir folder(info.absolutePath());
    int removed = 0;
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
    const QString temp = QDir(folder).filePath(restoreFilePrefix(info.fileName()) +
                                               QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));

    // Everything that can be checked is checked while the database still runs.
    auto prepare = [temp, image = std::move(image), faults] {
        bool passed = false;
        try {
            writeTemporaryImage(temp, image, faults);
            passed = quickCheckPasses(temp);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        if (!passed) {
            QFile::remove(temp);
            throw AppError(QStringLiteral("A visszafejtett adatbázis sérült, a visszaállítás megszakadt."));
        }
    };
    co_await runOnThreadPool(std::move(prepare));

    const QString safetyCopy =
        QDir(folder).filePath(QStringLiteral("nidora_before_restore_%1.sqlite")
                                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    auto copyAndClose = [path, safetyCopy, faults](db::SqlConnection& c) {
        checkpointOrRefuse(c);
        step(faults, "safety-copy");
        if (QFileInfo::exists(path)) copyDurably(path, safetyCopy);
    };
    try {
        co_await database->runThenClose(std::move(copyAndClose));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }

    // Closed: from here on only the old file or the complete new one can be in place.
    try {
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = path + QLatin1String(suffix);
            if (QFileInfo::exists(side) && !QFile::remove(side))
                throw AppError(QStringLiteral("A(z) %1 fájl nem törölhető.").arg(QDir::toNativeSeparators(side)));
        }
        step(faults, "rename");
        replaceFile(temp, path);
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
