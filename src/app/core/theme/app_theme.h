#pragma once

#include "core/theme/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QApplication;

namespace nidora {

// The one light theme: colours generated from the brand seed, Roboto, the Fusion style with a
// palette and one application stylesheet. Widgets of core/widgets read their colours here.
class AppTheme {
public:
    static constexpr QRgb kSeedColor = 0xFF0E7490;
    static constexpr QRgb kScaffoldBackground = 0xFFF3F8FA;
    // Empty values ("–") and other de-emphasised text.
    static constexpr QRgb kMutedText = 0xFF757575;

    static const AppTheme& light();

    // Fonts, style, palette, stylesheet, application font, Hungarian locale and Qt's Hungarian
    // texts for its standard dialogs. Call once, after QApplication exists.
    static void install(QApplication& application);

    // Registers Roboto's four faces from the resources; safe to call again. Returns false when a
    // face is missing.
    static bool registerFonts();
    static QString fontFamily(); // "Roboto"
    // Family of the Material icon font, registered on the first call (Icons draws from the font
    // data and needs no registration).
    static QString iconFontFamily();
    // The brand emblem (264 × 264), decoded once: the window icon and the screens that show it
    // share it.
    static QPixmap emblem();
    // The emblem scaled to a square of `logicalSize` logical pixels for a screen of `ratio`.
    static QPixmap emblem(int logicalSize, qreal ratio);

    const ColorScheme& colors() const { return colors_; }
    QColor seed() const { return QColor::fromRgba(kSeedColor); }
    QColor scaffoldBackground() const { return QColor::fromRgba(kScaffoldBackground); }
    QColor mutedText() const { return QColor::fromRgba(kMutedText); }
    QColor cardColor() const { return colors_.surface; }
    // Outline-variant at 70 % opacity.
    QColor cardBorder() const;
    static constexpr int kCardRadius = 12;
    static constexpr int kInputRadius = 8;

    QFont font() const; // the application font (Roboto, 14 px)
    QPalette palette() const;
    QString styleSheet() const;

private:
    AppTheme();

    ColorScheme colors_;
};

// "rgba(r, g, b, a)" for stylesheets.
QString cssColor(const QColor& color);
// color with alpha replaced by opacity (0..1).
QColor withOpacity(QColor color, double opacity);
// over blended onto base: a state layer (hover, press) as one opaque colour.
QColor blend(const QColor& base, const QColor& over, double opacity);

} // namespace nidora
