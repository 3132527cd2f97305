#pragma once

class QComboBox;
class QCoreApplication;

namespace nidora {

// Every dropdown list of the program shows all of its choices whole, up to its most visible items
// (the rest scroll): once a list has opened, it grows to the rows' own heights plus its frame
// and padding when the list came out shorter, and moves up when the screen ends below it.
// AppTheme::install installs it for the whole program.
void installComboPopupFit(QCoreApplication& application);

// Grows the open list of `combo` as above; the installed filter calls it on every opening.
void fitComboPopup(QComboBox* combo);

} // namespace nidora
