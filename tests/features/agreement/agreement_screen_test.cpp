/*
 * Drives the agreement page as a user does and reads the outcome from the database, the audit
 * entries, the dirty flag and the noted snackbars. Most edits take one path: choose() makes the
 * form dirty, the save button writes the child, the enrollment and an audit entry, and a refresh
 * tick reads the data again. Failing calls, held calls and a second repository on the same file
 * disturb that path at chosen points. Fees and documents have tests of their own on the same
 * fixture. Where the page is mounted several times, the database is kept between the rounds, so
 * counts are often taken as differences.
 */
#include "features/agreement/agreement_fixture.h"

#include "core/network/ui/optimistic_conflict_dialog.h"
#include "core/templates/document_template_registry.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/hu_date_field.h"
#include "support/ui/combo_popup.h"
#include "support/ui/installed_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace nidora::test {
namespace {

using Kind = agreement::AgreementDocument::Kind;

// kStored is the status written by seed() and kMine the one picked on the page. They must differ
// for an edit to change anything.
const QString kStored = QStringLiteral("Várólistás");
const QString kMine = QStringLiteral("Felvételt nyert");
const QString kOtherMother = QStringLiteral("Másik Anna");

// Notes when the task has ended.
QCoro::Task<void> noting(QCoro::Task<void> task, bool* done) {
    // The task is a parameter by value, so it lives in this coroutine until it has ended. The flag
    // is reached through a pointer and has to outlive the coroutine.
    co_await std::move(task);
    *done = true;
}

// Adds the writes of another workstation and short ways to the widgets in use. The accessors
// search the page at each call, because a pointer from an earlier mount() dies with its page.
class AgreementScreenTest : public AgreementFixture {
protected:
    QComboBox* statusBox() { return find<QComboBox>(QStringLiteral("agreementStatus")); }
    QPushButton* saveButton() { return find<QPushButton>(QStringLiteral("agreementSave")); }

    // Another workstation saves the child's mother's name.
    void otherSavesChild() {
        // Starts from the row stored now and gives it a new timestamp, so a page that loaded the
        // child earlier holds an older version and its next save meets a conflict.
        auto row =
            agreement::childRowForSave(stored().child, kStored, QStringLiteral("2025-02-02"), HuDateUtils::nowUtcIso());
        row.mothersName = kOtherMother;
        runSync(other->saveChild(row));
    }
    // Back to the seeded status and mother's name, as a new stored version.
    void resetChild() {
        auto row =
            agreement::childRowForSave(stored().child, kStored, QStringLiteral("2025-01-01"), HuDateUtils::nowUtcIso());
        row.mothersName = QStringLiteral("Nagy Ilona");
        runSync(other->saveChild(row));
        // The write went past the state, so a tick makes it read the row again. A page mounted
        // afterwards then starts from the seeded values.
        state->dataRefreshTick().bump();
        waitUntil([&] { return !state->selectedChildAggregate().isLoading(); });
    }
    QStringList metaValues() {
        QStringList out;
        QWidget* line = find<QWidget>(QStringLiteral("agreementMetaLine"));
        // isVisibleTo() asks whether a label would show if the line did, so hidden labels are left
        // out without the result depending on the line itself being visible.
        for (QLabel* l : line->findChildren<QLabel*>())
            if (!l->text().isEmpty() && l->isVisibleTo(line)) out << l->text();
        return out;
    }
};

// Six rounds: three answers to the conflict dialog, each once with the other workstation's change
// not yet read by the page and once with it read.
TEST_F(AgreementScreenTest, ConflictAnswersWithAndWithoutTheRefreshArrived) {
    // The order must match the buttons array below, which is indexed by the answer.
    enum Answer { Reload, Overwrite, Cancel };
    struct Case {
        const char* name;
        Answer answer;
        // Whether the page has re-read the other workstation's row before the user saves. The
        // dialog is expected either way, since the edited form was filled from the version before
        // it.
        bool refreshArrived;
        QString storedStatus;
        QString storedMother;
        bool dirtyAfter;
        QString shownStatus;
        // UPDATE entries the round adds: one for an overwrite, none for a reload or a cancel.
        size_t updates;
    } cases[] = {
        {"reload", Reload, false, kStored, kOtherMother, false, kStored, 0},
        {"reload after refresh", Reload, true, kStored, kOtherMother, false, kStored, 0},
        {"overwrite", Overwrite, false, kMine, QStringLiteral("Nagy Ilona"), false, kMine, 1},
        // The refreshed aggregate is the base of the overwrite: only the form's values replace.
        {"overwrite after refresh", Overwrite, true, kMine, kOtherMother, false, kMine, 1},
        {"cancel", Cancel, false, kStored, kOtherMother, true, kMine, 0},
        {"cancel after refresh", Cancel, true, kStored, kOtherMother, true, kMine, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetChild();
        // The entries of earlier rounds stay in the table, so the round is judged by the
        // difference.
        const size_t updatesBefore = audits(QStringLiteral("UPDATE")).size();
        mount();
        choose(statusBox(), kMine);
        ASSERT_TRUE(screen->form().dirty);
        otherSavesChild();
        if (c.refreshArrived) {
            bumpAndSettle();
            // The line of plain values follows the re-read, while the edited form below keeps the
            // user's choice.
            EXPECT_TRUE(metaValues().contains(kOtherMother));
            EXPECT_TRUE(screen->form().dirty);
            EXPECT_EQ(statusBox()->currentText(), kMine);
        }
        click(saveButton());
        QDialog* dialog = waitForDialog(QStringLiteral("optimisticConflictDialog"));
        ASSERT_NE(dialog, nullptr);
        const char* buttons[] = {"conflictReload", "conflictOverwrite", "conflictCancel"};
        clickDialogButton(dialog, QString::fromLatin1(buttons[c.answer]));
        settle();
        // The box can change a little after settle() has returned, so the expected text is waited
        // for before the checks.
        waitUntil([&] { return statusBox()->currentText() == c.shownStatus; }, 5000);
        const ChildAggregate now = stored();
        EXPECT_EQ(now.child.status, c.storedStatus);
        // The mother's name is not edited here, so it shows which copy an overwrite started from.
        // The older copy brings the seeded name back, the refreshed one keeps the other
        // workstation's.
        EXPECT_EQ(now.child.mothersName, c.storedMother);
        EXPECT_EQ(screen->form().dirty, c.dirtyAfter);
        EXPECT_EQ(state->unsavedChanges().isDirty(), c.dirtyAfter);
        EXPECT_EQ(statusBox()->currentText(), c.shownStatus);
        EXPECT_EQ(audits(QStringLiteral("UPDATE")).size() - updatesBefore, c.updates);
        // After a cancel the form is still dirty. The page and the flag are both dropped, or the
        // next round would begin with this one's edit.
        screen.reset();
        state->unsavedChanges().clear();
    }
}

TEST_F(AgreementScreenTest, SaveWritesChildEnrollmentAndOneEntryAndADoublePressSavesOnce) {
    mount();
    choose(statusBox(), kMine);
    choose(find<QComboBox>(QStringLiteral("agreementNursery")),
           QStringLiteral("Mókus Bölcsőde (4026 Debrecen, Fő utca 2.)"));
    // The line follows the dropdown at once, before anything is saved.
    EXPECT_TRUE(metaValues().contains(QStringLiteral("Mókus Bölcsőde")));
    QPushButton* save = saveButton();
    // The star in the label marks unsaved edits.
    EXPECT_EQ(save->text(), QStringLiteral("Mentés *"));
    click(save);
    click(save); // the button is still there while the first save runs
    settle();
    EXPECT_EQ(openDialog(QStringLiteral("optimisticConflictDialog")), nullptr);
    const auto updates = audits(QStringLiteral("UPDATE"));
    // Both presses together leave one entry; a second save would have added another or run into a
    // conflict with the first.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].entityType, "agreement");
    EXPECT_EQ(updates[0].entityId, childId);
    // 42 is the legacyId that seed() gives the child.
    EXPECT_EQ(updates[0].entityLabel, "Kiss Őszike (#42)");
    EXPECT_EQ(updates[0].details, "Megállapodás adatai mentve (státusz: Felvételt nyert)");
    const ChildAggregate now = stored();
    EXPECT_EQ(now.child.status, kMine);
    EXPECT_EQ(now.child.modifiedDate, HuDateUtils::todayIso());
    EXPECT_EQ(now.child.mothersName, "Nagy Ilona");
    EXPECT_EQ(now.enrollment->assignedNurseryId, "n2");
    // The second choice points to a deleted nursery. The save changes the assigned nursery and
    // carries this reference over.
    EXPECT_EQ(now.enrollment->choice2NurseryId, "n3");
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    EXPECT_TRUE(snackbars.contains(QStringLiteral("Megállapodás adatai mentve.")));
    // The next save expects what this one wrote: no conflict with itself.
    choose(statusBox(), kStored);
    click(saveButton());
    settle();
    EXPECT_EQ(openDialog(QStringLiteral("optimisticConflictDialog")), nullptr);
    EXPECT_EQ(stored().child.status, kStored);
}

// From the choice of another child until its data lands the page shows neither child and offers
// nothing to act on; a save of what is stored then writes no row and no entry.
TEST_F(AgreementScreenTest, AnotherChildIsHiddenUntilItsDataLandsAndAnUnchangedSaveWritesNothing) {
    auto second = db::ChildrenCompanion::insert(QStringLiteral("child-2"), QStringLiteral("Tóth Bence"), kThen, kThen);
    second.status = kStored;
    runSync(other->saveChild(second));
    mount();
    const QString read = QStringLiteral("getChildAggregate");
    // From here reads of the aggregate stop at the gate, so the page can be examined while its
    // data is under way.
    main->gate.hold(read);
    const QString actions[] = {QStringLiteral("agreementSave"), QStringLiteral("doc_pages12"),
                               QStringLiteral("doc_pages36"), QStringLiteral("feeAdd")};
    const auto actionsShown = [&](bool expected) {
        for (const QString& name : actions) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(find(name)->isVisible(), expected);
        }
    };
    // An edit to the first child is left pending on purpose: the switch below must neither save it
    // nor carry it over.
    choose(statusBox(), kMine);
    ASSERT_TRUE(state->unsavedChanges().isDirty());
    // feeAdd is on this tab, and isVisible() is false for a widget on a tab behind, so the tab has
    // to be in front for the checks.
    find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(2);

    // A re-read of the same child keeps the page.
    state->dataRefreshTick().bump();
    // One waiting read proves that the re-read has begun, so the next check sees the page in the
    // middle of it.
    ASSERT_TRUE(waitUntil([&] { return main->gate.waiting(read) == 1; }));
    actionsShown(true);

    state->setSelectedChildId(QStringLiteral("child-2"));
    EXPECT_TRUE(find(QStringLiteral("agreementProgress"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("agreementChildName"))->isVisible());
    actionsShown(false);
    // When the variable names a folder, pictures of the page are saved there. Unset or empty,
    // those steps are skipped.
    const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        AppTheme::install(*qApp);
        screen->resize(1366, 768);
        screen->grab().save(folder + "/agreement_switching.png");
    }

    // Lets the held reads go. The late answer for the first child must not fill the page, which
    // now belongs to child-2.
    main->gate.release(read);
    ASSERT_TRUE(waitUntil([&] { return screen->form().loadedChildId == QStringLiteral("child-2"); }));
    actionsShown(true);
    EXPECT_EQ(find<QLabel>(QStringLiteral("agreementChildName"))->text(), QStringLiteral("Tóth Bence"));
    EXPECT_EQ(statusBox()->currentText(), kStored);
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    // stored() reads the first child: its pending edit was dropped by the switch and not written.
    EXPECT_EQ(stored().child.status, kStored);
    if (!folder.isEmpty()) screen->grab().save(folder + "/agreement_switched.png");

    // The second round makes the form dirty while its values equal the stored ones, so the save
    // must compare values and not trust the flag.
    for (const bool touched : {false, true}) {
        SCOPED_TRACE(touched ? "chosen and chosen back" : "untouched");
        snackbars.clear();
        if (touched) {
            choose(statusBox(), kMine);
            choose(statusBox(), kStored);
            ASSERT_TRUE(screen->form().dirty);
        }
        click(saveButton());
        ASSERT_TRUE(waitUntil([&] { return snackbars.contains(QStringLiteral("Megállapodás adatai mentve.")); }));
        EXPECT_TRUE(audits(QStringLiteral("UPDATE")).empty());
        // The writes made through other do not pass main, so 0 means that the page itself has sent
        // none.
        EXPECT_EQ(main->calls.count(QStringLiteral("saveChild")), 0);
        // kThen is the seeded timestamp; a written row would carry a newer one.
        EXPECT_EQ(runSync(other->getChildAggregate(QStringLiteral("child-2")))->child.updatedAt, kThen);
        EXPECT_FALSE(screen->form().dirty);
        EXPECT_FALSE(state->unsavedChanges().isDirty());
    }
}

// A form without edits takes over what a tick brings, while a dirty form keeps its values until it
// is saved or discarded.
TEST_F(AgreementScreenTest, RefillRule) {
    mount();
    // Clean: another workstation's change shows at the next tick.
    runSync(other->saveChild(agreement::childRowForSave(stored().child, QStringLiteral("Befejezte"), "2025-02-03",
                                                        "2025-02-03T10:00:00.000Z")));
    bumpAndSettle();
    EXPECT_EQ(statusBox()->currentText(), "Befejezte");
    // Dirty: the edit survives a tick.
    choose(statusBox(), kMine);
    runSync(other->saveChild(agreement::childRowForSave(stored().child, QStringLiteral("Elutasítva"), "2025-02-04",
                                                        "2025-02-04T10:00:00.000Z")));
    bumpAndSettle();
    EXPECT_EQ(statusBox()->currentText(), kMine);
    EXPECT_TRUE(screen->form().dirty);
    // The shell's discard refills from the stored record.
    state->unsavedChanges().state().onDiscard();
    // No tick comes in between: the discard fills the form from the data read at the last tick,
    // which already holds the other workstation's status.
    EXPECT_EQ(statusBox()->currentText(), "Elutasítva");
    EXPECT_FALSE(screen->form().dirty);
}

// Besides looking at what is offered, the test sends keys to the fields, because a field can look
// read-only and still react.
TEST_F(AgreementScreenTest, ViewerCanNeitherTypeNorTick) {
    mount(UserRole::Viewer);
    EXPECT_FALSE(shown(QStringLiteral("agreementSave")));
    EXPECT_TRUE(shown(QStringLiteral("agreementReadOnly")));
    EXPECT_FALSE(find(QStringLiteral("agreementDeclarations"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("agreementDocuments"))->isVisible());
    EXPECT_FALSE(shown(QStringLiteral("feeAdd")));
    find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(1);
    QComboBox* box = statusBox();
    box->setFocus();
    keyClick(box, Qt::Key_Down);
    keyClick(find(QStringLiteral("agreementCareStart")), Qt::Key_Space);
    EXPECT_EQ(box->currentText(), kStored);
    // A null picker shows that Space on the date field opened no calendar.
    EXPECT_EQ(find<HuDateField>(QStringLiteral("agreementCareStart"))->picker(), nullptr);
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("guardianActs_g2"))->isEnabled());
    EXPECT_FALSE(screen->form().dirty);
    EXPECT_FALSE(state->unsavedChanges().isDirty());
}

TEST_F(AgreementScreenTest, ActingTickLeavesAConcurrentPhoneEditIntact) {
    mount();
    choose(statusBox(), kMine); // a dirty form stays as it is
    // Carries the id, the new phone number and a timestamp, and leaves the other fields unset. The
    // name is checked below to have survived.
    db::LegalGuardiansCompanion phone;
    phone.id = QStringLiteral("g2");
    phone.phone = QStringLiteral("+36 70 999 8888");
    phone.updatedAt = QStringLiteral("2025-03-01T10:00:00.000Z");
    runSync(other->saveGuardian(phone));
    QCheckBox* tick = find<QCheckBox>(QStringLiteral("guardianActs_g2"));
    find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(0);
    // No tick has been sent since the phone number changed, so the page still holds the old one.
    // Writing back its whole copy of the guardian would undo that change.
    click(tick);
    settle();
    // The tick is stored on its own, without the save button, so its audit entry is the sign that
    // it has been written.
    waitUntil([&] { return audits(QStringLiteral("UPDATE")).size() == 1; }, 5000);
    const db::LegalGuardian g2 = stored().guardians[1];
    EXPECT_TRUE(g2.actsInAgreement);
    EXPECT_EQ(g2.phone, "+36 70 999 8888");
    EXPECT_EQ(g2.fullName, "Kiss Péter");
    const auto updates = audits(QStringLiteral("UPDATE"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].entityType, "guardian");
    EXPECT_EQ(updates[0].entityId, "g2");
    EXPECT_EQ(updates[0].entityLabel, "Kiss Péter");
    EXPECT_EQ(updates[0].details, "Megállapodásnál eljáró státusz: igen (Kiss Őszike)");
    // Storing the tick reads the data again, yet the pending status must be neither saved nor
    // lost.
    EXPECT_TRUE(screen->form().dirty);
    EXPECT_EQ(statusBox()->currentText(), kMine);
}

// --- Fees ------------------------------------------------------------------------------------------

class AgreementFeeTest : public AgreementScreenTest {
protected:
    // The fee tab is brought forward so that the button can be clicked. The dialog pointer is good
    // until the dialog closes, after which feeDialog() gives null.
    AgreementFeeDialog* openNew() {
        find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(2);
        click(find<QPushButton>(QStringLiteral("feeAdd")));
        EXPECT_TRUE(waitUntil([&] { return screen->feeDialog() != nullptr; }));
        return screen->feeDialog();
    }
    // Works with keys and not with setText(), so the dialog sees typed input. An empty text leaves
    // the field empty.
    void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        keyClick(field, Qt::Key_Delete);
        typeText(field, text);
    }
};

TEST_F(AgreementFeeTest, NewRecordDefaultsAndLiveBox) {
    mount();
    AgreementFeeDialog* dialog = openNew();
    EXPECT_EQ(dialog->windowTitle(), "Új térítési díj sor");
    EXPECT_EQ(dialog->mealField()->text(), "0");
    EXPECT_EQ(dialog->careField()->text(), "0");
    EXPECT_EQ(dialog->findChild<HuDateField*>(QStringLiteral("feeDate"))->value(), HuDateUtils::todayIso());
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("feeMealExemption"))->currentIndex(), 0);
    type(dialog->mealField(), "555");
    // 27% of 555 is 149.85, which makes 704.85 gross. The care fee is 0, so the total is the same.
    EXPECT_EQ(dialog->liveText(), "Étkezés: 555 Ft + 149,85 Ft (27% ÁFA) = bruttó 704,85 Ft/nap\n"
                                  "Összesen fizetendő: 704,85 Ft/fő/nap");
}

TEST_F(AgreementFeeTest, AmountsAreWholeForintsOrRefused) {
    // stored is the amount expected in the database. Without a value the input is refused and the
    // dialog has to stay open.
    struct Case {
        QString typed;
        std::optional<qint64> stored;
    } cases[] = {
        {"1000", 1000},
        {"1 000", 1000},
        {"", 0},
        {"12,5", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"1234567890", std::nullopt},
    };
    mount();
    // Three of the seven inputs are accepted, so the child ends with 3 + 3 = 6 fee records.
    size_t creates = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        AgreementFeeDialog* dialog = openNew();
        ASSERT_NE(dialog, nullptr);
        type(dialog->mealField(), c.typed);
        click(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")));
        if (!c.stored) {
            // Lets queued work run, so a dialog that was about to close would be gone before the
            // check.
            QCoreApplication::processEvents();
            EXPECT_EQ(screen->feeDialog(), dialog);
            EXPECT_EQ(dialog->mealError(), agreement::feeAmountError());
            // The live box shows the same refusal as the field, not a sum from an amount that
            // could not be read. The typed text stays for the user to correct.
            EXPECT_EQ(dialog->liveText(), agreement::feeAmountError());
            EXPECT_EQ(dialog->mealField()->text(), c.typed);
            dialog->reject();
            // The rejected dialog is deleted later by the event loop. Forcing that now makes
            // feeDialog() null, so that the next openNew() waits for a new dialog.
            flushDeletions();
            EXPECT_EQ(screen->feeDialog(), nullptr);
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return screen->feeDialog() == nullptr; }));
        settle();
        const auto entries = audits(QStringLiteral("CREATE"));
        ASSERT_EQ(entries.size(), ++creates);
        EXPECT_EQ(entries.back().entityType, "fee");
        // The entry for a new fee has no record id and its label lacks the number, unlike the
        // delete entry for a fee, which has both.
        EXPECT_EQ(entries.back().entityId, std::nullopt);
        EXPECT_EQ(entries.back().entityLabel, "Kiss Őszike");
        EXPECT_EQ(entries.back().details,
                  QStringLiteral("Térítési díj felvéve: étkezés %1 Ft, gondozás 0 Ft").arg(*c.stored));
    }
    const ChildAggregate now = stored();
    EXPECT_EQ(now.feeRecords.size(), 3u + creates);
    // Makes sure that the refused -5 did not reach the table in some other form.
    for (const db::FeeRecord& f : now.feeRecords) EXPECT_GE(f.mealFeeNet, 0);
}

TEST_F(AgreementFeeTest, EditKeepsAGoneExemptionAndDeleteNamesBothAmounts) {
    mount();
    find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(2);
    click(find<QToolButton>(QStringLiteral("feeEdit_fee2")));
    ASSERT_TRUE(waitUntil([&] { return screen->feeDialog() != nullptr; }));
    AgreementFeeDialog* dialog = screen->feeDialog();
    EXPECT_EQ(dialog->windowTitle(), "Térítési díj szerkesztése");
    auto* meal = dialog->findChild<QComboBox*>(QStringLiteral("feeMealExemption"));
    EXPECT_EQ(meal->currentText(), "Régi jogcím");
    // The reason stored with fee2 is added as the last item of the list. Without it the box could
    // not show the reason, and confirming would lose it.
    EXPECT_EQ(meal->itemText(meal->count() - 1), "Régi jogcím");
    click(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    ASSERT_TRUE(waitUntil([&] { return screen->feeDialog() == nullptr; }));
    settle();
    const auto updates = audits(QStringLiteral("UPDATE"));
    // Confirming writes an entry although nothing was changed, unlike an unchanged save of the
    // page itself.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].entityId, "fee2");
    EXPECT_EQ(updates[0].details, "Térítési díj módosítva: étkezés 500 Ft, gondozás 0 Ft");
    EXPECT_EQ(stored().feeRecords[1].mealExemptionReason, "Régi jogcím");

    click(find<QToolButton>(QStringLiteral("feeDelete_fee3")));
    // No dialog is answered between the click and the entry: the delete runs at once.
    waitUntil([&] { return audits(QStringLiteral("DELETE")).size() == 1; });
    settle();
    const auto deletes = audits(QStringLiteral("DELETE"));
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].entityId, "fee3");
    EXPECT_EQ(deletes[0].entityLabel, "Kiss Őszike (#42)");
    EXPECT_EQ(deletes[0].details, "Térítési díj sor törölve (555 Ft + 100 Ft)");
    // The deleted record is left out of the aggregate, so 2 of the 3 seeded ones remain.
    EXPECT_EQ(stored().feeRecords.size(), 2u);
}

TEST_F(AgreementFeeTest, IconsFollowTheRole) {
    // A clerk may add and edit fees but not delete them. A viewer can do neither and gets the
    // read-only note.
    struct Case {
        UserRole role;
        bool edit, remove;
    } cases[] = {{UserRole::Director, true, true}, {UserRole::Clerk, true, false}, {UserRole::Viewer, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.code().toStdString());
        // Signs in with the role before it builds the page, which then replaces the one of the
        // round before.
        mount(c.role);
        EXPECT_EQ(shown(QStringLiteral("feeEdit_fee1")), c.edit);
        EXPECT_EQ(shown(QStringLiteral("feeDelete_fee1")), c.remove);
        EXPECT_EQ(shown(QStringLiteral("feeAdd")), c.edit);
        EXPECT_EQ(shown(QStringLiteral("agreementReadOnly")), !c.edit);
    }
}

// --- Failures --------------------------------------------------------------------------------------

TEST_F(AgreementScreenTest, FailingStepsAreShownAndWhatWasWrittenIsShownToo) {
    // The rows fail the save at its child write, its enrollment write and its audit entry. The
    // further it got, the more is kept: first nothing is stored, then the child is stored but the
    // form stays dirty, and with just the entry failing the save counts as done.
    struct Case {
        const char* failingMain;
        const char* failingAuth;
        QString storedStatus;
        bool dirtyAfter;
        // Whether the refresh tick moves. It has to once something was written, even if a later
        // step failed, so that the page reads what is now stored.
        bool bumped;
    } cases[] = {
        {"saveChild", "", kStored, true, false},
        {"saveEnrollment", "", kMine, true, true},
        {"", "logAudit", kMine, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failingMain) + c.failingAuth);
        mount();
        snackbars.clear();
        choose(statusBox(), kMine);
        main->failing = {QString::fromLatin1(c.failingMain)};
        auth->failing = {QString::fromLatin1(c.failingAuth)};
        // Taken after the page has loaded, so a higher value later comes from the save.
        const int tick = state->dataRefreshTick().value();
        click(saveButton());
        settle();
        main->failing.clear();
        auth->failing.clear();
        EXPECT_EQ(stored().child.status, c.storedStatus);
        EXPECT_EQ(screen->form().dirty, c.dirtyAfter);
        EXPECT_EQ(state->dataRefreshTick().value() > tick, c.bumped);
        ASSERT_FALSE(snackbars.isEmpty());
        EXPECT_EQ(snackbars.last(), "Mentési hiba: " + kInjectedFailure);
        // The page goes before resetChild() sends its tick, so no dirty form is left to react to
        // it.
        screen.reset();
        state->unsavedChanges().clear();
        resetChild();
    }
}

TEST_F(AgreementFeeTest, AFailedFeeSaveKeepsTheDialogAndItsInput) {
    mount();
    AgreementFeeDialog* dialog = openNew();
    type(dialog->mealField(), "1 250");
    main->failing = {QStringLiteral("saveFeeRecord")};
    const int tick = state->dataRefreshTick().value();
    click(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(screen->feeDialog(), dialog);
    // The text stays as it was typed, with its space, and is not rewritten as 1250.
    EXPECT_EQ(dialog->mealField()->text(), "1 250");
    EXPECT_EQ(dialog->errorText(), "Mentési hiba: " + kInjectedFailure);
    EXPECT_TRUE(snackbars.contains("Mentési hiba: " + kInjectedFailure));
    // Nothing was written, so there is nothing to read again and no tick is sent.
    EXPECT_EQ(state->dataRefreshTick().value(), tick);
    EXPECT_EQ(stored().feeRecords.size(), 3u);

    // Only the entry fails: the record is stored, shown and the dialog closes.
    main->failing.clear();
    auth->failing = {QStringLiteral("logAudit")};
    click(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    ASSERT_TRUE(waitUntil([&] { return screen->feeDialog() == nullptr; }));
    settle();
    EXPECT_GT(state->dataRefreshTick().value(), tick);
    EXPECT_EQ(stored().feeRecords.size(), 4u);
    // The title counts the 3 seeded records and the new one, which shows that the page has read
    // the data again.
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("agreementTabs"))->tabText(2), "Térítési díj (4)");
    EXPECT_EQ(snackbars.last(), "Mentési hiba: " + kInjectedFailure);
}

TEST_F(AgreementScreenTest, AFailedTickShowsTheStoredTick) {
    mount();
    main->failing = {QStringLiteral("saveGuardian")};
    const int tick = state->dataRefreshTick().value();
    QCheckBox* g3 = find<QCheckBox>(QStringLiteral("guardianActs_g3"));
    click(g3);
    ASSERT_TRUE(waitUntil([&] { return !snackbars.isEmpty(); }));
    EXPECT_EQ(snackbars.last(), "Mentési hiba: " + kInjectedFailure);
    // Looked up anew and not through g3, so the check holds even if the page has rebuilt its rows.
    // The box must fall back to the stored value, unticked.
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("guardianActs_g3"))->isChecked());
    EXPECT_EQ(state->dataRefreshTick().value(), tick);

    main->failing = {QStringLiteral("softDeleteFeeRecord")};
    find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(2);
    click(find<QToolButton>(QStringLiteral("feeDelete_fee1")));
    // The first failure is still in the list, so the second makes two.
    ASSERT_TRUE(waitUntil([&] { return snackbars.size() == 2; }));
    EXPECT_EQ(snackbars.last(), "Törlési hiba: " + kInjectedFailure);
    EXPECT_EQ(stored().feeRecords.size(), 3u);
}

// --- Documents -------------------------------------------------------------------------------------

TEST_F(AgreementScreenTest, PrintsWriteTheirEntryBeforeThePreview) {
    // With a legacyId the file name ends in that number, without one it ends in the id of the
    // child: megallapodas_1_2_42.pdf against megallapodas_3_6_child-1.pdf. The audit label then
    // shows "#-".
    struct Case {
        std::optional<qint64> legacyId;
        QString button;
        QString preview;
        QString details;
    } cases[] = {
        {42, "doc_pages12", "megallapodas_1_2_42.pdf | Megállapodás 1–2. old. – Kiss Őszike",
         "Megállapodás 1–2. old. PDF megnyitva"},
        {42, "doc_annex5_income",
         "5_jovedelem_nyilatkozat_42.pdf | 5. sz. melléklet – Jövedelemnyilatkozat a személyi térítési díj "
         "megállapításához – Kiss Őszike",
         "Nyomtatvány megnyitva: 5. sz. melléklet – Jövedelemnyilatkozat a személyi térítési díj megállapításához"},
        {std::nullopt, "doc_pages36", "megallapodas_3_6_child-1.pdf | Megállapodás 3–6. old. – Kiss Őszike",
         "Megállapodás 3–6. old. PDF megnyitva"},
        {std::nullopt, "doc_agreement_declaration",
         "nyilatkozat_foto_video_child-1.pdf | Nyilatkozat (Fotó / Videó) – Kiss Őszike",
         "Nyomtatvány megnyitva: Nyilatkozat (Fotó / Videó)"},
    };
    // A title stored for the template in the settings does not rename it here.
    runSync(other->saveSetting(DocumentTemplateRegistry::titleKey("annex5_income"), "Saját cím"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        // Saves the child with the number of this round, which may be none, before the page is
        // mounted and reads it.
        auto child = agreement::childRowForSave(stored().child, kStored, "2025-01-01", HuDateUtils::nowUtcIso());
        child.legacyId = c.legacyId;
        runSync(other->saveChild(child));
        state->dataRefreshTick().bump();
        mount(UserRole::Clerk);
        click(find<QPushButton>(c.button));
        ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == size_t(n + 1); }));
        EXPECT_EQ(documents->previews.back(), c.preview);
        // With n earlier rounds there must be n + 1 entries when the preview opens: the first
        // preview sees 1, so its own entry was stored before it.
        EXPECT_EQ(documents->printsAtPreview.back(), n + 1);
        const auto prints = audits(QStringLiteral("PRINT"));
        EXPECT_EQ(prints.back().details, c.details);
        EXPECT_EQ(prints.back().entityId, childId);
        EXPECT_EQ(prints.back().entityLabel, c.legacyId ? "Kiss Őszike (#42)" : "Kiss Őszike (#-)");
        ++n;
    }
    // The annex and the declaration come from templates; the other two documents are the built
    // agreement parts.
    EXPECT_EQ(documents->calls.filter("templated").size(), 2);
}

TEST_F(AgreementScreenTest, BuiltAgreementSavesADirtyFormAndReadsAgain) {
    mount();
    choose(statusBox(), kMine);
    click(find<QPushButton>(QStringLiteral("doc_pages12")));
    ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 1u; }));
    // The builder received the new status, so the save and the re-read were both finished before
    // the build began.
    EXPECT_EQ(documents->builtStatuses, QStringList{kMine});
    EXPECT_EQ(audits(QStringLiteral("UPDATE")).size(), 1u);
    EXPECT_EQ(audits(QStringLiteral("PRINT")).size(), 1u);
    EXPECT_FALSE(screen->form().dirty);

    // A templated document prints the page as shown and leaves the edits alone.
    choose(statusBox(), QStringLiteral("Befejezte"));
    click(find<QPushButton>(QStringLiteral("doc_agreement_modification")));
    // The form is dirty again at this point, which is what sets this print apart from the one
    // before: it goes ahead without a save.
    ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 2u; }));
    EXPECT_TRUE(screen->form().dirty);
    EXPECT_EQ(stored().child.status, kMine);
    EXPECT_EQ(audits(QStringLiteral("UPDATE")).size(), 1u);
}

// The built parts print what the running save stores, not what was stored before it; the shell's
// save (leaving the page) ends with it.
TEST_F(AgreementScreenTest, BuiltPartsAndTheShellsSaveWaitForARunningSave) {
    // Holding the write stops the page in the middle of its save. The reads are counted to see
    // whether printing goes ahead too early.
    const QString write = QStringLiteral("saveChild");
    const QString read = QStringLiteral("getChildAggregate");
    for (const QString button : {QStringLiteral("doc_pages12"), QStringLiteral("doc_pages36")}) {
        SCOPED_TRACE(button.toStdString());
        // The fake outlives the rounds, so its lists are emptied for the comparisons below.
        documents->builtStatuses.clear();
        documents->previews.clear();
        const size_t updatesBefore = audits(QStringLiteral("UPDATE")).size();
        mount();
        choose(statusBox(), kMine);
        main->gate.hold(write);
        click(saveButton());
        ASSERT_TRUE(waitUntil([&] { return main->gate.waiting(write) == 1; }));
        // Taken while the save is held. If the number grew, the print would have read the child
        // before the new status was stored.
        const qsizetype readsBefore = main->calls.count(read);
        click(find<QPushButton>(button));
        bool shellSaved = false;
        // Runs the save that the shell calls when the user leaves the page, next to the one
        // already held. shellSaved turns true when it ends.
        startDetached(noting(state->unsavedChanges().state().onSave(), &shellSaved));
        EXPECT_EQ(main->calls.count(read), readsBefore);
        EXPECT_EQ(main->calls.count(write), 1);
        EXPECT_FALSE(shellSaved);
        main->gate.release(write);
        ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 1u && shellSaved; }));
        EXPECT_FALSE(state->unsavedChanges().isDirty());
        EXPECT_EQ(documents->builtStatuses, QStringList{kMine});
        // The save button, the document and the shell all asked for the data to be stored, and one
        // write served them.
        EXPECT_EQ(main->calls.count(write), 1);
        EXPECT_EQ(audits(QStringLiteral("UPDATE")).size(), updatesBefore + 1);
        settle();
        screen.reset();
        // Writes are compared with a total of 1, so the record of calls starts empty in the next
        // round.
        main->calls.clear();
        resetChild();
    }
}

TEST_F(AgreementScreenTest, AFailedPrintEntryOpensNoPreview) {
    mount();
    // The entry comes before the preview, so a failure here must stop the print altogether.
    auth->failing = {QStringLiteral("logAudit")};
    click(find<QPushButton>(QStringLiteral("doc_annex9_care_place")));
    ASSERT_TRUE(waitUntil([&] { return !snackbars.isEmpty(); }));
    EXPECT_EQ(snackbars.last(), "Nyomtatási hiba: " + kInjectedFailure);
    EXPECT_TRUE(documents->previews.isEmpty());
}

TEST_F(AgreementScreenTest, NoChildShowsTheWayToTheSearch) {
    // mount() is not used because it selects the seeded child and waits for its data.
    signIn(UserRole::Clerk);
    screen = std::make_unique<AgreementScreen>(*state);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("agreementEmpty"))->isVisible(); }));
    click(find<QPushButton>(QStringLiteral("agreementToSearch")));
    EXPECT_EQ(state->selectedNavIndex(), 1);
}

TEST_F(AgreementScreenTest, DocumentButtonsAndDropdownsShowWholeTextsOnLaptopWidths) {
    // Label widths depend on font and padding, so the sizes are checked with the application's
    // theme in place for the whole test.
    const InstalledTheme theme;
    mount();
    for (const int window : {1366, 1320, 1280}) {
        SCOPED_TRACE(window);
        // The page itself gets 1124, 1078 and 1038 pixels for the three window widths.
        screen->resize(window - 242, 768);
        QCoreApplication::processEvents();
        for (QPushButton* b : screen->findChildren<QPushButton*>()) {
            if (!b->objectName().startsWith(QLatin1String("doc_")) || !b->isVisible()) continue;
            SCOPED_TRACE(b->objectName().toStdString());
            // U+2026 is the ellipsis, in which a shortened label would end. The width check below
            // covers a label that is cut without one.
            EXPECT_FALSE(b->text().endsWith(QChar(0x2026))) << b->text().toStdString();
            EXPECT_GE(b->width(), b->sizeHint().width());
        }
    }
    find<QTabWidget>(QStringLiteral("agreementTabs"))->setCurrentIndex(1);
    QCoreApplication::processEvents();
    int combos = 0;
    for (QComboBox* box : screen->findChildren<QComboBox*>()) {
        if (!box->isVisible()) continue;
        ++combos;
        EXPECT_TRUE(showsLastChoice(box));
    }
    // Without a visible dropdown the loop would check nothing and pass.
    EXPECT_GT(combos, 0);
}

// A failed re-read leaves a form with edits on screen, the failure told above it, and the save
// still stores them; without edits the failure takes the page.
TEST_F(AgreementScreenTest, AFailedReReadKeepsAFormWithEdits) {
    mount();
    const QString read = QStringLiteral("getChildAggregate");
    auto* strip = find<QLabel>(QStringLiteral("agreementReadFailure"));
    auto* errorPage = find<QLabel>(QStringLiteral("agreementError"));
    const QString told = QStringLiteral("Hiba: ") + kInjectedFailure;
    // Turns the fault for this one read on or off and sends a tick. settle() returns when the read
    // has ended, whether it failed or not.
    const auto reRead = [&](bool fails) {
        if (fails)
            main->failing.insert(read);
        else
            main->failing.remove(read);
        state->dataRefreshTick().bump();
        settle();
    };

    reRead(true);
    EXPECT_TRUE(errorPage->isVisible());
    EXPECT_EQ(errorPage->text(), told);
    EXPECT_FALSE(strip->isVisible());
    reRead(false);
    // The next successful read has to bring the form back, since the steps below need its widgets.
    ASSERT_TRUE(saveButton()->isVisible());

    choose(statusBox(), kMine);
    reRead(true);
    EXPECT_FALSE(errorPage->isVisible());
    EXPECT_TRUE(statusBox()->isVisible());
    EXPECT_EQ(statusBox()->currentText(), kMine);
    EXPECT_TRUE(saveButton()->isVisible());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->text(), told);
    const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        AppTheme::install(*qApp);
        screen->resize(1366, 768);
        screen->grab().save(folder + "/agreement_read_failed.png");
    }

    // The write would succeed with the fault in place, but the read after it would not, and a
    // successful read is what takes the strip away.
    main->failing.remove(read);
    click(saveButton());
    ASSERT_TRUE(waitUntil([&] { return stored().child.status == kMine; }));
    settle();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(state->unsavedChanges().isDirty());
}

} // namespace
} // namespace nidora::test
