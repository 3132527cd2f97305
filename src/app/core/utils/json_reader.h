#pragma once

#include <QByteArrayView>

#include <nlohmann/json.hpp>

namespace nidora::json_reader {

// How deeply arrays and objects from outside the program may nest. No record we send or store comes
// near it; the cap keeps every later walk of the tree (copy, compare, dump) to a few frames.
inline constexpr int kMaxDepth = 64;

// True when no array or object in the text is nested deeper than `maxDepth` (the outermost one is
// depth 1). Brackets inside strings do not count. Looks at the bytes only: says nothing of whether
// they are valid JSON.
bool withinDepth(QByteArrayView text, int maxDepth = kMaxDepth);

// The one door for JSON that comes from outside the process: a request body, a live message, a
// beacon, a reply, a file in the data folder. Text that is not JSON, or nests deeper than
// kMaxDepth, gives a discarded value (`is_discarded()`); it never throws.
nlohmann::ordered_json parse(QByteArrayView text);

} // namespace nidora::json_reader
