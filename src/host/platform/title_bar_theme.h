#pragma once

namespace nidora::host {

// Dark or light title bar and frame after the user's "apps use light theme" setting; the
// application's own colours do not follow it. An unreadable setting leaves the frame alone.
// nativeWindow is the top-level window's native handle (HWND on Windows).
void applySystemTheme(void* nativeWindow);

// Whether a native message (MSG* on Windows) announces a change of that setting.
bool isSystemThemeChange(const void* nativeMessage);

} // namespace nidora::host
