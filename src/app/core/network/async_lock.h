#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>

namespace nidora {

// A first-in first-out lock for coroutines on one thread. Waiters resume in arrival order.
class AsyncLock {
public:
    class Guard {
    public:
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->release();
        }

    private:
        AsyncLock* lock_;
    };

    QCoro::Task<Guard> acquire() {
        if (!locked_) {
            locked_ = true;
            co_return Guard(this);
        }
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> turn = promise->future();
        waiters_.push_back(std::move(promise));
        co_await turn; // ownership is handed over by release()
        co_return Guard(this);
    }

private:
    void release() {
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        auto next = std::move(waiters_.front());
        waiters_.pop_front();
        next->finish();
    }

    bool locked_ = false;
    std::deque<std::shared_ptr<QPromise<void>>> waiters_;
};

} // namespace nidora
