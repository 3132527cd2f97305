#pragma once

#include "core/widgets/button.h"

#include <QDialog>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace nidora {

// The dialog of the settings and record screens: a title, a body of texts and fields, a red error
// line under the fields (hidden while empty) and the buttons at the right. Escape and the window's
// close button cancel, unless the dialog is marked as not dismissible (then only its buttons close it).
class SettingsFormDialog : public QDialog {
    Q_OBJECT
public:
    SettingsFormDialog(QWidget* parent, const QString& objectName, const QString& title, bool dismissible = true);

    QVBoxLayout* body() const { return body_; }
    // A wrapping plain-text paragraph.
    QLabel* addText(const QString& text, const QString& objectName = QStringLiteral("dialogText"));
    // Shown in red under the body; an empty text hides it.
    void setError(const QString& text);
    QString errorText() const;

    // With a result code the button closes the dialog with it; without one it only emits clicked.
    // The first filled one, unless painted as a removal, is the default that Enter in a field presses.
    Button* addButton(const QString& objectName, const QString& text, Button::Variant variant,
                      std::optional<int> resultCode);
    // The red look of destructive actions ("Törlés"), from the dialog kit.
    static void paintDanger(Button* button);

    // At least `width` wide and as tall as the content needs.
    void fit(int width);

    void reject() override;

protected:
    // The fields come from the subclass or caller after the buttons: Tab follows the rows instead.
    void showEvent(QShowEvent* event) override;

private:
    Button* defaultButton() const;

    bool dismissible_;
    QVBoxLayout* body_ = nullptr;
    QLabel* error_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace nidora
