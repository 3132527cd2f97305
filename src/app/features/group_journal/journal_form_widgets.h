#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace nidora::journal_ui {

// A field with its label above it.
QWidget* labeled(const QString& label, QWidget* field, QWidget* parent);
QLineEdit* lineEdit(const QString& objectName, const QString& text, const QString& hint, QWidget* parent);
// A whole-number input: digits keyboard hint, no validator (what is typed is parsed on save).
QLineEdit* digitsEdit(const QString& objectName, const QString& text, QWidget* parent);
// A plain multi-line input `lines` text lines high.
QPlainTextEdit* multiLine(const QString& objectName, const QString& text, const QString& hint, int lines,
                          QWidget* parent);
// A centred grey text of an empty list.
QLabel* emptyText(const QString& text, QWidget* parent);
// A centred busy indicator.
QWidget* busyIndicator(QWidget* parent);
// A centred error text ("Hiba: ...").
QLabel* errorText(QWidget* parent);
// A circular badge with a number or short text.
QLabel* badge(const QString& text, QWidget* parent, int size = 30);

} // namespace nidora::journal_ui
