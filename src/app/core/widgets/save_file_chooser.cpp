/*
 * Asks where to save a file and returns awaitChosenFile's answer; it writes nothing itself. A
 * chooser stored by setForTesting replaces the dialog and is not given the filter.
 */
#include "core/widgets/save_file_chooser.h"

#include "core/widgets/file_dialog_result.h"

#include <QFileDialog>
#include <QFileInfo>

namespace nidora {

namespace {
SaveFileChooser::Chooser& injected() {
    static SaveFileChooser::Chooser chooser;
    return chooser;
}
} // namespace

void SaveFileChooser::setForTesting(Chooser chooser) {
    injected() = std::move(chooser);
}

// By-value parameters live in the coroutine frame, so they stay valid while the dialog is open.
QCoro::Task<std::optional<QString>> SaveFileChooser::choose(QWidget* parent, QString title, QString suggestedName,
                                                            QString filter) {
    if (injected()) co_return co_await injected()(parent, title, suggestedName);
    auto* dialog = new QFileDialog(parent, title, fileDialogStartFolder(), filter);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    // Only the part after the last dot counts: "report.pdf" gives "pdf", and a suggested name
    // without a dot sets no default suffix.
    dialog->setDefaultSuffix(QFileInfo(suggestedName).suffix());
    dialog->selectFile(suggestedName);
    co_return co_await awaitChosenFile(dialog);
}

} // namespace nidora
