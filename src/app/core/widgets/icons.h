#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRect;

namespace nidora {

// Glyphs of the Material icon font by their ligature names ("calendar_today", "close", ...),
// drawn sharp at any size and device pixel ratio.
class Icons {
public:
    Icons() = delete;

    static bool has(const QString& name);
    // 0 for an unknown name.
    static char32_t codepoint(const QString& name);

    // A null QIcon for an unknown name. An invalid colour means the theme's on-surface-variant;
    // the disabled mode is drawn at 38 % opacity, as Material does.
    static QIcon icon(const QString& name, const QColor& color = {});
    static QPixmap pixmap(const QString& name, int logicalSize, const QColor& color = {}, qreal devicePixelRatio = 1.0);
    // Draws the glyph centred in rect, its em square as large as the rect's shorter side.
    static void paint(QPainter& painter, const QRect& rect, const QString& name, const QColor& color);

    static QFont font(int pixelSize);
};

} // namespace nidora
