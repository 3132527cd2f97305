#pragma once

// Finding and answering the dialogs a screen opens without a nested event loop.

#include "support/async_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QStringList>

namespace nidora::test {

// The visible dialog with this object name, or null.
inline QDialog* openDialog(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == objectName) return dialog;
    }
    return nullptr;
}

inline int openDialogCount() {
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(widget) && widget->isVisible()) ++n;
    return n;
}

// Waits for the dialog to appear; null when it does not.
inline QDialog* waitForDialog(const QString& objectName, int timeoutMs = 30000) {
    waitUntil([&] { return openDialog(objectName) != nullptr; }, timeoutMs);
    return openDialog(objectName);
}

// Clicks the dialog's button of this object name; false when there is none.
inline bool clickDialogButton(QDialog* dialog, const QString& buttonName) {
    if (!dialog) return false;
    auto* button = dialog->findChild<QAbstractButton*>(buttonName);
    if (!button) return false;
    button->click();
    return true;
}

// All label texts of a widget, in creation order.
inline QStringList labelTexts(const QWidget* widget) {
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

// Runs pending deferred deletions (widgets dropped with deleteLater).
inline void flushDeletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace nidora::test
