/*
 * Draws a short text on a rounded background whose colours both follow from the tone. The setters
 * ignore an unchanged value and otherwise schedule a repaint, and paintEvent looks the colours up
 * afresh each time. The size is fixed to sizeHint, which measures the text in the same font that
 * paintEvent draws with.
 */
#include "core/widgets/pill.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace nidora {
namespace {

constexpr int kHorizontalPadding = 10;
constexpr int kHeight = 22;

} // namespace

Pill::Pill(const QString& text, Tone tone, QWidget* parent) : QWidget(parent), text_(text), tone_(tone) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// The width depends on the text, so the layout has to be told through updateGeometry as well; a
// repaint alone would leave the new text in the old width.
void Pill::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// A tone changes only colours, so no new layout is needed.
void Pill::setTone(Tone tone) {
    if (tone_ == tone) return;
    tone_ = tone;
    update();
}

QColor Pill::background(Tone tone) {
    const ColorScheme& c = AppTheme::light().colors();
    switch (tone) {
    case Tone::Neutral:
        return c.surfaceContainerHighest;
    case Tone::Primary:
        return c.primaryContainer;
    case Tone::Success:
        return c.successContainer;
    case Tone::Warning:
        return c.warningContainer;
    case Tone::Error:
        return c.errorContainer;
    }
    // Reached only by a value outside the enum, which is then treated as Neutral.
    return c.surfaceContainerHighest;
}

QColor Pill::foreground(Tone tone) {
    const ColorScheme& c = AppTheme::light().colors();
    switch (tone) {
    case Tone::Neutral:
        return c.onSurfaceVariant;
    case Tone::Primary:
        return c.onPrimaryContainer;
    case Tone::Success:
        return c.onSuccessContainer;
    case Tone::Warning:
        return c.onWarningContainer;
    case Tone::Error:
        return c.onErrorContainer;
    }
    return c.onSurfaceVariant;
}

QFont Pill::pillFont() const {
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

QSize Pill::sizeHint() const {
    const QFontMetrics metrics(pillFont());
    // A text 40 px wide gives a width of 60. The height stays at 22 until the font needs more:
    // metrics of 15 give 19, so 22 wins, while 20 give 24.
    return {metrics.horizontalAdvance(text_) + 2 * kHorizontalPadding, qMax(kHeight, metrics.height() + 4)};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // A radius of half the height makes the ends half circles: at 22 px the inset box is 21 high
    // and the radius 10.5.
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(path, background(tone_));
    painter.setFont(pillFont());
    painter.setPen(foreground(tone_));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace nidora
