#include "lan_server_fixture.h"

#include "core/network/tls_listener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using namespace nidora;
using namespace nidora::test;

namespace {

QHostAddress loopback(int last) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

// A TLS record header announcing a 512-byte handshake message, and a few bytes of it: a hello
// that never completes.
const QByteArray kPartialHello = QByteArray::fromHex("1603010200") + QByteArray(16, '\x01');

// Uses up every descriptor below a lowered limit but one, and gives everything back at the end.
class DescriptorsAlmostGone {
public:
    DescriptorsAlmostGone() {
        int highest = 0;
        for (const QString& name :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            highest = std::max(highest, name.toInt());
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(highest) + 64;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler_.push_back(fd);
        if (!filler_.empty()) {
            ::close(filler_.back());
            filler_.pop_back();
        }
    }
    ~DescriptorsAlmostGone() { release(); }
    void release() {
        for (int fd : filler_) ::close(fd);
        filler_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool held() const { return !filler_.empty(); }

private:
    rlimit saved_{};
    std::vector<int> filler_;
};

enum class Ending { Close, Reset, PlainHttp, PartialHelloCut, PartialHelloTimedOut };

class LanServerHandshakeTest : public LanServerFixture {
protected:
    void restartWithHandshakeTimeout(int ms) {
        runSync(server->stop());
        handshakeTimeoutMs = ms;
        makeServer();
        start();
    }
    std::unique_ptr<QTcpSocket> openRaw(const QHostAddress& local) {
        requireLoopback(local);
        auto s = std::make_unique<QTcpSocket>();
        s->setProxy(QNetworkProxy::NoProxy);
        s->bind(local, 0);
        s->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
        return s;
    }
    static bool settled(const QTcpSocket& s) {
        return s.state() == QAbstractSocket::ConnectedState || s.state() == QAbstractSocket::UnconnectedState;
    }
    static void reset(QTcpSocket& s) {
        if (s.state() == QAbstractSocket::ConnectedState) {
            const linger hard{1, 0}; // close with RST instead of FIN
            ::setsockopt(int(s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        s.abort();
    }

    // A pinned TLS client from `local` asks for the health reply; returns the time to the answer.
    qint64 servedWithinMs(const QHostAddress& local, int* status) {
        QElapsedTimer t;
        t.start();
        const RawReply r = send(build("GET", "/api/health"), local);
        *status = r.status;
        return t.elapsed();
    }
};

TEST_F(LanServerHandshakeTest, NoWayOfEndingHandshakesStopsTheListener) {
    struct Case {
        const char* name;
        int sockets;
        int addresses;
        Ending ending;
        int handshakeTimeoutMs = 10000;
    };
    const Case cases[] = {
        {"30 closed before TLS", 30, 1, Ending::Close},
        {"30 reset before TLS", 30, 1, Ending::Reset},
        {"30 closed before TLS from 4 addresses", 30, 4, Ending::Close},
        {"30 reset before TLS from 4 addresses", 30, 4, Ending::Reset},
        {"100 closed before TLS from 20 addresses", 100, 20, Ending::Close},
        {"100 reset before TLS from 1 address", 100, 1, Ending::Reset},
        {"30 plain http requests", 30, 4, Ending::PlainHttp},
        {"30 hellos cut off", 30, 4, Ending::PartialHelloCut},
        {"30 hellos that time out", 30, 4, Ending::PartialHelloTimedOut, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh listener, whose time-out cannot free what the endings must free themselves.
        restartWithHandshakeTimeout(c.handshakeTimeoutMs);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < c.sockets; ++i) sockets.push_back(openRaw(loopback(10 + i % c.addresses)));
        ASSERT_TRUE(waitUntil(
            [&] { return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return settled(*s); }); },
            5000));
        const bool talks = c.ending == Ending::PlainHttp || c.ending == Ending::PartialHelloCut ||
                           c.ending == Ending::PartialHelloTimedOut;
        for (auto& s : sockets)
            if (talks) s->write(c.ending == Ending::PlainHttp ? build("GET", "/api/health") : kPartialHello);
        if (c.ending != Ending::PlainHttp) {
            // Each address holds at most its share, all together at most the overall cap.
            const int held =
                std::min({c.sockets, c.addresses * TlsListener::kMaxPerAddress, TlsListener::kMaxHandshakes});
            EXPECT_TRUE(waitUntil([&] { return server->handshakesInProgress() == held; }, 3000))
                << server->handshakesInProgress() << " held, expected " << held;
        }
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        for (auto& s : sockets) {
            if (c.ending == Ending::Close) s->disconnectFromHost();
            if (c.ending == Ending::Reset || c.ending == Ending::PartialHelloCut) reset(*s);
        }
        // Every ending gives its place back at once; the stalled hellos go at their time-out.
        const bool timesOut = c.ending == Ending::PartialHelloTimedOut;
        EXPECT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 0; }, timesOut ? 2500 : 1000))
            << server->handshakesInProgress() << " still counted";
        if (timesOut) sinceEnd.restart();
        int status = 0;
        servedWithinMs(loopback(10), &status);
        const qint64 ms = sinceEnd.elapsed();
        EXPECT_EQ(status, 200);
        EXPECT_LT(ms, 1000);
        std::printf("  [%s] next client served %lld ms after the last ending\n", c.name, static_cast<long long>(ms));
    }
}

TEST_F(LanServerHandshakeTest, SilentSocketsOfOneAddressLeaveOthersServed) {
    restartWithHandshakeTimeout(10000); // nothing here may go by time-out
    // One socket that has started its hello, then 40 silent ones from the same address, in order.
    auto talking = openRaw(loopback(1));
    ASSERT_TRUE(waitUntil([&] { return talking->state() == QAbstractSocket::ConnectedState; }));
    talking->write(kPartialHello);
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 1; }));
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(openRaw(loopback(1)));
        ASSERT_TRUE(waitUntil([&] { return settled(*silent.back()); }));
        ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == std::min(i + 2, 8); }));
    }
    // The oldest silent ones went first; the one that spoke stays.
    const auto open = [&](std::size_t from, std::size_t to) {
        return std::count_if(silent.begin() + from, silent.begin() + to,
                             [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    ASSERT_TRUE(waitUntil([&] { return open(0, 33) == 0; }));
    EXPECT_EQ(open(33, 40), 7);
    EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);

    // The attacker keeps 40 open, reopening the dropped ones; a workstation elsewhere is served each time.
    qint64 slowest = 0;
    for (int round = 0; round < 7; ++round) {
        SCOPED_TRACE(round);
        std::erase_if(silent, [](const auto& s) { return s->state() != QAbstractSocket::ConnectedState; });
        while (silent.size() < 40) silent.push_back(openRaw(loopback(1)));
        ASSERT_TRUE(waitUntil(
            [&] { return std::all_of(silent.begin(), silent.end(), [](const auto& s) { return settled(*s); }); }));
        EXPECT_LE(server->handshakesInProgress(), TlsListener::kMaxPerAddress);
        int status = 0;
        const qint64 ms = servedWithinMs(loopback(2), &status);
        EXPECT_EQ(status, 200);
        EXPECT_LT(ms, 1000);
        slowest = std::max(slowest, ms);
    }
    std::printf("  7 of 7 health requests answered beside 40 silent sockets, slowest %lld ms\n",
                static_cast<long long>(slowest));
}

TEST_F(LanServerHandshakeTest, RunningOutOfDescriptorsPausesAcceptingOnlyForAWhile) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own to check a member call, and reports a
    // false fault without them.
    GTEST_SKIP() << "needs free descriptors for the sanitizer runtime";
#endif
    std::unique_ptr<QTcpSocket> waiting;
    {
        DescriptorsAlmostGone exhausted;
        ASSERT_TRUE(exhausted.held());
        // The client takes the last descriptor; the listener's accept then finds none and pauses.
        waiting = openRaw(loopback(3));
        ASSERT_TRUE(waitUntil([&] { return waiting->state() == QAbstractSocket::ConnectedState; }, 2000));
        QTest::qWait(100);
        EXPECT_EQ(server->handshakesInProgress(), 0);
    }
    // With descriptors back, the waiting client is taken and the next one served.
    EXPECT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 1; }, 3000));
    int status = 0;
    const qint64 ms = servedWithinMs(loopback(2), &status);
    EXPECT_EQ(status, 200);
    EXPECT_LT(ms, 1000);
}

TEST_F(LanServerHandshakeTest, AHandshakeFinishesAfterTheOthersFailed) {
    restartWithHandshakeTimeout(10000);
    // The workstation's TCP connection is accepted first; its hello comes only after 30 others failed.
    PinnedClient late(port, fingerprint, loopback(2));
    late.socket().connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return late.socket().state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 1; }));

    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < 30; ++i) others.push_back(openRaw(loopback(10 + i % 4)));
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 31; }));
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (i % 2 == 0)
            reset(*others[i]);
        else
            others[i]->write(build("GET", "/api/health")); // not TLS: the handshake fails
    }
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 1; }));

    late.socket().startClientEncryption();
    ASSERT_TRUE(waitUntil([&] { return late.socket().isEncrypted(); }));
    late.write(build("GET", "/api/health"));
    ASSERT_TRUE(late.waitClosed());
    EXPECT_EQ(late.reply().status, 200);
    EXPECT_EQ(server->handshakesInProgress(), 0);
    int status = 0;
    servedWithinMs(loopback(10), &status);
    EXPECT_EQ(status, 200);
}

} // namespace
