#pragma once

#include <string>

namespace nidora::import::platform {

// The Windows system folder in UTF-8 ("C:\Windows\System32"); empty elsewhere.
std::string systemFolder();

// Ends the process with this id; false when it cannot be ended (or is already gone).
bool endProcessById(long long pid);

} // namespace nidora::import::platform
