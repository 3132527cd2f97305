#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace nidora {

// The open-file dialog of every screen, started in the user's Documents folder and awaited without a
// nested event loop, offering files of the given extensions (without the dot: "docx", "pdf"). Gives the
// chosen file's local path (empty for a chosen file that has none), or none when cancelled.
class OpenFileChooser {
public:
    using Chooser =
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString title, QStringList extensions)>;
    OpenFileChooser() = delete;
    static QCoro::Task<std::optional<QString>> choose(QWidget* parent, QString title, QStringList extensions);
    // Tests: answers in place of the dialog; empty restores it.
    static void setForTesting(Chooser chooser);
};

} // namespace nidora
