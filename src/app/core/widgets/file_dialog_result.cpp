#include "core/widgets/file_dialog_result.h"

#include "dialog_await.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace nidora {

QString fileDialogStartFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QCoro::Task<std::optional<QString>> awaitChosenFile(QFileDialog* dialog) {
    auto chosen = std::make_shared<std::optional<QString>>();
    // The selection is read on acceptance, before the dialog goes: every kind of dialog reports it
    // there, while Qt's own dialog sends no urlSelected and a platform dialog may send no fileSelected.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen](int result) {
        if (result != QDialog::Accepted) return;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (urls.isEmpty()) return;
        *chosen = urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
    });
    co_await awaitDialog(dialog);
    co_return *chosen;
}

} // namespace nidora
