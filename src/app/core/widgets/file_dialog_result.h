#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QFileDialog;

namespace nidora {

// What the open and save choosers share: where their dialogs start, and how the chosen file is taken.

// The user's Documents folder; the home folder when there is none.
QString fileDialogStartFolder();

// Opens the dialog without a nested event loop and completes with the file it was accepted with:
// its local path, or an empty path for a chosen file that has none. None when cancelled.
// The dialog deletes itself once closed.
QCoro::Task<std::optional<QString>> awaitChosenFile(QFileDialog* dialog);

} // namespace nidora
