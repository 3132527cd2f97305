// Opening a child on the admission application page over the benchmark register (10,000 children):
// from selecting a child with 4 guardians and 3 fee records to the filled page painted, against
// reading that child's aggregate alone.
#include "bench_support.h"
#include "core/auth/authenticated_user.h"
#include "core/database/app_database.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "features/enrollment/enrollment_application_screen.h"

#include "bench_register.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;
using namespace nidora::db;
using namespace nidora::bench;

namespace {

// The two children the page switches between: 4 guardians, 3 fee records, an enrollment and reasons.
const QString kFirst = QStringLiteral("opened-1");
// With two such children, each opening can switch to a child other than the one already shown.
const QString kSecond = QStringLiteral("opened-2");

using bench::runSync;

// Writes one child with its guardians, enrollment and fee records. All row ids are built from the
// child's id, so two calls with different ids cannot collide. It opens no transaction itself; the
// caller wraps both calls in one.
void insertOpenedChild(SqlConnection& c, const QString& id, int n) {
    ChildrenCompanion ch =
        ChildrenCompanion::insert(id, QStringLiteral("Megnyitott Őszike %1").arg(n), kRegisterNow, kRegisterNow);
    ch.legacyId = qint64(20000 + n);
    ch.taj = QStringLiteral("123 456 788");
    ch.birthDate = QStringLiteral("2023-05-17");
    ch.postalCode = QStringLiteral("4026");
    ch.city = QStringLiteral("Debrecen");
    ch.street = QStringLiteral("Péterfia utca");
    ch.houseNumber = QStringLiteral("12");
    ch.authorizedPickup = QStringLiteral("Nagy Erzsébet – 4025 Debrecen, Piac utca 12. (nagymama)");
    c.insert(ch);
    // Must hold at least as many entries as the loop below has guardians, since g indexes it
    // directly.
    static const char* const relationships[] = {"édesanya", "édesapa", "gyám", "nevelőszülő"};
    for (int g = 0; g < 4; ++g) {
        LegalGuardiansCompanion gu;
        gu.id = id + QStringLiteral("-g%1").arg(g);
        gu.childId = id;
        gu.fullName = QStringLiteral("Képviselő %1/%2").arg(n).arg(g);
        gu.relationship = QString::fromUtf8(relationships[g]);
        gu.phone = QStringLiteral("+36 30 123 4567");
        gu.permanentAddress = QStringLiteral("4026 Debrecen, Péterfia utca 12.");
        gu.workplace = QStringLiteral("Debreceni Egyetem");
        // True for the first two guardians and false for the others, so the page has both cases to
        // show.
        gu.actsInAgreement = g < 2;
        // Each guardian is created one second after the one before, from 08:00:00 to 08:00:03, so
        // that sorting by this time gives a definite order.
        gu.createdAt = QStringLiteral("2025-09-01T08:00:0%1.000Z").arg(g);
        gu.updatedAt = kRegisterNow;
        c.insert(gu);
    }
    EnrollmentsCompanion en = EnrollmentsCompanion::insert(id + QStringLiteral("-e"), id, kRegisterNow, kRegisterNow);
    en.plannedStartDate = QStringLiteral("2025-09-01");
    en.choice1NurseryId = QStringLiteral("nursery-1");
    en.choice2NurseryId = QStringLiteral("nursery-2");
    c.insert(en);
    for (int f = 0; f < 3; ++f) {
        FeeRecordsCompanion fee;
        fee.id = id + QStringLiteral("-f%1").arg(f);
        fee.childId = id;
        // Gives 450, 460 and 470, with effective dates in 2023, 2024 and 2025, so each later
        // record has a higher fee.
        fee.mealFeeNet = 450 + f * 10;
        fee.careFee = 0;
        fee.effectiveDate = QStringLiteral("202%1-09-01").arg(3 + f);
        fee.createdAt = kRegisterNow;
        fee.updatedAt = kRegisterNow;
        c.insert(fee);
    }
}

// The members depend on those declared above them: the screen on the state, the state on the
// database, the database on the folder. Reverse destruction takes them down in a valid order, so
// new members must respect it.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<NetworkController> controller = std::make_shared<StandaloneNetworkController>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<EnrollmentApplicationScreen> screen;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        // Waits for the fill to finish before the state and the screen are built, so neither can
        // read a database that is still half empty.
        db->submit([](SqlConnection& c) {
              insertRegister(c);
              c.transaction([&] {
                  insertOpenedChild(c, kFirst, 1);
                  insertOpenedChild(c, kSecond, 2);
              });
          }).waitForFinished();
        state = std::make_unique<AppState>(db, controller);
        AuthenticatedUser user;
        user.id = QStringLiteral("u1");
        user.username = QStringLiteral("vezeto");
        user.fullName = QStringLiteral("Vezető Vera");
        user.role = UserRole(UserRole::Director);
        // The user is set before the screen is created, so the screen is built with a director
        // already signed in.
        state->setCurrentUser(user);
        screen = std::make_unique<EnrollmentApplicationScreen>(*state);
        screen->resize(1080, 800);
        screen->show();
        // Leaves the first child open, so a benchmark's first timed opening does not include the
        // screen's initial fill.
        open(kFirst);
    }

    // All three conditions are needed. Right after a selection the screen can still hold the
    // previous child's aggregate, and without the id check that would pass for the new one.
    bool filledWith(const QString& id) {
        auto& r = state->selectedChildAggregate();
        return !r.isLoading() && screen->currentAggregate() && screen->currentAggregate()->child.id == id;
    }
    // Selects the child and returns once the filled page is painted.
    void open(const QString& id) {
        // The selection only starts the load. The loop below sleeps until events arrive and checks
        // again after each batch, so it ends when the result has reached the screen.
        state->setSelectedChildId(id);
        QEventLoop loop;
        while (!filledWith(id)) loop.processEvents(QEventLoop::WaitForMoreEvents);
        // repaint() paints before it returns, whereas update() would only queue the painting and
        // leave it outside the measured time.
        screen->repaint();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Reads through a repository of its own on the shared database, without state or widgets. The
// fixture has inserted kFirst, so the result can be dereferenced without a check; the counter
// should show its 4 guardians.
void BM_GetChildAggregate(benchmark::State& state) {
    Fixture& f = fixture();
    LocalNidoraRepository repo(f.db);
    std::size_t guardians = 0;
    for (auto _ : state) {
        const std::optional<ChildAggregate> a = runSync(repo.getChildAggregate(kFirst));
        guardians = a->guardians.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["guardians"] = double(guardians);
}
BENCHMARK(BM_GetChildAggregate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenChildOnApplicationPage(benchmark::State& state) {
    Fixture& f = fixture();
    bool first = false;
    for (auto _ : state) {
        // The two children take turns within a run. Selecting the child already shown would
        // satisfy filledWith() at once, and the pass would measure little more than a repaint.
        f.open(first ? kFirst : kSecond);
        first = !first;
    }
}
BENCHMARK(BM_OpenChildOnApplicationPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Repainting the filled page alone, for scale.
void BM_RepaintFilledPage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.screen->repaint();
}
BENCHMARK(BM_RepaintFilledPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is constructed, as that is when the platform is
    // chosen. It lets the run work without a display, unless the caller names another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The widgets and the state go while the application still lives.
    fixture().screen.reset();
    // The state goes after the screen, which was built on a reference to it. The fixture itself is
    // static and lasts beyond main, so without these resets the widgets would outlive the
    // application object.
    fixture().state.reset();
    return 0;
}
