/*
 * Runs the dashboard page against a real temporary database and reads its figures, texts, clicks
 * and painted pixels back from the widgets. A test normally writes rows, signs a user in, mounts
 * the page, and compares what the cards show or which page and filters a click leaves in AppState.
 * Data travels from the database through the state's dashboardChildren resource to the page; after
 * a later change to the rows, the refresh tick has to be bumped to start a new read. Failures are
 * produced inside SQLite, by a trigger or a renamed table, so they take the same path as real
 * ones.
 */
#include "core/auth/local_auth_repository.h"
#include "core/database/sqlite.h"
#include "core/providers/app_state.h"
#include "core/widgets/button.h"
#include "core/widgets/snackbar.h"
#include "core/widgets/year_chooser.h"
#include "features/dashboard/dashboard_charts.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/dashboard/logic/dashboard_palette.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QDate>
#include <QLabel>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

using namespace nidora;
using namespace nidora::test;

namespace {

// One fixed stamp for creation times and defaults, so the order of rows does not depend on when
// the test runs.
const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

// One child as the tests write it. The first three values are given in each row, and the rest can
// be left out from the end: without them the child has no gender, nursery or birth date and is
// registered on 2025-03-01.
struct ChildRow {
    const char* id;
    const char* name;
    std::optional<QString> status;
    std::optional<QString> gender = std::nullopt;
    std::optional<QString> nurseryId = std::nullopt;
    std::optional<QString> birth = std::nullopt;
    QString updatedAt = QStringLiteral("2025-09-01T08:00:00.000Z");
    QString registered = QStringLiteral("2025-03-01");
};

// The page over a real database file, with the local repositories of a standalone machine.
struct DashboardScreenTest : ::testing::Test {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<DashboardScreen> screen;

    void SetUp() override { state = std::make_unique<AppState>(temp.db, controller); }
    // The screen holds a reference to the state, so it goes first, then the pending deletions, and
    // the state last.
    void TearDown() override {
        screen.reset();
        flushDeletions();
        state.reset();
    }

    // Puts the user straight into the state, without a password or a row in the users table. No
    // audit entry is written by this, which the tests counting log entries rely on.
    void signIn(UserRole::Value role, const QString& fullName = QStringLiteral("Kiss Katalin")) {
        AuthenticatedUser user;
        user.id = QStringLiteral("u-1");
        user.username = QStringLiteral("kata");
        user.fullName = fullName;
        user.role = UserRole(role);
        state->setCurrentUser(user);
    }
    // Builds the page for whoever is signed in at that moment and returns once the first list is
    // shown. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a timeout the caller still gets the page.
    DashboardScreen& mount() {
        screen = std::make_unique<DashboardScreen>(*state);
        screen->resize(1100, 820);
        screen->show();
        EXPECT_TRUE(waitUntil([&] { return screen->body() == DashboardScreen::Body::Content; }));
        return *screen;
    }
    // Bumps the tick and waits until the page has taken the new read.
    void reread() {
        // The connection is made before the bump, so the signal cannot be missed. A refreshed
        // signal may also come while the list is still loading, and that one does not count.
        bool done = false;
        auto connection = QObject::connect(screen.get(), &DashboardScreen::refreshed, [&] {
            if (!state->dashboardChildren().isLoading()) done = true;
        });
        state->dataRefreshTick().bump();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        // The lambda refers to the local flag, which is gone after this function, so the
        // connection must not outlive it.
        QObject::disconnect(connection);
    }

    // Runs a function on the test database and blocks until its result is there. The helpers below
    // go through it, so their rows are in place when they return.
    template <class F>
    auto job(F f) {
        return runSync(temp.db->run(std::move(f)));
    }
    void addNursery(const QString& id, const QString& name) {
        job([=](db::SqlConnection& c) { c.insert(db::NurseriesCompanion::insert(id, name, kNow, kNow)); });
    }
    void addChildren(const std::vector<ChildRow>& rows) {
        job([rows](db::SqlConnection& c) {
            // Register numbers count from 1 in the order of the rows. They start again with each
            // call, so a test passes its children in one call to keep them distinct.
            qint64 number = 0;
            for (const ChildRow& r : rows) {
                const QString id = QString::fromUtf8(r.id);
                auto child = db::ChildrenCompanion::insert(id, QString::fromUtf8(r.name), kNow, r.updatedAt);
                child.legacyId = ++number;
                child.status = r.status;
                child.gender = r.gender;
                child.birthDate = r.birth;
                child.registeredDate = r.registered;
                c.insert(child);
                // The nursery hangs on the enrollment, not on the child; a child without one gets
                // no enrollment row.
                if (r.nurseryId) {
                    auto enrollment = db::EnrollmentsCompanion::insert(QStringLiteral("e-") + id, id, kNow, kNow);
                    enrollment.assignedNurseryId = *r.nurseryId;
                    c.insert(enrollment);
                }
            }
        });
    }
    qint64 count(const QString& table) {
        // A table name cannot be bound as an SQL parameter, so it is put into the text.
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
        return job([sql](db::SqlConnection& c) { return c.scalarInt(sql); });
    }
    void exec(const QString& sql) {
        job([sql](db::SqlConnection& c) { c.exec(sql); });
    }
    // Makes each insert into the table fail with a known message, while reads keep working. arg()
    // replaces both places of %1, so the trigger is called "fail_children" for children; it stays
    // until it is dropped by that name.
    void failInserts(const QString& table) {
        exec(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'A lemez "
                            "megtelt.'); END;")
                 .arg(table));
    }

    template <class W>
    W* find(const char* name) const {
        return screen->findChild<W*>(QString::fromLatin1(name));
    }
    KpiCard* kpi(const char* name) const { return find<KpiCard>(name); }
    QString snackbar() const {
        // Without a host the text is empty, so waiting loops can poll this before the first
        // message appears.
        SnackbarHost* host = SnackbarHost::of(screen.get());
        return host ? host->currentMessage() : QString();
    }
    // Joins the visible legend rows into one string, so that a single comparison covers texts,
    // order and number of rows. Visibility is asked relative to the page, which leaves out rows
    // the page has hidden.
    std::string legend() const {
        QStringList rows;
        for (StatusLegendRow* row : screen->findChildren<StatusLegendRow*>())
            if (row->isVisibleTo(screen.get())) rows << row->status() + QStringLiteral(": ") + row->countText();
        return rows.join(QStringLiteral(" | ")).toStdString();
    }
    std::string nurseries() const {
        QStringList rows;
        for (NurseryRow* row : screen->findChildren<NurseryRow*>())
            if (row->isVisibleTo(screen.get())) rows << row->name() + QStringLiteral(": ") + row->countText();
        return rows.join(QStringLiteral(" | ")).toStdString();
    }
    std::vector<RecentChildRow*> recentRows() const {
        std::vector<RecentChildRow*> rows;
        for (RecentChildRow* row : screen->findChildren<RecentChildRow*>())
            if (row->isVisibleTo(screen.get())) rows.push_back(row);
        return rows;
    }
};

QColor pixel(const QImage& image, double x, double y) {
    // Rounds to the nearest pixel, as a plain cast would cut 10.6 down to 10.
    return image.pixelColor(int(std::lround(x)), int(std::lround(y)));
}

::testing::AssertionResult near(const QColor& actual, QRgb expected) {
    const QColor e = QColor::fromRgba(expected);
    const int d =
        std::abs(actual.red() - e.red()) + std::abs(actual.green() - e.green()) + std::abs(actual.blue() - e.blue());
    // The differences of the three channels are added up: 4 in each makes 12 and still passes, 13
    // in total fails. This leaves room for blended edges while clearly different colours are told
    // apart. Alpha is not compared.
    if (d <= 12) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << e.name().toStdString();
}

} // namespace

TEST_F(DashboardScreenTest, FiguresOfASmallRegister) {
    addNursery(QStringLiteral("n1"), QStringLiteral("Napsugár"));
    addNursery(QStringLiteral("n2"), QStringLiteral(" Mókus ")); // its children come back under "Mókus"
    const int year = QDate::currentDate().year();
    // Born on 15 January two years back, a child is two years and four months old on 31 May of
    // this year, on whatever day the test runs.
    const QString twoYearsOld = QStringLiteral("%1-01-15").arg(year - 2);
    addChildren({
        {"c1", "kiss anna", "felvételt nyert", "lány", "n1", twoYearsOld, "2025-09-01T08:00:00.000Z"},
        {"c2", "Nagy Bence", "befejezte", "Fiú", "n1", twoYearsOld, "2025-09-03T08:00:00.000Z"},
        {"c3", "Tóth Ede", "  ", "fiú", "n1", std::nullopt, "2025-09-02T08:00:00.000Z"},
        {"c4", "<b>Szabó</b> Lili", std::nullopt, "lány", "n2", std::nullopt, "2025-08-01T08:00:00.000Z"},
        {"c5", "Varga Zoé", "Várólistás", std::nullopt, std::nullopt, QStringLiteral("%1-06-01").arg(year),
         "2025-07-01T08:00:00.000Z"},
        {"c6", "Balogh Ábel", "Befejezte", "fiú", std::nullopt, std::nullopt, "2025-06-01T08:00:00.000Z"},
        {"c7", "Kovács Emma", "Elutasítva", "lány", std::nullopt, std::nullopt, "2025-05-01T08:00:00.000Z"},
        {"c8", "Fehér Olga", "Egyéb", "lány", std::nullopt, std::nullopt, "2025-04-01T08:00:00.000Z"},
    });
    signIn(UserRole::Director);
    DashboardScreen& s = mount();

    EXPECT_EQ(kpi("kpiTotal")->value(), "8");
    // The child without a gender is in the total of 8 but in neither count, and "Fiú" is counted
    // together with "fiú".
    EXPECT_EQ(kpi("kpiTotal")->caption(), "3 fiú  •  4 lány");
    // The admitted child is stored as "felvételt nyert", so this card ignores letter case.
    EXPECT_EQ(kpi("kpiAdmitted")->value(), "1");
    // 1 of 8 is 12.5%, shown rounded up as 13%.
    EXPECT_EQ(kpi("kpiAdmitted")->caption(), "13% az összesből");
    EXPECT_EQ(kpi("kpiWaiting")->value(), "1");
    EXPECT_EQ(kpi("kpiWaiting")->caption(), "Elbírálásra vár");
    EXPECT_EQ(kpi("kpiNurseries")->value(), "2");
    // Here the spelling counts: "Befejezte" is one child, and the one stored as "befejezte" is
    // left out.
    EXPECT_EQ(kpi("kpiNurseries")->caption(), "Befejezte: 1  •  Elutasítva: 1");
    // No caption is cut at this width.
    for (const char* name : {"kpiTotal", "kpiAdmitted", "kpiWaiting", "kpiNurseries"})
        EXPECT_EQ(kpi(name)->shownCaption(), kpi(name)->caption()) << name;

    // The five fixed statuses, then the others as they first occur in the list (newest number first).
    EXPECT_EQ(legend(), "Várólistás: 1 fő (13%) | Befejezte: 1 fő (13%) | Elutasítva: 1 fő (13%) | "
                        "Egyéb: 1 fő (13%) | Nincs megadva: 2 fő (25%) | befejezte: 1 fő (13%) | "
                        "felvételt nyert: 1 fő (13%)");
    EXPECT_EQ(find<DonutChart>("statusRing")->total(), 8);
    EXPECT_EQ(nurseries(), "Napsugár: 3 fő (38%) |  Mókus : 0 fő (0%)");

    const std::vector<RecentChildRow*> recent = recentRows();
    // The list holds six children, ordered by the time of their last change, newest first: c2, c3,
    // c1, c4, c5, c6. The two changed longest ago, c7 and c8, drop out.
    ASSERT_EQ(recent.size(), 6u);
    EXPECT_EQ(recent[0]->name(), "Nagy Bence");
    EXPECT_EQ(recent[0]->subline(), "Ny.sz. #2  •  Napsugár");
    EXPECT_EQ(recent[1]->name(), "Tóth Ede");
    EXPECT_EQ(recent[3]->name(), "<b>Szabó</b> Lili"); // markup stays text
    EXPECT_EQ(recent[3]->subline(), "Ny.sz. #4  •  Mókus");
    EXPECT_EQ(recent[5]->name(), "Balogh Ábel");

    EXPECT_EQ(find<QLabel>("ageCardTitle")->text(),
              QStringLiteral("KSH korcsoportos eloszlás (%1. 05. 31.)").arg(year));
    // Two children with a usable birth date (the third is born after 31 May).
    const dashboard::AgeGroupTally& tally = find<AgeGroupBarChart>("ageBars")->tally();
    // Index 2 holds the two-year-olds: c2 among the boys and c1 among the girls.
    EXPECT_EQ(tally.boys[2], 1);
    EXPECT_EQ(tally.girls[2], 1);
    // The child without a gender is also the one born in June, after the reference day, so it is
    // not in the tally at all.
    EXPECT_EQ(std::accumulate(tally.notGiven.begin(), tally.notGiven.end(), 0), 0);

    EXPECT_EQ(find<QLabel>("institutionChip")->text(), "DEMÓ intézmény");
    EXPECT_EQ(find<QLabel>("greetingLabel")->text(), QStringLiteral("Üdvözlünk, Kiss Katalin (Intézményvezető)  •  ") +
                                                         dashboard::hungarianLongDate(QDate::currentDate()));
    EXPECT_EQ(find<QLabel>("cloudLine")->text(), "Felhős mentés: még nincs feltöltés");

    // Blanks around the name are to be cut, but the tags must stay as typed text and not turn into
    // italics.
    runSync(state->nidoraRepository()->saveSetting(QStringLiteral("institution_name"), QStringLiteral(" <i>Kék</i> ")));
    runSync(
        state->nidoraRepository()->saveSetting(QStringLiteral("cloud_backup_last_at"), QStringLiteral("nem dátum")));
    reread();
    // reread() waits for the list of children alone, so the settings may arrive a little later. A
    // stored value that is no date is shown as it is.
    EXPECT_TRUE(waitUntil([&] { return find<QLabel>("cloudLine")->text() == "Utolsó felhős mentés: nem dátum"; }));
    EXPECT_EQ(find<QLabel>("institutionChip")->text(), "<i>Kék</i>");
    EXPECT_EQ(find<QLabel>("institutionChip")->textFormat(), Qt::PlainText);
}

TEST_F(DashboardScreenTest, EmptyRegister) {
    addNursery(QStringLiteral("n1"), QStringLiteral("Napsugár"));
    signIn(UserRole::Viewer);
    DashboardScreen& s = mount();
    EXPECT_EQ(kpi("kpiTotal")->value(), "0");
    EXPECT_EQ(kpi("kpiTotal")->caption(), "0 fiú  •  0 lány");
    // With no children there is nothing to take a percentage of, and a fixed text stands in its
    // place.
    EXPECT_EQ(kpi("kpiAdmitted")->caption(), "Aktív ellátottak");
    EXPECT_EQ(kpi("kpiWaiting")->caption(), "Nincs függő várólista");
    EXPECT_EQ(nurseries(), "Napsugár: 0 fő (0%)");
    // The hint and the ring replace each other: exactly one of them is visible.
    EXPECT_TRUE(find<QLabel>("statusEmpty")->isVisibleTo(&s));
    EXPECT_FALSE(find<DonutChart>("statusRing")->isVisibleTo(&s));
    EXPECT_TRUE(find<QLabel>("recentEmpty")->isVisibleTo(&s));
    EXPECT_TRUE(recentRows().empty());
    EXPECT_FALSE(find<QLabel>("nurseryEmpty")->isVisibleTo(&s));
    EXPECT_EQ(find<AgeGroupBarChart>("ageBars")->tally(), dashboard::AgeGroupTally());
}

TEST_F(DashboardScreenTest, TilesAndClicksPerRole) {
    // What differs by role: the button in the header, the titles of two tiles, and the page behind
    // the nurseries card, which is 7 for the director and 5 for the others.
    struct Case {
        UserRole::Value role;
        bool headerButton;
        const char* applicationTile;
        const char* sixthTile;
        int nurseriesCardPage;
    } cases[] = {
        {UserRole::Director, true, "Új felvételi kérelem", "Beállítások, sablonok & mentés", 7},
        {UserRole::Clerk, true, "Új felvételi kérelem", "Súgó és kézikönyv", 5},
        {UserRole::Viewer, false, "Felvételi kérelem", "Súgó és kézikönyv", 5},
    };
    addChildren({{"c1", "Kiss Anna", "Várólistás"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(UserRole(c.role).code().toStdString());
        // The role has to be set before mounting, because the page is built anew for each case.
        signIn(c.role);
        // Clears the child selected in the round before; quickAgreement behaves differently when
        // there is one.
        state->setSelectedChildId(std::nullopt);
        DashboardScreen& s = mount();
        EXPECT_EQ(find<Button>("newApplicationButton")->isVisibleTo(&s), c.headerButton);
        EXPECT_EQ(find<QuickActionTile>("quickApplication")->title().toStdString(), c.applicationTile);
        EXPECT_EQ(find<QuickActionTile>("quickSettingsOrHelp")->title().toStdString(), c.sixthTile);

        // Each click: the page it opens and, for the search, the filters it leaves.
        struct Click {
            const char* widget;
            int page;
            std::optional<QString> status;
            bool jumpsToSearch = true; // the search filters are reset
        } clicks[] = {
            {"quickSearch", 1, std::nullopt},
            {"quickAgreement", 1, std::nullopt, false}, // no child selected: the search page as it is
            {"quickBook", 4, std::nullopt},
            {"quickKsh", 5, std::nullopt},
            {"quickSettingsOrHelp", 7, std::nullopt},
            {"journalButton", 6, std::nullopt},
            {"kshDetailsButton", 5, std::nullopt},
            {"kpiTotal", 1, std::nullopt},
            {"kpiAdmitted", 1, "Felvételt nyert"},
            {"kpiWaiting", 1, "Várólistás"},
            {"kpiNurseries", c.nurseriesCardPage, std::nullopt},
            {"recentAllButton", 1, std::nullopt},
        };
        for (const Click& k : clicks) {
            SCOPED_TRACE(k.widget);
            // Starting values that a jump has to change: a click that resets the search leaves an
            // empty query and its own filter, and one that does not leaves "kiss" and "Befejezte".
            state->setSelectedNavIndex(0);
            state->setSearchQuery(QStringLiteral("kiss"));
            state->setStatusFilter(QStringLiteral("Befejezte"));
            click(find<QWidget>(k.widget));
            EXPECT_EQ(state->selectedNavIndex(), k.page);
            // The filters matter for the search page alone, so they are not checked for the other
            // targets.
            if (k.page == 1) {
                EXPECT_EQ(state->searchQuery(), k.jumpsToSearch ? "" : "kiss");
                EXPECT_EQ(state->statusFilter(),
                          k.jumpsToSearch ? k.status : std::optional<QString>(QStringLiteral("Befejezte")));
            }
        }
        // With a child selected, the same tile goes to the agreement on page 3 instead of the
        // search.
        state->setSelectedChildId(QStringLiteral("c1"));
        state->setSelectedNavIndex(0);
        click(find<QWidget>("quickAgreement"));
        EXPECT_EQ(state->selectedNavIndex(), 3);

        // A row opens its child's application; its button the agreement.
        state->setSelectedChildId(std::nullopt);
        RecentChildRow* row = recentRows().at(0);
        // A point near the left edge at half height, so that the click hits the row itself and not
        // its agreement button.
        click(row, QPoint(60, row->height() / 2));
        EXPECT_EQ(state->selectedChildId(), "c1");
        EXPECT_EQ(state->selectedNavIndex(), 2);
        state->setSelectedChildId(std::nullopt);
        click(row->agreementButton());
        EXPECT_EQ(state->selectedChildId(), "c1");
        EXPECT_EQ(state->selectedNavIndex(), 3);

        // For the viewer the tile just opens page 2. The count still has to be 1, which shows that
        // no child was created on the way.
        if (c.role == UserRole::Viewer) {
            state->setSelectedNavIndex(0);
            click(find<QWidget>("quickApplication"));
            EXPECT_EQ(state->selectedNavIndex(), 2);
            QCoreApplication::processEvents();
            EXPECT_EQ(count(QStringLiteral("children")), 1);
        }
        // Removes the page before the next role is signed in, so no old page reacts to the change
        // and the next mount starts afresh.
        screen.reset();
        flushDeletions();
    }
}

TEST_F(DashboardScreenTest, CreatesAChildOfTheSelectedYear) {
    signIn(UserRole::Clerk);
    // A year other than the current one, so the date of the new child shows where it was taken
    // from.
    state->setSelectedYear(2024);
    DashboardScreen& s = mount();
    // Kept to show later that the creation bumped the tick, which is what makes the lists read
    // again.
    const int tick = state->dataRefreshTick().value();
    // A second click while the first creation runs makes no second child.
    click(find<Button>("newApplicationButton"));
    click(find<Button>("newApplicationButton"));
    // The jump to page 2 marks the end of the creation, so the rows can be counted from here on.
    ASSERT_TRUE(waitUntil([&] { return state->selectedNavIndex() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("children")), 1);
    ASSERT_TRUE(state->selectedChildId());
    EXPECT_GT(state->dataRefreshTick().value(), tick);
    const std::optional<ChildAggregate> child =
        runSync(state->nidoraRepository()->getChildAggregate(*state->selectedChildId()));
    ASSERT_TRUE(child);
    // The first day of the selected year, not today's date.
    EXPECT_EQ(child->child.registeredDate, "2024-01-01");
    const std::vector<db::AuditLog> log = runSync(state->authRepository()->listAuditLogs());
    // One creation, one entry: the ignored second click left none, and signIn() writes none.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, "CREATE");
    EXPECT_EQ(log[0].entityType, "child");
    EXPECT_EQ(log[0].entityLabel, "Új felvételi kérelem");
    EXPECT_EQ(log[0].details, "Új gyermek rekord létrehozva a Főlapról");
    EXPECT_EQ(log[0].entityId, state->selectedChildId());
    EXPECT_EQ(log[0].username, "kata");

    // The clerk's second tile creates as well.
    state->setSelectedNavIndex(0);
    // The page index went back to 0 just before, otherwise the wait below would be met by the
    // first creation.
    click(find<QWidget>("quickApplication"));
    ASSERT_TRUE(waitUntil([&] { return state->selectedNavIndex() == 2; }));
    EXPECT_EQ(count(QStringLiteral("children")), 2);
    EXPECT_TRUE(snackbar().isEmpty());
    (void)s;
}

// A child whose audit entry failed exists: the page says so and still opens it.
TEST_F(DashboardScreenTest, CreationFailuresAreTold) {
    // The child is written before its audit entry. A failure in audit_logs therefore leaves a
    // child behind, and one in children leaves nothing.
    struct Case {
        const char* failingTable;
        bool childKept;
    } cases[] = {{"audit_logs", true}, {"children", false}};
    signIn(UserRole::Director);
    // One page serves both cases, so each round has to clean up its message and its trigger.
    mount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingTable);
        const QString table = QString::fromLatin1(c.failingTable);
        failInserts(table);
        state->setSelectedChildId(std::nullopt);
        state->setSelectedNavIndex(0);
        // Counted anew in each round, because the first case leaves its child in the table: 0
        // becomes 1 there, and 1 stays 1 in the second.
        const qint64 children = count(QStringLiteral("children"));
        const int tick = state->dataRefreshTick().value();
        click(find<Button>("newApplicationButton"));
        ASSERT_TRUE(waitUntil([&] { return !snackbar().isEmpty(); }));
        EXPECT_TRUE(snackbar().startsWith(QStringLiteral("Létrehozási hiba: "))) << snackbar().toStdString();
        // The message of the trigger reaches the user behind the prefix.
        EXPECT_TRUE(snackbar().contains(QStringLiteral("A lemez megtelt."))) << snackbar().toStdString();
        EXPECT_EQ(SnackbarHost::of(screen.get())->currentKind(), SnackbarKind::Error);
        EXPECT_EQ(count(QStringLiteral("children")), children + (c.childKept ? 1 : 0));
        EXPECT_EQ(state->selectedChildId().has_value(), c.childKept);
        EXPECT_EQ(state->selectedNavIndex(), c.childKept ? 2 : 0);
        // The lists are read again just when there is a new child to show.
        EXPECT_EQ(state->dataRefreshTick().value() > tick, c.childKept);
        // The wait above looks for a message that is not empty; an old one left standing would end
        // it at once in the next round.
        SnackbarHost::of(screen.get())->dismiss();
        // Without this, the audit trigger would still be active while the next case runs.
        exec(QStringLiteral("DROP TRIGGER fail_%1").arg(table));
    }
}

TEST_F(DashboardScreenTest, SpinnerOnlyUntilTheFirstListThenFailuresAreShown) {
    addChildren({{"c1", "Kiss Anna", "Várólistás"}});
    // Built by hand, because mount() returns only after the loading phase that is checked here.
    screen = std::make_unique<DashboardScreen>(*state);
    screen->show();
    EXPECT_EQ(screen->body(), DashboardScreen::Body::Loading);
    ASSERT_TRUE(waitUntil([&] { return screen->body() == DashboardScreen::Body::Content; }));

    // A re-read keeps the figures on the page while it runs.
    std::vector<DashboardScreen::Body> duringRead;
    // Notes what the page shows each time the resource reports a change while it is loading.
    QObject::connect(&state->dashboardChildren(), &AsyncResourceBase::changed, screen.get(), [&] {
        if (state->dashboardChildren().isLoading()) duringRead.push_back(screen->body());
    });
    reread();
    // Without this check the loop below would also pass if no loading phase had been seen.
    ASSERT_FALSE(duringRead.empty());
    for (DashboardScreen::Body body : duringRead) EXPECT_EQ(body, DashboardScreen::Body::Content);
    EXPECT_EQ(kpi("kpiTotal")->value(), "1");

    // With the table gone under its name the next read fails, while the rows are kept for the
    // recovery below.
    exec(QStringLiteral("ALTER TABLE children RENAME TO children_away"));
    reread();
    EXPECT_EQ(screen->body(), DashboardScreen::Body::Failed);
    EXPECT_TRUE(screen->errorText().startsWith(QStringLiteral("Hiba a főlap betöltésekor: ")))
        << screen->errorText().toStdString();
    // Longer than the prefix means that some cause follows it; its wording is left open.
    EXPECT_GT(screen->errorText().size(), QStringLiteral("Hiba a főlap betöltésekor: ").size());

    exec(QStringLiteral("ALTER TABLE children_away RENAME TO children"));
    reread();
    // A failure is not final: the next read that succeeds brings the figures back.
    EXPECT_EQ(screen->body(), DashboardScreen::Body::Content);
}

TEST_F(DashboardScreenTest, LegendRowsJumpToTheSearchByStatus) {
    addChildren({{"c1", "Kiss Anna", "Várólistás"}, {"c2", "Nagy Bence", std::nullopt}});
    signIn(UserRole::Viewer);
    DashboardScreen& s = mount();
    for (StatusLegendRow* row : s.findChildren<StatusLegendRow*>()) {
        if (!row->isVisibleTo(&s)) continue;
        SCOPED_TRACE(row->status().toStdString());
        state->setSelectedNavIndex(0);
        // Both values are reset for each row, so a jump made by the row before cannot pass for
        // this one.
        state->setStatusFilter(std::nullopt);
        click(row);
        // This label stands for children without a status, which the search cannot filter by, so
        // the click must change neither the page nor the filter.
        const bool blank = row->status() == "Nincs megadva";
        EXPECT_EQ(state->selectedNavIndex(), blank ? 0 : 1);
        EXPECT_EQ(state->statusFilter(), blank ? std::nullopt : std::optional<QString>(row->status()));
    }
}

TEST_F(DashboardScreenTest, TheSelectedYearFiltersTheListAndDatesTheBars) {
    addChildren({{"c1", "Régi Anna", "Felvételt nyert", std::nullopt, std::nullopt, std::nullopt, kNow, "2023-03-01"},
                 {"c2", "Új Bence", "Felvételt nyert", std::nullopt, std::nullopt, std::nullopt, kNow, "2025-03-01"}});
    signIn(UserRole::Clerk);
    DashboardScreen& s = mount();
    EXPECT_EQ(kpi("kpiTotal")->value(), "2");
    auto* chooser = s.findChild<YearChooser*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->width(), 150);

    // The year is an upper limit and not an exact match: the child registered in 2023 stays in the
    // list for 2024, and the one from 2025 drops out.
    state->setSelectedYear(2024);
    ASSERT_TRUE(waitUntil([&] { return kpi("kpiTotal")->value() == "1"; }));
    EXPECT_EQ(find<QLabel>("ageCardTitle")->text(), "KSH korcsoportos eloszlás (2024. 05. 31.)");
    EXPECT_EQ(recentRows().at(0)->name(), "Régi Anna");

    // Without a selected year the list is unfiltered, and the reference day falls back to the
    // current year.
    state->setSelectedYear(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return kpi("kpiTotal")->value() == "2"; }));
    EXPECT_EQ(find<QLabel>("ageCardTitle")->text(),
              QStringLiteral("KSH korcsoportos eloszlás (%1. 05. 31.)").arg(QDate::currentDate().year()));
}

// Sampled on the grabbed ring: the first segment (a quarter) begins just right of twelve o'clock
// and runs clockwise to three; left of twelve is the last one.
TEST_F(DashboardScreenTest, RingAndBarsAsPainted) {
    const int year = QDate::currentDate().year();
    // One admitted child of four gives the first segment a quarter of the ring. Born on 10
    // September last year, it is eight months old on 31 May and falls into the first age group.
    addChildren({{"c1", "Kiss Anna", "Felvételt nyert", "fiú", std::nullopt, QStringLiteral("%1-09-10").arg(year - 1)},
                 {"c2", "Nagy Bence", "Várólistás"},
                 {"c3", "Tóth Ede", "Várólistás"},
                 {"c4", "Szabó Lili", "Várólistás"}});
    DashboardScreen& s = mount();
    auto* ring = s.findChild<DonutChart*>();
    const QImage image = ring->grab().toImage();
    const double c = DonutChart::kSize / 2.0;
    const double r = dashboard::ringRadius(DonutChart::kSize, DonutChart::kSize);
    // Angles are in radians from three o'clock and grow clockwise, since y runs downwards in an
    // image. Twelve o'clock is therefore minus a quarter turn.
    const auto at = [&](double angle) { return pixel(image, c + r * std::cos(angle), c + r * std::sin(angle)); };
    const double twelve = -std::numbers::pi / 2;
    // The four samples lie close to the borders. The first segment spans about 1.57 from twelve,
    // so 0.06 and 1.3 are inside it; 0.3 past three o'clock and 0.06 before twelve belong to the
    // waiting children.
    EXPECT_TRUE(near(at(twelve + 0.06), dashboard::palette::kAdmitted));
    EXPECT_TRUE(near(at(twelve + 1.3), dashboard::palette::kAdmitted));
    EXPECT_TRUE(near(at(0.3), dashboard::palette::kWaiting));
    EXPECT_TRUE(near(at(twelve - 0.06), dashboard::palette::kWaiting));

    auto* bars = s.findChild<AgeGroupBarChart*>();
    const QImage barImage = bars->grab().toImage();
    const QRect track = bars->trackRect(0);
    // Sampled near the bottom and near the top: the single child makes this the largest group, and
    // its bar fills the whole track.
    EXPECT_TRUE(near(pixel(barImage, track.center().x(), track.bottom() - 4), dashboard::palette::kBoys));
    EXPECT_TRUE(near(pixel(barImage, track.center().x(), track.top() + 12), dashboard::palette::kBoys));
    // Nobody is in this group, so even the lowest part shows the colour of the track.
    const QRect emptyTrack = bars->trackRect(3);
    EXPECT_TRUE(near(pixel(barImage, emptyTrack.center().x(), emptyTrack.bottom() - 4), dashboard::palette::kBarTrack));
    EXPECT_EQ(bars->toolTipAt(track.center()), "20 hetes – 11 hónapos: 1 fő (Fiú: 1, Lány: 0)");

    DonutChart empty;
    // Without data the ring is drawn in its own neutral colour, checked at twelve and at three
    // o'clock.
    empty.setData({}, 0);
    const QImage emptyImage = empty.grab().toImage();
    EXPECT_TRUE(near(pixel(emptyImage, c, c - r), dashboard::palette::kEmptyRing));
    EXPECT_TRUE(near(pixel(emptyImage, c + r, c), dashboard::palette::kEmptyRing));
}

TEST_F(DashboardScreenTest, TheRingRepaintsOnlyWhenItsDataChanges) {
    addChildren({{"c1", "Kiss Anna", "Várólistás"}});
    DashboardScreen& s = mount();
    auto* ring = s.findChild<DonutChart*>();
    ASSERT_TRUE(waitUntil([&] { return ring->paintCount() > 0; }));
    // The first layout passes (wrapped texts, the scroll bar) may move and so repaint it; wait
    // until it stays put.
    for (int settled = -1; settled != ring->paintCount();) {
        // The loop ends when a whole round passes without a new paint; the start value of -1
        // forces at least one round.
        settled = ring->paintCount();
        // The condition is never met, so this simply lets events run for 150 ms. The result is
        // ignored on purpose.
        waitUntil([] { return false; }, 150);
    }
    const int painted = ring->paintCount();
    reread();
    // Delivers a repaint that may still be queued, which would otherwise come after the comparison
    // and go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(ring->paintCount(), painted);

    // The counterpart: the same number of children with another status changes the segments, so
    // the ring has to be painted again.
    exec(QStringLiteral("UPDATE children SET status = 'Felvételt nyert'"));
    reread();
    EXPECT_TRUE(waitUntil([&] { return ring->paintCount() > painted; }));
}
