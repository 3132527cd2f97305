/*
 * Turns the dashboard's figures into geometry, colours and tooltip text for the status ring and
 * the age-group bars, without painting anything. For the ring, the segments are chosen first, then
 * laid out as arcs and converted to Qt's angles. For the bars, one scale is taken over all columns
 * and passed to each, so that their heights can be compared. The functions keep no state between
 * calls.
 */
#include "features/dashboard/logic/dashboard_chart_math.h"

#include "features/dashboard/logic/dashboard_palette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nidora::dashboard {

std::vector<DonutSegment> donutSegments(const DashboardFigures& figures) {
    static const char* const fixed[] = {"Felvételt nyert", "Várólistás", "Befejezte", "Áthelyezték", "Elutasítva"};
    std::vector<QString> labels;
    for (const char* label : fixed) labels.push_back(QString::fromUtf8(label));
    const std::size_t fixedCount = labels.size();
    // Only the fixed labels are searched, so statusCounts must hold each status once; a repeated
    // one would get two segments. begin() is fetched again in each round because push_back can
    // move the vector's storage.
    for (const StatusCount& c : figures.statusCounts)
        if (std::find(labels.begin(), labels.begin() + std::ptrdiff_t(fixedCount), c.status) ==
            labels.begin() + std::ptrdiff_t(fixedCount))
            labels.push_back(c.status);

    std::vector<DonutSegment> segments;
    for (const QString& label : labels) {
        const int count = figures.countOf(label);
        if (count > 0) segments.push_back({label, count, statusColor(label)});
    }
    return segments;
}

// The total should be the sum of the counts, or the ring does not close. Counts 3 and 1 of 4 give
// angles of 4.712 and 1.571; after the gap the arcs sweep 4.682 and 1.541.
std::vector<ArcSpan> donutArcs(const std::vector<DonutSegment>& segments, int total) {
    std::vector<ArcSpan> arcs;
    if (total <= 0 || segments.empty()) return arcs;
    const double gap = segments.size() >= 2 ? kRingGap : 0.0;
    double start = -std::numbers::pi / 2;
    for (const DonutSegment& s : segments) {
        const double angle = double(s.count) / total * 2 * std::numbers::pi;
        // A share of 1 in 400 is 0.016 radians, less than the gap, and would turn negative; the
        // minimum sweep keeps it visible.
        arcs.push_back({start + gap / 2, std::max(angle - gap, kRingMinSweep)});
        // Advances by the full share, not the drawn sweep, so gaps and minimum sweeps do not shift
        // later segments.
        start += angle;
    }
    return arcs;
}

double ringRadius(double width, double height) {
    // A 220 by 180 area gives 90 - 14 = 76; a shorter side under 28 gives a negative radius.
    return std::min(width, height) / 2 - kRingInset;
}

QtArcAngles toQtArcAngles(const ArcSpan& arc) {
    // Screen angles grow clockwise; Qt's grow counter-clockwise: both change sign.
    const double toSixteenths = 180.0 / std::numbers::pi * 16.0;
    // Twelve o'clock, -π/2, becomes 1440, and a clockwise quarter turn becomes a span of -1440.
    return {int(std::lround(-arc.start * toSixteenths)), int(std::lround(-arc.sweep * toSixteenths))};
}

int barScale(const AgeGroupTally& tally) {
    int scale = 0;
    for (std::size_t i = 0; i < kAgeGroups.size(); ++i) scale = std::max(scale, tally.total(i));
    return scale;
}

double barHeight(int total, int scale) {
    // Also keeps the division below from dividing by zero.
    if (scale < 1) return 0;
    return double(total) / scale * kBarTrackHeight;
}

std::vector<BarSlice> barSlices(int boys, int girls, int notGiven, int scale) {
    std::vector<BarSlice> slices;
    const int total = boys + girls + notGiven;
    const double height = barHeight(total, scale);
    if (total <= 0 || height <= 0) return slices;
    // With 2 boys, 2 girls, 1 not given and a scale of 10, the bar is 52 high and starts at 52.
    // The parts start at 52, 62.4 and 83.2 and end at 104, the bottom of the track.
    double top = kBarTrackHeight - height;
    const std::pair<BarPart, int> parts[] = {
        {BarPart::NotGiven, notGiven}, {BarPart::Girls, girls}, {BarPart::Boys, boys}};
    for (const auto& [part, count] : parts) {
        const double h = height * count / total;
        if (h <= 0) continue;
        slices.push_back({part, top, h});
        top += h;
    }
    return slices;
}

QColor barPartColor(BarPart part) {
    switch (part) {
    case BarPart::NotGiven:
        return QColor::fromRgba(palette::kNotGiven);
    case BarPart::Girls:
        return QColor::fromRgba(palette::kGirls);
    case BarPart::Boys:
        return QColor::fromRgba(palette::kBoys);
    }
    // Reached only by a value outside the enum; the colour is then invalid.
    return {};
}

QString barToolTip(std::size_t column, const AgeGroupTally& tally) {
    if (column >= kAgeGroups.size()) return QString();
    return kshLabel(kAgeGroups[column]) + QStringLiteral(": ") + QString::number(tally.total(column)) +
           QStringLiteral(" fő (Fiú: ") + QString::number(tally.boys[column]) + QStringLiteral(", Lány: ") +
           QString::number(tally.girls[column]) + QLatin1Char(')');
}

} // namespace nidora::dashboard
