/*
 * Builds the three-button question about unsaved edits and runs it as a coroutine that reports
 * whether the form may be left. The form's label and callbacks are taken from the notifier before
 * the question opens, and the dialog's result code then selects saving, discarding or staying.
 * Since the coroutine is suspended while the user decides, a flag blocks a second question and the
 * parent is checked again after each wait.
 */
#include "core/widgets/unsaved_changes_dialog.h"

#include "core/providers/unsaved_changes.h"
#include "core/widgets/alert_dialog.h"
#include "dialog_await.h"

#include <QDialog>
#include <QPointer>

#include <exception>

namespace nidora {

namespace {

bool questionOpen = false; // the UI thread asks one question at a time, until its answer is carried out

// Tied to the coroutine's frame, so the flag is reset on every way out, including an exception
// thrown by the save.
struct QuestionOpen {
    QuestionOpen() { questionOpen = true; }
    ~QuestionOpen() { questionOpen = false; }
    QuestionOpen(const QuestionOpen&) = delete;
    QuestionOpen& operator=(const QuestionOpen&) = delete;
};

} // namespace

// Returns the dialog unopened; opening it and reading the result is left to the caller.
QDialog* makeUnsavedChangesDialog(QWidget* parent, const std::optional<QString>& formLabel, bool exiting) {
    const AlertDialog alert = makeAlert(parent, QStringLiteral("unsavedChangesDialog"),
                                        QStringLiteral("Mentetlen módosítások"), QStringLiteral("warning"));
    // A missing label and one made only of spaces both lead to the general sentence.
    const QString label = formLabel.value_or(QString()).trimmed();
    const QString first =
        label.isEmpty() ? QStringLiteral("Az űrlapon mentetlen változtatások vannak.")
                        : QStringLiteral("A(z) ") + label + QStringLiteral(" űrlapon mentetlen változtatások vannak.");
    alert.addText(first + QStringLiteral("\n\nElőbb nyomd meg a Mentés gombot, vagy válassz az alábbi lehetőségek "
                                         "közül:"),
                  QStringLiteral("alertText"));
    const QString verb = exiting ? QStringLiteral("kilépés") : QStringLiteral("továbblépés");
    // LeaveStay is 0, the same as QDialog::Rejected, so a dialog that is rejected or destroyed
    // counts as staying.
    alert.addButton(QStringLiteral("stayButton"), QStringLiteral("Maradás"), Button::Variant::Text, LeaveStay);
    alert
        .addButton(QStringLiteral("discardButton"), QStringLiteral("Elvetés és ") + verb, Button::Variant::Outlined,
                   LeaveDiscard)
        ->setDestructive(true);
    alert.addButton(QStringLiteral("saveButton"), QStringLiteral("Mentés és ") + verb, Button::Variant::Filled,
                    LeaveSave, QStringLiteral("save"));
    alert.fit(520);
    return alert.dialog;
}

QCoro::Task<bool> confirmLeavingUnsaved(QWidget* parent, UnsavedChangesNotifier& unsaved, bool exiting) {
    // Tested before the open question, so a clean form can be left even while one is showing.
    if (!unsaved.isDirty()) co_return true;
    if (questionOpen) co_return false;
    // The parent may be destroyed during a co_await; the QPointer turns null then, where the raw
    // pointer would dangle.
    const QPointer<QWidget> anchor(parent);
    // Copied: the form may register anew while the question is open.
    const UnsavedChangesState registered = unsaved.state();
    // Set before the first suspension and held through the save, so a call arriving while saving
    // is still running also gets false.
    const QuestionOpen open;
    const int answer = co_await awaitDialog(makeUnsavedChangesDialog(parent, registered.formLabel, exiting));
    // With the parent gone, neither callback runs, whatever the answer was.
    if (!anchor) co_return false;

    switch (answer) {
    case LeaveSave: {
        // The local copy keeps the callback alive until its task finishes. Without a callback the
        // form is still dirty, so the result is false.
        if (registered.onSave) co_await registered.onSave();
        // A save that did not go through leaves the form dirty: the user stays on it.
        co_return anchor && !unsaved.isDirty();
    }
    case LeaveDiscard:
        if (registered.onDiscard) registered.onDiscard();
        // Clears the notifier even when no discard callback was registered.
        unsaved.clear();
        co_return true;
    default:
        co_return false;
    }
}

} // namespace nidora
