#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace nidora {

class IconButton;

// Small pieces the admission application's card, tabs and dialogs share.
namespace application_ui {

// A field with its caption above it.
QWidget* labeled(const QString& caption, QWidget* field, QWidget* parent);
// A single-line input capped at `maxLength` characters.
QLineEdit* lineEdit(const QString& objectName, QWidget* parent, int maxLength = 500);
// The input with a small icon button at its right end (copy, look up).
QWidget* withButton(QLineEdit* edit, IconButton* button, QWidget* parent);

} // namespace application_ui
} // namespace nidora
