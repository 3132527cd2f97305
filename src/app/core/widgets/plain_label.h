#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace nidora {

// A label that shows its text as plain text (never as markup), in the given size, weight and colour.
QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize, QFont::Weight weight, const QColor& color);
// Gives a label of any kind that size, weight and colour, and plain text.
void stylePlainLabel(QLabel* label, int pixelSize, QFont::Weight weight, const QColor& color);
// Stored text as the label of a button, check box, tab or chip: those read "&" as a shortcut mark,
// so it is doubled to show as written.
QString plainButtonText(const QString& text);

} // namespace nidora
