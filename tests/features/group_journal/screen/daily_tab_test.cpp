/*
 * Drives a JournalDailyTab through its widgets and public calls, then checks the shown text, the
 * database rows and the recorded service calls. The fixture seeds a journal with three children
 * and signs in a clerk; a test opens a tab on a day, waits until it is idle, acts on it and waits
 * again. Loads and saves are asynchronous, so tests that depend on their order hold calls in gated
 * and release them by hand. Test data is stored through plain, which leaves the call counts of
 * gated untouched.
 */
#include "features/group_journal/journal_screen_fixture.h"

#include "core/widgets/button.h"
#include "core/widgets/chip.h"
#include "core/widgets/segmented_selector.h"
#include "features/group_journal/tabs/daily_sheet_row.h"
#include "features/group_journal/tabs/journal_daily_tab.h"
#include "support/recording_document_services.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <ctime>

using namespace nidora;
using namespace nidora::test;

namespace {

struct DailyTabTest : JournalScreenFixture {
    db::GroupJournal journal;
    // Owns the tabs, while tests work with the raw pointers from openTab(). Growing the vector
    // moves the unique_ptrs but not the tabs, so earlier pointers stay valid until tabs.clear().
    std::vector<std::unique_ptr<JournalDailyTab>> tabs;

    void SetUp() override {
        JournalScreenFixture::SetUp();
        journal = addJournal(QStringLiteral("j1"), QStringLiteral("Katica"), QStringLiteral("2025/2026"));
        // Puts c1 to c3 under educator slot 1, the slot a new tab shows. Tests that expect three
        // rows or three entries per sheet rest on this loop.
        for (int i = 1; i <= 3; ++i) {
            const QString id = QStringLiteral("c%1").arg(i);
            addChild(id, QStringLiteral("Gyermek %1").arg(i));
            addEntry(journal.id, id, 1, i);
        }
        signIn(UserRole::Clerk);
    }
    void TearDown() override {
        // The tabs were built on the base fixture's state, so they go before the base class tears
        // down. As a member, the vector would otherwise outlive TearDown().
        tabs.clear();
        JournalScreenFixture::TearDown();
    }
    // Reads the children from the database at each call, so a child added or removed before
    // openTab() is already reflected in the tab's rows.
    JournalContext context() {
        JournalContext c;
        c.journal = journal;
        auto parts = std::make_shared<JournalParts>();
        parts->journalId = journal.id;
        parts->children = runSync(plain->listJournalChildren(journal.id));
        c.parts = parts;
        return c;
    }
    // A daily tab on its own, as the screen would make it.
    JournalDailyTab* openTab(const QDate& day) {
        tabs.push_back(std::make_unique<JournalDailyTab>(*state, JournalTab::Reload{}));
        JournalDailyTab* t = tabs.back().get();
        t->resize(1100, 800);
        t->show();
        t->setDate(day); // before the context, so that the first load is the day's
        t->setContext(context());
        return t;
    }
    // Tells that nothing is loading or saving at the moment, not that a save took place. Tests
    // that need the result of a save therefore also wait for sheetId(), a call count or a row
    // count.
    bool settled(JournalDailyTab* t) {
        return waitUntil([t] { return !t->isLoading() && !t->isSaving(); });
    }
    // Stores an unsigned sheet for educator slot 1, with one present child for each pair in
    // entries. An empty list gives a sheet without child entries.
    void storeSheet(const QString& id, const QString& date, const QString& educator,
                    const std::vector<std::pair<QString, QString>>& entries) {
        db::DailyJournalSheet s;
        s.id = id;
        s.journalId = journal.id;
        s.entryDate = date;
        s.educatorSlot = 1;
        s.educatorName = educator;
        s.workHoursFrom = QStringLiteral("07:00");
        s.workHoursTo = QStringLiteral("15:00");
        s.createdAt = s.updatedAt = QStringLiteral("2025-10-06T08:00:00.000Z");
        std::vector<db::DailyChildEntry> rows;
        for (const auto& [childId, text] : entries) {
            db::DailyChildEntry e;
            // Joins sheet and child, so that sheet s-mon and child c1 give s-mon-c1, which is
            // unique as long as a child is listed once per sheet.
            e.id = id + QLatin1Char('-') + childId;
            e.sheetId = id;
            e.childId = childId;
            e.isPresent = true;
            e.observations = text;
            e.updatedAt = s.updatedAt;
            rows.push_back(e);
        }
        runSync(plain->saveDailySheet(s, rows));
    }
    // Counts the sheets of a day over all educator slots. The date has to be in the stored
    // yyyy-MM-dd form, since it is compared as text.
    qint64 sheetsOf(const QString& date) {
        return count(QStringLiteral("daily_journal_sheets"), QStringLiteral("entry_date = '%1'").arg(date));
    }
};

// Several tests repeat this day as the text 2025-10-06 or in its shown form, so a change here has
// to be made there too.
const QDate kMonday(2025, 10, 6);
const QDate kTuesday(2025, 10, 7);

} // namespace

TEST_F(DailyTabTest, ANewDayShowsTheDefaultsAndStoresNothing) {
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    EXPECT_EQ(t->dateText(), QStringLiteral("2025. 10. 06. (hétfő)"));
    EXPECT_EQ(t->educatorNameEdit()->text(), QStringLiteral("Kovács Anna"));
    EXPECT_EQ(t->workFromEdit()->text(), QStringLiteral("07:00"));
    EXPECT_EQ(t->workToEdit()->text(), QStringLiteral("15:00"));
    EXPECT_EQ(t->rows().size(), 3);
    EXPECT_EQ(t->counterText(0), QStringLiteral("Jelen: 3"));
    EXPECT_EQ(t->counterText(1), QStringLiteral("Hiányzik: 0"));
    // With no meal cancelled the third counter is empty instead of showing a zero, unlike the
    // counter of absent children.
    EXPECT_EQ(t->counterText(2), QString());
    EXPECT_EQ(t->signatureText(), QStringLiteral("A napi lap még nincs aláírva / hitelesítve."));
    EXPECT_FALSE(t->sheetId().has_value());

    // Counters follow each click before any save.
    t->rows()[1]->absentChip()->click();
    t->rows()[2]->mealCancelledBox()->click();
    // Of three children, row 1 is now absent, which leaves 2 present and 1 absent. Row 2 only had
    // its meal cancelled and still counts as present.
    EXPECT_EQ(t->counterText(0), QStringLiteral("Jelen: 2"));
    EXPECT_EQ(t->counterText(1), QStringLiteral("Hiányzik: 1"));
    EXPECT_EQ(t->counterText(2), QStringLiteral("Étkezés lemondva: 1"));
    EXPECT_EQ(sheetsOf(QStringLiteral("2025-10-06")), 0);
}

TEST_F(DailyTabTest, SigningAndAPlainSaveAfterIt) {
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    // An empty educator name must not stop the signing, and must be stored as empty instead of
    // falling back to the default name.
    t->educatorNameEdit()->clear();
    t->signButton()->click();
    ASSERT_TRUE(waitUntil([&] { return t->sheetId().has_value() && !t->isSaving(); }));
    EXPECT_TRUE(t->signatureText().startsWith(QStringLiteral("Hitelesítve: Kiss Katalin (")));
    EXPECT_EQ(count(QStringLiteral("daily_journal_sheets"),
                    QStringLiteral("educator_name = '' AND signed_by = 'Kiss Katalin'")),
              1);
    // This save does not sign. The signature from the first save has to survive it, which the
    // signed_by count below checks.
    t->saveButton()->click();
    ASSERT_TRUE(settled(t));
    // Two entries are expected, one for the signing save and one for the plain save. Only the
    // first may carry the text about signing, which the last check counts.
    ASSERT_TRUE(waitUntil(
        [&] { return count(QStringLiteral("audit_logs"), QStringLiteral("entity_type = 'daily_journal'")) == 2; }));
    EXPECT_EQ(count(QStringLiteral("daily_journal_sheets"), QStringLiteral("signed_by = 'Kiss Katalin'")), 1);
    EXPECT_EQ(
        count(QStringLiteral("audit_logs"), QStringLiteral("details = 'Napi jelenléti mentve és hitelesítve ()'")), 1);
}

TEST_F(DailyTabTest, OnlyTheNewestLoadOfTheShownDayLands) {
    storeSheet(QStringLiteral("s-mon"), QStringLiteral("2025-10-06"), QStringLiteral("Hétfői Helga"), {});
    storeSheet(QStringLiteral("s-tue"), QStringLiteral("2025-10-07"), QStringLiteral("Keddi Klára"), {});
    // The hold is set before the tab opens, so that Monday's very first load is already caught.
    gated->hold(QStringLiteral("getDailySheet"));
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("getDailySheet")) >= 1; }));
    t->shiftDay(1);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("getDailySheet")) >= 2; }));
    gated->releaseNewest(QStringLiteral("getDailySheet")); // Tuesday's
    // The tab counts as idle although Monday's call is still waiting, so a superseded load must
    // not keep isLoading() true.
    ASSERT_TRUE(settled(t));
    EXPECT_EQ(t->educatorNameEdit()->text(), QStringLiteral("Keddi Klára"));
    gated->releaseAll(QStringLiteral("getDailySheet")); // Monday's arrives late
    // The late answer should change nothing, so there is no condition to wait for. Twenty rounds
    // of the event loop give it the chance to arrive and do harm before the checks.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(t->date(), kTuesday);
    EXPECT_EQ(t->educatorNameEdit()->text(), QStringLiteral("Keddi Klára"));
    EXPECT_EQ(t->sheetId(), QStringLiteral("s-tue"));
}

TEST_F(DailyTabTest, NothingIsSavedWhileTheShownDayLoads) {
    storeSheet(QStringLiteral("s-mon"), QStringLiteral("2025-10-06"), QStringLiteral("Hétfői Helga"), {});
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    gated->hold(QStringLiteral("getDailySheet"));
    t->shiftDay(1);
    // Checked without waiting: the button has to be disabled as soon as shiftDay() returns, while
    // the load of Tuesday is held.
    EXPECT_FALSE(t->saveButton()->isEnabled());
    runSync(t->save(false)); // even when called directly
    EXPECT_EQ(sheetsOf(QStringLiteral("2025-10-07")), 0);
    gated->releaseAll(QStringLiteral("getDailySheet"));
    ASSERT_TRUE(settled(t));
    EXPECT_TRUE(t->saveButton()->isEnabled());
}

TEST_F(DailyTabTest, ASaveThatEndsOnAnotherDayGivesThatDayNoId) {
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    gated->hold(QStringLiteral("saveDailySheet"));
    t->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("saveDailySheet")) == 1; }));
    t->shiftDay(1);
    // Waits for the load alone, because Monday's save is still held and settled() would wait for
    // that as well.
    ASSERT_TRUE(waitUntil([&] { return !t->isLoading(); }));
    // Ends the hold for later calls, while releaseAll() lets the waiting one go. The second save
    // further down needs the hold to be off.
    gated->stopHolding(QStringLiteral("saveDailySheet"));
    gated->releaseAll(QStringLiteral("saveDailySheet"));
    ASSERT_TRUE(settled(t));
    EXPECT_EQ(t->date(), kTuesday);
    // Monday's save has ended by now, but its id belongs to Monday. Had Tuesday taken it over, the
    // next save would go to Monday's sheet and the two counts at the end would not both be 1.
    EXPECT_FALSE(t->sheetId().has_value());
    t->saveButton()->click();
    ASSERT_TRUE(settled(t));
    ASSERT_TRUE(waitUntil([&] { return t->sheetId().has_value(); }));
    EXPECT_EQ(sheetsOf(QStringLiteral("2025-10-06")), 1);
    EXPECT_EQ(sheetsOf(QStringLiteral("2025-10-07")), 1);
}

TEST_F(DailyTabTest, TwoTabsOnANewDayKeepOneSheet) {
    struct Case {
        const char* name;
        bool auditFails;
    };
    // The second case makes the audit write fail after the sheet is stored, which must neither
    // lose the new id nor lead to a second sheet.
    const Case cases[] = {{"audit written", false}, {"audit fails", true}};
    QDate day = kMonday;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.auditFails) failWrites(QStringLiteral("audit_logs"));
        JournalDailyTab* first = openTab(day);
        JournalDailyTab* second = openTab(day);
        // Both tabs must have loaded the empty day before either saves. Otherwise the second could
        // load the first one's sheet and would no longer try to create its own.
        ASSERT_TRUE(settled(first) && settled(second));
        first->saveButton()->click();
        ASSERT_TRUE(settled(first));
        second->saveButton()->click();
        ASSERT_TRUE(settled(second));
        // The id came back although the audit entry failed: saving again stays on the one sheet.
        EXPECT_TRUE(first->sheetId().has_value());
        first->saveButton()->click();
        ASSERT_TRUE(settled(first));
        EXPECT_EQ(sheetsOf(day.toString(QStringLiteral("yyyy-MM-dd"))), 1);
        // Counts the whole table, so the entries of the first case are still there in the second:
        // 3 * 1 = 3, then 3 * 2 = 6.
        EXPECT_EQ(count(QStringLiteral("daily_child_entries")), 3 * (c.auditFails ? 2 : 1));
        if (c.auditFails) healWrites(QStringLiteral("audit_logs"));
        // Gives the next case a day without a sheet, as the first case leaves one behind.
        day = day.addDays(1);
    }
}

TEST_F(DailyTabTest, AResaveKeepsTheEntryOfAChildNoLongerOnTheSheet) {
    addChild(QStringLiteral("gone"), QStringLiteral("Elköltözött Emma"));
    const auto goneEntry = addEntry(journal.id, QStringLiteral("gone"), 1, 4);
    storeSheet(
        QStringLiteral("s-mon"), QStringLiteral("2025-10-06"), QStringLiteral("Anna"),
        {{QStringLiteral("c1"), QStringLiteral("jól volt")}, {QStringLiteral("gone"), QStringLiteral("utolsó nap")}});
    // Removed only after the sheet was stored, so the sheet holds an entry for a child that the
    // tab no longer lists and that is missing from what it saves.
    runSync(plain->removeJournalChild(goneEntry.id));
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    EXPECT_EQ(t->rows().size(), 3);
    t->saveButton()->click();
    ASSERT_TRUE(settled(t));
    // The sheet stored at the start went through plain, so the tab's own save is the first one
    // counted.
    ASSERT_TRUE(waitUntil([&] { return gated->calls(QStringLiteral("saveDailySheet")) == 1; }));
    EXPECT_EQ(count(QStringLiteral("daily_child_entries"),
                    QStringLiteral("child_id = 'gone' AND observations = 'utolsó nap'")),
              1);
    // The entry of c1 is replaced, c2 and c3 are added and the one of the removed child stays: 4
    // in all.
    EXPECT_EQ(count(QStringLiteral("daily_child_entries"), QStringLiteral("sheet_id = 's-mon'")), 4);
}

TEST_F(DailyTabTest, DayStepsAcrossDaylightSavingChanges) {
    // TZ holds for the whole process, so it is put back at the end. The loop uses EXPECT, not
    // ASSERT, because a failed ASSERT would return before that.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "Europe/Budapest");
    tzset();
    struct Case {
        QDate from;
        int step;
        const char* shown;
    };
    // In Budapest 26 October 2025 lasts 25 hours and 30 March 2025 lasts 23. Adding 24 hours to
    // midnight on 26 October would stay on the 26th, and taking 24 hours from midnight on 31 March
    // would land on the 29th. Steps have to go by calendar day. The other two rows cover the
    // neighbouring steps.
    const Case cases[] = {{QDate(2025, 10, 26), 1, "2025. 10. 27. (hétfő)"},
                          {QDate(2025, 10, 25), 1, "2025. 10. 26. (vasárnap)"},
                          {QDate(2025, 3, 31), -1, "2025. 03. 30. (vasárnap)"},
                          {QDate(2025, 3, 30), -1, "2025. 03. 29. (szombat)"}};
    JournalDailyTab* t = openTab(kMonday);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        t->setDate(c.from);
        t->shiftDay(c.step);
        EXPECT_EQ(t->dateText(), QString::fromUtf8(c.shown));
    }
    // qgetenv() gives an empty array for an unset variable, so an empty value is restored by
    // unsetting it.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

TEST_F(DailyTabTest, TypingWritesNothingAndOneSaveWritesOnce) {
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    DailySheetRow* row = t->rows()[0];
    QPlainTextEdit* observations = row->observationsEdit();
    observations->setFocus();
    QString text;
    // Every tenth character takes two bytes in UTF-8, so the text has 200 characters but 220
    // bytes. The length check at the end expects characters.
    for (int i = 0; i < 200; ++i) text += i % 10 == 0 ? QStringLiteral("ő") : QStringLiteral("a");
    typeText(observations, text);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(gated->calls(QStringLiteral("saveDailySheet")), 0);
    // Row and editor must still be the same objects. Rebuilding the rows during typing would lose
    // the focus and the cursor position, and would leave these pointers dangling.
    EXPECT_EQ(t->rows()[0], row);
    EXPECT_EQ(row->observationsEdit(), observations);
    EXPECT_EQ(observations->textCursor().position(), 200);
    t->saveButton()->click();
    ASSERT_TRUE(settled(t));
    ASSERT_TRUE(waitUntil([&] { return t->sheetId().has_value(); }));
    EXPECT_EQ(gated->calls(QStringLiteral("saveDailySheet")), 1);
    const QString where = QStringLiteral("child_id = 'c1' AND length(observations) = 200");
    EXPECT_EQ(count(QStringLiteral("daily_child_entries"), where), 1);
}

TEST_F(DailyTabTest, AFailedLoadSaysWhyAndTheNextDayRecovers) {
    // Only writes fail here, so the day itself still loads and the save is the first thing to go
    // wrong.
    failWrites(QStringLiteral("daily_journal_sheets"));
    JournalDailyTab* t = openTab(kMonday);
    ASSERT_TRUE(settled(t));
    t->saveButton()->click();
    ASSERT_TRUE(settled(t));
    EXPECT_FALSE(t->sheetId().has_value()); // a failed save takes nothing back
    EXPECT_TRUE(t->saveButton()->isEnabled());
    healWrites(QStringLiteral("daily_journal_sheets"));
    // With the table renamed, reading the sheet fails as well, which turns the next step into a
    // failed load.
    job([](db::SqlConnection& c) { c.exec(QStringLiteral("ALTER TABLE daily_journal_sheets RENAME TO away")); });
    t->shiftDay(1);
    ASSERT_TRUE(waitUntil([&] { return !t->isLoading(); }));
    EXPECT_TRUE(t->loadErrorText().startsWith(QStringLiteral("Hiba: ")));
    job([](db::SqlConnection& c) { c.exec(QStringLiteral("ALTER TABLE away RENAME TO daily_journal_sheets")); });
    t->shiftDay(1);
    ASSERT_TRUE(settled(t));
    EXPECT_TRUE(t->loadErrorText().isEmpty());
    EXPECT_EQ(t->rows().size(), 3);
}

TEST_F(DailyTabTest, TheDailyPdfPrintsTheInputsAsTheyStandForEveryRole) {
    // This child belongs to educator slot 2 and must not appear in the printout of slot 1.
    addChild(QStringLiteral("c4"), QStringLiteral("Másik Nevelőé"));
    addEntry(journal.id, QStringLiteral("c4"), 2, 1);
    struct Case {
        const char* name;
        UserRole::Value role;
        bool edits;
    };
    const Case cases[] = {{"ügyintéző, mentetlen módosításokkal", UserRole::Clerk, true},
                          {"megtekintő", UserRole::Viewer, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.role);
        // A new recorder for each case, so that previews holds the one call of this case.
        auto documents = std::make_shared<RecordingDocumentServices>();
        state->setDocumentServices(documents);
        gated->hold(QStringLiteral("getDailySheet"));
        JournalDailyTab* t = openTab(kMonday);
        ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("getDailySheet")) == 1; }));
        EXPECT_FALSE(t->pdfButton()->isEnabled()) << "nothing to print before the day has loaded";
        gated->stopHolding(QStringLiteral("getDailySheet"));
        gated->releaseAll(QStringLiteral("getDailySheet"));
        ASSERT_TRUE(settled(t));
        ASSERT_TRUE(t->pdfButton()->isEnabled());
        // These changes are never saved, so the printout can only get them from the widgets. The
        // viewer's case prints the defaults.
        if (c.edits) {
            t->educatorNameEdit()->setText(QStringLiteral("Helyettes Hédi"));
            t->substituteChip()->click();
            t->rows()[1]->absentChip()->click();
        }
        // Saves a picture of the tab for each role when the variable names a directory. No check
        // depends on it.
        if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) {
            for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
            t->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR"))
                               .filePath(QStringLiteral("daily_print_%1.png").arg(int(c.role))));
        }
        t->pdfButton()->click();
        ASSERT_TRUE(waitUntil([&] { return documents->lastDailySheet.has_value(); }));
        // The file name carries the date and the educator slot, the title the journal's name and
        // the date.
        EXPECT_EQ(documents->previews,
                  QStringList{QStringLiteral("napi_jelenleti_2025-10-06_nevelo1.pdf | V. Napi jelenléti – Katica "
                                             "(2025. 10. 06.)")});
        const auto& call = *documents->lastDailySheet;
        QStringList children;
        for (const auto& v : call.children) children << v.child.id;
        EXPECT_EQ(children, (QStringList{"c1", "c2", "c3"})) << "only the shown educator's children";
        EXPECT_EQ(call.journal.id, journal.id);
        EXPECT_EQ(call.sheet.entryDate, QStringLiteral("2025-10-06"));
        EXPECT_EQ(call.sheet.educatorSlot, 1);
        EXPECT_EQ(call.sheet.educatorName, c.edits ? QStringLiteral("Helyettes Hédi") : QStringLiteral("Kovács Anna"));
        EXPECT_EQ(call.sheet.isSubstitute, c.edits);
        EXPECT_FALSE(call.sheet.signedBy.has_value());
        int absent = 0;
        for (const auto& e : call.entries) absent += e.isPresent ? 0 : 1;
        EXPECT_EQ(absent, c.edits ? 1 : 0);
        // A print stores nothing and leaves no audit entry.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(sheetsOf(QStringLiteral("2025-10-06")), 0);
        EXPECT_EQ(count(QStringLiteral("audit_logs")), 0);
        // Closes this case's tab before the next one signs in another role and sets other document
        // services.
        tabs.clear();
    }
}

TEST_F(DailyTabTest, TheToolbarKeepsItsHeightAndAnotherEducatorStartsAtTheTop) {
    // Gives the second educator three children too, so that her sheet is also long enough to
    // scroll.
    for (int i = 4; i <= 6; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        addChild(id, QStringLiteral("Gyermek %1").arg(i));
        addEntry(journal.id, id, 2, i);
    }
    // The page's width in a maximised window of 1280 and of 1366 pixels.
    for (const int width : {990, 1076}) {
        SCOPED_TRACE(width);
        JournalDailyTab* t = openTab(kMonday);
        // Lower than the 800 pixels of openTab(), so that three rows do not fit and the scroll bar
        // has a range.
        t->resize(width, 560);
        ASSERT_TRUE(settled(t));
        QCoreApplication::processEvents();
        auto* toolbar = t->findChild<QWidget*>(QStringLiteral("dailyToolbar"));
        ASSERT_NE(toolbar, nullptr);
        const int height = toolbar->height();
        const QRect save = t->saveButton()->geometry();
        EXPECT_EQ(save.top(), t->pdfButton()->geometry().top()) << "print and save share a line";
        // geometry() is relative to the direct parent, so the date button's corner is mapped into
        // the toolbar before the two are compared.
        EXPECT_EQ(save.top(), t->dateButton()->mapTo(toolbar, QPoint()).y()) << "beside the day";

        // The meal counter comes and the first mark stars the button: nothing moves.
        t->rows().at(0)->mealCancelledBox()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(t->counterText(2), QStringLiteral("Étkezés lemondva: 1"));
        EXPECT_EQ(t->saveButton()->text(), QStringLiteral("Mentés *"));
        EXPECT_EQ(toolbar->height(), height);
        EXPECT_EQ(t->saveButton()->geometry(), save);
        // Undoing the click has to bring back the unchanged state, so the switch of educator
        // starts with nothing unsaved.
        t->rows().at(0)->mealCancelledBox()->click();
        ASSERT_FALSE(t->hasUnsavedChanges());

        QScrollBar* bar = t->sheetScroll()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        // Segments count from 0 and educator slots from 1, so segment 1 selects slot 2.
        click(t->educatorSelector()->segment(1));
        ASSERT_TRUE(waitUntil([&] { return t->educatorSlot() == 2 && !t->isLoading(); }));
        QCoreApplication::processEvents();
        // Without a range the value would be 0 in any case, and the next check would prove
        // nothing.
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), 0) << "her sheet starts at its top";
        tabs.clear();
    }
}
