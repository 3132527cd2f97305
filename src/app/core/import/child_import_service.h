#pragma once

#include "core/import/import_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace nidora {

class AppDatabase;

// Brings children over from older records: reading a file gives a preview and touches no
// database; executeImport writes a preview.
class ChildImportService {
public:
    ChildImportService() = delete;

    // `fileName` (as shown to the user) picks the reader; `path` is where the file is read from.
    static QCoro::Task<ImportPreviewBundle> parseFile(QString fileName, QString path);

    static ImportPreviewBundle parseCsvBytes(const QByteArray& bytes, const QString& fileName);
    static QCoro::Task<ImportPreviewBundle> parseAccessFile(QString path, QString fileName);
    static ImportPreviewBundle parseSqliteFile(const QString& path, const QString& fileName);
    static ImportPreviewBundle parseXlsxBytes(const QByteArray& bytes, const QString& fileName);

    // One worker job in one transaction: either everything of the import is written or nothing.
    // `maxChildren` absent or below 1 imports every record.
    static QCoro::Task<ImportExecutionResult> executeImport(ImportPreviewBundle bundle,
                                                            std::shared_ptr<AppDatabase> database,
                                                            std::optional<int> maxChildren, bool skipDuplicates);

    // The sample file that shows the expected columns (UTF-8 with byte-order mark, CR LF).
    static QByteArray buildSampleCsvBytes();
};

} // namespace nidora
