/*
 * Runs coroutines detached from their caller and turns an exception into an error snackbar.
 */
#include "features/group_journal/journal_task.h"

#include "core/utils/app_error.h"
#include "core/widgets/snackbar.h"

#include <QPointer>

namespace nidora {

namespace {

QCoro::Task<void> runCaught(QPointer<QWidget> anchor, QCoro::Task<void> task) {
    std::exception_ptr error;
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame while suspended.
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // The QPointer becomes null if the widget was deleted while the task ran; the failure is then
    // dropped instead of reaching a dangling pointer.
    if (error && anchor) showJournalError(anchor, error);
}

} // namespace

void showJournalError(QWidget* anchor, const std::exception_ptr& error) {
    showJournalError(anchor, errorMessage(error));
}

void showJournalError(QWidget* anchor, const QString& message) {
    if (anchor) Snackbar::show(anchor, QStringLiteral("Hiba: ") + message, SnackbarKind::Error);
}

void startJournalTask(QWidget* anchor, QCoro::Task<void> task) {
    auto running = runCaught(QPointer<QWidget>(anchor), std::move(task));
    Q_UNUSED(running); // keeps running after the handle is dropped
}

} // namespace nidora
