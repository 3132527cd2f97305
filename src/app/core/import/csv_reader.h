#pragma once

#include "core/import/import_mapping.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace nidora::import {

// The largest CSV or XLSX file the import reads.
inline constexpr qint64 kMaxImportFileBytes = 64LL * 1024 * 1024;
QString fileTooLargeMessage();

// Strict UTF-8 (a leading byte-order mark dropped), else one character per byte: the Hungarian
// and a few other letters of Windows-1250, every other byte as ISO 8859-1.
QString decodeBestEffortText(const QByteArray& bytes);

// Splits one line at `separator` outside quotes; each field trimmed.
QStringList splitCsvLine(const QString& line, QChar separator);

// The records of a CSV text, numbered by the line they start on. A field that opens with a quote
// runs across line breaks to its closing quote when its record then has the header's number of
// cells; otherwise that quote is an ordinary character, the field ends with its line and the lines
// after it are records of their own. Either way a line naming the first and last line goes to
// `notices`. Throws ImportFormatError for an unclosed quote at the end or fewer than two records.
std::vector<TabularRow> readCsvRows(const QString& text, QStringList* notices = nullptr);

} // namespace nidora::import
