#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>

namespace nidora {

// Shows "Hiba: " and the failure's message in the window's snackbar.
void showJournalError(QWidget* anchor, const std::exception_ptr& error);
void showJournalError(QWidget* anchor, const QString& message);

// Starts a task from a slot without waiting for it; nothing escapes, a failure is shown.
void startJournalTask(QWidget* anchor, QCoro::Task<void> task);

} // namespace nidora
