#pragma once

#include "features/dashboard/logic/dashboard_figures.h"

#include <QColor>
#include <QString>

#include <vector>

namespace nidora::dashboard {

// --- the status ring ----------------------------------------------------------------------------

inline constexpr double kRingGap = 0.03;      // radians between two segments
inline constexpr double kRingMinSweep = 0.02; // the smallest arc drawn, in radians
inline constexpr int kRingStroke = 22;
inline constexpr int kRingInset = 14; // the radius is half the shorter side less this

struct DonutSegment {
    QString label;
    int count = 0;
    QColor color;
    bool operator==(const DonutSegment&) const = default;
};

// The five fixed statuses first, then every other one in the order it first occurred; only
// statuses with children.
std::vector<DonutSegment> donutSegments(const DashboardFigures& figures);

// An arc in screen angles: radians from three o'clock, growing clockwise (y points down), so
// twelve o'clock is -π/2.
struct ArcSpan {
    double start = 0;
    double sweep = 0;
};

// One arc per segment, starting at twelve o'clock and running clockwise; empty when there is
// nothing to draw (the ring is then the empty ring).
std::vector<ArcSpan> donutArcs(const std::vector<DonutSegment>& segments, int total);
double ringRadius(double width, double height);

// QPainter::drawArc's angles: sixteenths of a degree counter-clockwise from three o'clock.
struct QtArcAngles {
    int start16 = 0;
    int span16 = 0;
    bool operator==(const QtArcAngles&) const = default;
};
QtArcAngles toQtArcAngles(const ArcSpan& arc);

// --- the age-group bars -------------------------------------------------------------------------

inline constexpr int kBarTrackWidth = 38;
inline constexpr int kBarTrackHeight = 104;
inline constexpr int kBarTrackRadius = 8;

// The largest column total; 0 when every column is empty.
int barScale(const AgeGroupTally& tally);
// total ÷ scale × the track height; 0 when the scale is below 1.
double barHeight(int total, int scale);

enum class BarPart { NotGiven, Girls, Boys };
struct BarSlice {
    BarPart part = BarPart::NotGiven;
    double top = 0; // from the top of the track
    double height = 0;
    bool operator==(const BarSlice&) const = default;
};
// The bar of one column inside its track, top to bottom: not given, girls, boys; empty parts left
// out. The bar stands on the track's bottom.
std::vector<BarSlice> barSlices(int boys, int girls, int notGiven, int scale);

QColor barPartColor(BarPart part);
// "12–23 hónapos: 5 fő (Fiú: 2, Lány: 2)"
QString barToolTip(std::size_t column, const AgeGroupTally& tally);

} // namespace nidora::dashboard
