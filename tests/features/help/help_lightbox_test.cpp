/*
 * Checks the picture lightbox: index limits, zoom by button and wheel, paging by key, dot and
 * call, and closing. Most tests build the dialog directly through open(), without a parent, and
 * drive it with the helpers for buttons and wheel. The last one goes through the mounted help
 * page, because the dialog's size and its closing on an outside click are measured against a real
 * window.
 */
#include "features/help/help_lightbox_dialog.h"
#include "help_fixture.h"

#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

using namespace nidora;
using namespace nidora::test;

namespace {

class HelpLightboxTest : public HelpFixture {
protected:
    void SetUp() override {
        HelpFixture::SetUp();
        // A failed ASSERT here keeps the test body from running. The tests below rely on the
        // number: 11 is the last index and the sub line ends in "/ 12".
        ASSERT_EQ(helpPresentationSlides().size(), 12u); // the built-in presentation
    }
    // An empty list stands for the built-in slides, so this helper cannot open a lightbox without
    // pictures. The dialog has no parent and belongs to the returned pointer.
    std::unique_ptr<HelpVisualLightboxDialog> open(int index, std::vector<HelpVisualItem> visuals = {}) {
        if (visuals.empty()) visuals = helpPresentationSlides();
        auto box =
            std::make_unique<HelpVisualLightboxDialog>(std::move(visuals), index, QStringLiteral("Bemutató"), nullptr);
        box->show();
        QCoreApplication::processEvents();
        return box;
    }
    static void pressButton(HelpVisualLightboxDialog& box, const char* name) {
        box.findChild<QToolButton*>(QString::fromLatin1(name))->click();
    }
    // Qt counts wheel angles in eighths of a degree, 120 for a usual notch, so 240 is two notches
    // and 6 a tiny touchpad-like move. The event goes straight to the viewport's centre and is
    // handled before sendEvent() returns, which is why it can live on the stack.
    static void wheel(HelpVisualLightboxDialog& box, int delta) {
        QWidget* viewport = box.view()->viewport();
        const QPointF at = QRectF(viewport->rect()).center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }
};

} // namespace

TEST_F(HelpLightboxTest, OpeningIndexIsClampedToTheList) {
    // Out-of-range openings land on the nearest end: -4 gives 0, and both 12 and 99 give 11.
    const struct { int index, shown; } cases[] = {{-4, 0}, {0, 0}, {5, 5}, {11, 11}, {12, 11}, {99, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto box = open(c.index);
        EXPECT_EQ(box->index(), c.shown);
        EXPECT_EQ(box->subLine(),
                  "Bemutató  •  " + QString::number(c.shown + 1) + " / 12  (← / → billentyűkkel is lapozható)");
    }
}

TEST_F(HelpLightboxTest, ZoomButtonsStepByHalfWithinOneAndThreeAndAHalf) {
    auto box = open(0);
    EXPECT_EQ(box->zoomText(), "100%");
    pressButton(*box, "helpLightboxZoomOut");
    EXPECT_EQ(box->zoomText(), "100%");
    QStringList seen;
    // Five clicks climb from 100% to 350%; the sixth shows that the upper limit holds.
    for (int i = 0; i < 6; ++i) {
        pressButton(*box, "helpLightboxZoomIn");
        seen << box->zoomText();
    }
    EXPECT_EQ(seen, (QStringList{"150%", "200%", "250%", "300%", "350%", "350%"}));
    EXPECT_DOUBLE_EQ(box->view()->currentScale(), 3.5);
    pressButton(*box, "helpLightboxZoomOut");
    EXPECT_EQ(box->zoomText(), "300%");
    pressButton(*box, "helpLightboxReset");
    EXPECT_EQ(box->zoomText(), "100%");
    EXPECT_DOUBLE_EQ(box->view()->currentScale(), 1.0);
}

TEST_F(HelpLightboxTest, WheelZoomsUpToFourAndTheStoredZoomFollowsOnlyRealChanges) {
    auto box = open(0);
    wheel(*box, 6); // ×1.009: below the 0.02 the percentage ignores
    EXPECT_GT(box->view()->currentScale(), 1.0);
    EXPECT_EQ(box->zoomText(), "100%");
    // Twenty double notches are far more than needed, so the scale is sure to run into its limit,
    // which is 4.0 for the wheel against 3.5 for the buttons.
    for (int i = 0; i < 20; ++i) wheel(*box, 240);
    EXPECT_DOUBLE_EQ(box->view()->currentScale(), 4.0);
    EXPECT_EQ(box->zoomText(), "400%");
    // From 4.0 a step up is cut to the button limit of 3.5, so here "zoom in" makes the picture
    // smaller.
    pressButton(*box, "helpLightboxZoomIn");
    EXPECT_EQ(box->zoomText(), "350%");
    EXPECT_DOUBLE_EQ(box->view()->currentScale(), 3.5);
    for (int i = 0; i < 20; ++i) wheel(*box, -240);
    EXPECT_DOUBLE_EQ(box->view()->currentScale(), 1.0);
    EXPECT_EQ(box->zoomText(), "100%");
}

TEST_F(HelpLightboxTest, KeysPageWithinTheListAndPagingResetsTheZoom) {
    auto box = open(0);
    keyClick(box.get(), Qt::Key_Left);
    EXPECT_EQ(box->index(), 0);
    // Two steps bring the zoom to 200%, so the 100% after paging can only come from a reset.
    pressButton(*box, "helpLightboxZoomIn");
    pressButton(*box, "helpLightboxZoomIn");
    keyClick(box.get(), Qt::Key_Right);
    EXPECT_EQ(box->index(), 1);
    EXPECT_EQ(box->zoomText(), "100%");
    EXPECT_DOUBLE_EQ(box->view()->currentScale(), 1.0);
    EXPECT_EQ(box->caption(), helpPresentationSlides()[1].caption);

    auto* previous = box->findChild<QToolButton*>(QStringLiteral("helpLightboxPrevious"));
    auto* next = box->findChild<QToolButton*>(QStringLiteral("helpLightboxNext"));
    box->goTo(11);
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    keyClick(box.get(), Qt::Key_Right);
    EXPECT_EQ(box->index(), 11);
    // goTo() ignores an index outside the list, unlike the opening index, which is clamped. The -1
    // proves it: clamping would have moved the box to 0.
    box->goTo(12);
    box->goTo(-1);
    EXPECT_EQ(box->index(), 11);
    box->goTo(0);
    EXPECT_FALSE(previous->isEnabled());

    // Escape hides the dialog but does not delete it, so its result can still be read through box.
    keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->result(), QDialog::Rejected);
}

TEST_F(HelpLightboxTest, DotsFollowTheCurrentPictureAndPageOnClick) {
    auto box = open(2);
    const auto dots = box->findChildren<HelpLightboxDot*>();
    ASSERT_EQ(dots.size(), 12);
    click(dots[7]);
    EXPECT_EQ(box->index(), 7);
    // The widths are polled because they need not be final right after the click; the current dot
    // ends at 26 wide and the one left behind at 10.
    ASSERT_TRUE(waitUntil([&] { return dots[7]->width() == 26 && dots[2]->width() == 10; }, 2000));
    for (int i = 0; i < dots.size(); ++i) EXPECT_EQ(dots[i]->isCurrent(), i == 7) << i;
}

TEST_F(HelpLightboxTest, OnePictureHasNoArrowsNoDotsAndIgnoresTheArrowKeys) {
    // Index 3 is clamped to 0 in a list of one. The arrow buttons and dots are not created at all,
    // rather than hidden, so the lookups find nothing.
    auto box = open(3, {helpPresentationSlides()[4]});
    EXPECT_EQ(box->index(), 0);
    EXPECT_EQ(box->findChild<QToolButton*>(QStringLiteral("helpLightboxPrevious")), nullptr);
    EXPECT_EQ(box->findChild<QToolButton*>(QStringLiteral("helpLightboxNext")), nullptr);
    EXPECT_TRUE(box->findChildren<HelpLightboxDot*>().isEmpty());
    keyClick(box.get(), Qt::Key_Right);
    keyClick(box.get(), Qt::Key_Left);
    EXPECT_EQ(box->index(), 0);
    EXPECT_EQ(box->subLine(), "Bemutató  •  1 / 1  (← / → billentyűkkel is lapozható)");
}

TEST_F(HelpLightboxTest, AClickOnTheBarrierClosesAndOneOnThePanelDoesNot) {
    mount();
    click(screen->findChild<QPushButton*>(QStringLiteral("helpStartTour")));
    HelpVisualLightboxDialog* box = waitForLightbox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), window->geometry());
    QWidget* panel = box->findChild<QWidget*>(QStringLiteral("helpLightboxPanel"));
    // The panel takes nine tenths of the window each way: 1188 by 738 here.
    EXPECT_EQ(panel->size(), QSize(int(1320 * 0.9), int(820 * 0.9)));
    // Both clicks are sent to the dialog itself, not to the panel, so the dialog must tell from
    // the position whether the point lies on the panel.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, panel->geometry().center());
    EXPECT_TRUE(box->isVisible());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Looks the dialog up by name again instead of reading box, so the check does not depend on
    // the object still existing.
    EXPECT_TRUE(waitUntil([] { return lightbox() == nullptr; }, 2000));
}
