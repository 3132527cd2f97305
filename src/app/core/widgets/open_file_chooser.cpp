#include "core/widgets/open_file_chooser.h"

#include "dialog_await.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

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

QCoro::Task<std::optional<QString>> OpenFileChooser::choose(QWidget* parent, QString title, QStringList extensions) {
    if (injected()) co_return co_await injected()(parent, title, extensions);
    QStringList patterns;
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog = new QFileDialog(parent, title, folder,
                                   QStringLiteral("Támogatott fájlok (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QPointer<QFileDialog> guard(dialog);
    QString chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString& file) { chosen = file; });
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen;
}

} // namespace nidora
