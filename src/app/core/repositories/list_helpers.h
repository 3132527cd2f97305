#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Text helpers of the local repositories' in-memory lists. Pure functions, any thread.
namespace nidora::repo_detail {

// Compares as SQLite's default collation does: by the bytes of the UTF-8 form, which is code
// point order (UTF-16 code units differ from it only above the surrogates).
int compareUtf8Order(const QString& a, const QString& b);

// QString::toLower of `text`, appended to `out`: a table lookup per character of the Basic
// Multilingual Plane, the general conversion only for texts holding a character whose lower case
// is not one character (U+0130) or a surrogate pair. The child search lower-cases every child's
// haystack, and the general conversion alone took longer than the rest of the search.
void appendLower(QString& out, QStringView text);

// HuDateUtils::extractYear, with the stored-date form "yyyy-MM-dd" read without the general
// parser. Gives the same answer for every text.
std::optional<int> extractYear(const std::optional<QString>& text);

} // namespace nidora::repo_detail
