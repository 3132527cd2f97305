#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace nidora {

// Runs `work` on a thread of the global pool and completes with its result. A failure is passed on
// with its own type (QtConcurrent::run would wrap anything but a QException into
// QUnhandledException). The result type must be copyable (QFuture in Qt 6.4).
template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnThreadPool(F work) {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    auto job = [promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    QThreadPool::globalInstance()->start(std::move(job));
    if constexpr (std::is_void_v<R>)
        co_await future;
    else
        co_return co_await future;
}

} // namespace nidora
