#ifndef _WIN32

#include "console.h"

namespace nidora::host {

// Standard output and error are already connected outside Windows.
void prepareConsole() {}

} // namespace nidora::host

#endif // !_WIN32
