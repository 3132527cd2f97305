#pragma once

#include "core/utils/app_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace nidora {

class AppDatabase;
namespace db {
class SqlConnection;
}

// Whole-file copies of the open database. Each copy is taken inside one worker job right after a
// full checkpoint, so no write queued meanwhile (a workstation's, an automatic checkpoint) can land
// between the two or tear the copy.
namespace DatabaseSnapshot {

// "PRAGMA wal_checkpoint(TRUNCATE)"; refuses when SQLite could not finish it.
void checkpointOrRefuse(db::SqlConnection& connection);

// The database file's bytes with every committed change.
QCoro::Task<QByteArray> readImage(std::shared_ptr<AppDatabase> database);

// The local backup: the image written to `target` through a temporary file that is renamed only
// once complete. Refuses the live database and its side files as target. Throws AppError.
QCoro::Task<void> writeLocalBackup(std::shared_ptr<AppDatabase> database, QString target);

// Writes an image taken with readImage() to `target` through a temporary file renamed only once
// complete; refuses the database at `databasePath` and its side files. Throws AppError.
QCoro::Task<void> writeImageFile(QString databasePath, QString target, QByteArray image);

// True when `target` is the database file or its "-wal" / "-shm" side file.
bool isLiveDatabaseFile(const QString& databasePath, const QString& target);

// Tests: called with the name of each step of a restore ("write-temp", "safety-copy", "rename");
// a throw there fails the step.
using RestoreFaultHook = std::function<void(const QString& step)>;

// Failure after the database was closed: the old file is intact, the program must end.
class RestoreAfterCloseError : public AppError {
public:
    using AppError::AppError;
};

// Replaces the database file with `image`: the image is written beside it (owner-only), synced and
// checked while the database stays open (quick_check, and that it is this program's database of a
// schema version not newer than ours; else a refusal that names which); then, in one worker job, a checkpoint,
// the safety copy "nidora_before_restore_<yyyyMMdd_HHmmss>.sqlite" and the close; then the side
// files go and the image is renamed over the file. Returns the safety copy's path. A failure before the close
// changes nothing and leaves the database open; after it, RestoreAfterCloseError.
QCoro::Task<QString> replaceDatabase(std::shared_ptr<AppDatabase> database, QByteArray image,
                                     RestoreFaultHook faults = {});

// Removes the temporary images that restores of an earlier run left beside `databasePath` when
// the program was killed meanwhile. Only while this process holds the single-instance lock (another
// one could be restoring). Returns how many went.
int removeLeftoverRestoreFiles(const QString& databasePath);

} // namespace DatabaseSnapshot

} // namespace nidora
