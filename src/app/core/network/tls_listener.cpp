/*
 * Accepts TCP connections and carries each through its TLS handshake before handing it out. An
 * accepted socket gets an entry in handshakes_, starts encryption on its first bytes, and leaves
 * either through onEncrypted, which emits it, or through end, which destroys it. The entry decides
 * who settles a socket: whichever path erases it first wins, and later signals or the time-out
 * find nothing and return.
 */
#include "core/network/tls_listener.h"

#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace nidora {

namespace {

// An IPv4 client reached over a dual-stack socket counts as its IPv4 address.
QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

TlsListener::TlsListener(QSslConfiguration configuration, int handshakeTimeoutMs, QObject* parent)
    : QTcpServer(parent), configuration_(std::move(configuration)), handshakeTimeoutMs_(handshakeTimeoutMs) {
    // An accept that fails for want of descriptors makes QTcpServer pause for good; try again shortly.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // The listener may have been closed while the timer ran, so isListening is asked again
        // before accepting resumes.
        QTimer::singleShot(kAcceptRetryMs, this, [this] {
            if (isListening()) resumeAccepting();
        });
    });
}

TlsListener::~TlsListener() {
    shutDown();
}

void TlsListener::shutDown() {
    close();
    // The list is emptied before any socket is touched, so a slot that runs during the loop finds
    // no entry. Disconnecting before abort keeps its signals from coming back here.
    const std::vector<Handshake> open = std::move(handshakes_);
    handshakes_.clear();
    for (const Handshake& h : open) {
        if (!h.socket) continue;
        h.socket->disconnect(this);
        h.socket->abort();
        delete h.socket;
    }
}

int TlsListener::handshakesInProgress() const {
    return int(std::count_if(handshakes_.begin(), handshakes_.end(), [](const Handshake& h) { return h.socket; }));
}

int TlsListener::handshakesInProgress(const QHostAddress& peer) const {
    const QHostAddress key = plainAddress(peer);
    return int(std::count_if(handshakes_.begin(), handshakes_.end(),
                             [&](const Handshake& h) { return h.socket && h.peer == key; }));
}

void TlsListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    // A socket that cannot adopt the descriptor is deleted before it gets an entry, so it never
    // counts towards the caps.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = plainAddress(socket->peerAddress());
    // A socket deleted from outside (or on a path not seen here) gives its place back as well.
    forgetGone();
    // The address cap comes first because its drop also lowers the total: with 32 entries, 8 of
    // them from this peer, one drop leaves 31 and the overall cap drops nobody else. Both checks
    // precede push_back, so the newcomer is never the one dropped.
    if (handshakesInProgress(peer) >= kMaxPerAddress) dropOldest(&peer);
    if (int(handshakes_.size()) >= kMaxHandshakes) dropOldest(nullptr);
    handshakes_.push_back(Handshake{socket, peer, true});

    socket->setSslConfiguration(configuration_);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onFirstBytes(socket); });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { onEncrypted(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) { end(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { end(socket); });
    connect(socket, &QObject::destroyed, this, [this] { forgetGone(); });
    // The socket is the timer's context; after the hand-over the look-up in end() finds nothing.
    QTimer::singleShot(handshakeTimeoutMs_, socket, [self = QPointer<TlsListener>(this), socket] {
        if (self) self->end(socket);
    });
}

std::vector<TlsListener::Handshake>::iterator TlsListener::find(const QSslSocket* socket) {
    return std::find_if(handshakes_.begin(), handshakes_.end(), [&](const Handshake& h) { return h.socket == socket; });
}

void TlsListener::forgetGone() {
    std::erase_if(handshakes_, [](const Handshake& h) { return !h.socket; });
}

void TlsListener::dropOldest(const QHostAddress* peer) {
    auto candidate = [&](const Handshake& h) { return h.socket && (!peer || h.peer == *peer); };
    // The list is in order of acceptance, so the first hit is the oldest. With a handshaking
    // socket first and a silent one second, the silent one goes although it is newer.
    auto it = std::find_if(handshakes_.begin(), handshakes_.end(),
                           [&](const Handshake& h) { return candidate(h) && h.silent; });
    if (it == handshakes_.end()) it = std::find_if(handshakes_.begin(), handshakes_.end(), candidate);
    if (it != handshakes_.end()) end(it->socket);
}

void TlsListener::onFirstBytes(QSslSocket* socket) {
    const auto it = find(socket);
    // readyRead can fire again, but encryption must be started only once; the cleared silent flag
    // ensures that.
    if (it == handshakes_.end() || !it->silent) return;
    it->silent = false;
    // The bytes stay unread in the socket: the handshake takes them as the client's hello.
    socket->startServerEncryption();
}

void TlsListener::onEncrypted(QSslSocket* socket) {
    const auto it = find(socket);
    if (it == handshakes_.end()) return;
    handshakes_.erase(it);
    // From here on the receiver owns what happens to the socket: without this, a later disconnect
    // would still call into the listener.
    socket->disconnect(this);
    Q_EMIT encrypted(socket);
}

void TlsListener::end(QSslSocket* socket) {
    const auto it = find(socket);
    if (it == handshakes_.end()) return;
    handshakes_.erase(it);
    socket->disconnect(this);
    socket->abort();
    // This often runs inside one of the socket's own signals, where deleting it directly would
    // pull the object from under its caller.
    socket->deleteLater();
}

} // namespace nidora
