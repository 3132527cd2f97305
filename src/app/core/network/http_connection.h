#pragma once

#include "core/network/http_request.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

namespace nidora {

// One accepted TLS connection carrying exactly one request. It reads the head (at most 16 KiB),
// reports it, reads as much body as the owner then allows and reports the request; head and body
// together must arrive within the request time-out. Every answer closes the connection. The object
// deletes itself when the socket goes.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, int requestTimeoutMs, QObject* parent = nullptr);
    ~HttpConnection() override;

    const HttpRequest& request() const { return parser_.request(); }

    // After headReceived: allow up to `limit` body bytes (413 and close when the declared length
    // is larger). Answers "100 Continue" when the client asked for it.
    void acceptBody(qint64 limit);
    // Sends the answer with "Connection: close" and closes once it is written.
    void respond(int status, const QByteArray& contentType, const QByteArray& body);
    void respondJsonError(int status, const QString& text);
    // Gives the socket up with the head unread again (for a WebSocket upgrade); the connection
    // then deletes itself.
    QTcpSocket* takeSocketForUpgrade();
    bool isAnswered() const { return answered_; }

    static QByteArray reasonPhrase(int status);

Q_SIGNALS:
    void headReceived();
    void requestReceived();

private:
    void onReadyRead();
    void process();

    QPointer<QTcpSocket> socket_;
    HttpRequestParser parser_;
    QByteArray pending_;
    QTimer timer_;
    bool answered_ = false;
    bool upgraded_ = false;
    bool headReported_ = false;
    int timeoutMs_;
};

} // namespace nidora
