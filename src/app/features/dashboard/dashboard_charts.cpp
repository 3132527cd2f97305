/*
 * Paints the dashboard's ring, age group bars and legend entries by hand from data the widgets
 * hold. The setters compare new data with the old and schedule a repaint only on a difference; the
 * paint handlers then work out geometry from the held data and the current size, with helpers for
 * arcs, slices and fonts. A legend row also chooses between one and two lines by width, and its
 * height and its drawing must rest on the same test. Clicks leave a legend row through its
 * activated signal, which carries the status label.
 */
#include "features/dashboard/dashboard_charts.h"

#include "core/theme/app_theme.h"
#include "features/dashboard/dashboard_style.h"
#include "features/dashboard/logic/dashboard_palette.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace nidora {

using namespace dashboard;

namespace {

// A column from top to bottom: the total at 0 to 18, the track from 22, and the label 6 below the
// track. Altogether that is the track height plus 46.
constexpr int kTotalTextHeight = 18;
constexpr int kTrackTop = kTotalTextHeight + 4;
constexpr int kLabelTop = kTrackTop + kBarTrackHeight + 6;
constexpr int kLabelHeight = 18;
constexpr int kColumnsHeight = kLabelTop + kLabelHeight;

QColor rgb(QRgb value) {
    // The alpha byte is kept, so a value with zero alpha would paint nothing.
    return QColor::fromRgba(value);
}

} // namespace

// --- DonutChart ---------------------------------------------------------------------------------

DonutChart::DonutChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusRing"));
    setFixedSize(kSize, kSize);
}

void DonutChart::setData(std::vector<DonutSegment> segments, int total) {
    // Equal data leaves the ring as it is and costs no repaint.
    if (total == total_ && segments == segments_) return;
    segments_ = std::move(segments);
    total_ = total;
    update();
}

void DonutChart::paintEvent(QPaintEvent*) {
    // Counts paints of whatever cause, including those the window asks for without new data.
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const QPointF centre = area.center();
    const double radius = ringRadius(area.width(), area.height());
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    QPen pen;
    pen.setWidthF(kRingStroke);
    // Round or square caps would reach half a stroke beyond the ends of an arc and cover part of
    // its neighbours.
    pen.setCapStyle(Qt::FlatCap);
    p.setBrush(Qt::NoBrush);
    // The loop pairs arc i with segment i, so the arcs must come in segment order and must not
    // outnumber the segments. No arcs at all means a plain ring in the empty colour.
    const std::vector<ArcSpan> arcs = donutArcs(segments_, total_);
    if (arcs.empty()) {
        pen.setColor(rgb(palette::kEmptyRing));
        p.setPen(pen);
        p.drawEllipse(circle);
    } else {
        for (std::size_t i = 0; i < arcs.size(); ++i) {
            pen.setColor(segments_[i].color);
            p.setPen(pen);
            const QtArcAngles angles = toQtArcAngles(arcs[i]);
            p.drawArc(circle, angles.start16, angles.span16);
        }
    }

    const QFont base = font();
    const QFont totalFont = pageFont(base, 26, QFont::ExtraBold);
    const QFont wordFont = pageFont(base, 11.5);
    const QFontMetricsF totalMetrics(totalFont);
    const QFontMetricsF wordMetrics(wordFont);
    // The number and the word are centred as one block: with line heights of 40 and 18 the block
    // is 58 high and starts 29 above the centre.
    const double block = totalMetrics.height() + wordMetrics.height();
    const double top = centre.y() - block / 2;
    p.setFont(totalFont);
    p.setPen(rgb(palette::kTeal));
    // A negative total is shown as 0.
    p.drawText(QRectF(area.left(), top, area.width(), totalMetrics.height()), Qt::AlignCenter,
               QString::number(std::max(total_, 0)));
    p.setFont(wordFont);
    p.setPen(rgb(palette::kBlueGrey));
    p.drawText(QRectF(area.left(), top + totalMetrics.height(), area.width(), wordMetrics.height()), Qt::AlignCenter,
               QStringLiteral("gyermek"));
}

// --- AgeGroupBarChart ---------------------------------------------------------------------------

AgeGroupBarChart::AgeGroupBarChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ageBars"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void AgeGroupBarChart::setTally(const AgeGroupTally& tally) {
    // hasTally_ lets the first tally through even when it equals the default one.
    if (hasTally_ && tally == tally_) return;
    tally_ = tally;
    hasTally_ = true;
    update();
}

// Kept fractional so that the columns share the full width with no remainder at the right edge.
double AgeGroupBarChart::columnWidth() const {
    return double(width()) / double(kAgeGroups.size());
}

// Gives -1 outside the widget. The cap on the last index guards against rounding at the right
// edge, where the division could otherwise yield one column too many.
int AgeGroupBarChart::columnAt(const QPoint& point) const {
    if (!rect().contains(point) || width() <= 0) return -1;
    return std::min(int(point.x() / columnWidth()), int(kAgeGroups.size()) - 1);
}

// Uses the same vertical offset as paintEvent, and the two must stay alike or the tracks would
// drift from their totals and labels. With columns 80 wide, column 1 has its centre at 1.5 * 80 =
// 120, and the track extends half its width to either side.
QRect AgeGroupBarChart::trackRect(int column) const {
    const int offset = (height() - kColumnsHeight) / 2;
    const double centre = (column + 0.5) * columnWidth();
    return QRect(int(std::lround(centre - kBarTrackWidth / 2.0)), offset + kTrackTop, kBarTrackWidth, kBarTrackHeight);
}

QString AgeGroupBarChart::toolTipAt(const QPoint& point) const {
    const int column = columnAt(point);
    return column < 0 ? QString() : barToolTip(std::size_t(column), tally_);
}

bool AgeGroupBarChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        // Empty text means the pointer is over no column or there is nothing to tell, so a tip
        // still showing is taken down.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // The event is handled here in both cases and does not go on to the base class.
        return true;
    }
    return QWidget::event(event);
}

void AgeGroupBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont totalFont = pageFont(font(), 12.5, QFont::Bold);
    const QFont labelFont = pageFont(font(), 11.5, QFont::DemiBold);
    const QFontMetrics labelMetrics(labelFont);
    // One scale for the whole chart, so that bar heights can be compared between columns.
    const int scale = barScale(tally_);
    const int offset = (height() - kColumnsHeight) / 2;
    const double width = columnWidth();

    for (std::size_t i = 0; i < kAgeGroups.size(); ++i) {
        const QRectF column(i * width, offset, width, kColumnsHeight);
        const int total = tally_.total(i);

        p.setFont(totalFont);
        p.setPen(rgb(total > 0 ? palette::kTeal : palette::kBlueGrey));
        p.drawText(QRectF(column.left(), column.top(), width, kTotalTextHeight), Qt::AlignCenter,
                   QString::number(total));

        const QRectF track = trackRect(int(i));
        QPainterPath shape;
        shape.addRoundedRect(track, kBarTrackRadius, kBarTrackRadius);
        p.fillPath(shape, rgb(palette::kBarTrack));
        p.save();
        // The slices are plain rectangles; the clip gives them the track's rounded corners. It has
        // to be undone by restore() before the label, which lies below the track and would be cut
        // away.
        p.setClipPath(shape);
        // Slice positions count from the top of the track, hence the added track.top().
        for (const BarSlice& slice : barSlices(tally_.boys[i], tally_.girls[i], tally_.notGiven[i], scale))
            p.fillRect(QRectF(track.left(), track.top() + slice.top, track.width(), slice.height),
                       barPartColor(slice.part));
        p.restore();

        p.setFont(labelFont);
        p.setPen(rgb(palette::kDarkBlueGrey));
        // Two pixels are held back so that neighbouring labels do not touch.
        const QString label = labelMetrics.elidedText(kshShortLabel(kAgeGroups[i]), Qt::ElideRight, int(width) - 2);
        p.drawText(QRectF(column.left(), column.top() + kLabelTop, width, kLabelHeight), Qt::AlignCenter, label);
    }
}

// --- LegendDot ----------------------------------------------------------------------------------

LegendDot::LegendDot(const QColor& color, const QString& label, QWidget* parent)
    : QWidget(parent), color_(color), label_(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont LegendDot::labelFont() const {
    return pageFont(font(), 11.5);
}

// Dot 10, gap 6, the text and 2 spare: a label 50 wide gives 68. paintEvent starts the text at the
// same 16, so a change to the dot or gap belongs in both.
QSize LegendDot::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    return {10 + 6 + metrics.horizontalAdvance(label_) + 2, std::max(16, metrics.height())};
}

void LegendDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int y = (height() - 10) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawRoundedRect(QRectF(0, y, 10, 10), 2.5, 2.5);
    p.setFont(labelFont());
    p.setPen(rgb(palette::kDarkBlueGrey));
    p.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// --- StatusLegendRow ----------------------------------------------------------------------------

namespace {
constexpr int kLegendPad = 6;
// The 11 is the side of the coloured marker that paintEvent draws; with the padding and a gap of 8
// the status starts at 25.
constexpr int kLegendText = kLegendPad + 11 + 8; // where the status starts
constexpr int kLegendGap = 10;                   // between the status and the count
} // namespace

StatusLegendRow::StatusLegendRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("legendRow"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth(), and a narrow row would not get
    // the height for its second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont StatusLegendRow::statusFont() const {
    return pageFont(font(), 13);
}

QFont StatusLegendRow::countFont() const {
    return pageFont(font(), 12.5, QFont::Bold);
}

void StatusLegendRow::setEntry(const DonutSegment& segment, int total) {
    const QString count = headcountText(segment.count, total);
    // The count text is compared too, because it depends on the total and can change while the
    // segment stays the same.
    if (segment == segment_ && count == countText_) return;
    segment_ = segment;
    countText_ = count;
    setCursor(isClickable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(segment_.label);
    // New texts may change whether the row fits on one line, so the layout has to ask for the
    // height again.
    updateGeometry();
    update();
}

// The entry for children without a status cannot be chosen; cursor, hover tint and click all go by
// this test.
bool StatusLegendRow::isClickable() const {
    return segment_.label != QString::fromUtf8(kNoStatusLabel);
}

// A status 100 wide and a count 40 wide need 25 + 100 + 10 + 40 + 6 + 3 = 184.
int StatusLegendRow::oneLineWidth() const {
    // Eliding measures a little wider than the advance; the margin keeps a row that fits uncut.
    return kLegendText + QFontMetrics(statusFont()).horizontalAdvance(segment_.label) + kLegendGap +
           QFontMetrics(countFont()).horizontalAdvance(countText_) + kLegendPad + 3;
}

// Rows given the same width here break into two lines together. A row that needs 184 itself but
// shares 220 takes two lines at a width of 200, although it would fit alone.
void StatusLegendRow::setSharedOneLineWidth(int width) {
    if (width == sharedOneLineWidth_) return;
    sharedOneLineWidth_ = width;
    updateGeometry();
    update();
}

bool StatusLegendRow::fitsOneLine(int width) const {
    return std::max(oneLineWidth(), sharedOneLineWidth_) <= width;
}

int StatusLegendRow::heightForWidth(int width) const {
    return fitsOneLine(width) ? kLineHeight : kTwoLineHeight;
}

void StatusLegendRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ && isClickable()) {
        p.setPen(Qt::NoPen);
        p.setBrush(tinted(segment_.color, 0.08));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // The same test as in heightForWidth(), so the drawing matches the height asked for. On one
    // line at width 200 with a count 40 wide, the right edge is 194, the count starts at 154 and
    // the status gets 194 - 40 - 10 - 25 = 119.
    const bool oneLine = fitsOneLine(width());
    const int right = width() - kLegendPad;
    const int countWidth = QFontMetrics(countFont()).horizontalAdvance(countText_);
    // Two lines: the status with the whole width on top, the count under it.
    const QRect statusLine =
        oneLine ? QRect(kLegendText, 0, std::max(0, right - countWidth - kLegendGap - kLegendText), height())
                : QRect(kLegendText, 4, std::max(0, right - kLegendText), 20);
    const QRect countLine = oneLine ? QRect(right - countWidth, 0, countWidth, height())
                                    : QRect(kLegendText, 22, std::max(0, right - kLegendText), 18);

    p.setPen(Qt::NoPen);
    p.setBrush(segment_.color);
    // The marker follows the status line, not the whole row: on two lines that line's centre is
    // 13, so the marker starts at 8.
    p.drawRoundedRect(QRectF(kLegendPad, statusLine.center().y() - 5.0, 11, 11), 3, 3);

    p.setFont(statusFont());
    p.setPen(rgb(palette::kDarkBlueGrey));
    // Only the status is shortened when space runs out; the count is drawn unelided, and the
    // tooltip holds the full label.
    p.drawText(statusLine, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(statusFont()).elidedText(segment_.label, Qt::ElideRight, statusLine.width()));
    p.setFont(countFont());
    p.setPen(AppTheme::light().colors().onSurface);
    p.drawText(countLine, (oneLine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, countText_);
}

void StatusLegendRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release after the pointer was dragged off the row does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isClickable())
        Q_EMIT activated(segment_.label);
    QWidget::mouseReleaseEvent(event);
}

void StatusLegendRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // The hover tint exists only in paintEvent, so a change of hovered_ needs a repaint to show.
    update();
    QWidget::enterEvent(event);
}

void StatusLegendRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace nidora
