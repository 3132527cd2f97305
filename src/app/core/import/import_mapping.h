#pragma once

#include "core/import/import_records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace nidora::import {

// What one reading has gathered so far, as its reader counts it against its caps: rows kept and
// bytes (inflated or taken from the file, and the text built from them). Left as it stood when a
// reading is refused.
struct ReadTally {
    qint64 rows = 0;
    qint64 bytes = 0;
};

// One row of a table as read from a file: its number in the file (1 for the first line) and its
// cells.
struct TabularRow {
    int number = 0;
    QStringList cells;
};

// A value's text form: a double with no fraction as an integer (7632.0 gives "7632"), any other
// double in its shortest round-trip form.
QString sourceText(const ImportSourceValue& value);
std::optional<QString> cleanStr(const ImportSourceValue& value);
// Absent outside the 64-bit range.
std::optional<qint64> cleanInt(const ImportSourceValue& value);
// "yyyy-MM-dd", or absent when the value is no date or no real calendar day.
std::optional<QString> normalizeDate(const ImportSourceValue& value);
QString normHeader(const QString& header);

// The column of a field over the normalised headers: an exact match of any alias beats every
// substring match; -1 when none.
int findColumn(const QStringList& normalisedHeaders, const QStringList& aliases);

// The first row holds the headers. Throws ImportFormatError without a child-name column.
ImportPreviewBundle bundleFromTabularRows(const QString& fileName, const QString& sourceLabel,
                                          const std::vector<TabularRow>& rows);

} // namespace nidora::import
