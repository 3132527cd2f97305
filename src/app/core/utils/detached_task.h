#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

namespace nidora {

// What becomes of the failure of a task that nobody awaits; a handler that throws is ignored.
using TaskFailureHandler = std::function<void(std::exception_ptr)>;

// Runs a task to its end with a catch at its top: a failure goes to `onFailure` (when given) and
// never further. For a caller that awaits but must not throw itself (a close request).
QCoro::Task<void> guarded(QCoro::Task<void> task, TaskFailureHandler onFailure = {});

// Starts a task that nobody awaits: from a slot, a timer, a hook. A QCoro task starts at once and
// keeps running after its handle is dropped; what this adds is the catch at its top, because an
// exception escaping such a task is lost or ends the program. The second form calls `start` inside
// the catch, so a throw before the first suspension is caught as well.
void startDetached(QCoro::Task<void> task, TaskFailureHandler onFailure = {});
void startDetached(std::function<QCoro::Task<void>()> start, TaskFailureHandler onFailure = {});

} // namespace nidora
