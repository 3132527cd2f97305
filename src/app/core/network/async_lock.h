#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>

namespace nidora {

// A first-in first-out lock for coroutines on one thread. Waiters resume in arrival order. The
// state is shared with the guards, so a guard that outlives its lock's owner releases harmlessly.
class AsyncLock {
    struct State {
        bool locked = false;
        std::deque<std::shared_ptr<QPromise<void>>> waiters;
    };

public:
    class Guard {
    public:
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Guard(Guard&&) noexcept = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!state_) return;
            if (state_->waiters.empty()) {
                state_->locked = false;
                return;
            }
            auto next = std::move(state_->waiters.front());
            state_->waiters.pop_front();
            next->finish(); // the lock passes straight to the next waiter
        }

    private:
        std::shared_ptr<State> state_;
    };

    AsyncLock() : state_(std::make_shared<State>()) {}

    QCoro::Task<Guard> acquire() {
        std::shared_ptr<State> state = state_;
        if (!state->locked) {
            state->locked = true;
            co_return Guard(state);
        }
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> turn = promise->future();
        state->waiters.push_back(std::move(promise));
        co_await turn;
        co_return Guard(state);
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace nidora
