#pragma once

#include "core/network/tls_identity.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>

#include <functional>
#include <memory>
#include <vector>

namespace nidora::test {

// A TLS listener on 127.0.0.1 that answers each request with bytes the test chooses. It records
// what reached it, so a test can tell that a refused handshake carried no request.
class ScriptedTlsServer {
public:
    struct Answer {
        QByteArray bytes;
        bool close = true; // false: the connection stays open after the bytes (a stalled body)
    };

    explicit ScriptedTlsServer(const TlsIdentity& identity) {
        server_.setSslConfiguration(identity.toSecurityContext());
        server_.setHandshakeTimeout(5000);
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] {
            while (server_.hasPendingConnections()) accept(static_cast<QSslSocket*>(server_.nextPendingConnection()));
        });
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }

    quint16 port() const { return server_.serverPort(); }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }

    std::function<Answer(const QByteArray& request)> answer = [](const QByteArray&) {
        return Answer{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true};
    };
    int encryptedConnections = 0;
    QByteArray received;
    std::vector<QByteArray> requests;

private:
    void accept(QSslSocket* socket) {
        socket->setParent(&server_);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QSslSocket::encrypted, socket, [this] { ++encryptedConnections; });
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            const QByteArray chunk = socket->readAll();
            received += chunk;
            *buffer += chunk;
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            qsizetype length = 0;
            for (const QByteArray& line : buffer->left(end).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < end + 4 + length) return;
            requests.push_back(*buffer);
            const Answer a = answer(*buffer);
            buffer->clear();
            socket->write(a.bytes);
            if (a.close) socket->disconnectFromHost();
        });
    }

    QSslServer server_;
};

inline QByteArray httpReply(int status, const QByteArray& body, bool withLength = true,
                            const QByteArray& type = "application/json") {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\nContent-Type: " + type + "\r\n";
    if (withLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

} // namespace nidora::test
