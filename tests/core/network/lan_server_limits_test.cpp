/*
 * Sends oversized, malformed, slow and abandoned requests to a running TLS server and checks the
 * status of each refusal, then that stored data is unchanged or that the next request is answered.
 * The fixture owns the server, its port and its certificate fingerprint, and the tests share them.
 * Tests that need a signed-in workstation call signInAdmin first, because tokens builds its
 * headers from what that call stores. A changed time-out takes effect by stopping the server,
 * setting the value, and then making and starting a new one.
 */
#include "lan_server_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace nidora;
using namespace nidora::test;

namespace {

class LanServerLimitsTest : public LanServerFixture {
protected:
    // Pairing comes first because signing in needs the device token it returns.
    void signInAdmin() {
        device = pairDevice(QStringLiteral("ws-1"));
        bearer = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
    }
    // Both headers are needed for a signed-in request; before signInAdmin has run they would carry
    // empty tokens.
    QList<QPair<QByteArray, QByteArray>> tokens() const {
        return {{"x-nidora-client-token", device.toUtf8()}, {"authorization", "Bearer " + bearer.toUtf8()}};
    }
    // Reads through the main side's own interface rather than over HTTP, so the check does not
    // depend on the request handling under test.
    QString setting(const QString& key) { return runSync(main->getSettings()).value(key); }

    QString device;
    QString bearer;
};

// The JSON around the value adds 37 bytes, so a value of 70 * 1024 makes a body of 71717 bytes,
// past the 65536 of the unsigned limit.
QByteArray settingBody(qsizetype valueSize) {
    return "{\"key\":\"institution_name\",\"value\":\"" + QByteArray(valueSize, 'a') + "\"}";
}

// Splits the body into chunks of at most 4096 bytes, with sizes in hexadecimal as HTTP requires. A
// body of 71717 bytes becomes 17 chunks marked 1000 and a last one marked 825. The zero chunk ends
// it, and is all that an empty body yields.
QByteArray chunked(const QByteArray& body) {
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); i += 4096) {
        const QByteArray part = body.mid(i, 4096);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

TEST_F(LanServerLimitsTest, EveryCapHoldsAndNothingIsWritten) {
    signInAdmin();
    const QString before = setting(QStringLiteral("institution_name"));
    struct Case {
        const char* name;
        QByteArray request;
        bool signedIn;
        int status;
        const char* error;
    };
    // For an empty body, build must write exactly "Content-Length: 0": the cases below swap that
    // text for a large length, and would otherwise send an ordinary empty request.
    const auto withTokens = [this](QByteArray method, QByteArray path, QByteArray body,
                                   QList<QPair<QByteArray, QByteArray>> extra = {}) {
        auto h = tokens();
        h += extra;
        return build(method, path, body, h);
    };
    // The same request with a short head needs no tokens and gets 200, so the 431 can come from
    // the head's size alone.
    const QByteArray bigHead = "GET /api/health HTTP/1.1\r\nX-Filler: " + QByteArray(17 * 1024, 'x') + "\r\n\r\n";
    const QByteArray declaredHuge = "PUT /api/settings HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n";
    // The declared lengths come with no body bytes, so the refusal has to be made from the head.
    // 2^63 is one past the largest signed 64-bit number and 2^64 would wrap to 0 in 64 bits; both
    // must count as too large, not as malformed or empty. The pairing cases carry a settings body
    // because its size matters here, not its content.
    const Case cases[] = {
        {"head over 16 KiB", bigHead, false, 431, "A kérés fejléce túl nagy."},
        {"unsigned body over 64 KiB", build("POST", "/api/pair", settingBody(70 * 1024)), false, 413,
         "A kérés túl nagy."},
        {"unsigned chunked body over 64 KiB",
         "POST /api/pair HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(settingBody(70 * 1024)), false, 413,
         "A kérés túl nagy."},
        {"signed-in body over 1 MiB", withTokens("PUT", "/api/settings", settingBody(1100 * 1024)), true, 413,
         "A kérés túl nagy."},
        {"declared length over 1 MiB, nothing sent",
         withTokens("PUT", "/api/settings", {}).replace("Content-Length: 0", "Content-Length: 2000000"), true, 413,
         "A kérés túl nagy."},
        {"without tokens a declared length is refused before the body", declaredHuge, false, 413, "A kérés túl nagy."},
        {"declared length 2^63", "POST /api/pair HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", false, 413,
         "A kérés túl nagy."},
        {"declared length 2^64, past 64 bits",
         "POST /api/pair HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", false, 413, "A kérés túl nagy."},
        {"declared length 2^63 from a signed-in workstation",
         withTokens("PUT", "/api/settings", {}).replace("Content-Length: 0", "Content-Length: 9223372036854775808"),
         true, 413, "A kérés túl nagy."},
        {"a length with a space inside is malformed", "POST /api/pair HTTP/1.1\r\nContent-Length: 12 3\r\n\r\n", false,
         400, "Hibás kérés."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply r = send(c.request);
        EXPECT_EQ(r.status, c.status) << r.head.toStdString();
        EXPECT_EQ(r.error(), QString::fromUtf8(c.error));
    }
    // The one paired client is the ws-1 of signInAdmin; a refused request that still had an effect
    // would show in the setting, the pairings or the mutations.
    EXPECT_EQ(setting(QStringLiteral("institution_name")), before);
    EXPECT_TRUE(runSync(server->listPairedClients()).size() == 1u);
    EXPECT_TRUE(mutations.empty());
}

// Both bodies are over a smaller limit that the table above enforces: 100 KiB passes the unsigned
// 64 KiB, and 2 MiB passes the 1 MiB for signed-in settings. They get through because of the
// tokens and the template path.
TEST_F(LanServerLimitsTest, SignedInBodiesUpToTheirLimitsAreRead) {
    signInAdmin();
    // A chunked body of 100 KiB with "Expect: 100-continue" from a signed-in workstation.
    PinnedClient c(port, fingerprint);
    ASSERT_TRUE(c.connect());
    auto h = tokens();
    QByteArray head = "PUT /api/settings HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n";
    for (const auto& [k, v] : h) head += k + ": " + v + "\r\n";
    c.write(head + "\r\n");
    // The body is held back until the interim reply arrives, which shows that the server accepts
    // the request from its head.
    ASSERT_TRUE(waitUntil([&] { return c.received().contains("100 Continue"); }));
    c.write(chunked(settingBody(100 * 1024)));
    c.waitClosed();
    // The received bytes begin with the interim 100 reply, so the final status is searched for
    // instead of being expected at the start.
    EXPECT_TRUE(c.received().contains("HTTP/1.1 200 OK")) << c.received().left(200).toStdString();
    EXPECT_EQ(setting(QStringLiteral("institution_name")).size(), 100 * 1024);
    EXPECT_EQ(server->institutionName().size(), 100 * 1024);

    // A template of 2 MiB fits its own limit.
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(2 * 1024 * 1024, 'p');
    const RawReply put = send(build("PUT", "/api/templates/agreement_main", pdf, tokens()));
    EXPECT_EQ(put.status, 200);
    QFile f(QDir(folder.path()).filePath(QStringLiteral("templates/agreement_main.pdf")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pdf);
}

// The two partial requests cover a client that says nothing after the TLS handshake and one whose
// head lacks the closing blank line.
TEST_F(LanServerLimitsTest, SilentConnectionsAreClosed) {
    runSync(server->stop());
    headTimeoutMs = 300;
    makeServer();
    start();
    for (const QByteArray& partial : {QByteArray(), QByteArray("GET /api/health HTTP/1.1\r\nHost: x\r\n")}) {
        PinnedClient c(port, fingerprint);
        ASSERT_TRUE(c.connect());
        c.write(partial);
        EXPECT_TRUE(c.waitClosed(3000)) << partial.toStdString();
        EXPECT_FALSE(c.received().startsWith("HTTP/1.1 200"));
    }
    // A TCP client that never starts the handshake is dropped by the handshake time-out.
    QTcpSocket raw;
    requireLoopback(QHostAddress(QStringLiteral("127.0.0.1")));
    raw.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    ASSERT_TRUE(waitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(LanServerLimitsTest, AClientThatHangsUpIsDroppedAndTheNextIsServed) {
    signInAdmin();
    for (int i = 0; i < 3; ++i) {
        PinnedClient c(port, fingerprint);
        ASSERT_TRUE(c.connect());
        c.write(build("GET", "/api/children", {}, tokens()));
        c.socket().abort(); // gone before the answer
    }
    // Keeps the event loop running while the server finds the three connections gone.
    QTest::qWait(200);
    EXPECT_EQ(send(build("GET", "/api/years", {}, tokens())).status, 200);
}

// The time limit covers the whole head and body, however slowly their bytes come.
TEST_F(LanServerLimitsTest, ARequestMustBeWholeWithinItsTimeHoweverItTrickles) {
    runSync(server->stop());
    headTimeoutMs = 400;
    makeServer();
    start();
    struct Case {
        const char* name;
        QByteArray start;
        QByteArray drip;
    };
    // Each drip is a legal continuation, so no request becomes malformed or complete: another
    // header line, a longer chunk extension after the size 1, one more byte of 60000. That length
    // is under the 64 KiB limit, so size cannot be the reason for the refusal.
    const Case cases[] = {
        {"a head line by line", "POST /api/pair HTTP/1.1\r\n", "X-A: b\r\n"},
        {"a chunked body of chunk extensions only", "POST /api/pair HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1",
         ";"},
        {"a declared body byte by byte", "POST /api/pair HTTP/1.1\r\nContent-Length: 60000\r\n\r\n", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedClient client(port, fingerprint);
        ASSERT_TRUE(client.connect());
        QElapsedTimer clock;
        clock.start();
        // The loop then waits up to 50 ms for the close and sends one more drip if it has not
        // come, giving up after 4 seconds.
        client.write(c.start);
        while (!client.waitClosed(50) && clock.elapsed() < 4000) client.write(c.drip);
        const qint64 ms = clock.elapsed();
        EXPECT_TRUE(client.reply().closed || client.socket().state() == QAbstractSocket::UnconnectedState);
        EXPECT_GE(ms, headTimeoutMs / 2); // the limit, not a refusal at once
        // A time limit that started again with each drip would keep the connection open until the
        // loop gives up at 4000 ms, and fail here.
        EXPECT_LT(ms, 2500);
        RecordProperty(c.name, int(ms));
        EXPECT_FALSE(client.received().startsWith("HTTP/1.1 200"));
    }
    // A request that arrives whole in time is served.
    EXPECT_EQ(call("GET", "/api/health").status, 200);
}
