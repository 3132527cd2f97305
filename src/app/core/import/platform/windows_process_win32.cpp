/*
 * Asks Windows for its system folder and ends processes by id, reporting failure as an empty
 * string or false.
 */
#ifdef _WIN32

#include "windows_process.h"

#include <windows.h>

namespace nidora::import::platform {

std::string systemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    // When the buffer is too small, n is the size needed and not the length written, so it must
    // not reach the conversion below.
    if (n == 0 || n >= MAX_PATH) return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), out.data(), bytes, nullptr, nullptr);
    return out;
}

bool endProcessById(long long pid) {
    if (pid <= 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process) return false;
    const bool ended = ::TerminateProcess(process, 1) != 0;
    ::CloseHandle(process);
    return ended;
}

} // namespace nidora::import::platform

#endif
