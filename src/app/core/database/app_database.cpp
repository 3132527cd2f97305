/*
 * Runs all database work on one thread, which alone touches the connection and its state, so those
 * need no lock; only the queue and the stop flag are shared under mutex_. A submitted job waits in
 * the queue, and the first one taken triggers the open and migration. Each job then receives
 * either a connection or the stored failure. Closing is itself a job, so work queued before it
 * still runs.
 */
#include "core/database/app_database.h"

#include "core/database/migration.h"
#include "core/utils/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace nidora {

namespace {
const QString kAppFolderName = QStringLiteral("Nidora Rorozoridovu");

class DatabaseClosed : public AppError {
public:
    DatabaseClosed() : AppError(QStringLiteral("Az adatbázis le van zárva; a program újraindítása szükséges.")) {}
};
} // namespace

AppDatabase::AppDatabase(QString path, InitialAdminPassword::Source initialAdminPassword)
    : path_(std::move(path)), initialAdminPassword_(std::move(initialAdminPassword)) {
    // Started in the body, when every member is initialised, since the loop uses members declared
    // after worker_.
    worker_ = std::thread([this] { workerLoop(); });
}

AppDatabase::~AppDatabase() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep. Must not run on the worker itself, because a thread cannot join itself.
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

QString AppDatabase::dataFolder() {
    if (QCoreApplication::organizationName().isEmpty()) QCoreApplication::setOrganizationName(kAppFolderName);
    // Qt builds AppDataLocation from these two names, so they are set before the path is asked
    // for. An organization name already set is kept, while the application name is forced to ours.
    if (QCoreApplication::applicationName().isEmpty() || QCoreApplication::applicationName() != kAppFolderName)
        QCoreApplication::setApplicationName(kAppFolderName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) throw AppError(QStringLiteral("A felhasználói adatmappa nem határozható meg."));
    // It holds children's records and password hashes: only its owner may look inside.
    if (!files::makePrivateFolder(folder))
        throw AppError(QStringLiteral("A felhasználói adatmappa nem hozható létre: %1").arg(folder));
    return folder;
}

QString AppDatabase::resolveDatabaseFile() {
    return QDir(dataFolder()).filePath(QLatin1String(fileName));
}

QCoro::Task<std::shared_ptr<AppDatabase>> AppDatabase::openDefault() {
    const QString folder = dataFolder();
    co_return std::make_shared<AppDatabase>(QDir(folder).filePath(QLatin1String(fileName)),
                                            InitialAdminPassword::source(folder));
}

void AppDatabase::setMigrationHookForTesting(std::function<void(const QString&)> hook) {
    // Written without a lock, so it has to be set before the first job is submitted.
    migrationHook_ = std::move(hook);
}

void AppDatabase::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void AppDatabase::openAndMigrate() {
    // Set before the attempt, so a failed open is not repeated by the next job unless retryOpen_
    // asks for it.
    opened_ = true;
    try {
        // The file and its side files are for the owner only. SQLite gives the -wal and -shm files
        // the mode of the database file, so a new file is made private before SQLite opens it.
        files::createPrivateFile(path_);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            files::restrictToOwner(path_ + QLatin1String(suffix));
        connection_ = std::make_unique<db::SqlConnection>(path_);
        db::migrateDatabase(*connection_, schemaVersion, initialAdminPassword_, migrationHook_);
    } catch (const db::InitialAdminPasswordMissing&) {
        // The migration wrote nothing; once the first-start dialog has supplied the password, the
        // next job opens and migrates again.
        failure_ = std::current_exception();
        connection_.reset();
        retryOpen_ = true;
    } catch (...) {
        failure_ = std::current_exception();
        connection_.reset();
    }
}

void AppDatabase::workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping alone does not end the loop: jobs still queued run first, so their futures
            // finish.
            if (queue_.empty()) break; // stopping, nothing left
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs outside the lock, so other threads can submit while a job is working.
        if (!opened_) openAndMigrate();
        job(connection_.get(), failure_);
        // The job that met the missing password has received the failure by now; clearing the
        // state only here lets the following job start a fresh open.
        if (retryOpen_) {
            retryOpen_ = false;
            opened_ = false;
            failure_ = nullptr;
        }
    }
    connection_.reset();
}

void AppDatabase::closeOnWorker() {
    // opened_ stays true, so later jobs get the closed failure instead of opening the file again.
    connection_.reset();
    failure_ = std::make_exception_ptr(DatabaseClosed());
}

QCoro::Task<void> AppDatabase::close() {
    auto job = [this](db::SqlConnection&) {
        connection_.reset();
        failure_ = std::make_exception_ptr(DatabaseClosed());
    };
    co_await submit(std::move(job));
}

} // namespace nidora
