/*
 * Makes Windows read Access files through PowerShell and Microsoft Access itself.
 */
#ifdef _WIN32

#include "core/import/access_reader.h"

namespace nidora::import {

std::unique_ptr<AccessExporter> defaultAccessExporter() {
    return std::make_unique<PowerShellAccessExporter>();
}

} // namespace nidora::import

#endif
