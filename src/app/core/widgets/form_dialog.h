#pragma once

#include <QCoroTask>
#include <QDialog>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nidora {

class Button;

// A modal form that saves before it closes: the confirming button runs the save action, and the
// dialog is accepted only once it succeeded. A failure shows "Hiba: " and its message above the
// buttons and leaves every input as it was, so the user can correct and try again. The confirming
// button is the default: Enter in a one-line field presses it (in a multi-line one it is a new line).
class FormDialog : public QDialog {
    Q_OBJECT

public:
    using SaveAction = std::function<QCoro::Task<void>()>;

    // scrolling: the body sits in a scroll area (long forms).
    FormDialog(const QString& objectName, const QString& title, const QString& confirmText, QWidget* parent,
               bool scrolling = false);

    QVBoxLayout* body() const { return body_; }
    QLabel* titleLabel() const { return title_; }
    Button* confirmButton() const { return confirm_; }
    Button* cancelButton() const { return cancel_; }
    // The shown failure, empty while none is shown.
    QString errorText() const;
    bool isSaving() const { return saving_; }

    // Without an action the confirming button just accepts.
    void setSaveAction(SaveAction action) { action_ = std::move(action); }
    // The red confirming button of a removal.
    void setDestructive(bool destructive);

protected:
    // The fields come from the subclass or caller after the buttons: Tab follows the rows instead.
    void showEvent(QShowEvent* event) override;

private:
    void confirm();
    static QCoro::Task<void> runSave(QPointer<FormDialog> self, SaveAction action);

    QLabel* title_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLabel* error_ = nullptr;
    Button* cancel_ = nullptr;
    Button* confirm_ = nullptr;
    SaveAction action_;
    bool saving_ = false;
};

} // namespace nidora
