/*
 * Gives text buttons and icon-only buttons their look and their Enter key. In Button, a change of
 * variant, icon or destructive flag ends in refresh, which publishes the state as dynamic
 * properties, recolours the icon and has the style applied again. IconButton has no variants and
 * just replaces its icon. Both key handlers share isEnterKey and leave other keys to Qt.
 */
#include "core/widgets/button.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"

#include <QKeyEvent>
#include <QStyle>

namespace nidora {
namespace {

// These names become the value of the "variant" property, so a style sheet that selects on it must
// spell them the same way.
const char* variantKey(Button::Variant variant) {
    switch (variant) {
    case Button::Variant::Filled:
        return "filled";
    case Button::Variant::Tonal:
        return "tonal";
    case Button::Variant::Outlined:
        return "outlined";
    case Button::Variant::Text:
        return "text";
    }
    return "filled";
}

QColor contentColor(Button::Variant variant, bool destructive) {
    const ColorScheme& c = AppTheme::light().colors();
    // The destructive flag outranks the variant: a filled button takes onError, the other three
    // take the error state's content colour.
    if (destructive) return variant == Button::Variant::Filled ? c.onError : c.errorState.content;
    switch (variant) {
    case Button::Variant::Filled:
        return c.onPrimary;
    case Button::Variant::Tonal:
        return c.onSecondaryContainer;
    case Button::Variant::Outlined:
    case Button::Variant::Text:
        return c.primary;
    }
    return c.primary;
}

// Qt matches property selectors of a style sheet when a widget is polished, so a changed property
// would not show without this round.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

bool isEnterKey(const QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, which is masked out first; Ctrl+Enter still
    // leaves a bit set and is refused.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

Button::Button(const QString& text, Variant variant, QWidget* parent) : QPushButton(text, parent), variant_(variant) {
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    refresh();
}

Button::Button(const QString& iconName, const QString& text, Variant variant, QWidget* parent)
    : QPushButton(text, parent), variant_(variant), iconName_(iconName) {
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    refresh();
}

void Button::setVariant(Variant variant) {
    if (variant_ == variant) return;
    variant_ = variant;
    refresh();
}

void Button::setIconName(const QString& iconName) {
    iconName_ = iconName;
    refresh();
}

void Button::setDestructive(bool destructive) {
    if (destructive_ == destructive) return;
    destructive_ = destructive;
    refresh();
}

void Button::keyPressEvent(QKeyEvent* event) {
    // A held key sends repeated presses; leaving them out gives one click for each real press.
    if (isEnterKey(event) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void Button::refresh() {
    setProperty("variant", QString::fromLatin1(variantKey(variant_)));
    setProperty("destructive", destructive_);
    setIcon(iconName_.isEmpty() ? QIcon() : Icons::icon(iconName_, contentColor(variant_, destructive_)));
    // Comes after the properties are set, because polishing reads them.
    repolish(this);
}

IconButton::IconButton(const QString& iconName, const QString& toolTip, QWidget* parent, int iconSize,
                       const QColor& color)
    : QToolButton(parent) {
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    // Tab reaches the button, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setIconSize(QSize(iconSize, iconSize));
    setIconName(iconName, color);
}

// The colour is not remembered: a call without one replaces an earlier colour with an invalid
// QColor.
void IconButton::setIconName(const QString& iconName, const QColor& color) {
    iconName_ = iconName;
    setIcon(Icons::icon(iconName, color));
}

void IconButton::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace nidora
