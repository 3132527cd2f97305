#pragma once

#include <QCoroTask>

namespace nidora {

// Starts a task from a slot without awaiting it. Nothing escapes: the task must report its own
// failures where the user sees them.
inline QCoro::Task<void> runDetached(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {}
}

} // namespace nidora
