// The children tab's add dialog over a register of 10,000 children: opening it (reading the
// register and listing every candidate) and one keystroke of its search.
#include "core/auth/authenticated_user.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "features/group_journal/journal_tab.h"
#include "features/group_journal/journal_task.h"
#include "features/group_journal/tabs/journal_children_tab.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace nidora;
using namespace nidora::db;

namespace {

constexpr int kChildren = 10000;
const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

// Looks for the dialog by object name among the top-level widgets. The visibility test matters: a
// rejected dialog is hidden but may still be in the list until it is deleted. Returns null when
// none is open.
QDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "addChildDialog") return d;
    return nullptr;
}

// Polls from a nested event loop with a zero timer, which fires whenever the pending events are
// used up, so the dialog is noticed soon after it shows. There is no time limit, so the caller
// must already have started opening it.
QDialog* waitForDialog() {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (openDialog()) loop.quit();
    });
    poll.start(0);
    // A dialog that is already open needs no loop.
    if (!openDialog()) loop.exec();
    return openDialog();
}

// The tab holds on to the state it was built with, so it is declared last and destroyed first.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<NetworkController> controller = std::make_shared<StandaloneNetworkController>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<JournalChildrenTab> tab;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        auto job = [](SqlConnection& c) {
            c.transaction([&] {
                for (int i = 0; i < kChildren; ++i) {
                    auto row = ChildrenCompanion::insert(QStringLiteral("c%1").arg(i),
                                                         QStringLiteral("Gyermek Őzike %1").arg(i), kNow, kNow);
                    // The first group runs from 100 to 999 and then starts over: child 0 and child
                    // 900 both get "100 456 789". It always has three digits, but the numbers are
                    // not unique among the 10,000 children.
                    row.taj = QStringLiteral("%1 456 789").arg(100 + i % 900);
                    row.birthDate = QStringLiteral("2023-05-20");
                    row.status = QStringLiteral("Felvett");
                    c.insert(row);
                }
            });
            return 0;
        };
        // The constructor has to wait for the rows before the tab is built. A timer owned by the
        // loop checks the future every millisecond and ends the loop once it is finished; the
        // timer goes away with the loop.
        QEventLoop loop;
        auto future = db->submit(std::move(job));
        QObject::connect(new QTimer(&loop), &QTimer::timeout, &loop, [&] {
            if (future.isFinished()) loop.quit();
        });
        loop.findChild<QTimer*>()->start(1);
        loop.exec();
        state = std::make_unique<AppState>(db, controller);
        AuthenticatedUser user;
        user.id = QStringLiteral("u1");
        user.username = QStringLiteral("vezeto");
        user.fullName = QStringLiteral("Vezető Vera");
        user.role = UserRole(UserRole::Director);
        state->setCurrentUser(user);
        JournalContext context;
        context.journal.id = QStringLiteral("j1");
        context.journal.groupName = QStringLiteral("Katica");
        context.parts = std::make_shared<JournalParts>();
        tab = std::make_unique<JournalChildrenTab>(*state, JournalTab::Reload{});
        tab->resize(1000, 800);
        tab->show();
        tab->setContext(context);
    }
};

// Built on the first call, which both benchmarks make before their loops, so filling the register
// is not timed. They share the one tab.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenAddDialog(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Starts the task without waiting for it to end, since it is the dialog's appearance that
        // closes the timed part.
        startJournalTask(nullptr, f.tab->addFromRegister());
        QDialog* dialog = waitForDialog();
        state.PauseTiming();
        dialog->reject();
        // Delivers pending deleteLater requests now, with the clock stopped, because processEvents
        // does not handle them by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAddDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    // The dialog is opened once before the loop and stays open, so only the keystrokes are timed.
    startJournalTask(nullptr, f.tab->addFromRegister());
    QDialog* dialog = waitForDialog();
    auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("searchField"));
    int n = 0;
    for (auto _ : state) {
        // "1" then Backspace: a narrowing and a widening search in turn.
        const bool add = (n++ % 2) == 0;
        QKeyEvent press(QEvent::KeyPress, add ? Qt::Key_1 : Qt::Key_Backspace, Qt::NoModifier,
                        add ? QStringLiteral("1") : QString());
        QApplication::sendEvent(search, &press);
        // Runs the work the key press posted, so that it counts towards the keystroke.
        QCoreApplication::processEvents();
    }
    // Closed so that the next call's waitForDialog finds its own new dialog and not this one.
    dialog->reject();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which reads the variable when it is constructed. A platform
    // set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fixture is static and would outlive app, but widgets must be destroyed while
    // QApplication still exists.
    fixture().tab.reset();
    return 0;
}
