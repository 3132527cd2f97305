/*
 * Runs NidoraHttpClient against local servers and checks addresses, headers, replies, failures,
 * certificate pinning and rediscovery. Most tests use ScriptedTlsServer: a test sets its answer,
 * runs the client's coroutine to the end with runSync, then looks at the recorded requests. The
 * tests on LanServerFixture go through pairing and sign-in instead. Failures are mostly compared
 * as a pair of status and message, where status 0 means that no usable HTTP reply arrived.
 */
#include "core/network/network_errors.h"
#include "core/network/nidora_http_client.h"
#include "lan_server_fixture.h"
#include "scripted_tls_server.h"

#include <QTcpServer>

using namespace nidora;
using namespace nidora::test;

namespace {

// Generated once per process, so the server's certificate and the pins taken from it agree in
// every test, and pointers to the identity stay valid.
const TlsIdentity& identityA() {
    static const TlsIdentity id = TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-FOGEP"));
    return id;
}
const TlsIdentity& identityB() { // an impostor with the same common name
    static const TlsIdentity id = TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-FOGEP"));
    return id;
}

// The token is padded with spaces on purpose; the header check in RepliesByStatus expects it
// trimmed. Without a rediscover function the client has no way to look for a new address.
std::shared_ptr<NidoraHttpClient> clientFor(const QString& url, const QString& pin,
                                            NidoraHttpClient::Rediscover rediscover = {}) {
    return std::make_shared<NidoraHttpClient>(url, QStringLiteral(" pair-token "), std::move(rediscover), pin);
}

// The failure of a task as (status, message); status -1 when it did not fail that way.
template <class T>
std::pair<int, QString> apiFailure(QCoro::Task<T> task) {
    // Only NetworkApiException becomes a pair; another exception type leaves the helper and fails
    // the test. Success must be -1 because 0 is a real failure status here, used for instance for
    // a pin mismatch.
    try {
        runSync(std::move(task));
    } catch (const NetworkApiException& e) {
        return {e.status(), e.message()};
    }
    return {-1, {}};
}

// A port nothing listens on.
quint16 closedPort() {
    // Port 0 lets the system choose a free port. The listener closes when the function returns, so
    // a later connection to that number finds nobody.
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

} // namespace

TEST(HttpClientTest, BaseUrlNormalisation) {
    // Outer spaces go first, then a single trailing slash, so "//" keeps one. An address without a
    // scheme gets https, an explicit http is kept to be refused later, and a blank one stays
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"  127.0.0.1:8765/ ", "https://127.0.0.1:8765"},
        {"https://fogep:8765//", "https://fogep:8765/"},
        {"http://fogep:8765/", "http://fogep:8765"},
        {"   ", ""},
        {"HTTPS://x", "https://HTTPS://x"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(NidoraHttpClient::normalizeBaseUrl(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}

// Sends one scripted reply per case and checks which of four outcomes follows: no value, JSON, a
// conflict exception or an API exception. The requests recorded on the way then serve to check
// headers and query encoding.
TEST(HttpClientTest, RepliesByStatus) {
    ScriptedTlsServer server(identityA());
    // The pin is given in lower case to show that its letter case doesn't matter.
    auto client = clientFor(server.url(), identityA().certSha256.toLower());
    enum class Expect { None, Json, Conflict, Api };
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        Expect expect;
        int apiStatus;
        QString message;
        QStringList conflict; // type, id, updatedAt
    };
    const QString conflictDefault = QStringLiteral("Időközben egy másik gépen módosították ezt az adatlapot.");
    // Well-formed JSON nested 40000 levels deep. The client has to reject it by depth and report
    // an ordinary error, both as a result and inside an error body.
    const QByteArray deep = QByteArray(40000, '[') + QByteArray(40000, ']');
    // An unreadable body in a 2xx reply is a failure that keeps the status 200. For error statuses
    // the "error" field supplies the message, with a number turned into text (7 gives "7"); if it
    // is null or the body is no object, the generic text with the status is used. A 409 without a
    // body falls back to the entity type "child" and empty id and time.
    const Case cases[] = {
        {"empty 2xx", 204, "", Expect::None, 0, {}, {}},
        {"blank 200", 200, " \r\n ", Expect::None, 0, {}, {}},
        {"json 200", 200, "[1,2]", Expect::Json, 0, {}, {}},
        {"bad utf-8", 200, "\"\xff\"", Expect::Api, 200, QStringLiteral("A Főgép válasza nem értelmezhető."), {}},
        {"not json", 200, "{x", Expect::Api, 200, QStringLiteral("A Főgép válasza nem értelmezhető."), {}},
        {"nested too deep", 200, deep, Expect::Api, 200, QStringLiteral("A Főgép válasza nem értelmezhető."), {}},
        {"500 nested too deep",
         500,
         R"({"error":)" + deep + "}",
         Expect::Api,
         500,
         QStringLiteral("Szerverhiba (HTTP 500)"),
         {}},
        {"409 empty", 409, "", Expect::Conflict, 0, conflictDefault, {"child", "", ""}},
        {"409 full",
         409,
         R"({"error":"Már módosult.","entityType":"guardian","entityId":"g-1","serverUpdatedAt":"2026-01-02"})",
         Expect::Conflict,
         0,
         QStringLiteral("Már módosult."),
         {"guardian", "g-1", "2026-01-02"}},
        {"500 not json", 500, "<html>", Expect::Api, 500, QStringLiteral("Szerverhiba (HTTP 500)"), {}},
        {"500 array", 500, "[]", Expect::Api, 500, QStringLiteral("Szerverhiba (HTTP 500)"), {}},
        {"500 null error", 500, R"({"error":null})", Expect::Api, 500, QStringLiteral("Szerverhiba (HTTP 500)"), {}},
        {"401 message",
         401,
         R"({"error":"Lejárt munkamenet."})",
         Expect::Api,
         401,
         QStringLiteral("Lejárt munkamenet."),
         {}},
        {"404 number", 404, R"({"error":7})", Expect::Api, 404, QStringLiteral("7"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = httpReply(c.status, c.body);
        // The bytes are captured by value because the handler stays in the server after this pass
        // of the loop has ended.
        server.answer = [bytes](const QByteArray&) { return ScriptedTlsServer::Answer{bytes, true}; };
        try {
            const auto r = runSync(client->getJson(QStringLiteral("/api/x")));
            // Getting here means nothing was thrown, so a case that expected an exception must
            // fail at this point.
            EXPECT_TRUE(c.expect == Expect::None || c.expect == Expect::Json);
            EXPECT_EQ(r.has_value(), c.expect == Expect::Json);
            if (r) {
                // The body has no spaces, so the compact dump gives back the same text.
                EXPECT_EQ(r->dump(), c.body.toStdString());
            }
        } catch (const OptimisticConflictException& e) {
            // A conflict has its own exception type, as the caller needs to know which record
            // changed and when.
            ASSERT_EQ(c.expect, Expect::Conflict);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ((QStringList{e.entityType(), e.entityId(), e.serverUpdatedAt()}), c.conflict);
        } catch (const NetworkApiException& e) {
            ASSERT_EQ(c.expect, Expect::Api);
            EXPECT_EQ(e.status(), c.apiStatus);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    server.answer = [](const QByteArray&) { return ScriptedTlsServer::Answer{httpReply(200, "[]"), true}; };
    // Every request carried the device token, no bearer before sign-in, and asked to close.
    const QByteArray& req = server.requests.back();
    // req refers to an element of server.requests, so it is read before the next request is added.
    EXPECT_TRUE(req.startsWith("GET /api/x HTTP/1.1\r\n"));
    // Header names are case-insensitive, so the request is put in lower case before the search.
    // The line break after the token proves that its trailing space is gone.
    EXPECT_TRUE(req.toLower().contains("x-nidora-client-token: pair-token\r\n"));
    EXPECT_FALSE(req.toLower().contains("authorization"));
    EXPECT_TRUE(req.toLower().contains("connection: close"));

    client->setToken(QStringLiteral("tok"));
    HttpQuery query;
    // The value holds characters with a meaning of their own in a query. An unescaped "&" would
    // start a new parameter and a "+" may be read as a space, so they must go out as %26 and %2B;
    // "ő" becomes its two UTF-8 bytes, %C5%91.
    query.emplace_back(QStringLiteral("q"), QStringLiteral("Kő & út+1"));
    query.emplace_back(QStringLiteral("limit"), QStringLiteral("20"));
    runSync(client->getJson(QStringLiteral("/api/streets"), query));
    EXPECT_TRUE(server.requests.back().startsWith("GET /api/streets?q=K%C5%91%20%26%20%C3%BAt%2B1&limit=20 HTTP/1.1"));
    EXPECT_TRUE(server.requests.back().toLower().contains("authorization: bearer tok\r\n"));
    // An empty query must not leave a lone "?" after the path.
    runSync(client->getJson(QStringLiteral("/api/children"), HttpQuery()));
    EXPECT_TRUE(server.requests.back().startsWith("GET /api/children HTTP/1.1"));
}

// The shell asks for the password only when the main machine's session test refused the token the
// client still holds; other refusals, and a refusal of a token replaced meanwhile, say nothing.
TEST(HttpClientTest, OnlyARefusedCurrentSessionIsTold) {
    ScriptedTlsServer server(identityA());
    auto client = clientFor(server.url(), identityA().certSha256.toLower());
    int told = 0;
    client->setOnSessionRefused([&] { ++told; });
    enum class Call { Json, Bytes, PutBytes };
    struct Case {
        const char* name;
        int status;
        QString message;
        Call call;
        QString token; // empty: none sent
        bool replacedMeanwhile;
        bool tells;
    };
    // The texts come from the client because the status alone can't decide: an expired session, an
    // unpaired device and wrong credentials all arrive as 401 and differ in their message.
    const QString session = NidoraHttpClient::sessionExpiredMessage();
    const QString device = QStringLiteral("Ez a munkaállomás nincs párosítva (vagy eltávolították a Főgépről). "
                                          "Párosítsd újra a Hálózat beállításokban!");
    // The callback is due when three things hold together: status 401, the session message, and a
    // sent token that is still the current one. Each refusing case breaks one of them, and the
    // first three show that JSON calls, downloads and uploads behave alike.
    const Case cases[] = {
        {"json call", 401, session, Call::Json, QStringLiteral("t1"), false, true},
        {"template download", 401, session, Call::Bytes, QStringLiteral("t1"), false, true},
        {"template upload", 401, session, Call::PutBytes, QStringLiteral("t1"), false, true},
        {"device refused", 401, device, Call::Json, QStringLiteral("t1"), false, false},
        {"wrong credentials", 401, NidoraHttpClient::badCredentialsMessage(), Call::Json, QStringLiteral("t1"), false,
         false},
        {"no token sent", 401, session, Call::Json, QString(), false, false},
        {"token replaced while the call ran", 401, session, Call::Json, QStringLiteral("t1"), true, false},
        {"another status", 403, session, Call::Json, QStringLiteral("t1"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told = 0;
        // An empty string in the table stands for signed out, which the client expects as no
        // value.
        client->setToken(c.token.isEmpty() ? std::nullopt : std::optional<QString>(c.token));
        db::Json body = db::Json::object();
        body["error"] = c.message.toStdString();
        const QByteArray bytes = httpReply(c.status, QByteArray::fromStdString(body.dump()));
        server.answer = [&, bytes](const QByteArray&) {
            // This runs after the request has left with t1 and before its reply is sent. The
            // refusal therefore concerns t1 while the client already holds t2, and asking for the
            // password would disturb a valid session.
            if (c.replacedMeanwhile) client->setToken(QStringLiteral("t2"));
            return ScriptedTlsServer::Answer{bytes, true};
        };
        const auto failure = [&]() -> std::pair<int, QString> {
            switch (c.call) {
            case Call::Json:
                return apiFailure(client->getJson(QStringLiteral("/api/x")));
            case Call::Bytes:
                return apiFailure(client->getBytes(QStringLiteral("/api/templates/t")));
            case Call::PutBytes:
                return apiFailure(client->putBytes(QStringLiteral("/api/templates/t"), QByteArray("%PDF")));
            }
            return {-1, {}};
        }();
        // The caller gets the failure in every case, whether or not the callback was told.
        EXPECT_EQ(failure.first, c.status);
        EXPECT_EQ(told, c.tells ? 1 : 0);
    }
}

TEST(HttpClientTest, RawBytes) {
    ScriptedTlsServer server(identityA());
    auto client = clientFor(server.url(), identityA().certSha256);
    struct Case {
        int status;
        QByteArray body;
        bool put;
        int failStatus; // -1: success
        QString message;
    };
    // For a download, 404 means that there is no such template and gives an empty result, while
    // 204 is an error although it is a 2xx status. An upload accepts 201, and a refused one adds
    // the server's reply text to the message.
    const Case cases[] = {
        {404, "", false, -1, {}},
        {204, "", false, 204, QStringLiteral("Fájl letöltési hiba (HTTP 204).")},
        {200, "%PDF-1.4 x", false, -1, {}},
        {201, "", true, -1, {}},
        {403, "nem szabad", true, 403, QStringLiteral("Sablon feltöltési hiba (HTTP 403): nem szabad")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const QByteArray bytes = httpReply(c.status, c.body, true, "application/pdf");
        server.answer = [bytes](const QByteArray&) { return ScriptedTlsServer::Answer{bytes, true}; };
        if (c.put) {
            const auto [status, message] = apiFailure(client->putBytes(QStringLiteral("/api/templates/t1"), "%PDF"));
            EXPECT_EQ(status, c.failStatus);
            EXPECT_EQ(message, c.message);
            EXPECT_TRUE(server.requests.back().toLower().contains("content-type: application/pdf\r\n"));
        } else if (c.failStatus >= 0) {
            EXPECT_EQ(apiFailure(client->getBytes(QStringLiteral("/api/templates/t1"))),
                      std::make_pair(c.failStatus, c.message));
        } else {
            const auto r = runSync(client->getBytes(QStringLiteral("/api/templates/t1")));
            // Of the two downloads that don't fail, 200 carries bytes and 404 carries none.
            EXPECT_EQ(r.has_value(), c.status == 200);
            if (r) {
                EXPECT_EQ(*r, c.body);
            }
        }
    }
}

// The client must accept a server by its fingerprint alone. A matching common name doesn't help,
// and an empty pin refuses the server rather than switching the check off.
TEST(HttpClientTest, PinnedCertificateOnly) {
    struct Case {
        const char* name;
        const TlsIdentity* serverIdentity;
        QString pin;
        bool accepted;
    };
    const Case cases[] = {
        {"right", &identityA(), identityA().certSha256, true},
        {"right, lower case", &identityA(), identityA().certSha256.toLower(), true},
        {"wrong", &identityA(), identityB().certSha256, false},
        {"empty", &identityA(), QString(), false},
        {"impostor with the same name", &identityB(), identityA().certSha256, false},
    };
    int rediscoveries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTlsServer server(*c.serverIdentity);
        auto client = clientFor(server.url(), c.pin, [&rediscoveries]() -> QCoro::Task<std::optional<QString>> {
            ++rediscoveries;
            co_return std::nullopt;
        });
        const auto failure = apiFailure(client->getJson(QStringLiteral("/api/years")));
        if (c.accepted) {
            EXPECT_EQ(failure.first, -1) << failure.second.toStdString();
            EXPECT_EQ(server.requests.size(), 1u);
        } else {
            // The refusal comes from the TLS stage, before there is any HTTP status, hence 0.
            EXPECT_EQ(failure, std::make_pair(0, NidoraHttpClient::pinMismatchMessage()));
            // The request would carry the device token, so the check has to come before the first
            // byte is written.
            EXPECT_TRUE(server.received.isEmpty()) << "a request byte reached a refused server";
        }
    }
    // A wrong certificate means that a server did answer, so the search for a new address must not
    // start.
    EXPECT_EQ(rediscoveries, 0);
}

// The plain listener is there to notice a connection attempt. All five entry points, including the
// static probe and pairing calls, have to fail with the same message before opening a socket.
TEST(HttpClientTest, PlainHttpIsRefusedBeforeAnyConnection) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort());
    const auto refused = std::make_pair(0, NidoraHttpClient::httpsOnlyMessage());
    auto client = clientFor(url, identityA().certSha256);
    EXPECT_EQ(apiFailure(client->getJson(QStringLiteral("/api/years"))), refused);
    EXPECT_EQ(apiFailure(client->postJson(QStringLiteral("/api/auth/login"))), refused);
    EXPECT_EQ(apiFailure(client->getBytes(QStringLiteral("/api/templates/x"))), refused);
    EXPECT_EQ(apiFailure(NidoraHttpClient::probeServer(url)), refused);
    EXPECT_EQ(apiFailure(NidoraHttpClient::pairWithServer("c", "d", identityA().certSha256, "123456", url)), refused);
    // Lets the event loop handle a connection that may have come in; without this the next check
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(plain.hasPendingConnections());
}

TEST(HttpClientTest, ReplySizeAndStallLimits) {
    ScriptedTlsServer server(identityA());
    int rediscoveries = 0;
    auto client =
        clientFor(server.url(), identityA().certSha256, [&rediscoveries]() -> QCoro::Task<std::optional<QString>> {
            ++rediscoveries;
            co_return std::nullopt;
        });
    // The large body is 1502 bytes, 1500 letters and two quotes, so it exceeds this limit.
    client->setReplyLimit(1000);
    NidoraHttpClient::Timeouts t;
    // Shortened so that the stalled case ends after 300 ms without data.
    t.bodyStallMs = 300;
    client->setTimeouts(t);
    const QByteArray big = "\"" + QByteArray(1500, 'a') + "\"";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool close;
        std::pair<int, QString> failure;
    };
    // The first reply announces its length, the second does not, so its size shows only while it
    // is read; both keep their HTTP status. The third promises 50 bytes, sends 3 and leaves the
    // connection open, so nothing but the stall timer can end it, and the status is 0.
    const Case cases[] = {
        {"declared too large", httpReply(200, big), true, {200, NidoraHttpClient::tooLargeMessage()}},
        {"undeclared too large", httpReply(500, big, false), true, {500, NidoraHttpClient::tooLargeMessage()}},
        {"stalled body",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 50\r\n\r\n[1,",
         false,
         {0, QStringLiteral("Időtúllépés a ORMELA Főgép elérésekor (%1).").arg(server.url())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedTlsServer::Answer a{c.bytes, c.close};
        server.answer = [a](const QByteArray&) { return a; };
        const std::size_t before = server.requests.size();
        // A PUT is used because repeating it matters: once the request has been sent, the server
        // may already have acted on it.
        EXPECT_EQ(apiFailure(client->putJson(QStringLiteral("/api/children"), db::Json::object())), c.failure);
        EXPECT_EQ(server.requests.size(), before + 1) << "no retry after the request was sent";
    }
    EXPECT_EQ(rediscoveries, 0);

    // Probe and pairing replies are small by nature.
    const QByteArray probeBody = R"({"server_id":"s","pad":")" + QByteArray(70 * 1024, 'x') + "\"}";
    server.answer = [probeBody](const QByteArray&) {
        return ScriptedTlsServer::Answer{httpReply(200, probeBody, false), true};
    };
    EXPECT_EQ(apiFailure(NidoraHttpClient::probeServer(server.url())),
              std::make_pair(200, NidoraHttpClient::tooLargeMessage()));
    EXPECT_EQ(apiFailure(NidoraHttpClient::pairWithServer("c", "d", identityA().certSha256, "1", server.url())),
              std::make_pair(200, NidoraHttpClient::tooLargeMessage()));
}

// The reply claims the fingerprint "aa", but the result must hold the one of the certificate
// actually presented, since a server can write anything into its reply.
TEST(HttpClientTest, ProbeTakesTheFingerprintFromTheHandshake) {
    ScriptedTlsServer server(identityA());
    server.answer = [](const QByteArray&) {
        return ScriptedTlsServer::Answer{httpReply(200, R"({"server_id":"s-1","cert_sha256":"aa"})"), true};
    };
    const ServerProbeResult r = runSync(NidoraHttpClient::probeServer(server.url().mid(8) + QStringLiteral("/")));
    EXPECT_EQ(r.certSha256, identityA().certSha256);
    EXPECT_EQ(r.serverId, QStringLiteral("s-1"));
    // The reply names neither institution nor host, so the first gets a default and the second
    // comes from the address.
    EXPECT_EQ(r.institutionName, QStringLiteral("ORMELA Főgép"));
    EXPECT_EQ(r.hostName, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.baseUrl, server.url());
    // A probe runs before pairing, when there is no device token to send.
    EXPECT_FALSE(server.requests.back().toLower().contains("x-nidora-client-token"));
}

class HttpClientServerTest : public LanServerFixture {};

// Follows the order a new workstation needs: probe for the fingerprint, pair with the PIN for a
// device token, sign in for a session token, then call. Each step uses a value from the one
// before.
TEST_F(HttpClientServerTest, ProbePairSignInAndCall) {
    const QString url = QStringLiteral("https://127.0.0.1:%1").arg(port);
    const ServerProbeResult probe = runSync(NidoraHttpClient::probeServer(url));
    EXPECT_EQ(probe.certSha256, fingerprint);
    EXPECT_EQ(probe.serverId, QStringLiteral("srv-test"));

    // A wrong PIN gives 403 and doesn't spoil the correct attempt that follows.
    EXPECT_EQ(apiFailure(NidoraHttpClient::pairWithServer("ws-1", "Iroda", fingerprint, "000000", url)).first, 403);
    // The fingerprint in lower case and the PIN with spaces around it are both accepted, and the
    // result holds the fingerprint in its usual form.
    const ServerPairingResult pair =
        runSync(NidoraHttpClient::pairWithServer("ws-1", "Iroda", fingerprint.toLower(), " " + kPin + " ", url));
    EXPECT_EQ(pair.certSha256, fingerprint);
    EXPECT_FALSE(pair.clientPairToken.isEmpty());

    auto client = clientFor(url, fingerprint);
    // Replaces the client above, whose made-up token this server never issued, with one that has
    // the token from pairing.
    client = std::make_shared<NidoraHttpClient>(url, pair.clientPairToken, NidoraHttpClient::Rediscover(), fingerprint);
    // Pairing identifies the device, not a user, so the call is still refused until sign-in.
    EXPECT_EQ(apiFailure(client->getJson(QStringLiteral("/api/years"))).first, 401);
    db::Json login = db::Json::object();
    login["username"] = "admin";
    login["password"] = kTestAdminPassword.toStdString();
    const auto reply = runSync(client->postJson(QStringLiteral("/api/auth/login"), login));
    ASSERT_TRUE(reply && reply->is_object());
    client->setToken(QString::fromStdString((*reply)["token"].get<std::string>()));
    const auto years = runSync(client->getJson(QStringLiteral("/api/years")));
    ASSERT_TRUE(years.has_value());
    EXPECT_TRUE(years->is_array());
}

// When the connection fails, the client asks the rediscover function once and retries only if it
// gets a different, non-blank address. The new address then becomes the client's base URL.
TEST_F(HttpClientServerTest, RediscoveryRetriesOnceOnANewAddress) {
    const QString live = QStringLiteral("https://127.0.0.1:%1").arg(port);
    const QString dead = QStringLiteral("https://127.0.0.1:%1").arg(closedPort());
    struct Case {
        const char* name;
        std::optional<QString> found;
        bool succeeds;
    };
    // The trailing slash on the live address checks that a found address is normalised too, as
    // baseUrl is compared without it. The same address, no address and a blank one give no reason
    // to retry.
    const Case cases[] = {
        {"moved", live + "/", true},
        {"same address", dead, false},
        {"nothing found", std::nullopt, false},
        {"blank", QStringLiteral("  "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const std::optional<QString> found = c.found;
        auto client = clientFor(dead, fingerprint, [&calls, found]() -> QCoro::Task<std::optional<QString>> {
            ++calls;
            co_return found;
        });
        const auto failure = apiFailure(client->getJson(QStringLiteral("/api/health")));
        EXPECT_EQ(calls, 1);
        if (c.succeeds) {
            EXPECT_EQ(failure.first, -1) << failure.second.toStdString();
            EXPECT_EQ(client->baseUrl(), live);
        } else {
            EXPECT_EQ(failure.first, 0);
            // Without a retry the message names the old address and the base URL stays as it was.
            EXPECT_TRUE(failure.second.startsWith(QStringLiteral("Nem érhető el a ORMELA Főgép (%1). ").arg(dead)))
                << failure.second.toStdString();
            EXPECT_EQ(client->baseUrl(), dead);
        }
    }
    // A retry that fails again names the new address and does not rediscover a second time.
    const QString otherDead = QStringLiteral("https://127.0.0.1:%1").arg(closedPort());
    // Both addresses are dead here, so one call shows that the failed retry didn't start another
    // search.
    int calls = 0;
    auto client = clientFor(dead, fingerprint, [&calls, otherDead]() -> QCoro::Task<std::optional<QString>> {
        ++calls;
        co_return otherDead;
    });
    const auto failure = apiFailure(client->getJson(QStringLiteral("/api/health")));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failure.first, 0);
    EXPECT_TRUE(failure.second.contains(otherDead));
}
