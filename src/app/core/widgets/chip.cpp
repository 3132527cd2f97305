/*
 * Keeps a checkable button's icon in step with its state. The toggled signal and setIconName both
 * lead to refreshIcon, which chooses the icon afresh; the stored name outlasts a check, so
 * unchecking brings the chip's own icon back.
 */
#include "core/widgets/chip.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"

namespace nidora {

Chip::Chip(const QString& text, QWidget* parent) : Chip(QString(), text, parent) {}

Chip::Chip(const QString& iconName, const QString& text, QWidget* parent)
    : QPushButton(text, parent), iconName_(iconName) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    connect(this, &QPushButton::toggled, this, &Chip::refreshIcon);
    // toggled reports later changes alone, so the first icon is set here.
    refreshIcon();
}

void Chip::setIconName(const QString& iconName) {
    iconName_ = iconName;
    refreshIcon();
}

void Chip::refreshIcon() {
    const ColorScheme& c = AppTheme::light().colors();
    if (isCheckable() && isChecked())
        setIcon(Icons::icon(QStringLiteral("check"), c.onSecondaryContainer));
    else if (!iconName_.isEmpty())
        setIcon(Icons::icon(iconName_, c.primary));
    else
        setIcon(QIcon());
}

} // namespace nidora
