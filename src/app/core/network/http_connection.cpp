/*
 * Carries one request from the socket to its answer. Arriving bytes move through pending_ into the
 * parser; at the finished head, process signals the owner and pauses until acceptBody lets the
 * parser go on to the body. The owner then answers with respond, or takes the socket away for an
 * upgrade instead of accepting a body. Once answered_ or upgraded_ is set or the socket is gone,
 * further calls do nothing. One timer bounds first the arrival of the request and later the
 * closing of the connection.
 */
#include "core/network/http_connection.h"

#include <QTcpSocket>

#include <nlohmann/json.hpp>

namespace nidora {

HttpConnection::HttpConnection(QTcpSocket* socket, int requestTimeoutMs, QObject* parent)
    : QObject(parent), socket_(socket), timeoutMs_(requestTimeoutMs) {
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Kept until the head is known: a WebSocket upgrade hands the untouched bytes on.
    socket->startTransaction();
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // Errors that leave the socket connected do not end the object. A second deleteLater
        // beside the one from disconnected does no harm.
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
    });
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // A request that is not whole in time ends the connection, however its bytes trickle in.
        if (socket_) socket_->abort();
        deleteLater();
    });
    timer_.start(requestTimeoutMs);
    // Bytes may have arrived before readyRead was connected, and no new signal would announce
    // them. The call is queued so that the owner can connect to this object's signals first.
    QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::onReadyRead() {
    if (!socket_ || answered_ || upgraded_) return;
    const auto state = parser_.state();
    // After the head, body bytes stay in the socket until acceptBody has set their limit.
    if (state == HttpRequestParser::State::HeadDone || state == HttpRequestParser::State::Done) return;
    pending_.append(socket_->read(socket_->bytesAvailable()));
    process();
}

void HttpConnection::process() {
    while (!pending_.isEmpty()) {
        const auto before = parser_.state();
        const qsizetype used = parser_.feed(pending_.constData(), pending_.size());
        // What the parser did not take, such as body bytes that came along with the head, waits
        // here for the next call.
        pending_.remove(0, used);
        const auto after = parser_.state();
        if (after == HttpRequestParser::State::Failed) {
            respondJsonError(parser_.failureStatus(), parser_.failureText());
            return;
        }
        if (after == HttpRequestParser::State::HeadDone) {
            if (!headReported_) {
                headReported_ = true;
                HttpRequest& r = const_cast<HttpRequestParser&>(parser_).request();
                if (socket_) r.remoteAddress = socket_->peerAddress().toString();
                // Ends the transaction for ordinary requests. For /api/ws it stays open, since
                // takeSocketForUpgrade has to roll it back.
                if (r.path != "/api/ws" && socket_) socket_->commitTransaction();
                Q_EMIT headReceived();
            }
            return;
        }
        if (after == HttpRequestParser::State::Done) {
            timer_.stop();
            Q_EMIT requestReceived();
            return;
        }
        // No byte taken and no change of state means that the parser needs more input; without
        // this the loop would never end.
        if (used == 0 && after == before) break;
    }
}

void HttpConnection::acceptBody(qint64 limit) {
    if (answered_ || upgraded_ || !socket_) return;
    parser_.acceptBody(limit);
    switch (parser_.state()) {
    case HttpRequestParser::State::Failed:
        respondJsonError(parser_.failureStatus(), parser_.failureText());
        return;
    case HttpRequestParser::State::Done:
        timer_.stop();
        Q_EMIT requestReceived();
        return;
    default:
        break;
    }
    if (request().expectContinue) socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    // The first part of the body may already lie in pending_, and onReadyRead ignored the signals
    // for what is still in the socket. Both are picked up here, as no further signal need come.
    process();
    if (socket_ && socket_->bytesAvailable() > 0) onReadyRead();
}

QByteArray HttpConnection::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

void HttpConnection::respond(int status, const QByteArray& contentType, const QByteArray& body) {
    if (answered_ || upgraded_ || !socket_) return;
    // Set before writing, so that a second answer or late input is ignored.
    answered_ = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket_->write(head + body);
    // Qt closes the socket only after the written bytes have gone out.
    socket_->disconnectFromHost();
    // A peer that never reads the answer does not keep the connection forever.
    timer_.start(timeoutMs_);
}

void HttpConnection::respondJsonError(int status, const QString& text) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["error"] = text.toStdString();
    respond(status, "application/json; charset=utf-8", QByteArray::fromStdString(j.dump()));
}

QTcpSocket* HttpConnection::takeSocketForUpgrade() {
    if (!socket_ || answered_ || upgraded_) return nullptr;
    upgraded_ = true;
    timer_.stop();
    QTcpSocket* s = socket_;
    // Puts back all that was read since the constructor, so the new owner reads the request from
    // its first byte.
    s->rollbackTransaction();
    disconnect(s, nullptr, this, nullptr);
    // Without this the socket would be destroyed together with its parent, this object.
    s->setParent(nullptr);
    socket_ = nullptr;
    deleteLater();
    return s;
}

} // namespace nidora
