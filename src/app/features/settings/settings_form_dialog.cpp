/*
 * Builds a modal dialog frame that callers or subclasses fill afterwards. The constructor lays out
 * the title, an empty body, a hidden error line and an empty button row; addText and addButton
 * then append to the body and the row. Buttons with a result code close the dialog through done(),
 * while Escape and the window's close button go through reject(), which can refuse.
 */
#include "features/settings/settings_form_dialog.h"

#include "core/theme/app_theme.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/tab_order.h"
#include "dialog_await.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nidora {

SettingsFormDialog::SettingsFormDialog(QWidget* parent, const QString& objectName, const QString& title,
                                       bool dismissible)
    : QDialog(parent), dismissible_(dismissible) {
    setObjectName(objectName);
    setWindowTitle(title);
    setModal(true);
    const ColorScheme& colors = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto* heading = plainLabel(title, this, 20, QFont::DemiBold, colors.onSurface);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    body_ = new QVBoxLayout;
    body_->setSpacing(10);
    layout->addLayout(body_);
    error_ = plainLabel(QString(), this, 13, QFont::Medium, colors.error);
    error_->setObjectName(QStringLiteral("dialogError"));
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->hide();
    layout->addWidget(error_);
    layout->addSpacing(4);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    // The stretch comes before any button, so the buttons added later gather at the right in the
    // order they are added.
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
}

QLabel* SettingsFormDialog::addText(const QString& text, const QString& objectName) {
    auto* label = plainLabel(text, this, 14, QFont::Normal, AppTheme::light().colors().onSurfaceVariant);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    body_->addWidget(label);
    return label;
}

void SettingsFormDialog::setError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    // A shown error needs extra height, so the dialog grows; clearing the text does not shrink it
    // again.
    if (!text.isEmpty()) growDialogToFit(this);
}

QString SettingsFormDialog::errorText() const {
    return error_->text();
}

Button* SettingsFormDialog::addButton(const QString& objectName, const QString& text, Button::Variant variant,
                                      std::optional<int> resultCode) {
    auto* button = new Button(text, variant, this);
    button->setObjectName(objectName);
    // The first filled button is the dialog's main action: Enter in a one-line field presses it.
    if (variant == Button::Variant::Filled && !defaultButton()) button->setDefault(true);
    buttons_->addWidget(button);
    if (resultCode) {
        const int code = *resultCode;
        // done() is called directly, not reject(), so a button closes even a dialog that is not
        // dismissible, also when its code is 0.
        connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    }
    return button;
}

// Call this after addButton, which may just have made the button the default. Once that is taken
// back, defaultButton() no longer finds it, and the next filled button added can become the
// default.
void SettingsFormDialog::paintDanger(Button* button) {
    button->setDestructive(true);
    // A removal is never the answer to Enter typed in a field.
    button->setDefault(false);
}

void SettingsFormDialog::fit(int width) {
    fitDialog(this, width);
}

void SettingsFormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The order is worked out at each showing, when the fields added since construction are in
    // place.
    orderTabsVisually(this);
}

void SettingsFormDialog::reject() {
    // QDialog sends both Escape and a close request here; doing nothing keeps the dialog open.
    if (dismissible_) QDialog::reject();
}

Button* SettingsFormDialog::defaultButton() const {
    for (Button* button : findChildren<Button*>())
        if (button->isDefault()) return button;
    return nullptr;
}

} // namespace nidora
