#pragma once

#include "core/import/import_records.h"

#include <QString>

namespace nidora::import {

// Reads another copy of our own database without writing anything beside it. Throws
// ImportFormatError without a "children" table, AppError when the file is no database.
ImportPreviewBundle readSqliteFile(const QString& path, const QString& fileName);

} // namespace nidora::import
