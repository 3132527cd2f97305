#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct http_parser;

namespace nidora {

// One HTTP/1.1 request as the LAN server sees it.
struct HttpRequest {
    QByteArray method;                                      // upper case, as parsed
    QByteArray target;                                      // the raw request target, query included
    QByteArray path;                                        // the target without the query, not decoded
    std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    QByteArray body;
    std::optional<quint64> contentLength;
    bool chunked = false;
    bool expectContinue = false;
    QString remoteAddress;

    // The first header of that (lower-case) name; none when absent.
    std::optional<QByteArray> header(const char* lowerName) const;
    // The query parameter as sent (percent-decoded), none when absent.
    std::optional<QString> queryValue(const QString& name) const;
    bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

// The request layer over http-parser, without sockets: bytes in, one request out. It stops after
// the head so the caller can decide how much body to allow, and after the first request.
class HttpRequestParser {
public:
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    enum class State { Head, HeadDone, Body, Done, Failed };

    HttpRequestParser();
    ~HttpRequestParser();
    HttpRequestParser(const HttpRequestParser&) = delete;
    HttpRequestParser& operator=(const HttpRequestParser&) = delete;

    // Feeds bytes; returns how many were taken. Stops taking at HeadDone (until acceptBody) and Done.
    qsizetype feed(const char* data, qsizetype size);
    // Allows up to `limit` body bytes and resumes; a declared length above it fails at once (413).
    void acceptBody(qint64 limit);

    State state() const { return state_; }
    // When Failed: the status to answer (400, 413, 431) and its Hungarian text.
    int failureStatus() const { return failureStatus_; }
    QString failureText() const;
    const HttpRequest& request() const { return request_; }
    HttpRequest& request() { return request_; }

private:
    friend struct HttpParserCallbacks;
    void fail(int status);

    std::unique_ptr<http_parser> parser_;
    HttpRequest request_;
    State state_ = State::Head;
    int failureStatus_ = 0;
    qsizetype headBytes_ = 0;
    qint64 bodyLimit_ = 0;
    QByteArray field_;
    QByteArray value_;
    bool inValue_ = false;
    char lastByte_ = 0; // the last byte parsed, for a declared length split across feeds
};

} // namespace nidora
