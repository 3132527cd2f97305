/*
 * Opens a real combo box popup for lists of several lengths and measures it on screen. Each case
 * builds its own window, waits until window and list are visible, and then compares the list's
 * place with the box and its rows with the viewport.
 */
#include "support/async_test.h"
#include "support/ui/installed_theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace nidora;

// Each open list of the program drops below its box and holds its rows whole: every row up to the
// most visible items lies inside the viewport, and a list that long needs no scrolling.
TEST(ComboPopup, TheOpenListHoldsItsRowsBelowItsBox) {
    test::InstalledTheme theme;
    struct Case {
        const char* name;
        int choices;
        int current;
    };
    const Case cases[] = {
        {"two choices", 2, 0},
        {"seven choices, the first chosen", 7, 0},
        {"seven choices, the last chosen", 7, 6},
        {"more choices than it shows", 25, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 560);
        auto* layout = new QVBoxLayout(&window);
        auto* combo = new QComboBox(&window);
        for (int i = 0; i < c.choices; ++i) combo->addItem(QStringLiteral("Választás %1").arg(i + 1));
        combo->setCurrentIndex(c.current);
        layout->addWidget(combo);
        // The stretch takes the spare height, so the box stays at the top with room below it in
        // the window.
        layout->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }, 2000));
        QCoreApplication::processEvents();

        // Both rectangles are in screen coordinates, because the list sits in a top-level window
        // of its own.
        const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        const QRect list = view->window()->geometry();
        // QRect::bottom() is the last pixel line inside the box, so a list that shares just that
        // line still passes.
        EXPECT_GE(list.top(), box.bottom())
            << "the list at " << list.top() << " covers its own box at " << box.top() << ".." << box.bottom();

        const int shown = std::min(c.choices, combo->maxVisibleItems());
        // The list may open scrolled, as with choice 12 of 25, so the row at the top of the
        // viewport is looked up rather than taken as 0.
        const int first = view->indexAt(QPoint(1, 1)).row();
        ASSERT_GE(first, 0);
        const QRect room = view->viewport()->rect();
        for (int row = first; row < first + shown; ++row) {
            const QRect item = view->visualRect(view->model()->index(row, 0));
            EXPECT_TRUE(room.contains(item)) << "row " << row << " at " << item.top() << ".." << item.bottom()
                                             << " in a viewport of " << room.height() << " px";
        }
        // A maximum of 0 means there is nothing to scroll.
        if (c.choices <= combo->maxVisibleItems()) EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        combo->hidePopup();
    }
}
