#ifndef _WIN32

#include "core/import/access_reader.h"

namespace nidora::import {

// No Microsoft Access here: mdbtools reads the file.
std::unique_ptr<AccessExporter> defaultAccessExporter() {
    return std::make_unique<MdbToolsExporter>();
}

} // namespace nidora::import

#endif
