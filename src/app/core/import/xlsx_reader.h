#pragma once

#include "core/import/import_mapping.h"

#include <QByteArray>

#include <vector>

namespace nidora::import {

// Limits on what an .xlsx archive may make us inflate.
inline constexpr int kMaxXlsxEntries = 1000;
inline constexpr qint64 kMaxXlsxInflatedBytes = 100LL * 1024 * 1024;
inline constexpr qint64 kMaxXlsxRatio = 200;
// Below this an entry is not judged by its ratio: tiny XML parts compress beyond 200 to 1.
inline constexpr qint64 kXlsxRatioFloorBytes = 1024 * 1024;
// The last column a workbook can have (XFD) and the most cells the padded rows may hold.
inline constexpr int kMaxXlsxColumn = 16383;
inline constexpr qint64 kMaxXlsxCells = 2'000'000;

// "A1" gives 0, "AB10" 27; -1 without leading letters, kMaxXlsxColumn + 1 for anything beyond XFD.
int excelRefToColIndex(QStringView ref);

// The first worksheet's rows (numbered as in the sheet). Throws ImportFormatError.
std::vector<TabularRow> readXlsxRows(const QByteArray& bytes);

} // namespace nidora::import
