#include "core/import/access_reader.h"

namespace nidora::import {

std::unique_ptr<AccessExporter> defaultAccessExporter() {
    return std::make_unique<MdbToolsExporter>();
}

} // namespace nidora::import
