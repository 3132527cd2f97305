/*
 * Counts bracket nesting on the raw bytes before nlohmann builds a tree, so text that nests too
 * deep is never parsed and gives the same discarded value as malformed JSON.
 */
#include "core/utils/json_reader.h"

namespace nidora::json_reader {

bool withinDepth(QByteArrayView text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            // An unmatched closer is the parser's to refuse; it must not buy room for more openers.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

nlohmann::ordered_json parse(QByteArrayView text) {
    if (!withinDepth(text)) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // No callback, and exceptions off: a syntax error comes back as a discarded value.
    return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace nidora::json_reader
