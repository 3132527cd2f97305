#pragma once

// Opening a dropdown's list in a widget test and checking what it shows.

#include "support/async_test.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <gtest/gtest.h>

namespace nidora::test {

// Opens the list of `combo`, checks that its last choice lies whole inside the list's viewport,
// and closes it again.
inline ::testing::AssertionResult showsLastChoice(QComboBox* combo) {
    if (!combo) return ::testing::AssertionFailure() << "no combo box";
    if (combo->count() == 0) return ::testing::AssertionFailure() << "no choices";
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    waitUntil([&] { return view->isVisible(); }, 2000);
    QCoreApplication::processEvents();
    const QRect last = view->visualRect(view->model()->index(combo->count() - 1, combo->modelColumn()));
    const QRect room = view->viewport()->rect();
    const bool shown = view->isVisible() && last.top() >= room.top() && last.bottom() <= room.bottom();
    combo->hidePopup();
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << combo->objectName().toStdString() << ": \""
                                         << combo->itemText(combo->count() - 1).toStdString() << "\" at " << last.top()
                                         << ".." << last.bottom() << " in a list of " << room.height() << " px";
}

} // namespace nidora::test
