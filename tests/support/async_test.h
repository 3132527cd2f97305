#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace nidora::test {

namespace detail {
template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error, bool& done,
                        QEventLoop& loop) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to its end in a nested event loop and returns its result or rethrows its failure.
template <class T>
T runSync(QCoro::Task<T> task, int timeoutMs = 60000) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(timeoutMs);
    if constexpr (std::is_void_v<T>) {
        detail::driveVoid(std::move(task), error, done, loop);
        if (!done) loop.exec();
        if (!done) throw std::runtime_error("task did not finish in time");
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::drive(std::move(task), result, error, done, loop);
        if (!done) loop.exec();
        if (!done) throw std::runtime_error("task did not finish in time");
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Processes events until `pred` holds or the time is up. The default is generous because the
// sanitizer build on a busy machine runs a sign-in's key derivation many times slower; a passing
// wait returns as soon as `pred` holds.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 30000) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    tick.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!pred()) loop.exec();
    return pred();
}

} // namespace nidora::test
