/*
 * Drives the KSH report page through its widgets, on top of fake repositories, and compares what
 * it shows with a small hand-counted register. Most tests mount the page, change a filter or click
 * a painted cell, then read the resulting report, banner, tabs, roster or drill-down. Opening a
 * child's record is seen in the shared state, as selectedChildId together with selectedNavIndex 2.
 * Chips and dialogs may be replaced along the way, so tests flush pending deletions before they
 * look such widgets up again.
 */
#include "ksh_screen_fixture.h"

#include "core/ksh/ksh_csv_export.h"
#include "core/widgets/button.h"
#include "core/widgets/chip.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/save_file_chooser.h"
#include "core/widgets/snackbar.h"
#include "features/ksh/ksh_drilldown_dialog.h"
#include "features/ksh/ksh_report_tabs.h"
#include "features/ksh/ksh_validation_banner.h"

#include "support/recording_document_services.h"
#include "support/ui/widget_input.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

using namespace nidora;
using namespace nidora::test;

namespace {

// GoogleTest names the suite after this type, so the tests get their own suite name while the
// setup stays in the shared fixture.
struct KshReportScreenTest : KshScreenFixture {};

QStringList tabTitles(const KshReportScreen& s) {
    QStringList out;
    for (int i = 0; i < s.tabs()->count(); ++i) out << s.tabs()->tabText(i);
    return out;
}

// Joins the list into one string, so a mismatch prints all titles or chips in readable form.
std::string str(const QStringList& l) {
    return l.join(QStringLiteral(" | ")).toStdString();
}

// A cell of the page's tables, clicked as a user would.
struct FoundCell {
    // A null table means that nothing was found. text() and click() use the pointer unchecked, so
    // a test asserts the cell first wherever it might be missing.
    KshGridTable* table = nullptr;
    int index = -1;
    explicit operator bool() const { return table != nullptr; }
    QString text() const { return table->cell(index).text; }
    // Cells are painted areas of the table and not widgets, so the click goes to the table at the
    // centre of the cell's rectangle.
    void click() const { nidora::test::click(table, table->cellRect(index).center()); }
};

// Returns the first match in findChildren order. Tables on hidden tabs are searched too, so a
// caller that wants to click has to bring the right tab to the front first.
FoundCell cellWith(QWidget* root, const char* kind, const QString& key) {
    for (KshGridTable* table : root->findChildren<KshGridTable*>()) {
        const int index = table->find(QString::fromLatin1(kind), key);
        if (index >= 0) return {table, index};
    }
    return {};
}

// Every cell of a kind.
std::vector<FoundCell> cellsOf(QWidget* root, const char* kind) {
    // Results come table by table and in index order within a table, whether or not the table is
    // visible.
    std::vector<FoundCell> out;
    for (KshGridTable* table : root->findChildren<KshGridTable*>())
        for (int i = 0; i < table->cellCount(); ++i)
            if (table->cell(i).kind == QLatin1String(kind)) out.push_back({table, i});
    return out;
}

// Looks the chips up afresh on every call, because a new report can replace them and leave older
// pointers stale.
QList<Chip*> rosterChips(KshReportScreen& s) {
    return s.rosterTab()->chipRow()->findChildren<Chip*>(QStringLiteral("kshRosterChip"));
}

Chip* rosterChip(KshReportScreen& s, std::optional<KshAgeGroup> group) {
    // The chip for the whole roster carries -1 and the others the number of their age group. A
    // group without children has no chip, which gives nullptr.
    for (Chip* chip : rosterChips(s))
        if (chip->property("ageGroup").toInt() == (group ? int(*group) : -1)) return chip;
    return nullptr;
}

QString drilldownSubtitle(QDialog* dialog) {
    return dialog->findChild<QLabel*>(QStringLiteral("drilldownSubtitle"))->text();
}

} // namespace

TEST_F(KshReportScreenTest, DefaultsOfAFreshPage) {
    KshReportScreen& s = mount(std::nullopt);
    // The expectations follow the clock, so the test holds in any year. With 2025 the year box
    // reads "2025  (2024/2025 nev. év)", the nursing year that ends in the chosen year.
    const int year = QDate::currentDate().year();
    EXPECT_EQ(s.serviceType(), OsapServiceType::Bolcsode271);
    EXPECT_EQ(s.targetYear(), year);
    EXPECT_EQ(s.refDateIso(), QStringLiteral("%1-05-31").arg(year));
    EXPECT_EQ(s.selectedNursery(), std::nullopt);
    EXPECT_TRUE(s.onlyActive());
    EXPECT_TRUE(s.findChild<Chip*>(QStringLiteral("kshActiveChip"))->isChecked());
    EXPECT_EQ(s.findChild<QComboBox*>(QStringLiteral("kshService"))->currentText(), "Bölcsőde (271)");
    EXPECT_EQ(s.findChild<QComboBox*>(QStringLiteral("kshYear"))->currentText(),
              QStringLiteral("%1  (%2/%1 nev. év)").arg(year).arg(year - 1));
    EXPECT_EQ(s.findChild<QComboBox*>(QStringLiteral("kshNursery"))->currentText(), "Intézményi összesítés (mind)");
    EXPECT_EQ(s.tabs()->currentIndex(), 0);
    EXPECT_EQ(s.filterSummary().toStdString(),
              QStringLiteral("Bölcsőde (271) • Fordulónap: %1. 05. 31. • Intézményi összesítés (minden telephely) • "
                             "Május 31-én aktív beíratottak")
                  .arg(year)
                  .toStdString());
    // One unfiltered read of the whole register.
    ASSERT_FALSE(main().childListCalls.empty());
    // The active-only filter is on by default, yet the read carries no search, year or status: the
    // page narrows the list itself after reading everything.
    const ChildListFilter& read = main().childListCalls.back();
    EXPECT_FALSE(read.search || read.year || read.status);
}

// The page is created with the shell; the whole register is read once it is first shown, and
// from then on at every tick, shown or hidden.
TEST_F(KshReportScreenTest, ReadsTheRegisterOnceFirstShown) {
    screen = std::make_unique<KshReportScreen>(*state);
    // Gives a read started by the constructor the chance to run, so the empty call list below
    // really shows that none was made.
    QCoreApplication::processEvents();
    EXPECT_TRUE(main().childListCalls.empty());
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->report() != nullptr; }));
    EXPECT_EQ(main().childListCalls.size(), 1u);
    screen->hide();
    int built = 0;
    // Connected after the first report is built, so the counter sees just what the replaced
    // register causes while the page is hidden.
    QObject::connect(screen.get(), &KshReportScreen::reportChanged, [&] { ++built; });
    replaceChildren({});
    EXPECT_EQ(main().childListCalls.size(), 2u);
    EXPECT_TRUE(screen->report()->rows.empty());
    EXPECT_EQ(built, 1); // once per new list, not also when the read began
}

TEST_F(KshReportScreenTest, HandCountedRegisterOnThePage) {
    // Four children are active at the reference date, but one is too young for any column. The
    // matrix therefore counts 3 and the roster 4, and that gap is what turns the banner into an
    // error.
    KshReportScreen& s = mount();
    EXPECT_EQ(str(tabTitles(s)),
              str({"1.2. tábla – OSAP Korcsoport mátrix (3 fő)", "1.3. tábla – Nevelési évi forgalom (2 új felvett)",
                   "Telephelyi bontás (3)", "Részletes névsor – Hetek/hónapok (4)"}));
    EXPECT_EQ(s.banner()->form(), KshValidationBanner::Form::Error);
    EXPECT_EQ(s.banner()->message().toStdString(), "Matematikai eltérés! Aktív létszám: 4 fő ≠ a–f oszlopösszeg: 3 fő "
                                                   "(1 hibás bejegyzés, 2 figyelmeztetés).");
    // The anomaly card and column come together; no unspecified line (the one child without sex is an anomaly).
    QStringList captions;
    for (KshKpiCard* card : s.findChildren<KshKpiCard*>()) captions << card->caption();
    EXPECT_TRUE(captions.contains("Anomália (ki nem sorolt)"));
    EXPECT_TRUE(cellWith(&s, "flow", "1.3.1!"));
    EXPECT_FALSE(cellWith(&s, "matrix", "Nem nincs megadva (összesen)"));
    // Two sites in table 1.3, so its per-site table shows.
    EXPECT_NE(s.findChild<QWidget*>(QStringLiteral("kshFlowSites")), nullptr);
    EXPECT_EQ(s.rosterTab()->model()->rowCount(), 4);
}

TEST_F(KshReportScreenTest, FilterRules) {
    KshReportScreen& s = mount();
    auto* dateField = s.findChild<HuDateField*>(QStringLiteral("kshRefDate"));

    // A picked date, then another year: back to 31 May of that year.
    QDialog* picker = dateField->openPicker();
    // The calendar choice reaches the page when the dialog is accepted, and both the page and its
    // field must then show it.
    picker->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2025, 3, 1));
    picker->accept();
    EXPECT_EQ(s.refDateIso(), "2025-03-01");
    EXPECT_EQ(dateField->value(), "2025-03-01");
    // Choosing a year overwrites a hand-picked date, so 2025-03-01 does not become 2020-03-01.
    s.setTargetYear(2020);
    EXPECT_EQ(s.refDateIso(), "2020-05-31");
    auto* years = s.findChild<QComboBox*>(QStringLiteral("kshYear"));
    // The box has to offer a year set from code as well as the current one, or it could not show
    // the page's selection.
    EXPECT_NE(years->findData(2020), -1);
    EXPECT_NE(years->findData(QDate::currentDate().year()), -1);
    EXPECT_EQ(years->currentText(), "2020  (2019/2020 nev. év)");

    // The chip resets the date without touching the year; clearing the field changes nothing.
    s.setRefDateIso(QStringLiteral("2021-01-15"));
    // The reference date now lies in 2021 while the target year is still 2020. The chip goes by
    // the target year, so it offers and restores 31 May 2020.
    auto* chip = s.findChild<Chip*>(QStringLiteral("kshMay31Chip"));
    EXPECT_EQ(chip->text(), "Máj. 31. (2020)");
    chip->click();
    EXPECT_EQ(s.refDateIso(), "2020-05-31");
    EXPECT_EQ(s.targetYear(), 2020);
    s.setRefDateIso(QStringLiteral("2021-01-15"));
    // The report needs a reference date, so clearing is refused and the field shows the kept date
    // again.
    dateField->findChild<QAbstractButton*>(QStringLiteral("clearButton"))->click();
    EXPECT_EQ(s.refDateIso(), "2021-01-15");
    EXPECT_EQ(dateField->value(), "2021-01-15");

    // A change of service clears the roster's group; the tab and banner follow table 2.1.
    s.setTargetYear(2025);
    // A group is selected first so that the service change has something to clear. The two
    // services divide ages into different columns, six against five.
    s.setSelectedAgeGroup(KshAgeGroup::M12To23);
    auto* service = s.findChild<QComboBox*>(QStringLiteral("kshService"));
    service->setCurrentIndex(service->findData(int(OsapServiceType::Napkozbeni275)));
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test sends
    // the signal itself.
    Q_EMIT service->activated(service->currentIndex());
    EXPECT_EQ(s.serviceType(), OsapServiceType::Napkozbeni275);
    EXPECT_EQ(s.selectedAgeGroup(), std::nullopt);
    EXPECT_TRUE(s.tabs()->tabText(0).startsWith("2.1. tábla"));
    EXPECT_TRUE(s.banner()->message().contains("a–e oszlopösszeg"));
    EXPECT_EQ(s.report()->columns.size(), 5u);

    // The other filters keep the group.
    s.setSelectedAgeGroup(KshAgeGroup::M24To35);
    // Selected under the new service, the group must outlive both the active-only and the nursery
    // change.
    s.setOnlyActive(false);
    s.setSelectedNursery(QStringLiteral("Mókus"));
    EXPECT_EQ(s.selectedAgeGroup(), KshAgeGroup::M24To35);
    EXPECT_TRUE(s.filterSummary().endsWith(" • Mókus • Minden rekord"));
}

// The form depends on the sums first. A child without sex still has a column, so 1 equals 1 and
// the banner only warns; a child without a birth date has none, so 2 stands against 1 and it is an
// error.
TEST_F(KshReportScreenTest, BannerForms) {
    // An empty titles list means that the tab titles are not compared for that case.
    const struct {
        const char* name;
        std::vector<ChildSummary> children;
        KshValidationBanner::Form form;
        const char* message;
        QStringList titles;
    } cases[] = {
        {"empty register",
         {},
         KshValidationBanner::Form::Confirmation,
         "Belső matematikai ellenőrzés RENDBEN: a–f oszlopösszeg (0 fő) = fiú+lány (0+0) = telephelyi összeg (0 fő) = "
         "május 31-i aktív létszám (0 fő).",
         {"1.2. tábla – OSAP Korcsoport mátrix (0 fő)", "1.3. tábla – Nevelési évi forgalom (0 új felvett)",
          "Telephelyi bontás (0)", "Részletes névsor – Hetek/hónapok (0)"}},
        {"missing sex only",
         {kshChild({"a", "Anna", 1, "", "2023-01-01", "Felvételt nyert", {}, {}, {}, {}, "Mókus"})},
         KshValidationBanner::Form::Warning,
         "Matematikai összeg egyezik (1 fő), de 1 kiegészítő figyelmeztetés van (pl. hiányzó nem vagy bölcsőde).",
         {}},
        {"missing birth date",
         {kshChild({"a", "Anna", 1, "lány", "2023-01-01", "Felvételt nyert", {}, {}, {}, {}, "Mókus"}),
          kshChild({"b", "Béla", 2, "fiú", {}, "Felvételt nyert", {}, {}, {}, {}, "Mókus"})},
         KshValidationBanner::Form::Error,
         "Matematikai eltérés! Aktív létszám: 2 fő ≠ a–f oszlopösszeg: 1 fő (1 hibás bejegyzés, 0 figyelmeztetés).",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        children = c.children;
        // Each case needs a page of its own, and its register is assigned before the fixture is
        // set up and the page mounted.
        SetUp();
        KshReportScreen& s = mount();
        EXPECT_EQ(s.banner()->form(), c.form);
        EXPECT_EQ(s.banner()->message().toStdString(), c.message);
        // A confirmation has no affected children to list, so it offers no button for the list.
        EXPECT_EQ(s.banner()->toggleButton()->isVisible(), c.form != KshValidationBanner::Form::Confirmation);
        if (!c.titles.isEmpty()) {
            EXPECT_EQ(str(tabTitles(s)), str(c.titles));
        }
        // Takes this case's page down before the next one. GoogleTest calls TearDown once more
        // after the body, so it has to bear being repeated.
        TearDown();
    }
}

TEST_F(KshReportScreenTest, EmptyRegisterTabs) {
    // Emptied before mounting, so the page's first report is already built from no children.
    main().children = {};
    KshReportScreen& s = mount();
    EXPECT_NE(s.findChild<QLabel*>(QStringLiteral("kshNurseryEmpty")), nullptr);
    EXPECT_TRUE(s.rosterTab()->showsEmptyText());
    // Groups without children get no chip, which leaves the one for the whole roster.
    EXPECT_EQ(rosterChips(s).size(), 1); // "Összes (0)" only
    EXPECT_FALSE(cellWith(&s, "flow", "1.3.1!"));
    EXPECT_EQ(s.findChild<QWidget*>(QStringLiteral("kshFlowSites")), nullptr);
    QStringList captions;
    for (KshKpiCard* card : s.findChildren<KshKpiCard*>()) captions << card->caption();
    EXPECT_FALSE(captions.contains("Anomália (ki nem sorolt)"));
}

TEST_F(KshReportScreenTest, BannerListOpensTheChildRecord) {
    KshReportScreen& s = mount();
    KshValidationBanner* banner = s.banner();
    // Three children are affected: the one faulty entry and the two warnings that the banner
    // message counts.
    EXPECT_EQ(banner->toggleButton()->text(), "Érintett gyermekek (3)");
    EXPECT_FALSE(banner->issueList()->isVisible());
    banner->toggleButton()->click();
    EXPECT_EQ(banner->toggleButton()->text(), "Lista elrejtése");
    EXPECT_TRUE(banner->issueList()->isVisible());
    // The list takes limited height, so a long one cannot push the tables off the page.
    EXPECT_LE(banner->issueList()->height(), 160);
    QStringList lines;
    QAbstractItemModel* model = banner->issueList()->model();
    for (int i = 0; i < model->rowCount(); ++i) lines << model->index(i, 0).data().toString();
    ASSERT_EQ(lines.size(), 3);
    // Both units must agree: 119 days are 17 weeks, and the minimum of 20 weeks is 140 days.
    EXPECT_EQ(lines[0].toStdString(), "Tóth Máté (#-, Nincs kijelölt bölcsőde): 20 hétnél fiatalabb a fordulónapon (17 "
                                      "hét / 119 nap; minimum 20 hét / 140 nap).");
    // The list stays open across a new report.
    s.setOnlyActive(false);
    EXPECT_TRUE(banner->isExpanded());

    // Lets pending layout and painting finish, so that the button's rectangle matches what is on
    // screen.
    QCoreApplication::processEvents();
    // The button is painted inside a list row, so its rectangle is in viewport coordinates and the
    // click has to go to the viewport. Row 0 is still Tóth Máté, whose id is c3.
    click(banner->issueList()->viewport(), banner->openButtonRect(0).center());
    EXPECT_EQ(state->selectedChildId(), "c3");
    EXPECT_EQ(state->selectedNavIndex(), 2);
}

TEST_F(KshReportScreenTest, ZeroCellsOpenAnEmptyDrilldown) {
    KshReportScreen& s = mount();
    const struct {
        const char* name;
        const char* kind;
        QString key;
        const char* subtitle;
    } cases[] = {
        {"matrix cell", "matrix", "a) 20 hetes – 11 hónapos – Összesen", "1.2. tábla • 01. sor (0 fő)"},
        {"flow line", "flow", "1.3.1b", "2024/2025 nevelési év (2024. 09. 01. – 2025. 08. 31.) (0 fő)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses. The tab has to be in front before the cell is clicked.
        s.tabs()->setCurrentIndex(c.kind == std::string("matrix") ? 0 : 1);
        const FoundCell cell = cellWith(&s, c.kind, c.key);
        ASSERT_TRUE(cell);
        cell.click();
        QDialog* dialog = openDialog(QStringLiteral("kshDrilldownDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(drilldownSubtitle(dialog).toStdString(), c.subtitle);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("drilldownEmpty"))->text(),
                  "Ebben a cellában 0 gyermek szerepel.");
        // The closed dialog must be gone before the next case, or openDialog could find the old
        // one under the same name.
        clickDialogButton(dialog, QStringLiteral("drilldownClose"));
        flushDeletions();
    }
    // A zero site cell too.
    s.tabs()->setCurrentIndex(2);
    FoundCell site;
    // The table offers no key to search by here, so the text picks the cell. If several sites show
    // 0, the last one is used.
    for (const FoundCell& cell : cellsOf(&s, "site"))
        if (cell.text() == "0") site = cell;
    ASSERT_TRUE(site);
    site.click();
    ASSERT_NE(s.openDrilldown(), nullptr);
    EXPECT_EQ(s.openDrilldown()->entryCount(), 0);
    EXPECT_TRUE(drilldownSubtitle(s.openDrilldown()).endsWith("(0 fő)"));
}

TEST_F(KshReportScreenTest, DrilldownKeepsItsRowsAcrossATickAndOpensTheRecord) {
    KshReportScreen& s = mount();
    // A site's total lists its anomaly too: one child more than the cell shows.
    s.tabs()->setCurrentIndex(2);
    FoundCell total;
    for (const FoundCell& cell : cellsOf(&s, "siteTotal"))
        if (cell.text() == "0") total = cell; // the no-site line: 0 classified, 1 anomaly
    ASSERT_TRUE(total);
    total.click();
    ASSERT_NE(s.openDrilldown(), nullptr);
    EXPECT_EQ(s.openDrilldown()->entryCount(), 1);
    // Closed and flushed so that openDrilldown() below refers to the next dialog.
    s.openDrilldown()->close();
    flushDeletions();

    s.tabs()->setCurrentIndex(0);
    // Kiss Bence was born on 10 January 2024 and is 16 months old on 31 May 2025, which puts him
    // alone in the group from 12 to 23 months.
    cellWith(&s, "matrix", "b) 12–23 hónapos – Összesen").click();
    KshDrilldownDialog* dialog = s.openDrilldown();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->entryCount(), 1);

    // The register empties meanwhile: the dialog still shows what it opened with.
    replaceChildren({});
    flushDeletions();
    EXPECT_EQ(s.report()->rows.size(), 0u);
    // The same pointer shows that the new report neither closed the dialog nor opened another in
    // its place. The entries read below come from the rows taken at opening, as the report has
    // none left.
    ASSERT_EQ(s.openDrilldown(), dialog);
    EXPECT_EQ(KshDrilldownDialog::titleLine(dialog->entry(0)).toStdString(), "Kiss Bence  (#1)");
    EXPECT_EQ(KshDrilldownDialog::detailLine(dialog->entry(0)).toStdString(),
              "Szül.: 2024. 01. 10. • Életkor: 1 év 4 hó (16 hó) • Nem: fiú • Bölcsőde: Napsugár • Státusz: Felvételt "
              "nyert");

    // Forces a repaint before the button's rectangle is asked for, so the click lands on the drawn
    // button.
    dialog->listView()->viewport()->update();
    QCoreApplication::processEvents();
    click(dialog->listView()->viewport(), dialog->openButtonRect(0).center());
    // Opening a record also closes the dialog. Deletions are not flushed before this check,
    // because it still reads the dialog's pointer.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(state->selectedChildId(), "c1");
    EXPECT_EQ(state->selectedNavIndex(), 2);
}

TEST_F(KshReportScreenTest, RosterChipsAndLines) {
    KshReportScreen& s = mount();
    QStringList chips;
    for (Chip* chip : rosterChips(s)) chips << chip->text();
    // One chip per group that has children, and the group counts add up to the total: 1 + 1 + 1 +
    // 1 = 4. The too-young child gets a chip as well.
    EXPECT_EQ(str(chips), str({"Összes (4)", "b) 12–23 hó: 1", "c) 24–35 hó: 1", "d) 36–47 hó: 1", "!) < 20 hét: 1"}));

    rosterChip(s, KshAgeGroup::M12To23)->click();
    // A click makes the page rebuild its chips, so the old ones are cleared away and the checks
    // below search again.
    flushDeletions();
    EXPECT_EQ(s.selectedAgeGroup(), KshAgeGroup::M12To23);
    EXPECT_EQ(s.rosterTab()->model()->rowCount(), 1);
    EXPECT_TRUE(rosterChip(s, KshAgeGroup::M12To23)->isChecked());
    EXPECT_FALSE(rosterChip(s, std::nullopt)->isChecked());

    // Half a year later Kiss is two: group b empties, stays selected, and the roster says so.
    s.setRefDateIso(QStringLiteral("2026-01-31"));
    // On 31 January 2026 Kiss is past 24 months and moves on to the next group. The selected group
    // has no chip any more, and the page must not quietly fall back to the whole roster.
    flushDeletions();
    EXPECT_EQ(s.selectedAgeGroup(), KshAgeGroup::M12To23);
    EXPECT_EQ(rosterChip(s, KshAgeGroup::M12To23), nullptr);
    EXPECT_FALSE(rosterChip(s, std::nullopt)->isChecked());
    EXPECT_TRUE(s.rosterTab()->showsEmptyText());
    rosterChip(s, std::nullopt)->click();
    flushDeletions();
    EXPECT_EQ(s.selectedAgeGroup(), std::nullopt);
    EXPECT_EQ(s.rosterTab()->model()->rowCount(), 3); // Nagy has left by then

    // A line opens the child's record.
    s.tabs()->setCurrentIndex(3);
    QTableView* table = s.rosterTab()->table();
    // Row 2, column 2 holds the name of the third child. The signal is then emitted directly, so
    // this checks the reaction to a clicked line and not the mouse handling.
    const QModelIndex third = table->model()->index(2, 2);
    EXPECT_EQ(third.data().toString(), "Balogh Ádám");
    Q_EMIT table->clicked(third);
    EXPECT_EQ(state->selectedChildId(), "c6");
    EXPECT_EQ(state->selectedNavIndex(), 2);
}

TEST_F(KshReportScreenTest, CsvExport) {
    KshReportScreen& s = mount();
    QTemporaryDir dir;
    std::vector<std::pair<QString, QString>> asked;
    // The chooser below captures this by reference, so changing it later decides what the next
    // export is told: a path, or nothing for a cancelled dialog.
    std::optional<QString> answer = dir.filePath(QStringLiteral("statisztika.csv"));
    // Stands in for the system's file dialog, which would block the test, and records the title
    // and the suggested name.
    SaveFileChooser::setForTesting([&](QWidget*, QString title, QString name) -> QCoro::Task<std::optional<QString>> {
        asked.emplace_back(title, name);
        co_return std::optional<QString>(answer); // a copy: QCoro moves from what it is given
    });
    runSync(s.exportCsv());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "KSH OSAP 1203 mentése Excel / KSH-ELEKTRA (CSV) fájlba");
    // The suggested name holds the service number, the target year and the reference date, so
    // exports for different filters get different names.
    EXPECT_EQ(asked[0].second, "ksh_osap1203_271_2025_2025-05-31.csv");
    QFile file(*answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so this counts raw bytes: accented letters take
    // two, and the byte order mark and line ends are included.
    EXPECT_EQ(file.readAll().size(), 2501); // the hand-counted register's file
    SnackbarHost* host = SnackbarHost::of(&s);
    EXPECT_EQ(host->currentMessage(), QStringLiteral("OSAP 1203 CSV (UTF-8 BOM) mentve: ") + *answer);
    // Without this the first success message could still be showing, and the checks for silence
    // below would fail.
    host->dismiss();

    // Cancelled, or a path that cannot be written: nothing is said and the page stays.
    answer.reset();
    runSync(s.exportCsv());
    EXPECT_FALSE(host->isShowingMessage());
    // The parent folders do not exist, so the file cannot be created. The error leaves exportCsv
    // as an exception for its caller and not as a message on the page.
    answer = dir.filePath(QStringLiteral("nincs/ilyen/mappa.csv"));
    EXPECT_ANY_THROW(runSync(s.exportCsv()));
    EXPECT_FALSE(host->isShowingMessage());
    EXPECT_FALSE(QFile::exists(*answer));
}

TEST_F(KshReportScreenTest, PdfPrintWritesItsEntryBeforeEachPreview) {
    auto documents = std::make_shared<RecordingDocumentServices>();
    // The recording services are installed before the page is mounted, so printing ends in a list
    // instead of a real preview.
    state->setDocumentServices(documents);
    KshReportScreen& s = mount();
    auto auth = std::dynamic_pointer_cast<FakeAuthRepository>(state->authRepository());
    ASSERT_TRUE(auth);
    std::vector<db::AuditLog> entries;
    std::vector<int> previewsBeforeEntry;
    auth->auditSink = [&](const db::AuditLog& entry) {
        entries.push_back(entry);
        // Notes how many previews had opened when the entry was written, which is what proves the
        // order.
        previewsBeforeEntry.push_back(int(documents->previews.size()));
    };
    auto* button = s.findChild<QPushButton*>(QStringLiteral("kshPdfButton"));
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->text(), "OSAP 1203 PDF nyomtatása");
    // Two clicks in a row must give two complete prints, one after the other. The expected counts
    // 0 and 1 mean the second entry is written after the first preview; overlapping prints would
    // give 0 twice.
    click(button);
    click(button);
    ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 2; }));
    EXPECT_EQ(previewsBeforeEntry, (std::vector<int>{0, 1}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].action, "PRINT");
    EXPECT_EQ(entries[0].entityType, "ksh_osap1203");
    EXPECT_EQ(entries[0].entityLabel, "OSAP 1203 (271, 2025)");
    // The printed count is the roster's 4 children, including the one that the matrix leaves out,
    // and the filters are spelled out as on the page.
    EXPECT_EQ(entries[0].details, "OSAP 1203 PDF nyomtatva (4 fő, " + s.filterSummary() + ")");
    EXPECT_FALSE(entries[0].entityId.has_value());
    EXPECT_EQ(documents->previews[0], "ksh_osap1203_271_2025.pdf | KSH OSAP 1203 (Bölcsőde (271) – 2025)");
    EXPECT_EQ(documents->calls[0], "ksh 271 2025 4 " + s.filterSummary());

    // A failing entry opens no preview and says nothing.
    auth->auditSink = [](const db::AuditLog&) { throw AppError(QStringLiteral("Az audit napló nem írható.")); };
    // printPdf deals with the failure itself: had it let the exception through, runSync would
    // throw here, as it does for the CSV export.
    runSync(s.printPdf());
    EXPECT_EQ(documents->previews.size(), 2u);
    EXPECT_FALSE(SnackbarHost::of(&s)->isShowingMessage());

    // The page taken down while its entry is written: the entry stays, no preview opens.
    auth->auditSink = [&](const db::AuditLog& entry) {
        entries.push_back(entry);
        // Destroys the page while its own print is still running. From here on s refers to a dead
        // object, so the checks use just the recorded entries and previews.
        screen.reset();
    };
    runSync(s.printPdf());
    // Two entries from the clicks and one from this run; the failing sink in between stored
    // nothing.
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(documents->previews.size(), 2u);
}

TEST_F(KshReportScreenTest, FailedReadShowsTheErrorAndNoExport) {
    SetUp();
    // Empties the list of created repositories, so that main() can refer to the one made by the
    // factory below.
    mains.clear();
    controller->setRemoteFactory([this](const ClientSessionHooks& hooks) {
        auto main = std::make_shared<FakeNidoraRepository>();
        // Child lists stay pending until the test completes them, which gives it time to look at
        // the page while it loads.
        main->holdChildLists = true;
        mains.push_back(main);
        return RemoteRepositories{main, std::make_shared<FakeAuthRepository>(hooks),
                                  std::make_shared<FakeGroupJournalRepository>()};
    });
    controller->setHttpClientPresent(false);
    // Taking the client away and giving it back makes the controller build its repositories again,
    // this time through the new factory.
    controller->setHttpClientPresent(true);
    screen = std::make_unique<KshReportScreen>(*state);
    screen->show();
    auto* csv = screen->findChild<QPushButton*>(QStringLiteral("kshCsvButton"));
    auto* pdf = screen->findChild<QPushButton*>(QStringLiteral("kshPdfButton"));
    // The read has begun but has no answer yet. Without a report there is nothing to export, so
    // both buttons have to be hidden.
    ASSERT_TRUE(waitUntil([&] { return !main().pendingChildLists.empty(); }));
    EXPECT_FALSE(csv->isVisible());
    EXPECT_FALSE(pdf->isVisible());
    main().pendingChildLists[0].promise->setException(
        std::make_exception_ptr(AppError(QStringLiteral("A főgép nem érhető el."))));
    // The exception is stored first and then the promise is finished; finishing is what tells the
    // waiting side that a result is there.
    main().pendingChildLists[0].promise->finish();
    auto* error = screen->findChild<QLabel*>(QStringLiteral("kshError"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), "Hiba: A főgép nem érhető el.");
    EXPECT_FALSE(csv->isVisible());
    EXPECT_FALSE(pdf->isVisible());
    EXPECT_EQ(screen->report(), nullptr);
    // The filters stay usable.
    screen->setTargetYear(2024);
    // With no report at all, a new year must still move the reference date to 31 May.
    EXPECT_EQ(screen->refDateIso(), "2024-05-31");
}

namespace {

// Tab from `from` until `target` has the keyboard (at most `steps` presses).
bool tabTo(QWidget* from, QWidget* target, int steps = 12) {
    // A dialog counts as active while its parent is; the keyboard goes to the one really activated.
    from->window()->activateWindow();
    // Key presses need an active window, so the helper gives up with false if the window does not
    // become active in time.
    if (!waitUntil([&] { return QApplication::activeWindow() == from->window(); })) return false;
    from->setFocus(Qt::OtherFocusReason);
    // Each press goes to whichever widget has the focus at that moment, as with a real keyboard.
    // The loop also ends if no widget holds the focus, which would otherwise pass a null pointer
    // on.
    for (int i = 0; i < steps && !target->hasFocus() && QApplication::focusWidget(); ++i)
        keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return target->hasFocus();
}

} // namespace

// The painted "Adatlap" buttons of the banner and of the drill-down work from the keyboard:
// Tab reaches the list, the arrows pick a line, Enter or Space presses its button.
TEST_F(KshReportScreenTest, AdatlapButtonsAreReachedAndPressedByKeys) {
    KshReportScreen& s = mount();
    KshValidationBanner* banner = s.banner();
    banner->toggleButton()->click();
    QListView* issues = banner->issueList();
    ASSERT_TRUE(tabTo(banner->toggleButton(), issues));
    // Arriving by Tab already makes the first line current, so one press of the arrow leads to the
    // second.
    keyClick(issues, Qt::Key_Down);
    const QString second = issues->model()->index(1, 0).data(Qt::UserRole).toString();
    // The line's user data is the child's id. An empty one could equal an untouched selection and
    // make the check below meaningless.
    ASSERT_FALSE(second.isEmpty());
    keyClick(issues, Qt::Key_Return);
    EXPECT_EQ(state->selectedChildId(), second);
    EXPECT_EQ(state->selectedNavIndex(), 2);

    // Moves navigation away from 2, so the last check cannot pass on the value left by the banner.
    state->setSelectedNavIndex(0);
    s.tabs()->setCurrentIndex(0);
    cellWith(&s, "matrix", "b) 12–23 hónapos – Összesen").click();
    KshDrilldownDialog* dialog = s.openDrilldown();
    ASSERT_NE(dialog, nullptr);
    auto* close = dialog->findChild<QWidget*>(QStringLiteral("drilldownClose"));
    // Starting from the close button, Tab has to move the focus on to the list within twelve
    // presses.
    ASSERT_TRUE(tabTo(close, dialog->listView()));
    // Kiss is the only entry and already current, so Space works without an arrow key first.
    keyClick(dialog->listView(), Qt::Key_Space);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(state->selectedChildId(), "c1");
    EXPECT_EQ(state->selectedNavIndex(), 2);
}
