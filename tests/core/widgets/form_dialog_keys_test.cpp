/*
 * Presses Enter in different parts of a FormDialog and checks whether it saves, cancels, stays
 * open or just adds a line. NameForm supplies a shown dialog with a save action that counts its
 * successes and fails on an empty name. The tests then read the dialog's result, its error text
 * and that counter. The last test covers which button is the default.
 */
#include "core/widgets/button.h"
#include "core/widgets/form_dialog.h"

#include "support/async_test.h"
#include "support/ui/installed_theme.h"
#include "support/ui/widget_input.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace nidora;
using namespace nidora::test;

namespace {

// A form of one line and one multi-line field whose save refuses an empty name.
struct NameForm {
    // Declared first because the two fields below take it as their parent. The dialog then deletes
    // them, so the raw pointers need no clean-up.
    FormDialog dialog{QStringLiteral("nameDialog"), QStringLiteral("Név"), QStringLiteral("Mentés"), nullptr};
    QLineEdit* name = new QLineEdit(&dialog);
    QPlainTextEdit* note = new QPlainTextEdit(&dialog);
    int saves = 0;

    NameForm() {
        dialog.body()->addWidget(name);
        dialog.body()->addWidget(note);
        // The lambda is a coroutine, so the exception is kept in the task and reaches the dialog
        // when it awaits the save. The counter goes up only after the check has passed.
        dialog.setSaveAction([this]() -> QCoro::Task<void> {
            if (name->text().isEmpty()) throw std::runtime_error("A név kötelező.");
            ++saves;
            co_return;
        });
        dialog.show();
    }
};

} // namespace

TEST(FormDialogKeys, EnterConfirmsFromALineAndTheFocusedButtonButNotFromTextOrCancel) {
    InstalledTheme theme;
    struct Case {
        const char* name;
        // A function rather than a pointer, since the widgets exist only once the loop has built
        // the form for that case.
        std::function<QWidget*(NameForm&)> target;
        const char* typedName;
        int result;
        int saves;
    };
    const Case cases[] = {
        {"one-line field", [](NameForm& f) { return f.name; }, "Kis Anna", QDialog::Accepted, 1},
        {"focused confirm button", [](NameForm& f) { return f.dialog.confirmButton(); }, "Kis Anna", QDialog::Accepted,
         1},
        {"focused cancel button", [](NameForm& f) { return f.dialog.cancelButton(); }, "Kis Anna", QDialog::Rejected,
         0},
        // The click's own check runs: the dialog stays with its error.
        {"one-line field, empty", [](NameForm& f) { return f.name; }, "", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameForm form;
        // -1 stands for a dialog that has not finished. It cannot be mistaken for
        // QDialog::Rejected, which is 0, or Accepted, which is 1.
        int result = -1;
        QObject::connect(&form.dialog, &QDialog::finished, [&](int r) { result = r; });
        form.name->setText(QString::fromUtf8(c.typedName));
        QWidget* target = c.target(form);
        target->setFocus(Qt::TabFocusReason);
        keyClick(target, Qt::Key_Return);
        // Ends on either outcome, a finished dialog or an error text. A timeout is not checked
        // here; the expectations below show it.
        waitUntil([&] { return result != -1 || !form.dialog.errorText().isEmpty(); }, 2000);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(form.saves, c.saves);
        if (c.result == -1) {
            EXPECT_TRUE(form.dialog.isVisible());
            EXPECT_EQ(form.dialog.errorText(), QStringLiteral("Hiba: A név kötelező."));
        }
    }
}

TEST(FormDialogKeys, EnterInAMultiLineFieldIsANewLine) {
    InstalledTheme theme;
    NameForm form;
    form.name->setText(QStringLiteral("Kis Anna"));
    form.note->setFocus(Qt::TabFocusReason);
    typeText(form.note, QStringLiteral("első"));
    keyClick(form.note, Qt::Key_Return);
    typeText(form.note, QStringLiteral("második"));
    // Key_Enter is the key on the number pad and Key_Return the main one; both must add a line.
    keyClick(form.note, Qt::Key_Enter);
    // Lets events that are still queued run first, so that a save started by them would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.dialog.isVisible());
    EXPECT_EQ(form.saves, 0);
    EXPECT_EQ(form.note->toPlainText(), QStringLiteral("első\nmásodik\n"));
}

TEST(FormDialogKeys, OnlyTheConfirmingButtonIsDefaultAndARemovalIsNot) {
    NameForm form;
    EXPECT_TRUE(form.dialog.confirmButton()->isDefault());
    // Taking the focus does not make a button the default (its look would turn filled).
    form.dialog.cancelButton()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(form.dialog.cancelButton()->isDefault());
    form.dialog.setDestructive(true);
    // QDialog presses its default button on Enter, so a destructive dialog must not have the
    // confirming button in that role.
    EXPECT_FALSE(form.dialog.confirmButton()->isDefault());
}
