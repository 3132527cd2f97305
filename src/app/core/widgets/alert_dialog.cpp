/*
 * Builds a modal dialog from stacked parts and hands back plain pointers through which the caller
 * fills it. makeAlert lays out the heading, an empty body and a button row; addText and addButton
 * append to the last two. fit goes last, because it measures the buttons already added. The
 * widgets are children of the dialog and are deleted with it.
 */
#include "core/widgets/alert_dialog.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "dialog_await.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace nidora {

AlertDialog makeAlert(QWidget* parent, const QString& objectName, const QString& title, const QString& iconName) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->setSpacing(14);
    const ColorScheme& c = AppTheme::light().colors();
    if (!iconName.isEmpty()) {
        auto* icon = new QLabel(dialog);
        icon->setObjectName(QStringLiteral("alertIcon"));
        icon->setPixmap(Icons::pixmap(iconName, 36, c.warningState.content, dialog->devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    }
    auto* heading = plainLabel(title, dialog, 20, QFont::DemiBold, c.onSurface);
    heading->setObjectName(QStringLiteral("alertTitle"));
    heading->setWordWrap(true);
    if (!iconName.isEmpty()) heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* body = new QVBoxLayout;
    body->setSpacing(4);
    layout->addLayout(body);
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The stretch comes first in the row, so buttons appended later gather at the right edge in
    // the order of the calls.
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return {dialog, body, buttons};
}

QLabel* AlertDialog::addText(const QString& text, const QString& objectName) const {
    auto* label = plainLabel(text, dialog, 14, QFont::Normal, AppTheme::light().colors().onSurfaceVariant);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    body->addWidget(label);
    return label;
}

Button* AlertDialog::addButton(const QString& objectName, const QString& text, Button::Variant variant, int resultCode,
                               const QString& iconName) const {
    auto* button = iconName.isEmpty() ? new Button(text, variant, dialog) : new Button(iconName, text, variant, dialog);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    buttons->addWidget(button);
    // The lambda copies the dialog pointer instead of holding this, as an AlertDialog is a small
    // value that may be gone before the click.
    QDialog* target = dialog;
    QObject::connect(button, &QPushButton::clicked, target, [target, resultCode] { target->done(resultCode); });
    return button;
}

void AlertDialog::fit(int preferredWidth) const {
    const QMargins margins = dialog->layout()->contentsMargins();
    // The row's size hint leaves out the dialog's side margins, so they are added: a row of 400 px
    // with 24 px on each side needs 448 px, which wins over a preferred 420.
    fitDialog(dialog, std::max(preferredWidth, buttons->sizeHint().width() + margins.left() + margins.right()));
}

} // namespace nidora
