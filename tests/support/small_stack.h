#pragma once

#include <QThread>

#include <exception>
#include <functional>

namespace nidora::test {

// The path under test needs less than 96 KiB; the address sanitizer's red zones widen every frame.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint kSmallStackBytes = 1024 * 1024;
#else
inline constexpr uint kSmallStackBytes = 256 * 1024;
#endif

// A Windows thread's default stack is 1 MiB and a deep recursion ends the process there first; a
// quarter of that makes one show in a test. Runs `work` (with its own event loops) on such a thread,
// waits for it and rethrows what it threw.
inline void runOnSmallStack(const std::function<void()>& work, uint stackBytes = kSmallStackBytes) {
    std::exception_ptr failure;
    QThread* thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread->setStackSize(stackBytes);
    thread->start();
    thread->wait();
    delete thread;
    if (failure) std::rethrow_exception(failure);
}

} // namespace nidora::test
