/*
 * Serves non-Windows builds, refusing ids below 1, which kill() would read as process groups.
 */
#ifndef _WIN32

#include "windows_process.h"

#include <signal.h>
#include <sys/types.h>

namespace nidora::import::platform {

std::string systemFolder() {
    return {};
}

bool endProcessById(long long pid) {
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace nidora::import::platform

#endif
