// The daily sheet of one journal with 30 children on educator 1 and two stored days whose every
// text is filled (some children absent): stepping to the next day until the new sheet is painted,
// against reading that day's sheet alone and repainting the unchanged sheet.
#include "bench_support.h"
#include "core/auth/authenticated_user.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "features/group_journal/journal_tab.h"
#include "features/group_journal/repository/local_group_journal_repository.h"
#include "features/group_journal/tabs/journal_daily_tab.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;
using namespace nidora::db;

namespace {

constexpr int kChildren = 30;
const QString kJournal = QStringLiteral("j1");
const QString kNow = QStringLiteral("2025-10-06T08:00:00.000Z");
// Neighbouring days, so shiftDay(1) from the first lands on the second, which is stored as well.
const QDate kDayOne(2025, 10, 6);
const QDate kDayTwo(2025, 10, 7);

using bench::runSync;
// Awaits the task and then reports through the two pointers. The task is taken by value so that it
// lives in the coroutine for as long as it runs; the pointers refer to locals of runSyncVoid,
// which stays until done is set.
QCoro::Task<void> driveVoid(QCoro::Task<void> task, bool* done, QEventLoop* loop) {
    co_await std::move(task);
    *done = true;
    loop->quit();
}
// Blocks until a task without a result has ended, while events keep being handled.
void runSyncVoid(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    driveVoid(std::move(task), &done, &loop);
    // QCoro starts a task at once, so it may have finished already. Its quit() would then have
    // come before exec() and had no effect, and the loop would wait forever; the flag prevents
    // that.
    if (!done) loop.exec();
}

// One long sentence with a label and a number in front. Passing the day in the number makes the
// text differ between the two sheets, so a day change has new text to show.
QString longText(const QString& what, int i) {
    return QStringLiteral("%1 %2: ügyesen játszott a csoportszobában, jól evett, nyugodtan aludt, sokat mesélt.")
        .arg(what)
        .arg(i);
}

// As members are destroyed from the last to the first, the tab goes before the state it refers to,
// and the temporary directory goes last.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<NetworkController> controller = std::make_shared<StandaloneNetworkController>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<JournalDailyTab> tab;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        state = std::make_unique<AppState>(db, controller);
        AuthenticatedUser user;
        user.id = QStringLiteral("u1");
        user.username = QStringLiteral("vezeto");
        user.fullName = QStringLiteral("Vezető Vera");
        user.role = UserRole(UserRole::Director);
        state->setCurrentUser(user);
        // Must run before the context is put together: the journal is read back and dereferenced
        // right after, which needs the saved row.
        seed();
        JournalContext context;
        context.journal = *runSync(LocalGroupJournalRepository(db).getJournal(kJournal));
        auto parts = std::make_shared<JournalParts>();
        parts->journalId = kJournal;
        parts->children = runSync(state->groupJournalRepository()->listJournalChildren(kJournal));
        context.parts = parts;
        tab = std::make_unique<JournalDailyTab>(*state, JournalTab::Reload{});
        tab->resize(1100, 900);
        tab->show();
        tab->setDate(kDayOne);
        tab->setContext(context);
        // The first sheet has to be on screen before any benchmark starts, or its loading would
        // run on into the timed steps.
        waitShown();
    }

    // Writes in order of reference: the journal, the children, their places in the journal, then
    // the sheets with their entries. The ids are fixed ("j1", "c0" to "c29"), so later rows can
    // name earlier ones without reading them back.
    void seed() {
        LocalGroupJournalRepository repo(db);
        GroupJournal j;
        j.id = kJournal;
        j.groupName = QStringLiteral("Katica csoport");
        j.academicYear = QStringLiteral("2025/2026");
        j.educator1Name = QStringLiteral("Kovács Anna");
        j.createdAt = j.updatedAt = kNow;
        runSyncVoid(repo.saveJournal(j));
        auto job = [](SqlConnection& c) {
            c.transaction([&] {
                for (int i = 0; i < kChildren; ++i) {
                    auto child = ChildrenCompanion::insert(QStringLiteral("c%1").arg(i),
                                                           QStringLiteral("Gyermek Őzike %1").arg(i), kNow, kNow);
                    child.birthDate = QStringLiteral("2023-05-20");
                    c.insert(child);
                }
            });
        };
        // The job itself returns nothing, so it is wrapped in one that returns a value for runSync
        // to hand back.
        runSync(db->run([job](SqlConnection& c) {
            job(c);
            return 0;
        }));
        for (int i = 0; i < kChildren; ++i) {
            GroupJournalChildrenData e;
            e.id = QStringLiteral("e%1").arg(i);
            e.journalId = kJournal;
            e.childId = QStringLiteral("c%1").arg(i);
            // Slot 1 is used here, in the sheets and in BM_GetDailySheet; the three must agree for
            // the sheet to be found with its children.
            e.educatorSlot = 1;
            e.orderNumber = i + 1;
            e.nickname = QStringLiteral("Bogyó");
            e.symbol = QStringLiteral("Napocska");
            e.specialCodesJson = QStringLiteral("[]");
            e.createdAt = e.updatedAt = kNow;
            runSyncVoid(repo.saveJournalChild(e));
        }
        for (const QDate& day : {kDayOne, kDayTwo}) {
            DailyJournalSheet s;
            // The date makes the id unique per day, as in "sheet-2025-10-06", and each entry adds
            // the child's index to it.
            s.id = QStringLiteral("sheet-") + day.toString(Qt::ISODate);
            s.journalId = kJournal;
            s.entryDate = day.toString(Qt::ISODate);
            s.educatorSlot = 1;
            s.educatorName = QStringLiteral("Kovács Anna");
            s.workHoursFrom = QStringLiteral("07:00");
            s.workHoursTo = QStringLiteral("15:00");
            s.outdoorMinutes = QStringLiteral("60 / 45");
            s.activityPrep = longText(QStringLiteral("Előkészítés"), day.day());
            s.activityInitiatives = longText(QStringLiteral("Kezdeményezés"), day.day());
            s.activityOther = longText(QStringLiteral("Egyéb"), day.day());
            s.signedBy = QStringLiteral("Kovács Anna");
            s.signedAt = kNow;
            s.createdAt = s.updatedAt = kNow;
            std::vector<DailyChildEntry> entries;
            for (int i = 0; i < kChildren; ++i) {
                DailyChildEntry e;
                e.id = s.id + QStringLiteral("-%1").arg(i);
                e.sheetId = s.id;
                e.childId = QStringLiteral("c%1").arg(i);
                // On the 6th the children 4, 9, 14, 19, 24 and 29 are absent, on the 7th 3, 8, 13,
                // 18, 23 and 28. Six are missing each day but never the same ones, so stepping a
                // day changes the presence of twelve children.
                e.isPresent = (i + day.day()) % 5 != 0;
                // Child 0 gets number 6 on the first day and 7 on the second, so every observation
                // changes with the day.
                e.observations = longText(QStringLiteral("Megfigyelés"), i + day.day());
                // The stool, absence and meal fields follow isPresent, so an absent child has a
                // reason and a cancelled meal, and a present one has a stool code and note.
                e.stoolCode = e.isPresent ? QStringLiteral("II") : QStringLiteral("-");
                e.stoolNote = e.isPresent ? QStringLiteral("rendben") : QString();
                e.absenceReason = e.isPresent ? QString() : QStringLiteral("beteg");
                e.mealCancelled = !e.isPresent;
                e.mealCancelNote = QStringLiteral("holnaptól");
                // Numbered by child alone, so this text stays the same on both days.
                e.parentNotes = longText(QStringLiteral("Szülő"), i);
                e.updatedAt = kNow;
                entries.push_back(e);
            }
            runSyncVoid(repo.saveDailySheet(s, entries));
        }
    }

    // Waits for the sheet being loaded. When nothing is loading it must return at once, since
    // sheetShown may already have been emitted and the loop would have nothing left to end it.
    void waitShown() {
        if (!tab->isLoading()) return;
        QEventLoop loop;
        QObject::connect(tab.get(), &JournalDailyTab::sheetShown, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each pass starts from day one, fully shown and with its events handled while the clock is
// stopped, so the timed part holds only the step to day two and its painting.
void BM_NextDayUntilPainted(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.tab->setDate(kDayOne);
        f.waitShown();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        f.tab->shiftDay(1);
        f.waitShown();
        // grab() renders the tab into a pixmap right away, so painting is part of the measured
        // time without waiting for the window system.
        QPixmap painted = f.tab->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
}
BENCHMARK(BM_NextDayUntilPainted)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same switch in its two halves: the new day applied to the widgets, then painted.
void BM_NextDayApplyOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.tab->setDate(kDayOne);
        f.waitShown();
        // Day one is rendered before the clock starts, so layout or painting still owed for it
        // does not fall into the timed step. No grab follows the step, so the gap to
        // BM_NextDayUntilPainted is roughly the cost of painting.
        QPixmap before = f.tab->grab();
        benchmark::DoNotOptimize(before.cacheKey());
        state.ResumeTiming();
        f.tab->shiftDay(1);
        f.waitShown();
    }
}
BENCHMARK(BM_NextDayApplyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetDailySheet(benchmark::State& state) {
    Fixture& f = fixture();
    auto repo = f.state->groupJournalRepository();
    for (auto _ : state) {
        auto sheet = runSync(repo->getDailySheet(kJournal, kDayTwo.toString(Qt::ISODate), 1));
        // The result is dereferenced, which relies on seed() having stored a sheet for this day
        // and slot.
        benchmark::DoNotOptimize(sheet->entries.data());
    }
}
BENCHMARK(BM_GetDailySheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Paints whichever day the tab was left on. Both sheets have the same number of children and texts
// of similar length, so the day matters little.
void BM_RepaintUnchangedSheet(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        QPixmap painted = f.tab->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
}
BENCHMARK(BM_RepaintUnchangedSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, as it picks its platform then; with no choice made,
    // the benchmarks run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The tab is a widget and has to go before app does, while the static fixture lasts until
    // after main returns.
    fixture().tab.reset();
    return 0;
}
