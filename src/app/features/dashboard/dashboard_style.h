#pragma once

#include <QFont>

namespace nidora::dashboard {

// The page's type sizes are logical pixels with halves (12.5, 11.5); Qt's pixel sizes are whole,
// so the size goes in as points at the 96 dpi that logical pixels are measured in.
inline QFont pageFont(QFont base, double pixels, int weight = QFont::Normal) {
    base.setPointSizeF(pixels * 72.0 / 96.0);
    base.setWeight(QFont::Weight(weight));
    return base;
}

} // namespace nidora::dashboard
