#ifdef _WIN32

#include "console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace nidora::host {
namespace {

// Points stdout/stderr at the console; when the console device cannot be opened the stream
// keeps whatever descriptor stdout has.
void bindStandardStreams() {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    // The C++ streams buffer separately from stdio; make them write through the new handles.
    std::ios::sync_with_stdio();
}

void openDebugConsole() {
    if (::AllocConsole()) bindStandardStreams();
}

} // namespace

void prepareConsole() {
    if (::AttachConsole(ATTACH_PARENT_PROCESS))
        bindStandardStreams(); // started from a terminal: the start-up errors must reach it
    else if (::IsDebuggerPresent())
        openDebugConsole();
}

} // namespace nidora::host

#endif // _WIN32
