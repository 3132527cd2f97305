#pragma once

#include <string>
#include <vector>

namespace nidora::host {

// The program's arguments as UTF-8, the program path dropped. On Windows they come from the
// process's wide command line (argc/argv are ignored there); elsewhere argv is already bytes.
std::vector<std::string> readCommandLineArguments(int argc, char** argv);

#ifdef _WIN32
// Strict UTF-16 to UTF-8: null, empty, over-long input cut at 32767 code units, and invalid
// UTF-16 (an unpaired surrogate) give the empty text.
std::string wideToUtf8(const wchar_t* text);
#endif

} // namespace nidora::host
