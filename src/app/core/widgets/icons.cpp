#include "core/widgets/icons.h"

#include "core/theme/app_theme.h"

#include <QGlyphRun>
#include <QIconEngine>
#include <QPainter>
#include <QRawFont>
#include <QResource>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nidora {
namespace {

struct NamedGlyph {
    std::string_view name;
    char32_t glyph;
};

bool byName(const NamedGlyph& a, const NamedGlyph& b) {
    return a.name < b.name;
}

std::optional<char32_t> parseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + char32_t(digit);
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The icon font's names ("name codepoint" lines, the codepoint in hexadecimal), sorted for binary
// search. Built once, without copying: the entries point into the resource's bytes, which are
// stored uncompressed and so are the library's own memory.
const std::vector<NamedGlyph>& codepoints() {
    static QByteArray inflated; // only if the resource were stored compressed
    static const std::vector<NamedGlyph> table = [] {
        std::vector<NamedGlyph> names;
        const QResource resource(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.codepoints"));
        if (!resource.isValid()) return names;
        std::string_view rest;
        if (resource.compressionAlgorithm() == QResource::NoCompression) {
            rest = std::string_view(reinterpret_cast<const char*>(resource.data()), size_t(resource.size()));
        } else {
            inflated = resource.uncompressedData();
            rest = std::string_view(inflated.constData(), size_t(inflated.size()));
        }
        names.reserve(size_t(std::count(rest.begin(), rest.end(), '\n')) + 1);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view line = trimmed(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const size_t space = line.find(' ');
            if (space == std::string_view::npos) continue;
            if (const std::optional<char32_t> glyph = parseHex(line.substr(space + 1)))
                names.push_back({line.substr(0, space), *glyph});
        }
        // The file comes sorted; should it not, sort it here. A name listed twice keeps its last
        // codepoint.
        if (!std::is_sorted(names.begin(), names.end(), byName)) std::stable_sort(names.begin(), names.end(), byName);
        std::vector<NamedGlyph> unique;
        unique.reserve(names.size());
        for (const NamedGlyph& entry : names) {
            if (!unique.empty() && unique.back().name == entry.name)
                unique.back() = entry;
            else
                unique.push_back(entry);
        }
        return unique;
    }();
    return table;
}

const NamedGlyph* find(const QString& name) {
    const std::vector<NamedGlyph>& table = codepoints();
    // The names are ASCII: their Latin-1 bytes compare with the UTF-16 name unit by unit.
    const auto latin1 = [](const NamedGlyph& entry) {
        return QLatin1String(entry.name.data(), qsizetype(entry.name.size()));
    };
    const auto it =
        std::lower_bound(table.begin(), table.end(), name,
                         [&](const NamedGlyph& entry, const QString& key) { return latin1(entry).compare(key) < 0; });
    return it != table.end() && latin1(*it) == name ? &*it : nullptr;
}

// The icon font straight from the resource's bytes, one raw font per pixel size (each keeps the
// glyphs it has rendered). Drawing from it bypasses the font database; the sizes are clones of one
// font, so fontconfig is asked for the rendering settings once, not again for every new size (that
// cost more than the icon itself). The cache is never destroyed, so no font engine is released
// after FreeType is gone.
const QRawFont& iconFont(int pixelSize) {
    thread_local auto* fonts = new std::unordered_map<int, QRawFont>;
    if (const auto it = fonts->find(pixelSize); it != fonts->end()) return it->second;
    // Opened at a size no icon asks for, so that every size is a clone set up the same way.
    thread_local const QRawFont* base = [] {
        const QResource resource(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        if (!resource.isValid()) return new QRawFont;
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()))
                : resource.uncompressedData();
        return new QRawFont(data, 10.5, QFont::PreferNoHinting);
    }();
    QRawFont font = *base;
    font.setPixelSize(pixelSize);
    return fonts->emplace(pixelSize, std::move(font)).first->second;
}

void drawGlyph(QPainter& painter, const QRectF& rect, char32_t glyph, const QColor& color) {
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0 || glyph == 0) return;
    const QRawFont& font = iconFont(qMax(1, qRound(side)));
    if (!font.isValid()) return;
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(font.glyphIndexesForString(QString::fromUcs4(&glyph, 1)));
    run.setPositions({QPointF(0, 0)});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    // The glyphs are drawn on the em square above the baseline; centre that square, not the
    // line box, so that icons line up with text of the same size.
    const qreal em = font.pixelSize();
    const qreal x = rect.center().x() - em / 2.0;
    const qreal top = rect.center().y() - em / 2.0;
    const qreal baseline = top + em * font.ascent() / (font.ascent() + font.descent());
    painter.drawGlyphRun(QPointF(x, baseline), run);
    painter.restore();
}

class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(char32_t glyph, QColor color) : glyph_(glyph), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        drawGlyph(*painter, rect, glyph_, colorFor(mode));
    }

    // size is in device pixels; QIcon sets the device pixel ratio on the result.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_, color_); }
    QString key() const override { return QStringLiteral("nidora-glyph"); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        if (mode == QIcon::Disabled) return withOpacity(AppTheme::light().colors().onSurface, 0.38);
        return color_;
    }

    char32_t glyph_;
    QColor color_;
};

QColor orDefault(const QColor& color) {
    return color.isValid() ? color : AppTheme::light().colors().onSurfaceVariant;
}

} // namespace

bool Icons::has(const QString& name) {
    return find(name) != nullptr;
}

char32_t Icons::codepoint(const QString& name) {
    const NamedGlyph* entry = find(name);
    return entry != nullptr ? entry->glyph : 0;
}

QIcon Icons::icon(const QString& name, const QColor& color) {
    const char32_t glyph = codepoint(name);
    if (glyph == 0) return {};
    return QIcon(new GlyphIconEngine(glyph, orDefault(color)));
}

QPixmap Icons::pixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio) {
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

void Icons::paint(QPainter& painter, const QRect& rect, const QString& name, const QColor& color) {
    drawGlyph(painter, rect, codepoint(name), orDefault(color));
}

QFont Icons::font(int pixelSize) {
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace nidora
