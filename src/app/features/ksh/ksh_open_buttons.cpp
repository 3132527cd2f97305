/*
 * Gives painted list buttons the behaviour of real ones. An event filter on the list and its
 * viewport turns a left release inside a button, or Enter or Space on the current line, into a
 * call with the row number. The caller supplies the button rectangles in viewport coordinates, and
 * must have set the list's model beforehand. While the list has focus and rows, a current line is
 * kept so the keyboard has something to press, and its button gets the focus frame.
 */
#include "features/ksh/ksh_open_buttons.h"

#include "core/theme/app_theme.h"

#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace nidora {

namespace {

class OpenButtonPresser final : public QObject {
public:
    OpenButtonPresser(QListView* list, std::function<QRect(int)> buttonRect, std::function<void(int)> press)
        : QObject(list), list_(list), listObject_(list), viewport_(list->viewport()),
          buttonRect_(std::move(buttonRect)), press_(std::move(press)) {
        // Both are needed: key and focus events go to the list itself, mouse events to its
        // viewport.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        // A new list drops the current line; the keyboard keeps one to press.
        connect(list->model(), &QAbstractItemModel::modelReset, this, [this] {
            if (list_->hasFocus()) pickFirstLine();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared as plain objects: events still arrive while the list is being destroyed.
        if (watched == viewport_ && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = list_->indexAt(at);
            if (mouse->button() == Qt::LeftButton && index.isValid() && buttonRect_(index.row()).contains(at)) {
                // The row is read before the call, and nothing of the list is touched after it,
                // since the press may close the window around it. Returning true keeps the release
                // from the view.
                press_(index.row());
                return true;
            }
        } else if (watched == listObject_ && event->type() == QEvent::FocusIn) {
            pickFirstLine();
        } else if (watched == listObject_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool pressKey =
                key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
            const QModelIndex current = list_->currentIndex();
            // Enter on the number pad carries KeypadModifier, so that one is masked out; with
            // Ctrl, Shift or Alt held the key goes on to the list.
            if (pressKey && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && current.isValid()) {
                press_(current.row());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Does nothing when a line is already current, so coming back to the list keeps the reader's
    // place.
    void pickFirstLine() {
        if (!list_->currentIndex().isValid() && list_->model()->rowCount() > 0)
            list_->setCurrentIndex(list_->model()->index(0, 0));
    }

    QListView* list_;
    const QObject* listObject_;
    const QObject* viewport_;
    std::function<QRect(int)> buttonRect_;
    std::function<void(int)> press_;
};

} // namespace

void pressOpenButtons(QListView* list, std::function<QRect(int row)> buttonRect, std::function<void(int row)> press) {
    // The object makes the list its parent and is deleted with it, so no pointer is kept.
    new OpenButtonPresser(list, std::move(buttonRect), std::move(press));
}

void paintOpenButtonFocus(QPainter* painter, const QStyleOptionViewItem& option, const QRect& button) {
    // The view sets this state only for the current line while it has focus, so at most one button
    // in a list is framed.
    if (!(option.state & QStyle::State_HasFocus)) return;
    const ColorScheme& c = AppTheme::light().colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(c.primary, 2));
    painter->setBrush(withOpacity(c.primary, 0.08));
    // A 2 px pen reaches 1 px to each side of its path; the 1 px inset keeps the whole stroke
    // inside the button.
    painter->drawRoundedRect(QRectF(button).adjusted(1, 1, -1, -1), 8, 8);
    painter->restore();
}

} // namespace nidora
