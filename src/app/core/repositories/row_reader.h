#pragma once

#include "core/database/sqlite.h"
#include "core/database/tables.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Helpers of the local repositories for reading whole tables fast. Worker thread only.
namespace nidora::repo_detail {

// Builds the records straight from the statement's columns: the same rows, values and
// failures as SqlConnection::select, without the intermediate value vector per row, which
// at register scale costs more than SQLite itself. For the tables that the lists read whole.
// `reserve` is a capacity hint (see rowCountHint); capacity that stays unused is never touched.
std::vector<db::ChildrenData> readChildren(db::SqlConnection& c, const QString& tail = {},
                                           const db::SqlValues& binds = {}, std::size_t reserve = 0);
// The same, keeping only the rows for which `keep` holds; `keep` looks at the statement's
// current row (columns in table order, see childColumn) before the record is built, so rows
// that a filter drops cost only the columns the filter reads.
std::vector<db::ChildrenData> readChildrenIf(db::SqlConnection& c, const QString& tail,
                                             const std::function<bool(const db::Statement&)>& keep,
                                             std::size_t reserve = 0);
// The result column of a children column in the reads above.
int childColumn(const char* sqlName);

std::vector<db::LegalGuardian> readGuardians(db::SqlConnection& c, const QString& tail = {},
                                             const db::SqlValues& binds = {}, std::size_t reserve = 0);

// An upper bound of the rows of `children` or `legal_guardians` (the greatest rowid, capped),
// read from the end of the table without a scan: growing a vector of 10,000 wide records
// step by step costs more than reading them.
std::size_t childrenCountHint(db::SqlConnection& c);
std::size_t guardiansCountHint(db::SqlConnection& c);

// Compares as SQLite's default collation does: by the bytes of the UTF-8 form, which is code
// point order (UTF-16 code units differ from it only above the surrogates).
int compareUtf8Order(const QString& a, const QString& b);

// HuDateUtils::extractYear, with the stored-date form "yyyy-MM-dd" read without the general
// parser. Gives the same answer for every text.
std::optional<int> extractYear(const std::optional<QString>& text);

} // namespace nidora::repo_detail
