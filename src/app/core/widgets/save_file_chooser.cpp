#include "core/widgets/save_file_chooser.h"

#include "dialog_await.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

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

QCoro::Task<std::optional<QString>> SaveFileChooser::choose(QWidget* parent, QString title, QString suggestedName) {
    if (injected()) co_return co_await injected()(parent, title, suggestedName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog = new QFileDialog(parent, title, QDir(folder).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QPointer<QFileDialog> guard(dialog);
    QString chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString& file) { chosen = file; });
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen;
}

} // namespace nidora
