#pragma once

namespace nidora::host {

// Gives a GUI program a console for its standard output and error: the parent's console
// (started from a terminal) or, under a debugger, a new one. Does nothing outside Windows.
void prepareConsole();

} // namespace nidora::host
