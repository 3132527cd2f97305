/*
 * Builds the application's single light theme and installs it. buildScheme derives the colour
 * roles, most of them from one seed colour; palette() and styleSheet() turn them into what Qt's
 * style and the widgets read. Fonts are registered on demand from resources, with their state in
 * one shared LoadedFonts, and the emblem is kept in QPixmapCache. install() ties this together at
 * start-up: it prepares the emblem image and the style sheet on a helper thread, registers the
 * fonts, and then applies style, palette, font and sheet in that order.
 */
#include "core/theme/app_theme.h"

#include "core/theme/tonal_palette.h"
#include "core/widgets/combo_popup_fit.h"
#include "core/widgets/wheel_guard.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmapCache>
#include <QResource>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

namespace nidora {
namespace {

// Remembers what has been tried as well as what worked, so that a face that failed to load is not
// tried again at each request. The family names start as fallbacks under which an installed font
// may be found.
struct LoadedFonts {
    bool attempted = false;
    bool complete = false;
    bool iconAttempted = false;
    QString textFamily = QStringLiteral("Roboto");
    QString iconFamily = QStringLiteral("Material Icons");
};

// Created at first use and shared by the font methods below. Its fields change without a lock, so
// those methods belong on the GUI thread; styleSheet(), which also runs on a helper thread, does
// not touch it.
LoadedFonts& loadedFonts() {
    static LoadedFonts fonts;
    return fonts;
}

// Registers a face straight from the resource's bytes (stored uncompressed): the font database
// keeps a view of the library's own memory instead of a copy per registration and another per font
// engine. Returns the family name the face registered under, or empty on failure.
QString addFont(const QString& resourcePath) {
    const QResource resource(resourcePath);
    if (!resource.isValid()) return {};
    // fromRawData copies nothing and relies on the resource staying in memory. A compressed
    // resource has no plain bytes to point to, so it is unpacked into an array that owns its data.
    const QByteArray data =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()))
            : resource.uncompressedData();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

// emblem() and install() must use the same key, or the image prepared at start-up would not be
// found and would be read again.
QString emblemKey() {
    return QStringLiteral("nidora/emblem");
}

// Gives a QImage because install() calls this on a helper thread, while a QPixmap belongs to the
// GUI thread. A failed read gives a null image, which install() checks for.
QImage readEmblem() {
    // The format named and no guessing: otherwise Qt loads every image plugin to ask it first.
    QImageReader reader(QStringLiteral(":/assets/brand/ormela_logo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Takes hue and chroma from the seed, makes one tonal palette per colour family and picks fixed
// tones from each. Tones run from 0, black, to 100, white, so the distance between two tones sets
// their contrast whatever the hue. Changing the seed therefore changes the tint but keeps text
// readable on its background.
ColorScheme buildScheme() {
    const QColor seed = QColor::fromRgba(AppTheme::kSeedColor);
    const double hue = TonalPalette::hueOf(seed);
    const double chroma = TonalPalette::chromaOf(seed);

    // Chroma per role as Material's tonal-spot scheme chooses them; the hues of error and the
    // two status roles are fixed so that red, green and amber read the same on every seed.
    const TonalPalette primary(hue, std::max(chroma, 48.0));
    const TonalPalette secondary(hue, 16.0);
    // The third accent lies 60 degrees further round the colour circle: a seed hue of 180 gives
    // 240.
    const TonalPalette tertiary(hue + 60.0, 24.0);
    // A low chroma keeps surfaces and outlines close to grey with only a trace of the seed's hue;
    // the variant has twice as much.
    const TonalPalette neutral(hue, 4.0);
    const TonalPalette neutralVariant(hue, 8.0);
    const TonalPalette error(35.0, 84.0);
    const TonalPalette success(140.0, 48.0);
    const TonalPalette warning(70.0, 64.0);

    ColorScheme s;
    // The accent families share one pattern: tone 40 for the colour and 100 for text on it, tone
    // 90 for the container and 10 for text on that. The pairs must change together, or the text
    // loses its contrast.
    s.primary = primary.tone(40);
    s.onPrimary = primary.tone(100);
    s.primaryContainer = primary.tone(90);
    s.onPrimaryContainer = primary.tone(10);
    s.secondary = secondary.tone(40);
    s.onSecondary = secondary.tone(100);
    s.secondaryContainer = secondary.tone(90);
    s.onSecondaryContainer = secondary.tone(10);
    s.tertiary = tertiary.tone(40);
    s.onTertiary = tertiary.tone(100);
    s.tertiaryContainer = tertiary.tone(90);
    s.onTertiaryContainer = tertiary.tone(10);
    s.error = error.tone(40);
    s.onError = error.tone(100);
    s.errorContainer = error.tone(90);
    s.onErrorContainer = error.tone(10);
    // The surface is pure white rather than the neutral tone 98.
    s.surface = QColor(255, 255, 255);
    s.onSurface = neutral.tone(10);
    s.surfaceVariant = neutralVariant.tone(90);
    s.onSurfaceVariant = neutralVariant.tone(30);
    // The containers darken step by step, 100, 96, 94, 92 and 90, so that a higher one stands out
    // from those below it.
    s.surfaceContainerLowest = neutral.tone(100);
    s.surfaceContainerLow = neutral.tone(96);
    s.surfaceContainer = neutral.tone(94);
    s.surfaceContainerHigh = neutral.tone(92);
    s.surfaceContainerHighest = neutral.tone(90);
    s.outline = neutralVariant.tone(50);
    s.outlineVariant = neutralVariant.tone(80);
    // For parts that are dark on the light theme, such as tooltips: dark tone 20 under light text
    // of tone 95, with a lighter primary, 80 instead of 40, to stay visible there.
    s.inverseSurface = neutral.tone(20);
    s.onInverseSurface = neutral.tone(95);
    s.inversePrimary = primary.tone(80);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    s.success = success.tone(40);
    s.onSuccess = success.tone(100);
    s.successContainer = success.tone(90);
    s.onSuccessContainer = success.tone(10);
    s.warning = warning.tone(40);
    s.onWarning = warning.tone(100);
    s.warningContainer = warning.tone(90);
    s.onWarningContainer = warning.tone(10);
    // The four state sets are fixed colours that do not follow the seed. styleSheet() takes the
    // colour of destructive buttons from errorState.content, so a change there reaches the buttons
    // too.
    s.infoState = {QColor(0xE0, 0xF2, 0xF1), QColor(0x4D, 0xB6, 0xAC), QColor(0x00, 0x69, 0x5C)};
    s.successState = {QColor(0xE8, 0xF5, 0xE9), QColor(0x81, 0xC7, 0x84), QColor(0x2E, 0x7D, 0x32)};
    s.warningState = {QColor(0xFF, 0xF3, 0xE0), QColor(0xFF, 0xB7, 0x4D), QColor(0xE6, 0x51, 0x00)};
    s.errorState = {QColor(0xFF, 0xEB, 0xEE), QColor(0xE5, 0x73, 0x73), QColor(0xC6, 0x28, 0x28)};
    return s;
}

// The stylesheet names colours as @role; longer names are replaced first so that @onPrimary
// does not eat into @onPrimaryContainer.
const char* const kStyleSheet = R"css(
QToolTip {
    background: @inverseSurface; color: @onInverseSurface;
    border: none; border-radius: 4px; padding: 4px 8px;
}

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {
    background: @surface; color: @onSurface;
    border: 1px solid @outline; border-radius: 8px;
    padding: 5px 9px;
    selection-background-color: @primaryContainer; selection-color: @onPrimaryContainer;
}
QLineEdit, QAbstractSpinBox, QComboBox { min-height: 26px; }
QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover, QAbstractSpinBox:hover, QComboBox:hover {
    border-color: @onSurface;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
    border: 2px solid @primary; padding: 4px 8px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
    color: @disabledText; border-color: @disabledBorder; background: @surfaceContainerLow;
}
QLineEdit[readOnly="true"] { background: @surface; }
*[invalid="true"], *[invalid="true"]:focus, *[invalid="true"]:hover { border-color: @error; }
/* The list drops below its box as a plain list with a scroll bar, not as a menu laid over the box
   with scroll arrows: the menu form cuts its last row under a window manager. */
QComboBox { combobox-popup: 0; }
QComboBox::drop-down { border: none; width: 26px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox::down-arrow { image: url(:/assets/icons/arrow_drop_down.png); width: 24px; height: 24px; }
QComboBox QAbstractItemView {
    background: @surface; border: 1px solid @outlineVariant; outline: 0; padding: 4px;
    selection-background-color: @secondaryContainer; selection-color: @onSecondaryContainer;
}
QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 8px; border-radius: 4px; }
QComboBox QAbstractItemView::item:selected { background: @secondaryContainer; color: @onSecondaryContainer; }

/* Our own button classes only: Qt's dialogs (print, files) keep their plain buttons at the size
   their texts need. No minimum width either: it would let a crowded row squeeze a label. */
nidora--Button, nidora--Chip {
    background: @surface; color: @primary;
    border: 1px solid @outline; border-radius: 18px;
    padding: 0 20px; min-height: 36px;
    font-weight: 600;
}
nidora--Button:hover, nidora--Chip:hover { background: @primaryHover; }
nidora--Button:pressed, nidora--Chip:pressed { background: @primaryPressed; }
nidora--Button:default { background: @primary; color: @onPrimary; border: none; }
nidora--Button:default:hover { background: @filledHover; }
nidora--Button:disabled, nidora--Chip:disabled { color: @disabledText; border-color: @disabledBorder; background: transparent; }

nidora--Button[variant="filled"] { background: @primary; color: @onPrimary; border: none; }
nidora--Button[variant="filled"]:hover { background: @filledHover; }
nidora--Button[variant="filled"]:pressed { background: @filledPressed; }
nidora--Button[variant="tonal"] { background: @secondaryContainer; color: @onSecondaryContainer; border: none; }
nidora--Button[variant="tonal"]:hover { background: @tonalHover; }
nidora--Button[variant="tonal"]:pressed { background: @tonalPressed; }
nidora--Button[variant="outlined"] { background: transparent; color: @primary; border: 1px solid @outline; }
nidora--Button[variant="outlined"]:hover { background: @primaryHover; }
nidora--Button[variant="outlined"]:pressed { background: @primaryPressed; }
nidora--Button[variant="text"] { background: transparent; color: @primary; border: none; padding: 0 12px; }
nidora--Button[variant="text"]:hover { background: @primaryHover; }
nidora--Button[variant="text"]:pressed { background: @primaryPressed; }
nidora--Button[variant="filled"][destructive="true"] { background: @danger; color: @onDanger; }
nidora--Button[variant="filled"][destructive="true"]:hover { background: @dangerFilledHover; }
nidora--Button[variant="filled"][destructive="true"]:pressed { background: @dangerFilledPressed; }
nidora--Button[variant="outlined"][destructive="true"] { color: @danger; border-color: @dangerBorder; }
nidora--Button[variant="text"][destructive="true"] { color: @danger; }
nidora--Button[variant="outlined"][destructive="true"]:hover, nidora--Button[variant="text"][destructive="true"]:hover {
    background: @dangerHover;
}
nidora--Button[variant="outlined"][destructive="true"]:pressed, nidora--Button[variant="text"][destructive="true"]:pressed {
    background: @dangerPressed;
}
nidora--Button[variant="filled"]:disabled, nidora--Button[variant="tonal"]:disabled {
    background: @disabledFill; color: @disabledText; border: none;
}
nidora--Button[variant="outlined"]:disabled { background: transparent; color: @disabledText; border-color: @disabledBorder; }
nidora--Button[variant="text"]:disabled { background: transparent; color: @disabledText; }
/* The focus ring of buttons whose look has no border of its own (filled, tonal, the default), in
   place of the faint dotted rectangle; the padding gives back the ring's room, so focus moves nothing. */
nidora--Button[variant="filled"]:focus, nidora--Button[variant="tonal"]:focus, nidora--Button:default:focus {
    border: 2px solid @focusRing; padding: 0 18px; outline: none;
}

nidora--IconButton {
    background: transparent; border: none; border-radius: 16px; padding: 4px;
}
nidora--IconButton:hover { background: @onSurfaceHover; }
nidora--IconButton:pressed { background: @onSurfacePressed; }
nidora--IconButton:focus { border: 2px solid @focusRing; padding: 2px; outline: none; }

nidora--Chip {
    background: @surface; color: @onSurfaceVariant;
    border: 1px solid @outline; border-radius: 8px;
    padding: 0 12px; min-height: 30px; font-weight: 600;
}
nidora--Chip:hover { background: @onSurfaceHover; }
nidora--Chip:checked { background: @secondaryContainer; color: @onSecondaryContainer; border-color: @secondaryContainer; }
nidora--Chip:checked:hover { background: @tonalHover; }
nidora--Chip:disabled { color: @disabledText; border-color: @disabledBorder; }

nidora--Card {
    background: @surface; border: 1px solid @cardBorder; border-radius: 12px;
}

QTabWidget::pane { border: none; border-top: 1px solid @outlineVariant; }
QTabBar::tab {
    background: transparent; color: @onSurfaceVariant;
    border: none; border-bottom: 3px solid transparent;
    padding: 8px 16px; font-weight: 600;
}
QTabBar::tab:hover { background: @primaryHover; }
QTabBar::tab:selected { color: @primary; border-bottom: 3px solid @primary; }

QTableView, QTreeView, QListView {
    background: @surface; alternate-background-color: @surfaceContainerLow;
    border: 1px solid @outlineVariant; border-radius: 8px;
    selection-background-color: @secondaryContainer; selection-color: @onSecondaryContainer;
    outline: 0;
}
QTableView { gridline-color: @outlineVariant; }
QHeaderView::section {
    background: @surfaceContainerLow; color: @onSurfaceVariant;
    border: none; border-bottom: 1px solid @outlineVariant;
    padding: 6px 8px; font-weight: 600;
}

QListWidget#navigationRail { background: @surface; border: none; border-radius: 0; }
QListWidget#navigationRail::item { color: @onSurfaceVariant; padding: 8px 12px; border-radius: 16px; }
QListWidget#navigationRail::item:hover { background: @onSurfaceHover; }
QListWidget#navigationRail::item:selected { background: @secondaryContainer; color: @primary; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @outlineVariant; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: @outlineVariant; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:hover { background: @outline; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QMenu { background: @surfaceContainer; border: 1px solid @outlineVariant; padding: 4px; }
QMenu::item { padding: 6px 24px 6px 12px; border-radius: 4px; color: @onSurface; }
QMenu::item:selected { background: @onSurfaceHover; }
QMenu::item:disabled { color: @disabledText; }
QMenu::separator { height: 1px; background: @outlineVariant; margin: 4px 8px; }

QProgressBar { background: @primaryContainer; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: @primary; border-radius: 2px; }

QCalendarWidget QWidget#qt_calendar_navigationbar { background: @surface; }
QCalendarWidget QToolButton { color: @onSurface; background: transparent; border: none; padding: 4px 8px; font-weight: 600; }
QCalendarWidget QToolButton:hover { background: @onSurfaceHover; border-radius: 8px; }
QCalendarWidget QAbstractItemView {
    border: none; border-radius: 0;
    selection-background-color: @primary; selection-color: @onPrimary;
}
)css";

} // namespace

// Writes the alpha as a fraction with three decimals, so an opacity of 0.08 becomes "0.080".
// QString::number uses a decimal point whatever the locale; the comma of the Hungarian default
// locale would break the rgba() list.
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Works on its own copy and replaces the alpha rather than multiplying it, so an earlier
// transparency is lost.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// Gives the opaque colour that over would show when laid on base at this opacity; the alpha of
// both inputs is ignored. Adding 0.5 before the cut to int rounds to nearest: from 255 towards 0
// at 0.38 is 158.1, plus 0.5 is 158.6, which gives 158. The opacity must lie between 0 and 1 to
// keep the channels in range.
QColor blend(const QColor& base, const QColor& over, double opacity) {
    auto mix = [opacity](int a, int b) { return int(a + (b - a) * opacity + 0.5); };
    return QColor(mix(base.red(), over.red()), mix(base.green(), over.green()), mix(base.blue(), over.blue()));
}

AppTheme::AppTheme() : colors_(buildScheme()) {}

// The one theme object, made at the first call and constant from then on, so other threads may
// read it.
const AppTheme& AppTheme::light() {
    static const AppTheme theme;
    return theme;
}

// Tries the four text faces once and afterwards returns the stored result. A call before the
// application object exists returns false without using up that one try.
bool AppTheme::registerFonts() {
    LoadedFonts& fonts = loadedFonts();
    if (fonts.attempted) return fonts.complete;
    // Fonts can be added only once the application object exists; try again later.
    if (QCoreApplication::instance() == nullptr) return false;
    fonts.attempted = true;
    bool complete = true;
    // Added before the installed fonts are listed, our faces fix the order of Roboto's styles: a
    // 600 weight resolves to Bold, not to an installed Medium.
    for (const char* face : {"Roboto-Regular.ttf", "Roboto-Bold.ttf", "Roboto-Italic.ttf", "Roboto-BoldItalic.ttf"}) {
        const QString family = addFont(QStringLiteral(":/assets/fonts/") + QLatin1String(face));
        // A missing face does not stop the others: the result turns false, but the family of the
        // last face that did load is used.
        if (family.isEmpty())
            complete = false;
        else
            fonts.textFamily = family;
    }
    fonts.complete = complete;
    return complete;
}

// Registers the faces if that has not happened yet, so callers need no set-up call; before the
// application exists they get the fallback name.
QString AppTheme::fontFamily() {
    registerFonts();
    return loadedFonts().textFamily;
}

// The text faces go first because they must be added before the installed fonts are listed, and
// this method forces that listing.
QString AppTheme::iconFontFamily() {
    registerFonts();
    LoadedFonts& fonts = loadedFonts();
    // With no application object yet, the fallback name is returned and iconAttempted stays false,
    // so a later call can still register the font.
    if (!fonts.attempted || fonts.iconAttempted) return fonts.iconFamily;
    fonts.iconAttempted = true;
    // Icons are drawn from the font data without the font database; the font is registered only
    // for those who ask for it by name. It goes in after the installed fonts are listed, so that
    // ours is used and not an installed copy (which may be a WOFF2 file, slow to unpack).
    QFontDatabase::families();
    const QString family = addFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
    if (!family.isEmpty()) fonts.iconFamily = family;
    return fonts.iconFamily;
}

// The cache may drop the pixmap at any time, so a miss reads the image again instead of counting
// as an error. Needs the GUI thread, like other work with pixmaps.
QPixmap AppTheme::emblem() {
    QPixmap pixmap;
    if (QPixmapCache::find(emblemKey(), &pixmap)) return pixmap;
    pixmap = QPixmap::fromImage(readEmblem());
    QPixmapCache::insert(emblemKey(), pixmap);
    return pixmap;
}

// Scales to device pixels and then marks the ratio so that it is drawn at its logical size: 32 at
// a ratio of 1.5 has 48 pixels but takes up 32. The aspect ratio is kept, so an image that is not
// square fills the box in one direction only.
QPixmap AppTheme::emblem(int logicalSize, qreal ratio) {
    QPixmap pixmap =
        emblem().scaled(QSize(logicalSize, logicalSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QColor AppTheme::cardBorder() const {
    return withOpacity(colors_.outlineVariant, 0.7);
}

// The size is in pixels, not points, so it does not grow with the screen's DPI and stays in step
// with the pixel heights and paddings of the style sheet.
QFont AppTheme::font() const {
    QFont font(fontFamily());
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Covers what the style draws from the palette where no style sheet rule sets a colour. Both come
// from the same roles, so a role changed in buildScheme reaches both.
QPalette AppTheme::palette() const {
    const ColorScheme& c = colors_;
    QPalette p;
    p.setColor(QPalette::Window, scaffoldBackground());
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceContainerLow);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.onError);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.tertiary);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.onInverseSurface);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Midlight, c.surfaceContainerHigh);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, withOpacity(c.shadow, 0.3));
    // The calls above set a colour for all groups at once, so the disabled colours must come after
    // them or they would be overwritten. The blend gives an opaque grey, where the style sheet's
    // disabledText uses the same 0.38 as transparency.
    const QColor disabledText = blend(c.surface, c.onSurface, 0.38);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.outlineVariant);
    return p;
}

// Fills the colours into kStyleSheet by plain text replacement. Reads only colors_ and constants,
// which lets install() run it away from the GUI thread.
QString AppTheme::styleSheet() const {
    const ColorScheme& c = colors_;
    // Each @name in the sheet needs an entry here, or it reaches Qt unreplaced. State colours come
    // in two forms: translucent ones for controls without a fill, where the page shows through,
    // and blended opaque ones for filled controls, because the hover background replaces the fill
    // instead of lying on top of it.
    std::vector<std::pair<QString, QColor>> roles = {
        {"primary", c.primary},
        {"onPrimary", c.onPrimary},
        {"primaryContainer", c.primaryContainer},
        {"onPrimaryContainer", c.onPrimaryContainer},
        {"secondaryContainer", c.secondaryContainer},
        {"onSecondaryContainer", c.onSecondaryContainer},
        {"error", c.error},
        {"surface", c.surface},
        {"onSurface", c.onSurface},
        {"onSurfaceVariant", c.onSurfaceVariant},
        {"surfaceContainerLow", c.surfaceContainerLow},
        {"surfaceContainer", c.surfaceContainer},
        {"outline", c.outline},
        {"outlineVariant", c.outlineVariant},
        {"inverseSurface", c.inverseSurface},
        {"onInverseSurface", c.onInverseSurface},
        {"cardBorder", cardBorder()},
        // Dark enough to show both around a filled button and on the page.
        {"focusRing", c.onPrimaryContainer},
        // State layers of Material: 8 % on hover, 12 % when pressed.
        {"primaryHover", withOpacity(c.primary, 0.08)},
        {"primaryPressed", withOpacity(c.primary, 0.12)},
        {"onSurfaceHover", withOpacity(c.onSurface, 0.08)},
        {"onSurfacePressed", withOpacity(c.onSurface, 0.12)},
        {"filledHover", blend(c.primary, c.onPrimary, 0.08)},
        {"filledPressed", blend(c.primary, c.onPrimary, 0.12)},
        {"tonalHover", blend(c.secondaryContainer, c.onSecondaryContainer, 0.08)},
        {"tonalPressed", blend(c.secondaryContainer, c.onSecondaryContainer, 0.12)},
        {"disabledText", withOpacity(c.onSurface, 0.38)},
        {"disabledBorder", withOpacity(c.onSurface, 0.12)},
        {"disabledFill", withOpacity(c.onSurface, 0.12)},
        // A destructive action: the error state's content, with the same state layers.
        {"danger", c.errorState.content},
        {"onDanger", c.onError},
        {"dangerBorder", withOpacity(c.errorState.content, 0.5)},
        {"dangerHover", withOpacity(c.errorState.content, 0.08)},
        {"dangerPressed", withOpacity(c.errorState.content, 0.12)},
        {"dangerFilledHover", blend(c.errorState.content, c.onError, 0.08)},
        {"dangerFilledPressed", blend(c.errorState.content, c.onError, 0.12)},
    };
    // If primary went first, @primaryHover would turn into an rgba() value followed by "Hover".
    // Names of equal length may come in any order, as neither can be the beginning of the other.
    std::sort(roles.begin(), roles.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QString sheet = QString::fromUtf8(kStyleSheet);
    // The inserted rgba() text contains no @, so a later round cannot change what an earlier one
    // wrote.
    for (const auto& [name, color] : roles) sheet.replace(QLatin1Char('@') + name, cssColor(color));
    return sheet;
}

// Meant for start-up, once the application object exists and on its thread. A second call applies
// everything again, but the fonts and a loaded translation are not loaded twice.
void AppTheme::install(QApplication& application) {
    // Built before the helper thread starts, so that the thread only reads a finished object.
    const AppTheme& theme = light();
    // The emblem and the style sheet's text depend on nothing else here: a helper thread makes
    // them while the fonts are registered.
    struct Prepared {
        // Both members are types that may be made outside the GUI thread; the pixmap is created
        // from the image at the end of install().
        QImage emblem;
        QString styleSheet;
    };
    std::future<Prepared> prepared;
    try {
        // The async policy asks for a real thread at once and throws if there is none; the future
        // then stays without a state, which valid() reports below.
        prepared = std::async(std::launch::async, [&theme] { return Prepared{readEmblem(), theme.styleSheet()}; });
    } catch (const std::system_error&) {
        // No thread to spare: the sheet is made below, the emblem when first asked for.
    }
    registerFonts();
    // Fusion looks the same on all platforms and takes its colours from the palette, which native
    // styles may ignore. The application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme.palette());
    // font() needs the registered family name, so registerFonts() has to run before this line.
    QApplication::setFont(theme.font());
    // get() waits for the helper and passes on an exception thrown there. Without a helper the
    // sheet is made here and the image stays null, so emblem() reads it when first asked.
    Prepared ready = prepared.valid() ? prepared.get() : Prepared{QImage(), theme.styleSheet()};
    application.setStyleSheet(ready.styleSheet);
    installComboPopupFit(application);
    installWheelGuard(application);

    // Applies to QLocale objects created by default from here on; those made earlier keep their
    // locale.
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    // Qt's own dialogs and context menus ("Mégse", "Másolás", the calendar's month names).
    static QTranslator qtTranslator;
    // The search tries qtbase_hu_HU and then shorter names such as qtbase_hu. If nothing is found,
    // the translator stays empty and is not installed, and Qt's own texts remain in English.
    if (qtTranslator.isEmpty() &&
        qtTranslator.load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        application.installTranslator(&qtTranslator);
    QPixmap cached;
    // A null image is not cached, which leaves the reading to emblem(), and a pixmap already
    // cached is kept. The conversion happens here because it needs the GUI thread.
    if (!ready.emblem.isNull() && !QPixmapCache::find(emblemKey(), &cached))
        QPixmapCache::insert(emblemKey(), QPixmap::fromImage(std::move(ready.emblem)));
}

} // namespace nidora
