#pragma once

// The Windows per-user data protection (user scope, never a prompt). Qt-free.
#include <optional>
#include <string>

namespace nidora::platform {

// Bytes in, protected bytes out; none when the system refuses.
std::optional<std::string> dpapiProtect(const std::string& plain);
// None when the bytes were protected for another user or machine, or are damaged.
std::optional<std::string> dpapiUnprotect(const std::string& protectedBytes);

} // namespace nidora::platform
