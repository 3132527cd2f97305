/*
 * Asks for one existing local file and hands the dialog to awaitChosenFile, whose result becomes
 * the coroutine's own. A chooser stored by setForTesting takes precedence, and then no dialog is
 * created.
 */
#include "core/widgets/open_file_chooser.h"

#include "core/widgets/file_dialog_result.h"

#include <QFileDialog>

namespace nidora {

namespace {
OpenFileChooser::Chooser& injected() {
    static OpenFileChooser::Chooser chooser;
    return chooser;
}
} // namespace

void OpenFileChooser::setForTesting(Chooser chooser) {
    injected() = std::move(chooser);
}

// The parameters are taken by value because a coroutine can outlive its caller's temporaries;
// references could dangle after the first suspension.
QCoro::Task<std::optional<QString>> OpenFileChooser::choose(QWidget* parent, QString title, QStringList extensions) {
    if (injected()) co_return co_await injected()(parent, title, extensions);
    QStringList patterns;
    // {"docx", "pdf"} becomes "*.docx *.pdf" inside the filter's parentheses.
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    auto* dialog = new QFileDialog(parent, title, fileDialogStartFolder(),
                                   QStringLiteral("Támogatott fájlok (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setObjectName(QStringLiteral("openFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    co_return co_await awaitChosenFile(dialog);
}

} // namespace nidora
