#pragma once

namespace nidora::host {

// The UI thread runs in a single-threaded COM apartment (file dialogs, printing, shell calls).
// Returns whether the apartment was entered; leaveComApartment is called only after a normal end.
bool enterComApartment();
void leaveComApartment();

} // namespace nidora::host
