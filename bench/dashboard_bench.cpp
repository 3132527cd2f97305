// The dashboard on the repository benchmark's register: from a tick to the repainted page, against
// the page's own read alone (listChildren with the year filter, or unfiltered for "Összes év").
#include "bench_register.h"

#include "core/database/app_database.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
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

template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* out, bool* done, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    *done = true;
    loop->quit();
}
template <class T>
T runSync(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    bool done = false;
    drive(std::move(task), &out, &done, &loop);
    if (!done) loop.exec();
    return std::move(*out);
}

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

// The read the page makes at every tick, alone.
void BM_ListChildrenYearFilter(benchmark::State& state) {
    Fixture& f = fixture();
    const ChildListFilter filter(std::nullopt, yearOf(state));
    double rows = 0;
    for (auto _ : state) {
        std::vector<ChildSummary> list = runSync(f.repo->listChildren(filter));
        rows = double(list.size());
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ListChildrenYearFilter)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_DashboardFigures)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tick (another machine saved) until the page shows the new read and is painted again.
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
    screen.repaint();

    bool landed = false;
    QObject::connect(&screen, &DashboardScreen::refreshed, [&] {
        if (!appState.dashboardChildren().isLoading()) landed = true;
    });
    for (auto _ : state) {
        landed = false;
        appState.dataRefreshTick().bump();
        while (!landed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        screen.repaint();
    }
    state.counters["rows"] = double(screen.figures() ? screen.figures()->total : 0);
}
BENCHMARK(BM_DashboardTickToRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
