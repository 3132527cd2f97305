#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace nidora {

// The save-file dialog of every screen, started in the user's Documents folder with the suggested
// name and awaited without a nested event loop. `filter` ("PDF dokumentum (*.pdf)") limits the files
// listed; a name typed without an extension gets the suggested name's. Gives the chosen file's local
// path (empty for a chosen file that has none), or none when cancelled.
class SaveFileChooser {
public:
    using Chooser =
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString title, QString suggestedName)>;
    SaveFileChooser() = delete;
    static QCoro::Task<std::optional<QString>> choose(QWidget* parent, QString title, QString suggestedName,
                                                      QString filter = QString());
    // Tests: answers in place of the dialog; empty restores it.
    static void setForTesting(Chooser chooser);
};

} // namespace nidora
