/*
 * Drives HuDateField and its calendar picker with clicks and keys and records what the field
 * reports to its owner. The field starts from a stored text, shows it in Hungarian form or as a
 * dash, and passes a chosen, typed or cleared day to the owner's callback. It does not change its
 * own value: the new day shows only after setValue. Parameter tables cover display, the picker's
 * starting day and typed dates, within a range from 1950-01-01 to 2050-01-01.
 */
#include "core/widgets/hu_date_field.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/ui/widget_input.h"

#include <optional>
#include <ostream>
#include <vector>

namespace {

using nidora::HuDateField;
using nidora::test::click;
using nidora::test::keyClick;
using nidora::test::typeText;

// Every call the field makes to its owner.
struct Owner {
    // The optional keeps a cleared date, which is none, apart from an empty text.
    std::vector<std::optional<QString>> calls;
    // The callback holds a pointer to this object, so the tests declare the Owner before the
    // field, which is then destroyed first.
    HuDateField::OnChanged callback() {
        return [this](const std::optional<QString>& value) { calls.push_back(value); };
    }
};

QToolButton* clearButton(HuDateField& field) {
    return field.findChild<QToolButton*>(QStringLiteral("clearButton"));
}

// Accepts a null picker and passes the null on, so a test can assert on the calendar alone.
QCalendarWidget* calendarOf(QDialog* picker) {
    return picker ? picker->findChild<QCalendarWidget*>() : nullptr;
}

// A label that is missing or hidden reads as empty text, so an empty result means that the user
// sees no such text. The picker itself must not be null.
QString childText(QDialog* picker, const char* name) {
    auto* label = picker->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QString();
}

// Keys go where the keyboard focus is, as they would for the user; the picker's grid has it first.
void typeInPicker(QDialog* picker, const QString& text) {
    for (const QChar ch : text) {
        // Looked up again for each character, because a key press may move the focus. If the focus
        // is outside the picker, the calendar's grid gets the key, found by the object name that
        // Qt gives it.
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != picker) target = picker->findChild<QWidget*>("qt_calendar_calendarview");
        // The character travels only as the event's text; no real key code goes with it.
        keyClick(target, Qt::Key_unknown, QString(ch));
    }
}

// Saves what the user sees when NIDORA_GRAB_DIR names a folder.
void grabIfAsked(QWidget* widget, const QString& fileName) {
    if (!qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) return;
    // A few rounds of events let pending layout and painting finish before the picture is taken.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    widget->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath(fileName));
}

// Enter goes to the focused widget inside the picker, or to the picker itself when the focus is
// elsewhere.
void pressEnter(QDialog* picker) {
    QWidget* target = QApplication::focusWidget();
    keyClick(target && target->window() == picker ? target : picker, Qt::Key_Return);
}

struct DisplayCase {
    const char* name;
    std::optional<QString> value;
    QString shown;
    bool clearable;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class HuDateFieldDisplay : public ::testing::TestWithParam<DisplayCase> {};

// The text is checked both through the accessor and in the label, and the clear button through its
// visibility, which is why the field has to be shown first.
TEST_P(HuDateFieldDisplay, ShowsTheValueInDisplayFormOrADash) {
    const DisplayCase& c = GetParam();
    Owner owner;
    HuDateField field(QStringLiteral("Születési ideje"), c.value, owner.callback());
    field.show();
    EXPECT_EQ(field.displayText(), c.shown);
    EXPECT_EQ(field.findChild<QLabel*>()->text(), c.shown);
    EXPECT_EQ(field.canClear(), c.clearable);
    EXPECT_EQ(clearButton(field)->isVisible(), c.clearable);
    EXPECT_TRUE(owner.calls.empty()) << "building the field must not report a change";
}

// The last argument makes the test names from the case names, so these must be unique and hold
// only characters that GoogleTest allows in a name. A timestamp is shown by its date alone, while
// 2023-02-30 has the right form but is no real day and so stays as it was stored.
INSTANTIATE_TEST_SUITE_P(
    Values, HuDateFieldDisplay,
    ::testing::Values(DisplayCase{"None", std::nullopt, QStringLiteral("–"), false},
                      DisplayCase{"Empty", QString(), QStringLiteral("–"), false},
                      DisplayCase{"StoredDate", QStringLiteral("2024-03-05"), QStringLiteral("2024. 03. 05."), true},
                      DisplayCase{"Timestamp", QStringLiteral("2024-03-05T10:15:00Z"), QStringLiteral("2024. 03. 05."),
                                  true},
                      // Free text from older records is shown as it is and can still be cleared.
                      DisplayCase{"NotADate", QStringLiteral("tavaly ősszel"), QStringLiteral("tavaly ősszel"), true},
                      DisplayCase{"ImpossibleDay", QStringLiteral("2023-02-30"), QStringLiteral("2023-02-30"), true}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST(HuDateField, ClearingReportsNoneAndWaitsForTheOwner) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), QStringLiteral("2024-03-05"), owner.callback());
    field.show();
    std::vector<std::optional<QString>> signalled;
    // The signal is recorded beside the callback, so that both can be compared and neither is sent
    // twice or with another value.
    QObject::connect(&field, &HuDateField::changed, [&](const std::optional<QString>& v) { signalled.push_back(v); });

    click(clearButton(field));

    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0], std::nullopt) << "cleared means none, not an empty text";
    EXPECT_EQ(signalled, owner.calls);
    EXPECT_EQ(field.picker(), nullptr);
    // The field keeps no state: it shows the old date until the owner rebuilds it.
    EXPECT_EQ(field.displayText(), QStringLiteral("2024. 03. 05."));
    // Plays the owner's part by handing the reported value back; only then do the dash appear and
    // the clear button go.
    field.setValue(owner.calls[0]);
    EXPECT_EQ(field.displayText(), QStringLiteral("–"));
    EXPECT_FALSE(clearButton(field)->isVisible());
}

TEST(HuDateField, ClickingTheBoxOpensThePickerAtTheValue) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), QStringLiteral("2021-11-30"), owner.callback());
    // A fixed width and the hinted height give the click below a known spot inside the box.
    field.resize(240, field.sizeHint().height());
    field.show();
    click(&field, QPoint(40, field.height() / 2));
    QCalendarWidget* calendar = calendarOf(field.picker());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2021, 11, 30));
    EXPECT_EQ(calendar->minimumDate(), QDate(1950, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2050, 1, 1));
    EXPECT_TRUE(owner.calls.empty());
    // Closes the picker without a choice before the field goes out of scope.
    field.picker()->reject();
}

struct StartCase {
    const char* name;
    std::optional<QString> value;
    QDate start; // invalid: today
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class HuDateFieldPickerStart : public ::testing::TestWithParam<StartCase> {};

// A value that cannot be read as a date starts the picker at today, the same as no value. Opening
// and rejecting it must not reach the owner.
TEST_P(HuDateFieldPickerStart, StartsAtTheValueOrToday) {
    const StartCase& c = GetParam();
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), c.value, owner.callback());
    // openPicker returns while the dialog is still open, which is what lets the test work with it;
    // a call that waited for the answer would block here.
    QDialog* picker = field.openPicker();
    ASSERT_NE(picker, nullptr);
    const QDate expected = c.start.isValid() ? c.start : QDate::currentDate();
    EXPECT_EQ(calendarOf(picker)->selectedDate(), expected);
    picker->reject();
    EXPECT_TRUE(owner.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Values, HuDateFieldPickerStart,
                         ::testing::Values(StartCase{"None", std::nullopt, {}},
                                           StartCase{"NotADate", QStringLiteral("régi adat"), {}},
                                           StartCase{"StoredDate", QStringLiteral("1950-01-01"), QDate(1950, 1, 1)},
                                           // Outside the range the picker still opens, at the nearest selectable day.
                                           StartCase{"BeforeRange", QStringLiteral("1931-06-15"), QDate(1950, 1, 1)},
                                           StartCase{"AfterRange", QStringLiteral("2071-06-15"), QDate(2050, 1, 1)}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(HuDateField, ConfirmingReportsTheStoredDateOnce) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), std::nullopt, owner.callback());
    field.show();
    QDialog* picker = field.openPicker();
    // A leap day, so the stored text must keep 02-29 as it is.
    calendarOf(picker)->setSelectedDate(QDate(2024, 2, 29));
    click(picker->findChild<QPushButton*>(QStringLiteral("okButton")));
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0], QStringLiteral("2024-02-29"));
    EXPECT_EQ(field.displayText(), QStringLiteral("–")) << "shown only after the owner sets it";
}

// The two days just outside the range are set from code, past anything the grid would offer. The
// test does not fix which day they turn into, only that the owner gets one inside the range.
TEST(HuDateField, BothEndsOfTheRangeArePickableAndNothingBeyond) {
    for (const QDate& wanted : {QDate(1950, 1, 1), QDate(2050, 1, 1), QDate(1949, 12, 31), QDate(2050, 1, 2)}) {
        Owner owner;
        HuDateField field(QStringLiteral("Dátum"), std::nullopt, owner.callback());
        QDialog* picker = field.openPicker();
        calendarOf(picker)->setSelectedDate(wanted);
        picker->accept();
        ASSERT_EQ(owner.calls.size(), 1u);
        const QString stored = owner.calls[0].value_or(QString());
        // Comparing the texts works as comparing dates, because year, month and day stand in that
        // order with leading zeros. A missing value becomes an empty text and fails here.
        EXPECT_GE(stored, QStringLiteral("1950-01-01")) << wanted.toString(Qt::ISODate).toStdString();
        EXPECT_LE(stored, QStringLiteral("2050-01-01")) << wanted.toString(Qt::ISODate).toStdString();
        if (wanted >= QDate(1950, 1, 1) && wanted <= QDate(2050, 1, 1)) {
            EXPECT_EQ(stored, wanted.toString(Qt::ISODate));
        }
    }
}

// The day is moved first, so the test shows that Cancel drops a changed selection and not just an
// untouched one.
TEST(HuDateField, CancellingChangesNothing) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), QStringLiteral("2024-03-05"), owner.callback());
    field.show();
    QDialog* picker = field.openPicker();
    calendarOf(picker)->setSelectedDate(QDate(2020, 1, 1));
    click(picker->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(field.value(), QStringLiteral("2024-03-05"));
}

// The keys go straight to the field with no picker open. Characters must not edit the date, and
// Backspace and Delete must not clear it, as only the clear button does that.
TEST(HuDateField, TypingDoesNotEditTheDate) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), QStringLiteral("2024-03-05"), owner.callback());
    field.show();
    field.setFocus();
    typeText(&field, QStringLiteral("2023. 01. őű"));
    keyClick(&field, Qt::Key_Backspace);
    keyClick(&field, Qt::Key_Delete);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(field.displayText(), QStringLiteral("2024. 03. 05."));
    EXPECT_EQ(field.picker(), nullptr);
}

struct TypedCase {
    const char* name;
    const char* typed;             // UTF-8, typed into the open picker and confirmed with Enter
    std::optional<QString> stored; // what the owner receives; none: nothing, the picker stays open
    const char* message;           // the start of the picker's message when refused
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class HuDateFieldTyping : public ::testing::TestWithParam<TypedCase> {};

// A typed day takes one of two paths. An accepted one shows in the heading, reaches the owner on
// Enter and closes the picker. A refused one leaves the picker open with a message and the owner
// untouched, until a day set on the calendar replaces the typed text.
TEST_P(HuDateFieldTyping, ATypedDayIsTakenExactlyOrRefusedWithTheReason) {
    const TypedCase& c = GetParam();
    Owner owner;
    HuDateField field(QStringLiteral("Születési ideje"), QStringLiteral("2024-03-05"), owner.callback());
    field.resize(240, field.sizeHint().height());
    field.show();
    click(&field, QPoint(40, field.height() / 2));
    QDialog* picker = field.picker();
    ASSERT_NE(picker, nullptr);
    picker->activateWindow();
    // Qt reports a focused widget only for the active window, so without this wait the keys and
    // Enter could miss the widget that a user would be typing into.
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    typeInPicker(picker, QString::fromUtf8(c.typed));
    if (c.stored) {
        // The heading names the typed day before it is confirmed.
        const QDate day = QDate::fromString(*c.stored, Qt::ISODate);
        EXPECT_EQ(childText(picker, "pickerHeading"),
                  QLocale(QLocale::Hungarian).toString(day, QStringLiteral("yyyy. MMMM d., dddd")));
    }
    grabIfAsked(picker, QStringLiteral("date_picker_typed_%1.png").arg(QLatin1String(c.name)));
    pressEnter(picker);

    if (c.stored) {
        ASSERT_EQ(owner.calls.size(), 1u);
        EXPECT_EQ(owner.calls[0], c.stored);
        // The picker is still read after it was accepted, so closing may hide it but must not
        // delete it at once.
        EXPECT_FALSE(picker->isVisible());
        return;
    }
    EXPECT_TRUE(owner.calls.empty()) << "a refused day changes nothing";
    ASSERT_TRUE(picker->isVisible());
    // Only the start is compared, so the message may go on with further text. The null message of
    // an accepted case is not read, since that path has returned.
    EXPECT_TRUE(childText(picker, "pickerMessage").startsWith(QString::fromUtf8(c.message)))
        << childText(picker, "pickerMessage").toStdString();
    grabIfAsked(picker, QStringLiteral("date_picker_refused_%1.png").arg(QLatin1String(c.name)));
    // OK refuses the same text; a day picked on the grid afterwards is taken.
    click(picker->findChild<QPushButton*>(QStringLiteral("okButton")));
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(field.value(), QStringLiteral("2024-03-05"));
    calendarOf(picker)->setSelectedDate(QDate(2024, 3, 8));
    // The new selection also takes the old message away; otherwise the picker would show a reason
    // that no longer fits the chosen day.
    EXPECT_EQ(childText(picker, "pickerMessage"), QString());
    click(picker->findChild<QPushButton*>(QStringLiteral("okButton")));
    EXPECT_EQ(owner.calls, (std::vector<std::optional<QString>>{QStringLiteral("2024-03-08")}));
}

// Four ways of writing 1990-05-20 give the same stored text. The days just outside the range get a
// message that names them, unlike a day that does not exist, and an unfinished date gets the same
// message as an unreadable one.
INSTANTIATE_TEST_SUITE_P(
    Texts, HuDateFieldTyping,
    ::testing::Values(TypedCase{"Display", "1990. 05. 20.", QStringLiteral("1990-05-20"), nullptr},
                      TypedCase{"DotsOnly", "1990.05.20", QStringLiteral("1990-05-20"), nullptr},
                      TypedCase{"Stored", "1990-05-20", QStringLiteral("1990-05-20"), nullptr},
                      TypedCase{"Digits", "19900520", QStringLiteral("1990-05-20"), nullptr},
                      TypedCase{"FirstDay", "1950. 01. 01.", QStringLiteral("1950-01-01"), nullptr},
                      TypedCase{"LastDay", "20500101", QStringLiteral("2050-01-01"), nullptr},
                      TypedCase{"NoSuchDay", "2023-02-30", std::nullopt, "Nincs ilyen nap"},
                      TypedCase{"BeforeRange", "1949-12-31", std::nullopt, "1949. 12. 31. nem választható"},
                      TypedCase{"AfterRange", "2050-01-02", std::nullopt, "2050. 01. 02. nem választható"},
                      TypedCase{"Unreadable", "1990. máj. 20.", std::nullopt, "Nem értelmezhető dátum"},
                      TypedCase{"Unfinished", "1990. 05", std::nullopt, "Nem értelmezhető dátum"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

TEST(HuDateField, EnterInTheYearBoxKeepsThePickerAndTheHeadingFollowsTheShownDay) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), QStringLiteral("2024-03-05"), owner.callback());
    field.show();
    QDialog* picker = field.openPicker();
    picker->activateWindow();
    QCalendarWidget* calendar = calendarOf(picker);
    // Clicking the year in the calendar's header brings up its spin box. Both are found by the
    // object names Qt gives them, as is the next-month button further down.
    click(calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton")));
    auto* year = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    ASSERT_NE(year, nullptr);
    ASSERT_TRUE(year->isVisible());
    // Selected first so that the typed digits replace 2024 instead of being added to it.
    year->selectAll();
    typeText(year, QStringLiteral("1990"));
    keyClick(year, Qt::Key_Return);
    EXPECT_TRUE(owner.calls.empty());
    ASSERT_TRUE(picker->isVisible()) << "Enter in the year box does not close the picker";
    EXPECT_EQ(calendar->yearShown(), 1990);
    // Only the year changes: 2024-03-05 becomes 1990-03-05, and the heading has to name the
    // weekday of the new year.
    EXPECT_EQ(calendar->selectedDate(), QDate(1990, 3, 5));
    EXPECT_EQ(childText(picker, "pickerHeading"), QStringLiteral("1990. március 5., hétfő"));
    grabIfAsked(picker, QStringLiteral("date_picker_after_year_box.png"));

    // Another month shown moves the selection with it, kept inside the month.
    calendar->setSelectedDate(QDate(1990, 1, 31));
    click(calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")));
    // January 31 has no match in February 1990, which has 28 days, so the selection stops at the
    // last one.
    EXPECT_EQ(calendar->selectedDate(), QDate(1990, 2, 28));
    EXPECT_EQ(childText(picker, "pickerHeading"), QStringLiteral("1990. február 28., szerda"));
    click(picker->findChild<QPushButton*>(QStringLiteral("okButton")));
    // Comparing the whole list shows that neither the year box nor the month change had reported
    // anything before OK.
    EXPECT_EQ(owner.calls, (std::vector<std::optional<QString>>{QStringLiteral("1990-02-28")}));
}

TEST(HuDateField, KeyboardOpensThePicker) {
    Owner owner;
    HuDateField field(QStringLiteral("Dátum"), std::nullopt, owner.callback());
    field.show();
    keyClick(&field, Qt::Key_Space);
    ASSERT_NE(field.picker(), nullptr);
    QDialog* first = field.picker();
    // With a picker already open, Return on the field must neither replace it nor add a second
    // one, so the pointer stays the same.
    keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.picker(), first) << "one picker at a time";
    first->reject();
}

} // namespace
