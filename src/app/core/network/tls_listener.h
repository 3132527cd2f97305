#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

#include <vector>

class QSslSocket;

namespace nidora {

// A TCP listener that runs the server side of every TLS handshake itself and keeps its own count
// of the handshakes in progress. A socket leaves the count on every end (finished, failed, reset,
// closed, timed out, deleted), so no sequence of clients can stop the accepting. Qt 6.4's
// QSslServer pauses once 30 handshakes are pending and resumes only from its time-out, which a
// handshake that fails first never reaches.
//
// A socket is "silent" until its first byte arrives; the handshake starts with that byte. When an
// address already holds kMaxPerAddress handshakes, or all addresses together kMaxHandshakes, the
// oldest silent one of that address (of all, for the overall cap) is dropped for the newcomer, the
// oldest handshaking one only when none is silent. Every socket gets handshakeTimeoutMs from its
// acceptance to finish. A failed accept (no descriptor left) pauses the listener only for
// kAcceptRetryMs.
class TlsListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxHandshakes = 32;
    static constexpr int kMaxPerAddress = 8;
    static constexpr int kAcceptRetryMs = 500;

    TlsListener(QSslConfiguration configuration, int handshakeTimeoutMs, QObject* parent = nullptr);
    ~TlsListener() override;

    // Stops listening and drops every handshake in progress.
    void shutDown();

    int handshakesInProgress() const;
    int handshakesInProgress(const QHostAddress& peer) const;

Q_SIGNALS:
    // A finished handshake; the receiver takes the socket over (it stays a child of the listener
    // until it is given another parent).
    void encrypted(QSslSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Handshake {
        QPointer<QSslSocket> socket;
        QHostAddress peer;
        bool silent = true;
    };

    std::vector<Handshake>::iterator find(const QSslSocket* socket);
    void forgetGone();
    // Drops the oldest silent handshake among those of `peer` (all, when `peer` is null), else the oldest.
    void dropOldest(const QHostAddress* peer);
    void onFirstBytes(QSslSocket* socket);
    void onEncrypted(QSslSocket* socket);
    void end(QSslSocket* socket);

    QSslConfiguration configuration_;
    int handshakeTimeoutMs_;
    std::vector<Handshake> handshakes_; // oldest first
};

} // namespace nidora
