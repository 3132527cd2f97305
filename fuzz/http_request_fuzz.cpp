// The LAN server's request layer fed raw bytes: heads, bodies of every framing, garbage, in
// pieces of any size. The caps must hold whatever arrives: the head never grows past 16 KiB,
// a body never past the limit allowed after the head, and a parsed body reads as JSON or fails
// with an exception, never worse.
#include "core/network/http_request.h"
#include "core/network/lan_routes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nidora;
    if (size < 2) return 0;
    // The first two bytes choose the piece size and the body limit, the rest is the stream.
    const qsizetype piece = 1 + data[0] % 97;
    const qint64 limit = qint64(data[1]) * 512;
    const char* stream = reinterpret_cast<const char*>(data + 2);
    const qsizetype total = qsizetype(size - 2);

    HttpRequestParser parser;
    qsizetype offset = 0;
    qsizetype pending = 0; // bytes handed over but not taken
    while (offset < total) {
        const qsizetype len = std::min(piece + pending, total - offset);
        const qsizetype used = parser.feed(stream + offset, len);
        if (used < 0 || used > len) std::abort();
        offset += used;
        pending = len - used;
        const auto state = parser.state();
        if (state == HttpRequestParser::State::HeadDone) {
            if (parser.request().target.size() > HttpRequestParser::kMaxHeadBytes) std::abort();
            (void)pathSegments(parser.request().path);
            (void)parser.request().queryValue(QStringLiteral("token"));
            parser.acceptBody(limit);
            pending = 0;
            continue;
        }
        if (state == HttpRequestParser::State::Failed || state == HttpRequestParser::State::Done) break;
        if (used == 0) break;
    }
    const HttpRequest& r = parser.request();
    if (r.body.size() > limit) std::abort();
    if (parser.state() == HttpRequestParser::State::Failed) {
        const int s = parser.failureStatus();
        if (s != 400 && s != 413 && s != 431) std::abort();
        if (parser.failureText().isEmpty()) std::abort();
    }
    if (parser.state() == HttpRequestParser::State::Done) {
        try {
            const db::Json body = readJsonBody(r);
            if (!body.is_object()) std::abort();
        } catch (const std::exception&) {
            // Invalid UTF-8 or JSON: the server answers 500; nesting too deep: 400.
        }
    }
    return 0;
}
