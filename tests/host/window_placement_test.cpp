// The first window's placement, compiled from its source: the test target does not build the host.
#include "../../src/host/window_placement.cpp"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using nidora::host::firstWindowPlacement;
using nidora::host::WindowPlacement;

// Each row gives the work area, the smallest size the window may take and the frame around its
// content, and expects a frame corner and a content size. The wanted place is 1320 x 820 at (10,
// 10). With the title bar's margins that takes 10 + 1320 + 2 = 1332 across and 10 + 820 + 25 = 855
// down, so a 1332 x 855 area just holds it. At 854 the corner moves to (0, 0), where 845 px still
// fit and the size stays.
TEST(FirstWindowPlacement, KeepsItsPlaceWhereItFitsAndOtherwiseFillsTheAvailableArea) {
    struct Case {
        const char* name;
        QRect available;
        QSize minimum;
        QMargins frame;
        WindowPlacement expected;
    };
    // The order is left, top, right, bottom, so this frame costs 2 px in width and 25 px in
    // height. A 1280 x 720 area therefore leaves 1278 x 695 for the content. The minimum size wins
    // over the area: 800 x 600 with a minimum of 900 x 640 still gives 900 x 640.
    const QMargins titleBar(1, 24, 1, 1);
    const Case cases[] = {
        {"large screen", QRect(0, 0, 1920, 1040), QSize(900, 600), titleBar, {QPoint(10, 10), QSize(1320, 820)}},
        {"exactly room with its frame",
         QRect(0, 0, 1332, 855),
         QSize(900, 600),
         titleBar,
         {QPoint(10, 10), QSize(1320, 820)}},
        {"one pixel short: moved, not shrunk",
         QRect(0, 0, 1332, 854),
         QSize(900, 600),
         titleBar,
         {QPoint(0, 0), QSize(1320, 820)}},
        {"1366 x 768 without a frame",
         QRect(0, 0, 1366, 768),
         QSize(900, 600),
         QMargins(),
         {QPoint(0, 0), QSize(1320, 768)}},
        {"1280 x 720 under a title bar",
         QRect(0, 0, 1280, 720),
         QSize(900, 600),
         titleBar,
         {QPoint(0, 0), QSize(1278, 695)}},
        {"a panel on the left and top",
         QRect(64, 32, 1216, 688),
         QSize(900, 600),
         titleBar,
         {QPoint(64, 32), QSize(1214, 663)}},
        {"a second screen on the right",
         QRect(1920, 0, 1280, 720),
         QSize(900, 600),
         QMargins(),
         {QPoint(1920, 0), QSize(1280, 720)}},
        {"smaller than the minimum", QRect(0, 0, 800, 600), QSize(900, 640), titleBar, {QPoint(0, 0), QSize(900, 640)}},
        {"no screen known", QRect(), QSize(900, 600), QMargins(), {QPoint(10, 10), QSize(1320, 820)}},
    };
    for (const Case& c : cases) {
        // The row's name is attached to failures below, and since the checks are EXPECT, a failing
        // row does not stop the later ones.
        SCOPED_TRACE(c.name);
        const WindowPlacement placed = firstWindowPlacement(c.available, c.minimum, c.frame);
        EXPECT_EQ(placed.framePosition, c.expected.framePosition);
        EXPECT_EQ(placed.size, c.expected.size);
    }
}

TEST(FirstWindowPlacement, AWindowOnASmallScreenOpensInsideIt) {
    // The offscreen platform's screen is smaller than the first window.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Without this precondition the preferred height could fit and the window would never have to
    // shrink.
    ASSERT_LT(available.height(), 820);
    QWidget window;
    // The minimum is kept low so that it does not push the window past the screen edge and spoil
    // the containment check below.
    window.setMinimumSize(400, 300);
    nidora::host::placeFirstWindow(window);
    window.show();
    // The offscreen platform frames a shown window with 2 px on each side, as a window manager would.
    for (int i = 0; i < 50 && !available.contains(window.frameGeometry()); ++i) {
        // The frame exists only after the window is shown, so fitting it in takes event
        // processing. The loop ends as soon as the frame is inside, or after 50 rounds with 10 ms
        // of sleep each.
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_FALSE(window.frameGeometry() == window.geometry()) << "no frame: the mending is not tested";
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height() << " in " << available.width() << "x" << available.height();
    EXPECT_EQ(window.frameGeometry().topLeft(), available.topLeft());

    QWidget wide;
    // This window is never shown, and its minimum width exceeds the area. Each axis is settled by
    // itself: on an 800 x 800 area the size would be 900 x 800.
    wide.setMinimumSize(available.width() + 100, 300);
    nidora::host::placeFirstWindow(wide);
    EXPECT_EQ(wide.size(), QSize(available.width() + 100, std::min(820, available.height())));
}

} // namespace
