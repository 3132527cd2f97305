#pragma once

#include <QRect>

#include <functional>

class QListView;
class QPainter;
class QStyleOptionViewItem;

namespace nidora {

// The "Adatlap" button each line of the statistics lists paints at its right. The lists may hold
// the whole register, so the buttons are painted, not widgets; this makes them act as buttons:
// a click inside `buttonRect(row)` presses that row's, and once Tab has reached the list, the
// arrow keys pick a line and Enter or Space presses its button.
void pressOpenButtons(QListView* list, std::function<QRect(int row)> buttonRect, std::function<void(int row)> press);

// The focus ring around the button of the line the keyboard is on, while the list has the focus.
void paintOpenButtonFocus(QPainter* painter, const QStyleOptionViewItem& option, const QRect& button);

} // namespace nidora
