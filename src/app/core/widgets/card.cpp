/*
 * Sets up a framed container with a padded vertical layout and, when given a title, a bold heading
 * as its first item. The title constructor delegates to the plain one, so the layout exists before
 * the heading is added.
 */
#include "core/widgets/card.h"

#include "core/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nidora {

// title_ stays null for a card made this way.
Card::Card(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_StyledBackground);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
}

Card::Card(const QString& title, QWidget* parent) : Card(parent) {
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("cardTitle"));
    QFont font = title_->font();
    font.setPixelSize(16);
    font.setBold(true);
    title_->setFont(font);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, AppTheme::light().colors().onSurface);
    title_->setPalette(palette);
    layout_->addWidget(title_);
}

} // namespace nidora
