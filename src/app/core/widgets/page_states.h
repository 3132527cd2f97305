#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace nidora {

// The page-wide faces a screen shows in its stack before its data is there: a centred busy bar
// while the first read runs, and the centred red text of a failed read.
QWidget* makeLoadingPage(QWidget* parent, const QString& progressObjectName);
QLabel* makeErrorPage(QWidget* parent, const QString& objectName);
// A failed re-read told above a form that keeps its unsaved edits: a red strip, hidden until used.
QLabel* makeFailureStrip(QWidget* parent, const QString& objectName);

} // namespace nidora
