#ifdef _WIN32

#include "title_bar_theme.h"

#include <dwmapi.h>
#include <windows.h>

#include <cwchar>

namespace nidora::host {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

} // namespace

void applySystemTheme(void* nativeWindow) {
    if (nativeWindow == nullptr) return;
    DWORD lightTheme = 1;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS) return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

bool isSystemThemeChange(const void* nativeMessage) {
    const auto* message = static_cast<const MSG*>(nativeMessage);
    if (message == nullptr) return false;
    if (message->message == WM_DWMCOLORIZATIONCOLORCHANGED) return true;
    // Switching between light and dark app mode is announced as this setting change.
    return message->message == WM_SETTINGCHANGE && message->lParam != 0 &&
           std::wcscmp(reinterpret_cast<const wchar_t*>(message->lParam), L"ImmersiveColorSet") == 0;
}

} // namespace nidora::host

#endif // _WIN32
