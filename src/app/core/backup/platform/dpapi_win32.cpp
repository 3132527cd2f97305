/*
 * Sends bytes through the Windows data protection calls, with one routine serving both directions.
 * The UI-forbidden flag makes a call that would need a prompt fail, which the caller sees as none.
 */
#ifdef _WIN32

#include "dpapi_protect.h"

#include <windows.h>

#include <dpapi.h>

namespace nidora::platform {

namespace {

std::optional<std::string> run(const std::string& input, bool protect) {
    DATA_BLOB in{};
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(input.data()));
    in.cbData = static_cast<DWORD>(input.size());
    DATA_BLOB out{};
    const DWORD flags = CRYPTPROTECT_UI_FORBIDDEN;
    const BOOL ok = protect ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out)
                            : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out);
    if (!ok) return std::nullopt;
    // The system allocated this buffer, so it is copied, then wiped, since it holds the plain
    // secret after unprotecting, and released with LocalFree.
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return result;
}

} // namespace

std::optional<std::string> dpapiProtect(const std::string& plain) {
    return run(plain, true);
}

std::optional<std::string> dpapiUnprotect(const std::string& protectedBytes) {
    return run(protectedBytes, false);
}

} // namespace nidora::platform

#endif // _WIN32
