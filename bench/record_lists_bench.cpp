// The search page and the enrollment book page at register scale, each against the repository
// read it shows: the search page from a new query to its first page painted, and page-by-page
// scrolling against the same table with Qt's default delegate; the enrollment book of 500
// entries from choosing the year to the painted table.
#include "bench_register.h"
#include "bench_support.h"

#include "core/auth/authenticated_user.h"
#include "core/database/app_database.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "features/enrollment_book/enrollment_book_screen.h"
#include "features/enrollment_book/enrollment_book_table.h"
#include "features/search/children_table.h"
#include "features/search/search_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace nidora;

namespace {

// One child in ten has a guardian of this family name.
const QString kTenth = QStringLiteral("kovács");
// Matches nobody: the state between two timed queries.
const QString kNobody = QStringLiteral("nincs-ilyen-gyermek");
// 750 children of the register's pattern give a book of exactly 500 for this year.
constexpr int kBookChildren = 750;
constexpr int kBookYear = 2023;

using bench::runSync;

template <class Pred>
void waitFor(Pred pred) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    poll.start(0);
    if (!pred()) loop.exec();
}

struct Side {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;

    explicit Side(int children) {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        db->submit([children](db::SqlConnection& c) { bench::insertRegister(c, children); }).waitForFinished();
        state = std::make_unique<AppState>(db, std::make_shared<StandaloneNetworkController>());
        AuthenticatedUser user;
        user.id = QStringLiteral("u1");
        user.username = QStringLiteral("ugyintezo");
        user.fullName = QStringLiteral("Ügyintéző");
        user.role = UserRole::Clerk;
        state->setCurrentUser(user);
    }
};

// Kept for the whole run and never destroyed: their widgets must not outlive the application.
Side& registerSide() {
    static Side* side = new Side(bench::kRegisterChildren);
    return *side;
}

struct SearchPage {
    SearchScreen screen;
    explicit SearchPage(AppState& state) : screen(state) {
        screen.resize(1080, 760);
        screen.show();
        settle(state);
        screen.grab();
    }
    static void settle(AppState& state) {
        waitFor([&] { return state.childrenList().hasValue() && !state.childrenList().isLoading(); });
    }
};

SearchPage& searchPage() {
    static SearchPage* page = new SearchPage(*registerSide().state);
    return *page;
}

const QString& queryOf(const benchmark::State& state) {
    static const QString empty;
    return state.range(0) == 0 ? empty : kTenth;
}

// listChildren alone, as the page's read makes it.
void BM_ListChildren(benchmark::State& state) {
    LocalNidoraRepository repo(registerSide().db);
    const QString query = queryOf(state);
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        runSync(repo.listChildren(ChildListFilter(kNobody)));
        state.ResumeTiming();
        rows = runSync(repo.listChildren(ChildListFilter(query))).size();
    }
    state.counters["rows"] = double(rows);
}

// The query written to the state, read, landed in the table and its first page painted.
void BM_SearchToFirstPage(benchmark::State& state) {
    SearchPage& page = searchPage();
    AppState& app = *registerSide().state;
    const QString query = queryOf(state);
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        app.setSearchQuery(kNobody);
        SearchPage::settle(app);
        state.ResumeTiming();
        app.setSearchQuery(query);
        SearchPage::settle(app);
        page.screen.table()->viewport()->repaint();
        rows = std::size_t(page.screen.table()->childrenModel()->rowCount());
    }
    state.counters["rows"] = double(rows);
}

// Every page of the 10,000 rows, one after another; the time per page is the mean.
void scrollPages(benchmark::State& state, bool defaultDelegate) {
    searchPage();
    AppState& app = *registerSide().state;
    app.setSearchQuery(QString());
    SearchPage::settle(app);
    ChildrenTable table;
    table.resize(1030, 520);
    if (defaultDelegate) table.setItemDelegate(new QStyledItemDelegate(&table));
    table.setRows(*app.childrenList().value());
    table.show();
    QCoreApplication::processEvents();
    table.grab();
    QScrollBar* bar = table.verticalScrollBar();
    const int step = table.viewport()->height();
    int pages = 0;
    QElapsedTimer clock;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        clock.start();
        for (int y = 0; y <= bar->maximum(); y += step) {
            bar->setValue(y);
            table.viewport()->repaint();
            ++pages;
        }
        nanoseconds += clock.nsecsElapsed();
        bar->setValue(0);
    }
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["ms_per_page"] = double(nanoseconds) / 1e6 / std::max(1, pages);
}

void BM_ScrollPagesDefaultDelegate(benchmark::State& state) {
    scrollPages(state, true);
}
void BM_ScrollPagesRowDelegate(benchmark::State& state) {
    scrollPages(state, false);
}

Side& bookSide() {
    static Side* side = new Side(kBookChildren);
    return *side;
}

void BM_ListEnrollmentBook(benchmark::State& state) {
    LocalNidoraRepository repo(bookSide().db);
    std::size_t rows = 0;
    for (auto _ : state) rows = runSync(repo.listEnrollmentBook(kBookYear, std::nullopt, true)).size();
    state.counters["rows"] = double(rows);
}

// From choosing the year on the prompt to the book's table painted.
void BM_EnrollmentBookToPaintedTable(benchmark::State& state) {
    AppState& app = *bookSide().state;
    EnrollmentBookScreen screen(app);
    screen.resize(1080, 760);
    screen.show();
    waitFor([&] { return app.availableYears().hasValue() && !app.availableYears().isLoading(); });
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.setChosenYear(std::nullopt);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        screen.setChosenYear(kBookYear);
        waitFor([&] { return screen.book().hasValue() && !screen.book().isLoading() && screen.book().value()->key; });
        QCoreApplication::processEvents(); // the page switch and the table's layout
        screen.table()->viewport()->repaint();
        rows = std::size_t(screen.table()->bookModel()->rowCount());
    }
    state.counters["rows"] = double(rows);
}

} // namespace

BENCHMARK(BM_ListChildren)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPagesDefaultDelegate)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScrollPagesRowDelegate)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ListEnrollmentBook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnrollmentBookToPaintedTable)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
