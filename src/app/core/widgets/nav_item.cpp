/*
 * Paints one navigation row by hand on top of QAbstractButton, which supplies the clicking, the
 * keyboard handling and the stored text. The constructor sets what stays the same, while
 * setCurrent changes the flag that paintEvent reads along with hover and focus. A click does not
 * make the row current here; that takes a call to setCurrent.
 */
#include "core/widgets/nav_item.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace nidora {

NavItem::NavItem(int index, const QString& label, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), index_(index), icon_(iconName) {
    setObjectName(QStringLiteral("navItem"));
    setProperty("pageIndex", index);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint the row when the mouse enters or leaves; paintEvent reads underMouse() and
    // would otherwise show a stale tint.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavItem::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    update();
}

void NavItem::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::light();
    const QColor brand = theme.seed();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    if (current_)
        fill = withOpacity(brand, 0.12);
    else if (underMouse() || hasFocus())
        fill = withOpacity(theme.colors().onSurface, 0.06);
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        p.fillPath(path, fill);
    }
    const QColor content = current_ ? brand : theme.colors().onSurfaceVariant;
    Icons::paint(p, QRect(12, (height() - 20) / 2, 20, 20), icon_, content);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(current_ ? QFont::Bold : QFont::Medium);
    p.setFont(f);
    p.setPen(content);
    // Text starts 12 px after the icon (12 + 20 + 12 = 44) and stops 8 px before the right edge: a
    // 200 px row leaves 148 px, and longer labels are elided.
    const QRect textRect(44, 0, width() - 52, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace nidora
