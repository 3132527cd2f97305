#ifndef _WIN32

#include "title_bar_theme.h"

namespace nidora::host {

// The window manager draws the frame outside Windows.
void applySystemTheme(void*) {}
bool isSystemThemeChange(const void*) {
    return false;
}

} // namespace nidora::host

#endif // !_WIN32
