/*
 * Copies argv from index 1, so {prog, a, b} gives {a, b}; null entries become empty text.
 */
#ifndef _WIN32

#include "command_line.h"

namespace nidora::host {

std::vector<std::string> readCommandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

} // namespace nidora::host

#endif // !_WIN32
