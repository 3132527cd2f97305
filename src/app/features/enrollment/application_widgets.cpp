/*
 * Builds the small composite inputs of the application form. labeled and withButton take widgets
 * that already exist, move them into a new box and return that box, which is what the caller puts
 * in its layout; the caller keeps using its own pointer to the field.
 */
#include "features/enrollment/application_widgets.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nidora::application_ui {

QWidget* labeled(const QString& caption, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* label = plainLabel(caption, box, 12, QFont::DemiBold, AppTheme::light().colors().onSurfaceVariant);
    label->setObjectName(QStringLiteral("fieldCaption"));
    layout->addWidget(label);
    field->setParent(box);
    layout->addWidget(field);
    // Takes up spare height, so the caption and the field stay together at the top when a
    // neighbour in the row is taller.
    layout->addStretch(1);
    return box;
}

QLineEdit* lineEdit(const QString& objectName, QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setMaxLength(maxLength);
    return edit;
}

QWidget* withButton(QLineEdit* edit, IconButton* button, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit->setParent(box);
    button->setParent(box);
    // The input gets the spare width and the button keeps its own.
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return box;
}

} // namespace nidora::application_ui
