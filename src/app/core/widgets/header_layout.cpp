/*
 * Arranges a titles block and a list of actions, either in one row or with the titles above and
 * the actions wrapped below. As in a flow layout, a single doLayout pass both measures, for
 * heightForWidth, and places, for setGeometry. The titles are held apart from items_ but appear to
 * Qt as item 0, so count, itemAt and takeAt must agree on that shift. Hidden items take neither
 * room nor spacing.
 */
#include "core/widgets/header_layout.h"

#include <QWidget>

#include <algorithm>

namespace nidora {

HeaderLayout::HeaderLayout(QWidget* parent, int spacing, int titleFloor) : QLayout(parent), titleFloor_(titleFloor) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

HeaderLayout::~HeaderLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// The titles do not go through addItem, so they stay out of items_. The previous block's item is
// deleted first.
void HeaderLayout::setTitles(QLayout* titles) {
    delete titles_;
    addChildLayout(titles);
    titles_ = titles;
    invalidate();
}

void HeaderLayout::setTitles(QWidget* titles) {
    delete titles_;
    addChildWidget(titles);
    titles_ = new QWidgetItem(titles);
    invalidate();
}

void HeaderLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

// With titles set, the actions are shifted by one: index 2 is items_[1]. Without them, index 2 is
// items_[2].
QLayoutItem* HeaderLayout::itemAt(int index) const {
    if (titles_) {
        if (index == 0) return titles_;
        --index;
    }
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Uses the same numbering as itemAt. The caller owns the returned item; null for an index out of
// range ends the destructor's loop.
QLayoutItem* HeaderLayout::takeAt(int index) {
    if (titles_) {
        if (index == 0) {
            QLayoutItem* item = titles_;
            titles_ = nullptr;
            invalidate();
            return item;
        }
        --index;
    }
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

// Word-wrapping titles grow taller as they get narrower, so their height is asked for the width
// they will really get.
int HeaderLayout::titleHeight(int width) const {
    if (!titles_ || titles_->isEmpty()) return 0;
    return titles_->hasHeightForWidth() ? titles_->heightForWidth(width) : titles_->sizeHint().height();
}

int HeaderLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize HeaderLayout::minimumSize() const {
    // A title shorter than the floor needs only its own width: a hint of 150 gives 150, not 280.
    int width = titles_ && !titles_->isEmpty() ? std::min(titleFloor_, titles_->sizeHint().width()) : 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // The widest single action is enough, because each action can have a row to itself.
        width = std::max(width, item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize HeaderLayout::sizeHint() const {
    int width = titles_ && !titles_->isEmpty() ? titles_->sizeHint().width() : 0;
    int height = titles_ && !titles_->isEmpty() ? titles_->sizeHint().height() : 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void HeaderLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int HeaderLayout::doLayout(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    QList<QLayoutItem*> actions;
    int actionsWidth = 0;
    int actionsHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        actionsWidth += (actions.isEmpty() ? 0 : gap) + item->sizeHint().width();
        actionsHeight = std::max(actionsHeight, item->sizeHint().height());
        actions << item;
    }
    const bool hasTitles = titles_ && !titles_->isEmpty();
    const int titleHint = hasTitles ? titles_->sizeHint().width() : 0;
    const int titleMin = hasTitles ? std::min(titleFloor_, titleHint) : 0;
    // The gap counts only when there is something on both sides of it.
    const int beside = actions.isEmpty() || !hasTitles ? 0 : gap;

    // One row: the titles take what the actions leave.
    if (titleMin + beside + actionsWidth <= area.width()) {
        const int titleWidth = area.width() - beside - actionsWidth;
        const int rowHeight = std::max(titleHeight(titleWidth), actionsHeight);
        if (apply) {
            if (hasTitles) titles_->setGeometry(QRect(area.x(), area.y(), titleWidth, rowHeight));
            int x = area.right() + 1 - actionsWidth;
            for (QLayoutItem* item : actions) {
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, area.y() + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + gap;
            }
        }
        // The height difference is the sum of the vertical margins, also when rect has no height,
        // as in heightForWidth.
        return rowHeight + rect.height() - area.height();
    }

    // The titles above, the actions below in right-aligned rows.
    int y = area.y();
    if (hasTitles) {
        const int height = titleHeight(area.width());
        if (apply) titles_->setGeometry(QRect(area.x(), y, area.width(), height));
        y += height + gap;
    }
    qsizetype first = 0;
    while (first < actions.size()) {
        qsizetype last = first;
        // An action wider than the area counts as a full row, so nothing is put beside it.
        int width = std::min(actions[first]->sizeHint().width(), area.width());
        int height = actions[first]->sizeHint().height();
        // In an area of 300 with gap 12, actions of 140, 140 and 100 give a first row of 292; the
        // third would make it 404 and starts the next row.
        while (last + 1 < actions.size() && width + gap + actions[last + 1]->sizeHint().width() <= area.width()) {
            ++last;
            width += gap + actions[last]->sizeHint().width();
            height = std::max(height, actions[last]->sizeHint().height());
        }
        if (apply) {
            int x = std::max(area.x(), area.right() + 1 - width);
            for (qsizetype i = first; i <= last; ++i) {
                const QSize hint = actions[i]->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
                actions[i]->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
                x += hint.width() + gap;
            }
        }
        y += height + gap;
        first = last + 1;
    }
    // Each block added a gap below itself, so the last one is taken off again.
    return y - gap - area.y() + rect.height() - area.height();
}

} // namespace nidora
