/*
 * Makes a line from a frame fixed at 1 px across its direction, leaving its length to the layout;
 * the colour comes from a style sheet background.
 */
#include "core/widgets/divider.h"

#include "core/theme/app_theme.h"

#include <QFrame>

namespace nidora {

QFrame* divider(QWidget* parent, Qt::Orientation orientation) {
    auto* line = new QFrame(parent);
    const bool vertical = orientation == Qt::Vertical;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(cssColor(AppTheme::light().colors().outlineVariant)));
    return line;
}

} // namespace nidora
