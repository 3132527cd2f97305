// Arbitrary bytes as a chosen database copy: the reading either gives a preview or fails with its
// Hungarian message; it never crashes, and never keeps more rows than its cap.
#include "core/import/child_import_service.h"
#include "core/import/sqlite_reader.h"
#include "core/utils/app_error.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("x.sqlite"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        const nidora::ImportPreviewBundle b =
            nidora::ChildImportService::parseSqliteFile(path, QStringLiteral("x.sqlite"));
        if (qint64(b.childRecords.size()) > nidora::import::kMaxSqliteRows) abort();
        for (const auto& c : b.childRecords)
            if (c.fullName.isEmpty()) abort();
    } catch (const nidora::AppError& e) {
        if (e.message().isEmpty()) abort();
    }
    return 0;
}
