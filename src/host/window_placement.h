#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace nidora::host {

// The first window's place: its frame's top-left corner and the size of what it shows.
struct WindowPlacement {
    QPoint framePosition;
    QSize size;

    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr QPoint kFirstWindowPosition{10, 10};
inline constexpr QSize kFirstWindowSize{1320, 820};

// Where the first window opens: 1320 × 820 at (10, 10) when the screen's available area holds it
// with its frame, otherwise at the area's top-left, no bigger than the area but never below the
// window's minimum size.
WindowPlacement firstWindowPlacement(const QRect& available, const QSize& minimum, const QMargins& frame);

// Places `window` so, on the screen it opens on. A window manager tells the frame's size only once
// the window is shown: the placement is checked again then, and mended once the frame is known.
// Later, when the window grows to a larger minimum, its title bar is kept on the screen.
void placeFirstWindow(QWidget& window);

} // namespace nidora::host
