/*
 * Checks that a dropdown, a spin box or a slider inside a scrolled form leaves the wheel to the
 * form until it has the focus. ScrolledForm builds the form around the widget and hands wheel
 * events to the window, so they travel from widget to parent as real ones do. A table supplies,
 * for each kind of widget, a function that makes it and one that reads its value. The test turns
 * the wheel first without and then with focus, and compares value and scroll bar each time.
 */
#include "support/ui/installed_theme.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>

using namespace nidora;

namespace {

// A tall form in a scroll area, scrolled to its middle, with one value widget there.
struct ScrolledForm {
    QWidget window;
    QScrollArea* scroll = nullptr;

    // Takes over the field: the layout makes it a child of content, which belongs to the scroll
    // area and so to window. It is deleted with the form.
    explicit ScrolledForm(QWidget* field) {
        window.resize(320, 240);
        auto* layout = new QVBoxLayout(&window);
        scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        // 600 pixels above and below the fields, in a window 240 high, leave room to scroll both
        // ways.
        rows->addSpacing(600);
        // Takes the focus at the start, so the tested field begins without it.
        auto* focusFirst = new QSpinBox(content);
        focusFirst->setObjectName(QStringLiteral("elsewhere"));
        rows->addWidget(focusFirst);
        rows->addWidget(field);
        rows->addSpacing(600);
        scroll->setWidget(content);
        layout->addWidget(scroll);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // hasFocus() needs an active window, so the activation is waited for before the focus is
        // set.
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        // Comes after the window is shown, because the scroll range is known once the content has
        // been laid out.
        scroll->ensureWidgetVisible(field);
        focusFirst->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    // One notch of the wheel as the window system delivers it, at the middle of `target`.
    void wheel(QWidget* target, int notches) {
        const QPoint at = target->mapTo(&window, target->rect().center());
        // 120 units of angle are one notch in Qt. A positive number scrolls up, which lowers the
        // value of the vertical bar.
        QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Not sendEvent: that marks the event as the program's own, which Qt never passes to a parent.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // Given to the QWindow and not to the field, so Qt finds the receiver from the position.
        qApp->notify(window.windowHandle(), &event);
    }
};

// make returns a widget without a parent, for ScrolledForm to take over. value casts without a
// check, so both functions of a row must mean the same widget type.
struct Field {
    const char* name;
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> value;
};

} // namespace

TEST(WheelGuard, ValueWidgetsTakeTheWheelOnlyWithFocus) {
    test::InstalledTheme theme;
    const Field fields[] = {
        {"dropdown",
         [] {
             auto* combo = new QComboBox;
             combo->addItems({QStringLiteral("első"), QStringLiteral("második"), QStringLiteral("harmadik")});
             // Starts in the middle, row 1 of 0 to 2, so a notch in either direction could change
             // it. The spin box and the slider start at 5 of 0 to 10 for the same reason.
             combo->setCurrentIndex(1);
             return combo;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
        {"editable dropdown",
         [] {
             auto* combo = new QComboBox;
             combo->setEditable(true);
             combo->addItems({QStringLiteral("első"), QStringLiteral("második"), QStringLiteral("harmadik")});
             combo->setCurrentIndex(1);
             return combo;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
        {"spin box",
         [] {
             auto* spin = new QSpinBox;
             spin->setRange(0, 10);
             spin->setValue(5);
             return spin;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }},
        {"slider",
         [] {
             auto* slider = new QSlider(Qt::Horizontal);
             slider->setRange(0, 10);
             slider->setValue(5);
             return slider;
         },
         [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        QWidget* field = f.make();
        ScrolledForm form(field);
        const int before = f.value(field);
        QScrollBar* bar = form.scroll->verticalScrollBar();
        const int scrolled = bar->value();
        // At 0 the bar could not go further up, and the first notch would prove nothing.
        ASSERT_GT(scrolled, 0);

        // Scrolled past: the form moves, the value stays and the focus stays where it was.
        form.wheel(field, 1);
        EXPECT_EQ(f.value(field), before);
        EXPECT_LT(bar->value(), scrolled);
        EXPECT_FALSE(field->hasFocus());

        // Given the focus, the field takes the wheel and the form stays.
        form.scroll->ensureWidgetVisible(field);
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // Read after ensureWidgetVisible(), which may have moved the bar itself.
        const int still = bar->value();
        // One notch down takes a dropdown from row 1 to 2 and the spin box from 5 to 4.
        form.wheel(field, -1);
        EXPECT_NE(f.value(field), before);
        EXPECT_EQ(bar->value(), still);
    }
}
