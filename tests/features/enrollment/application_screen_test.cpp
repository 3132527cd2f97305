/*
 * Drives the enrollment application page against a temporary database and checks what it shows,
 * what it stores and what it logs. The fixture supplies the shared state, the page as `screen`,
 * and two ways into the same data: `main`, whose calls can be counted, held back or made to fail,
 * and `other`, which plays another workstation. A typical test seeds rows, calls open(), types
 * into fields found by object name, presses save and waits for the outcome before it reads the
 * tables back. Bumping dataRefreshTick() makes the page read its child again, which is how changes
 * made through `other` reach it.
 */
#include "features/enrollment/application_screen_fixture.h"

#include "core/network/network_errors.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/hu_date_field.h"
#include "features/enrollment/guardian_dialog.h"
#include "features/enrollment/street_picker_dialog.h"
#include "support/ui/combo_popup.h"
#include "support/ui/installed_theme.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace nidora;
using namespace nidora::test;

namespace {

using Fixture = ApplicationScreenFixture;
using ApplicationScreenTest = ApplicationScreenFixture;

// 1234567 and its check digit: 3·1 + 7·2 + 3·3 + 7·4 + 3·5 + 7·6 + 3·7 + 7·8 = 188.
const QString kGoodTaj = QStringLiteral("123456788");

// The dialog opens some time after the save is pressed, because the stored record has to be looked
// at first, so this waits for it by object name. The callers check the result for null before they
// use it.
QDialog* conflictDialog() {
    return waitForDialog(QStringLiteral("optimisticConflictDialog"));
}

} // namespace

// No child is selected here, so the page is built directly and not through open(), which takes a
// child id.
TEST_F(ApplicationScreenTest, WithoutChildShowsPlaceholderThatLeadsToSearch) {
    screen = std::make_unique<EnrollmentApplicationScreen>(*state);
    screen->show();
    auto* placeholder = find<QWidget>(QStringLiteral("noChildPlaceholder"));
    ASSERT_TRUE(waitUntil([&] { return placeholder->isVisible(); }));
    // Pictures are written just when the variable names a folder; the assertions do not depend on
    // it.
    if (const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS"); !folder.isEmpty())
        screen->grab().save(folder + "/application_empty.png");
    find<QPushButton>(QStringLiteral("goToSearchButton"))->click();
    EXPECT_EQ(state->selectedNavIndex(), 1);
}

// The page is opened once and the role changes underneath it, so the header has to follow a new
// sign-in without being rebuilt. The child was added with no legacy id, which the title shows as
// "#-".
TEST_F(ApplicationScreenTest, HeaderFollowsPermissions) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    open(QStringLiteral("c1"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("applicationTitle"))->text(),
              QStringLiteral("Felvételi kérelem  •  Ny.sz. #-"));
    struct Case {
        UserRole::Value role;
        bool readOnly, print, save, remove;
    };
    // Deleting is for the director alone, a clerk may still print and save, and a viewer gets none
    // of the actions but sees the read-only chip instead.
    const Case cases[] = {
        {UserRole::Director, false, true, true, true},
        {UserRole::Clerk, false, true, true, false},
        {UserRole::Viewer, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(UserRole(c.role).code().toStdString());
        signIn(c.role);
        EXPECT_EQ(find<QWidget>(QStringLiteral("readOnlyChip"))->isVisible(), c.readOnly);
        EXPECT_EQ(find<QWidget>(QStringLiteral("printApplicationButton"))->isVisible(), c.print);
        EXPECT_EQ(find<QWidget>(QStringLiteral("printAppendixButton"))->isVisible(), c.print);
        EXPECT_EQ(find<QWidget>(QStringLiteral("saveButton"))->isVisible(), c.save);
        EXPECT_EQ(find<QWidget>(QStringLiteral("deleteChildButton"))->isVisible(), c.remove);
        // Adding a guardian has no column of its own in the table: it goes with the right to save.
        EXPECT_EQ(find<QWidget>(QStringLiteral("newGuardianButton"))->isVisible(), c.save);
    }
}

// What the form hands to storage: its columns with their fallbacks, everything it does not edit
// written back as read, and one audit entry per save.
TEST_F(ApplicationScreenTest, SaveWritesFormColumnsAndOneAuditEntry) {
    // One nursery the form can offer and one added with the flag set, so that the saves run with
    // both kinds of row in the table.
    addNursery(QStringLiteral("n1"), QStringLiteral("Napsugár"));
    addNursery(QStringLiteral("gone"), QStringLiteral("Megszűnt"), true);
    // `imported` changes the row before it is stored, `input` does the typing, and `check` gets
    // the child row and the whole aggregate as read back after the save. `auditLabel` is compared
    // in the loop, because it belongs to the log entry and not to the child.
    struct Case {
        const char* name;
        std::function<void(db::ChildrenCompanion&)> imported;
        std::function<void(Fixture&)> input;
        std::function<void(const db::ChildrenData&, const ChildAggregate&)> check;
        QString auditLabel;
    };
    const Case cases[] = {
        {"blank name and citizenship take their fallbacks; the label keeps the old name",
         [](db::ChildrenCompanion& r) { r.legacyId = qint64(42); },
         [](Fixture& f) {
             f.type(f.field(QStringLiteral("childNameField")), {});
             // Three blanks count as nothing typed, so this takes the same path as an emptied
             // field and ends in the fallback "magyar".
             f.type(f.field(QStringLiteral("citizenshipField")), QStringLiteral("   "));
         },
         [](const db::ChildrenData& c, const ChildAggregate&) {
             // The fallback name goes to the row, while the log entry is labelled "Kovács Bence
             // (#42)": the label comes from the record as it was before the save, so the entry can
             // still be matched to the child people knew.
             EXPECT_EQ(c.fullName, QStringLiteral("Névtelen gyermek"));
             EXPECT_EQ(c.citizenship, QStringLiteral("magyar"));
         },
         QStringLiteral("Kovács Bence (#42)")},
        {"typed TAJ is stored grouped, texts trimmed, empty ones none",
         [](db::ChildrenCompanion& r) { r.birthPlace = QStringLiteral("Eger"); },
         [](Fixture& f) {
             // Nine digits typed without blanks; the field groups them by three, and the column
             // holds that grouped text, "123 456 788".
             f.type(f.field(QStringLiteral("tajField")), kGoodTaj);
             f.type(f.field(QStringLiteral("mothersNameField")), QStringLiteral("  Nagy Ilona  "));
             // The row starts with "Eger" here, so this shows that clearing a field removes a
             // stored value. The column must become null and not an empty string.
             f.type(f.field(QStringLiteral("birthPlaceField")), {});
         },
         [](const db::ChildrenData& c, const ChildAggregate&) {
             EXPECT_EQ(c.taj, QStringLiteral("123 456 788"));
             EXPECT_EQ(c.mothersName, QStringLiteral("Nagy Ilona"));
             EXPECT_EQ(c.birthPlace, std::nullopt);
         },
         QStringLiteral("Kovács Bence (#-)")},
        {"emptied TAJ is none", [](db::ChildrenCompanion& r) { r.taj = QStringLiteral("123 456 788"); },
         [](Fixture& f) { f.type(f.field(QStringLiteral("tajField")), {}); },
         [](const db::ChildrenData& c, const ChildAggregate&) { EXPECT_EQ(c.taj, std::nullopt); },
         QStringLiteral("Kovács Bence (#-)")},
        {"columns the form does not edit and unknown values survive",
         [](db::ChildrenCompanion& r) {
             // Status, service type and end date are not edited on the form. The last two values
             // cannot be represented by its controls: a gender outside the choices, and a date
             // with month 13 and day 45. A save that wrote back what the controls show would erase
             // them.
             r.status = QStringLiteral("Felvételt nyert");
             r.serviceType = QStringLiteral("271");
             r.endDate = QStringLiteral("2027-08-31");
             r.gender = QStringLiteral("egyéb");
             r.birthDate = QStringLiteral("2023.13.45");
         },
         [](Fixture& f) { f.type(f.field(QStringLiteral("cityField")), QStringLiteral("Debrecen")); },
         [](const db::ChildrenData& c, const ChildAggregate& a) {
             EXPECT_EQ(c.status, QStringLiteral("Felvételt nyert"));
             EXPECT_EQ(c.serviceType, QStringLiteral("271"));
             EXPECT_EQ(c.endDate, QStringLiteral("2027-08-31"));
             EXPECT_EQ(c.gender, QStringLiteral("egyéb"));
             EXPECT_EQ(c.birthDate, QStringLiteral("2023.13.45"));
             // The one value that was typed must arrive, or the survival of the others would prove
             // nothing.
             EXPECT_EQ(c.city, QStringLiteral("Debrecen"));
             // The creation stamp stays that of the seeded row, while the modified date becomes
             // today's.
             EXPECT_EQ(c.createdAt, kStamp);
             EXPECT_EQ(c.modifiedDate, HuDateUtils::todayIso());
             ASSERT_TRUE(a.enrollment);
             // A first enrollment is created with this save.
             EXPECT_EQ(a.enrollment->createdAt, c.updatedAt);
             // Child and enrollment carry the same stamp, so one save reads as one change in both
             // tables.
             EXPECT_EQ(a.enrollment->updatedAt, c.updatedAt);
         },
         QStringLiteral("Kovács Bence (#-)")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case gives it an unsaved record of its own, so no case sees what an
        // earlier one stored.
        const QString id = QStringLiteral("c%1").arg(++n);
        addChild(id, QStringLiteral("Kovács Bence"), c.imported);
        open(id);
        // Counted after the page has opened and before the typing, so the difference is what the
        // save alone adds.
        const qint64 auditBefore = count(QStringLiteral("audit_logs"));
        c.input(*this);
        // The save of an unchanged form writes nothing, so the input must have been noticed as an
        // edit before the counts below mean anything.
        ASSERT_TRUE(screen->isDirty());
        pressSave();
        // Both conditions are needed: the form turning clean tells that the save went through, the
        // message that the user was told.
        ASSERT_TRUE(
            waitUntil([&] { return !screen->isDirty() && snackbar() == QStringLiteral("Felvételi kérelem mentve."); }));
        const db::ChildrenData child = stored(id);
        c.check(child, *aggregate(id));
        // Child, enrollment and reasons may be written separately, but they make one entry and not
        // one per table.
        EXPECT_EQ(count(QStringLiteral("audit_logs")), auditBefore + 1);
        // The log is read newest first, so the front is the entry this save wrote.
        const db::AuditLog entry = auditRows().front();
        EXPECT_EQ(entry.action, QStringLiteral("UPDATE"));
        EXPECT_EQ(entry.entityType, QStringLiteral("child"));
        EXPECT_EQ(entry.entityId, id);
        EXPECT_EQ(entry.entityLabel, c.auditLabel);
        EXPECT_EQ(entry.details, QStringLiteral("Felvételi kérelem adatai módosítva és mentve"));
        EXPECT_FALSE(state->unsavedChanges().isDirty());
        // The refresh shows what was stored.
        ASSERT_TRUE(waitSettled());
        // Compared with the stored name and not the typed one: in the first case the field was
        // left blank and must now show "Névtelen gyermek".
        EXPECT_EQ(field(QStringLiteral("childNameField"))->text(), child.fullName);
        // The next case waits for the very same message, and one left standing from this case
        // would satisfy that wait too early.
        SnackbarHost::of(screen.get())->dismiss();
    }
}

// Choices the drop-downs can no longer show, columns the form does not edit and reasons no longer
// listed must all outlive a save that was about something else.
TEST_F(ApplicationScreenTest, StoredEnrollmentChoicesAndReasonsGoBackAsTheyWere) {
    addNursery(QStringLiteral("n1"), QStringLiteral("Napsugár"));
    addNursery(QStringLiteral("gone"), QStringLiteral("Megszűnt"), true);
    addChild(QStringLiteral("c1"), QStringLiteral("Tóth Lili"));
    db::EnrollmentsCompanion e =
        db::EnrollmentsCompanion::insert(QStringLiteral("e1"), QStringLiteral("c1"), kStamp, kStamp);
    // The first choice points at the nursery that is no longer offered. The enrollment is written
    // through `other` before the page opens, so the page meets it as existing data.
    e.choice1NurseryId = QStringLiteral("gone");
    e.choice2NurseryId = QStringLiteral("n1");
    e.assignedNurseryId = QStringLiteral("n1");
    e.plannedEndDate = QStringLiteral("2028-08-31");
    runSync(other->saveEnrollment(e));
    // A reason removed from the list since, and a current one, in this order.
    job([](db::SqlConnection& c) {
        db::EnrollmentReasonsCompanion r;
        r.id = QStringLiteral("elavult-ok");
        r.title = QStringLiteral("Megszűnt indok");
        r.sortOrder = 99;
        r.createdAt = kStamp;
        r.updatedAt = kStamp;
        // The deletion stamp is what takes the reason off the list, while children that refer to
        // its id keep the reference.
        r.deletedAt = kStamp;
        c.insert(r);
    });
    // Taking the last listed reason spares the test from naming an id that the database was seeded
    // with.
    const std::vector<db::EnrollmentReason> listed = runSync(other->getEnrollmentReasons());
    ASSERT_FALSE(listed.empty());
    // The order matters: the final comparison is between lists, so a save that moved the removed
    // reason to the end, or sorted the ids, would fail.
    const QStringList reasons{QStringLiteral("elavult-ok"), listed.back().id};
    runSync(other->setChildReasons(QStringLiteral("c1"), reasons));
    open(QStringLiteral("c1"));

    auto* choice1 = find<QComboBox>(QStringLiteral("choice1Field"));
    auto* choice2 = find<QComboBox>(QStringLiteral("choice2Field"));
    // The nurseries are loaded apart from the child. More than one entry means that the list has
    // arrived behind the "none chosen" entry, and before that no choice could be shown.
    ASSERT_TRUE(waitUntil([&] { return choice2->count() > 1; }));
    // The missing nursery looks like no choice at all on screen, yet its id must still be there
    // after the save. The form therefore has to keep the stored id beside the drop-down and
    // replace it when the user picks something.
    EXPECT_EQ(choice1->currentText(), QStringLiteral("– Nincs kiválasztva –"));
    // Just the beginning is compared, because the entry goes on with details in brackets.
    EXPECT_TRUE(choice2->currentText().startsWith(QStringLiteral("Napsugár (")));
    // The tab counts the stored ids, the removed reason included, so it reads (2) although one of
    // the two has no box in the list.
    EXPECT_EQ(screen->tabs()->tabText(EnrollmentApplicationScreen::ReasonsTab),
              QStringLiteral("Körülmények / Indokok (%1)").arg(reasons.size()));
    // A change in an unrelated field makes the form dirty, so that the save really writes and
    // could damage the rest.
    type(field(QStringLiteral("otherReasonField")), QStringLiteral("Munkába állás"));
    pressSave();
    ASSERT_TRUE(waitUntil([&] { return !screen->isDirty(); }));
    const ChildAggregate a = *aggregate(QStringLiteral("c1"));
    ASSERT_TRUE(a.enrollment);
    // The same id shows that the enrollment was updated in place and not replaced by a new one.
    EXPECT_EQ(a.enrollment->id, QStringLiteral("e1"));
    EXPECT_EQ(a.enrollment->choice1NurseryId, QStringLiteral("gone"));
    EXPECT_EQ(a.enrollment->choice2NurseryId, QStringLiteral("n1"));
    EXPECT_EQ(a.enrollment->assignedNurseryId, QStringLiteral("n1"));
    EXPECT_EQ(a.enrollment->plannedEndDate, QStringLiteral("2028-08-31"));
    EXPECT_EQ(a.enrollment->createdAt, kStamp);
    EXPECT_EQ(a.reasonIds, reasons);
    EXPECT_EQ(a.child.otherEnrollmentReason, QStringLiteral("Munkába állás"));
}

// Three stages: a stored number shown as it is, typing that is formatted and checked while it goes
// on, and a save that is refused until the number is right.
TEST_F(ApplicationScreenTest, TajFieldFormatsTypingShowsStoredTextAndRefusesBadNumbers) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"),
             [](db::ChildrenCompanion& r) { r.taj = QStringLiteral("12-34"); });
    open(QStringLiteral("c1"));
    QLineEdit* taj = field(QStringLiteral("tajField"));
    auto* error = find<QLabel>(QStringLiteral("tajError"));
    QAction* indicator = taj->findChild<QAction*>(QStringLiteral("tajIndicator"));
    ASSERT_NE(indicator, nullptr);
    // A refill shows an imported number as stored, with its check.
    EXPECT_EQ(taj->text(), QStringLiteral("12-34"));
    // Regrouping the stored "12-34" on load would count as an edit, and merely opening such a
    // child would then ask to be saved.
    EXPECT_FALSE(screen->isDirty());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(indicator->toolTip(), error->text());

    struct Case {
        QString typed, shown;
        bool valid;
    };
    // The first input has ten digits: the tenth is dropped and the nine left are valid. In "12a3b"
    // the letters are dropped, and three digits make one group with no blank. The last has nine
    // digits, but the weighted sum of the first eight is 188, so the check digit must be 8 and not
    // 9.
    const Case cases[] = {
        {QStringLiteral("1234567881"), QStringLiteral("123 456 788"), true},
        {QStringLiteral("12a3b"), QStringLiteral("123"), false},
        {QStringLiteral("123456789"), QStringLiteral("123 456 789"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(taj, c.typed);
        EXPECT_EQ(taj->text(), c.shown);
        EXPECT_TRUE(indicator->isVisible());
        if (c.valid) {
            EXPECT_EQ(indicator->toolTip(), QStringLiteral("Érvényes magyar TAJ-szám (CDV OK)"));
            EXPECT_FALSE(error->isVisible());
        } else {
            EXPECT_TRUE(error->isVisible());
            // The tooltip of the sign inside the field and the label under it must not tell
            // different things.
            EXPECT_EQ(indicator->toolTip(), error->text());
        }
    }
    // The error still belongs to the last case of the loop: the length is right and the check
    // digit is wrong.
    EXPECT_EQ(error->text(), QStringLiteral("Hibás TAJ-szám (CDV ellenőrző kód nem egyezik)."));
    // The save refuses it, told once, under the field, which takes the focus; nothing is written
    // and the form stays dirty.
    const QString before = stored(QStringLiteral("c1")).updatedAt;
    type(taj, QStringLiteral("12345678"));
    // The focus is put elsewhere first; otherwise its being in the TAJ field afterwards would not
    // prove that the save moved it there.
    field(QStringLiteral("cityField"))->setFocus();
    pressSave();
    ASSERT_TRUE(waitUntil([&] { return taj->hasFocus(); }));
    // The absence of something cannot be waited for. Twenty rounds of events give a late message
    // or a late write the time to appear before the checks below.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // Eight digits were typed, hence 8/9. The refusal adds to the usual error text what to do
    // next.
    EXPECT_EQ(error->text(), QStringLiteral("A TAJ-számnak pontosan 9 számjegyből kell állnia (8/9). Javítsd a "
                                            "TAJ-számot (vagy hagyd üresen), majd mentsd újra!"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(snackbar(), QString());
    EXPECT_TRUE(screen->isDirty());
    // An unchanged stamp shows that the refusal came before the first write.
    EXPECT_EQ(stored(QStringLiteral("c1")).updatedAt, before);
    // Corrected, nothing of the refusal stays.
    type(taj, QStringLiteral("123456788"));
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(snackbar(), QString());
}

// A refresh may replace what is on screen just as long as nobody has typed there. Choosing another
// child and discarding are the two ways in which typed text does give way.
TEST_F(ApplicationScreenTest, RefillFollowsCleanFormsOnlyAndAnotherChildOrDiscardRefills) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    addChild(QStringLiteral("c2"), QStringLiteral("Nagy Bálint"));
    open(QStringLiteral("c1"));
    QLineEdit* name = field(QStringLiteral("childNameField"));

    // Clean: another workstation's save shows up.
    db::ChildrenData row = stored(QStringLiteral("c1"));
    // Plays a save on another machine: it writes the name and a new stamp through `other`, then
    // bumps the tick as an arriving refresh would, and waits until the page has read again. Id and
    // creation stamp are passed along from the row read at the start; columns left out of the
    // companion keep their stored values.
    const auto saveElsewhere = [&](const QString& newName) {
        db::ChildrenCompanion c;
        c.id = row.id;
        c.createdAt = row.createdAt;
        c.fullName = newName;
        c.updatedAt = HuDateUtils::nowUtcIso();
        runSync(other->saveChild(c));
        state->dataRefreshTick().bump();
        waitSettled();
    };
    saveElsewhere(QStringLiteral("Kis Anna Mária"));
    EXPECT_EQ(name->text(), QStringLiteral("Kis Anna Mária"));
    EXPECT_FALSE(screen->isDirty());

    // Dirty: the typing stays.
    type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
    // One edit shows in four places: the page's own flag, the registration with the shell, the
    // asterisk on the button and the chip.
    EXPECT_TRUE(screen->isDirty());
    EXPECT_TRUE(state->unsavedChanges().isDirty());
    EXPECT_EQ(state->unsavedChanges().state().formLabel, QStringLiteral("Felvételi kérelem"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("saveButton"))->text(), QStringLiteral("Mentés *"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("unsavedChip"))->isVisible());
    saveElsewhere(QStringLiteral("Kis Anna Zsófia"));
    // The new name has been read by now but not shown. The form stays one version behind as a
    // whole, since mixing their name with our city would show a record nobody had entered.
    EXPECT_EQ(name->text(), QStringLiteral("Kis Anna Mária"));
    EXPECT_EQ(field(QStringLiteral("cityField"))->text(), QStringLiteral("Eger"));

    // Discard through the shell's registration refills from what was read.
    state->unsavedChanges().state().onDiscard();
    state->unsavedChanges().clear();
    // The name typed elsewhere during the edit appears now: discarding goes back to the latest
    // data read, not to the text the form had when the typing began.
    EXPECT_EQ(name->text(), QStringLiteral("Kis Anna Zsófia"));
    // "Eger" was never stored, so the field falls back to empty.
    EXPECT_TRUE(field(QStringLiteral("cityField"))->text().isEmpty());
    EXPECT_FALSE(screen->isDirty());

    // Another child always refills.
    type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
    // The form is dirty at this point. The rule that protects typing holds for one child,
    // otherwise the first child's city would be saved into the second.
    open(QStringLiteral("c2"));
    EXPECT_EQ(name->text(), QStringLiteral("Nagy Bálint"));
    EXPECT_TRUE(field(QStringLiteral("cityField"))->text().isEmpty());
    EXPECT_FALSE(screen->isDirty());
}

// From the choice of another child until its data lands the page shows neither child and offers
// nothing to act on; what was registered as unsaved goes with the child it belonged to.
TEST_F(ApplicationScreenTest, AnotherChildIsHiddenUntilItsDataLands) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    addChild(QStringLiteral("c2"), QStringLiteral("Nagy Bálint"));
    open(QStringLiteral("c1"));
    auto* progress = find<QWidget>(QStringLiteral("applicationProgress"));
    const QString actions[] = {QStringLiteral("saveButton"), QStringLiteral("printApplicationButton"),
                               QStringLiteral("printAppendixButton"), QStringLiteral("deleteChildButton")};
    // The trace names the button, because the failing line is the same for all four.
    const auto actionsShown = [&](bool expected) {
        for (const QString& name : actions) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(find<QWidget>(name)->isVisible(), expected);
        }
    };
    const QString read = QStringLiteral("getChildAggregate");
    // The read is held from here until it is released, which stretches the short moment between
    // choosing a child and having its data so that it can be examined.
    main->gate.hold(read);

    // A re-read of the same child keeps the page.
    state->dataRefreshTick().bump();
    // The re-read must have started before the page is looked at, otherwise the checks would pass
    // simply because nothing had happened yet.
    ASSERT_TRUE(waitUntil([&] { return main->gate.waiting(read) == 1; }));
    EXPECT_FALSE(progress->isVisible());
    actionsShown(true);

    // An edit on the first child creates the registration that has to disappear with it.
    type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
    ASSERT_TRUE(state->unsavedChanges().isDirty());
    state->setSelectedChildId(QStringLiteral("c2"));
    // No wait comes before these checks: the page has to hide the old child within the selection
    // call itself. In any gap, a press on save or delete could hit the wrong child.
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("applicationChildName"))->isVisible());
    actionsShown(false);
    const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        screen->resize(1366, 768);
        screen->grab().save(folder + "/application_switching.png");
    }

    // The re-read of the first child was held as well, so its answer may arrive together with that
    // of the second. Just the data of the child now selected may fill the page.
    main->gate.release(read);
    ASSERT_TRUE(waitLoaded(QStringLiteral("c2")));
    if (!folder.isEmpty()) screen->grab().save(folder + "/application_switched.png");
    EXPECT_FALSE(progress->isVisible());
    actionsShown(true);
    EXPECT_EQ(find<QLabel>(QStringLiteral("applicationChildName"))->text(), QStringLiteral("Nagy Bálint"));
    EXPECT_TRUE(field(QStringLiteral("cityField"))->text().isEmpty());
    EXPECT_FALSE(screen->isDirty());
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    // Leaving a child drops its unsaved text and does not store it.
    EXPECT_EQ(stored(QStringLiteral("c1")).city, std::nullopt);
}

// A save of a form that holds what is stored writes no row and no entry.
TEST_F(ApplicationScreenTest, SavingWhatIsStoredWritesNothing) {
    // Each input ends with a form that means the same as the stored record, though the way there
    // differs.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> input;
    };
    const Case cases[] = {
        {"untouched", [](Fixture&) {}},
        {"typed and typed back",
         [](Fixture& f) {
             f.type(f.field(QStringLiteral("cityField")), QStringLiteral("Eger"));
             // The city was seeded as "Debrecen", so the second typing restores the stored value.
             // Whether there is something to write depends on the values and not on the number of
             // edits.
             f.type(f.field(QStringLiteral("cityField")), QStringLiteral("Debrecen"));
         }},
        {"blanks around a text",
         [](Fixture& f) { f.type(f.field(QStringLiteral("childNameField")), QStringLiteral(" Kis Anna  ")); }},
        {"a reason ticked and unticked",
         [](Fixture& f) {
             // The tab has to be in front before its check boxes can receive clicks.
             f.screen->tabs()->setCurrentIndex(EnrollmentApplicationScreen::ReasonsTab);
             QCheckBox* box = f.screen->findChild<QWidget*>(QStringLiteral("reasonList"))->findChild<QCheckBox*>();
             ASSERT_NE(box, nullptr);
             // Aimed at the left edge at half height, where the tick square is drawn.
             const QPoint indicator(6, box->height() / 2);
             click(box, indicator);
             // The second click undoes the first, so the set of reasons is the stored one again.
             click(box, indicator);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("c%1").arg(++n);
        addChild(id, QStringLiteral("Kis Anna"), [](db::ChildrenCompanion& r) { r.city = QStringLiteral("Debrecen"); });
        open(id);
        // The reasons are loaded apart from the child, and the last case needs a check box to
        // click on.
        ASSERT_TRUE(waitUntil([&] { return !state->enrollmentReasons().isLoading(); }));
        const qint64 auditBefore = count(QStringLiteral("audit_logs"));
        // Calls are counted as well as rows: rewriting identical values would leave the row
        // looking the same and would go unnoticed otherwise.
        const qsizetype writesBefore = main->calls.count(QStringLiteral("saveChild"));
        c.input(*this);
        pressSave();
        // The user still gets the usual confirmation, since what is on screen is indeed what is
        // stored.
        ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("Felvételi kérelem mentve."); }));
        EXPECT_EQ(count(QStringLiteral("audit_logs")), auditBefore);
        EXPECT_EQ(main->calls.count(QStringLiteral("saveChild")), writesBefore);
        // The stamp must not move, because other machines compare it to find out whether the child
        // was changed under their hands.
        EXPECT_EQ(stored(id).updatedAt, kStamp);
        // A save that does write creates the first enrollment; one with nothing to write must not
        // leave an empty one behind.
        EXPECT_FALSE(aggregate(id)->enrollment.has_value());
        EXPECT_FALSE(screen->isDirty());
        EXPECT_FALSE(state->unsavedChanges().isDirty());
        SnackbarHost::of(screen.get())->dismiss();
    }
}

// Text fields are tried with real key presses, while drop-downs, the date field and the check
// boxes are asked whether they are enabled.
TEST_F(ApplicationScreenTest, ViewerCannotChangeTheForm) {
    addNursery(QStringLiteral("n1"), QStringLiteral("Napsugár"));
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    signIn(UserRole::Viewer);
    open(QStringLiteral("c1"));
    QLineEdit* name = field(QStringLiteral("childNameField"));
    // The field takes the focus first, so the keys go where a user's would and a refusal is the
    // field's own doing.
    name->setFocus();
    typeText(name, QStringLiteral("xyz"));
    auto* pickup = find<QPlainTextEdit>(QStringLiteral("authorizedPickupField"));
    pickup->setFocus();
    typeText(pickup, QStringLiteral("xyz"));
    EXPECT_EQ(name->text(), QStringLiteral("Kis Anna"));
    EXPECT_TRUE(pickup->toPlainText().isEmpty());
    EXPECT_FALSE(find<QComboBox>(QStringLiteral("genderField"))->isEnabled());
    EXPECT_FALSE(find<QComboBox>(QStringLiteral("choice1Field"))->isEnabled());
    EXPECT_FALSE(find<HuDateField>(QStringLiteral("birthDateField"))->isEnabled());
    // The copy button would change the form without any typing, so it is hidden and not merely
    // left without effect.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("copyNameButton"))->isVisible());
    for (QCheckBox* box : find<QWidget>(QStringLiteral("reasonList"))->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(screen->isDirty());
    EXPECT_FALSE(state->unsavedChanges().isDirty());
}

// Somebody else saved the child after this form was filled: whether or not their refresh has
// reached the dirty form, the save asks.
TEST_F(ApplicationScreenTest, ConcurrentSaveEndsInConflictDialog) {
    // `refreshArrived` tells whether the page had already read the other save before ours was
    // pressed. The last three members describe the state after the answer: the stored name,
    // whether our edits are still pending, and the name on screen.
    struct Case {
        const char* name;
        bool refreshArrived;
        const char* button;
        QString storedName; // after the answer
        bool dirtyAfter;
        QString shownName;
    };
    // The three answers, each with and without the refresh, and the outcome is the same in both
    // halves. Cancelling writes nothing and keeps the typing, overwriting stores ours, and
    // reloading gives up ours for theirs.
    const Case cases[] = {
        {"cancel", false, "conflictCancel", QStringLiteral("Másik Név"), true, QStringLiteral("Saját Név")},
        {"overwrite", false, "conflictOverwrite", QStringLiteral("Saját Név"), false, QStringLiteral("Saját Név")},
        {"reload", false, "conflictReload", QStringLiteral("Másik Név"), false, QStringLiteral("Másik Név")},
        {"cancel after refresh", true, "conflictCancel", QStringLiteral("Másik Név"), true,
         QStringLiteral("Saját Név")},
        {"overwrite after refresh", true, "conflictOverwrite", QStringLiteral("Saját Név"), false,
         QStringLiteral("Saját Név")},
        {"reload after refresh", true, "conflictReload", QStringLiteral("Másik Név"), false,
         QStringLiteral("Másik Név")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("c%1").arg(++n);
        addChild(id, QStringLiteral("Régi Név"),
                 [](db::ChildrenCompanion& r) { r.status = QStringLiteral("Várólistán"); });
        open(id);
        type(field(QStringLiteral("childNameField")), QStringLiteral("Saját Név"));
        // Just the name and the stamp are changed on their side; the status stays as seeded and is
        // checked at the end.
        db::ChildrenCompanion theirs;
        theirs.id = id;
        theirs.createdAt = kStamp;
        theirs.fullName = QStringLiteral("Másik Név");
        // A stamp other than that of the seeded row is what tells that the child was saved since
        // the form was filled.
        theirs.updatedAt = QStringLiteral("2025-06-01T10:00:00.000Z");
        runSync(other->saveChild(theirs));
        if (c.refreshArrived) {
            state->dataRefreshTick().bump();
            ASSERT_TRUE(waitSettled());
            // Here the page already holds their record while the form still holds our text. A save
            // that compared with the latest read would see no difference and overwrite silently,
            // so it has to compare with the version the form was filled from.
            ASSERT_EQ(screen->currentAggregate()->child.fullName, QStringLiteral("Másik Név"));
            ASSERT_EQ(field(QStringLiteral("childNameField"))->text(), QStringLiteral("Saját Név"));
        }
        const qint64 auditBefore = count(QStringLiteral("audit_logs"));
        pressSave();
        QDialog* dialog = conflictDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(labelTexts(dialog).join('\n').startsWith(
            QStringLiteral("Egyidejű módosítás történt\nIdőközben egy másik gépen")));
        ASSERT_TRUE(clickDialogButton(dialog, QString::fromUtf8(c.button)));
        // The answer only starts the rest of the save. The save has to end first, and then the
        // reading that follows it, before the tables and fields are final.
        ASSERT_TRUE(waitUntil([&] { return !screen->saveSession().isSaving(); }));
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(stored(id).fullName, c.storedName);
        EXPECT_EQ(screen->isDirty(), c.dirtyAfter);
        EXPECT_EQ(state->unsavedChanges().isDirty(), c.dirtyAfter);
        EXPECT_EQ(field(QStringLiteral("childNameField"))->text(), c.shownName);
        // Our name is stored in the overwrite cases alone, so those add one entry; cancel and
        // reload add none.
        EXPECT_EQ(count(QStringLiteral("audit_logs")), auditBefore + (c.storedName == "Saját Név" ? 1 : 0));
        // The overwrite keeps what only the stored record had.
        EXPECT_EQ(stored(id).status, QStringLiteral("Várólistán"));
        state->unsavedChanges().clear();
        if (screen->isDirty()) state->unsavedChanges().clear();
        // Each case gets a page of its own. The registration is cleared beforehand because
        // cancelling leaves it in place, and pending deletions are run so that no dialog is found
        // by the next case.
        screen.reset();
        flushDeletions();
    }
}

// A double click on save must not start a second run, which would write a second entry or meet the
// first one's new stamp and report a conflict with itself.
TEST_F(ApplicationScreenTest, SecondPressWhileSavingSavesOnce) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    open(QStringLiteral("c1"));
    type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
    const qint64 auditBefore = count(QStringLiteral("audit_logs"));
    pressSave();
    pressSave();
    // Clean alone is not enough: the session has to be over too, so that a second run would have
    // had its chance to be counted.
    ASSERT_TRUE(waitUntil([&] { return !screen->isDirty() && !screen->saveSession().isSaving(); }));
    flushDeletions();
    EXPECT_EQ(main->calls.count(QStringLiteral("saveChild")), 1);
    EXPECT_EQ(count(QStringLiteral("audit_logs")), auditBefore + 1);
    EXPECT_EQ(openDialog(QStringLiteral("optimisticConflictDialog")), nullptr);
    // The next save compares against what this one wrote: no conflict with itself.
    ASSERT_TRUE(waitSettled());
    type(field(QStringLiteral("cityField")), QStringLiteral("Pécs"));
    pressSave();
    ASSERT_TRUE(waitUntil([&] { return !screen->isDirty() && !screen->saveSession().isSaving(); }));
    EXPECT_EQ(stored(QStringLiteral("c1")).city, QStringLiteral("Pécs"));
}

// The shell keeps the page's save and discard callbacks and may call them after the page was
// closed, for instance from a question that was still open.
TEST_F(ApplicationScreenTest, ShellCallbacksDoNothingOnceThePageIsGone) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    open(QStringLiteral("c1"));
    // While the page lives, the shell's save is the page's save.
    type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
    // The callback returns a task, and running it to its end is what makes the checks below valid
    // without a wait.
    runSync(state->unsavedChanges().state().onSave());
    EXPECT_EQ(stored(QStringLiteral("c1")).city, QStringLiteral("Eger"));
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    ASSERT_TRUE(waitSettled());

    type(field(QStringLiteral("cityField")), QStringLiteral("Pécs"));
    // A copy, so that the callbacks outlive both the page and the registration they were taken
    // from.
    const UnsavedChangesState registered = state->unsavedChanges().state();
    screen.reset();
    flushDeletions();
    // With the page destroyed, both callbacks have to finish without touching it. The city still
    // being "Eger" shows that the pending "Pécs" was not written.
    runSync(registered.onSave());
    registered.onDiscard();
    EXPECT_EQ(stored(QStringLiteral("c1")).city, QStringLiteral("Eger"));
}

// First a new guardian, from the refused blank name to the stored row, then the editing of an
// imported one whose columns the dialog shows in part.
TEST_F(ApplicationScreenTest, GuardianDialogDefaultsBlankNameAndKeptColumns) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"), [](db::ChildrenCompanion& r) {
        r.postalCode = QStringLiteral("4026");
        r.city = QStringLiteral("Debrecen");
    });
    open(QStringLiteral("c1"));
    screen->tabs()->setCurrentIndex(EnrollmentApplicationScreen::GuardiansTab);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("noGuardiansText"))->isVisible());
    // Typed and not saved: it must turn up in the address copied by the dialog, and must survive
    // the guardian's own save.
    type(field(QStringLiteral("houseNumberField")), QStringLiteral("7"));

    // New: "édesanya", acting, the unsaved address of the form copied; a blank name keeps it open.
    find<QPushButton>(QStringLiteral("newGuardianButton"))->click();
    auto* dialog = qobject_cast<GuardianDialog*>(waitForDialog(QStringLiteral("guardianDialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->values().relationship, QStringLiteral("édesanya"));
    EXPECT_TRUE(dialog->values().actsInAgreement);
    dialog->findChild<QAbstractButton*>(QStringLiteral("copyChildAddress"))->click();
    // The postal code and city come from the stored child and the 7 from the unsaved field. There
    // is no street, and it leaves no double blank.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("guardianAddress"))->text(),
              QStringLiteral("4026 Debrecen 7"));
    // Filled in before the refused confirmation, to show that the refusal does not empty the other
    // fields.
    dialog->findChild<QLineEdit*>(QStringLiteral("guardianPhone"))->setText(QStringLiteral("+36 30 111 2222"));
    clickDialogButton(dialog, QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_TRUE(dialog->errorText().contains(QStringLiteral("A név megadása kötelező.")));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("guardianPhone"))->text(),
              QStringLiteral("+36 30 111 2222"));
    EXPECT_EQ(count(QStringLiteral("legal_guardians")), 0);
    dialog->findChild<QLineEdit*>(QStringLiteral("guardianName"))->setText(QStringLiteral("  Kis Éva "));
    // Taken just before the confirmation that succeeds; a higher value afterwards tells the lists
    // on other pages to read again.
    const int before = tick();
    clickDialogButton(dialog, QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialog(QStringLiteral("guardianDialog")) == nullptr; }));
    EXPECT_GT(tick(), before);
    ASSERT_TRUE(waitSettled());
    const ChildAggregate a = *aggregate(QStringLiteral("c1"));
    ASSERT_EQ(a.guardians.size(), 1u);
    // The blanks around the typed name are gone.
    EXPECT_EQ(a.guardians[0].fullName, QStringLiteral("Kis Éva"));
    EXPECT_EQ(a.guardians[0].relationship, QStringLiteral("édesanya"));
    EXPECT_TRUE(a.guardians[0].actsInAgreement);
    EXPECT_EQ(a.guardians[0].legacyId, std::nullopt);
    const db::AuditLog entry = auditRows().front();
    EXPECT_EQ(entry.action, QStringLiteral("CREATE"));
    EXPECT_EQ(entry.entityType, QStringLiteral("guardian"));
    EXPECT_EQ(entry.entityLabel, QStringLiteral("Kis Éva"));
    EXPECT_EQ(entry.details, QStringLiteral("Új törvényes képviselő felvéve (Kis Anna)"));
    // The entry for a new guardian carries no id and is recognised by its label; the one for an
    // edit, further down, names "g2".
    EXPECT_EQ(entry.entityId, std::nullopt);
    EXPECT_EQ(screen->tabs()->tabText(EnrollmentApplicationScreen::GuardiansTab),
              QStringLiteral("Törvényes képviselők (1)"));
    // The form's own unsaved typing is still there.
    EXPECT_EQ(field(QStringLiteral("houseNumberField"))->text(), QStringLiteral("7"));

    // Edit: an imported relationship and the columns the dialog does not show stay.
    db::LegalGuardiansCompanion imported;
    // Written through `other` like imported data, with marital status, tax id and notes filled so
    // that their loss would be noticed.
    imported.id = QStringLiteral("g2");
    imported.legacyId = qint64(7);
    imported.childId = QStringLiteral("c1");
    imported.fullName = QStringLiteral("Kis Péter");
    imported.relationship = QStringLiteral("nagyapa");
    imported.maritalStatus = QStringLiteral("házas");
    imported.taxId = QStringLiteral("8412345678");
    imported.notes = QStringLiteral("régi megjegyzés");
    imported.createdAt = QStringLiteral("2025-02-01T00:00:00.000Z");
    imported.updatedAt = kStamp;
    runSync(other->saveGuardian(imported));
    state->dataRefreshTick().bump();
    // The bump only starts the reading, so the second row has to be waited for. The form is still
    // dirty at this point, yet the guardian list follows the refresh.
    ASSERT_TRUE(waitUntil([&] { return screen->findChildren<QWidget*>(QStringLiteral("guardianRow")).size() == 2; }));
    // The row is found by its title, so the test does not depend on the order of the guardians.
    for (QWidget* row : screen->findChildren<QWidget*>(QStringLiteral("guardianRow")))
        if (row->findChild<QLabel*>(QStringLiteral("guardianTitle"))->text() == QStringLiteral("Kis Péter (nagyapa)"))
            row->findChild<QAbstractButton*>(QStringLiteral("editGuardianButton"))->click();
    dialog = qobject_cast<GuardianDialog*>(waitForDialog(QStringLiteral("guardianDialog")));
    ASSERT_NE(dialog, nullptr);
    // "nagyapa" is not among the choices and the box stays empty. Confirming without touching it
    // must leave the stored word alone, which the check after the save proves.
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("guardianRelationship"))->currentText(), QString());
    // One field is changed, so whatever else differs afterwards was damaged by the dialog.
    dialog->findChild<QLineEdit*>(QStringLiteral("guardianWorkplace"))->setText(QStringLiteral("Posta"));
    clickDialogButton(dialog, QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialog(QStringLiteral("guardianDialog")) == nullptr; }));
    const db::LegalGuardian g = guardian(QStringLiteral("c1"), QStringLiteral("g2"));
    EXPECT_EQ(g.relationship, QStringLiteral("nagyapa"));
    EXPECT_EQ(g.maritalStatus, QStringLiteral("házas"));
    EXPECT_EQ(g.taxId, QStringLiteral("8412345678"));
    EXPECT_EQ(g.notes, QStringLiteral("régi megjegyzés"));
    EXPECT_EQ(g.legacyId, qint64(7));
    EXPECT_EQ(g.createdAt, QStringLiteral("2025-02-01T00:00:00.000Z"));
    EXPECT_EQ(g.workplace, QStringLiteral("Posta"));
    EXPECT_EQ(auditRows().front().details, QStringLiteral("Törvényes képviselő módosítva (Kis Anna)"));
    EXPECT_EQ(auditRows().front().entityId, QStringLiteral("g2"));
}

// Each operation failing in turn: what is kept, what is told, and that a write that went through
// still reaches the lists.
TEST_F(ApplicationScreenTest, FailingStepsAreToldAndNothingIsLost) {
    // One failing operation for each case, either of the data repository or of the audit log.
    // `written` decides most expectations below: whether the row changed, whether the dialog
    // closed and whether the tick rose.
    struct Case {
        const char* name;
        const char* failingMain;
        const char* failingAuth;
        const char* action; // "save", "guardian", "delete", "deleteGuardian"
        QString told;
        bool written; // the first write went through
    };
    // A save writes the child first, then enrollment, reasons and the log entry. A failure in any
    // of the later steps therefore finds the child already stored, and `written` is false just
    // where the first write itself fails.
    const Case cases[] = {
        {"child save", "saveChild", "", "save", "Mentési hiba: " + kInjectedFailure, false},
        {"enrollment after the child", "saveEnrollment", "", "save", "Mentési hiba: " + kInjectedFailure, true},
        {"reasons after the child", "setChildReasons", "", "save", "Mentési hiba: " + kInjectedFailure, true},
        {"audit after the save", "", "logAudit", "save", "Mentési hiba: " + kInjectedFailure, true},
        {"guardian save", "saveGuardian", "", "guardian", "Hiba: " + kInjectedFailure, false}, // in the dialog
        {"audit after the guardian", "", "logAudit", "guardian", "Mentési hiba: " + kInjectedFailure, true},
        {"guardian delete", "softDeleteGuardian", "", "deleteGuardian", "Törlési hiba: " + kInjectedFailure, false},
        {"child delete", "softDeleteChild", "", "delete", "Törlési hiba: " + kInjectedFailure, false},
        {"audit after the delete", "", "logAudit", "delete", "Törlési hiba: " + kInjectedFailure, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("c%1").arg(++n);
        addChild(id, QStringLiteral("Kis Anna"));
        addGuardian(id, id + QStringLiteral("-g"), QStringLiteral("Kis Éva"));
        open(id);
        // The failures are set after open(), so the page is loaded normally and meets them in the
        // action under test.
        main->failing = {QString::fromUtf8(c.failingMain)};
        auth->failing = {QString::fromUtf8(c.failingAuth)};
        const int before = tick();
        const QString action = QString::fromUtf8(c.action);
        if (action == "save") {
            type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
            pressSave();
            ASSERT_TRUE(waitUntil([&] { return snackbar() == c.told; }));
            // The form stays dirty even where the child row was stored, because a part of the save
            // is missing and pressing save again has to be possible.
            EXPECT_TRUE(screen->isDirty());
            EXPECT_EQ(field(QStringLiteral("cityField"))->text(), QStringLiteral("Eger"));
            // For "audit after the save" the city is already "Eger" in the table, for "child save"
            // it is not.
            EXPECT_EQ(stored(id).city == QStringLiteral("Eger"), c.written);
        } else if (action == "guardian") {
            find<QPushButton>(QStringLiteral("newGuardianButton"))->click();
            auto* dialog = qobject_cast<GuardianDialog*>(waitForDialog(QStringLiteral("guardianDialog")));
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("guardianName"))->setText(QStringLiteral("Kis Péter"));
            clickDialogButton(dialog, QStringLiteral("confirmButton"));
            // A failed save is told once: by the dialog that stays open, or, once it closed, by the page.
            if (c.written) {
                ASSERT_TRUE(waitUntil([&] { return snackbar() == c.told; }));
            } else {
                ASSERT_TRUE(waitUntil([&] { return dialog->errorText() == c.told; }));
                EXPECT_EQ(snackbar(), QString());
            }
            // A dialog that closed is deleted later, and without this it could still be found and
            // taken for an open one.
            flushDeletions();
            const bool open = openDialog(QStringLiteral("guardianDialog")) != nullptr;
            EXPECT_EQ(open, !c.written);
            if (open) {
                // The dialog that stays open keeps the typed name, so the user can try again
                // without entering it a second time.
                EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("guardianName"))->text(),
                          QStringLiteral("Kis Péter"));
                dialog->reject();
            }
            // One guardian was seeded, so there are two when the write went through.
            EXPECT_EQ(aggregate(id)->guardians.size(), c.written ? 2u : 1u);
        } else if (action == "deleteGuardian") {
            screen->findChild<QAbstractButton*>(QStringLiteral("deleteGuardianButton"))->click();
            ASSERT_TRUE(waitUntil([&] { return snackbar() == c.told; }));
            EXPECT_EQ(aggregate(id)->guardians.size(), 1u);
        } else {
            find<QAbstractButton>(QStringLiteral("deleteChildButton"))->click();
            QDialog* confirm = waitForDialog(QStringLiteral("deleteChildDialog"));
            ASSERT_TRUE(clickDialogButton(confirm, QStringLiteral("confirmButton")));
            ASSERT_TRUE(waitUntil([&] { return snackbar() == c.told; }));
            // The row is kept and marked, so a deletion shows as a stamp and not as a missing row.
            EXPECT_EQ(stored(id).deletedAt.has_value(), c.written);
            // Once the child is deleted the selection has to go, even though the log entry failed,
            // or the page would keep offering a deleted record.
            EXPECT_EQ(state->selectedChildId().has_value(), !c.written);
        }
        // The tick follows the write and not the success of the whole action: after "audit after
        // the delete" it rises although an error was shown, because other lists would otherwise
        // keep the deleted child.
        EXPECT_EQ(tick() > before, c.written);
        // The failures are lifted before the page is torn down, so they cannot reach the next
        // case's preparations.
        main->failing.clear();
        auth->failing.clear();
        SnackbarHost::of(screen.get())->dismiss();
        state->unsavedChanges().clear();
        screen.reset();
        flushDeletions();
    }
}

TEST_F(ApplicationScreenTest, DeleteAsksThenLeavesThePage) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"),
             [](db::ChildrenCompanion& r) { r.legacyId = qint64(5); });
    open(QStringLiteral("c1"));
    // Set to something other than 1, so that arriving at 1 later is a real move caused by the
    // deletion.
    state->setSelectedNavIndex(2);
    // Deleting with an edit pending must drop the text without saving it first; the city is
    // checked to be null afterwards.
    type(field(QStringLiteral("cityField")), QStringLiteral("Eger"));
    find<QAbstractButton>(QStringLiteral("deleteChildButton"))->click();
    QDialog* confirm = waitForDialog(QStringLiteral("deleteChildDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(labelTexts(confirm).contains(
        QStringLiteral("Biztosan törlöd \"Kis Anna\" felvételi kérelmét? (A rekord lomtárba kerül.)")));
    ASSERT_TRUE(clickDialogButton(confirm, QStringLiteral("confirmButton")));
    // Leaving the page is taken as the sign that the deletion has finished, so the tables are read
    // after it.
    ASSERT_TRUE(waitUntil([&] { return state->selectedNavIndex() == 1; }));
    EXPECT_TRUE(stored(QStringLiteral("c1")).deletedAt.has_value());
    EXPECT_EQ(stored(QStringLiteral("c1")).city, std::nullopt);
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    EXPECT_EQ(state->selectedChildId(), std::nullopt);
    const db::AuditLog entry = auditRows().front();
    EXPECT_EQ(entry.action, QStringLiteral("DELETE"));
    EXPECT_EQ(entry.entityLabel, QStringLiteral("Kis Anna (#5)"));
    EXPECT_EQ(entry.details, QStringLiteral("Gyermek felvételi kérelme törölve (soft-delete)"));
}

namespace {

// Records what each preview was given and what the audit log held when it opened; keeps the
// build so that it can run again after the page is gone.
class PrintRecorder : public RecordingDocumentServices {
public:
    // Has to be set before the first preview, which reads the log through it.
    std::shared_ptr<AuthRepository> audit;
    // The newest entry at the moment each preview opened, as action and details, or an empty text
    // when the log held nothing.
    QStringList printEntriesAtPreview;
    QStringList builtNames;
    // Overwritten by each preview, so it is the build of the latest one.
    BuildOperation lastBuild;

    // Notes the child's name and leaves the building to the base class. The data is taken by
    // value, so it stays valid while the coroutine is suspended, whatever becomes of the caller.
    QCoro::Task<QByteArray> buildEnrollmentApplicationPdf(ChildAggregate aggregate, std::vector<db::EnrollmentReason> r,
                                                          std::vector<db::Nursery> n, SettingsMap s) override {
        builtNames << aggregate.child.fullName;
        co_return co_await RecordingDocumentServices::buildEnrollmentApplicationPdf(aggregate, r, n, s);
    }
    // The log is read before the base class records the preview. A test that waits for `previews`
    // to grow can therefore rely on the entry and the build being there already.
    QCoro::Task<void> showPdfPreview(BuildOperation build, QWidget* w, QString fileName, QString title) override {
        const std::vector<db::AuditLog> rows = co_await audit->listAuditLogs();
        printEntriesAtPreview << (rows.empty() ? QString() : rows.front().action + " " + rows.front().details);
        lastBuild = build;
        co_await RecordingDocumentServices::showPdfPreview(build, w, fileName, title);
    }
};

} // namespace

// The log entry has to exist before the document is shown, and the document has to be built from
// data that does not depend on the page.
TEST_F(ApplicationScreenTest, PrintsWriteTheirEntryFirstAndBuildFromCopies) {
    auto recorder = std::make_shared<PrintRecorder>();
    // A repository of its own on the same database, so the recorder sees what was really stored.
    recorder->audit = std::make_shared<LocalAuthRepository>(temp.db);
    state->setDocumentServices(recorder);
    addChild(QStringLiteral("c42"), QStringLiteral("Kis Anna"),
             [](db::ChildrenCompanion& r) { r.legacyId = qint64(42); });
    addChild(QStringLiteral("ab/c é-1"), QStringLiteral("Nagy Bálint"));

    struct Case {
        QString id;
        QString fileName;
    };
    // The file name takes the legacy id where there is one, hence 42. Without one it takes the
    // record id, stripped of characters that do not belong in a file name: "ab/c é-1" loses the
    // slash, the blank and the "é" and becomes "abc-1".
    const Case cases[] = {{QStringLiteral("c42"), QStringLiteral("felveteli_kerelem_42.pdf")},
                          {QStringLiteral("ab/c é-1"), QStringLiteral("felveteli_kerelem_abc-1.pdf")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        open(c.id);
        // Emptied for each case, so that waiting for one preview means the one this click opens.
        recorder->previews.clear();
        find<QPushButton>(QStringLiteral("printApplicationButton"))->click();
        ASSERT_TRUE(waitUntil([&] { return recorder->previews.size() == 1; }));
        EXPECT_EQ(recorder->previews[0], c.fileName + " | Felvételi kérelem – " + stored(c.id).fullName);
    }
    // The print entry was already the newest one when each preview opened, which proves that it is
    // written first.
    EXPECT_EQ(recorder->printEntriesAtPreview,
              QStringList({"PRINT Felvételi kérelem PDF megnyitva", "PRINT Felvételi kérelem PDF megnyitva"}));

    // A dirty form is saved first and the document shows what was stored.
    type(field(QStringLiteral("childNameField")), QStringLiteral("Nagy Bálint Ödön"));
    recorder->builtNames.clear();
    find<QPushButton>(QStringLiteral("printApplicationButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return recorder->builtNames.size() == 1; }));
    EXPECT_EQ(recorder->builtNames[0], QStringLiteral("Nagy Bálint Ödön"));
    EXPECT_FALSE(screen->isDirty());
    // The print entry is at position 0 and the save's entry right behind it, so the save came
    // first and was logged as a change of its own.
    EXPECT_EQ(auditRows().at(1).action, QStringLiteral("UPDATE"));

    // The appendix: its own entry, file name and template.
    recorder->previews.clear();
    find<QPushButton>(QStringLiteral("printAppendixButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return recorder->previews.size() == 1; }));
    EXPECT_EQ(recorder->previews[0], QStringLiteral("felveteli_melleklet.pdf | Felvételi kérelem melléklet"));
    EXPECT_EQ(recorder->printEntriesAtPreview.last(),
              QStringLiteral("PRINT Felvételi kérelem melléklet PDF megnyitva"));
    // Recorded as a template build, with the template name, the child's id and the reasons handed
    // over.
    EXPECT_TRUE(recorder->calls.last().startsWith(QStringLiteral("templated enrollment_appendix ab/c é-1 reasons ")));

    // The preview builds again later, with the page gone.
    find<QPushButton>(QStringLiteral("printApplicationButton"))->click();
    // The list was emptied before the appendix, so this is the second preview since then.
    ASSERT_TRUE(waitUntil([&] { return recorder->previews.size() == 2; }));
    // Copied out before the page is destroyed. A preview may build again at any later time, for
    // instance to print.
    DocumentServices::BuildOperation build = recorder->lastBuild;
    screen.reset();
    flushDeletions();
    recorder->builtNames.clear();
    // The build works without the page and still gives the name that was stored, so it carries its
    // own copies and no reference to the page or its fields.
    EXPECT_EQ(runSync(build()), recorder->bytes);
    EXPECT_EQ(recorder->builtNames, QStringList{QStringLiteral("Nagy Bálint Ödön")});
}

TEST_F(ApplicationScreenTest, StreetPickFillsTheAddressAndCopiesCompose) {
    job([](db::SqlConnection& c) {
        db::Street s;
        s.id = QStringLiteral("s1");
        s.postalCode = QStringLiteral("4032");
        s.city = QStringLiteral("Debrecen");
        s.streetName = QStringLiteral("Egyetem");
        s.streetType = QStringLiteral("tér");
        c.insertWhole(s);
    });
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"),
             [](db::ChildrenCompanion& r) { r.houseNumber = QStringLiteral("1/A"); });
    open(QStringLiteral("c1"));
    // What is already typed becomes the search text of the dialog and narrows its list at once.
    type(field(QStringLiteral("streetField")), QStringLiteral("Egy"));
    find<QAbstractButton>(QStringLiteral("streetLookupButton"))->click();
    auto* dialog = qobject_cast<StreetPickerDialog*>(waitForDialog(QStringLiteral("streetPickerDialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->searchField()->text(), QStringLiteral("Egy"));
    ASSERT_EQ(dialog->shownTitles(), QStringList{QStringLiteral("Egyetem tér")});
    if (const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS"); !folder.isEmpty())
        dialog->grab().save(folder + "/street_dialog.png");
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("streetList"));
    // Clicks on a list are received by its viewport, and the item's rectangle is given in the
    // viewport's coordinates.
    click(list->viewport(), list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(waitUntil([&] { return field(QStringLiteral("postalCodeField"))->text() == QStringLiteral("4032"); }));
    EXPECT_EQ(field(QStringLiteral("cityField"))->text(), QStringLiteral("Debrecen"));
    EXPECT_EQ(field(QStringLiteral("streetField"))->text(), QStringLiteral("Egyetem tér"));
    // A street entry knows nothing of house numbers, so picking one must leave the number alone.
    EXPECT_EQ(field(QStringLiteral("houseNumberField"))->text(), QStringLiteral("1/A"));
    EXPECT_TRUE(screen->isDirty());

    struct Case {
        QString postal, city, street, house, composed;
    };
    // Each part is trimmed, empty parts are skipped and the rest is joined by one blank: "4032",
    // "Debrecen", nothing and " 3 " give "4032 Debrecen 3".
    const Case cases[] = {
        {QStringLiteral("4032"), QStringLiteral("Debrecen"), QString(), QStringLiteral(" 3 "),
         QStringLiteral("4032 Debrecen 3")},
        {QString(), QStringLiteral(" Eger "), QStringLiteral("Fő utca"), QString(), QStringLiteral("Eger Fő utca")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.composed.toStdString());
        // All four fields are set in each round, the empty ones too, so nothing is left over from
        // the picked street or the round before.
        field(QStringLiteral("postalCodeField"))->setText(c.postal);
        field(QStringLiteral("cityField"))->setText(c.city);
        field(QStringLiteral("streetField"))->setText(c.street);
        field(QStringLiteral("houseNumberField"))->setText(c.house);
        find<QAbstractButton>(QStringLiteral("copyAddressButton"))->click();
        EXPECT_EQ(field(QStringLiteral("temporaryAddressField"))->text(), c.composed);
    }
}

// The page as each role sees it, with four guardians and another user on the same child; saved as
// PNG files when NIDORA_SCREENSHOTS names a folder.
TEST_F(ApplicationScreenTest, PageRendersForEveryRole) {
    // Read once and asked before each picture is saved. The pages are drawn and checked without a
    // folder as well, so the test still covers the rendering then.
    const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS");
    addNursery(QStringLiteral("n1"), QStringLiteral("Napsugár Bölcsőde"));
    addChild(QStringLiteral("c1"), QStringLiteral("Kovács Boglárka Zsófia"), [](db::ChildrenCompanion& r) {
        r.legacyId = qint64(128);
        r.taj = QStringLiteral("123 456 788");
        r.gender = QStringLiteral("lány");
        r.birthDate = QStringLiteral("2023-05-17");
        r.birthPlace = QStringLiteral("Debrecen");
        r.mothersName = QStringLiteral("Szabó Erzsébet");
        r.postalCode = QStringLiteral("4026");
        r.city = QStringLiteral("Debrecen");
        r.street = QStringLiteral("Péterfia utca");
        r.houseNumber = QStringLiteral("12/B");
        r.registeredDate = QStringLiteral("2025-03-01");
    });
    const char* names[] = {"Kovács Erzsébet", "Kovács Péter", "Szabó Ilona", "Nagy Gergely"};
    const char* relations[] = {"édesanya", "édesapa", "gyám", "nevelőszülő"};
    for (int i = 0; i < 4; ++i)
        addGuardian(QStringLiteral("c1"), QStringLiteral("g%1").arg(i), QString::fromUtf8(names[i]),
                    QString::fromUtf8(relations[i]));
    // The current state is copied, gets one other editor on this child and is published again, so
    // the rest of the network state stays as it was.
    NetworkRuntimeState s = controller->state();
    PresenceEditor e;
    e.sessionId = QStringLiteral("s1");
    e.fullName = QStringLiteral("Tóth Ödön");
    e.deviceName = QStringLiteral("IRODA-2");
    e.childId = QStringLiteral("c1");
    s.otherEditors = {e};
    controller->publishState(s);
    open(QStringLiteral("c1"), 1080, 800);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("childPresenceBanner"))->isVisible());
    for (UserRole::Value role : {UserRole::Director, UserRole::Clerk, UserRole::Viewer}) {
        signIn(role);
        // Gives the layout time to settle after the change of role, so the picture does not show a
        // half-updated header.
        QCoreApplication::processEvents();
        const QPixmap shot = screen->grab();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty()) shot.save(folder + "/application_" + UserRole(role).code() + ".png");
    }
    // The loop ended with the viewer, who could not type the edit that follows.
    signIn(UserRole::Director);
    type(field(QStringLiteral("cityField")), QStringLiteral("Debrecen-Józsa"));
    if (!folder.isEmpty()) screen->grab().save(folder + "/application_dirty.png");
    for (int tab : {EnrollmentApplicationScreen::AdmissionTab, EnrollmentApplicationScreen::ReasonsTab}) {
        screen->tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        if (!folder.isEmpty()) screen->grab().save(folder + QStringLiteral("/application_tab%1.png").arg(tab));
    }
    find<QPushButton>(QStringLiteral("newGuardianButton"))->click();
    QDialog* dialog = waitForDialog(QStringLiteral("guardianDialog"));
    ASSERT_NE(dialog, nullptr);
    if (!folder.isEmpty()) dialog->grab().save(folder + "/guardian_dialog.png");
    dialog->reject();
    // Their save comes while our edit is pending and with an older form on screen, which is what
    // brings up the conflict dialog.
    db::ChildrenCompanion theirs;
    theirs.id = QStringLiteral("c1");
    theirs.createdAt = kStamp;
    theirs.fullName = QStringLiteral("Kovács Boglárka");
    theirs.updatedAt = QStringLiteral("2025-06-01T10:00:00.000Z");
    runSync(other->saveChild(theirs));
    pressSave();
    QDialog* conflict = conflictDialog();
    ASSERT_NE(conflict, nullptr);
    if (!folder.isEmpty()) conflict->grab().save(folder + "/conflict_dialog.png");
    clickDialogButton(conflict, QStringLiteral("conflictCancel"));
    ASSERT_TRUE(waitUntil([&] { return !screen->saveSession().isSaving(); }));
    // Cancelling left the edit registered as unsaved, so it is taken back before the fixture
    // closes.
    state->unsavedChanges().clear();
}

// A stored title on a check box reads as written: its "&" is shown, and makes no shortcut.
TEST_F(ApplicationScreenTest, AReasonTitleShowsItsAmpersand) {
    // The title holds a real "&", which Qt reads in a button text as the mark of a shortcut key
    // unless it is doubled.
    job([](db::SqlConnection& c) {
        db::EnrollmentReasonsCompanion r;
        r.id = QStringLiteral("csalad");
        r.title = QStringLiteral("Kisgyermek & család");
        r.legacyId = qint64(42);
        r.sortOrder = 50;
        r.createdAt = kStamp;
        r.updatedAt = kStamp;
        c.insert(r);
    });
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    open(QStringLiteral("c1"));
    QCheckBox* box = nullptr;
    // The reasons arrive after the child does, so the box is looked for until it exists.
    ASSERT_TRUE(waitUntil([&] { return (box = find<QCheckBox>(QStringLiteral("reason_csalad"))) != nullptr; }));
    // The accessible name is the text with the shortcut marks resolved, so it shows what a user
    // reads. The raw text of the box would contain whatever escaping was used.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(shown, nullptr);
    // The 42 in front of the title is the reason's legacy id.
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("42. Kisgyermek & család"));
    EXPECT_TRUE(box->shortcut().isEmpty());
}

TEST_F(ApplicationScreenTest, TabFollowsTheRowsOfTheFormDateFieldsIncluded) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    open(QStringLiteral("c1"));
    // Key focus follows the active window, so without this the focus widget could stay null.
    QApplication::setActiveWindow(screen.get());
    field(QStringLiteral("childNameField"))->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field(QStringLiteral("childNameField")); }));
    // Row by row, left to right; an empty date field offers its picker button only.
    const char* const expected[] = {
        "birthNameField",
        "copyNameButton",
        "tajField",
        "genderField",
        "mothersNameField",
        "birthPlaceField",
        "birthDateField",
        "pickButton",
        "registeredDateField",
        "pickButton",
        "postalCodeField",
        "cityField",
        "streetField",
        "streetLookupButton",
        "houseNumberField",
        "temporaryAddressField",
        "copyAddressButton",
        "citizenshipField",
        "residencePermitTitleField",
        "residencePermitNumberField",
        "familySituationField",
        "authorizedPickupField",
        "qt_tabwidget_tabbar",
    };
    // Each key goes to whatever has the focus now, so the list is walked as one chain from the
    // name field. "pickButton" comes twice, once for each date field. The last name is the one Qt
    // gives to the bar of a tab widget, so this also proves that Tab leaves the multi-line pickup
    // field and is not typed into it.
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
    }
}

TEST_F(ApplicationScreenTest, EveryDropdownShowsItsLastChoiceOnALaptopScreen) {
    // Installed for the whole test, because the theme's fonts and spacing decide how high a list
    // becomes and whether its last entry fits.
    const InstalledTheme theme;
    for (const char* name : {"Napsugár Bölcsőde", "Mókus Bölcsőde", "Pitypang Mini Bölcsőde", "Csillag Bölcsőde"})
        addNursery(QString::fromUtf8(name), QString::fromUtf8(name));
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    // The page gets 1366 - 242 = 1124 pixels of width and the full 768 of height.
    open(QStringLiteral("c1"), 1366 - 242, 768);
    // The choice fields are on this tab and need to be on screen before their lists can open.
    screen->tabs()->setCurrentIndex(EnrollmentApplicationScreen::AdmissionTab);
    for (const char* name : {"genderField", "choice1Field", "choice2Field", "choice3Field"})
        EXPECT_TRUE(showsLastChoice(find<QComboBox>(QLatin1String(name))));
    screen->tabs()->setCurrentIndex(EnrollmentApplicationScreen::GuardiansTab);
    find<QPushButton>(QStringLiteral("newGuardianButton"))->click();
    QDialog* dialog = waitForDialog(QStringLiteral("guardianDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsLastChoice(dialog->findChild<QComboBox*>(QStringLiteral("guardianRelationship"))));
    dialog->reject();
}

// The main machine going down while the clerk types: a failed re-read leaves a form with edits on
// screen, the failure told above it, and "Mentés" still stores them once the data is back. A form
// without edits shows the failure in its place.
TEST_F(ApplicationScreenTest, AFailedReReadKeepsAFormWithEdits) {
    addChild(QStringLiteral("c1"), QStringLiteral("Kis Anna"));
    open(QStringLiteral("c1"));
    const QString read = QStringLiteral("getChildAggregate");
    auto* strip = find<QLabel>(QStringLiteral("applicationReadFailure"));
    auto* errorPage = find<QLabel>(QStringLiteral("errorText"));
    auto* city = field(QStringLiteral("cityField"));
    const QString told = QStringLiteral("Hiba: ") + kInjectedFailure;
    // Makes the next read of the child fail and waits until the page has dealt with it. The name
    // is added to the failing set, so other operations go on working.
    const auto failReRead = [&] {
        main->failing.insert(read);
        state->dataRefreshTick().bump();
        ASSERT_TRUE(waitSettled());
        QCoreApplication::processEvents();
    };
    // Takes the failure back and reads once more, as a refresh would after the machine has
    // returned.
    const auto readAgain = [&] {
        main->failing.remove(read);
        state->dataRefreshTick().bump();
        ASSERT_TRUE(waitSettled());
        QCoreApplication::processEvents();
    };

    failReRead();
    // With nothing typed there is nothing to protect, so the error takes the place of the form and
    // the strip above it stays hidden.
    EXPECT_TRUE(errorPage->isVisible());
    EXPECT_EQ(errorPage->text(), told);
    EXPECT_FALSE(city->isVisible());
    EXPECT_FALSE(strip->isVisible());
    readAgain();
    ASSERT_TRUE(city->isVisible());

    type(city, QStringLiteral("Eger"));
    failReRead();
    // The same failure with an edit pending: the form stays and the message moves to the strip,
    // otherwise the typed text would be out of reach.
    EXPECT_FALSE(errorPage->isVisible());
    EXPECT_TRUE(city->isVisible());
    EXPECT_EQ(city->text(), QStringLiteral("Eger"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveButton"))->isVisible());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->text(), told);
    EXPECT_TRUE(state->unsavedChanges().isDirty());
    const QString folder = qEnvironmentVariable("NIDORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        screen->resize(1366, 768);
        screen->grab().save(folder + "/application_read_failed.png");
    }

    // Reading works again, but no tick is bumped: the strip has to disappear through the reading
    // that the save itself sets off.
    main->failing.remove(read);
    pressSave();
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("c1")).city == QStringLiteral("Eger"); }));
    // The row is stored before the page has read it back, so the strip and the loading state are
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisible() && !state->selectedChildAggregate().isLoading(); }));
    EXPECT_FALSE(state->unsavedChanges().isDirty());
    EXPECT_FALSE(errorPage->isVisible());
}
