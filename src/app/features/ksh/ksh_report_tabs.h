#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFrame>
#include <QLabel>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTableView;

namespace nidora {

// What the tab views ask of the statistics screen.
struct KshTabActions {
    // Title, subtitle, summaries, and the row list when the number stands for rows.
    std::function<void(const QString&, const QString&, const KshSummaryList&, const std::optional<KshRowList>&)>
        drilldown;
    std::function<void(const QString&)> openChild;
    std::function<void(std::optional<KshAgeGroup>)> selectAgeGroup;
};

// A key figure: icon, caption over "<n> fő", on a tint of its accent colour.
class KshKpiCard : public QFrame {
    Q_OBJECT
public:
    KshKpiCard(const QString& caption, const QString& value, const QString& iconName, const QColor& accent,
               QWidget* parent = nullptr);
    QString caption() const { return caption_; }
    QString value() const { return value_; }

private:
    QString caption_;
    QString value_;
};

// How a table cell looks: painted by the cell itself, as a page holds dozens of them and style
// sheets per cell made a rebuild with the whole register visibly slow.
struct KshCellStyle {
    QColor background; // none: transparent
    QColor color;      // none: on-surface
    QFont::Weight weight = QFont::Normal;
    int pixelSize = 13;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    // A small second line under the text (the column headings).
    QString subText;
    QColor subColor;
};

// A small table painted as one widget: the tabs hold a few hundred cells, and a widget per cell
// made every filter change at register scale visibly slow. A cell with an action reacts to a click
// (the numbers that open the drill-down, the flow lines).
class KshGridTable : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        int row = 0;
        int column = 0;
        QString text;
        KshCellStyle style;
        QString kind; // what the cell is, for finding it ("matrix", "flow", "site", "siteTotal")
        QString key;  // which one of its kind (the drill-down title, the flow code)
        std::function<void()> action;
    };

    explicit KshGridTable(QWidget* parent = nullptr);

    // The reference stays valid while the table lives.
    Cell& addCell(int row, int column, const QString& text, const KshCellStyle& style);
    int cellCount() const { return int(cells_.size()); }
    const Cell& cell(int index) const { return cells_[std::size_t(index)]; }
    // The first cell of this kind and key, or -1.
    int find(const QString& kind, const QString& key) const;
    QRect cellRect(int index) const;
    void click(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutCells() const;
    int cellAt(const QPoint& at) const;

    std::deque<Cell> cells_;
    mutable std::vector<int> columnLeft_; // column starts, then the total width
    mutable std::vector<int> rowTop_;     // row starts, then the total height
    mutable bool laidOut_ = false;
};

// The views of the four tabs, made afresh from each report.
QWidget* buildOsapMatrixTab(const KshReportData& report, const KshTabActions& actions);
QWidget* buildFlow13Tab(const KshReportData& report, const KshTabActions& actions);
QWidget* buildNurseryMatrixTab(const KshReportData& report, const KshTabActions& actions);

// The roster table's lines: every report row or those of one group.
class KshRosterModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit KshRosterModel(QObject* parent = nullptr);
    void setRows(KshRowList rows);
    const KshRowList& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    KshRowList rows_;
};

// Tab 4: the group chips above the roster.
class KshRosterTab : public QWidget {
    Q_OBJECT
public:
    explicit KshRosterTab(QWidget* parent = nullptr);
    // rosterRows: the report's rows narrowed by the selected group.
    void setReport(const KshReportData& report, const KshRowList& rosterRows, std::optional<KshAgeGroup> selected,
                   const KshTabActions& actions);
    QTableView* table() const { return table_; }
    KshRosterModel* model() const { return model_; }
    QWidget* chipRow() const { return chips_; }
    bool showsEmptyText() const;

private:
    QWidget* chips_ = nullptr;
    QLabel* empty_ = nullptr;
    QTableView* table_ = nullptr;
    KshRosterModel* model_ = nullptr;
    KshTabActions actions_;
};

} // namespace nidora
