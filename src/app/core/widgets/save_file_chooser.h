#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace nidora {

// The save-file dialog, awaited without a nested event loop. None when cancelled.
class SaveFileChooser {
public:
    using Chooser =
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString title, QString suggestedName)>;
    SaveFileChooser() = delete;
    static QCoro::Task<std::optional<QString>> choose(QWidget* parent, QString title, QString suggestedName);
    // Tests: answers in place of the dialog; empty restores it.
    static void setForTesting(Chooser chooser);
};

} // namespace nidora
