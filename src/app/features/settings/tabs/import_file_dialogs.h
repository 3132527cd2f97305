#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace nidora {

// The file dialogs of the import tab, so that tests answer in their place.
class ImportFileDialogs {
public:
    struct Chosen {
        QString fileName;  // without its folder
        QString localPath; // empty when the file has no local path
    };
    virtual ~ImportFileDialogs() = default;
    virtual QCoro::Task<std::optional<Chosen>> openFile(QWidget* parent, QString title, QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString suggestedName) = 0;

    // QFileDialog for opening, the shared save-file chooser for saving.
    static std::shared_ptr<ImportFileDialogs> native();
};

} // namespace nidora
