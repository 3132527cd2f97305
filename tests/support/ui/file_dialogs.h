#pragma once

// Answering the program's own file dialogs as a user does: Qt's widget dialog (the offscreen platform
// has no native one), a path typed into its name field, then its accept or cancel button.

#include "support/async_test.h"
#include "support/ui/widget_input.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>

namespace nidora::test {

// The visible file dialog, waited for; null when none appears.
inline QFileDialog* waitForFileDialog(int timeoutMs = 30000) {
    QFileDialog* found = nullptr;
    waitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// The dialog's button of this role (accept: "Megnyitás"/"Mentés", reject: "Mégse").
inline QAbstractButton* fileDialogButton(QFileDialog* dialog, QDialogButtonBox::ButtonRole role) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box) return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == role) return button;
    return nullptr;
}

// Types `path` into the name field and clicks the accept button; false when the dialog has no such parts.
inline bool acceptFileDialog(QFileDialog* dialog, const QString& path) {
    if (!dialog) return false;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QAbstractButton* accept = fileDialogButton(dialog, QDialogButtonBox::AcceptRole);
    if (!edit || !accept) return false;
    // Typing goes to the focused name field of the active dialog; without focus the dialog takes the
    // field's text for a list selection's.
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    edit->selectAll();
    keyClick(edit, Qt::Key_Backspace);
    // One character at a time; the name completion's list, which would take the next keys while it
    // is open, is closed after each as a user clicking on would.
    QCompleter* completer = edit->completer();
    for (const QChar ch : path) {
        keyClick(edit, Qt::Key_unknown, QString(ch));
        if (completer && completer->popup()->isVisible()) completer->popup()->hide();
    }
    if (!accept->isEnabled()) return false;
    click(accept);
    return true;
}

inline bool cancelFileDialog(QFileDialog* dialog) {
    QAbstractButton* cancel = dialog ? fileDialogButton(dialog, QDialogButtonBox::RejectRole) : nullptr;
    if (!cancel) return false;
    click(cancel);
    return true;
}

} // namespace nidora::test
