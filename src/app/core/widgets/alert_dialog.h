#pragma once

#include "core/widgets/button.h"

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace nidora {

// The dialog kit every screen uses for questions and warnings: Material's alert dialog with an
// optional warning icon over the title, a body for the texts and a row of buttons at the right,
// each closing the dialog with its own result code. The dialog is modal and meant to be awaited
// with awaitDialog (dialog_await.h).
struct AlertDialog {
    QDialog* dialog = nullptr;
    QVBoxLayout* body = nullptr;
    QHBoxLayout* buttons = nullptr;

    // A wrapping body text in the alert's text style.
    QLabel* addText(const QString& text, const QString& objectName) const;
    // A button that closes the dialog with `resultCode`; added from left to right.
    Button* addButton(const QString& objectName, const QString& text, Button::Variant variant, int resultCode,
                      const QString& iconName = {}) const;
    // Sizes the dialog before it opens: at least `preferredWidth` wide, never narrower than the
    // buttons in one row, and as tall as its wrapped texts.
    void fit(int preferredWidth) const;
};

// A new alert under `parent`, titled `title` (also its window title). `iconName` (an Icons name)
// shows in the warning colour above a centred title; without it the title stands at the left.
AlertDialog makeAlert(QWidget* parent, const QString& objectName, const QString& title, const QString& iconName = {});

} // namespace nidora
