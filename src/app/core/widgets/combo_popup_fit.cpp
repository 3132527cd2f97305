/*
 * Watches the application for a combo box list being shown and enlarges the list's window when its
 * rows need more height than its viewport has. The filter sits on the application, so combo boxes
 * need no registration, and it returns false so that events go on as usual.
 */
#include "core/widgets/combo_popup_fit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace nidora {
namespace {

class ComboPopupFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The list's frame is a private class of Qt: a window whose parent is the combo box.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow())
                if (auto* combo = qobject_cast<QComboBox*>(window->parentWidget()))
                    if (combo->view() && combo->view()->window() == window) fitComboPopup(combo);
        }
        return false;
    }
};

} // namespace

void fitComboPopup(QComboBox* combo) {
    QAbstractItemView* view = combo->view();
    if (!view || !view->model()) return;
    QWidget* popup = view->window();
    // Without a window of its own, the list would lead to the combo box's window, and that would
    // be resized instead.
    if (popup == combo->window()) return;
    const int rows = std::min(combo->count(), combo->maxVisibleItems());
    int needed = 0;
    for (int row = 0; row < rows; ++row) needed += view->sizeHintForRow(row);
    // Ten rows of 32 px in a viewport of 300 px leave 20 missing; adding the difference to the
    // window keeps its frame and padding.
    const int missing = needed - view->viewport()->height();
    if (rows == 0 || missing <= 0) return;
    QRect geometry = popup->geometry();
    geometry.setHeight(geometry.height() + missing);
    if (const QScreen* screen = combo->screen()) {
        const QRect room = screen->availableGeometry();
        // Moving up comes first; the top is cut just when the list is taller than the screen's
        // free area.
        if (geometry.bottom() > room.bottom()) geometry.moveBottom(room.bottom());
        if (geometry.top() < room.top()) geometry.setTop(room.top());
    }
    popup->setGeometry(geometry);
}

void installComboPopupFit(QCoreApplication& application) {
    // The guarded pointer turns null when the application deletes the filter, so a later
    // application gets a new one.
    static QPointer<ComboPopupFilter> filter;
    if (filter && filter->parent() == &application) return;
    filter = new ComboPopupFilter(&application);
    application.installEventFilter(filter);
}

} // namespace nidora
