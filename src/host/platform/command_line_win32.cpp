/*
 * Splits the process's wide command line and converts each argument to UTF-8; one that cannot be
 * converted stays as empty text, so later arguments keep their positions.
 */
#ifdef _WIN32

#include "command_line.h"

// windows.h first: shellapi.h uses its types.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace nidora::host {

std::string wideToUtf8(const wchar_t* text) {
    if (text == nullptr) return {};
    const int length = static_cast<int>(::wcsnlen(text, 32767));
    if (length == 0) return {};
    // This call only measures. The explicit length leaves out the terminator, so "é" gives size 2.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    const int written =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr);
    if (written <= 0) return {};
    utf8.resize(static_cast<size_t>(written));
    return utf8;
}

std::vector<std::string> readCommandLineArguments(int, char**) {
    int count = 0;
    // The array and its strings are one block, released by a single LocalFree.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(wideToUtf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace nidora::host

#endif // _WIN32
