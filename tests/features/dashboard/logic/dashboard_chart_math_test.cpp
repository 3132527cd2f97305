/*
 * Checks the numbers behind the dashboard's ring and bar charts without painting anything. For the
 * ring, status counts become coloured segments, segments become arcs in radians, and arcs become
 * the angles Qt draws with. For the bars, a tally per age group gives a common scale, then stacked
 * slices and a tooltip. The gap, the smallest arc and the pixel heights are expected as literals,
 * so changing one of those constants fails here.
 */
#include "features/dashboard/logic/dashboard_chart_math.h"
#include "features/dashboard/logic/dashboard_palette.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <numbers>

using namespace nidora;
using namespace nidora::dashboard;

namespace {

constexpr double kPi = std::numbers::pi;

DashboardFigures figuresOf(std::vector<StatusCount> counts) {
    DashboardFigures f;
    f.statusCounts = std::move(counts);
    // The total is summed from the counts so that the two cannot disagree in a test.
    for (const StatusCount& c : f.statusCounts) f.total += c.count;
    return f;
}

// Flattens order, label, count and colour into one string, so a failed comparison shows the whole
// ring at once.
std::string segmentLine(const std::vector<DonutSegment>& segments) {
    QStringList parts;
    for (const DonutSegment& s : segments)
        parts << s.label + QLatin1Char('=') + QString::number(s.count) + QLatin1Char(' ') + s.color.name();
    return parts.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

// Lower-case "várólistás" gets the waiting colour but no fixed place, so it stays where it was
// first seen. "Befejezte" with a count of 0 yields no segment.
TEST(DashboardChartMath, SegmentsComeInTheFixedOrderThenFirstSeen) {
    const DashboardFigures f = figuresOf({{"Egyéb", 2},
                                          {"várólistás", 1},
                                          {"Elutasítva", 1},
                                          {"Nincs megadva", 3},
                                          {"Felvételt nyert", 4},
                                          {"Áthelyezték", 1},
                                          {"Sikertelen beszoktatás", 1},
                                          {"Befejezte", 0}});
    EXPECT_EQ(segmentLine(donutSegments(f)),
              "Felvételt nyert=4 #138fa9 | Áthelyezték=1 #7c3aed | Elutasítva=1 #d64545 | Egyéb=2 #607d8b | "
              "várólistás=1 #ea8c1e | Nincs megadva=3 #607d8b | Sikertelen beszoktatás=1 #607d8b");
    EXPECT_TRUE(donutSegments(figuresOf({})).empty());
}

// Matching ignores case, accented capitals included, and surrounding spaces. An unknown or missing
// status falls back to blue-grey.
TEST(DashboardChartMath, StatusColoursByLowerCase) {
    struct Case {
        std::optional<QString> status;
        QRgb color;
    } cases[] = {
        {"Felvételt nyert", palette::kAdmitted}, {"VÁRÓLISTÁS", palette::kWaiting},
        {" elutasítva ", palette::kRejected},    {"Befejezte", palette::kFinished},
        {"áthelyezték", palette::kTransferred},  {"Sikertelen beszoktatás", palette::kBlueGrey},
        {"Nincs megadva", palette::kBlueGrey},   {std::nullopt, palette::kBlueGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or("(none)").toStdString());
        EXPECT_EQ(statusColor(c.status), QColor::fromRgba(c.color));
    }
}

// Angles start at three o'clock and grow clockwise, so twelve is -π/2. With several segments each
// arc gives up 0.03 rad, half at either end: a half ring shrinks from π to π - 0.03 and starts
// 0.015 later.
TEST(DashboardChartMath, ArcsRunClockwiseFromTwelve) {
    const auto seg = [](int count) { return DonutSegment{QStringLiteral("x"), count, Qt::black}; };
    struct Case {
        const char* name;
        std::vector<DonutSegment> segments;
        int total;
        std::vector<std::pair<double, double>> arcs; // start, sweep
    } cases[] = {
        {"one status closes the ring without a gap", {seg(5)}, 5, {{-kPi / 2, 2 * kPi}}},
        {"two halves, a gap between",
         {seg(1), seg(1)},
         2,
         {{-kPi / 2 + 0.015, kPi - 0.03}, {kPi / 2 + 0.015, kPi - 0.03}}},
        {"one of a thousand gets the smallest arc",
         {seg(999), seg(1)},
         1000,
         {{-kPi / 2 + 0.015, 2 * kPi * 0.999 - 0.03}, {-kPi / 2 + 2 * kPi * 0.999 + 0.015, 0.02}}},
        {"no children", {}, 0, {}},
        {"a zero total draws nothing", {seg(1)}, 0, {}},
    };
    // One of a thousand would sweep 0.0063 rad, which is less than the gap, so the 0.02 minimum
    // applies instead of a negative sweep.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ArcSpan> arcs = donutArcs(c.segments, c.total);
        // Must stop the test on a mismatch, because the loop indexes both lists.
        ASSERT_EQ(arcs.size(), c.arcs.size());
        for (std::size_t i = 0; i < arcs.size(); ++i) {
            EXPECT_NEAR(arcs[i].start, c.arcs[i].first, 1e-12);
            EXPECT_NEAR(arcs[i].sweep, c.arcs[i].second, 1e-12);
        }
    }
}

// Qt counts counter-clockwise from three o'clock: a quarter from twelve to three, clockwise, is
// +90° start with a -90° span, not the mirrored +90° span.
TEST(DashboardChartMath, QtAnglesAreConvertedNotMirrored) {
    // Qt measures in sixteenths of a degree. The last case is 0.02 rad = 1.146°, times 16 = 18.3,
    // which becomes 18, negative for clockwise.
    struct Case {
        ArcSpan arc;
        QtArcAngles qt;
    } cases[] = {
        {{-kPi / 2, kPi / 2}, {90 * 16, -90 * 16}},
        {{0, kPi}, {0, -180 * 16}},
        {{-kPi / 2, 2 * kPi}, {90 * 16, -360 * 16}},
        {{kPi / 2, 0.02}, {-90 * 16, -18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arc.start);
        EXPECT_EQ(toQtArcAngles(c.arc), c.qt);
    }
    // The shorter side decides the radius, so extra width changes nothing.
    EXPECT_DOUBLE_EQ(ringRadius(170, 170), 71);
    EXPECT_DOUBLE_EQ(ringRadius(300, 170), 71);
}

TEST(DashboardChartMath, BarsScaleAndStack) {
    AgeGroupTally tally;
    // An empty tally has scale 0, and a height on that scale must be 0 rather than the result of a
    // division by zero.
    EXPECT_EQ(barScale(tally), 0);
    EXPECT_EQ(barHeight(0, 0), 0);
    EXPECT_EQ(barHeight(3, 0), 0);
    EXPECT_TRUE(barSlices(0, 0, 0, 0).empty());
    tally.boys = {2, 0, 0, 0, 0, 0};
    tally.girls = {1, 3, 0, 0, 0, 0};
    tally.notGiven = {1, 5, 0, 0, 0, 0};
    // The scale is the tallest column with all three parts added: the first holds 2 + 1 + 1 = 4,
    // the second 0 + 3 + 5 = 8.
    EXPECT_EQ(barScale(tally), 8);
    EXPECT_DOUBLE_EQ(barHeight(8, 8), kBarTrackHeight);
    EXPECT_DOUBLE_EQ(barHeight(4, 8), 52);

    // A slice is part, top edge and height, measured down a track of 104. Four of 8 fill 52, so
    // the stack starts at 52, and each child takes 13.
    struct Case {
        const char* name;
        int boys, girls, notGiven, scale;
        std::vector<BarSlice> slices;
    } cases[] = {
        {"half the scale, stacked not given, girls, boys from the top",
         2,
         1,
         1,
         8,
         {{BarPart::NotGiven, 52, 13}, {BarPart::Girls, 65, 13}, {BarPart::Boys, 78, 26}}},
        {"empty parts left out", 0, 3, 0, 3, {{BarPart::Girls, 0, 104}}},
        {"a full bar of boys", 4, 0, 0, 4, {{BarPart::Boys, 0, 104}}},
        {"nothing below a scale of 1", 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(barSlices(c.boys, c.girls, c.notGiven, c.scale), c.slices);
    }
    // The headcount includes children without a given gender, so 8 is more than the 0 boys and 3
    // girls listed.
    EXPECT_EQ(barToolTip(1, tally).toStdString(), "12–23 hónapos: 8 fő (Fiú: 0, Lány: 3)");
    EXPECT_EQ(barToolTip(0, tally).toStdString(), "20 hetes – 11 hónapos: 4 fő (Fiú: 2, Lány: 1)");
}
