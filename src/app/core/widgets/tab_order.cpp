/*
 * Collects the focusable widgets below a root in reading order and chains them as the keyboard
 * order. One recursive walk visits containers, then layouts, then remaining children, and a shared
 * set of visited widgets keeps the first position found for each. Collecting is not free of side
 * effects: it also removes the focus policy of scroll areas that hold content.
 */
#include "core/widgets/tab_order.h"

#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

namespace nidora {
namespace {

class Walk {
public:
    explicit Walk(QWidget* root) : root_(root) {}

    void widget(QWidget* w) {
        // Marking before descending means a widget reached by its layout is skipped when the child
        // loop meets it again. Nested windows keep their own order; the root is exempt because it
        // may be a window itself.
        if (w == nullptr || seen_.contains(w) || (w != root_ && w->isWindow())) return;
        seen_.insert(w);
        // Containers first: a scroll area takes focus itself, but its content is what is read.
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            widget(tabs->tabBar());
            for (int i = 0; i < tabs->count(); ++i) widget(tabs->widget(i));
        } else if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            // It scrolls to the field that takes focus; a stop of its own would show nothing.
            if (scroll->widget()) scroll->setFocusPolicy(Qt::NoFocus);
            widget(scroll->widget());
        } else if (w != root_ && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr) {
            // The controls inside a focusable widget (a date field's buttons) follow it.
            stops_ << w;
        }
        // Layout items go first because children() follows creation and stacking order, not
        // position. The loop then picks up what no layout holds.
        if (w->layout()) layout(w->layout());
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child)) widget(c);
    }

    QList<QWidget*> stops() const { return stops_; }

private:
    void layout(QLayout* l) {
        std::vector<std::tuple<int, int, QLayoutItem*>> items;
        auto* grid = qobject_cast<QGridLayout*>(l);
        for (int i = 0; i < l->count(); ++i) {
            // Outside a grid the item's index serves as its row, so sorting leaves the order
            // unchanged.
            int row = i, column = 0, rowSpan = 0, columnSpan = 0;
            if (grid) grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            items.emplace_back(row, column, l->itemAt(i));
        }
        // Grid cells added as (1,0), (0,1), (0,0) come out as (0,0), (0,1), (1,0). Being stable,
        // the sort keeps items sharing a cell in the order they were added.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        // Spacers are neither widget nor layout and fall through.
        for (const auto& [row, column, item] : items) {
            if (QWidget* w = item->widget())
                widget(w);
            else if (QLayout* inner = item->layout())
                layout(inner);
        }
    }

    QWidget* root_;
    QSet<QWidget*> seen_;
    QList<QWidget*> stops_;
};

} // namespace

QList<QWidget*> visualTabStops(QWidget* root) {
    Walk walk(root);
    walk.widget(root);
    return walk.stops();
}

void orderTabsVisually(QWidget* root) {
    const QList<QWidget*> stops = visualTabStops(root);
    // Links neighbours pairwise: A, B, C gives A to B, then B to C. Going forward matters, since
    // each call builds on the previous one. Fewer than two stops change nothing.
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace nidora
