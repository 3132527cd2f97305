/*
 * Clicks and programmatic changes are played against a two-part selector to show that a choice is
 * announced when the user really changes it, and that an ampersand in a label comes back as it was
 * given.
 */
#include "core/widgets/segmented_selector.h"

#include "support/ui/widget_input.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace nidora;

TEST(SegmentedSelector, AnnouncesOnlyANewChoiceAndShowsLabelsAsWritten) {
    SegmentedSelector selector({QStringLiteral("VI. Önreflexió (2)"), QStringLiteral("VII. Család & bölcsőde (0)")});
    QList<int> chosen;
    QObject::connect(&selector, &SegmentedSelector::chosen, [&](int i) { chosen << i; });
    selector.show();
    test::click(selector.segment(0)); // already selected
    test::click(selector.segment(1));
    test::click(selector.segment(1));
    selector.setCurrentIndex(0); // set by the program: not announced
    // Three clicks and one setCurrentIndex() leave a single entry: part 0 was already selected,
    // and the second click on part 1 changes nothing.
    EXPECT_EQ(chosen, QList<int>{1});
    EXPECT_EQ(selector.currentIndex(), 0);
    EXPECT_TRUE(selector.segment(0)->isChecked());
    EXPECT_FALSE(selector.segment(1)->isChecked());
    EXPECT_EQ(selector.label(1), QStringLiteral("VII. Család & bölcsőde (0)"));
    selector.setLabel(1, QStringLiteral("VII. Család & bölcsőde (3)"));
    EXPECT_EQ(selector.label(1), QStringLiteral("VII. Család & bölcsőde (3)"));
    EXPECT_TRUE(selector.segment(1)->shortcut().isEmpty()); // "&" is no shortcut mark here
}
