/*
 * Runs tasks nobody awaits and passes an exception that ends one to the failure handler. Both
 * startDetached overloads wrap the work in a coroutine that catches, then reports.
 */
#include "core/utils/detached_task.h"

#include <utility>

namespace nidora {

namespace {

void report(const TaskFailureHandler& onFailure, std::exception_ptr error) {
    // With an empty handler the failure is dropped silently.
    if (!error || !onFailure) return;
    try {
        onFailure(std::move(error));
    } catch (...) {
        // Telling about a failure must not become a failure of its own.
    }
}

// start is held by value in this coroutine's frame, so a lambda's captures outlive the task it
// creates. An exception thrown by the call itself is caught too.
QCoro::Task<void> guardedStart(std::function<QCoro::Task<void>()> start, TaskFailureHandler onFailure) {
    std::exception_ptr error;
    try {
        co_await start();
    } catch (...) {
        error = std::current_exception();
    }
    report(onFailure, std::move(error));
}

} // namespace

QCoro::Task<void> guarded(QCoro::Task<void> task, TaskFailureHandler onFailure) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    report(onFailure, std::move(error));
}

void startDetached(QCoro::Task<void> task, TaskFailureHandler onFailure) {
    auto running = guarded(std::move(task), std::move(onFailure));
    Q_UNUSED(running); // keeps running after the handle is dropped
}

void startDetached(std::function<QCoro::Task<void>()> start, TaskFailureHandler onFailure) {
    auto running = guardedStart(std::move(start), std::move(onFailure));
    Q_UNUSED(running);
}

} // namespace nidora
