#pragma once

#include "core/database/table_spec.h"
#include "core/utils/json_reader.h"

#include <QString>

namespace nidora::journal_json {

// Text of a JSON value as the journal's item codecs read it: a string as it is, null as the
// empty text, anything else (numbers, truth values) in its literal form.
inline QString valueText(const db::Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, db::Json::error_handler_t::replace));
}

inline QString memberText(const db::Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? QString() : valueText(*it);
}

inline std::string utf8(const QString& s) {
    return s.toStdString();
}

// Compact JSON with letters outside ASCII written as they are.
inline QString compact(const db::Json& j) {
    return QString::fromStdString(j.dump(-1, ' ', false, db::Json::error_handler_t::replace));
}

// Parses without throwing; a discarded value for text that is not JSON. A workstation may have
// stored the text, so it goes through the depth-checking reader.
inline db::Json parseLenient(const QString& text) {
    return json_reader::parse(text.toUtf8());
}

} // namespace nidora::journal_json
