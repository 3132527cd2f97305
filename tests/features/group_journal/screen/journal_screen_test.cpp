/*
 * Tests the journal screen as a whole: the controls each role gets, how a picked journal's lists
 * replace the former ones, and what becomes of unsaved marks when their sheet is left or its
 * journal disappears. Data goes straight into the database, and a bump of the refresh tick then
 * plays a change made elsewhere. Reads can be held in gated and released in a chosen order, which
 * makes races repeatable. Loops that rebuild the screen share one state and one database, so each
 * case must first restore the rows and the selection it relies on. To show that something does not
 * happen, a test runs the event loop a fixed number of times and then checks.
 */
#include "app_shell.h"
#include "features/group_journal/journal_screen_fixture.h"

#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/chip.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/segmented_selector.h"
#include "core/widgets/snackbar.h"
#include "features/group_journal/journal_task.h"
#include "features/group_journal/models/group_journal_constants.h"
#include "features/group_journal/tabs/daily_sheet_row.h"
#include "features/group_journal/tabs/journal_care_order_tab.h"
#include "features/group_journal/tabs/journal_children_tab.h"
#include "features/group_journal/tabs/journal_cover_tab.h"
#include "features/group_journal/tabs/journal_daily_tab.h"
#include "features/group_journal/tabs/journal_periodic_tab.h"
#include "features/group_journal/tabs/journal_schedule_tab.h"
#include "support/recording_document_services.h"
#include "support/ui/installed_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string_view>

using namespace nidora;
using namespace nidora::test;

namespace {

// Lets the task go on in the event loop while the test answers the dialog it opened.
void run(QCoro::Task<void> task) {
    startJournalTask(nullptr, std::move(task));
}

// Seeding is left to the tests, because some need an empty database at first or journals of their
// own.
struct JournalScreenTest : JournalScreenFixture {
    // Two journals; A is listed first (newer year), each with its own children.
    void seedTwo() {
        // Alma gets one child and Bagoly two, so a count of "(1)" or "(2)" on the tab is enough to
        // tell whose lists are shown.
        addJournal(QStringLiteral("jA"), QStringLiteral("Alma"), QStringLiteral("2025/2026"));
        addJournal(QStringLiteral("jB"), QStringLiteral("Bagoly"), QStringLiteral("2024/2025"));
        addChild(QStringLiteral("a1"), QStringLiteral("Ádám Anna"));
        addChild(QStringLiteral("b1"), QStringLiteral("Bőze Béla"));
        addChild(QStringLiteral("b2"), QStringLiteral("Bíró Bori"));
        addEntry(QStringLiteral("jA"), QStringLiteral("a1"), 1, 1);
        addEntry(QStringLiteral("jB"), QStringLiteral("b1"), 1, 1);
        addEntry(QStringLiteral("jB"), QStringLiteral("b2"), 1, 2);
    }
    // Gives an empty list while another tab, or none, is shown, so a wait for a certain size
    // simply goes on. The order is that of the loaded entries.
    QStringList shownChildren() {
        auto* t = qobject_cast<JournalChildrenTab*>(screen->currentTab());
        QStringList names;
        if (!t) return names;
        for (const auto& v : t->context().parts->children) names << v.child.fullName;
        return names;
    }
};

} // namespace

TEST_F(JournalScreenTest, WhatEachRoleSeesWithAndWithoutJournals) {
    struct Case {
        const char* name;
        UserRole::Value role;
        bool journals;
        bool newButton;
        bool firstButton;
    };
    // The cases without journals have to come first: once seeded, the journals stay for the rest
    // of the loop.
    const Case cases[] = {
        {"director, none", UserRole::Director, false, true, true},
        {"viewer, none", UserRole::Viewer, false, false, false},
        {"clerk, listed", UserRole::Clerk, true, true, false},
        {"viewer, listed", UserRole::Viewer, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeds on the first listed case only; a second run would insert the same ids again.
        if (c.journals && count(QStringLiteral("group_journals")) == 0) {
            seedTwo();
            // The state outlives the screen and still holds the empty list read by the former
            // cases, so it has to read again.
            state->dataRefreshTick().bump();
        }
        signIn(c.role);
        showScreen();
        // The negation binds before the comparison: "the picker is not hidden" must equal
        // c.journals. hasValue alone would also be true for the old empty list.
        ASSERT_TRUE(waitUntil(
            [&] { return state->groupJournalsList().hasValue() && !screen->picker()->isHidden() == c.journals; }));
        EXPECT_EQ(screen->newJournalButton()->isVisible(), c.newButton);
        EXPECT_EQ(screen->firstJournalButton()->isVisible(), c.firstButton);
        if (c.journals) {
            ASSERT_TRUE(waitReady());
            EXPECT_EQ(screen->picker()->currentText(), QStringLiteral("Alma (2025/2026)"));
            EXPECT_FALSE(state->selectedGroupJournalId().has_value()); // the fallback writes nothing
            EXPECT_EQ(screen->tabBar()->tabText(GroupJournalScreen::ChildrenTab), QStringLiteral("I. Gyermekek (1)"));
        } else {
            EXPECT_TRUE(labelTexts(screen.get()).contains(QStringLiteral("Még nincs megnyitott csoportnapló")));
        }
        // The screen and its deferred deletions are gone before the next sign-in, so each role is
        // checked on a screen built for it.
        screen.reset();
        flushDeletions();
    }
}

TEST_F(JournalScreenTest, NewJournalIsSavedAuditedAndSelected) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    struct Case {
        const char* name;
        const char* group;
        bool created;
    };
    // The blank name comes first because the audit rows are counted in total: 0 after it, then 1
    // after the real name. An entry written for the blank one would show up in both counts.
    const Case cases[] = {{"blank name creates nothing", "   ", false}, {"a name creates one", "Őzike csoport", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = count(QStringLiteral("group_journals"));
        run(screen->createNewJournal());
        QDialog* dialog = waitForDialog(QStringLiteral("newJournalDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* group = dialog->findChild<QLineEdit*>(QStringLiteral("groupNameField"));
        EXPECT_EQ(dialog->focusWidget(), group);
        typeText(group, QString::fromUtf8(c.group));
        // The first educator is left as it is, so the stored participants consist of this one
        // name.
        typeText(dialog->findChild<QLineEdit*>(QStringLiteral("educator2Field")), QStringLiteral("Szűts Éva"));
        ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("confirmButton")));
        // The dialog closes in both cases; a name of three spaces is not reported as an error but
        // just creates no row.
        ASSERT_TRUE(waitUntil([] { return openDialog(QStringLiteral("newJournalDialog")) == nullptr; }));
        EXPECT_EQ(count(QStringLiteral("group_journals")), before + (c.created ? 1 : 0));
        EXPECT_EQ(
            count(QStringLiteral("audit_logs"), QStringLiteral("action = 'CREATE' AND entity_type = 'group_journal'")),
            c.created ? 1 : 0);
        if (c.created) {
            EXPECT_EQ(count(QStringLiteral("group_journals"),
                            QStringLiteral("group_name = 'Őzike csoport' AND startup_participants = 'Szűts Éva'")),
                      1);
            // The picker's text can change before the new journal's lists have arrived, so the
            // children count is read only after the second wait.
            ASSERT_TRUE(waitUntil([&] { return screen->picker()->currentText().startsWith(QStringLiteral("Őzike")); }));
            ASSERT_TRUE(waitReady());
            EXPECT_EQ(screen->tabBar()->tabText(GroupJournalScreen::ChildrenTab), QStringLiteral("I. Gyermekek (0)"));
        }
    }
}

TEST_F(JournalScreenTest, AJournalPickedWhileTheFormerListsAreHeldNeverShowsThem) {
    seedTwo();
    signIn(UserRole::Director);
    // Set before the screen exists, so that its very first read of the children is caught.
    gated->hold(QStringLiteral("listJournalChildren"));
    showScreen();
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("listJournalChildren")) == 1; }));
    screen->tabBar()->setCurrentIndex(GroupJournalScreen::ChildrenTab);
    EXPECT_EQ(screen->currentTab(), nullptr); // waits for A's own lists

    screen->picker()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    Q_EMIT screen->picker()->activated(1);
    EXPECT_EQ(state->selectedGroupJournalId(), QStringLiteral("jB"));
    // Two reads now wait, A's being the older. The releases below go by that order.
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("listJournalChildren")) == 2; }));
    // A's answer lands first: it belongs to a journal no longer picked and is dropped.
    gated->releaseOldest(QStringLiteral("listJournalChildren"));
    // There is no event to wait for when an answer is dropped, so the loop runs long enough for a
    // wrong one to show up.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(screen->currentTab(), nullptr);
    EXPECT_FALSE(screen->partsReady());
    // Only B's read is left, so this answer is the one that may fill the tab.
    gated->releaseOldest(QStringLiteral("listJournalChildren"));
    ASSERT_TRUE(waitReady());
    // The entries keep their order numbers: "Bőze Béla" is 1 and "Bíró Bori" 2, though by name
    // they would stand the other way round.
    EXPECT_EQ(shownChildren(), (QStringList{QStringLiteral("Bőze Béla"), QStringLiteral("Bíró Bori")}));
    EXPECT_EQ(screen->tabBar()->tabText(GroupJournalScreen::ChildrenTab), QStringLiteral("I. Gyermekek (2)"));
}

TEST_F(JournalScreenTest, AnOlderTickNeverOverwritesANewerOne) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    screen->tabBar()->setCurrentIndex(GroupJournalScreen::ChildrenTab);
    // Held only after the first load, so the waiting reads counted below come from the two bumps
    // alone.
    gated->hold(QStringLiteral("listJournalChildren"));
    state->dataRefreshTick().bump(); // read 1: still one child
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("listJournalChildren")) == 1; }));
    addChild(QStringLiteral("a2"), QStringLiteral("Ágh Ábel"));
    addEntry(QStringLiteral("jA"), QStringLiteral("a2"), 1, 2);
    state->dataRefreshTick().bump(); // read 2: two children
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("listJournalChildren")) == 2; }));
    // Released against the order of the requests, so the later read is shown first.
    gated->releaseNewest(QStringLiteral("listJournalChildren"));
    ASSERT_TRUE(waitUntil([&] { return shownChildren().size() == 2; }));
    // Read 1 now arrives last with its single child. If it were taken, the size would fall from 2
    // back to 1.
    gated->releaseAll(QStringLiteral("listJournalChildren"));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shownChildren().size(), 2);
}

TEST_F(JournalScreenTest, ARefreshKeepsTheTabAndWhatWasTyped) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    auto* daily = qobject_cast<JournalDailyTab*>(screen->currentTab());
    ASSERT_TRUE(waitUntil([&] { return !daily->isLoading(); }));
    // Leaves today on purpose: a tab rebuilt by the refresh would start on today again and fail
    // the date check below.
    daily->shiftDay(-3);
    ASSERT_TRUE(waitUntil([&] { return !daily->isLoading(); }));
    const QDate shownDay = daily->date();
    // Kept for comparing the object itself, since a rebuilt row could show the same text in
    // another editor.
    QPlainTextEdit* observations = daily->rows().at(0)->observationsEdit();
    typeText(observations, QStringLiteral("Őszi séta, ügyesen evett"));

    // "Not loading" is also true before the refresh has begun, so the wait asks for a further read
    // as well as for the end of loading.
    const int reads = gated->calls(QStringLiteral("listJournals"));
    state->dataRefreshTick().bump(); // as a change on another machine would
    ASSERT_TRUE(waitUntil([&] {
        return gated->calls(QStringLiteral("listJournals")) > reads && !state->groupJournalsList().isLoading();
    }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(screen->currentTab(), daily);
    EXPECT_EQ(daily->date(), shownDay);
    EXPECT_EQ(daily->rows().at(0)->observationsEdit(), observations);
    EXPECT_EQ(observations->toPlainText(), QStringLiteral("Őszi séta, ügyesen evett"));

    // Leaving the tab (its unsaved text discarded) and coming back starts it afresh.
    screen->tabBar()->setCurrentIndex(GroupJournalScreen::CoverTab);
    ASSERT_TRUE(
        clickDialogButton(waitForDialog(QStringLiteral("unsavedChangesDialog")), QStringLiteral("discardButton")));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<JournalCoverTab*>(screen->currentTab()) != nullptr; }));
    screen->tabBar()->setCurrentIndex(GroupJournalScreen::DailyTab);
    auto* again = qobject_cast<JournalDailyTab*>(screen->currentTab());
    ASSERT_NE(again, nullptr);
    // A sheet that had survived would still show the day three days back.
    EXPECT_EQ(again->date(), QDate::currentDate());
}

TEST_F(JournalScreenTest, AnUnsavedMarkIsAskedAboutBeforeEveryWayOfLeavingTheSheet) {
    enum Way { PreviousDay, PickedDay, OtherEducator, OtherJournal, OtherTab };
    struct Case {
        const char* name;
        Way way;
        const char* button;
    };
    // Each of the five ways of leaving is tried with all three answers, which gives fifteen cases.
    const Case cases[] = {
        {"previous day, discard", PreviousDay, "discardButton"},
        {"previous day, save", PreviousDay, "saveButton"},
        {"previous day, stay", PreviousDay, "stayButton"},
        {"picked day, discard", PickedDay, "discardButton"},
        {"picked day, save", PickedDay, "saveButton"},
        {"picked day, stay", PickedDay, "stayButton"},
        {"educator, discard", OtherEducator, "discardButton"},
        {"educator, save", OtherEducator, "saveButton"},
        {"educator, stay", OtherEducator, "stayButton"},
        {"journal, discard", OtherJournal, "discardButton"},
        {"journal, save", OtherJournal, "saveButton"},
        {"journal, stay", OtherJournal, "stayButton"},
        {"tab, discard", OtherTab, "discardButton"},
        {"tab, save", OtherTab, "saveButton"},
        {"tab, stay", OtherTab, "stayButton"},
    };
    seedTwo();
    signIn(UserRole::Director);
    const QDate today = QDate::currentDate();
    // The subselect ties the mark to today's sheet, so one saved under the day or journal moved to
    // is not mistaken for it when the date differs.
    const QString absentToday = QStringLiteral("child_id = 'a1' AND is_present = 0 AND sheet_id IN (SELECT id FROM "
                                               "daily_journal_sheets WHERE entry_date = '%1')")
                                    .arg(today.toString(Qt::ISODate));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a mark saved by one case would be loaded as already absent in the next and
        // counted there too. The entries go first, as they refer to the sheets by sheet_id.
        job([](db::SqlConnection& conn) {
            conn.exec(QStringLiteral("DELETE FROM daily_child_entries; DELETE FROM daily_journal_sheets"));
        });
        // A case that moved to the other journal leaves jB selected in the shared state.
        state->setSelectedGroupJournalId(QStringLiteral("jA"));
        showScreen();
        ASSERT_TRUE(waitReady());
        auto* daily = qobject_cast<JournalDailyTab*>(screen->currentTab());
        ASSERT_TRUE(waitUntil([&] { return !daily->isLoading(); }));
        // Row 0 is a1, Alma's only child; this one click makes the sheet dirty.
        click(daily->rows().at(0)->absentChip());
        EXPECT_TRUE(state->unsavedChanges().isDirty());
        EXPECT_EQ(daily->saveButton()->text(), QStringLiteral("Mentés *"));

        switch (c.way) {
        case PreviousDay:
            click(daily->previousDayButton());
            break;
        case PickedDay: {
            click(daily->dateButton());
            QDialog* picker = waitForDialog(QStringLiteral("huDatePicker"));
            ASSERT_NE(picker, nullptr);
            auto* typed = picker->findChild<QLineEdit*>(QStringLiteral("pickerDateEdit"));
            typed->setFocus();
            // Yesterday is typed so that the picked day and the previous-day button end on the
            // same date and share one check in moved.
            typeText(typed, HuDateUtils::formatHu(today.addDays(-1).toString(Qt::ISODate)));
            keyClick(typed, Qt::Key_Return);
            break;
        }
        case OtherEducator:
            // On this selector segment 0 is slot 1 and segment 1 is slot 2, unlike the filter of
            // the children tab, which begins with "Mind".
            click(daily->educatorSelector()->segment(1));
            break;
        case OtherJournal:
            screen->picker()->setCurrentIndex(1);
            Q_EMIT screen->picker()->activated(1);
            break;
        case OtherTab:
            screen->tabBar()->setCurrentIndex(GroupJournalScreen::CoverTab);
            break;
        }
        QDialog* question = waitForDialog(QStringLiteral("unsavedChangesDialog"));
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(
            labelTexts(question).join(QLatin1Char('\n')).contains(QStringLiteral("A(z) Napi jelenléti űrlapon")));
        // Nothing has moved while the question is open.
        EXPECT_EQ(screen->currentTab(), daily);
        EXPECT_EQ(daily->date(), today);
        EXPECT_EQ(daily->educatorSlot(), 1);
        EXPECT_EQ(state->selectedGroupJournalId(), QStringLiteral("jA"));
        ASSERT_TRUE(clickDialogButton(question, QString::fromUtf8(c.button)));

        // string_view compares the characters; comparing the two char pointers with == would
        // compare addresses.
        const bool stay = std::string_view(c.button) == "stayButton";
        const bool saved = std::string_view(c.button) == "saveButton";
        // Tells whether the chosen way of leaving took effect. For another journal or tab it asks
        // the state and the screen, because the sheet may be gone by then.
        auto moved = [&] {
            switch (c.way) {
            case PreviousDay:
            case PickedDay:
                return daily->date() == today.addDays(-1);
            case OtherEducator:
                return daily->educatorSlot() == 2;
            case OtherJournal:
                return state->selectedGroupJournalId() == QStringLiteral("jB");
            case OtherTab:
                return qobject_cast<JournalCoverTab*>(screen->currentTab()) != nullptr;
            }
            return false;
        };
        if (stay) {
            // Gives a wrong move time to happen, since staying put cannot be waited for.
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_FALSE(moved());
            EXPECT_EQ(screen->currentTab(), daily);
            // The click or index change had already switched one of these controls, so staying has
            // to set it back as well as keep the sheet.
            EXPECT_EQ(screen->tabBar()->currentIndex(), GroupJournalScreen::DailyTab);
            EXPECT_EQ(screen->picker()->currentIndex(), 0);
            EXPECT_EQ(daily->educatorSelector()->currentIndex(), 0);
            EXPECT_FALSE(daily->rows().at(0)->isPresent()) << "the mark is kept";
            EXPECT_TRUE(daily->hasUnsavedChanges());
            EXPECT_TRUE(state->unsavedChanges().isDirty());
        } else {
            ASSERT_TRUE(waitUntil(moved));
            EXPECT_FALSE(state->unsavedChanges().isDirty());
        }
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // Only "save" writes. After "previous day, save" the sheet shows yesterday, yet the one
        // row must belong to today, where the mark was made.
        EXPECT_EQ(count(QStringLiteral("daily_child_entries"), absentToday), saved ? 1 : 0);
        screen.reset();
        flushDeletions();
        // The state lives on after the screen, and the "stay" cases close a sheet that is still
        // dirty, so closing it must take the registration away.
        EXPECT_FALSE(state->unsavedChanges().isDirty()) << "a closed sheet leaves no registration";
    }
}

TEST_F(JournalScreenTest, AChildAddedElsewhereWaitsUntilTheMarksAreSaved) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    auto* daily = qobject_cast<JournalDailyTab*>(screen->currentTab());
    ASSERT_TRUE(waitUntil([&] { return !daily->isLoading(); }));
    click(daily->rows().at(0)->absentChip());
    addChild(QStringLiteral("a2"), QStringLiteral("Ágh Ábel"));
    addEntry(QStringLiteral("jA"), QStringLiteral("a2"), 1, 2);
    state->dataRefreshTick().bump(); // as another machine's change would
    // The tab's context already has both children while its rows are still the old ones: the new
    // data is taken over at once, the rebuilding of the rows waits.
    ASSERT_TRUE(waitUntil([&] { return daily->context().parts->children.size() == 2; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(daily->rows().size(), 1);
    EXPECT_FALSE(daily->rows().at(0)->isPresent()) << "the unsaved mark stays";

    click(daily->saveButton());
    // Saving is followed by a reload that brings the held-back row. All three conditions are
    // needed, because between the two steps the tab is neither saving nor complete.
    ASSERT_TRUE(waitUntil([&] { return !daily->isSaving() && !daily->isLoading() && daily->rows().size() == 2; }));
    EXPECT_FALSE(daily->rows().at(0)->isPresent());
    EXPECT_FALSE(daily->hasUnsavedChanges());
    EXPECT_EQ(count(QStringLiteral("daily_child_entries"), QStringLiteral("child_id = 'a1' AND is_present = 0")), 1);
}

TEST_F(JournalScreenTest, AJournalReplacedUnderUnsavedMarksAsksFirst) {
    // The shown journal A is replaced by a re-read: deleted elsewhere (the first listed, B, takes
    // its place), or, while nothing was picked, a newer journal C listed before it.
    enum Change { Deleted, NewerListed };
    struct Case {
        const char* name;
        Change change;
        const char* button;
        const char* after; // the journal shown once the question is answered
    };
    // The expected journal follows from the list order: without A the first is B, and with C added
    // the first is C. "Stay" keeps A in both.
    const Case cases[] = {
        {"deleted, discard", Deleted, "discardButton", "jB"},
        {"deleted, save", Deleted, "saveButton", "jB"},
        {"deleted, stay", Deleted, "stayButton", "jA"},
        {"newer listed, discard", NewerListed, "discardButton", "jC"},
        {"newer listed, stay", NewerListed, "stayButton", "jA"},
    };
    seedTwo();
    signIn(UserRole::Director);
    const QString absentA = QStringLiteral("child_id = 'a1' AND is_present = 0 AND sheet_id IN (SELECT id FROM "
                                           "daily_journal_sheets WHERE journal_id = 'jA')");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the former case. A deleted journal is only marked by deleted_at, so clearing that
        // brings jA back, while jC was really inserted and is removed.
        job([](db::SqlConnection& conn) {
            conn.exec(QStringLiteral("DELETE FROM daily_child_entries; DELETE FROM daily_journal_sheets; "
                                     "DELETE FROM group_journals WHERE id = 'jC'; "
                                     "UPDATE group_journals SET deleted_at = NULL"));
        });
        // With A picked, only its deletion can replace it. With nothing picked the screen falls
        // back to the first listed journal, which is A until C arrives.
        state->setSelectedGroupJournalId(c.change == Deleted ? std::optional<QString>(QStringLiteral("jA"))
                                                             : std::nullopt);
        // The state still holds the list of the former case, possibly without A or with C, so it
        // reads again before the new screen uses it.
        state->dataRefreshTick().bump();
        showScreen();
        // partsReady is asked first, so the selected journal is dereferenced only when there is
        // one.
        ASSERT_TRUE(waitUntil([&] { return screen->partsReady() && screen->selectedJournal()->id == "jA"; }));
        auto* daily = qobject_cast<JournalDailyTab*>(screen->currentTab());
        ASSERT_NE(daily, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !daily->isLoading(); }));
        click(daily->rows().at(0)->absentChip());
        ASSERT_TRUE(daily->hasUnsavedChanges());

        // 2026/2027 is newer than A's 2025/2026, so C is listed first and the fallback would move
        // from A to C.
        if (c.change == Deleted)
            runSync(local().deleteJournal(QStringLiteral("jA")));
        else
            addJournal(QStringLiteral("jC"), QStringLiteral("Cica"), QStringLiteral("2026/2027"));
        state->dataRefreshTick().bump(); // as another machine's change would
        QDialog* question = waitForDialog(QStringLiteral("unsavedChangesDialog"));
        ASSERT_NE(question, nullptr);
        // While the question is open the marks stay on screen, on their own journal.
        EXPECT_EQ(screen->currentTab(), daily);
        EXPECT_EQ(daily->context().journal.id, QStringLiteral("jA"));
        EXPECT_FALSE(daily->rows().at(0)->isPresent());
        // The comparison works both ways: the notice must be there for a deleted journal and
        // absent when a newer one was merely listed.
        EXPECT_EQ(
            screen->heldNoticeText().contains(QStringLiteral("„Alma (2025/2026)” csoportnaplót időközben törölték")),
            c.change == Deleted);
        ASSERT_TRUE(clickDialogButton(question, QString::fromUtf8(c.button)));

        const QString after = QString::fromUtf8(c.after);
        // Waits for the sheet of the expected journal with loading and saving both finished. For
        // "stay" this may hold at once, hence the extra event rounds after it.
        ASSERT_TRUE(waitUntil([&] {
            auto* shown = qobject_cast<JournalDailyTab*>(screen->currentTab());
            return shown && shown->context().journal.id == after && !shown->isLoading() && !shown->isSaving();
        }));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        const bool stay = std::string_view(c.button) == "stayButton";
        // The saved mark must land on A's own sheet, even though A is already deleted and B is the
        // one shown.
        EXPECT_EQ(count(QStringLiteral("daily_child_entries"), absentA),
                  std::string_view(c.button) == "saveButton" ? 1 : 0);
        EXPECT_EQ(state->unsavedChanges().isDirty(), stay);
        if (stay) {
            EXPECT_EQ(screen->currentTab(), daily);
            EXPECT_FALSE(daily->rows().at(0)->isPresent()) << "the mark is kept";
            EXPECT_EQ(screen->picker()->currentIndex(), c.change == Deleted ? -1 : 1);
        }
        if (stay && c.change == Deleted) {
            // Nothing more is asked on later re-reads; the deleted journal stays until the marks are saved.
            EXPECT_FALSE(screen->heldNoticeText().isEmpty());
            state->dataRefreshTick().bump();
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
            // No dialog is expected, so the wait is cut short instead of running its usual time.
            EXPECT_EQ(waitForDialog(QStringLiteral("unsavedChangesDialog"), 200), nullptr);
            EXPECT_EQ(screen->currentTab(), daily);
            // Saving ends the reason for holding A, so the screen goes on to B by itself, without
            // asking again.
            click(daily->saveButton());
            ASSERT_TRUE(waitUntil([&] {
                auto* shown = qobject_cast<JournalDailyTab*>(screen->currentTab());
                return shown && shown->context().journal.id == "jB" && !shown->isLoading();
            }));
            EXPECT_EQ(count(QStringLiteral("daily_child_entries"), absentA), 1);
            EXPECT_TRUE(screen->heldNoticeText().isEmpty());
        }
        // Nothing was picked at the start of this case; staying stores A as the picked journal, so
        // the fallback to the first listed one no longer applies.
        if (stay && c.change == NewerListed) {
            EXPECT_EQ(state->selectedGroupJournalId(), QStringLiteral("jA"));
        }
        screen.reset();
        flushDeletions();
        // The next case has to start without any unsaved registration, whichever way this one
        // ended.
        state->unsavedChanges().clear();
    }
}

TEST_F(JournalScreenTest, CoverFollowsStoredChangesWithoutLosingEdits) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    auto* cover = tab<JournalCoverTab>(GroupJournalScreen::CoverTab);
    ASSERT_NE(cover, nullptr);
    // These pointers are used across both refreshes below, so a refresh must update the form in
    // place and not rebuild it. After the change of journal the tab is fetched again.
    auto* educator1 = qobject_cast<QLineEdit*>(cover->field(cover_form::Educator1Name));
    auto* nanny = qobject_cast<QLineEdit*>(cover->field(cover_form::NannyName));
    // Plays a save made on another machine and returns once the screen holds it. The wait goes by
    // updatedAt, so each call needs a new value; with a repeated one it could end on the old
    // journal.
    auto storeElsewhere = [&](const QString& id, const QString& nannyName, const QString& updatedAt) {
        db::GroupJournal j = *runSync(plain->getJournal(id));
        j.nannyName = nannyName;
        j.educator1Name = QStringLiteral("Máshol Mária");
        j.updatedAt = updatedAt;
        runSync(plain->saveJournal(j));
        state->dataRefreshTick().bump();
        return waitUntil([&] {
            const auto s = screen->selectedJournal();
            return s && s->updatedAt == updatedAt && !state->groupJournalsList().isLoading();
        });
    };
    struct Case {
        const char* name;
        bool typeFirst;
        const char* expectedEducator;
        bool warned;
    };
    // In the second case the edited educator keeps its text while the untouched nanny field still
    // follows the store to "Dajka 11", so the protection goes field by field.
    const Case cases[] = {{"clean form follows", false, "Máshol Mária", false},
                          {"typed field stays", true, "Kovács Anna ő", true}};
    // Starting at 10 keeps two digits in the timestamp: the cases use 08:00:10 and 08:00:11.
    int second = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.typeFirst) {
            // setText sets a known start but emits no textEdited. The suffix is typed, so the
            // field is changed the way a user changes it.
            educator1->setText(QStringLiteral("Kovács Anna"));
            typeText(educator1, QStringLiteral(" ő"));
        }
        // Messages still showing are dismissed first, so that the one read below can only come
        // from this case.
        SnackbarHost* host = SnackbarHost::of(screen.get());
        while (host->isShowingMessage()) host->dismiss();
        ASSERT_TRUE(storeElsewhere(QStringLiteral("jA"), QStringLiteral("Dajka %1").arg(second),
                                   QStringLiteral("2025-10-01T08:00:%1.000Z").arg(second)));
        EXPECT_EQ(nanny->text(), QStringLiteral("Dajka %1").arg(second));
        EXPECT_EQ(educator1->text(), QString::fromUtf8(c.expectedEducator));
        EXPECT_EQ(host->currentMessage().startsWith(QStringLiteral("A csoportnapló adatait időközben")), c.warned);
        ++second;
    }
    // Another journal refills every field.
    screen->picker()->setCurrentIndex(1);
    Q_EMIT screen->picker()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return screen->partsReady(); }));
    cover = qobject_cast<JournalCoverTab*>(screen->currentTab());
    EXPECT_EQ(qobject_cast<QLineEdit*>(cover->field(cover_form::GroupName))->text(), QStringLiteral("Bagoly"));
    // storeElsewhere changed only jA, so B still has its seeded educator. The unsaved "Kovács Anna
    // ő" must not be carried over to it.
    EXPECT_EQ(qobject_cast<QLineEdit*>(cover->field(cover_form::Educator1Name))->text(), QStringLiteral("Kovács Anna"));
}

TEST_F(JournalScreenTest, ViewersGetNoEditingControls) {
    seedTwo();
    signIn(UserRole::Viewer);
    showScreen();
    ASSERT_TRUE(waitReady());
    auto* daily = qobject_cast<JournalDailyTab*>(screen->currentTab());
    ASSERT_TRUE(waitUntil([&] { return !daily->isLoading(); }));
    // For a viewer the save, sign, add and new buttons are not created at all, so their getters
    // give null, while marks and fields are there but cannot be changed.
    EXPECT_EQ(daily->saveButton(), nullptr);
    EXPECT_EQ(daily->signButton(), nullptr);
    EXPECT_FALSE(daily->rows().at(0)->absentChip()->isEnabled());
    EXPECT_TRUE(daily->rows().at(0)->observationsEdit()->isReadOnly());
    EXPECT_EQ(tab<JournalChildrenTab>(GroupJournalScreen::ChildrenTab)->addButton(), nullptr);
    // The children tab was opened by the line above, so it is the current one searched here.
    EXPECT_TRUE(screen->currentTab()->findChildren<QAbstractButton*>(QStringLiteral("removeChild")).isEmpty());
    auto* cover = tab<JournalCoverTab>(GroupJournalScreen::CoverTab);
    EXPECT_EQ(cover->saveButton(), nullptr);
    EXPECT_FALSE(cover->field(cover_form::GroupName)->isEnabled());
    // The picker is opened in code although the field is disabled, which checks the value itself
    // and not just the disabled look.
    auto* openedDate = qobject_cast<HuDateField*>(cover->field(cover_form::OpenedDate));
    openedDate->openPicker()->accept(); // a picked date changes nothing for a viewer
    EXPECT_EQ(cover->values()[cover_form::OpenedDate], QStringLiteral("2025-09-01"));
    EXPECT_EQ(tab<JournalCareOrderTab>(GroupJournalScreen::CareOrderTab)->newButton(), nullptr);
    EXPECT_EQ(tab<JournalScheduleTab>(GroupJournalScreen::ScheduleTab)->newSeasonalButton(), nullptr);
    EXPECT_EQ(tab<JournalPeriodicTab>(GroupJournalScreen::PeriodicTab)->newButton(), nullptr);
}

TEST_F(JournalScreenTest, AFailedAuditEntryAfterAWriteStillSelectsAndRefreshes) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    // Only the audit table fails, so the journal row is stored and the error comes after it.
    // Treating that as a failed save would invite a retry and a second journal.
    failWrites(QStringLiteral("audit_logs"));

    run(screen->createNewJournal());
    QDialog* dialog = waitForDialog(QStringLiteral("newJournalDialog"));
    ASSERT_NE(dialog, nullptr);
    typeText(dialog->findChild<QLineEdit*>(QStringLiteral("groupNameField")), QStringLiteral("Őzike"));
    ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("confirmButton")));
    ASSERT_TRUE(waitUntil([] { return openDialog(QStringLiteral("newJournalDialog")) == nullptr; }));
    // The year was not typed, so the picker shows the dialog's default, which is the current
    // academic year.
    ASSERT_TRUE(waitUntil([&] {
        return screen->picker()->currentText() ==
               QStringLiteral("Őzike (") + GroupJournalConstants::currentAcademicYearLabel() + QLatin1Char(')');
    }));
    EXPECT_TRUE(SnackbarHost::of(screen.get())->currentMessage().startsWith(QStringLiteral("Hiba: ")));

    // The cover's save: stored, the form's journal refreshed, the failure told.
    ASSERT_TRUE(waitReady());
    auto* cover = tab<JournalCoverTab>(GroupJournalScreen::CoverTab);
    auto* nanny = qobject_cast<QLineEdit*>(cover->field(cover_form::NannyName));
    typeText(nanny, QStringLiteral("Dajka Dóra"));
    cover->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->selectedJournal()->nannyName == QStringLiteral("Dajka Dóra"); }));
    // Neither of the two saves could write its audit entry, yet both changes are stored.
    EXPECT_EQ(count(QStringLiteral("audit_logs")), 0);
    EXPECT_EQ(nanny->text(), QStringLiteral("Dajka Dóra"));
}

TEST_F(JournalScreenTest, TheFullJournalPrintsOnlyThePickedJournalsOwnLists) {
    seedTwo();
    signIn(UserRole::Viewer); // printing is open to every role
    // Records the requested prints and previews, so the test can compare their names and contents
    // without a printer or a viewer.
    auto documents = std::make_shared<RecordingDocumentServices>();
    state->setDocumentServices(documents);
    gated->hold(QStringLiteral("listJournalChildren"));
    showScreen();
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("listJournalChildren")) == 1; }));
    Button* print = screen->fullJournalPdfButton();
    // The button is shown as soon as there is a journal but stays disabled until its lists have
    // come, hence the two separate checks.
    ASSERT_TRUE(waitUntil([&] { return print->isVisible(); }));
    EXPECT_FALSE(print->isEnabled());
    // Frees the reads now waiting but keeps holding new ones. The journal picked later is
    // therefore held again without another call to hold.
    gated->releaseAll(QStringLiteral("listJournalChildren"));
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(print->isEnabled());
    // A picture is saved only when the environment variable names a folder; the checks do not
    // depend on it.
    if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        screen->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath("journal_print_viewer.png"));
    }
    print->click();
    ASSERT_TRUE(waitUntil([&] { return documents->lastFullJournal.has_value(); }));
    // The slash in "2025/2026" becomes a hyphen in the file name, where it would separate folders,
    // and stays in the title.
    EXPECT_EQ(documents->previews,
              QStringList{QStringLiteral("csoportnaplo_Alma_2025-2026.pdf | Csoportnapló – Alma (2025/2026)")});
    EXPECT_EQ(documents->calls, QStringList{QStringLiteral("journal jA children 1 orders 0 schedules 0 records 0")});
    EXPECT_EQ(documents->lastFullJournal->nurseryName, QStringLiteral("–"));

    // Another journal picked while its lists are held: no print of the former lists under its name.
    screen->picker()->setCurrentIndex(1);
    Q_EMIT screen->picker()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting(QStringLiteral("listJournalChildren")) == 1; }));
    EXPECT_FALSE(print->isEnabled());
    // A click on a disabled button does nothing in Qt, so the number of recorded calls must stay
    // at 1.
    print->click();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(documents->calls.size(), 1);
    // New reads pass from here on, and the next line frees the one already waiting; both are
    // needed before the button can come back.
    gated->stopHolding(QStringLiteral("listJournalChildren"));
    gated->releaseAll(QStringLiteral("listJournalChildren"));
    ASSERT_TRUE(waitUntil([&] { return print->isEnabled(); }));
    print->click();
    ASSERT_TRUE(waitUntil([&] { return documents->calls.size() == 2; }));
    // Two children is Bagoly's own count; Alma's list printed under this name would give 1.
    EXPECT_EQ(documents->calls.last(), QStringLiteral("journal jB children 2 orders 0 schedules 0 records 0"));
    EXPECT_EQ(documents->lastFullJournal->journal.groupName, QStringLiteral("Bagoly"));
    EXPECT_EQ(documents->previews.last(),
              QStringLiteral("csoportnaplo_Bagoly_2024-2025.pdf | Csoportnapló – Bagoly (2024/2025)"));
    EXPECT_EQ(count(QStringLiteral("audit_logs")), 0);
}

// An entry whose educator slot is neither 1 nor 2 (an imported or older row) counts once, in "Mind".
TEST_F(JournalScreenTest, TheEducatorFilterCountsEachChildOnce) {
    addJournal(QStringLiteral("jA"), QStringLiteral("Alma"), QStringLiteral("2025/2026"));
    // With these slots "Mind" shows 4 and each educator 1. The children with slots 0 and 3 belong
    // to neither, so the educators' counts need not add up to the total.
    const qint64 slots[] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        const QString id = QStringLiteral("k%1").arg(i);
        addChild(id, QStringLiteral("Gyermek %1").arg(i));
        addEntry(QStringLiteral("jA"), id, slots[i], i + 1);
    }
    signIn(UserRole::Viewer);
    showScreen();
    ASSERT_TRUE(waitReady());
    auto* t = tab<JournalChildrenTab>(GroupJournalScreen::ChildrenTab);
    SegmentedSelector* filter = t->filterSelector();
    const struct {
        QString label;
        int cards;
    } segments[] = {
        {QStringLiteral("Mind (4)"), 4}, {QStringLiteral("Kovács Anna (1)"), 1}, {QStringLiteral("Szabó Éva (1)"), 1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(filter->label(i), segments[i].label);
        click(filter->segment(i));
        // Carries out the deferred deletions left by the change of segment before the cards are
        // counted.
        flushDeletions();
        EXPECT_EQ(t->cards().size(), segments[i].cards);
    }
}

// After a first good read, a failed re-read keeps the picker and the tabs, and tells why the list
// may be old, until a read goes well again.
TEST_F(JournalScreenTest, AFailedReReadKeepsTheListAndSaysSo) {
    seedTwo();
    signIn(UserRole::Director);
    showScreen();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(screen->refreshErrorText(), QString());

    // Renaming the table makes reading the journals fail without losing a row, so renaming it back
    // restores the same list.
    job([](db::SqlConnection& c) {
        c.exec(QStringLiteral("ALTER TABLE group_journals RENAME TO group_journals_away"));
    });
    state->dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return !screen->refreshErrorText().isEmpty(); }));
    EXPECT_TRUE(screen->refreshErrorText().startsWith(
        QStringLiteral("A lista frissítése nem sikerült, a legutóbb betöltött csoportnaplók láthatók. Hiba: ")));
    EXPECT_TRUE(screen->picker()->isVisible());
    EXPECT_EQ(screen->picker()->currentText(), QStringLiteral("Alma (2025/2026)"));
    // The failure is told in the refresh text alone; the header status stays empty because there
    // is still a list to show.
    EXPECT_EQ(screen->headerStatusText(), QString());
    EXPECT_NE(screen->currentTab(), nullptr);

    job([](db::SqlConnection& c) {
        c.exec(QStringLiteral("ALTER TABLE group_journals_away RENAME TO group_journals"));
    });
    state->dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return screen->refreshErrorText().isEmpty(); }));
    EXPECT_EQ(screen->picker()->count(), 2);
}

TEST_F(JournalScreenTest, HeaderButtonsKeepTheirWholeTextsOnLaptopWidths) {
    // A named local, so it lives through all three widths; the size hints compared below depend on
    // the style and fonts in use.
    const InstalledTheme theme;
    seedTwo();
    signIn(UserRole::Director);
    for (const int window : {1366, 1320, 1280}) {
        SCOPED_TRACE(window);
        // The given widths are those of the whole window. The screen gets what the sidebar leaves,
        // so 1366 becomes 1366 less kSidebarWidth.
        showScreen(window - AppShell::kSidebarWidth, 700);
        ASSERT_TRUE(waitReady());
        QCoreApplication::processEvents();
        for (QWidget* button : {static_cast<QWidget*>(screen->fullJournalPdfButton()),
                                static_cast<QWidget*>(screen->newJournalButton())}) {
            SCOPED_TRACE(qobject_cast<QPushButton*>(button)->text().toStdString());
            // A button narrower than its size hint would have its text cut.
            EXPECT_GE(button->width(), button->sizeHint().width());
            // Being wide enough is not sufficient: the button's right edge, converted to the
            // screen's coordinates, must also lie within the screen.
            EXPECT_LE(button->mapTo(screen.get(), QPoint(button->width(), 0)).x(), screen->width());
        }
        screen.reset();
        flushDeletions();
    }
}
