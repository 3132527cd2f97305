/*
 * Ties a year dropdown to the selected year of the application state and checks both directions. A
 * year set in the state shows in the box, and a row activated in the box is written to the state.
 * The change signal is counted throughout, which shows that following the state causes no second
 * write. At the end a refresh tick loads the years again and must leave the choice alone.
 */
#include "core/widgets/year_chooser.h"

#include "core/providers/app_state.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"

#include <QDate>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

QStringList entries(const QComboBox& box) {
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
    return texts;
}

} // namespace

TEST(YearChooser, FollowsTheSelectedYearBothWaysWithoutEcho) {
    TempDatabase temp;
    AppState state(temp.db, std::make_shared<FakeNetworkController>());
    const int thisYear = QDate::currentDate().year();
    const QString thisYearText = QStringLiteral("%1. év").arg(thisYear);

    YearChooser chooser(state);
    chooser.show();
    // The years load asynchronously, so the full list is waited for.
    ASSERT_TRUE(waitUntil([&] { return chooser.count() == 2; }));
    EXPECT_EQ(chooser.width(), YearChooser::kWidth);
    EXPECT_EQ(entries(chooser), (QStringList{QStringLiteral("Összes év"), thisYearText}));
    EXPECT_EQ(chooser.currentIndex(), 0);

    QSignalSpy writes(&state, &AppState::selectedYearChanged);
    // Set elsewhere, to a year the list does not offer: shown as it is, nothing written back.
    state.setSelectedYear(2019);
    EXPECT_EQ(entries(chooser), (QStringList{QStringLiteral("Összes év"), thisYearText, QStringLiteral("2019. év")}));
    EXPECT_EQ(chooser.currentText(), QStringLiteral("2019. év"));
    EXPECT_EQ(writes.count(), 1);

    // The user's choices are written, "Összes év" as none.
    Q_EMIT chooser.activated(1);
    EXPECT_EQ(state.selectedYear(), thisYear);
    // The row for 2019 was there just while it was selected; the list itself does not offer that
    // year.
    EXPECT_EQ(entries(chooser), (QStringList{QStringLiteral("Összes év"), thisYearText}));
    Q_EMIT chooser.activated(0);
    EXPECT_EQ(state.selectedYear(), std::nullopt);
    EXPECT_EQ(chooser.currentIndex(), 0);
    // Three changes so far: 2019, this year and none.
    EXPECT_EQ(writes.count(), 3);

    // A tick re-reads the years and keeps the choice.
    state.setSelectedYear(thisYear);
    state.dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return !state.availableYears().isLoading(); }));
    EXPECT_EQ(chooser.currentText(), thisYearText);
    // The fourth is the setSelectedYear() above; the tick added nothing.
    EXPECT_EQ(writes.count(), 4);
}
