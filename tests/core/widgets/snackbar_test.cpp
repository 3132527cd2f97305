/*
 * Drives the message bar through Snackbar::show() and reads the result from the host that keeps
 * the queue of a window. A child widget and its window lead to the same host, which
 * SnackbarHost::of() finds again. The shown message gives way to the next one through dismiss() or
 * a click on the close button, and the host hides when the queue runs out. Further tests cover
 * plain text, geometry, clicks that pass through, durations and separate windows.
 */
#include "core/widgets/snackbar.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/ui/widget_input.h"

#include <memory>

namespace {

using nidora::Snackbar;
using nidora::SnackbarHost;
using nidora::SnackbarKind;

// SetUp() builds a new window for each test. The window owns child, so child is a plain pointer
// that dies with it.
class SnackbarQueue : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        child = new QWidget(window.get());
        // A widget in a hidden window reports isVisible() as false, so the window is shown before
        // messages are queued.
        window->show();
    }

    std::unique_ptr<QWidget> window;
    QWidget* child = nullptr;
};

TEST_F(SnackbarQueue, ShowsOneAtATimeInOrder) {
    Snackbar::show(child, QStringLiteral("Első"), SnackbarKind::Info);
    Snackbar::show(window.get(), QStringLiteral("Második"), SnackbarKind::Error);
    Snackbar::show(child, QStringLiteral("Harmadik"), SnackbarKind::Success);

    SnackbarHost* host = SnackbarHost::of(child);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host, SnackbarHost::of(window.get())) << "one snackbar per window";
    EXPECT_EQ(host->parentWidget(), window.get());

    // pending counts the messages waiting behind the shown one: three queued messages give 2, then
    // 1, then 0 as dismiss() moves on.
    const struct {
        QString message;
        SnackbarKind kind;
        int pending;
    } expected[] = {{QStringLiteral("Első"), SnackbarKind::Info, 2},
                    {QStringLiteral("Második"), SnackbarKind::Error, 1},
                    {QStringLiteral("Harmadik"), SnackbarKind::Success, 0}};
    for (const auto& step : expected) {
        EXPECT_TRUE(host->isVisible());
        EXPECT_EQ(host->currentMessage(), step.message);
        EXPECT_EQ(host->currentKind(), step.kind);
        EXPECT_EQ(host->pendingCount(), step.pending);
        host->dismiss();
    }
    EXPECT_FALSE(host->isShowingMessage());
    EXPECT_FALSE(host->isVisible());
    // The kind is an optional, so an idle host answers with no kind instead of one left over from
    // the last message.
    EXPECT_EQ(host->currentKind(), std::nullopt);

    // An empty queue starts again at once.
    Snackbar::show(child, QStringLiteral("Negyedik"));
    EXPECT_EQ(host->currentMessage(), QStringLiteral("Negyedik"));
    EXPECT_EQ(host->pendingCount(), 0);
}

TEST_F(SnackbarQueue, CloseButtonShowsTheNext) {
    Snackbar::show(child, QStringLiteral("Első"));
    Snackbar::show(child, QStringLiteral("Második"));
    SnackbarHost* host = SnackbarHost::of(child);
    auto* close = window->findChild<QToolButton*>(QStringLiteral("snackbarClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Bezárás"));
    nidora::test::click(close);
    EXPECT_EQ(host->currentMessage(), QStringLiteral("Második"));
}

TEST_F(SnackbarQueue, MessagesArePlainTextAndKeepHungarianLetters) {
    // Read as rich text, the tag would vanish into bold type and the entity would turn into a bare
    // ampersand.
    const QString message = QStringLiteral("<b>Hiba</b>: a Kőrösi Űrsula rekord nem menthető &amp;");
    Snackbar::show(child, message, SnackbarKind::Error);
    SnackbarHost* host = SnackbarHost::of(child);
    QLabel* text = nullptr;
    // Labels without text are passed over, so the message is found by content and not by an object
    // name.
    for (QLabel* label : host->findChildren<QLabel*>())
        if (!label->text().isEmpty()) text = label;
    ASSERT_NE(text, nullptr);
    // QLabel::text() returns the string as it was set whatever the format, so the format needs a
    // check of its own.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), message);
}

TEST_F(SnackbarQueue, StaysInsideTheWindowAndFollowsItsSize) {
    // 400 letters without a space offer no place to wrap, so a bar sized by its text alone would
    // be wider than the 800 pixels of the window.
    Snackbar::show(child, QString(400, QLatin1Char('x')));
    SnackbarHost* host = SnackbarHost::of(child);
    EXPECT_TRUE(window->rect().contains(host->geometry()));
    window->resize(420, 300);
    EXPECT_TRUE(window->rect().contains(host->geometry()));
    // In the window of 420 pixels, x runs from 0 to 419 and the centre is at 209.
    EXPECT_EQ(host->geometry().center().x(), window->rect().center().x());
}

// What the message covers stays usable: a click on it reaches the button under it, through the
// window's own hit test, while only the close button closes it.
TEST_F(SnackbarQueue, ClicksPassThroughTheMessageExceptItsCloseButton) {
    auto* under = new QPushButton(QStringLiteral("Felhős mentések listázása"), window.get());
    // With the height of 600 from SetUp() the button covers y 510 to 599, the strip where the
    // message is expected. The overlap is asserted below, as the click cases mean nothing without
    // it.
    under->setGeometry(0, window->height() - 90, window->width(), 90);
    under->show();
    int clicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Snackbar::show(child, QStringLiteral("Felhős mentés beállításai mentve."), SnackbarKind::Success);
    SnackbarHost* host = SnackbarHost::of(child);
    auto* close = window->findChild<QToolButton*>(QStringLiteral("snackbarClose"));
    ASSERT_TRUE(host->geometry().intersects(under->geometry()));
    // The two rectangles are compared without mapping, so the test counts on the close button
    // having the same parent as the host.
    ASSERT_TRUE(host->geometry().contains(close->geometry()));

    // clicks is a running total: the first two clicks reach the button and give 1 and 2, the third
    // is taken by the close button and leaves it at 2.
    const struct {
        const char* name;
        QPoint at; // in the window
        int clicks;
        bool showing;
    } cases[] = {
        {"on the text", host->geometry().topLeft() + QPoint(40, host->height() / 2), 1, true},
        {"on the middle", host->geometry().center(), 2, true},
        {"on the close button", close->geometry().center(), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Aimed at a widget, the click would skip the search for its receiver, which is the thing
        // tested here.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(host->isShowingMessage(), c.showing);
        EXPECT_EQ(close->isVisible(), c.showing);
    }
}

TEST_F(SnackbarQueue, ErrorsStayLonger) {
    EXPECT_GT(SnackbarHost::durationMs(SnackbarKind::Error), SnackbarHost::durationMs(SnackbarKind::Info));
}

TEST(Snackbar, SeparateWindowsHaveSeparateQueues) {
    QWidget first;
    QWidget second;
    Snackbar::show(&first, QStringLiteral("A"));
    Snackbar::show(&second, QStringLiteral("B"));
    EXPECT_NE(SnackbarHost::of(&first), SnackbarHost::of(&second));
    EXPECT_EQ(SnackbarHost::of(&first)->currentMessage(), QStringLiteral("A"));
    EXPECT_EQ(SnackbarHost::of(&second)->currentMessage(), QStringLiteral("B"));
    // Without a widget there is no window to hold a queue, so of() gives null and show() has to
    // return without throwing.
    EXPECT_EQ(SnackbarHost::of(nullptr), nullptr);
    EXPECT_NO_THROW(Snackbar::show(nullptr, QStringLiteral("semmi")));
}

} // namespace
