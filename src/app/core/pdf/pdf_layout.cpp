/*
 * Turns trees of blocks into the bytes of a paged PDF. A block only describes content; layout()
 * measures it at a width and gives a Laid, and flow() adds it as FlowItems to a list that
 * placeFixed() or paginateFlow() cuts into slices per page. render() runs that whole pass first,
 * then paints the slices through one QPainter on a QPdfWriter. Sizes are points, except inside
 * QTextLayout and the painter calls, which count device pixels. After painting, the recorded texts
 * go to the thread's current TextCapture.
 */
#include "core/pdf/pdf_layout.h"

#include "core/utils/app_error.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nidora::pdf {

namespace {

// Dots per inch of the writer. Layout divides pixel sizes by 1200 / 72 = 16.67 to get points, so
// the writer and Ctx::k must use the same number.
constexpr int kResolution = 1200;
// Tolerance in points for comparing offsets: heights are sums of fractions, and a block that
// exactly fills a page must not spill over through rounding.
constexpr qreal kEps = 0.01;

// ---- laid-out blocks ----------------------------------------------------------------------------

struct Ctx {
    // Text is shaped against this device, so it must have the resolution the pages are painted at;
    // otherwise the line ends found here would not match the drawing.
    QPaintDevice* device = nullptr;
    // Borrowed: the document's shared pointer keeps the theme alive during the pass.
    const DocumentTheme* theme = nullptr;
    qreal k = kResolution / 72.0; // device pixels per point
};

// What painting hands down the tree. The page number starts at 1, and with a null list of texts
// nothing is recorded.
struct Paint {
    QPainter* qp = nullptr;
    qreal k = 1;
    int page = 0;
    std::vector<PaintedText>* texts = nullptr;
};

// A block laid out at one width. Coordinates in points from its top-left corner. paint() draws what
// belongs to the vertical range [from, to) with the block's top at `origin`.
class Laid {
public:
    virtual ~Laid() = default;
    // A parent that passes the call on shifts origin and range by the same offset, so the range is
    // in the child's own coordinates. For a block continued from an earlier page, the origin lies
    // above the place where its slice starts.
    virtual void paint(const Paint& p, QPointF origin, qreal from, qreal to) const = 0;

    qreal width = 0;
    qreal height = 0;
    std::vector<qreal> breaks; // offsets where a page may end, ascending, inside (0, height)
    bool keepTogether = false; // split only when it does not fit on a page of its own
};
using LaidPtr = std::shared_ptr<const Laid>;

// One entry of the vertical flow. Content may be split at its breaks, a Gap is dropped at a page
// change, a Break ends the page, and a Flex has no height and counts only on a fixed page.
struct FlowItem {
    enum Kind { Content, Gap, Break, Flex };
    LaidPtr laid;
    Kind kind = Content;
    // This item must not be the last thing on its page: paginateFlow() moves it along with the
    // first chunk of what follows.
    bool keepWithNext = false;
    LaidPtr repeatHeader; // placed first whenever this item starts a page
    qreal flexWeight = 0;
};

class EmptyLaid : public Laid {
public:
    explicit EmptyLaid(qreal w, qreal h) {
        width = w;
        height = h;
    }
    void paint(const Paint&, QPointF, qreal, qreal) const override {}
};

// Gives something that cannot be split to exactly one slice, the one that holds its top. With a
// cut at 100, the slice ending there refuses a top of 100 (not below 99.99) and the slice starting
// there takes it, so nothing is drawn twice or lost.
bool inRange(qreal top, qreal from, qreal to) {
    return top >= from - kEps && top < to - kEps;
}

QPen penFor(const Line& line, qreal k) {
    QPen pen(line.color, line.width * k);
    pen.setCapStyle(Qt::FlatCap);
    if (line.style != LineStyle::Solid && line.width > 0) {
        const qreal unit = line.style == LineStyle::Dotted ? std::max<qreal>(line.dash, 0.1) : line.dash;
        pen.setDashPattern({unit / line.width, unit / line.width});
    }
    return pen;
}

void drawLine(const Paint& p, const Line& line, QPointF a, QPointF b) {
    // Qt draws a pen of width 0 as a line one pixel wide, so "no border" has to stop here.
    if (line.width <= 0) return;
    p.qp->setPen(penFor(line, p.k));
    p.qp->setBrush(Qt::NoBrush);
    p.qp->drawLine(QPointF(a.x() * p.k, a.y() * p.k), QPointF(b.x() * p.k, b.y() * p.k));
}

// Fill and borders of a rectangle, cut to the vertical range [from, to) (block coordinates).
void paintFrame(const Paint& p, QPointF origin, const QRectF& rect, qreal from, qreal to, const QColor& fill,
                const Borders& borders, qreal radius) {
    const qreal top = std::max(rect.top(), from);
    const qreal bottom = std::min(rect.bottom(), to);
    // A slice that misses the frame paints nothing. A frame without height of its own is the
    // exception: its borders are still drawn, by the slice that holds its top.
    if (bottom <= top + kEps && !(rect.height() <= kEps && inRange(rect.top(), from, to))) return;
    const bool whole = top <= rect.top() + kEps && bottom >= rect.bottom() - kEps;
    const QRectF visible(rect.left() + origin.x(), top + origin.y(), rect.width(), bottom - top);
    const QRectF dev(visible.left() * p.k, visible.top() * p.k, visible.width() * p.k, visible.height() * p.k);
    // Rounded corners are stroked in one go with the top border's pen, so they need a frame that
    // is whole on this page and has equal border widths. Otherwise the code further down draws
    // square corners with a separate line per side.
    const bool uniform = borders.top.width == borders.right.width && borders.top.width == borders.bottom.width &&
                         borders.top.width == borders.left.width && borders.top.color == borders.left.color &&
                         borders.top.style == LineStyle::Solid && borders.left.style == LineStyle::Solid;
    if (radius > 0 && whole && uniform) {
        // A stroke is centred on its path; moving the path in by half the line width keeps the
        // outer edge on the frame.
        const qreal half = borders.top.width / 2;
        const QRectF r = dev.adjusted(half * p.k, half * p.k, -half * p.k, -half * p.k);
        p.qp->setPen(borders.top.width > 0 ? penFor(borders.top, p.k) : QPen(Qt::NoPen));
        p.qp->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        p.qp->drawRoundedRect(r, radius * p.k, radius * p.k);
        return;
    }
    if (fill.isValid()) p.qp->fillRect(dev, fill);
    const qreal l = visible.left(), r = visible.right(), t = visible.top(), b = visible.bottom();
    // The top border belongs to the slice where the frame starts and the bottom border to the one
    // where it ends, while the sides run through each slice. A box 300 high cut at 200 is
    // therefore open at the cut on both pages.
    if (rect.top() >= from - kEps)
        drawLine(p, borders.top, {l, t + borders.top.width / 2}, {r, t + borders.top.width / 2});
    if (rect.bottom() <= to + kEps)
        drawLine(p, borders.bottom, {l, b - borders.bottom.width / 2}, {r, b - borders.bottom.width / 2});
    drawLine(p, borders.left, {l + borders.left.width / 2, t}, {l + borders.left.width / 2, b});
    drawLine(p, borders.right, {r - borders.right.width / 2, t}, {r - borders.right.width / 2, b});
}

// Allowed breaks of children placed side by side: an offset where every child either is not
// present or may break itself.
std::vector<qreal> commonBreaks(const std::vector<std::pair<qreal, LaidPtr>>& placed) {
    // Candidates are the children's own breaks, tops and bottoms in the row's coordinates. Beside
    // a text 30 high with breaks at 10 and 20, a child 12 high without breaks rules out 10 (inside
    // the child) and the text rules out 12, while 20 and 30 pass. The caller then drops 30, the
    // row's own end.
    std::vector<qreal> candidates;
    for (const auto& [dy, laid] : placed) {
        for (qreal b : laid->breaks) candidates.push_back(dy + b);
        if (dy > kEps) candidates.push_back(dy);
        candidates.push_back(dy + laid->height);
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<qreal> out;
    for (qreal c : candidates) {
        // The candidates are sorted, so near-equal offsets from several children collapse into the
        // one accepted first.
        if (!out.empty() && c - out.back() < kEps) continue;
        bool ok = true;
        for (const auto& [dy, laid] : placed) {
            const qreal local = c - dy;
            // A child that ends above the offset or starts below it is not cut by it and has no
            // say.
            if (local <= kEps || local >= laid->height - kEps) continue;
            const bool isBreak = std::any_of(laid->breaks.begin(), laid->breaks.end(),
                                             [local](qreal b) { return std::abs(b - local) < kEps; });
            if (!isBreak) {
                ok = false;
                break;
            }
        }
        if (ok) out.push_back(c);
    }
    return out;
}

void keepInside(std::vector<qreal>& breaks, qreal height) {
    // A break on the top or bottom edge would split off an empty slice, and firstChunk() would
    // take it for the end of the first line.
    std::erase_if(breaks, [height](qreal b) { return b <= kEps || b >= height - kEps; });
}

// ---- text ---------------------------------------------------------------------------------------

// Blanks inside dates (with an optional time) and digit groups of amounts become no-break spaces, and
// line feeds line separators; the text keeps its length, so run positions stay valid.
QString shapedText(const QString& text) {
    // The optional group takes in a following time of day, so date and time stay on one line as a
    // unit.
    static const QRegularExpression date(QStringLiteral("\\d{4}\\. \\d{2}\\. \\d{2}\\.(?: \\d{2}:\\d{2})?"));
    // The currency sign is only looked ahead to, so plain digit groups are left alone and the
    // blank before the sign stays ordinary. "1 250 000 Ft" may break before "Ft" but not inside
    // the number.
    static const QRegularExpression amount(QStringLiteral("\\d{1,3}(?: \\d{3})+(?:,\\d+)?(?= ?Ft\\b)"));
    QString out = text;
    // Most cell texts hold neither; the cheap tests spare the two searches.
    const bool mayHoldDate = text.contains(QLatin1String(". "));
    const bool mayHoldAmount = text.contains(QLatin1String("Ft"));
    for (const QRegularExpression* re : {&date, &amount}) {
        if ((re == &date && !mayHoldDate) || (re == &amount && !mayHoldAmount)) continue;
        // The search runs on the untouched text while the copy changes. The positions agree
        // because one character replaces one character.
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i)
                if (out[i] == QLatin1Char(' ')) out[i] = QChar(0x00A0);
        }
    }
    // QTextLayout starts a new line at a line separator, not at a line feed.
    out.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return out;
}

// Justify arrives here only when a natural width is measured; for real lines justifiedLayout()
// switches to Left first and spreads the blanks itself.
Qt::Alignment qtAlign(Align a) {
    switch (a) {
    case Align::Center:
        return Qt::AlignHCenter;
    case Align::Right:
        return Qt::AlignRight;
    case Align::Justify:
        return Qt::AlignJustify;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft;
}

// The plain text is the runs' texts joined in order. makeLayout() finds each run by adding up
// lengths, so the two must not drift apart.
struct TextSource {
    QString plain;
    std::vector<TextRun> runs;
    TextStyle paragraph;
    Align align = Align::Left;
};

// True when a single run looks just like its paragraph. The size is not compared, because
// makeLayout() uses the paragraph's size for the runs too.
bool isPlain(const TextSource& src) {
    if (src.runs.size() != 1) return false;
    const TextStyle& r = src.runs.front().style;
    const TextStyle& p = src.paragraph;
    return r.bold == p.bold && r.italic == p.italic && r.underline == p.underline && r.color == p.color;
}

// Gives a layout with text, font and formats but no lines yet; the caller creates the lines at its
// own width.
std::unique_ptr<QTextLayout> makeLayout(const Ctx& c, const TextSource& src, bool wrap) {
    const TextStyle& ps = src.paragraph;
    const bool plain = isPlain(src);
    // The underline goes into the base font only for plain text. Otherwise the runs decide, and a
    // run without underline must not inherit one.
    auto layout = std::make_unique<QTextLayout>(
        shapedText(src.plain), c.theme->font(ps.size, ps.bold, ps.italic, plain && ps.underline), c.device);
    QTextOption option(qtAlign(src.align));
    // A word wider than the line is broken inside rather than running out of its column.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setCacheEnabled(true); // drawing reuses the shaping instead of redoing it
    if (plain) return layout;      // one run in the paragraph's style: drawn with the pen's colour
    QList<QTextLayout::FormatRange> formats;
    // Counts UTF-16 units, as QString::size() does. It fits the shaped text because shapedText()
    // keeps the length.
    int pos = 0;
    for (const TextRun& run : src.runs) {
        QTextLayout::FormatRange range;
        range.start = pos;
        range.length = int(run.text.size());
        range.format.setFont(c.theme->font(ps.size, run.style.bold, run.style.italic, run.style.underline),
                             QTextCharFormat::FontPropertiesAll);
        range.format.setForeground(run.style.color);
        formats << range;
        pos += range.length;
    }
    layout->setFormats(formats);
    return layout;
}

class TextLaid : public Laid {
public:
    std::shared_ptr<QTextLayout> layout;
    // One entry per line, at the same index as in the layout. paint() chooses by these which lines
    // belong to a slice.
    std::vector<qreal> lineTops; // points
    // The text as given, before shapedText(), so a record holds ordinary blanks and line feeds.
    QString original;
    TextStyle style;

    void paint(const Paint& p, QPointF origin, qreal from, qreal to) const override {
        bool any = false;
        // Plain text carries no colour format and takes the painter's pen; runs bring their own
        // foreground colour.
        p.qp->setPen(style.color);
        for (int i = 0; i < layout->lineCount(); ++i) {
            // A line is drawn whole by the slice that holds its top, never cut through the middle.
            if (!inRange(lineTops[i], from, to)) continue;
            any = true;
            // The line already has its position inside the layout, so only the block's origin is
            // passed; adding the line's top here would count it twice.
            layout->lineAt(i).draw(p.qp, QPointF(origin.x() * p.k, origin.y() * p.k));
        }
        if (any && p.texts)
            p.texts->push_back({p.page, original, style.bold, style.italic, style.size,
                                QRectF(origin.x(), origin.y(), width, height)});
    }
};

class TextBlock {
public:
    explicit TextBlock(TextSource src) : src_(std::move(src)) {}

    LaidPtr layout(const Ctx& c, qreal width) const;
    // Without wrapping, a new line arises only at a line separator, so the result is the widest of
    // the text's own lines.
    qreal naturalWidth(const Ctx& c) const {
        auto layout = makeLayout(c, src_, false);
        layout->beginLayout();
        qreal widest = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // A width no real line reaches, so that the limit has no effect on the measured text.
            line.setLineWidth(1e7);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout->endLayout();
        return widest / c.k + 0.5; // a little air against rounding
    }

private:
    TextSource src_;
};

} // namespace

// The block interface lives here so the header stays free of layout internals.
class Block {
public:
    virtual ~Block() = default;
    virtual LaidPtr layout(const Ctx& c, qreal width) const = 0;
    // Gaps, markers and tables keep this 0. As a Natural child of a row such a block gets no share
    // of the width and is laid out at the minimum of 1 point.
    virtual qreal naturalWidth(const Ctx&) const { return 0; }
    // By default a block enters the flow as one item; pagination can still split it at the breaks
    // of its layout.
    virtual void flow(const Ctx& c, qreal width, std::vector<FlowItem>& out) const {
        out.push_back({layout(c, width)});
    }
};

namespace {

// TextBlock stands before Block and does not derive from it; this wrapper forwards the two
// measuring calls and leaves flow() at the default.
template <class Impl>
class BlockOf : public Block {
public:
    template <class... A>
    explicit BlockOf(A&&... args) : impl_(std::forward<A>(args)...) {}
    LaidPtr layout(const Ctx& c, qreal width) const override { return impl_.layout(c, width); }
    qreal naturalWidth(const Ctx& c) const override { return impl_.naturalWidth(c); }

private:
    Impl impl_;
};

// Qt's own justification widens every blank, the no-break ones holding a date together too. So a
// justified text is broken into lines left-aligned first, and laid out again where each ordinary
// blank of a line to fill takes an equal share of the line's room as word spacing. Qt fits a line's
// last glyph with its overhang (italics), which the natural width leaves out, so that and a device
// pixel stay over; should a line still break elsewhere, the text stays left-aligned rather than
// lose a word in two. The last line of a paragraph and a line ending in "\n" stay as they are.
std::unique_ptr<QTextLayout> justifiedLayout(const Ctx& c, TextSource src, qreal lineWidth) {
    src.align = Align::Left;
    auto layout = makeLayout(c, src, true);
    const QString s = layout->text();
    const QFontMetricsF metrics(layout->font(), c.device);
    // Where the first pass begins its lines. The second pass must begin them at the same
    // characters, or its result is thrown away.
    std::vector<int> starts;
    QList<QTextLayout::FormatRange> widened;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(lineWidth);
        starts.push_back(line.textStart());
        const int from = line.textStart();
        int end = from + line.textLength();
        // Skips the last line of the whole text and a line ended by a separator: both keep their
        // natural width.
        if (end >= s.size() || s[end - 1] == QChar(QChar::LineSeparator)) continue;
        while (end > from && s[end - 1].isSpace()) --end;
        // Only the ordinary blank counts. The no-break blanks set by shapedText() keep their
        // width, so dates and amounts do not stretch.
        std::vector<int> blanks;
        for (int i = from; i < end; ++i)
            if (s[i] == QLatin1Char(' ')) blanks.push_back(i);
        if (blanks.empty()) continue;
        const qreal overhang = std::max<qreal>(0, -metrics.rightBearing(s[end - 1]));
        const qreal room = lineWidth - line.naturalTextWidth() - overhang - 1;
        if (room <= 0) continue;
        QTextCharFormat share;
        share.setFontWordSpacing(room / qreal(blanks.size()));
        for (int i : blanks) widened.append({i, 1, share});
    }
    layout->endLayout();
    // Both layouts are handed back without lines, since TextBlock::layout() creates them again to
    // set positions and heights.
    layout->clearLayout();
    if (widened.isEmpty()) return layout;
    auto out = makeLayout(c, src, true);
    // The widened blanks are appended to the run formats, not put in their place, so bold, italic
    // and coloured runs survive.
    out->setFormats(out->formats() + widened);
    std::size_t index = 0;
    bool same = true;
    out->beginLayout();
    for (QTextLine line = out->createLine(); line.isValid(); line = out->createLine(), ++index) {
        line.setLineWidth(lineWidth);
        same = same && index < starts.size() && line.textStart() == starts[index];
    }
    out->endLayout();
    out->clearLayout();
    // Both the line starts and the number of lines must agree; otherwise the first layout,
    // left-aligned, is the answer.
    return same && index == starts.size() ? std::move(out) : std::move(layout);
}

LaidPtr TextBlock::layout(const Ctx& c, qreal width) const {
    auto laid = std::make_shared<TextLaid>();
    // At least one point, so that a column without room still gives a layout.
    const qreal lineWidth = std::max<qreal>(width, 1) * c.k;
    laid->layout = src_.align == Align::Justify ? justifiedLayout(c, src_, lineWidth) : makeLayout(c, src_, true);
    laid->original = src_.plain;
    laid->style = src_.paragraph;
    const qreal spacing = src_.paragraph.lineSpacing * c.k;
    qreal y = 0;
    laid->layout->beginLayout();
    for (QTextLine line = laid->layout->createLine(); line.isValid(); line = laid->layout->createLine()) {
        line.setLineWidth(lineWidth);
        // Spacing goes between lines only, not above the first or below the last. Three lines of
        // 12 with a spacing of 2 start at 0, 14 and 28 and give a height of 40.
        if (y > 0) y += spacing;
        line.setPosition(QPointF(0, y));
        laid->lineTops.push_back(y / c.k);
        y += line.height();
    }
    laid->layout->endLayout();
    laid->width = width;
    laid->height = y / c.k;
    // Each line top but the first is a place to split; a break at 0 would cut nothing off.
    for (std::size_t i = 1; i < laid->lineTops.size(); ++i) laid->breaks.push_back(laid->lineTops[i]);
    return laid;
}

// ---- simple blocks ------------------------------------------------------------------------------

class GapBlock : public Block {
public:
    explicit GapBlock(qreal h) : h_(h) {}
    LaidPtr layout(const Ctx&, qreal width) const override { return std::make_shared<EmptyLaid>(width, h_); }
    // Marked as Gap so that pagination may drop it at a page change. Inside a row or a box the
    // same block is plain empty height.
    void flow(const Ctx& c, qreal width, std::vector<FlowItem>& out) const override {
        out.push_back({layout(c, width), FlowItem::Gap});
    }

private:
    qreal h_;
};

// A page break or a flexible space. Its meaning travels only through flow(); laid out inside a row
// or a box it is an empty block without height.
class MarkerBlock : public Block {
public:
    MarkerBlock(FlowItem::Kind kind, qreal weight) : kind_(kind), weight_(weight) {}
    LaidPtr layout(const Ctx&, qreal width) const override { return std::make_shared<EmptyLaid>(width, 0); }
    void flow(const Ctx& c, qreal width, std::vector<FlowItem>& out) const override {
        FlowItem item{layout(c, width), kind_};
        item.flexWeight = weight_;
        out.push_back(item);
    }

private:
    FlowItem::Kind kind_;
    qreal weight_;
};

class RuleLaid : public Laid {
public:
    Line line;
    qreal x = 0, length = 0;
    void paint(const Paint& p, QPointF origin, qreal from, qreal to) const override {
        // A rule has no breaks and is drawn once, in the middle of its band, by the slice that
        // holds its top.
        if (!inRange(0, from, to)) return;
        const qreal y = origin.y() + height / 2;
        drawLine(p, line, {origin.x() + x, y}, {origin.x() + x + length, y});
    }
};

class RuleBlock : public Block {
public:
    RuleBlock(Line line, qreal band, qreal length) : line_(line), band_(band), length_(length) {}
    LaidPtr layout(const Ctx&, qreal width) const override {
        auto laid = std::make_shared<RuleLaid>();
        laid->line = line_;
        // A length of 0 stands for the full width; a longer one is held to the width on offer.
        laid->length = length_ > 0 ? std::min(length_, width) : width;
        laid->width = length_ > 0 ? laid->length : width;
        // The band is the height the rule takes up. It is never thinner than the line, which would
        // otherwise run into its neighbours.
        laid->height = std::max(band_, line_.width);
        return laid;
    }
    qreal naturalWidth(const Ctx&) const override { return length_; }

private:
    Line line_;
    qreal band_, length_;
};

// ---- box ----------------------------------------------------------------------------------------

class BoxLaid : public Laid {
public:
    LaidPtr child;
    BoxSpec spec;
    QPointF childAt;
    void paint(const Paint& p, QPointF origin, qreal from, qreal to) const override {
        // The margin lies outside the fill and the borders, the padding inside them.
        const QRectF frame(spec.margin.left(), spec.margin.top(), width - spec.margin.left() - spec.margin.right(),
                           height - spec.margin.top() - spec.margin.bottom());
        paintFrame(p, origin, frame, from, to, spec.fill, spec.borders, spec.radius);
        // With the child 8 points down, the box's slice from 0 to 100 is the child's slice from -8
        // to 92.
        if (child) child->paint(p, origin + childAt, from - childAt.y(), to - childAt.y());
    }
};

class BoxBlock : public Block {
public:
    BoxBlock(BlockPtr child, BoxSpec spec) : child_(std::move(child)), spec_(spec) {}
    LaidPtr layout(const Ctx& c, qreal width) const override {
        auto laid = std::make_shared<BoxLaid>();
        laid->spec = spec_;
        // The fixed width is the outer one, margin and padding included, and it gives way when the
        // parent is narrower.
        const qreal outer = spec_.fixedWidth > 0 ? std::min(spec_.fixedWidth, width) : width;
        const qreal inner = std::max<qreal>(
            outer - spec_.margin.left() - spec_.margin.right() - spec_.padding.left() - spec_.padding.right(), 1);
        laid->childAt = {spec_.margin.left() + spec_.padding.left(), spec_.margin.top() + spec_.padding.top()};
        qreal content = 0;
        if (child_) {
            laid->child = child_->layout(c, inner);
            content = laid->child->height;
            for (qreal b : laid->child->breaks) laid->breaks.push_back(b + laid->childAt.y());
        }
        // The minimum height covers the padding but not the margin, which is added to the block's
        // height afterwards.
        const qreal frameH = std::max(spec_.minHeight, spec_.padding.top() + content + spec_.padding.bottom());
        // Above zero only when the minimum height exceeds the content. A minimum of 40 with
        // padding 5 + 5 and content of 12 leaves 18, so centring moves the child down by 9.
        const qreal room = frameH - spec_.padding.top() - content - spec_.padding.bottom();
        if (spec_.valign == VAlign::Center) laid->childAt.ry() += room / 2;
        if (spec_.valign == VAlign::Bottom) laid->childAt.ry() += room;
        laid->width = outer;
        laid->height = spec_.margin.top() + frameH + spec_.margin.bottom();
        laid->keepTogether = spec_.keepTogether;
        keepInside(laid->breaks, laid->height);
        return laid;
    }
    qreal naturalWidth(const Ctx& c) const override {
        const qreal extra = spec_.margin.left() + spec_.margin.right() + spec_.padding.left() + spec_.padding.right();
        if (spec_.fixedWidth > 0) return spec_.fixedWidth;
        return (child_ ? child_->naturalWidth(c) : 0) + extra;
    }

private:
    BlockPtr child_;
    BoxSpec spec_;
};

// ---- row and column -----------------------------------------------------------------------------

class GroupLaid : public Laid {
public:
    std::vector<std::pair<QPointF, LaidPtr>> children;
    void paint(const Paint& p, QPointF origin, qreal from, qreal to) const override {
        for (const auto& [at, laid] : children) {
            // Children outside the slice are skipped. One without height always gets the call and
            // decides by its own range test.
            if (at.y() >= to - kEps && laid->height > kEps) continue;
            if (at.y() + laid->height < from + kEps && laid->height > kEps) continue;
            laid->paint(p, origin + at, from - at.y(), to - at.y());
        }
    }
};

class RowBlock : public Block {
public:
    RowBlock(std::vector<RowChild> children, Spread spread, VAlign valign)
        : children_(std::move(children)), spread_(spread), valign_(valign) {}

    // Widths are handed out in order: Fixed children take theirs, Natural ones share what is left,
    // Flex ones divide the remainder by weight. At a width of 500 with one Fixed of 100 and
    // Naturals of 300 and 200, the room is 400, the scale 0.8, and the Naturals get 240 and 160.
    LaidPtr layout(const Ctx& c, qreal width) const override {
        std::vector<qreal> widths(children_.size(), 0);
        qreal used = 0, flexTotal = 0;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const RowChild& ch = children_[i];
            if (ch.kind == RowChild::Fixed) widths[i] = ch.value;
            if (ch.kind == RowChild::Flex) flexTotal += ch.value;
            // Only Fixed widths are known at this point; the other entries are still 0 and add
            // nothing.
            used += widths[i];
        }
        // Children at their natural width; when together they are too wide, each gives up a share.
        qreal natural = 0;
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i].kind == RowChild::Natural) {
                widths[i] = children_[i].block->naturalWidth(c);
                natural += widths[i];
            }
        const qreal room = std::max<qreal>(width - used, 0);
        const qreal scale = natural > room && natural > 0 ? room / natural : 1;
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i].kind == RowChild::Natural) {
                widths[i] *= scale;
                used += widths[i];
            }
        const qreal left = std::max<qreal>(width - used, 0);
        if (flexTotal > 0)
            for (std::size_t i = 0; i < children_.size(); ++i)
                if (children_[i].kind == RowChild::Flex) widths[i] = left * children_[i].value / flexTotal;
        // Flex children use up all the room, so the spread has an effect only in a row without
        // them.
        const qreal spare = flexTotal > 0 ? 0 : left;
        qreal gapBetween = 0, x = 0;
        const auto n = qreal(children_.size());
        // Between puts spare room only between the children, Evenly also at both ends: 100 points
        // with three children make gaps of 50 in the first case and 25 in the second.
        if (spread_ == Spread::Between && children_.size() > 1) gapBetween = spare / (n - 1);
        if (spread_ == Spread::Evenly) {
            gapBetween = spare / (n + 1);
            x = gapBetween;
        }
        auto laid = std::make_shared<GroupLaid>();
        std::vector<LaidPtr> laidChildren;
        qreal height = 0;
        // All children are measured before any is placed, because centring and bottom alignment
        // need the height of the tallest.
        for (std::size_t i = 0; i < children_.size(); ++i) {
            laidChildren.push_back(children_[i].block->layout(c, std::max<qreal>(widths[i], 1)));
            height = std::max(height, laidChildren.back()->height);
        }
        if (spread_ == Spread::Between && children_.size() == 1) x = 0;
        std::vector<std::pair<qreal, LaidPtr>> placed;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const LaidPtr& ch = laidChildren[i];
            qreal dy = 0;
            if (valign_ == VAlign::Center) dy = (height - ch->height) / 2;
            if (valign_ == VAlign::Bottom) dy = height - ch->height;
            laid->children.push_back({QPointF(x, dy), ch});
            placed.push_back({dy, ch});
            x += widths[i] + gapBetween;
        }
        laid->width = width;
        laid->height = height;
        laid->breaks = commonBreaks(placed);
        keepInside(laid->breaks, height);
        return laid;
    }
    qreal naturalWidth(const Ctx& c) const override {
        qreal w = 0;
        // A Flex child counts with its natural width here, since its share is unknown until the
        // row gets a width.
        for (const RowChild& ch : children_) w += ch.kind == RowChild::Fixed ? ch.value : ch.block->naturalWidth(c);
        return w;
    }

private:
    std::vector<RowChild> children_;
    Spread spread_;
    VAlign valign_;
};

// Puts blocks under one another and allows a page to end between any two of them as well as at
// their own breaks.
LaidPtr stack(const Ctx& c, const std::vector<BlockPtr>& blocks, qreal width, Align align) {
    auto laid = std::make_shared<GroupLaid>();
    qreal y = 0;
    for (const BlockPtr& b : blocks) {
        LaidPtr ch = b->layout(c, width);
        qreal x = 0;
        // Moves only children narrower than the column, such as a box of fixed width or a short
        // rule. A text reports the full width and is aligned by its own setting.
        if (align == Align::Center) x = (width - ch->width) / 2;
        if (align == Align::Right) x = width - ch->width;
        if (y > kEps) laid->breaks.push_back(y);
        for (qreal br : ch->breaks) laid->breaks.push_back(y + br);
        // A child wider than the column starts at the left edge instead of sticking out on that
        // side.
        laid->children.push_back({QPointF(std::max<qreal>(x, 0), y), ch});
        y += ch->height;
    }
    laid->width = width;
    laid->height = y;
    keepInside(laid->breaks, y);
    return laid;
}

class ColumnBlock : public Block {
public:
    ColumnBlock(std::vector<BlockPtr> children, Align align) : children_(std::move(children)), align_(align) {}
    LaidPtr layout(const Ctx& c, qreal width) const override { return stack(c, children_, width, align_); }
    qreal naturalWidth(const Ctx& c) const override {
        qreal w = 0;
        for (const BlockPtr& b : children_) w = std::max(w, b->naturalWidth(c));
        return w;
    }
    void flow(const Ctx& c, qreal width, std::vector<FlowItem>& out) const override {
        // A left-aligned column dissolves into its children, so page breaks, gaps and repeated
        // table headers inside it keep working. With another alignment it must stay one item, as
        // only stack() knows the horizontal offsets.
        if (align_ != Align::Left) return Block::flow(c, width, out);
        for (const BlockPtr& b : children_) b->flow(c, width, out);
    }

private:
    std::vector<BlockPtr> children_;
    Align align_;
};

class KeepBlock : public Block {
public:
    explicit KeepBlock(BlockPtr inner) : inner_(std::move(inner)) {}
    LaidPtr layout(const Ctx& c, qreal width) const override { return inner_->layout(c, width); }
    qreal naturalWidth(const Ctx& c) const override { return inner_->naturalWidth(c); }
    void flow(const Ctx& c, qreal width, std::vector<FlowItem>& out) const override {
        const std::size_t first = out.size();
        inner_->flow(c, width, out);
        // Marks just the items added by the inner block. When that is a left-aligned column, its
        // items are chained to one another and the last one to what follows. Gaps need no mark, as
        // the look-ahead in paginateFlow() passes over them.
        for (std::size_t i = first; i < out.size(); ++i)
            if (out[i].kind == FlowItem::Content) out[i].keepWithNext = true;
    }

private:
    BlockPtr inner_;
};

// ---- table --------------------------------------------------------------------------------------

class TableRowLaid : public Laid {
public:
    struct Cell {
        QRectF rect; // the cell's frame
        QColor fill;
        LaidPtr content;
        QPointF contentAt;
    };
    std::vector<Cell> cells;
    QColor fill;
    Line grid;
    // One entry more than there are columns: the left edge at 0, then the right edge of each
    // column.
    std::vector<qreal> edges; // x of the vertical grid lines

    void paint(const Paint& p, QPointF origin, qreal from, qreal to) const override {
        // The order matters: row fill, cell fill, content, then the grid, so that no fill covers
        // text or lines.
        if (fill.isValid()) paintFrame(p, origin, QRectF(0, 0, width, height), from, to, fill, {}, 0);
        for (const Cell& cell : cells) {
            if (cell.fill.isValid()) paintFrame(p, origin, cell.rect, from, to, cell.fill, {}, 0);
            cell.content->paint(p, origin + cell.contentAt, from - cell.contentAt.y(), to - cell.contentAt.y());
        }
        if (grid.width <= 0) return;
        const qreal top = std::max<qreal>(0, from), bottom = std::min(height, to);
        if (bottom <= top) return;
        // Lines sit centred on the cell edges, so the shared edge of two rows is one line drawn twice.
        if (from <= kEps) drawLine(p, grid, origin + QPointF(0, 0), origin + QPointF(width, 0));
        // A row cut by a page end gets no closing line at the cut, only where it really starts and
        // ends; the vertical lines are clipped to the slice.
        if (to >= height - kEps) drawLine(p, grid, origin + QPointF(0, height), origin + QPointF(width, height));
        for (qreal x : edges) drawLine(p, grid, origin + QPointF(x, top), origin + QPointF(x, bottom));
    }
};

class TableBlock : public Block {
public:
    explicit TableBlock(TableSpec spec) : spec_(std::move(spec)) {}

    LaidPtr layoutRow(const Ctx& c, const TableRowSpec& row, const std::vector<qreal>& xs) const {
        auto laid = std::make_shared<TableRowLaid>();
        laid->fill = row.fill;
        laid->grid = spec_.grid;
        laid->edges = xs;
        std::size_t col = 0;
        qreal height = row.minHeight;
        std::vector<std::pair<qreal, LaidPtr>> placed;
        for (const CellSpec& cell : row.cells) {
            // Cells beyond the last column are dropped. They are always the trailing ones, so a
            // laid cell keeps the index of its spec, which the second loop relies on.
            if (col >= xs.size() - 1) break;
            // A span is held to the columns that exist and counts as at least 1: in a table of
            // three columns, a span of 5 from the second ends at the right edge.
            const std::size_t end = std::min(xs.size() - 1, col + std::size_t(std::max(cell.span, 1)));
            const qreal x0 = xs[col], x1 = xs[end];
            const qreal inner = std::max<qreal>(x1 - x0 - cell.padding.left() - cell.padding.right(), 1);
            TableRowLaid::Cell out;
            out.fill = cell.fill;
            out.content = cell.content ? cell.content->layout(c, inner) : std::make_shared<EmptyLaid>(inner, 0);
            out.rect = QRectF(x0, 0, x1 - x0, 0);
            out.contentAt = QPointF(x0 + cell.padding.left(), cell.padding.top());
            // The tallest cell with its padding sets the height of the row, and the row's minimum
            // height is the floor.
            height = std::max(height, cell.padding.top() + out.content->height + cell.padding.bottom());
            laid->cells.push_back(out);
            col = end;
        }
        // A second pass, because frames and vertical alignment need the final row height.
        for (std::size_t i = 0; i < laid->cells.size(); ++i) {
            TableRowLaid::Cell& cell = laid->cells[i];
            cell.rect.setHeight(height);
            const CellSpec& spec = row.cells[i];
            const qreal room = height - spec.padding.top() - spec.padding.bottom() - cell.content->height;
            if (spec.valign == VAlign::Center) cell.contentAt.ry() += room / 2;
            if (spec.valign == VAlign::Bottom) cell.contentAt.ry() += room;
            placed.push_back({cell.contentAt.y(), cell.content});
        }
        laid->width = xs.back();
        laid->height = height;
        // The row moves whole to the next page when it fits there. Its breaks come into play only
        // for a row too tall for a page.
        laid->keepTogether = true;
        laid->breaks = commonBreaks(placed);
        keepInside(laid->breaks, height);
        return laid;
    }

    // Column values are proportions, not points: 1, 2, 1 at a width of 400 give the edges 0, 100,
    // 300 and 400. If they add up to 0, all edges are 0.
    std::vector<qreal> edges(qreal width) const {
        qreal total = 0;
        for (qreal p : spec_.columns) total += p;
        std::vector<qreal> xs{0};
        qreal acc = 0;
        for (qreal p : spec_.columns) {
            acc += p;
            xs.push_back(total > 0 ? width * acc / total : 0);
        }
        return xs;
    }

    // All header rows become one block without breaks, so that they are repeated as a unit.
    LaidPtr layoutHeader(const Ctx& c, const std::vector<qreal>& xs) const {
        auto laid = std::make_shared<GroupLaid>();
        qreal y = 0;
        for (const TableRowSpec& r : spec_.headerRows) {
            LaidPtr row = layoutRow(c, r, xs);
            laid->children.push_back({QPointF(0, y), row});
            y += row->height;
        }
        laid->width = xs.back();
        laid->height = y;
        return laid;
    }

    // The way for a table nested in a row, a box or a column that stays one piece: the header is
    // then ordinary content and is not repeated on later pages.
    LaidPtr layout(const Ctx& c, qreal width) const override {
        const auto xs = edges(width);
        auto laid = std::make_shared<GroupLaid>();
        qreal y = 0;
        auto add = [&](LaidPtr row) {
            if (y > kEps) laid->breaks.push_back(y);
            laid->children.push_back({QPointF(0, y), row});
            y += row->height;
        };
        if (!spec_.headerRows.empty()) add(layoutHeader(c, xs));
        for (const TableRowSpec& r : spec_.rows) add(layoutRow(c, r, xs));
        laid->width = width;
        laid->height = y;
        return laid;
    }

    // In the flow each row is an item of its own and carries the same header pointer. Pagination
    // compares that pointer to tell whether a page holds nothing but the header.
    void flow(const Ctx& c, qreal width, std::vector<FlowItem>& out) const override {
        const auto xs = edges(width);
        LaidPtr header;
        if (!spec_.headerRows.empty()) {
            header = layoutHeader(c, xs);
            FlowItem item{header};
            // Keeps the header off the foot of a page without its first row; a table without rows
            // has nothing to wait for.
            item.keepWithNext = !spec_.rows.empty();
            out.push_back(item);
        }
        for (const TableRowSpec& r : spec_.rows) {
            FlowItem item{layoutRow(c, r, xs)};
            item.repeatHeader = header;
            out.push_back(item);
        }
    }

private:
    TableSpec spec_;
};

// ---- image --------------------------------------------------------------------------------------

class ImageLaid : public Laid {
public:
    QImage picture;
    QRectF target;
    void paint(const Paint& p, QPointF origin, qreal from, qreal to) const override {
        // A picture is not split: it has no breaks and is painted once, by the slice that holds
        // its top.
        if (!inRange(0, from, to)) return;
        const QRectF r = target.translated(origin);
        // Saved and restored so that the render hints do not carry over to what is painted next.
        p.qp->save();
        p.qp->setRenderHint(QPainter::LosslessImageRendering, true);
        p.qp->setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.qp->drawImage(QRectF(r.left() * p.k, r.top() * p.k, r.width() * p.k, r.height() * p.k), picture);
        p.qp->restore();
    }
};

class ImageBlock : public Block {
public:
    ImageBlock(QImage picture, qreal w, qreal h, Align align)
        : picture_(std::move(picture)), w_(w), h_(h), align_(align) {}
    LaidPtr layout(const Ctx&, qreal width) const override {
        auto laid = std::make_shared<ImageLaid>();
        const qreal boxW = std::min(w_, width);
        QSizeF shown(boxW, h_);
        // Fits the picture into its box without distortion. A null picture keeps the size of the
        // box, so the space stays reserved.
        if (!picture_.isNull()) shown = QSizeF(picture_.size()).scaled(QSizeF(boxW, h_), Qt::KeepAspectRatio);
        qreal x = 0;
        if (align_ == Align::Center) x = (width - shown.width()) / 2;
        if (align_ == Align::Right) x = width - shown.width();
        laid->target = QRectF(x, (h_ - shown.height()) / 2, shown.width(), shown.height());
        // Store at about 200 dpi of the shown size; never upscale.
        const QSize stored(std::max(1, int(std::ceil(shown.width() / 72.0 * 200))),
                           std::max(1, int(std::ceil(shown.height() / 72.0 * 200))));
        laid->picture = picture_.width() > stored.width() || picture_.height() > stored.height()
                            ? picture_.scaled(stored, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            : picture_;
        laid->width = width;
        laid->height = h_;
        return laid;
    }
    qreal naturalWidth(const Ctx&) const override { return w_; }

private:
    QImage picture_;
    qreal w_, h_;
    Align align_;
};

// ---- pagination ---------------------------------------------------------------------------------

struct Placement {
    LaidPtr laid;
    qreal from = 0, to = 0, y = 0;
};
struct PageOut {
    // Index into both the document's groups and the metrics gathered by cutPages().
    std::size_t group = 0;
    std::vector<Placement> items;
};

// What must follow a heading on its page: the first line, or the whole of a block kept together.
qreal firstChunk(const FlowItem& item, qreal bodyH) {
    const Laid& laid = *item.laid;
    if (laid.breaks.empty() || (laid.keepTogether && laid.height <= bodyH)) return laid.height;
    return laid.breaks.front();
}

// Fills pages from top to bottom and always opens a page first, even for an empty body. y is the
// height used so far on the last page.
void paginateFlow(const std::vector<FlowItem>& items, qreal bodyH, std::size_t group, std::vector<PageOut>& pages) {
    pages.push_back({group, {}});
    // Tells the group's first page, where a leading gap is kept, from the continued ones.
    const std::size_t firstPage = pages.size() - 1;
    qreal y = 0;
    auto newPage = [&] {
        pages.push_back({group, {}});
        y = 0;
    };
    auto place = [&](const LaidPtr& laid, qreal from, qreal to) {
        pages.back().items.push_back({laid, from, to, y});
        y += to - from;
    };
    auto startWithHeader = [&](const FlowItem& item) {
        // Acts only at the top of a page, so rows that follow on the same page do not repeat the
        // header. A header of half the body height or more is not repeated, as it would crowd out
        // the rows.
        if (y < kEps && item.repeatHeader && item.repeatHeader->height < bodyH / 2)
            place(item.repeatHeader, 0, item.repeatHeader->height);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FlowItem& item = items[i];
        if (item.kind == FlowItem::Break) {
            newPage();
            continue;
        }
        // Flexible space has no share to take in a flow of open length.
        if (item.kind == FlowItem::Flex) continue;
        if (item.kind == FlowItem::Gap) {
            if (y < kEps && pages.size() - 1 > firstPage) continue; // no gap at the top of a continued page
            // A gap that does not fit turns into the page change itself and is not carried over.
            if (y + item.laid->height > bodyH + kEps) {
                newPage();
                continue;
            }
            place(item.laid, 0, item.laid->height);
            continue;
        }
        // At the top of a page a move would gain nothing, so the test is left out there.
        if (item.keepWithNext && y > kEps) {
            // The heading and the first line of what follows (gaps between included) stay together.
            qreal need = item.laid->height;
            // Adds up the gaps and the first chunk of the next content, and goes on while that
            // content is itself tied to its follower, so a title, a subtitle and the first line
            // move together. A break or flexible space ends the search.
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                if (items[j].kind == FlowItem::Gap) {
                    need += items[j].laid->height;
                    continue;
                }
                if (items[j].kind == FlowItem::Content) need += firstChunk(items[j], bodyH);
                if (items[j].kind == FlowItem::Content && items[j].keepWithNext) continue;
                break;
            }
            // With a body of 700, y at 670 and a need of 40, the heading moves to a new page; at
            // 660 it just fits. A chain taller than a page stays, as no page could hold it.
            if (y + need > bodyH + kEps && need <= bodyH) newPage();
        }
        const LaidPtr& laid = item.laid;
        qreal offset = 0;
        startWithHeader(item);
        // Places the block slice by slice. The second condition lets a block without height
        // through once, so that it is painted at all.
        while (offset < laid->height - kEps || (laid->height <= kEps && offset == 0)) {
            const qreal room = bodyH - y;
            if (laid->height - offset <= room + kEps) {
                place(laid, offset, laid->height);
                break;
            }
            qreal cut = -1;
            // The breaks ascend, so the last one that fits wins and the page is filled as far as
            // possible.
            for (qreal b : laid->breaks)
                if (b > offset + kEps && b - offset <= room + kEps) cut = b;
            // A row or a kept box that fits on a page of its own moves there whole.
            const qreal freshRoom = bodyH - (item.repeatHeader ? item.repeatHeader->height : 0);
            const std::vector<Placement>& onPage = pages.back().items;
            // A page holding only this row's repeated header counts as empty. Without that, a row
            // too tall for the rest of the page would ask for new pages for ever, each starting
            // with the header.
            const bool fresh =
                onPage.empty() || (onPage.size() == 1 && item.repeatHeader && onPage[0].laid == item.repeatHeader);
            // Only a block not yet begun can move whole; once a slice has been placed, it goes on
            // at its breaks.
            if (laid->keepTogether && !fresh && offset < kEps && laid->height <= freshRoom + kEps) {
                newPage();
                startWithHeader(item);
                continue;
            }
            // With 100 points of room and a line top every 14, the cut falls at 98 and the next
            // page continues from there.
            if (cut > 0) {
                place(laid, offset, cut);
                offset = cut;
                newPage();
                startWithHeader(item);
                continue;
            }
            // No break fits in the rest of this page, but one may fit in the height of an empty
            // page, so that is tried before cutting by force.
            if (!fresh) {
                newPage();
                startWithHeader(item);
                continue;
            }
            // An empty page and no break that fits: cut at the page end (lines are drawn by their top).
            const qreal forced = offset + std::max<qreal>(room, 1);
            // The slice is at least 1 point high, so the offset grows in each round and the loop
            // ends.
            place(laid, offset, forced);
            offset = forced;
            newPage();
            startWithHeader(item);
        }
    }
    // A page left empty by a trailing break is dropped, unless it is the group's only page.
    while (pages.size() - 1 > firstPage && pages.back().items.empty()) pages.pop_back();
}

// Puts the whole group on one page and shares the free height among the flexible spaces. With a
// page break or too much content it returns false before touching the pages, and cutPages() falls
// back on paginateFlow().
bool placeFixed(const std::vector<FlowItem>& items, qreal bodyH, std::size_t group, std::vector<PageOut>& pages) {
    qreal fixed = 0, weights = 0;
    for (const FlowItem& item : items) {
        if (item.kind == FlowItem::Break) return false;
        if (item.kind == FlowItem::Flex)
            weights += item.flexWeight;
        else
            fixed += item.laid->height;
    }
    if (fixed > bodyH + kEps) return false;
    PageOut page{group, {}};
    qreal y = 0;
    for (const FlowItem& item : items) {
        if (item.kind == FlowItem::Flex) {
            // With a body of 700, 500 of it fixed, and weights of 1 and 3, the two spaces get 50
            // and 150.
            if (weights > 0) y += (bodyH - fixed) * item.flexWeight / weights;
            continue;
        }
        // Items are placed whole and gaps keep their height, also at the top of the page.
        page.items.push_back({item.laid, 0, item.laid->height, y});
        y += item.laid->height;
    }
    pages.push_back(page);
    return true;
}

LaidPtr layoutBlocks(const Ctx& c, const std::vector<BlockPtr>& blocks, qreal width) {
    return stack(c, blocks, width, Align::Left);
}

// The innermost live capture of this thread. A document rendered on another thread does not report
// to it.
thread_local TextCapture* tCapture = nullptr;

} // namespace

// ---- factories ----------------------------------------------------------------------------------

BlockPtr gap(qreal height) {
    return std::make_shared<GapBlock>(height);
}

BlockPtr text(const QString& value, const TextStyle& style, Align align) {
    // One run in the paragraph's own style, which isPlain() recognises, so no format ranges are
    // needed.
    return richText({TextRun{value, style}}, style, align);
}

BlockPtr richText(std::vector<TextRun> runs, const TextStyle& paragraph, Align align) {
    TextSource src;
    // Must run before the runs are moved away in the next step.
    for (const TextRun& r : runs) src.plain += r.text;
    src.runs = std::move(runs);
    src.paragraph = paragraph;
    src.align = align;
    return std::make_shared<BlockOf<TextBlock>>(std::move(src));
}

BlockPtr rule(const Line& line, qreal band, qreal length) {
    return std::make_shared<RuleBlock>(line, band, length);
}

BlockPtr box(BlockPtr child, const BoxSpec& spec) {
    return std::make_shared<BoxBlock>(std::move(child), spec);
}

BlockPtr strip(qreal width, qreal height, const Borders& borders) {
    BoxSpec spec;
    spec.fixedWidth = width;
    spec.minHeight = height;
    spec.borders = borders;
    return box(nullptr, spec);
}

BlockPtr row(std::vector<RowChild> children, Spread spread, VAlign valign) {
    return std::make_shared<RowBlock>(std::move(children), spread, valign);
}

BlockPtr column(std::vector<BlockPtr> children, Align align) {
    return std::make_shared<ColumnBlock>(std::move(children), align);
}

// Works through flow() only; a kept block inside a row or a box behaves like the bare one.
BlockPtr keepWithNext(BlockPtr block) {
    return std::make_shared<KeepBlock>(std::move(block));
}

BlockPtr table(TableSpec spec) {
    return std::make_shared<TableBlock>(std::move(spec));
}

BlockPtr textTable(const TextTableSpec& spec) {
    TableSpec t;
    const std::size_t n = spec.headers.size();
    // The widths count only when there is one per header; otherwise all columns are equally wide.
    t.columns = spec.columns.size() == n ? spec.columns : std::vector<qreal>(n, 1);
    t.grid = Line{1, Qt::black};
    auto cell = [&](const QString& s, const TextStyle& style, std::size_t col) {
        // Columns without an alignment of their own are left-aligned, in the header and in the
        // rows.
        const Align a = col < spec.aligns.size() ? spec.aligns[col] : Align::Left;
        return CellSpec{text(s, style, a), spec.padding};
    };
    TableRowSpec header;
    header.fill = spec.headerFill;
    for (std::size_t i = 0; i < n; ++i) header.cells.push_back(cell(spec.headers[i], spec.headerStyle, i));
    t.headerRows.push_back(header);
    for (const QStringList& r : spec.rows) {
        TableRowSpec out;
        // The headers fix the number of columns: shorter rows are filled up with empty cells, and
        // surplus values are left out.
        for (std::size_t i = 0; i < n; ++i)
            out.cells.push_back(cell(i < std::size_t(r.size()) ? r[i] : QString(), spec.cellStyle, i));
        t.rows.push_back(std::move(out));
    }
    return table(std::move(t));
}

BlockPtr image(const QImage& picture, qreal width, qreal height, Align align) {
    return std::make_shared<ImageBlock>(picture, width, height, align);
}

BlockPtr pageBreak() {
    // Takes effect in a group's body, directly or within left-aligned columns and kept blocks. It
    // also stops a fixed page from being laid out as one.
    return std::make_shared<MarkerBlock>(FlowItem::Break, 0);
}

BlockPtr flexSpace(qreal weight) {
    // Takes up height only in a group marked as a fixed page whose content fits; elsewhere it adds
    // nothing.
    return std::make_shared<MarkerBlock>(FlowItem::Flex, weight);
}

// ---- document -----------------------------------------------------------------------------------

struct PdfDocument::Impl {
    std::shared_ptr<const DocumentTheme> theme;
    std::vector<PageGroup> groups;
    // Result of the latest render(); paginate() leaves it as it is.
    std::vector<PaintedText> painted;
    int pages = 0;
};

PdfDocument::PdfDocument(std::shared_ptr<const DocumentTheme> theme) : impl_(std::make_unique<Impl>()) {
    impl_->theme = std::move(theme);
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::addGroup(PageGroup group) {
    // Groups stay in the document after a run, so the same one can be counted with paginate() and
    // then rendered.
    impl_->groups.push_back(std::move(group));
}

const std::vector<PaintedText>& PdfDocument::paintedTexts() const {
    return impl_->painted;
}

int PdfDocument::pageCount() const {
    return impl_->pages;
}

namespace {
QPageLayout pageLayoutOf(const PageGroup& g) {
    // Qt wants the size upright and the orientation apart: 842 x 595 is passed as 595 x 842 with
    // Landscape. ExactMatch keeps Qt from swapping in a standard size close to it. The margins are
    // 0 because the group's own are added while painting, from the corner of the page.
    const bool landscape = g.size.width() > g.size.height();
    const QSizeF portrait = landscape ? g.size.transposed() : g.size;
    return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Point);
}
} // namespace

namespace {
struct GroupMetrics {
    qreal width = 0, headerH = 0, footerH = 0;
};

// The first pass: every group's blocks laid out and cut into pages.
void cutPages(const Ctx& ctx, const std::vector<PageGroup>& groups, std::vector<GroupMetrics>& metrics,
              std::vector<PageOut>& pages) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const PageGroup& group = groups[g];
        GroupMetrics m;
        m.width = group.size.width() - group.margins.left() - group.margins.right();
        // Header and footer are measured once, as for page 1 of 1, and the body gets the rest.
        // Their builders must therefore give the same height for any page number, or they would
        // overlap the body.
        if (group.header) m.headerH = layoutBlocks(ctx, group.header(1, 1), m.width)->height;
        if (group.footer) m.footerH = layoutBlocks(ctx, group.footer(1, 1), m.width)->height;
        metrics.push_back(m);
        // At least 20 points, so that the pagination has some height to fill even when margins,
        // header and footer use up the page.
        const qreal bodyH = std::max<qreal>(
            group.size.height() - group.margins.top() - group.margins.bottom() - m.headerH - m.footerH, 20);
        std::vector<FlowItem> items;
        for (const BlockPtr& b : group.body)
            if (b) b->flow(ctx, m.width, items);
        // A group that cannot be held on one fixed page is paginated like any other.
        if (!group.fixedPage || !placeFixed(items, bodyH, g, pages)) paginateFlow(items, bodyH, g, pages);
    }
}

// Must come before any layout, since text is shaped at the writer's resolution, and before the
// painter begins, since page 1 takes its size from here.
void prepareWriter(QPdfWriter& writer, const PageGroup& first) {
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("Nidora"));
    writer.setPageLayout(pageLayoutOf(first));
}
} // namespace

int PdfDocument::paginate() {
    if (!impl_->theme) throw AppError(QStringLiteral("A dokumentum betűkészlete nincs betöltve."));
    // A document without groups gets one default group and so still counts one page.
    if (impl_->groups.empty()) impl_->groups.push_back(PageGroup{});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Nothing is painted on this writer; it only serves as the device to measure with, and the
    // buffer is discarded.
    QPdfWriter writer(&buffer); // shapes at the resolution the pages are painted at
    prepareWriter(writer, impl_->groups.front());
    std::vector<GroupMetrics> metrics;
    std::vector<PageOut> pages;
    cutPages(Ctx{&writer, impl_->theme.get()}, impl_->groups, metrics, pages);
    impl_->pages = int(pages.size());
    return impl_->pages;
}

QByteArray PdfDocument::render() {
    if (!impl_->theme) throw AppError(QStringLiteral("A dokumentum betűkészlete nincs betöltve."));
    if (impl_->groups.empty()) impl_->groups.push_back(PageGroup{});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    prepareWriter(writer, impl_->groups.front());

    Ctx ctx{&writer, impl_->theme.get()};
    std::vector<GroupMetrics> metrics;
    std::vector<PageOut> pages;
    // All pages are cut before the first is painted, because headers and footers are given the
    // total.
    cutPages(ctx, impl_->groups, metrics, pages);

    const int total = int(pages.size());
    impl_->painted.clear();
    QPainter painter;
    for (int i = 0; i < total; ++i) {
        const PageOut& page = pages[std::size_t(i)];
        const PageGroup& group = impl_->groups[page.group];
        const GroupMetrics& m = metrics[page.group];
        if (i == 0) {
            if (!painter.begin(&writer)) throw AppError(QStringLiteral("A PDF dokumentum nem hozható létre."));
        } else {
            // A new page layout applies from the next page on, so it has to be set before
            // newPage().
            writer.setPageLayout(pageLayoutOf(group));
            writer.newPage();
        }
        Paint p{&painter, ctx.k, i + 1, &impl_->painted};
        const qreal left = group.margins.left();
        // A range without end: header and footer are painted whole, never in slices.
        const qreal inf = std::numeric_limits<qreal>::max();
        if (group.header)
            layoutBlocks(ctx, group.header(i + 1, total), m.width)->paint(p, {left, group.margins.top()}, 0, inf);
        const qreal bodyTop = group.margins.top() + m.headerH;
        // Moves the origin up by the part already shown. A slice from 98 at y 0 has its origin 98
        // above the body's top, so the line with its top at 98 lands exactly on it.
        for (const Placement& pl : page.items) pl.laid->paint(p, {left, bodyTop + pl.y - pl.from}, pl.from, pl.to);
        if (group.footer)
            layoutBlocks(ctx, group.footer(i + 1, total), m.width)
                ->paint(p, {left, group.size.height() - group.margins.bottom() - m.footerH}, 0, inf);
    }
    // Ending the painter completes the PDF in the buffer; the bytes are not whole before this.
    painter.end();
    buffer.close();
    impl_->pages = total;
    if (tCapture) tCapture->record(impl_->painted, total);
    return bytes;
}

// ---- capture ------------------------------------------------------------------------------------

TextCapture::TextCapture() : previous_(tCapture) {
    // Captures nest: the new one receives the records and remembers the one before it.
    tCapture = this;
}

TextCapture::~TextCapture() {
    // Puts the outer capture back, so captures must end in reverse order and on the thread that
    // created them.
    tCapture = previous_;
}

TextCapture* TextCapture::current() {
    return tCapture;
}

void TextCapture::record(const std::vector<PaintedText>& texts, int pageCount) {
    // Gathers the texts of all documents rendered during the capture, while the last document's
    // texts and page count are replaced each time.
    texts_.insert(texts_.end(), texts.begin(), texts.end());
    lastDocument_ = texts;
    lastPageCount_ = pageCount;
}

QStringList TextCapture::pageTexts(int page) const {
    QStringList out;
    // Pages count from 1, and the texts come in painting order: header, body, footer. A page
    // number outside the document gives an empty list.
    for (const PaintedText& t : lastDocument_)
        if (t.page == page) out << t.text;
    return out;
}

} // namespace nidora::pdf
