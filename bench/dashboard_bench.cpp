// The dashboard on the repository benchmark's register: from a tick to the repainted page, against
// the page's own read alone (listChildren with the year filter, or unfiltered for "Összes év").
#include "bench_register.h"
#include "bench_support.h"

#include "core/database/app_database.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "features/dashboard/dashboard_charts.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/logic/dashboard_figures.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;

namespace {

constexpr int kYear = 2025;

using bench::runSync;

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<LocalNidoraRepository> repo;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("bench-admin")); });
        db->submit([](db::SqlConnection& c) { bench::insertRegister(c); }).waitForFinished();
        repo = std::make_unique<LocalNidoraRepository>(db);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::optional<int> yearOf(const benchmark::State& state) {
    return state.range(0) ? std::optional<int>(kYear) : std::nullopt;
}

// A save of one child's status, as another machine's save before its tick; the next list is read
// from the tables again, not from the kept rows.
void saveOneStatus(Fixture& f, int round) {
    const QString status = round % 2 ? QStringLiteral("Várólistás") : QStringLiteral("Felvételt nyert");
    f.db->submit([status](db::SqlConnection& c) {
            c.exec(QStringLiteral("UPDATE children SET status = '%1' WHERE id = 'child-2'").arg(status));
        })
        .waitForFinished();
}

// The read the page makes at every tick, alone.
void BM_ListChildrenYearFilter(benchmark::State& state) {
    Fixture& f = fixture();
    const ChildListFilter filter(std::nullopt, yearOf(state));
    const bool afterSave = state.range(1) != 0;
    double rows = 0;
    int round = 0;
    for (auto _ : state) {
        if (afterSave) {
            state.PauseTiming();
            saveOneStatus(f, ++round);
            state.ResumeTiming();
        }
        std::vector<ChildSummary> list = runSync(f.repo->listChildren(filter));
        rows = double(list.size());
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["rows"] = rows;
}
// Arguments: the year filter (1) or all years (0); after a save of one child (1) or not (0).
BENCHMARK(BM_ListChildrenYearFilter)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The figures of one list: statuses, sexes, nurseries and age groups in one pass.
void BM_DashboardFigures(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<ChildSummary> list = runSync(f.repo->listChildren(ChildListFilter(std::nullopt, yearOf(state))));
    const HuDateTime day = dashboard::ageReferenceDay(yearOf(state), QDate::currentDate());
    for (auto _ : state) {
        dashboard::DashboardFigures figures = dashboard::computeDashboardFigures(list, day);
        benchmark::DoNotOptimize(figures.total);
    }
    state.counters["rows"] = double(list.size());
}
BENCHMARK(BM_DashboardFigures)->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// Painting the whole visible page once (grabbed), nothing read.
void BM_DashboardRepaint(benchmark::State& state) {
    Fixture& f = fixture();
    AppState appState(f.db, std::make_shared<StandaloneNetworkController>(NetworkConfig{}));
    appState.setSelectedYear(yearOf(state));
    DashboardScreen screen(appState);
    screen.resize(1078, 820);
    screen.show();
    while (screen.body() != DashboardScreen::Body::Content || appState.dashboardChildren().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state) {
        QPixmap painted = screen.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
}
BENCHMARK(BM_DashboardRepaint)->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// A tick until the page shows the new read and is painted again: after a save of one child (the
// list read afresh, what changed repainted), or with nothing changed (the kept rows, the whole
// visible page painted).
void BM_DashboardTickToRepaint(benchmark::State& state) {
    Fixture& f = fixture();
    AppState appState(f.db, std::make_shared<StandaloneNetworkController>(NetworkConfig{}));
    AuthenticatedUser user;
    user.id = QStringLiteral("u-1");
    user.username = QStringLiteral("kata");
    user.fullName = QStringLiteral("Kiss Katalin");
    user.role = UserRole(UserRole::Clerk);
    appState.setCurrentUser(user);
    appState.setSelectedYear(yearOf(state));
    DashboardScreen screen(appState);
    screen.resize(1078, 820); // the page beside the navigation rail of the 1320 × 820 window
    screen.show();
    while (screen.body() != DashboardScreen::Body::Content || appState.dashboardChildren().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    bool landed = false;
    QObject::connect(&screen, &DashboardScreen::refreshed, [&] {
        if (!appState.dashboardChildren().isLoading()) landed = true;
    });
    auto* ring = screen.findChild<DonutChart*>();
    const bool afterSave = state.range(1) != 0;
    int round = 0;
    for (auto _ : state) {
        if (afterSave) {
            state.PauseTiming();
            saveOneStatus(f, ++round);
            state.ResumeTiming();
        }
        landed = false;
        const int painted = ring->paintCount();
        appState.dataRefreshTick().bump();
        while (!landed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (afterSave) {
            // What changed is painted by the event loop, as on screen: the ring among it.
            while (ring->paintCount() == painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            // Nothing changed: the whole visible page is painted instead, as an upper bound.
            QPixmap whole = screen.grab();
            benchmark::DoNotOptimize(whole.cacheKey());
        }
        // The tick's other reads (settings, nurseries, years) finish before the next tick, as
        // they would between two saves.
        state.PauseTiming();
        while (appState.appSettings().isLoading() || appState.nurseries().isLoading() ||
               appState.availableYears().isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(screen.figures() ? screen.figures()->total : 0);
}
BENCHMARK(BM_DashboardTickToRepaint)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
