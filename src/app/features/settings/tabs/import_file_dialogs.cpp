/*
 * Puts Qt's open dialog and the shared save chooser behind one awaitable interface. Callers get a
 * shared object from native and await either method; no value from openFile means that no file was
 * chosen.
 */
#include "features/settings/tabs/import_file_dialogs.h"

#include "core/widgets/save_file_chooser.h"
#include "dialog_await.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace nidora {

namespace {

class NativeDialogs : public ImportFileDialogs {
public:
    QCoro::Task<std::optional<Chosen>> openFile(QWidget* parent, QString title, QStringList extensions) override {
        auto* dialog = new QFileDialog(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
        // The extensions come without a dot: xlsx and csv give the filter "*.xlsx *.csv".
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
        QUrl chosen;
        // chosen lives in the coroutine frame, which lasts until the dialog has been awaited, so
        // the lambda can hold a reference to it.
        QObject::connect(dialog, &QFileDialog::urlSelected, dialog, [&chosen](const QUrl& url) { chosen = url; });
        const int result = co_await awaitDialog(dialog);
        if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
        co_return Chosen{chosen.fileName(), chosen.isLocalFile() ? chosen.toLocalFile() : QString()};
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString suggestedName) override {
        co_return co_await SaveFileChooser::choose(parent, title, suggestedName);
    }
};

} // namespace

std::shared_ptr<ImportFileDialogs> ImportFileDialogs::native() {
    return std::make_shared<NativeDialogs>();
}

} // namespace nidora
