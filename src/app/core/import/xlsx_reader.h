#pragma once

#include "core/import/import_mapping.h"

#include <QByteArray>

#include <vector>

namespace nidora::import {

// Limits on what an .xlsx archive may make us inflate and build. One cap holds the bytes inflated
// and the text built from them (two bytes a character; a cell that refers to a shared string
// counts that string's text again).
inline constexpr int kMaxXlsxEntries = 1000;
inline constexpr qint64 kMaxXlsxReadBytes = 100LL * 1024 * 1024;
inline constexpr qint64 kMaxXlsxRatio = 200;
// Below this an entry is not judged by its ratio: tiny XML parts compress beyond 200 to 1.
inline constexpr qint64 kXlsxRatioFloorBytes = 1024 * 1024;
// The last column a workbook can have (XFD) and the most cells the padded rows may hold.
inline constexpr int kMaxXlsxColumn = 16383;
inline constexpr qint64 kMaxXlsxCells = 2'000'000;
// Longer than any field of the register; a longer cell refuses the file.
inline constexpr int kMaxXlsxCellChars = 4096;

// "A1" gives 0, "AB10" 27; -1 without leading letters, kMaxXlsxColumn + 1 for anything beyond XFD.
int excelRefToColIndex(QStringView ref);

// 0 gives "A", 27 "AB".
QString excelColumnName(int index);

// The first worksheet's rows (numbered as in the sheet). Throws ImportFormatError. `tally`, when
// given, follows what the reading gathers.
std::vector<TabularRow> readXlsxRows(const QByteArray& bytes, ReadTally* tally = nullptr);

} // namespace nidora::import
