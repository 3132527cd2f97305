/*
 * Exercises the search page from the database up to its painted cells. SearchScreenTest puts it
 * over real repositories on a temporary database, with wrappers that can make a named call fail,
 * and covers the rows, clicks, filters, roles and the creation of a child. HeldListTest uses a
 * fake repository whose list answers the test can hold back and release in any order, which makes
 * overlapping reads, very long lists and the scroll position repeatable. In both, filters and
 * selection live in AppState: the page writes them there and follows changes made elsewhere. Reads
 * are asynchronous, so a test waits for a list before looking at it.
 */
#include "features/search/search_screen.h"

#include "core/theme/app_theme.h"
#include "core/widgets/snackbar.h"
#include "features/search/children_table.h"

#include "support/async_test.h"
#include "support/fake_auth_repository.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_network_controller.h"
#include "support/fake_nidora_repository.h"
#include "support/fault_injecting_state.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// One fixed time for the created and updated fields, so no row differs from another by when the
// test ran.
const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

// The page over the real repositories on a temporary file, behind fault-injecting wrappers.
struct SearchScreenTest : ::testing::Test {
    FaultInjectingState s;
    std::unique_ptr<SearchScreen> screen;

    void TearDown() override {
        // The page was built on *s.state, so it and its pending deletions have to be gone before s
        // is destroyed.
        screen.reset();
        flushDeletions();
    }

    // The user is signed in before the page is built, so the page starts out with that role. Rows
    // added beforehand are in the first list, for which settle() waits.
    SearchScreen& mount(UserRole role = UserRole::Clerk) {
        s.signIn(role);
        screen = std::make_unique<SearchScreen>(*s.state);
        screen->resize(1100, 700);
        screen->show();
        settle();
        return *screen;
    }
    // Until the list and the years have landed.
    void settle() {
        // Both conditions on the list are needed: a value alone may be the previous list while a
        // new read runs, and not loading alone would not show that a list has arrived.
        EXPECT_TRUE(waitUntil([&] {
            return s.state->childrenList().hasValue() && !s.state->childrenList().isLoading() &&
                   !s.state->availableYears().isLoading();
        }));
    }
    // Writes straight to the database and does not bump the refresh tick, so call it before
    // mount(). The status has a default; pass nullopt to store none.
    void addChild(const QString& id, const QString& name, std::optional<qint64> legacyId,
                  std::optional<QString> status = QStringLiteral("Felvételt nyert")) {
        runSync(s.temp.db->run([=](db::SqlConnection& c) {
            auto row = db::ChildrenCompanion::insert(id, name, kNow, kNow);
            row.legacyId = legacyId;
            row.status = status;
            row.birthPlace = QStringLiteral("Debrecen");
            row.birthDate = QStringLiteral("2023-05-17");
            row.registeredDate = QStringLiteral("2025-03-01");
            c.insert(row);
        }));
    }
    // Names in the order of the model's rows, whether or not a row is scrolled into view.
    QStringList shownNames() const {
        QStringList names;
        const ChildrenTableModel* model = screen->table()->childrenModel();
        for (int row = 0; row < model->rowCount(); ++row) names << model->row(row).child.fullName;
        return names;
    }
    // Empty both when there is no host and when no message is showing, so comparing with an empty
    // string checks that nothing was reported.
    QString snackbar() const {
        SnackbarHost* host = SnackbarHost::of(screen.get());
        return host && host->isShowingMessage() ? host->currentMessage() : QString();
    }
    // A click at a point of the cell of `row`, `column`, relative to the cell's top left.
    void clickCell(int row, int column, std::function<QPoint(const QRect&)> where) {
        ChildrenTable* table = screen->table();
        // visualRect() is in viewport coordinates, and so is the point that where() returns; that
        // is why the click goes to the viewport and not to the table.
        const QRect cell = table->visualRect(table->childrenModel()->index(row, column));
        click(table->viewport(), where(cell));
    }
};

QColor pixelAt(QWidget* widget, QPoint at) {
    // The grabbed image has physical pixels: at a ratio of 2 the point (10, 4) is read at (20, 8).
    return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}

} // namespace

TEST(SearchScreenStatus, ColoursByExactCaseSensitiveStatus) {
    // The match neither trims nor ignores case. A lower-case first letter, a trailing blank, an
    // empty text and no status at all share the grey of 0xFF757575.
    const struct {
        std::optional<QString> status;
        QRgb colour;
    } cases[] = {
        {QStringLiteral("Felvételt nyert"), 0xFF388E3C},
        {QStringLiteral("Várólistás"), 0xFFEF6C00},
        {QStringLiteral("Elutasítva"), 0xFFD32F2F},
        {QStringLiteral("Áthelyezték"), 0xFF303F9F},
        {QStringLiteral("Befejezte"), 0xFF546E7A},
        {QStringLiteral("Sikertelen beszoktatás"), 0xFF757575},
        {QStringLiteral("várólistás"), 0xFF757575},
        {QStringLiteral("Várólistás "), 0xFF757575},
        {QStringLiteral(""), 0xFF757575},
        {std::nullopt, 0xFF757575},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(SearchScreen::statusColor(c.status).rgba(), c.colour);
    }
}

TEST_F(SearchScreenTest, RowsShowTheRegisterAsStoredWithThePillInItsColour) {
    // One row has everything and the other has no number, an empty status and, below, neither
    // nursery nor guardians, so each placeholder appears once beside a real value.
    addChild(QStringLiteral("a"), QStringLiteral("Kiss Anna"), 42, QStringLiteral("várólistás"));
    addChild(QStringLiteral("b"), QStringLiteral("Nagy Béla"), std::nullopt, QStringLiteral(""));
    runSync(s.temp.db->run([](db::SqlConnection& c) {
        auto nursery = db::NurseriesCompanion::insert(QStringLiteral("n1"), QStringLiteral("Napsugár"), kNow, kNow);
        c.insert(nursery);
        auto enrollment = db::EnrollmentsCompanion::insert(QStringLiteral("e1"), QStringLiteral("a"), kNow, kNow);
        enrollment.assignedNurseryId = QStringLiteral("n1");
        c.insert(enrollment);
        // The same object is inserted twice with only the id and the name changed, so both
        // guardians belong to child a and the cell joins the two names.
        db::LegalGuardiansCompanion g;
        g.id = QStringLiteral("g1");
        g.childId = QStringLiteral("a");
        g.fullName = QStringLiteral("Kiss Ödön");
        g.createdAt = kNow;
        g.updatedAt = kNow;
        c.insert(g);
        g.id = QStringLiteral("g2");
        g.fullName = QStringLiteral("Kiss Éva");
        c.insert(g);
    }));
    mount();
    ASSERT_EQ(shownNames(), (QStringList{QStringLiteral("Kiss Anna"), QStringLiteral("Nagy Béla")}));
    const ChildrenTableModel* model = screen->table()->childrenModel();
    const auto text = [&](int row, int column) { return model->data(model->index(row, column)).toString(); };
    // The number 42 becomes #42 and a missing one #-. The stored date 2023-05-17 is shown as 2023.
    // 05. 17., and an empty status reads Nincs, while the lower-case status is shown just as it
    // was stored.
    const struct {
        int row, column;
        QString text;
    } cases[] = {
        {0, ChildrenTableModel::Number, QStringLiteral("#42")},
        {1, ChildrenTableModel::Number, QStringLiteral("#-")},
        {0, ChildrenTableModel::Name, QStringLiteral("Kiss Anna\nDebrecen 2023. 05. 17. • TAJ: –")},
        {0, ChildrenTableModel::Guardians, QStringLiteral("Kiss Ödön, Kiss Éva")},
        {1, ChildrenTableModel::Guardians, QStringLiteral("–")},
        {0, ChildrenTableModel::Nursery, QStringLiteral("Napsugár")},
        {1, ChildrenTableModel::Nursery, QStringLiteral("–")},
        {0, ChildrenTableModel::Status, QStringLiteral("várólistás")},
        {1, ChildrenTableModel::Status, QStringLiteral("Nincs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(text(c.row, c.column), c.text);
    }
    EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("resultCount"))->text(),
              QStringLiteral("Találatok: 2 fő"));

    // The pill of a status in another letter case is painted grey, not orange.
    ChildrenTable* table = screen->table();
    const QRect cell = table->visualRect(model->index(0, ChildrenTableModel::Status));
    // 13 pixels in from the left at mid-height, a spot meant to hit the pill's fill and not its
    // text.
    const QColor painted = pixelAt(table->viewport(), QPoint(cell.left() + 13, cell.center().y()));
    // A linear mix of 12 % grey (117) with white gives about 238 in each channel. The orange of
    // the exact status would give about 253 for red and 224 for blue, so a tolerance of 4 still
    // tells the two apart.
    const QColor expected = blend(Qt::white, QColor::fromRgba(0xFF757575), 0.12);
    EXPECT_NEAR(painted.red(), expected.red(), 4);
    EXPECT_NEAR(painted.green(), expected.green(), 4);
    EXPECT_NEAR(painted.blue(), expected.blue(), 4);
}

TEST_F(SearchScreenTest, ClicksOpenTheApplicationOrTheAgreement) {
    addChild(QStringLiteral("a"), QStringLiteral("Kiss Anna"), 2);
    addChild(QStringLiteral("b"), QStringLiteral("Nagy Béla"), 1);
    mount();
    // Page 2 is the application and page 3 the agreement. Only the agreement button leads to page
    // 3; the name, the other button and the bare part of the actions cell all lead to page 2.
    const struct {
        const char* where;
        int row, column;
        std::function<QPoint(const QRect&)> at;
        QString child;
        int page;
    } cases[] = {
        {"Megállapodás", 1, ChildrenTableModel::Actions,
         [](const QRect& cell) { return ChildrenRowDelegate::agreementButtonRect(cell).center(); }, QStringLiteral("b"),
         3},
        {"Kérelem", 0, ChildrenTableModel::Actions,
         [](const QRect& cell) { return ChildrenRowDelegate::applicationButtonRect(cell).center(); },
         QStringLiteral("a"), 2},
        {"the name", 1, ChildrenTableModel::Name, [](const QRect& cell) { return cell.center(); }, QStringLiteral("b"),
         2},
        {"beside the buttons", 0, ChildrenTableModel::Actions,
         [](const QRect& cell) { return QPoint(cell.right() - 2, cell.top() + 3); }, QStringLiteral("a"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Page and selection are set back to values that no case expects, so a click that does
        // nothing cannot pass on the result of the one before.
        s.state->setSelectedNavIndex(1);
        s.state->setSelectedChildId(std::nullopt);
        clickCell(c.row, c.column, c.at);
        EXPECT_EQ(s.state->selectedChildId(), c.child);
        EXPECT_EQ(s.state->selectedNavIndex(), c.page);
    }
}

TEST_F(SearchScreenTest, TypingFiltersAtOnceAndTheInputFollowsAnOutsideReset) {
    addChild(QStringLiteral("a"), QStringLiteral("Kovács Őz"), 2);
    addChild(QStringLiteral("b"), QStringLiteral("Nagy Béla"), 1);
    mount();
    QLineEdit* input = screen->searchInput();
    QAction* clear = screen->findChild<QAction*>(QStringLiteral("clearSearch"));
    EXPECT_FALSE(clear->isVisible());
    QSignalSpy writes(s.state.get(), &AppState::searchQueryChanged);
    // The lower-case ő has to find Őz, so the search must fold case beyond ASCII.
    typeText(input, QStringLiteral("ő"));
    EXPECT_EQ(s.state->searchQuery(), QStringLiteral("ő"));
    EXPECT_TRUE(clear->isVisible());
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList{QStringLiteral("Kovács Őz")}; }));

    // Text that means something to SQL or LIKE only filters.
    for (const QString& text : {QStringLiteral("%"), QStringLiteral("_'\""), QString(3000, QLatin1Char('x'))}) {
        input->clear();
        typeText(input, text.left(40));
        settle();
        EXPECT_TRUE(shownNames().isEmpty());
        // Page 2 of the stack is the one shown when the filter leaves no rows.
        EXPECT_EQ(screen->findChild<QStackedWidget*>(QStringLiteral("searchBody"))->currentIndex(), 2);
    }

    // The dashboard's jump empties the text: the input follows, without writing it back.
    writes.clear();
    s.state->setSearchQuery(QString());
    EXPECT_EQ(input->text(), QString());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(writes.count(), 1);
    settle();
    EXPECT_EQ(shownNames().size(), 2);

    // The clear action has to empty the shared query as well as the input.
    typeText(input, QStringLiteral("nagy"));
    clear->trigger();
    EXPECT_EQ(s.state->searchQuery(), QString());
    EXPECT_EQ(input->text(), QString());
}

TEST_F(SearchScreenTest, CreatingAChildStoresAuditsBumpsAndOpensEvenWhenALaterStepFails) {
    // Worked out from today's date so that it stays in the past, and differs from the current year
    // so that the registration date shows whether the chosen year was used.
    const int pastYear = QDate::currentDate().year() - 3;
    // The stored, audited and opened flags are kept apart because a failed audit entry does not
    // undo the child: it stays in the database and is opened, and the error message appears all
    // the same. If creating fails, nothing is stored, logged or opened.
    const struct {
        const char* name;
        QString failing;
        std::optional<int> year;
        bool stored, audited, opened;
        QString message;
    } cases[] = {
        {"all succeed, past year", {}, pastYear, true, true, true, {}},
        {"the child is not created", QStringLiteral("createEmptyChild"), std::nullopt, false, false, false,
         QStringLiteral("Létrehozási hiba: ") + kInjectedFailure},
        {"the audit entry fails", QStringLiteral("logAudit"), std::nullopt, true, false, true,
         QStringLiteral("Létrehozási hiba: ") + kInjectedFailure},
    };
    mount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnackbarHost::of(screen.get())->dismiss();
        // Both wrappers get the same name, so a case need not say which repository the failing
        // call belongs to. An empty set lets everything through again after the previous case.
        s.main->failing = c.failing.isEmpty() ? QSet<QString>() : QSet<QString>{c.failing};
        s.auth->failing = s.main->failing;
        s.state->setSelectedYear(c.year);
        s.state->setSelectedNavIndex(1);
        s.state->setSelectedChildId(std::nullopt);
        // Read through plain repositories on the same database, past the wrappers, so the injected
        // failure cannot disturb the measuring.
        const auto before = runSync(LocalNidoraRepository(s.temp.db).listChildren());
        const auto auditsBefore = runSync(LocalAuthRepository(s.temp.db).listAuditLogs()).size();
        const int tick = s.state->dataRefreshTick().value();

        runSync(screen->createNewChild());

        const auto after = runSync(LocalNidoraRepository(s.temp.db).listChildren());
        const auto audits = runSync(LocalAuthRepository(s.temp.db).listAuditLogs());
        // The cases share one database and earlier children remain in it, so the counts are
        // compared with those taken just before and not with fixed numbers.
        EXPECT_EQ(after.size(), before.size() + (c.stored ? 1 : 0));
        EXPECT_EQ(audits.size(), auditsBefore + (c.audited ? 1 : 0));
        // Exactly one refresh for a stored child, even when the audit entry failed, and none when
        // nothing was stored.
        EXPECT_EQ(s.state->dataRefreshTick().value(), tick + (c.stored ? 1 : 0));
        EXPECT_EQ(s.state->selectedNavIndex(), c.opened ? 2 : 1);
        EXPECT_EQ(snackbar(), c.message);
        if (c.message.isEmpty() == false) EXPECT_EQ(SnackbarHost::of(screen.get())->currentKind(), SnackbarKind::Error);
        if (!c.stored) continue;
        // Relies on the list putting the newest child first; only cases that stored one get this
        // far.
        const ChildSummary& created = after.front();
        EXPECT_EQ(s.state->selectedChildId(), created.child.id);
        EXPECT_EQ(created.child.fullName, QStringLiteral("Új gyermek"));
        // A chosen year becomes the first of January of that year, so 2022 would give 2022-01-01.
        // Without a chosen year the date is not checked.
        if (c.year) EXPECT_EQ(created.child.registeredDate, QStringLiteral("%1-01-01").arg(*c.year));
        if (c.audited) {
            EXPECT_EQ(audits.front().action, QStringLiteral("CREATE"));
            EXPECT_EQ(audits.front().details, QStringLiteral("Új felvételi kérelem létrehozva"));
            EXPECT_EQ(audits.front().entityLabel, QStringLiteral("Új gyermek"));
            EXPECT_EQ(audits.front().entityId, created.child.id);
            EXPECT_EQ(audits.front().username, QStringLiteral("clerk"));
        }
    }
}

TEST_F(SearchScreenTest, AViewerGetsNoNewApplication) {
    mount(UserRole::Viewer);
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("newApplicationButton"))->isVisible());
    // Hiding the button is not enough: called directly, the method itself must also stop before it
    // reaches the repository.
    runSync(screen->createNewChild());
    EXPECT_EQ(s.main->calls.count(QStringLiteral("createEmptyChild")), 0);
    // A change of user while the page is open brings the button back without a new page being
    // built.
    s.signIn(UserRole::Director);
    EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("newApplicationButton"))->isVisible());
}

TEST_F(SearchScreenTest, FiltersWriteTheSharedStateAndFollowIt) {
    addChild(QStringLiteral("a"), QStringLiteral("Kiss Anna"), 2, QStringLiteral("Várólistás"));
    addChild(QStringLiteral("b"), QStringLiteral("Nagy Béla"), 1);
    mount();
    auto* status = screen->findChild<QComboBox*>(QStringLiteral("statusFilter"));
    auto* year = screen->findChild<QComboBox*>(QStringLiteral("yearFilter"));
    // The entry for all statuses and six single ones.
    ASSERT_EQ(status->count(), 7);
    EXPECT_EQ(status->itemText(0), QStringLiteral("Minden státusz"));
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // emitting it stands for a pick from the list.
    Q_EMIT status->activated(1);
    EXPECT_EQ(s.state->statusFilter(), QStringLiteral("Várólistás"));
    settle();
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Kiss Anna")});
    // Now the other way round: the state changes and the box has to follow.
    s.state->setStatusFilter(std::nullopt); // the dashboard's "all statuses"
    EXPECT_EQ(status->currentIndex(), 0);

    EXPECT_EQ(year->itemText(0), QStringLiteral("Minden év"));
    EXPECT_EQ(year->itemText(1), QString::number(QDate::currentDate().year()));
    // 2025 is the year in which addChild() registers its children.
    s.state->setSelectedYear(2025);
    EXPECT_EQ(year->currentText(), QStringLiteral("2025"));
    // The first entry stands for every year, which the state holds as nullopt and not as a number.
    Q_EMIT year->activated(0);
    EXPECT_EQ(s.state->selectedYear(), std::nullopt);
}

// ---- over a repository that holds its answers ----

namespace {

// The page is built in SetUp() but not shown, so a test can prepare the fake's list or hold its
// answers before calling show().
struct HeldListTest : ::testing::Test {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>(NetworkMode::Client);
    std::shared_ptr<FakeNidoraRepository> main = std::make_shared<FakeNidoraRepository>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<SearchScreen> screen;

    void SetUp() override {
        controller->setRemoteFactory([this](const ClientSessionHooks& hooks) {
            // The same fake is handed out on every call, so what a test sets on main applies to
            // whatever session the state opens.
            return RemoteRepositories{main, std::make_shared<FakeAuthRepository>(hooks),
                                      std::make_shared<FakeGroupJournalRepository>()};
        });
        controller->setHttpClientPresent(true);
        state = std::make_unique<AppState>(temp.db, controller);
        screen = std::make_unique<SearchScreen>(*state);
        screen->resize(1100, 700);
    }
    void TearDown() override {
        screen.reset();
        flushDeletions();
        state.reset();
    }
};

std::vector<ChildSummary> named(const QStringList& names) {
    std::vector<ChildSummary> rows;
    for (const QString& n : names) rows.push_back(childSummaryNamed(n, n));
    return rows;
}

} // namespace

TEST_F(HeldListTest, OnlyTheNewestReadLandsAndThePreviousListStaysMeanwhile) {
    // Set before show(), so that even the first read is held.
    main->holdChildLists = true;
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return main->pendingChildLists.size() == 1; }));
    main->releaseChildList(0, named({QStringLiteral("Első")}));
    ASSERT_TRUE(waitUntil([&] { return screen->table()->childrenModel()->rowCount() == 1; }));

    typeText(screen->searchInput(), QStringLiteral("a"));
    // A released read keeps its place in the list: the second read makes the size 2 although the
    // first was answered. The index is therefore the order in which the reads were asked for.
    ASSERT_TRUE(waitUntil([&] { return main->pendingChildLists.size() == 2; }));
    // Waiting for a read after each letter makes sure that there are two, one for a and one for
    // ab, both still unanswered.
    typeText(screen->searchInput(), QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return main->pendingChildLists.size() == 3; }));
    EXPECT_EQ(main->pendingChildLists[2].filter.search, QStringLiteral("ab"));
    // Still the previous list while both reads run.
    EXPECT_EQ(screen->table()->childrenModel()->row(0).child.fullName, QStringLiteral("Első"));

    // The newer read is answered first. The older answer that follows has two rows, so if it
    // landed it would show in the row count as well as in the name.
    main->releaseChildList(2, named({QStringLiteral("Újabb")}));
    main->releaseChildList(1, named({QStringLiteral("Régebbi"), QStringLiteral("Régebbi 2")}));
    ASSERT_TRUE(waitUntil([&] { return screen->table()->childrenModel()->row(0).child.fullName == "Újabb"; }));
    // Gives the outdated answer a last chance to land before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->table()->childrenModel()->rowCount(), 1);
    EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("resultCount"))->text(),
              QStringLiteral("Találatok: 1 fő"));
}

TEST_F(HeldListTest, TenThousandRowsAddNoWidgets) {
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return !state->childrenList().isLoading(); }));
    // Counted once the first load has finished, so widgets made while the page was being set up
    // are not blamed on the rows.
    const auto widgetsBefore = screen->findChildren<QWidget*>().size();
    std::vector<ChildSummary> many;
    for (int i = 0; i < 10000; ++i) many.push_back(childSummaryNamed(QString::number(i), QStringLiteral("Gyermek")));
    main->children = many;
    state->dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return screen->table()->childrenModel()->rowCount() == 10000; }));
    // Painting at the top and again at the bottom would bring out widgets created only when a row
    // comes into view.
    screen->grab();
    screen->table()->verticalScrollBar()->setValue(screen->table()->verticalScrollBar()->maximum());
    screen->grab();
    EXPECT_EQ(screen->findChildren<QWidget*>().size(), widgetsBefore);
}

TEST_F(HeldListTest, ATickKeepsTheScrolledPlaceAndANewQueryStartsAtTheTop) {
    std::vector<ChildSummary> many;
    for (int i = 0; i < 500; ++i) many.push_back(childSummaryNamed(QString::number(i), QStringLiteral("Gyermek")));
    main->children = many;
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->table()->childrenModel()->rowCount() == 500; }));
    QScrollBar* bar = screen->table()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    // At 0 the two checks below could not tell a kept position from a reset one.
    ASSERT_GT(place, 0);
    state->dataRefreshTick().bump();
    // The wait for loading to begin comes first; without it the next wait could be met at once by
    // the old list, and the position would be checked before the reload.
    ASSERT_TRUE(waitUntil([&] { return state->childrenList().isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return !state->childrenList().isLoading(); }));
    EXPECT_EQ(bar->value(), place);
    state->setSearchQuery(QStringLiteral("gyermek"));
    // The third call is the query's, after the first load and the reload by the tick. Counting the
    // calls keeps the wait from ending before the query's read has started.
    ASSERT_TRUE(waitUntil([&] { return !state->childrenList().isLoading() && main->childListCalls.size() == 3; }));
    EXPECT_EQ(bar->value(), 0);
}
