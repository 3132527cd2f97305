#include "core/widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace nidora {
namespace {

bool takesValueFromWheel(const QObject* object) {
    if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)) return true;
    // A scroll bar is what the wheel is for.
    return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && takesValueFromWheel(watched)) {
            // With wheel focus Qt would focus the widget first and then let it take the wheel.
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
        } else if (event->type() == QEvent::Wheel && takesValueFromWheel(watched)) {
            if (!static_cast<QWidget*>(watched)->hasFocus()) {
                // Ignored and filtered: Qt hands the wheel to the parent, up to the scroll area.
                event->ignore();
                return true;
            }
        }
        return false;
    }
};

} // namespace

void installWheelGuard(QCoreApplication& application) {
    static QPointer<WheelGuard> guard;
    if (guard && guard->parent() == &application) return;
    guard = new WheelGuard(&application);
    application.installEventFilter(guard);
}

} // namespace nidora
