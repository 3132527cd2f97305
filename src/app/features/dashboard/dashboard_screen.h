#pragma once

#include "features/dashboard/logic/dashboard_figures.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace nidora {

class AgeGroupBarChart;
class AppState;
class Button;
class DonutChart;
class KpiCard;
class NurseryRow;
class QuickActionGrid;
class QuickActionTile;
class RecentChildRow;
class StatusLegendRow;
class YearChooser;

// Page 0 of the shell: the children of the selected year in key figures and two charts, the
// nurseries by head count, the children changed last, the last cloud backup and a way into
// every other page. Its widgets are made once; every change of its inputs updates them in place.
class DashboardScreen : public QWidget {
    Q_OBJECT

public:
    enum Page { Search = 1, Application = 2, Agreement = 3, EnrollmentBook = 4, Statistics = 5, Journal = 6 };
    // Settings for a director, help for everybody else: both are the eighth entry they see.
    static constexpr int kSettingsOrHelpPage = 7;

    explicit DashboardScreen(AppState& state, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    // What the page's clicks do.
    void openChild(const QString& childId, int page);
    void jumpToSearch(const std::optional<QString>& status);
    // A new empty child of the selected year, its audit entry, then its application page. Only
    // for a signed-in user who may edit; a failure is told in the snackbar.
    QCoro::Task<void> createNewChild();

    // What is shown, for the tests.
    enum class Body { Loading, Failed, Content };
    Body body() const;
    QString errorText() const;
    // The figures shown; none before the first list.
    const std::optional<dashboard::DashboardFigures>& figures() const { return figures_; }

Q_SIGNALS:
    // The page was brought up to date with its inputs.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildKpis(QWidget* parent);
    QWidget* buildQuickActions(QWidget* parent);
    QWidget* buildStatusCard(QWidget* parent);
    QWidget* buildAgeCard(QWidget* parent);
    QWidget* buildNurseryCard(QWidget* parent);
    QWidget* buildRecentCard(QWidget* parent);

    void refresh();
    void refreshHeader();
    void refreshTiles();
    void refreshFigures(const std::vector<ChildSummary>& children);
    void refreshNurseries();
    void refreshCloudLine();
    void onTileClicked(int tile);

    AppState& state_;
    bool following_ = false;
    bool creating_ = false;
    std::optional<dashboard::DashboardFigures> figures_;
    // What the figures were counted from: the list's storage and the reference day.
    const ChildSummary* countedFrom_ = nullptr;
    std::size_t countedSize_ = 0;
    HuDateTime countedDay_;
    std::vector<const ChildSummary*> recent_;

    QStackedWidget* stack_ = nullptr;
    QLabel* error_ = nullptr;

    QLabel* institutionChip_ = nullptr;
    QLabel* greeting_ = nullptr;
    YearChooser* yearChooser_ = nullptr;
    Button* newApplication_ = nullptr;

    KpiCard* kpiTotal_ = nullptr;
    KpiCard* kpiAdmitted_ = nullptr;
    KpiCard* kpiWaiting_ = nullptr;
    KpiCard* kpiNurseries_ = nullptr;

    QuickActionGrid* tileGrid_ = nullptr;
    std::vector<QuickActionTile*> tiles_;

    QWidget* statusFilled_ = nullptr;
    QLabel* statusEmpty_ = nullptr;
    DonutChart* ring_ = nullptr;
    QVBoxLayout* legendLayout_ = nullptr;
    std::vector<StatusLegendRow*> legendRows_;

    QLabel* ageTitle_ = nullptr;
    AgeGroupBarChart* bars_ = nullptr;

    std::vector<NurseryRow*> nurseryRows_;
    QLabel* nurseryEmpty_ = nullptr;

    std::vector<RecentChildRow*> recentRows_;
    QLabel* recentEmpty_ = nullptr;
    QLabel* cloudIcon_ = nullptr;
    QLabel* cloudText_ = nullptr;
};

} // namespace nidora
