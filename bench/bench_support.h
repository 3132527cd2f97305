#pragma once

// What every benchmark needs to drive the program's coroutines from a plain loop.
#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>
#include <utility>

namespace nidora::bench {

template <class T>
QCoro::Task<void> driveTo(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    loop->quit();
}

// Runs a task to its end in a nested event loop, moving its result out as a caller's co_await would.
template <class T>
T runSync(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    driveTo(std::move(task), &out, &loop);
    if (!out) loop.exec();
    return std::move(*out);
}

} // namespace nidora::bench
