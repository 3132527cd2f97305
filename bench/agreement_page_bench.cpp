// Opening a child on the agreement page over the benchmark register (10,000 children): from the
// selection to the filled page painted, against reading the same child's aggregate alone. The
// opened children have 4 guardians and 3 fee records; the page reads the one shared aggregate.
#include "bench_register.h"
#include "core/auth/authenticated_user.h"
#include "core/database/app_database.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "features/agreement/agreement_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace nidora;

namespace {

constexpr int kOpened = 100; // the children that are opened in turn

// Tops up the first kOpened children of the register, which must already be inserted. The register
// gives each child guardians 0 and 1 and one fee record; guardians 2 and 3 and two more fee
// records bring that to the 4 and 3 that readAggregate checks.
void addOpenedChildrenRows(db::SqlConnection& c) {
    c.transaction([&] {
        for (int i = 0; i < kOpened; ++i) {
            for (int g = 2; g < 4; ++g) {
                db::LegalGuardiansCompanion gu;
                gu.id = QStringLiteral("guardian-%1-%2").arg(i).arg(g);
                gu.childId = bench::childId(i);
                gu.fullName = QStringLiteral("Nagyszülő %1/%2").arg(i).arg(g);
                gu.relationship = QStringLiteral("nagyszülő");
                gu.phone = QStringLiteral("+36 30 765 4321");
                gu.email = QStringLiteral("nagyszulo%1@example.hu").arg(i);
                gu.permanentAddress = QStringLiteral("4026 Debrecen, Péterfia utca 2.");
                gu.createdAt = bench::kRegisterNow;
                gu.updatedAt = bench::kRegisterNow;
                c.insert(gu);
            }
            for (int f = 1; f < 3; ++f) {
                db::FeeRecordsCompanion fee;
                // The register names its record "fee-7", so "fee-7-1" and "fee-7-2" cannot collide
                // with it.
                fee.id = QStringLiteral("fee-%1-%2").arg(i).arg(f);
                fee.childId = bench::childId(i);
                fee.mealFeeNet = 400 + 25 * f;
                fee.careFee = 100 * f;
                // f = 1 gives 2023-09-01 and f = 2 gives 2022-09-01, both older than the
                // register's 2025-09-01, so the register's record stays the latest of the three.
                fee.effectiveDate = QStringLiteral("202%1-09-01").arg(4 - f);
                fee.mealExemptionReason = QStringLiteral("Rendszeres gyermekvédelmi kedvezmény");
                fee.createdAt = bench::kRegisterNow;
                fee.updatedAt = bench::kRegisterNow;
                c.insert(fee);
            }
        }
    });
}

// Waits without blocking the event loop, by looking at the future every millisecond. That coarse
// step is fine for the set-up, the one place it is used. T cannot be void, as result() is
// returned; this is why the submitted lambda returns 0.
template <class T>
T waitFor(QFuture<T> future) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (future.isFinished()) loop.quit();
    });
    poll.start(1);
    if (!future.isFinished()) loop.exec();
    return future.result();
}

// The members build on each other in order: the database needs the folder, the state needs the
// database and the controller, and the screen keeps working on the state.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<NetworkController> controller = std::make_shared<StandaloneNetworkController>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<AgreementScreen> screen;
    std::unique_ptr<LocalNidoraRepository> repo;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        waitFor(db->submit([](db::SqlConnection& c) {
            bench::insertRegister(c);
            addOpenedChildrenRows(c);
            return 0;
        }));
        repo = std::make_unique<LocalNidoraRepository>(db);
        state = std::make_unique<AppState>(db, controller);
        AuthenticatedUser user;
        user.id = QStringLiteral("u1");
        user.username = QStringLiteral("vezeto");
        user.fullName = QStringLiteral("Vezető Vera");
        user.role = UserRole::Director;
        // The user is set before the screen exists, so the screen is built with a director already
        // signed in.
        state->setCurrentUser(user);
        screen = std::make_unique<AgreementScreen>(*state);
        screen->resize(1080, 800);
        screen->show();
        // Child 99 is loaded here, so the first opening that is measured, child 0, is a real
        // change of selection.
        open(bench::childId(kOpened - 1)); // the lists and settings are read once, before measuring
    }

    // Selects the child and returns once the page has rendered it and painted.
    void open(const QString& id) {
        QEventLoop loop;
        // Connected before the selection changes, so that a rendering during setSelectedChildId is
        // not missed. The id is compared because the signal may also come for a child other than
        // the one asked for.
        auto done = QObject::connect(screen.get(), &AgreementScreen::rendered, &loop, [&] {
            if (screen->form().loadedChildId == id) loop.quit();
        });
        state->setSelectedChildId(id);
        // If the page is already filled, the loop must not start: a quit() sent before exec() is
        // lost and the wait would never end.
        if (screen->form().loadedChildId != id) loop.exec();
        QObject::disconnect(done);
        // repaint() paints before it returns, whereas update() would only queue the painting and
        // leave it out of the measured time.
        screen->repaint();
    }
};

Fixture& fixture() {
    // Never destroyed: its widgets must not outlive the application.
    static Fixture* f = new Fixture;
    return *f;
}

void BM_SelectionToAgreementPagePainted(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) f.open(bench::childId(i++ % kOpened));
}
// Real time counts, since part of each opening is spent waiting in the event loop, which uses no
// CPU time on this thread.
BENCHMARK(BM_SelectionToAgreementPagePainted)->Unit(benchmark::kMillisecond)->UseRealTime();

// The id is taken by value because the coroutine can outlive the call expression that made it.
// loop and done point to locals of the caller, which stays in its iteration until done is set.
QCoro::Task<void> readAggregate(LocalNidoraRepository* repo, QString id, QEventLoop* loop, bool* done) {
    auto aggregate = co_await repo->getChildAggregate(id);
    // Stops the whole run if the rows are not the expected ones, so that a time for a smaller
    // aggregate is never reported.
    if (!aggregate || aggregate->guardians.size() != 4 || aggregate->feeRecords.size() != 3) std::abort();
    *done = true;
    loop->quit();
}

// Goes through the same children in the same order as the page benchmark, so the difference
// between the two times is what the page adds to the read.
void BM_GetChildAggregateAlone(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        QEventLoop loop;
        bool done = false;
        readAggregate(f.repo.get(), bench::childId(i++ % kOpened), &loop, &done);
        if (!done) loop.exec();
    }
}
BENCHMARK(BM_GetChildAggregateAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The theme is installed before a benchmark runs, so the widgets that the first fixture() call
    // creates are styled from the start.
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
