// Two inputs to the .xlsx reader: with a first byte of 0, the rest as the archive itself; otherwise
// the rest as the worksheet XML of a valid archive. Either a preview or a Hungarian failure, no
// crash, never more cells than the cap nor a cell longer than a register field; scripts/fuzz caps
// the memory, so a workbook that makes the reader build text past its cap fails the run.
#include "core/import/child_import_service.h"
#include "core/import/xlsx_reader.h"
#include "core/utils/app_error.h"

#include <QByteArray>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A ZIP archive in memory holding the worksheet and, when the first byte is odd, shared strings.
QByteArray archiveWith(const QByteArray& sheet, bool withShared) {
    static const QByteArray shared =
        "<sst><si><t>Gyermek neve</t></si><si><r><t>Kiss</t></r><r><t> Anna</t></r></si></sst>";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!z) abort();
    zip_source_keep(buffer);
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, sheet.constData(), zip_uint64_t(sheet.size()), 0),
                 0);
    if (withShared)
        zip_file_add(z, "xl/sharedStrings.xml",
                     zip_source_buffer(z, shared.constData(), zip_uint64_t(shared.size()), 0), 0);
    if (zip_close(z) != 0) abort();
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        char chunk[65536];
        zip_int64_t n;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, qsizetype(n));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray rest = QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray bytes = data[0] == 0 ? rest : archiveWith(rest, data[0] & 1);
    try {
        const nidora::ImportPreviewBundle b =
            nidora::ChildImportService::parseXlsxBytes(bytes, QStringLiteral("x.xlsx"));
        if (qint64(b.childRecords.size()) > nidora::import::kMaxXlsxCells) abort();
        for (const auto& c : b.childRecords)
            if (c.fullName.size() > nidora::import::kMaxXlsxCellChars) abort();
    } catch (const nidora::AppError& e) {
        if (e.message().isEmpty()) abort();
    }
    return 0;
}
