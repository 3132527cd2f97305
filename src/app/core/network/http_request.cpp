/*
 * Turns bytes that arrive in arbitrary pieces into one HttpRequest by driving http-parser, whose
 * callbacks write into the HttpRequestParser that owns it. The caller feeds bytes until the head
 * is done, looks at the request, calls acceptBody with a limit, then feeds the bytes that were not
 * taken and those that follow. Pausing inside the callbacks is what makes feed return at these two
 * stops, after the head and after the message. A failure is final: it leaves a status for the
 * answer, and feed takes nothing more.
 */
#include "core/network/http_request.h"

#include <http_parser.h>

#include <algorithm>

namespace nidora {

// The comparison is case-sensitive and relies on finishHeader storing names in lower case; asking
// for "Expect" would find nothing.
std::optional<QByteArray> HttpRequest::header(const char* lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return std::nullopt;
}

std::optional<QString> HttpRequest::queryValue(const QString& name) const {
    const qsizetype q = target.indexOf('?');
    if (q < 0) return std::nullopt;
    const QByteArray query = target.mid(q + 1);
    // Splits while the text is still encoded, so an escaped separator stays in its value:
    // "q=a%26b" is one pair and yields "a&b". The first matching key wins, and a key without "="
    // yields an empty value, not nullopt.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Must come before percent-decoding, or an escaped plus would become a space too:
        // "a+b%2Bc" gives "a b+c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(key)) == name)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return std::nullopt;
}

struct HttpParserCallbacks {
    // The constructor stores this pointer in data, so the object must stay at its address; copying
    // is deleted for that reason.
    static HttpRequestParser& self(http_parser* p) { return *static_cast<HttpRequestParser*>(p->data); }

    // Stores the collected pair and resets for the next. It runs when a new name follows a value
    // and once more at the end of the head, since no further name closes the last pair. "Ho" and
    // "st" in two pieces still end up as "host".
    static void finishHeader(HttpRequestParser& s) {
        if (!s.field_.isEmpty() || !s.value_.isEmpty()) s.request_.headers.emplace_back(s.field_.toLower(), s.value_);
        s.field_.clear();
        s.value_.clear();
        s.inValue_ = false;
    }
    static int onUrl(http_parser* p, const char* at, size_t len) {
        self(p).request_.target.append(at, qsizetype(len));
        return 0;
    }
    static int onHeaderField(http_parser* p, const char* at, size_t len) {
        auto& s = self(p);
        if (s.inValue_) finishHeader(s);
        s.field_.append(at, qsizetype(len));
        return 0;
    }
    static int onHeaderValue(http_parser* p, const char* at, size_t len) {
        auto& s = self(p);
        // Set even for an empty piece, so a header without a value is still closed when the next
        // name starts.
        s.inValue_ = true;
        s.value_.append(at, qsizetype(len));
        return 0;
    }
    static int onHeadersComplete(http_parser* p) {
        auto& s = self(p);
        // Has to precede the lookups below, because the last header, possibly Expect, is not in
        // the list until now.
        finishHeader(s);
        HttpRequest& r = s.request_;
        r.method = http_method_str(http_method(p->method));
        const qsizetype q = r.target.indexOf('?');
        r.path = q < 0 ? r.target : r.target.left(q);
        r.chunked = (p->flags & F_CHUNKED) != 0;
        // Testing for the header keeps an absent length (nullopt) apart from a declared 0.
        if (r.header("content-length")) r.contentLength = p->content_length;
        const auto expect = r.header("expect");
        r.expectContinue = expect && expect->trimmed().toLower() == "100-continue";
        s.state_ = HttpRequestParser::State::HeadDone;
        // Makes http_parser_execute return here, so that no body byte is read before acceptBody
        // has set the limit.
        http_parser_pause(p, 1);
        return 0;
    }
    static int onBody(http_parser* p, const char* at, size_t len) {
        auto& s = self(p);
        // Checked before appending, so the body never exceeds the limit, even when chunked with no
        // declared length. With a limit of 10 and 8 bytes held, a piece of 2 fits and a piece of 3
        // fails.
        if (s.request_.body.size() + qint64(len) > s.bodyLimit_) {
            s.fail(413);
            return 1;
        }
        s.request_.body.append(at, qsizetype(len));
        return 0;
    }
    static int onMessageComplete(http_parser* p) {
        auto& s = self(p);
        s.state_ = HttpRequestParser::State::Done;
        // Leaves bytes after this request untaken.
        http_parser_pause(p, 1);
        return 0;
    }
};

namespace {
const http_parser_settings& settings() {
    // Built once and shared by the parsers; it holds only function pointers, while the state of a
    // request is reached through data.
    static const http_parser_settings s = [] {
        http_parser_settings v;
        http_parser_settings_init(&v);
        v.on_url = &HttpParserCallbacks::onUrl;
        v.on_header_field = &HttpParserCallbacks::onHeaderField;
        v.on_header_value = &HttpParserCallbacks::onHeaderValue;
        v.on_headers_complete = &HttpParserCallbacks::onHeadersComplete;
        v.on_body = &HttpParserCallbacks::onBody;
        v.on_message_complete = &HttpParserCallbacks::onMessageComplete;
        return v;
    }();
    return s;
}
} // namespace

HttpRequestParser::HttpRequestParser() : parser_(std::make_unique<http_parser>()) {
    http_parser_init(parser_.get(), HTTP_REQUEST);
    parser_->data = this;
}

// Defined here because unique_ptr needs the complete http_parser type to delete it.
HttpRequestParser::~HttpRequestParser() = default;

void HttpRequestParser::fail(int status) {
    state_ = State::Failed;
    failureStatus_ = status;
}

QString HttpRequestParser::failureText() const {
    switch (failureStatus_) {
    case 413:
        return QStringLiteral("A kérés túl nagy.");
    case 431:
        return QStringLiteral("A kérés fejléce túl nagy.");
    // Covers 400, and also the initial 0 when nothing has failed.
    default:
        return QStringLiteral("Hibás kérés.");
    }
}

qsizetype HttpRequestParser::feed(const char* data, qsizetype size) {
    if (state_ != State::Head && state_ != State::Body) return 0;
    if (size <= 0) return 0;
    qsizetype take = size;
    // With nothing read yet and 20000 bytes offered, 16385 are taken; if the head is still open
    // then, the count exceeds 16384 and fails with 431. While the state is Head the count is at
    // most 16384, so take is at least 1.
    if (state_ == State::Head) {
        // Never hand the parser more head than the cap allows; what is left over fails below.
        take = std::min(size, kMaxHeadBytes + 1 - headBytes_);
    }
    // Kept before lastByte_ is overwritten: if the parser stops on the first byte of this feed,
    // the digit before it came with the previous one.
    const char before = lastByte_;
    const size_t parsed = http_parser_execute(parser_.get(), &settings(), data, size_t(take));
    if (parsed > 0) lastByte_ = data[parsed - 1];
    const auto err = HTTP_PARSER_ERRNO(parser_.get());
    // Comes before the error check, because a callback that failed has already set its status and
    // the generic 400 would replace the 413 from onBody.
    if (state_ == State::Failed) return qsizetype(parsed);
    // A pause is the normal stop after the head or the message, not an error.
    if (err == HPE_PAUSED) {
        if (state_ == State::HeadDone) headBytes_ += qsizetype(parsed);
        return qsizetype(parsed);
    }
    if (err != HPE_OK) {
        // http-parser stops on the digit that would take a declared length past 64 bits: that
        // body is too large, not malformed. A digit after a space ("12 3") is malformed.
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        const bool tooLong = err == HPE_INVALID_CONTENT_LENGTH && parsed < size_t(take) && isDigit(data[parsed]) &&
                             isDigit(parsed > 0 ? data[parsed - 1] : before);
        fail(tooLong ? 413 : 400);
        return qsizetype(parsed);
    }
    if (state_ == State::Head) {
        headBytes_ += qsizetype(parsed);
        if (headBytes_ > kMaxHeadBytes) fail(431);
    }
    return qsizetype(parsed);
}

void HttpRequestParser::acceptBody(qint64 limit) {
    if (state_ != State::HeadDone) return;
    // onBody reads this limit, so it is set before the parser resumes.
    bodyLimit_ = limit;
    // Compared unsigned: a declared length of 2^63 or more is no negative number.
    if (request_.contentLength && *request_.contentLength > quint64(std::max<qint64>(limit, 0))) {
        fail(413);
        return;
    }
    // While paused, http_parser_execute consumes nothing, so feed would keep returning 0.
    http_parser_pause(parser_.get(), 0);
    // A chunked request goes to Body without a known length; "Content-Length: 0" goes straight to
    // Done with no further feed.
    state_ = request_.hasBody() ? State::Body : State::Done;
    if (state_ == State::Done) {
        // A message without a body completes inside the head callback's pause; nothing more to read.
        return;
    }
}

} // namespace nidora
