#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFrame>
#include <QLabel>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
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

// A table cell that reacts to a click (the numbers that open the drill-down, the flow lines).
class KshCell : public QLabel {
    Q_OBJECT
public:
    explicit KshCell(const QString& text, QWidget* parent = nullptr);
    void setAction(std::function<void()> action);
    bool isClickable() const { return bool(action_); }
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> action_;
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
