/*
 * Checks the fonts, colours, icons and button widths the theme delivers. Contrast and lightness
 * are measured by formula on the colours of the light theme, so changed colours are still held to
 * the same limits. Icons are looked up by name and then judged by the number of inked pixels in a
 * rendered image. The last test installs the theme and lays out a row far too narrow for its two
 * buttons.
 */
#include "core/theme/app_theme.h"
#include "core/theme/tonal_palette.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "support/ui/installed_theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using nidora::AppTheme;
using nidora::Icons;
using nidora::TonalPalette;

// Relative luminance as WCAG defines it: the gamma of each sRGB channel is undone, then the
// channels are added by weight. Black gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// WCAG contrast ratio. Taking the larger value on top makes the order of the arguments irrelevant.
// It runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(AppTheme, FontsComeFromTheResources) {
    EXPECT_TRUE(AppTheme::registerFonts());
    EXPECT_EQ(AppTheme::fontFamily(), QStringLiteral("Roboto"));
    EXPECT_FALSE(AppTheme::iconFontFamily().isEmpty());
}

TEST(AppTheme, StyleSheetNamesOnlyKnownColours) {
    // A colour role misspelt in the sheet would stay as "@name" and silently drop the rule.
    const QString sheet = AppTheme::light().styleSheet();
    EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << sheet.mid(sheet.indexOf(QLatin1Char('@')), 40).toStdString();
}

// A text colour and the colour it is drawn on; the name tells in the output which pair failed.
struct Pair {
    const char* name;
    QColor foreground;
    QColor background;
};

TEST(AppTheme, TextOnItsRoleIsReadable) {
    const auto& c = AppTheme::light().colors();
    const Pair pairs[] = {
        {"primary", c.onPrimary, c.primary},
        {"primaryContainer", c.onPrimaryContainer, c.primaryContainer},
        {"secondaryContainer", c.onSecondaryContainer, c.secondaryContainer},
        {"error", c.onError, c.error},
        {"errorContainer", c.onErrorContainer, c.errorContainer},
        {"success", c.onSuccess, c.success},
        {"warning", c.onWarning, c.warning},
        {"surface", c.onSurface, c.surface},
        {"surfaceVariant", c.onSurfaceVariant, c.surfaceVariant},
        {"inverseSurface", c.onInverseSurface, c.inverseSurface},
        {"mutedOnSurface", AppTheme::light().mutedText(), c.surface},
    };
    // 4.5 is the WCAG AA minimum for text of normal size.
    for (const Pair& p : pairs) EXPECT_GE(contrast(p.foreground, p.background), 4.5) << p.name;
    EXPECT_EQ(c.surface, QColor(Qt::white));
}

TEST(TonalPalette, ToneIsLightness) {
    const TonalPalette palette = TonalPalette::fromColor(QColor::fromRgba(AppTheme::kSeedColor));
    EXPECT_EQ(palette.tone(0), QColor(Qt::black));
    EXPECT_EQ(palette.tone(100), QColor(Qt::white));
    // There and back: a tone is turned into a colour, and the lightness measured on that colour
    // must come out within 0.6 of it.
    for (int tone : {10, 40, 50, 80, 90, 96}) EXPECT_NEAR(TonalPalette::toneOf(palette.tone(tone)), tone, 0.6) << tone;
    // The primary keeps the seed's hue.
    EXPECT_NEAR(TonalPalette::hueOf(AppTheme::light().colors().primary), palette.hue(), 3.0);
}

TEST(Icons, KnownNamesDrawAndUnknownOnesAreNull) {
    EXPECT_TRUE(Icons::has(QStringLiteral("calendar_today")));
    EXPECT_EQ(Icons::codepoint(QStringLiteral("calendar_today")), char32_t(0xe935));
    EXPECT_FALSE(Icons::has(QStringLiteral("no_such_icon")));
    EXPECT_TRUE(Icons::icon(QStringLiteral("no_such_icon")).isNull());

    const QIcon icon = Icons::icon(QStringLiteral("close"), Qt::black);
    ASSERT_FALSE(icon.isNull());
    // 24 logical pixels at a device pixel ratio of 2.0 make an image of 48 x 48 device pixels.
    const QImage image = icon.pixmap(QSize(24, 24), 2.0).toImage();
    EXPECT_EQ(image.size(), QSize(48, 48));
    // Counts the pixels that are more than half opaque. Of 2304 in the image, more than 115 and
    // fewer than 1152 must be.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    // The cross covers a good part of the square, not nothing and not a filled block.
    EXPECT_GT(inked, 48 * 48 / 20);
    EXPECT_LT(inked, 48 * 48 / 2);
}

} // namespace

TEST(AppTheme, NoButtonIsSqueezedBelowItsText) {
    // Qt's own dialogs use plain buttons; ours are Button. Neither takes a minimum width from the
    // sheet that would let a crowded row cut its label.
    const nidora::test::InstalledTheme theme;
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* plain = new QPushButton(QStringLiteral("Tulajdonságok"), &row);
    auto* ours = new nidora::Button(QStringLiteral("Teljes napló (PDF)"), nidora::Button::Variant::Tonal, &row);
    layout->addWidget(plain);
    layout->addWidget(ours);
    // Far less than two labelled buttons need, so a button that may shrink below its text would do
    // so here.
    row.resize(60, 60);
    row.show();
    QCoreApplication::processEvents();
    // Both elements of the braced list must have the same type for the loop to deduce it, hence
    // the cast.
    for (QPushButton* b : {plain, static_cast<QPushButton*>(ours)}) {
        SCOPED_TRACE(b->text().toStdString());
        // An explicit minimum would take the place of the size hint in the layout; 0 means that
        // none is set.
        EXPECT_EQ(b->minimumWidth(), 0);
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
}
