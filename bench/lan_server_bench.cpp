// The main machine's server under a workstation's everyday load, all on 127.0.0.1:
// - a small signed-in GET "/api/years" on a fresh pinned TLS connection each time, beside the same
//   client exchanging the same byte counts with a bare TLS echo on the same certificate;
// - a change notice from broadcastLocalChange until the last of N live clients (in a second
//   thread) has it.
#include "core/auth/local_auth_repository.h"
#include "core/database/app_database.h"
#include "core/network/nidora_http_client.h"
#include "core/network/nidora_lan_server.h"
#include "core/network/tls_identity.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

using namespace nidora;

namespace {

// Opens the database's administrator account; signIn repeats the value in its JSON text, so the
// two must change together.
const QString kAdminPassword = QStringLiteral("bench-admin");
// Handed to the server by callback and repeated in the pairing body below; pairing needs both to
// agree.
const QString kPin = QStringLiteral("246810");
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// Waits by running this thread's events, which the sockets here need to make progress. The
// condition is tested first, so one that already holds returns at once. It polls without sleeping
// when nothing is pending, which keeps the delay after an event short, and returns false once the
// timeout has passed.
template <class Pred>
bool spin(Pred pred, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    auto drive = [](QCoro::Task<T> t, std::optional<T>& o, bool& d) -> QCoro::Task<void> {
        o.emplace(co_await std::move(t));
        d = true;
    };
    auto running = drive(std::move(task), out, done);
    spin([&] { return done; }, 60000);
    return std::move(*out);
}
// Runs a coroutine to its end from ordinary code, pumping events so that it can resume on this
// thread. It gives up waiting after 60 seconds.
void awaitVoid(QCoro::Task<void> task) {
    bool done = false;
    // Captures nothing: the task moves into the coroutine's own frame, and the flag is a reference
    // to the local above, which spin keeps in scope.
    auto drive = [](QCoro::Task<void> t, bool& d) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
    };
    auto running = drive(std::move(task), done);
    spin([&] { return done; }, 60000);
}

// One request on a fresh pinned TLS connection; the whole answer once the server closes.
QByteArray exchange(quint16 port, const QString& pin, const QByteArray& request) {
    QSslSocket s;
    QSslConfiguration conf = s.sslConfiguration();
    // With no certificate authorities the chain cannot be verified, so the handshake reports
    // errors and the handler below decides by the pin alone.
    conf.setCaCertificates({});
    s.setSslConfiguration(conf);
    s.setProxy(QNetworkProxy::NoProxy);
    // The pin is the certificate's SHA-256 as upper-case hex. On a mismatch the errors stand, the
    // handshake fails and the request is never written.
    QObject::connect(&s, &QSslSocket::sslErrors, &s, [&s, &pin](const QList<QSslError>& errors) {
        if (QString::fromLatin1(s.peerCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper()) == pin)
            s.ignoreSslErrors(errors);
    });
    QByteArray received;
    bool closed = false;
    QObject::connect(&s, &QSslSocket::readyRead, &s, [&] { received += s.readAll(); });
    // The end of the answer is recognised by the close and not by Content-Length, so this works
    // only with a server that closes after each reply.
    QObject::connect(&s, &QSslSocket::disconnected, &s, [&] { closed = true; });
    // The request waits for the encrypted signal, so it goes out only after the pin has been
    // accepted.
    QObject::connect(&s, &QSslSocket::encrypted, &s, [&] { s.write(request); });
    s.connectToHostEncrypted(kLoopback.toString(), port);
    // After ten seconds without a close, whatever has arrived is returned; callers judge the reply
    // by its content or size.
    spin([&] { return closed; });
    return received;
}

// Built in a strict order, each step using the one before: start the server, pair, sign in, form
// the request, record its reply, and then start the echo with that reply and the server's
// certificate.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<NidoraLanServer> server;
    std::unique_ptr<QSslServer> echo;
    QByteArray echoReply;
    QString deviceToken;
    QString bearer;
    QByteArray yearsRequest;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(kAdminPassword); });
        auto main = std::make_shared<LocalNidoraRepository>(db);
        auto auth = std::make_shared<LocalAuthRepository>(db);
        auto journal = std::make_shared<LocalGroupJournalRepository>(db);
        NidoraLanServer::Options o;
        o.bindAddress = kLoopback;
        o.dataFolder = dir.path();
        // An empty list gives the beacon nowhere to send, so the bench stays on the loopback
        // address.
        o.beacon.destinations = [] { return QStringList(); };
        server = std::make_unique<NidoraLanServer>(
            db, main, auth, journal, QStringLiteral("bench"), [] { return kPin; }, ChangeCallback(), [] {}, o);
        // Port 0 asks for any free port, so the real one is read after the start.
        awaitVoid(server->start(0));
        const quint16 port = quint16(server->port());

        // Content-Length comes from the byte array's size and so counts bytes, not characters: the
        // device name has five letters but takes seven bytes in UTF-8.
        const QByteArray pairBody = R"({"pin":"246810","client_id":"bench-ws","device_name":"Mérés"})";
        const QByteArray pair =
            exchange(port, server->certSha256(),
                     "POST /api/pair HTTP/1.1\r\nContent-Length: " + QByteArray::number(pairBody.size()) + "\r\n\r\n" +
                         pairBody);
        // Skips the headers: the body starts four bytes after the position of the blank line's CR
        // LF CR LF.
        deviceToken = QString::fromStdString(
            db::Json::parse(pair.mid(pair.indexOf("\r\n\r\n") + 4).toStdString())["client_pair_token"]
                .get<std::string>());
        // Needs deviceToken, which signIn sends as a header, so pairing has to come first.
        bearer = signIn();
        // Built once, so that the loops time only the exchange. The request has no body and ends
        // with the blank line, which the echo takes as its end.
        yearsRequest = "GET /api/years HTTP/1.1\r\nHost: 127.0.0.1\r\nx-nidora-client-token: " + deviceToken.toUtf8() +
                       "\r\nauthorization: Bearer " + bearer.toUtf8() + "\r\n\r\n";

        // The bare echo answers with exactly as many bytes as the real route does.
        echoReply = exchange(port, server->certSha256(), yearsRequest);
        // Read from the server's own data folder, so the echo presents the same certificate and
        // the benchmarks can use one pin for both ports.
        const TlsIdentity id = TlsCertGenerator::loadNow(dir.path());
        echo = std::make_unique<QSslServer>();
        echo->setSslConfiguration(id.toSecurityContext());
        QObject::connect(echo.get(), &QSslServer::pendingConnectionAvailable, echo.get(), [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (echo->hasPendingConnections()) {
                QTcpSocket* s = echo->nextPendingConnection();
                // One buffer per connection, owned by the handler, because a request may arrive in
                // pieces and the blank line may be split between two reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    if (buffer->contains("\r\n\r\n")) {
                        s->write(echoReply);
                        // Closes only after the reply has been written out, and that close is what
                        // ends exchange on the client's side.
                        s->disconnectFromHost();
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        echo->listen(kLoopback, 0);
    }

    // A new bearer session of the administrator on the paired workstation.
    QString signIn() {
        // Each call logs in again for a token of its own, so BM_ChangeNoticeToAllClients can give
        // each live client a separate one.
        const QByteArray loginBody = R"({"username":"admin","password":"bench-admin"})";
        const QByteArray login =
            exchange(quint16(server->port()), server->certSha256(),
                     "POST /api/auth/login HTTP/1.1\r\nx-nidora-client-token: " + deviceToken.toUtf8() +
                         "\r\nContent-Length: " + QByteArray::number(loginBody.size()) + "\r\n\r\n" + loginBody);
        return QString::fromStdString(
            db::Json::parse(login.mid(login.indexOf("\r\n\r\n") + 4).toStdString())["token"].get<std::string>());
    }
};

// Created on first use, which is after main has made the application object that the sockets
// depend on.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SmallGetYears(benchmark::State& state) {
    Fixture& f = fixture();
    const quint16 port = quint16(f.server->port());
    for (auto _ : state) {
        const QByteArray reply = exchange(port, f.server->certSha256(), f.yearsRequest);
        // Keeps a refused or timed-out request from passing as a fast one.
        if (!reply.startsWith("HTTP/1.1 200")) state.SkipWithError("no 200");
    }
}
BENCHMARK(BM_SmallGetYears)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SmallGetBareTlsEcho(benchmark::State& state) {
    Fixture& f = fixture();
    const quint16 port = f.echo->serverPort();
    for (auto _ : state) {
        const QByteArray reply = exchange(port, f.server->certSha256(), f.yearsRequest);
        // Only the size is compared, since the reply is a stored copy. Equal byte counts make the
        // difference from BM_SmallGetYears the cost of the server's own handling.
        if (reply.size() != f.echoReply.size()) state.SkipWithError("short");
    }
}
BENCHMARK(BM_SmallGetBareTlsEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same call as a workstation makes it: NidoraHttpClient, a new pinned connection per call.
void BM_SmallGetYearsThroughHttpClient(benchmark::State& state) {
    Fixture& f = fixture();
    // Given the same pin and tokens as the raw requests, so the time over BM_SmallGetYears is what
    // the client class adds, including its JSON parsing.
    auto client =
        std::make_shared<NidoraHttpClient>(QStringLiteral("https://127.0.0.1:%1").arg(f.server->port()), f.deviceToken,
                                           NidoraHttpClient::Rediscover(), f.server->certSha256());
    client->setToken(f.bearer);
    for (auto _ : state) {
        const auto years = QCoro::waitFor(client->getJson(QStringLiteral("/api/years")));
        if (!years || !years->is_array()) state.SkipWithError("no list");
    }
}
BENCHMARK(BM_SmallGetYearsThroughHttpClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// N live clients on their own thread; counts the notices as they land. They connect one after
// another: all come from 127.0.0.1, and the listener lets one address hold only a few handshakes.
class LiveClients : public QObject {
public:
    // These three are atomic because the clients' thread writes them while the benchmark's thread
    // polls them.
    std::atomic<int> received{0};
    std::atomic<int> connected{0};
    std::atomic<qint64> lastArrivalNs{0};

    // One channel per bearer session, as each workstation holds one.
    void open(quint16 port, QString pin, QString device, QStringList bearers) {
        // Must run on the thread this object was moved to, because the sockets are created here as
        // its children. Only the first is opened; each greeting from the server then opens the
        // next.
        device_ = std::move(device);
        port_ = port;
        bearers_ = std::move(bearers);
        pin_ = std::move(pin);
        openNext();
    }

private:
    // Takes the next bearer and connects with it; the chain ends when the list is used up.
    void openNext() {
        if (opened_ >= bearers_.size()) return;
        const QString bearer = bearers_[opened_++];
        auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QSslConfiguration conf = ws->sslConfiguration();
        conf.setCaCertificates({});
        ws->setSslConfiguration(conf);
        ws->setProxy(QNetworkProxy::NoProxy);
        // The same pin check as in exchange, with the pin copied into the handler.
        QObject::connect(ws, &QWebSocket::sslErrors, ws, [ws, pin = pin_](const QList<QSslError>& errors) {
            if (QString::fromLatin1(
                    ws->sslConfiguration().peerCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper()) ==
                pin)
                ws->ignoreSslErrors(errors);
        });
        QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this](const QString& text) {
            // Matches the start of the text without parsing it, which keeps the arrival time close
            // to the real one. It depends on the server writing type as the first key, without
            // spaces.
            if (text.startsWith(QLatin1String("{\"type\":\"connected\""))) {
                ++connected;
                openNext();
            } else if (text.startsWith(QLatin1String("{\"type\":\"data_changed\""))) {
                // The time is stored before the count goes up, so a thread that sees the full
                // count also finds the time of the last notice.
                lastArrivalNs = std::chrono::steady_clock::now().time_since_epoch().count();
                ++received;
            }
        });
        ws->open(
            QUrl(QStringLiteral("wss://127.0.0.1:%1/api/ws?client_token=%2&token=%3").arg(port_).arg(device_, bearer)));
    }

    qsizetype opened_ = 0;
    quint16 port_ = 0;
    QString device_;
    QStringList bearers_;
    QString pin_;
};

void BM_ChangeNoticeToAllClients(benchmark::State& state) {
    Fixture& f = fixture();
    const int n = int(state.range(0));
    QThread thread;
    // Made without a parent, since an object with one cannot move to another thread. It is deleted
    // through the finished signal, on the thread where it lives.
    auto* clients = new LiveClients;
    clients->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, clients, &QObject::deleteLater);
    thread.start();
    const quint16 port = quint16(f.server->port());
    QStringList bearers;
    for (int i = 0; i < n; ++i) bearers << f.signIn();
    // Queued to the clients' thread, so that open creates the sockets there.
    QMetaObject::invokeMethod(
        clients, [clients, port, bearers, &f] { clients->open(port, f.server->certSha256(), f.deviceToken, bearers); });
    if (!spin([&] { return clients->connected.load() == n; }, 30000)) state.SkipWithError("not connected");
    // The received count is never reset, so the target grows by n with each round: with 20 clients
    // the third notice is complete at 60.
    int expected = 0;
    for (auto _ : state) {
        expected += n;
        const auto start = std::chrono::steady_clock::now();
        f.server->broadcastLocalChange(QStringLiteral("child"), QStringLiteral("c1"), QStringLiteral("Főgép"));
        spin([&] { return clients->received.load() >= expected; });
        // Measured up to the arrival stamp and not to the moment spin notices it, so this thread's
        // polling does not count. Both ends are read from the steady clock, in nanoseconds.
        const double secs = double(clients->lastArrivalNs.load() - start.time_since_epoch().count()) / 1e9;
        state.SetIterationTime(secs);
    }
    // Stopping the thread deletes the clients and closes their sockets; wait is needed because a
    // QThread must not be destroyed while it runs.
    thread.quit();
    thread.wait();
    // Lets the server notice the closed channels, so the next run does not start with old clients
    // still connected.
    spin([&] { return f.server->connectionCount() == 0; }, 5000);
}
BENCHMARK(BM_ChangeNoticeToAllClients)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    // Nothing here draws, so the core application is enough; it must exist before the first
    // benchmark builds the fixture.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
