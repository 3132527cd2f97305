#pragma once

#include "core/config/initial_admin_password.h"
#include "core/database/sqlite.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace nidora {

// The one database object of the process: one worker thread with one SQLite connection that
// runs jobs in the order they are submitted. The file is opened and migrated by the first job.
// A failed open is sticky, except when the seed lacked the initial administrator password
// (db::InitialAdminPasswordMissing): the job after it opens again.
class AppDatabase {
public:
    static constexpr int schemaVersion = 4;
    static constexpr const char* fileName = "nidora.sqlite";

    // `initialAdminPassword` is asked only when the administrator account must be seeded.
    explicit AppDatabase(QString path, InitialAdminPassword::Source initialAdminPassword);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // The application-data folder, created with its parents when missing. Throws AppError.
    static QString dataFolder();
    // The database file's path in the application-data folder (the file itself is not created).
    static QString resolveDatabaseFile();
    // Resolves the file and starts the worker; touches no file.
    static QCoro::Task<std::shared_ptr<AppDatabase>> openDefault();

    const QString& path() const { return path_; }
    const InitialAdminPassword::Source& initialAdminPassword() const { return initialAdminPassword_; }

    // Runs `job(SqlConnection&)` on the worker; the future carries its result or its exception.
    template <class F>
    auto submit(F job) -> QFuture<std::invoke_result_t<F, db::SqlConnection&>> {
        using R = std::invoke_result_t<F, db::SqlConnection&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        enqueue([promise, job = std::move(job)](db::SqlConnection* c, std::exception_ptr failure) mutable {
            try {
                if (failure) std::rethrow_exception(failure);
                if constexpr (std::is_void_v<R>)
                    job(*c);
                else
                    promise->addResult(job(*c));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    template <class F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F, db::SqlConnection&>> {
        using R = std::invoke_result_t<F, db::SqlConnection&>;
        if constexpr (std::is_void_v<R>) {
            co_await submit(std::move(job));
        } else {
            // The result is moved out of this slot instead of being copied out of the future:
            // lists of thousands of rows are not duplicated on their way to the caller.
            auto slot = std::make_shared<std::optional<R>>();
            auto store = [slot, job = std::move(job)](db::SqlConnection& c) mutable { slot->emplace(job(c)); };
            co_await submit(std::move(store));
            co_return std::move(**slot);
        }
    }

    // Closes the connection; every later job fails.
    QCoro::Task<void> close();

    // Runs `job` and, when it succeeds, closes the connection in the same worker step, so no job
    // queued meanwhile runs between the two. When `job` throws, the database stays open.
    template <class F>
    QCoro::Task<void> runThenClose(F job) {
        auto last = [this, job = std::move(job)](db::SqlConnection& c) mutable {
            job(c);
            closeOnWorker();
        };
        co_await submit(std::move(last));
    }

    // Tests: called with the name of each migration step before it runs; throwing fails the open.
    void setMigrationHookForTesting(std::function<void(const QString& step)> hook);

private:
    using Job = std::function<void(db::SqlConnection*, std::exception_ptr)>;
    void enqueue(Job job);
    void workerLoop();
    void openAndMigrate();
    void closeOnWorker();

    QString path_;
    InitialAdminPassword::Source initialAdminPassword_;
    std::function<void(const QString&)> migrationHook_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread worker_;

    // Worker-thread state.
    std::unique_ptr<db::SqlConnection> connection_;
    std::exception_ptr failure_; // sticky: an open or migration failure, or closed
    bool opened_ = false;
    bool retryOpen_ = false; // the failure was a missing initial password: the next job tries again
};

} // namespace nidora
