/*
 * Gives the network tests a running main machine on loopback and a bare TLS client to talk to it.
 * SetUp builds the repositories over one temporary database, then makes and starts the server,
 * which yields the port and certificate fingerprint each client needs. A request goes from call()
 * through build() to send(), which opens a new connection, and comes back as a RawReply. The pin
 * and the clock offset are read through callbacks, so a test can change them while the server
 * runs. The timeouts are copied when the server is made and must be set before that.
 */
#pragma once

#include "core/auth/local_auth_repository.h"
#include "core/network/lan_discovery_broadcaster.h"
#include "core/network/nidora_lan_server.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/repository/local_group_journal_repository.h"
#include "support/async_test.h"
#include "support/temp_database.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nidora::test {

// Every socket a test opens goes to loopback only.
inline void requireLoopback(const QHostAddress& address) {
    // The function returns void because ASSERT_TRUE can only be used in such a function.
    ASSERT_TRUE(address.isLoopback()) << "a test tried to reach " << address.toString().toStdString();
}

// The answer of one request, as a raw pinned TLS client read it.
struct RawReply {
    // Stays 0 when no status line was read, for example after a failed connection, so it cannot be
    // mistaken for an HTTP status.
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;
    // Exceptions are turned off, so an empty or broken body gives a discarded value that is
    // neither object nor array, and the caller's check fails instead of the test aborting.
    db::Json json() const { return db::Json::parse(body.constBegin(), body.constEnd(), nullptr, false); }
    // Returns an empty string unless the body is an object with a textual "error", so it can be
    // called on any reply.
    QString error() const {
        const db::Json j = json();
        return j.is_object() && j.contains("error") && j["error"].is_string()
                   ? QString::fromStdString(j["error"].get<std::string>())
                   : QString();
    }
};

// A TLS client that accepts exactly the pinned certificate, as a workstation does.
class PinnedClient {
public:
    PinnedClient(quint16 port, QString pin, QHostAddress local = QHostAddress(QStringLiteral("127.0.0.1")))
        : port_(port), pin_(std::move(pin)) {
        requireLoopback(local);
        socket_ = std::make_unique<QSslSocket>();
        QSslConfiguration conf = socket_->sslConfiguration();
        // With no authorities to rely on, the server's certificate always raises sslErrors, and
        // the handler below alone decides. The errors are ignored only if the SHA-256 digest, as
        // upper-case hex, equals the pin; otherwise the handshake fails.
        conf.setCaCertificates({});
        socket_->setSslConfiguration(conf);
        socket_->setProxy(QNetworkProxy::NoProxy);
        QObject::connect(socket_.get(), &QSslSocket::sslErrors, socket_.get(), [this](const QList<QSslError>& errors) {
            const QString seen =
                QString::fromLatin1(socket_->peerCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper());
            if (seen == pin_) socket_->ignoreSslErrors(errors);
        });
        QObject::connect(socket_.get(), &QSslSocket::readyRead, socket_.get(),
                         [this] { received_.append(socket_->readAll()); });
        QObject::connect(socket_.get(), &QSslSocket::disconnected, socket_.get(), [this] { closed_ = true; });
        // The local address can be another loopback one, which makes the client look like a
        // different machine to the server. Port 0 leaves the port to the system.
        socket_->bind(local, 0);
    }

    bool connect(int timeoutMs = 10000) {
        const QHostAddress host(QStringLiteral("127.0.0.1"));
        requireLoopback(host);
        socket_->connectToHostEncrypted(host.toString(), port_);
        // The wait also ends when the socket closes, so a refused handshake does not use up the
        // whole timeout. The second check then tells the two outcomes apart.
        return waitUntil([this] { return socket_->isEncrypted() || closed_; }, timeoutMs) && socket_->isEncrypted();
    }
    void write(const QByteArray& bytes) { socket_->write(bytes); }
    bool waitClosed(int timeoutMs = 10000) {
        // The socket state is checked as well, because a socket that never connected sends no
        // disconnected signal.
        return waitUntil([this] { return closed_ || socket_->state() == QAbstractSocket::UnconnectedState; },
                         timeoutMs);
    }
    // Splits at the first blank line, whose four bytes belong to neither part. From "HTTP/1.1 404
    // Not Found" the second word gives status 404. Without a blank line everything counts as head
    // and the body is empty.
    RawReply reply() const {
        RawReply r;
        r.closed = closed_;
        const qsizetype split = received_.indexOf("\r\n\r\n");
        r.head = split < 0 ? received_ : received_.left(split);
        r.body = split < 0 ? QByteArray() : received_.mid(split + 4);
        const QList<QByteArray> first = r.head.split(' ');
        if (first.size() > 1) r.status = first[1].toInt();
        return r;
    }
    QSslSocket& socket() { return *socket_; }
    const QByteArray& received() const { return received_; }

private:
    quint16 port_;
    QString pin_;
    std::unique_ptr<QSslSocket> socket_;
    QByteArray received_;
    bool closed_ = false;
};

// A main machine on 127.0.0.1 over a temporary database and folder.
class LanServerFixture : public ::testing::Test {
protected:
    static inline const QString kPin = QStringLiteral("482913");

    void SetUp() override {
        main = std::make_shared<LocalNidoraRepository>(temp.db);
        auth = std::make_shared<LocalAuthRepository>(temp.db);
        journal = std::make_shared<LocalGroupJournalRepository>(temp.db);
        makeServer();
        start();
    }
    void TearDown() override {
        // Some tests stop and reset the server themselves, hence the check.
        if (server) runSync(server->stop());
        server.reset();
    }

    // Separate from start() so that a test can build a server with other settings before it
    // listens.
    void makeServer() {
        NidoraLanServer::Options o;
        o.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.dataFolder = folder.path();
        // Adding to clockOffsetSecs moves the server's time forward without waiting.
        o.clock = [this] { return QDateTime::currentDateTime().addSecs(clockOffsetSecs); };
        o.beacon.destinations = [] { return QStringList(); };
        o.beacon.udpPort = 9; // never used: no destinations
        o.headTimeoutMs = headTimeoutMs;
        o.handshakeTimeoutMs = handshakeTimeoutMs;
        // The callbacks use this fixture's members, and TearDown destroys the server before those
        // members go. Each change is recorded in mutations with its kind and optional id.
        server = std::make_unique<NidoraLanServer>(
            temp.db, main, auth, journal, QStringLiteral("srv-test"), [this] { return pin; },
            [this](const QString& kind, const std::optional<QString>& id) { mutations.emplace_back(kind, id); },
            [this] { ++stats; }, o);
    }
    void start() {
        // Port 0 picks a free one, so tests can run side by side; the real number and the
        // fingerprint are known only after the start.
        runSync(server->start(0));
        port = quint16(server->port());
        ASSERT_NE(port, 0);
        fingerprint = server->certSha256();
    }

    // Uses one connection per request and takes the server's closing of it as the end of the
    // reply. If that does not come in time, what has arrived is returned with closed still false.
    // A failed connection gives an empty reply with status 0.
    RawReply send(const QByteArray& raw, QHostAddress local = QHostAddress(QStringLiteral("127.0.0.1"))) {
        PinnedClient c(port, fingerprint, local);
        if (!c.connect()) return {};
        c.write(raw);
        c.waitClosed();
        return c.reply();
    }

    // Puts the target in unchanged, so tests must encode it themselves and can also send malformed
    // paths. POST and PUT carry a Content-Length even without a body, as "Content-Length: 0".
    static QByteArray build(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                            const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
        if (!body.isEmpty() || method == "POST" || method == "PUT")
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += "\r\n" + body;
        return out;
    }

    // The device token and the user's token are separate headers, and either can be left out to
    // test its absence. Any body is labelled as JSON, even the PDF bytes of a template.
    RawReply call(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                  const std::optional<QString>& deviceToken = std::nullopt,
                  const std::optional<QString>& bearer = std::nullopt) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (deviceToken) headers.append(QPair<QByteArray, QByteArray>("x-nidora-client-token", deviceToken->toUtf8()));
        if (bearer) headers.append(QPair<QByteArray, QByteArray>("authorization", "Bearer " + bearer->toUtf8()));
        if (!body.isEmpty()) headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return send(build(method, target, body, headers));
    }

    // Pairs a workstation and returns its pair token.
    QString pairDevice(const QString& clientId, const QString& deviceName = QStringLiteral("Iroda")) {
        // Sends kPin and not the changeable pin, so a device has to be paired before a test
        // changes pin.
        db::Json b = db::Json::object();
        b["pin"] = kPin.toStdString();
        b["client_id"] = clientId.toStdString();
        b["device_name"] = deviceName.toStdString();
        const RawReply r = call("POST", "/api/pair", QByteArray::fromStdString(b.dump()));
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        const db::Json j = r.json();
        // A missing token gives an empty string; the failed status check above has then already
        // marked the test.
        return j.is_object() && j.contains("client_pair_token")
                   ? QString::fromStdString(j["client_pair_token"].get<std::string>())
                   : QString();
    }

    // Needs a token from pairDevice, since the login is sent as a request of that device. The
    // result is the bearer token for later calls.
    QString signIn(const QString& device, const QString& user, const QString& password) {
        db::Json b = db::Json::object();
        b["username"] = user.toStdString();
        b["password"] = password.toStdString();
        const RawReply r = call("POST", "/api/auth/login", QByteArray::fromStdString(b.dump()), device);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        const db::Json j = r.json();
        return j.is_object() && j.contains("token") ? QString::fromStdString(j["token"].get<std::string>()) : QString();
    }

    // A user with the given role and password "Jelszo-123".
    QString addUser(const QString& username, UserRole role) {
        runSync(auth->createUser(username, username + QStringLiteral(" Teljes"), QStringLiteral("Jelszo-123"), role));
        // The id is looked up by username afterwards, so each test must use a name only once.
        for (const db::User& u : runSync(auth->listUsers()))
            if (u.username == username) return u.id;
        return {};
    }

    // Declared before the repositories and the server, so the database is destroyed after
    // everything that uses it.
    TempDatabase temp;
    QTemporaryDir folder;
    std::shared_ptr<LocalNidoraRepository> main;
    std::shared_ptr<LocalAuthRepository> auth;
    std::shared_ptr<LocalGroupJournalRepository> journal;
    std::unique_ptr<NidoraLanServer> server;
    QString pin = kPin;
    qint64 clockOffsetSecs = 0;
    int headTimeoutMs = 30000;
    int handshakeTimeoutMs = 2000;
    quint16 port = 0;
    QString fingerprint;
    std::vector<std::pair<QString, std::optional<QString>>> mutations;
    int stats = 0;
};

} // namespace nidora::test
