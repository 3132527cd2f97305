#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

namespace nidora {

class UnsavedChangesNotifier;

// Answers of the unsaved-changes question, as its dialog's result codes.
enum UnsavedChangesAnswer { LeaveStay = 0, LeaveSave = 1, LeaveDiscard = 2 };

// The question before leaving a form with unsaved edits ("unsavedChangesDialog"): stay, discard
// and go on, or save and go on. `exiting` only chooses the verb of the last two buttons.
QDialog* makeUnsavedChangesDialog(QWidget* parent, const std::optional<QString>& formLabel, bool exiting);

// Asks about the edits registered in `unsaved` over `parent` and carries out the answer. True when
// the form may be left: nothing is registered, its save went through or its edits were discarded.
// One question at a time: while one is open, another call answers false at once. A save that
// throws keeps the form, and its failure is thrown on.
QCoro::Task<bool> confirmLeavingUnsaved(QWidget* parent, UnsavedChangesNotifier& unsaved, bool exiting);

} // namespace nidora
