#pragma once

#include "core/import/import_mapping.h"
#include "core/import/import_records.h"

#include <QString>

namespace nidora::import {

// The largest database file (with its "-wal") the import reads. A register of 10,000 children
// with years of journals stays far below.
inline constexpr qint64 kMaxSqliteFileBytes = 1024LL * 1024 * 1024;
// No field of a register comes near a megabyte; SQLite refuses a longer value.
inline constexpr int kMaxSqliteValueBytes = 1'000'000;
// What one reading may gather, counted as it is read: each row its slots, each text its header and
// two bytes for each of its UTF-8 bytes. A register of 10,000 children, a guardian and an
// enrollment each, counts 40 MB (bench/import_bench.cpp).
inline constexpr qint64 kMaxSqliteRows = 1'000'000;
inline constexpr qint64 kMaxSqliteGatheredBytes = 128LL * 1024 * 1024;
inline constexpr qint64 kSqliteTextEntryBytes = 24;

QString sqliteTooBigMessage();

// Reads another copy of our own database without writing anything beside it. Throws
// ImportFormatError without a "children" table or past a cap, AppError when the file is no
// database. `tally`, when given, follows what the reading gathers.
ImportPreviewBundle readSqliteFile(const QString& path, const QString& fileName, ReadTally* tally = nullptr);

} // namespace nidora::import
