#pragma once

#include <Qt>

class QFrame;
class QWidget;

namespace nidora {

// A one-pixel line in the outline-variant colour between two parts of a screen.
QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);

} // namespace nidora
