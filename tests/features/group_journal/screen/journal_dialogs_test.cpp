/*
 * Drives the editors of the journal tabs through their real dialogs and checks what reaches the
 * database. A test starts an editor task with run, finds the dialog by its object name, fills it,
 * and presses confirm through confirmAndWait, which returns on a closed dialog or on an error
 * text. Write failures are switched on and off per table between two presses of the same button.
 * Changes stored past the screen become visible to it only after a bump of the refresh tick, so
 * those tests bump and then wait for the lists.
 */
#include "features/group_journal/journal_screen_fixture.h"

#include "core/widgets/button.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/segmented_selector.h"
#include "features/group_journal/journal_task.h"
#include "features/group_journal/models/care_order_item.h"
#include "features/group_journal/models/schedule_row_item.h"
#include "features/group_journal/tabs/journal_care_order_tab.h"
#include "features/group_journal/tabs/journal_children_tab.h"
#include "features/group_journal/tabs/journal_periodic_tab.h"
#include "features/group_journal/tabs/journal_schedule_tab.h"
#include <QPushButton>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <functional>

using namespace nidora;
using namespace nidora::test;

namespace {

// The editor task ends only after its dialog is answered, so it is started and left running;
// waiting for it here would keep the test from ever pressing a button.
void run(QCoro::Task<void> task) {
    startJournalTask(nullptr, std::move(task));
}

// Both children sit in educator slot 1, with order numbers 1 and 2. So children[0] is "Őri Ödön",
// and slot 2 is empty until a test fills it.
struct JournalDialogsTest : JournalScreenFixture {
    void SetUp() override {
        JournalScreenFixture::SetUp();
        addJournal(QStringLiteral("j1"), QStringLiteral("Katica"), QStringLiteral("2025/2026"));
        addChild(QStringLiteral("c1"), QStringLiteral("Őri Ödön"));
        addChild(QStringLiteral("c2"), QStringLiteral("Ürge Ülő"));
        addEntry(QStringLiteral("j1"), QStringLiteral("c1"), 1, 1);
        addEntry(QStringLiteral("j1"), QStringLiteral("c2"), 1, 2);
        signIn(UserRole::Director);
        showScreen();
        // A fatal failure in SetUp keeps the test body from running, so the tests may index the
        // children list without waiting first.
        ASSERT_TRUE(waitReady());
    }
    // Clicks the confirming button; returns once the dialog closed (null) or shows a failure.
    FormDialog* confirmAndWait(QDialog* dialog) {
        // The closed dialog may be deleted while the wait runs. The QPointer then turns null, so
        // the condition never reads errorText from a dead object, and the caller gets null.
        QPointer<FormDialog> form = qobject_cast<FormDialog*>(dialog);
        // Copied before the click, since the dialog may no longer exist when the name is looked
        // up.
        const QString name = dialog->objectName();
        clickDialogButton(dialog, QStringLiteral("confirmButton"));
        // The result of the wait is not passed on: after a timeout the method returns as usual,
        // and the caller's own checks have to notice.
        waitUntil([&] { return openDialog(name) == nullptr || (form && !form->errorText().isEmpty()); });
        return form;
    }
};

} // namespace

TEST_F(JournalDialogsTest, AFailedWriteKeepsTheDialogOpenAndARetryStoresOneRow) {
    // The table is used both for failing the write and for counting the result, so it must be the
    // one the dialog's row lands in. What fill types must be recognisable in the stored condition.
    struct Case {
        const char* name;
        const char* table;
        const char* dialog;
        std::function<void()> open;
        std::function<void(QDialog*)> fill;
        const char* stored; // the row the retry writes
    };
    // The open functions look their tab up when the case runs, not when this array is built, so
    // each one works on the tab and lists as the former case left them.
    const Case cases[] = {
        {"child edit", "group_journal_children", "editChildDialog",
         [&] {
             auto* t = tab<JournalChildrenTab>(GroupJournalScreen::ChildrenTab);
             run(t->editEntry(t->context().parts->children[0]));
         },
         [](QDialog* d) { typeText(d->findChild<QLineEdit*>(QStringLiteral("nicknameField")), QStringLiteral("Ödi")); },
         "nickname = 'Ödi'"},
        {"care order", "care_order_versions", "careOrderDialog",
         [&] { run(tab<JournalCareOrderTab>(GroupJournalScreen::CareOrderTab)->openEditor(std::nullopt)); },
         [](QDialog* d) {
             typeText(d->findChild<QLineEdit*>(QStringLiteral("rowReason0")), QStringLiteral("legkisebb"));
         },
         "items_json LIKE '%legkisebb%'"},
        {"schedule", "group_schedules", "scheduleDialog",
         [&] { run(tab<JournalScheduleTab>(GroupJournalScreen::ScheduleTab)->openEditor(std::nullopt, false)); },
         [](QDialog* d) {
             auto* months = d->findChild<QLineEdit*>(QStringLiteral("monthsField"));
             // Moves the cursor to the end without selecting, so the typed text is appended: the
             // prefilled "szeptember–november" plus " ősz" gives the label expected below.
             months->end(false);
             typeText(months, QStringLiteral(" ősz"));
         },
         "months_label = 'szeptember–november ősz'"},
        {"periodic", "group_periodic_records", "periodicDialog",
         [&] { run(tab<JournalPeriodicTab>(GroupJournalScreen::PeriodicTab)->openEditor(std::nullopt)); },
         [](QDialog* d) {
             typeText(d->findChild<QLineEdit*>(QStringLiteral("titleField")), QStringLiteral("Ügyelet"));
         },
         "title_or_participants = 'Ügyelet'"},
        // Last: the new journal becomes the selected one.
        {"new journal", "group_journals", "newJournalDialog", [&] { run(screen->createNewJournal()); },
         [](QDialog* d) {
             typeText(d->findChild<QLineEdit*>(QStringLiteral("groupNameField")), QStringLiteral("Őzike"));
         },
         "group_name = 'Őzike'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QString::fromUtf8(c.table);
        c.open();
        QDialog* dialog = waitForDialog(QString::fromUtf8(c.dialog));
        ASSERT_NE(dialog, nullptr);
        c.fill(dialog);
        // Armed only after the dialog is open and filled, so the failure hits the write started by
        // the confirm button.
        failWrites(table);
        FormDialog* form = confirmAndWait(dialog);
        // It must be the same object, not a reopened dialog. This also guarantees that form is
        // still alive for the next check.
        ASSERT_EQ(openDialog(QString::fromUtf8(c.dialog)), dialog);
        EXPECT_EQ(form->errorText(), QStringLiteral("Hiba: Adatbázishiba: A lemez megtelt."));
        healWrites(table);
        // Nothing is filled in again before this second press, so the matching row also proves
        // that the dialog kept its input.
        confirmAndWait(dialog);
        ASSERT_EQ(openDialog(QString::fromUtf8(c.dialog)), nullptr);
        // Exactly one: zero would mean a lost retry, two that the failed attempt had left a row as
        // well.
        EXPECT_EQ(count(table, QString::fromUtf8(c.stored)), 1);
        // The next case takes its tab and data from the screen, so the re-read caused by this
        // write has to be over.
        ASSERT_TRUE(waitReady());
    }
}

TEST_F(JournalDialogsTest, AFailedRemovalKeepsTheChild) {
    auto* t = tab<JournalChildrenTab>(GroupJournalScreen::ChildrenTab);
    run(t->removeEntry(t->context().parts->children[0]));
    QDialog* dialog = waitForDialog(QStringLiteral("removeChildDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(labelTexts(dialog).join(' ').contains(QStringLiteral("Eltávolítod \"Őri Ödön\" gyermeket")));
    failWrites(QStringLiteral("group_journal_children"));
    confirmAndWait(dialog);
    EXPECT_EQ(openDialog(QStringLiteral("removeChildDialog")), dialog);
    healWrites(QStringLiteral("group_journal_children"));
    confirmAndWait(dialog);
    // Both children were counted before, so the text goes from "(2)" to "(1)". It follows the
    // re-read, hence a wait instead of a direct check.
    ASSERT_TRUE(waitUntil([&] { return screen->tabBar()->tabText(1) == QStringLiteral("I. Gyermekek (1)"); }));
    EXPECT_EQ(count(QStringLiteral("children"), QStringLiteral("id = 'c1'")), 1); // the register keeps the child
}

TEST_F(JournalDialogsTest, AddingFromTheRegisterCountsTheSlotAndSearches) {
    addChild(QStringLiteral("c3"), QStringLiteral("Zöld Zoé"), QStringLiteral("2023-05-20"),
             QStringLiteral("123 456 789"));
    addChild(QStringLiteral("c4"), QStringLiteral("Kék Kata"));
    auto* t = tab<JournalChildrenTab>(GroupJournalScreen::ChildrenTab);
    // Segment 0 is "Mind" and segment 1 the first educator, so index 2 selects slot 2.
    t->filterSelector()->segment(2)->click(); // the second educator: preselected in the dialog
    run(t->addFromRegister());
    QDialog* dialog = waitForDialog(QStringLiteral("addChildDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("candidateList"));
    // The search hides items instead of removing them, so list->count() stays 2 and only the items
    // not hidden tell the result.
    auto visible = [list] {
        int n = 0;
        for (int i = 0; i < list->count(); ++i) n += list->item(i)->isHidden() ? 0 : 1;
        return n;
    };
    EXPECT_EQ(list->count(), 2); // children of the journal are never offered
    auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("searchField"));
    // The search runs against the spaced form: "123" is found in "123 456 789", while "456789"
    // spans a gap and finds nothing.
    typeText(search, QStringLiteral("123"));
    EXPECT_EQ(visible(), 1);
    search->clear();
    typeText(search, QStringLiteral("456789"));
    EXPECT_EQ(visible(), 0);
    search->clear();
    // Capitals must find "Zöld Zoé", the accented letter included.
    typeText(search, QStringLiteral("ZÖLD"));
    ASSERT_EQ(visible(), 1);
    // Hidden rows keep their index, so the visible one has to be looked for rather than taken as
    // row 0.
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden()) list->setCurrentRow(i);
    confirmAndWait(dialog);
    // Order numbers run per slot: the journal already has two entries, but both are in slot 1, so
    // the first child of slot 2 gets 1.
    EXPECT_EQ(
        count(QStringLiteral("group_journal_children"),
              QStringLiteral("child_id = 'c3' AND educator_slot = 2 AND order_number = 1 AND adaptation_days = 10")),
        1);
}

TEST_F(JournalDialogsTest, SchedulesDropBlankRowsAndPeriodicKeepsHiddenFields) {
    run(tab<JournalScheduleTab>(GroupJournalScreen::ScheduleTab)->openEditor(std::nullopt, true));
    QDialog* dialog = waitForDialog(QStringLiteral("scheduleDialog"));
    ASSERT_NE(dialog, nullptr);
    clickDialogButton(dialog, QStringLiteral("addRowButton"));
    const auto times = dialog->findChildren<QLineEdit*>(QStringLiteral("timeRange"));
    const auto activities = dialog->findChildren<QLineEdit*>(QStringLiteral("activity"));
    // Six template rows and the one just added.
    ASSERT_EQ(times.size(), 7);
    times[0]->clear();
    // A row is blank when its time is empty and its activity holds only spaces, so 7 rows become
    // 6. The added row stays because it still has its default time.
    activities[0]->setText(QStringLiteral("   "));
    confirmAndWait(dialog);
    const auto schedules = runSync(plain->listSchedules(QStringLiteral("j1")));
    ASSERT_EQ(schedules.size(), 1u);
    const auto rows = ScheduleRowItem::decodeList(schedules[0].rowsJson);
    ASSERT_EQ(rows.size(), 6u); // five of the template and the untouched new row
    EXPECT_EQ(rows.back().timeRange, QStringLiteral("00:00 – 00:00"));
    EXPECT_EQ(schedules[0].season, QStringLiteral("egyéni_12ho"));
    EXPECT_FALSE(schedules[0].childId.has_value());

    // The record is stored directly, then opened and confirmed with nothing changed. Its notes,
    // responsible person and category must come through that round trip as they were.
    db::GroupPeriodicRecord visit;
    visit.id = QStringLiteral("v1");
    visit.journalId = QStringLiteral("j1");
    visit.sectionType = QStringLiteral("official_visit");
    visit.recordDate = QStringLiteral("2025-10-01");
    visit.category = QStringLiteral("Régi látogatásfajta");
    visit.tasksOrNotes = QStringLiteral("régi feladat");
    visit.responsible = QStringLiteral("régi felelős");
    visit.createdAt = visit.updatedAt = QStringLiteral("2025-10-01T08:00:00.000Z");
    runSync(plain->savePeriodicRecord(visit));
    state->dataRefreshTick().bump();
    auto* periodic = tab<JournalPeriodicTab>(GroupJournalScreen::PeriodicTab);
    ASSERT_TRUE(waitUntil([&] { return periodic->context().parts->periodicRecords.size() == 1; }));
    run(periodic->openEditor(visit));
    dialog = waitForDialog(QStringLiteral("periodicDialog"));
    ASSERT_NE(dialog, nullptr);
    confirmAndWait(dialog);
    EXPECT_EQ(count(QStringLiteral("group_periodic_records"),
                    QStringLiteral("tasks_or_notes = 'régi feladat' AND responsible = 'régi felelős' AND "
                                   "category = 'Régi látogatásfajta'")),
              1);
}

TEST_F(JournalDialogsTest, AnEarlierVersionIsListedBelowAndTheNewOneStaysPicked) {
    auto* t = tab<JournalCareOrderTab>(GroupJournalScreen::CareOrderTab);
    for (const char* reason : {"első", "második"}) {
        // The first round passes no version, the second passes "első". Each confirm adds a version
        // instead of overwriting the one it started from, which the total of 3 below relies on.
        run(t->openEditor(t->shownVersion()));
        QDialog* dialog = waitForDialog(QStringLiteral("careOrderDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("reasonField"));
        field->setText(QString::fromUtf8(reason));
        confirmAndWait(dialog);
        // The next round starts from the shown version, so it must not begin before the new one is
        // picked.
        ASSERT_TRUE(waitUntil(
            [&] { return t->shownVersion() && t->shownVersion()->changeReason == QString::fromUtf8(reason); }));
    }
    // An older date of effect: listed after the current one, shown because it was just made.
    auto versions = runSync(plain->listCareOrderVersions(QStringLiteral("j1")));
    // A copy of a stored version keeps its items and journal; the new id makes it a separate row.
    db::CareOrderVersion older = versions.front();
    older.id = QStringLiteral("older");
    older.effectiveDate = QStringLiteral("2020-01-01");
    runSync(plain->saveCareOrderVersion(older));
    state->dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return t->versions().size() == 3; }));
    EXPECT_EQ(t->versions().front().changeReason, QStringLiteral("második")); // same day: created later first
    EXPECT_EQ(t->versions().back().id, QStringLiteral("older"));
    // One item for each of the two children, although only the reason field was filled in.
    EXPECT_EQ(CareOrderItem::decodeList(t->versions().front().itemsJson).size(), 2u);
}
