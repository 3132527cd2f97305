#pragma once

#include <QList>

class QWidget;

namespace nidora {

// The widgets inside `root` that Tab stops at, in the order a reader meets them: the layouts from
// top to bottom and left to right (a grid row by row), a tab widget's bar before its pages, a
// scroll area's content, and children outside any layout after those inside. The controls inside
// a focusable widget (a date field's buttons) come right after it.
QList<QWidget*> visualTabStops(QWidget* root);

// Sets the keyboard order inside `root` to visualTabStops(root); a scroll area holding content
// takes no stop of its own. Call again after rows were added.
void orderTabsVisually(QWidget* root);

} // namespace nidora
