// Arbitrary bytes as the export of an Access database: either JSON that maps to a preview or
// nothing; the mapping never crashes, whatever the members hold.
#include "core/import/access_reader.h"
#include "core/utils/app_error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto root = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (root.is_discarded()) return 0;
    try {
        const nidora::ImportPreviewBundle b = nidora::import::bundleFromAccessExport(root, QStringLiteral("x.accdb"));
        for (const auto& c : b.childRecords)
            if (c.fullName.isEmpty()) abort();
    } catch (const nidora::AppError& e) {
        if (!root.is_object() && e.message().isEmpty()) abort();
    }
    return 0;
}
