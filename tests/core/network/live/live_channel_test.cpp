/*
 * Runs a LAN server on loopback and checks its WebSocket channel at /api/ws: who is admitted, what
 * a channel hears and when it is closed. LiveClient records arriving texts from Qt signal
 * handlers, so nothing is recorded unless an event loop runs; the tests act, wait on the recorded
 * state with waitUntil, then assert. SetUp pairs two workstations and signs in on both, which
 * gives the token pairs the channels open with. To show that something was not sent, a test pauses
 * with qWait or sends a ping on the same channel and waits for its pong.
 */
#include "../lan_server_fixture.h"
#include "core/network/lan_routes.h"
#include "support/small_stack.h"

#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

using namespace nidora;
using namespace nidora::test;

namespace {

// A workstation's live channel: a pinned QWebSocket that records what it hears.
class LiveClient {
public:
    // The handlers are connected before the socket opens, so no early signal is lost. They capture
    // this, so the object must stay at one address for its whole life.
    LiveClient(quint16 port, const QString& pin, const QString& clientToken, const QString& bearer) {
        QSslConfiguration conf = socket.sslConfiguration();
        // With no CA certificates the server's certificate cannot be verified through a chain, so
        // the handshake raises sslErrors and the pin comparison in that handler decides.
        conf.setCaCertificates({});
        socket.setSslConfiguration(conf);
        socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [this, pin](const QList<QSslError>& errors) {
            const QString seen = QString::fromLatin1(
                socket.sslConfiguration().peerCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper());
            // On a mismatch the errors stand and the handshake fails. The digest is upper-case hex
            // without separators, so the pin must be written the same way.
            if (seen == pin) socket.ignoreSslErrors(errors);
        });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            const QByteArray utf8 = text.toUtf8();
            // Parsing runs with exceptions off: malformed text becomes a discarded value instead
            // of throwing through a Qt handler. One entry goes into messages and one into raw per
            // text, so their indexes match.
            messages.push_back(db::Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false));
            raw.push_back(text);
        });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] {
            // The code and reason are copied in the same handler that sets the flag, so a test
            // that has seen closed can read both at once.
            closed = true;
            closeCode = socket.closeCode();
            closeReason = socket.closeReason();
        });
        QUrl url(QStringLiteral("wss://127.0.0.1:%1/api/ws").arg(port));
        requireLoopback(QHostAddress(url.host()));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("client_token"), clientToken);
        q.addQueryItem(QStringLiteral("token"), bearer);
        url.setQuery(q);
        socket.open(url);
    }
    // Waits for the first message or a close, so a refused connection returns false without using
    // up the timeout. Once a greeting has arrived it returns at once, which makes a second call
    // harmless.
    bool waitConnected() {
        return waitUntil([this] { return !messages.empty() || closed; }) && !messages.empty() &&
               messages.front()["type"] == "connected";
    }
    // Returns copies in arrival order, so front() is the oldest and back() the newest. The result
    // is usually a temporary: copy what is needed instead of keeping a reference into it. Objects
    // must carry a "type" key, because indexing a const value does not create a missing one.
    std::vector<db::Json> ofType(const char* type) const {
        std::vector<db::Json> out;
        for (const db::Json& m : messages)
            if (m.is_object() && m["type"] == type) out.push_back(m);
        return out;
    }
    // Reads the greeting, so call it after waitConnected has succeeded; front() on an empty vector
    // is undefined.
    QString sessionId() const { return QString::fromStdString(messages.front()["session_id"].get<std::string>()); }
    void send(const db::Json& j) { socket.sendTextMessage(QString::fromStdString(j.dump())); }

    QWebSocket socket;
    std::vector<db::Json> messages;
    // The exact text as received, for checks on key order and spacing that a parsed value would
    // hide.
    std::vector<QString> raw;
    bool closed = false;
    // Means something only once closed is true: until then it holds the code of a normal closure,
    // which looks like a real result.
    QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal;
    QString closeReason;
};

class LiveChannelTest : public LanServerFixture {
protected:
    // The base fixture goes first because pairing and signing in need its server. Both sign-ins
    // use the same admin account, so the two sessions differ by workstation and not by user.
    void SetUp() override {
        LanServerFixture::SetUp();
        device1 = pairDevice(QStringLiteral("ws-1"), QStringLiteral("Iroda"));
        device2 = pairDevice(QStringLiteral("ws-2"), QStringLiteral("Csoportszoba"));
        bearer1 = signIn(device1, QStringLiteral("admin"), kTestAdminPassword);
        bearer2 = signIn(device2, QStringLiteral("admin"), kTestAdminPassword);
    }
    // Uses EXPECT because a function returning a value cannot use ASSERT; a client that failed to
    // connect is still returned. The heap allocation keeps the address that the signal handlers
    // captured.
    std::unique_ptr<LiveClient> open(const QString& device, const QString& bearer) {
        auto c = std::make_unique<LiveClient>(port, fingerprint, device, bearer);
        EXPECT_TRUE(c->waitConnected());
        return c;
    }
    // Sends the upgrade request by hand so that a test can read the HTTP status and headers, and
    // can pass tokens in headers. It returns as soon as the blank line ending the head has
    // arrived, or an empty reply if the connection fails.
    RawReply upgrade(const QByteArray& target, const QList<QPair<QByteArray, QByteArray>>& extra = {}) {
        QList<QPair<QByteArray, QByteArray>> h{{"Upgrade", "websocket"},
                                               {"Connection", "Upgrade"},
                                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                               {"Sec-WebSocket-Version", "13"}};
        h += extra;
        PinnedClient c(port, fingerprint);
        if (!c.connect()) return {};
        c.write(build("GET", target, {}, h));
        waitUntil([&] { return c.received().contains("\r\n\r\n"); });
        return c.reply();
    }

    // The device strings are the client tokens that pairing returned, not the ids "ws-1" and
    // "ws-2"; revokePairedClient takes the id.
    QString device1, device2, bearer1, bearer2;
};

} // namespace

TEST_F(LiveChannelTest, AdmissionNeedsBothTokensBeforeTheUpgrade) {
    const QByteArray d1 = device1.toUtf8(), b1 = bearer1.toUtf8();
    struct Case {
        const char* name;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // The two tokens fall back differently. A client_token present in the query wins even when
    // empty, so the valid header beside it is ignored and the result is 401. A token of one space
    // (%20) counts as missing, so the authorization header is used and the result is 101.
    const Case cases[] = {
        {"both in the query", "/api/ws?client_token=" + d1 + "&token=" + b1, {}, 101},
        {"device header and authorization header",
         "/api/ws",
         {{"x-nidora-client-token", d1}, {"authorization", "Bearer " + b1}},
         101},
        {"bearer of another workstation", "/api/ws?client_token=" + device2.toUtf8() + "&token=" + b1, {}, 401},
        {"wrong client token", "/api/ws?client_token=nem&token=" + b1, {}, 401},
        {"no device at all", "/api/ws?token=" + b1, {}, 401},
        {"empty client_token does not fall back",
         "/api/ws?client_token=&token=" + b1,
         {{"x-nidora-client-token", d1}},
         401},
        {"blank token falls back to the header",
         "/api/ws?client_token=" + d1 + "&token=%20",
         {{"authorization", "Bearer " + b1}},
         101},
        {"no session", "/api/ws?client_token=" + d1, {}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply r = upgrade(c.target, c.headers);
        EXPECT_EQ(r.status, c.status) << r.head.toStdString();
        // A refusal carries the same text whichever token was at fault.
        if (c.status == 401) {
            EXPECT_EQ(r.error(), QStringLiteral("Érvénytelen vagy lejárt munkamenet."));
        }
    }
    // An expired session is refused and removed.
    const std::size_t before = server->bearerSessionCount();
    // 43201 is one second more than twelve hours (12 * 3600 = 43200). The session of bearer2 is
    // just as old but is not presented here, so the count drops by exactly one.
    clockOffsetSecs = 43201;
    EXPECT_EQ(upgrade("/api/ws?client_token=" + d1 + "&token=" + b1).status, 401);
    EXPECT_EQ(server->bearerSessionCount(), before - 1);
}

TEST_F(LiveChannelTest, ConnectedPresenceAndPing) {
    AuthenticatedUser me{QStringLiteral("u0"), QStringLiteral("igazgato"), QStringLiteral("Nagy Ilona"),
                         UserRole::Director};
    // Set before any channel opens, so the greeting itself must already list the main machine's
    // editor.
    server->setLocalPresence(QStringLiteral("c-1"), me);
    auto a = open(device1, bearer1);
    const db::Json hello = a->messages.front();
    std::vector<std::string> keys;
    for (const auto& i : hello.items()) keys.push_back(i.key());
    // Comparing vectors checks the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "session_id", "editors"}));
    ASSERT_EQ(hello["editors"].size(), 1u);
    EXPECT_EQ(hello["editors"][0]["session_id"], "local-server");
    EXPECT_EQ(hello["editors"][0]["device_name"],
              (LanDiscoveryBroadcaster::safeHostName() + QStringLiteral(" (Főgép)")).toStdString());

    auto b = open(device2, bearer2);
    // These travel on separate sockets, so their order of arrival is not fixed. Each causes one
    // update to both channels, hence the wait for two updates on each side before the newest is
    // read.
    a->send({{"type", "presence"}, {"childId", "c-1"}});
    b->send({{"type", "presence"}, {"childId", "c-1"}});
    ASSERT_TRUE(waitUntil(
        [&] { return b->ofType("presence_update").size() >= 2 && a->ofType("presence_update").size() >= 2; }));
    const db::Json both = b->ofType("presence_update").back()["editors"];
    // Three editors: the main machine's local entry first, then a and b in the order they
    // connected. activeSessions below counts two, because the local entry is not a connection.
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0]["session_id"], "local-server");
    EXPECT_EQ(both[1]["session_id"], a->sessionId().toStdString());
    EXPECT_EQ(both[2]["session_id"], b->sessionId().toStdString());
    EXPECT_EQ(both[1]["child_id"], "c-1");
    EXPECT_EQ(both[2]["device_name"], "Csoportszoba");
    EXPECT_EQ(server->activeSessions().size(), 2u);
    EXPECT_EQ(server->activeSessions()[0].editingChildId, QStringLiteral("c-1"));

    // An empty childId means that nothing is open any more, so the list shrinks from three editors
    // to two while the channel stays connected.
    a->send({{"type", "presence"}, {"childId", ""}});
    ASSERT_TRUE(waitUntil([&] { return b->ofType("presence_update").size() >= 3; }));
    EXPECT_EQ(b->ofType("presence_update").back()["editors"].size(), 2u);

    const std::size_t beforePong = b->messages.size();
    // Text that is not JSON and JSON that is not an object are both dropped without a reply or a
    // close. The ping that follows on the same channel shows that the server got past them.
    a->socket.sendTextMessage(QStringLiteral("nem json"));
    a->socket.sendTextMessage(QStringLiteral("[1]"));
    a->send({{"type", "ping"}});
    ASSERT_TRUE(waitUntil([&] { return !a->ofType("pong").empty(); }));
    EXPECT_EQ(a->raw.back(), QStringLiteral(R"({"type":"pong"})"));
    QTest::qWait(50);
    EXPECT_EQ(b->messages.size(), beforePong); // the pong goes to its sender only
    EXPECT_FALSE(a->closed);
}

TEST_F(LiveChannelTest, EveryWriteReachesEveryConnectionOnce) {
    auto a = open(device1, bearer1);
    auto b = open(device2, bearer2);
    const QString child = runSync(main->createEmptyChild(2025));
    // The body carries the child's id inside the guardian record; the notice is expected to name
    // that child and not the guardian "g1".
    const QByteArray body = R"({"id":"g1","childId":")" + child.toUtf8() +
                            R"(","fullName":"Kiss Éva","actsInAgreement":false,"createdAt":"2025-01-01T00:00:00.000Z",)"
                            R"("updatedAt":"2025-01-01T00:00:00.000Z"})";
    // The write comes from the workstation behind a, and a is notified too: the sender is not left
    // out.
    ASSERT_EQ(call("PUT", "/api/guardians", body, device1, bearer1).status, 200);
    ASSERT_TRUE(waitUntil([&] { return !a->ofType("data_changed").empty() && !b->ofType("data_changed").empty(); }));
    // A duplicate would arrive after the first notice, so the count of one is checked only after a
    // pause.
    QTest::qWait(50);
    for (LiveClient* c : {a.get(), b.get()}) {
        ASSERT_EQ(c->ofType("data_changed").size(), 1u);
        const db::Json n = c->ofType("data_changed").front();
        std::vector<std::string> keys;
        for (const auto& i : n.items()) keys.push_back(i.key());
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"type", "entity", "entityId", "actorName", "deviceName", "timestamp"}));
        EXPECT_EQ(n["entity"], "guardian");
        EXPECT_EQ(n["entityId"], child.toStdString());
        EXPECT_EQ(n["deviceName"], "Iroda");
        EXPECT_EQ(n["actorName"], "Intézményvezető (Admin)");
    }
    // One write reports one mutation, however many channels were notified.
    ASSERT_EQ(mutations.size(), 1u);

    server->broadcastLocalChange(QStringLiteral("nursery"), std::nullopt, QStringLiteral("Főgép"));
    ASSERT_TRUE(waitUntil([&] { return b->ofType("data_changed").size() == 2; }));
    const db::Json local = b->ofType("data_changed").back();
    // A change without an id keeps the entityId key and sends null.
    EXPECT_TRUE(local["entityId"].is_null());
    EXPECT_EQ(local["actorName"], "Főgép");
    EXPECT_EQ(local["deviceName"], LanDiscoveryBroadcaster::safeHostName().toStdString());
    EXPECT_EQ(mutations.size(), 1u); // the main machine's own writes refresh its screens themselves
}

TEST_F(LiveChannelTest, RevokingAWorkstationClosesAllItsConnections) {
    // Two channels share one session here, so revoking has to find them all and not just the
    // first.
    auto a1 = open(device1, bearer1);
    auto a2 = open(device1, bearer1);
    auto b = open(device2, bearer2);
    const std::size_t presenceBefore = b->ofType("presence_update").size();
    runSync(server->revokePairedClient(QStringLiteral("ws-1")));
    ASSERT_TRUE(waitUntil([&] { return a1->closed && a2->closed; }));
    for (LiveClient* c : {a1.get(), a2.get()}) {
        EXPECT_EQ(c->closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
        EXPECT_EQ(c->closeReason, QStringLiteral("Munkaállomás eltávolítva a Főgépről"));
    }
    QTest::qWait(100);
    // Two channels closed, yet the other workstation hears one presence update for the revocation,
    // not one per channel.
    EXPECT_EQ(b->ofType("presence_update").size(), presenceBefore + 1);
    EXPECT_FALSE(b->closed);
    EXPECT_EQ(server->connectionCount(), 1u);
    // Revoking also ends ordinary HTTP access for that workstation, while the other one's session
    // is untouched.
    EXPECT_EQ(call("GET", "/api/years", {}, device1, bearer1).status, 401);
    EXPECT_EQ(call("GET", "/api/years", {}, device2, bearer2).status, 200);
}

// A presence message nested deep enough to overflow a small stack is ignored; the channel serves on.
TEST_F(LiveChannelTest, ADeeplyNestedPresenceIsIgnored) {
    // The fixture's server is taken down first so that a new one can be made and run inside the
    // small-stack call.
    runSync(server->stop());
    server.reset();
    runOnSmallStack([this] {
        makeServer();
        start();
        // The device token from SetUp is reused, but a fresh sign-in is made on the new server.
        auto a = open(device1, signIn(device1, QStringLiteral("admin"), kTestAdminPassword));
        const int levels = 30000; // 60 KB, under the message cap
        a->socket.sendTextMessage(QStringLiteral(R"({"type":"presence","childId":)") +
                                  QString(levels, QLatin1Char('[')) + QString(levels, QLatin1Char(']')) +
                                  QLatin1Char('}'));
        // The pong can come only after the nested message has been dealt with, so the checks below
        // do not run too early.
        a->send({{"type", "ping"}});
        EXPECT_TRUE(waitUntil([&] { return !a->ofType("pong").empty(); }));
        EXPECT_TRUE(server->activeEditors().empty());
        EXPECT_FALSE(a->closed);
        // The client and server were created inside this call and are torn down inside it as well,
        // the client first.
        a.reset();
        runSync(server->stop());
        server.reset();
    });
}

// However a session ends, its live channels close with 1008 at once and hear nothing more.
TEST_F(LiveChannelTest, AChannelClosesWhenItsSessionEnds) {
    // The observer is an admin on the other workstation. It shows whether others are told, and its
    // tokens authorise the deactivation request in the first case.
    auto observer = open(device2, bearer2);
    struct Case {
        const char* name;
        // Ends the viewer's session in one particular way; a case that needs only one of the two
        // arguments ignores the other.
        std::function<void(const QString& userId, const QString& bearer)> end;
        bool othersHearOfIt;
    };
    const Case cases[] = {
        {"deactivated through the server",
         [this](const QString& id, const QString&) {
             const QByteArray body = R"({"fullName":"Néző","role":"viewer","isActive":false})";
             EXPECT_EQ(call("PUT", "/api/users/" + id.toUtf8(), body, device2, bearer2).status, 200);
         },
         true},
        {"deactivated on the main machine",
         [this](const QString& id, const QString&) {
             // This changes the account without going through the server's HTTP route, so the
             // "users" notice on the next line is what makes the server look at its channels
             // again.
             runSync(auth->updateUser(id, QStringLiteral("Néző"), UserRole::Viewer, false));
             server->broadcastLocalChange(QString(change_kind::kUsers), std::nullopt, QStringLiteral("Főgép"));
         },
         true},
        {"signed out",
         [this](const QString&, const QString& bearer) {
             EXPECT_EQ(call("POST", "/api/auth/logout", {}, device1, bearer).status, 200);
         },
         false},
        // Last: every session runs out, the observer's too. The next notice finds them ended.
        {"expired",
         [this](const QString&, const QString&) {
             clockOffsetSecs = NidoraLanServer::kSessionLifetimeSecs + 1;
             server->broadcastLocalChange(QStringLiteral("nursery"), std::nullopt, QStringLiteral("Főgép"));
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Accounts stay in the database between cases, so each case needs its own name: nezo1,
        // nezo2 and so on.
        const QString name = QStringLiteral("nezo%1").arg(++n);
        const QString id = addUser(name, UserRole::Viewer);
        const QString bearer = signIn(device1, name, QStringLiteral("Jelszo-123"));
        auto viewer = open(device1, bearer);
        // open() only records a failed connection; this check stops the test before it works with
        // a channel that never opened.
        ASSERT_TRUE(viewer->waitConnected());
        // The observer lives through all the cases and its notices pile up, so each case compares
        // against the count before its own action.
        const std::size_t heard = observer->ofType("data_changed").size();
        c.end(id, bearer);
        // The shorter limit is part of the test: the channel must close promptly, not at some
        // later check.
        ASSERT_TRUE(waitUntil([&] { return viewer->closed; }, 1000));
        EXPECT_EQ(viewer->closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
        if (c.othersHearOfIt) {
            ASSERT_TRUE(waitUntil([&] { return observer->ofType("data_changed").size() > heard; }));
            EXPECT_EQ(observer->ofType("data_changed").back()["entity"], "users");
        }
        // The viewer must not receive even the notice that announces its own deactivation.
        EXPECT_TRUE(viewer->ofType("data_changed").empty());
        EXPECT_EQ(call("GET", "/api/years", {}, device1, bearer).status, 401);
    }
}

TEST_F(LiveChannelTest, StopClosesEveryConnectionAndOversizedMessagesAreRefused) {
    auto a = open(device1, bearer1);
    auto b = open(device2, bearer2);
    // 70 * 1024 is 71680 one-byte characters, above the message cap. Only the sender is closed,
    // which leaves b open to show what stop() does.
    a->socket.sendTextMessage(QString(70 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(waitUntil([&] { return a->closed; }));
    EXPECT_EQ(a->closeCode, QWebSocketProtocol::CloseCodeTooMuchData);
    runSync(server->stop());
    ASSERT_TRUE(waitUntil([&] { return b->closed; }));
    EXPECT_EQ(b->closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(b->closeReason, QStringLiteral("Főgép leállt"));
}

TEST_F(LiveChannelTest, DestroyingARunningServerDropsItsConnections) {
    auto a = open(device1, bearer1);
    auto b = open(device2, bearer2);
    PinnedClient waiting(port, fingerprint);
    ASSERT_TRUE(waiting.connect());
    // The blank line that ends a request head is missing, so this connection is still waiting to
    // be parsed when the server goes.
    waiting.write("GET /api/health HTTP/1.1\r\n"); // a head still in progress
    // Destroys the server without calling stop() first, so the destructor alone has to drop both
    // the live channels and the unfinished request.
    server.reset();
    EXPECT_TRUE(waitUntil([&] { return a->closed && b->closed; }));
    EXPECT_TRUE(waiting.waitClosed());
}

TEST_F(LiveChannelTest, ANewChannelBeyondTheSessionsCapClosesItsOldest) {
    auto other = open(device2, bearer2);
    std::vector<std::unique_ptr<LiveClient>> mine;
    // The channels all use bearer1, so they count against one session; this loop fills it exactly
    // to the cap.
    for (int i = 0; i < NidoraLanServer::kLiveChannelsPerSession; ++i) mine.push_back(open(device1, bearer1));
    mine.front()->send({{"type", "presence"}, {"childId", "c-1"}});
    ASSERT_TRUE(waitUntil([&] { return server->activeEditors().size() == 1; }));
    // The update for c-1 must reach the observer before heard is taken. Otherwise its late arrival
    // would pass for the update caused by the close.
    ASSERT_TRUE(waitUntil([&] { return !other->ofType("presence_update").empty(); }));
    const std::size_t heard = other->ofType("presence_update").size();

    auto newest = open(device1, bearer1);
    ASSERT_TRUE(waitUntil([&] { return mine.front()->closed; }));
    EXPECT_EQ(mine.front()->closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
    // The others no longer show what the closed channel had open.
    ASSERT_TRUE(waitUntil([&] { return other->ofType("presence_update").size() > heard; }));
    EXPECT_TRUE(other->ofType("presence_update").back()["editors"].empty());
    QTest::qWait(50);
    for (std::size_t i = 1; i < mine.size(); ++i) EXPECT_FALSE(mine[i]->closed) << i;
    EXPECT_FALSE(newest->closed);
    EXPECT_FALSE(other->closed);
    // The cap's worth of channels lost one and gained the newest, so that session is back at the
    // cap; the observer adds one.
    EXPECT_EQ(server->connectionCount(), std::size_t(NidoraLanServer::kLiveChannelsPerSession) + 1);
}

// A presence goes out only when it changes what the channel has open, and only with an id that
// can be one.
TEST_F(LiveChannelTest, OnlyAPresenceThatChangesSomethingIsSent) {
    auto a = open(device1, bearer1);
    auto b = open(device2, bearer2);
    const std::string id64(64, 'a');
    const std::string id65(65, 'b');
    struct Case {
        const char* name;
        db::Json message;
        bool sent;
        std::optional<std::string> open; // what the channel has open afterwards
    };
    // The cases share one channel and run in order, each starting from what the previous one left
    // open. The 65-character id is dropped and leaves "c-1" open, while 64 characters is still
    // accepted; the last two cases change nothing because null has already cleared the record.
    const Case cases[] = {
        {"a new record", {{"type", "presence"}, {"childId", "c-1"}}, true, "c-1"},
        {"the same record again", {{"type", "presence"}, {"childId", "c-1"}}, false, "c-1"},
        {"an id of 65 characters", {{"type", "presence"}, {"childId", id65}}, false, "c-1"},
        {"an id of 64 characters", {{"type", "presence"}, {"childId", id64}}, true, id64},
        {"null leaves the record", {{"type", "presence"}, {"childId", nullptr}}, true, std::nullopt},
        {"empty while none is open", {{"type", "presence"}, {"childId", ""}}, false, std::nullopt},
        {"absent while none is open", {{"type", "presence"}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t updates = a->ofType("presence_update").size();
        const std::size_t pongs = a->ofType("pong").size();
        a->send(c.message);
        a->send({{"type", "ping"}}); // answered after the presence, on the same channel
        ASSERT_TRUE(waitUntil([&] { return a->ofType("pong").size() > pongs; }));
        // The sender hears its own presence updates, so its own count shows whether one went out.
        EXPECT_EQ(a->ofType("presence_update").size(), updates + (c.sent ? 1 : 0));
        const auto editors = server->activeEditors();
        if (c.open) {
            ASSERT_EQ(editors.size(), 1u);
            EXPECT_EQ(editors.front().childId.toStdString(), *c.open);
        } else {
            EXPECT_TRUE(editors.empty());
        }
    }
    // Three of the seven messages changed something: "c-1", the 64-character id and null.
    EXPECT_EQ(b->ofType("presence_update").size(), 3u);
}

// A client that reads nothing cannot make the main machine queue without end; the others hear on.
TEST_F(LiveChannelTest, AChannelThatNeverReadsIsClosedOnceItsBacklogPassesTheBound) {
    auto a = open(device1, bearer1);
    auto b = open(device2, bearer2);
    PinnedClient silent(port, fingerprint);
    // Without its read handler and with a 4096-byte buffer, the client stops taking data from the
    // kernel. TCP then holds the sender back and unsent data collects on the server.
    QObject::disconnect(&silent.socket(), &QSslSocket::readyRead, nullptr, nullptr);
    silent.socket().setReadBufferSize(4096);
    ASSERT_TRUE(silent.connect());
    QList<QPair<QByteArray, QByteArray>> h{{"Upgrade", "websocket"},
                                           {"Connection", "Upgrade"},
                                           {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                           {"Sec-WebSocket-Version", "13"}};
    silent.write(build("GET", "/api/ws?client_token=" + device1.toUtf8() + "&token=" + bearer1.toUtf8(), {}, h));
    // The silent client does not read its reply, so the server's own count has to show that the
    // upgrade went through: a, b and this one.
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 3; }));

    const QString bigId(64 * 1024, QLatin1Char('x'));
    int sent = 0;
    // The limit of 400 notices of 64 KiB, about 25 MiB, ends the loop if the channel is never
    // closed.
    while (server->connectionCount() == 3 && sent < 400) {
        server->broadcastLocalChange(QStringLiteral("nursery"), bigId, QStringLiteral("Főgép"));
        ++sent;
        // Waiting for both readers after each notice keeps their backlogs short, so only the
        // silent channel can reach the bound.
        ASSERT_TRUE(waitUntil([&] {
            return int(a->ofType("data_changed").size()) == sent && int(b->ofType("data_changed").size()) == sent;
        }));
    }
    // The kernel's socket buffers take some megabytes before the bound starts to count.
    RecordProperty("notices_until_closed", sent);
    ASSERT_EQ(server->connectionCount(), 2u);
    // The quotient is how many ids of this size fit within the bound. Closing at or before that
    // count would mean the channel was dropped too early.
    EXPECT_GT(sent, int(NidoraLanServer::kLiveBacklogLimit / (64 * 1024)));
    server->broadcastLocalChange(QStringLiteral("nursery"), std::nullopt, QStringLiteral("Főgép"));
    ASSERT_TRUE(waitUntil([&] {
        return int(a->ofType("data_changed").size()) == sent + 1 && int(b->ofType("data_changed").size()) == sent + 1;
    }));
    EXPECT_FALSE(a->closed);
    EXPECT_FALSE(b->closed);
}

// When the accounts cannot be checked after a change to them, no channel of those accounts hears of it.
TEST_F(LiveChannelTest, AUsersNoticeReachesNoChannelWhoseAccountCouldNotBeConfirmed) {
    auto a = open(device1, bearer1);
    // runSync waits for the statement to finish, so the table has its new name before the next
    // line runs.
    const auto rename = [this](const char* sql) {
        runSync(temp.db->run([sql](db::SqlConnection& c) {
            c.exec(QString::fromLatin1(sql));
            return 0;
        }));
    };
    // With the table renamed, a query on "users" fails, which stands for an account check that
    // cannot be completed.
    rename(R"(ALTER TABLE "users" RENAME TO "users_away")");
    server->broadcastLocalChange(QString(change_kind::kUsers), std::nullopt, QStringLiteral("Főgép"));
    rename(R"(ALTER TABLE "users_away" RENAME TO "users")"); // queued after the check
    QTest::qWait(20);
    // This notice is a marker: had the earlier "users" notice been delivered, it would be at the
    // front of the list instead.
    server->broadcastLocalChange(QStringLiteral("nursery"), std::nullopt, QStringLiteral("Főgép"));
    ASSERT_TRUE(waitUntil([&] { return !a->ofType("data_changed").empty(); }));
    EXPECT_EQ(a->ofType("data_changed").front()["entity"], "nursery");

    // With the table back, the same kind of notice is delivered again. The failed check withheld
    // one notice but did not close the channel.
    server->broadcastLocalChange(QString(change_kind::kUsers), std::nullopt, QStringLiteral("Főgép"));
    ASSERT_TRUE(waitUntil([&] { return a->ofType("data_changed").size() == 2; }));
    EXPECT_EQ(a->ofType("data_changed").back()["entity"], "users");
    EXPECT_FALSE(a->closed);
}
