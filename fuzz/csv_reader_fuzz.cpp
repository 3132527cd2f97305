// Arbitrary bytes as a chosen CSV file: the reading either gives a preview or fails with its
// Hungarian message; it never crashes, and every record comes from at least one line.
#include "core/import/child_import_service.h"
#include "core/utils/app_error.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const nidora::ImportPreviewBundle b = nidora::ChildImportService::parseCsvBytes(bytes, QStringLiteral("x.csv"));
        const qsizetype lines = bytes.count('\n') + bytes.count('\r') + 1;
        if (qsizetype(b.childRecords.size()) >= lines) abort();
        for (const auto& c : b.childRecords)
            if (c.fullName.trimmed().isEmpty()) abort();
    } catch (const nidora::AppError& e) {
        if (e.message().isEmpty()) abort();
    }
    return 0;
}
