#pragma once

#include "features/dashboard/logic/dashboard_chart_math.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace nidora {

// The status ring: one arc per segment from twelve o'clock clockwise, the total in the middle.
// It repaints only when its segments or total change.
class DonutChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 170;

    explicit DonutChart(QWidget* parent = nullptr);

    void setData(std::vector<dashboard::DonutSegment> segments, int total);
    const std::vector<dashboard::DonutSegment>& segments() const { return segments_; }
    int total() const { return total_; }
    int paintCount() const { return paints_; }

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<dashboard::DonutSegment> segments_;
    int total_ = -1;
    int paints_ = 0;
};

// The stacked bars of the six age groups, each in its rounded track, with the total above and
// the short label below; hovering a column tells its counts.
class AgeGroupBarChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 158;

    explicit AgeGroupBarChart(QWidget* parent = nullptr);

    void setTally(const dashboard::AgeGroupTally& tally);
    const dashboard::AgeGroupTally& tally() const { return tally_; }

    // The column under a point of the widget, -1 outside.
    int columnAt(const QPoint& point) const;
    // Where a column's track stands.
    QRect trackRect(int column) const;
    QString toolTipAt(const QPoint& point) const;

    QSize sizeHint() const override { return {480, kHeight}; }
    QSize minimumSizeHint() const override { return {6 * (dashboard::kBarTrackWidth + 8), kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    double columnWidth() const;

    dashboard::AgeGroupTally tally_;
    bool hasTally_ = false;
};

// A small coloured square and its label: the keys of the bar chart.
class LegendDot : public QWidget {
    Q_OBJECT

public:
    LegendDot(const QColor& color, const QString& label, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QColor color_;
    QString label_;
};

// One row of the ring's legend: the colour, the status and its count; a click names the status.
// The row of children without a status does nothing.
class StatusLegendRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLineHeight = 28;
    static constexpr int kTwoLineHeight = 44;

    explicit StatusLegendRow(QWidget* parent = nullptr);

    void setEntry(const dashboard::DonutSegment& segment, int total);
    QString status() const { return segment_.label; }
    QString countText() const { return countText_; }
    bool isClickable() const;

    // One line while the status and the count fit beside each other, else the count goes below.
    // Rows that share a width go together: each is given the widest one-line width of its legend.
    bool fitsOneLine(int width) const;
    int oneLineWidth() const;
    void setSharedOneLineWidth(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {240, kLineHeight}; }
    QSize minimumSizeHint() const override { return {120, kLineHeight}; }

Q_SIGNALS:
    void activated(const QString& status);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont statusFont() const;
    QFont countFont() const;

    dashboard::DonutSegment segment_;
    QString countText_;
    int sharedOneLineWidth_ = 0;
    bool hovered_ = false;
};

} // namespace nidora
