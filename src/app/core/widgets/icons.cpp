#include "core/widgets/icons.h"

#include "core/theme/app_theme.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

namespace nidora {
namespace {

const QHash<QString, char32_t>& codepoints()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> names;
        QFile file(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.codepoints"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return names;
        while (!file.atEnd()) {
            const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
            if (parts.size() != 2)
                continue;
            bool ok = false;
            const uint value = parts[1].toUInt(&ok, 16);
            if (ok)
                names.insert(QString::fromLatin1(parts[0]), char32_t(value));
        }
        return names;
    }();
    return table;
}

void drawGlyph(QPainter& painter, const QRectF& rect, char32_t glyph, const QColor& color)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0 || glyph == 0)
        return;
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(qMax(1, qRound(side)));
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    // The glyphs are drawn on the em square above the baseline; centre that square, not the
    // line box, so that icons line up with text of the same size.
    const QFontMetricsF metrics(font, painter.device());
    const qreal em = font.pixelSize();
    const qreal x = rect.center().x() - em / 2.0;
    const qreal top = rect.center().y() - em / 2.0;
    const qreal baseline = top + em * metrics.ascent() / (metrics.ascent() + metrics.descent());
    painter.drawText(QPointF(x, baseline), QString::fromUcs4(&glyph, 1));
    painter.restore();
}

class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(char32_t glyph, QColor color) : glyph_(glyph), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        drawGlyph(*painter, rect, glyph_, colorFor(mode));
    }

    // size is in device pixels; QIcon sets the device pixel ratio on the result.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_, color_); }
    QString key() const override { return QStringLiteral("nidora-glyph"); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        if (mode == QIcon::Disabled)
            return withOpacity(AppTheme::light().colors().onSurface, 0.38);
        return color_;
    }

    char32_t glyph_;
    QColor color_;
};

QColor orDefault(const QColor& color)
{
    return color.isValid() ? color : AppTheme::light().colors().onSurfaceVariant;
}

} // namespace

bool Icons::has(const QString& name)
{
    return codepoints().contains(name);
}

char32_t Icons::codepoint(const QString& name)
{
    return codepoints().value(name, 0);
}

QIcon Icons::icon(const QString& name, const QColor& color)
{
    const char32_t glyph = codepoint(name);
    if (glyph == 0)
        return {};
    return QIcon(new GlyphIconEngine(glyph, orDefault(color)));
}

QPixmap Icons::pixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    const int side = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        drawGlyph(painter, QRectF(0, 0, side, side), codepoint(name), orDefault(color));
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void Icons::paint(QPainter& painter, const QRect& rect, const QString& name, const QColor& color)
{
    drawGlyph(painter, rect, codepoint(name), orDefault(color));
}

QFont Icons::font(int pixelSize)
{
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace nidora
