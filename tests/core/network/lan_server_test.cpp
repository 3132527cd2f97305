/*
 * Sends requests over TLS to a running LAN server and checks pairing, sign-in, lockouts, sessions,
 * rights, save conflicts and the UDP beacon. A typical test pairs a device for its device token,
 * signs in with that for a bearer token, and sends both with later requests. Time-dependent tests
 * move the server's clock through clockOffsetSecs instead of waiting. State is set up or checked
 * directly through main, auth and server where a request would blur what is being tested.
 */
#include "core/network/lan_routes.h"
#include "core/network/network_errors.h"
#include "core/network/secure_random.h"
#include "lan_server_fixture.h"
#include "support/small_stack.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <map>

using namespace nidora;
using namespace nidora::test;

namespace {

// Both texts come with status 401, so the text is what tells a refused device token from a refused
// session.
const QString kDeviceText = QStringLiteral(
    "Ez a munkaállomás nincs párosítva (vagy eltávolították a Főgépről). Párosítsd újra a Hálózat beállításokban!");
const QString kSessionText = QStringLiteral("Lejárt munkamenet – kérjük, jelentkezz be újra.");

// The arguments are raw JSON, so a string brings its own quotes and a number can be sent bare; a
// null pointer leaves the member out. pairBody("482913", "\"b\"") gives
// {"pin":482913,"client_id":"b"}. The size test puts a comma only after an earlier member.
QByteArray pairBody(const char* pinJson, const char* clientIdJson, const char* deviceJson = nullptr) {
    QByteArray b = "{";
    if (pinJson) b += QByteArray("\"pin\":") + pinJson;
    if (clientIdJson) b += QByteArray(b.size() > 1 ? "," : "") + "\"client_id\":" + clientIdJson;
    if (deviceJson) b += QByteArray(b.size() > 1 ? "," : "") + "\"device_name\":" + deviceJson;
    return b + "}";
}

class LanServerTest : public LanServerFixture {
protected:
    // Asks the server object directly, so the list can be read without any token.
    std::vector<PairedClientInfo> paired() { return runSync(server->listPairedClients()); }
};

} // namespace

// The table fixes the order of the checks: open endpoints first, then the device token, then the
// session, and the route last. A caller without valid tokens therefore cannot learn which
// endpoints exist.
TEST_F(LanServerTest, PipelineOrderAndTexts) {
    const QString device = pairDevice(QStringLiteral("ws-1"));
    const QString bearer = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
    struct Case {
        const char* method;
        const char* target;
        bool withDevice;
        const char* authorization; // nullptr: none; "%": "Bearer " + token
        int status;
        QString error;
    };
    // The query is ignored when matching a path, but a trailing slash makes a different path,
    // which then needs a device. POST /api/health gives 401 without tokens and 404 with both. The
    // lower-case method is malformed even with both tokens. The default-admin query needs the
    // device token but no session.
    const Case cases[] = {
        {"GET", "/api/health?x=1", false, nullptr, 200, {}},
        {"GET", "/api/health/", false, nullptr, 401, kDeviceText},
        {"POST", "/api/health", false, nullptr, 401, kDeviceText},
        {"POST", "/api/health", true, "%", 404, QStringLiteral("Ismeretlen végpont: POST /api/health")},
        {"GET", "/api/pair", true, "%", 404, QStringLiteral("Ismeretlen végpont: GET /api/pair")},
        {"get", "/api/nincs", true, "%", 400, QStringLiteral("Hibás kérés.")},
        {"GET", "/api/years", true, nullptr, 401, kSessionText},
        {"GET", "/api/years", false, "%", 401, kDeviceText},
        {"GET", "/api/years", true, "%", 200, {}},
        {"GET", "/api/years", true, "bearer %", 200, {}},
        {"GET", "/api/years", true, "BEARER %", 200, {}},
        {"GET", "/api/years", true, "Bearer%", 401, kSessionText},
        {"GET", "/api/years", true, "Bearer nem-ismert", 401, kSessionText},
        {"GET", "/api/auth/default-admin", true, nullptr, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + (c.authorization ? c.authorization : ""));
        QList<QPair<QByteArray, QByteArray>> headers;
        if (c.withDevice) headers.append(QPair<QByteArray, QByteArray>("x-nidora-client-token", device.toUtf8()));
        if (c.authorization) {
            // A lone "%" first becomes "Bearer %", and then the token replaces the percent sign.
            // Other values keep their own scheme text, so letter case and a missing space can be
            // tested; "Bearer nem-ismert" has no percent sign and goes out as it stands.
            QByteArray a(c.authorization);
            if (a == "%") a = "Bearer %";
            a.replace("%", bearer.toUtf8());
            headers.append(QPair<QByteArray, QByteArray>("authorization", a));
        }
        const RawReply r = send(build(c.method, c.target, {}, headers));
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        EXPECT_TRUE(r.head.contains("Connection: close"));
        // A case written with {} holds a null string, meaning that no error text is expected.
        if (!c.error.isNull()) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
    const RawReply health = call("GET", "/api/health");
    const db::Json hj = health.json();
    // The names are compared as a sequence, so the order of the members in the reply is part of
    // what is tested.
    std::vector<std::string> keys;
    for (const auto& item : hj.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "app", "version", "server_id", "host_name", "institution_name",
                                              "cert_sha256", "pairing_required"}));
    EXPECT_EQ(hj["app"], "ORMELA");
    EXPECT_EQ(hj["version"], "v1.0.0 (Build 1)");
    EXPECT_EQ(hj["server_id"], "srv-test");
    EXPECT_EQ(hj["institution_name"], "DEMÓ intézmény");
    EXPECT_EQ(hj["cert_sha256"], fingerprint.toStdString());
    EXPECT_EQ(hj["pairing_required"], true);
    EXPECT_TRUE(health.head.contains("Content-Type: application/json; charset=utf-8"));
    EXPECT_EQ(call("GET", "/api/auth/default-admin", {}, device).body, R"({"hasDefault":true})");
}

TEST_F(LanServerTest, BodiesThatAreNotObjectsOrNotValid) {
    const QString device = pairDevice(QStringLiteral("ws-1"));
    const QString bearer = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
    struct Case {
        QByteArray body;
        int status;
        const char* errorPrefix;
    };
    // Null and blank bodies are accepted like the array. Broken JSON and the byte ff, which cannot
    // occur in UTF-8, fail with 500; the text after the prefix is left unchecked.
    const Case cases[] = {
        {"[1,2]", 200, nullptr}, // an array reads as {}: empty action and details
        {"null", 200, nullptr},
        {"  \n", 200, nullptr},
        {"{nem json", 500, "Szerverhiba: "},
        {"{\"action\":\"\xff\"}", 500, "Szerverhiba: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const RawReply r = call("POST", "/api/audit", c.body, device, bearer);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        if (c.errorPrefix) {
            EXPECT_TRUE(r.error().startsWith(QLatin1String(c.errorPrefix))) << r.body.toStdString();
        }
    }
}

// Nesting deep enough to overflow a small stack is refused as a malformed request, before anything
// writes the value back out, and the server serves the next request. The server runs on a thread with
// a small stack so that a recursion ends this test rather than a workstation's main machine.
TEST_F(LanServerTest, DeeplyNestedBodiesAreRefusedAndTheServerServesOn) {
    // The old server is stopped and destroyed first, so that its replacement can be made and
    // started inside the small-stack function.
    runSync(server->stop());
    server.reset();
    runOnSmallStack([this] {
        makeServer();
        start();
        // deep("pin", 2) gives {"pin":[[]],"client_id":"ws-1"}. The text is valid JSON at any
        // depth, so the nesting is the one thing that can be refused.
        const auto deep = [](const char* key, int levels) {
            return "{\"" + QByteArray(key) + "\":" + QByteArray("[").repeated(levels) +
                   QByteArray("]").repeated(levels) + ",\"client_id\":\"ws-1\"}";
        };
        // At 60027 bytes the body stays under the 64 KiB limit for unsigned requests; a larger one
        // would get 413 before its nesting mattered.
        const RawReply pairing = call("POST", "/api/pair", deep("pin", 30000)); // 60 KB, unauthenticated
        EXPECT_EQ(pairing.status, 400);
        EXPECT_EQ(pairing.error(), QStringLiteral("Hibás kérés."));
        const QString device = pairDevice(QStringLiteral("ws-1"));
        const QString bearer = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
        // This body is over the unsigned limit, so it needs both tokens to reach the JSON reader
        // at all.
        const RawReply audit = call("POST", "/api/audit", deep("action", 65000), device, bearer); // 130 KB
        EXPECT_EQ(audit.status, 400);
        EXPECT_EQ(audit.error(), QStringLiteral("Hibás kérés."));
        EXPECT_EQ(call("GET", "/api/years", {}, device, bearer).status, 200);
        // The server is taken down where it was made, before the small-stack function returns.
        runSync(server->stop());
        server.reset();
    });
}

TEST_F(LanServerTest, PairingCases) {
    // A null storedDevice marks a case in which no pairing may be stored.
    struct Case {
        const char* name;
        QByteArray body;
        QString serverPin;
        int status;
        QString error;
        const char* storedDevice;
    };
    // The PIN may have spaces around it or be a number, and a missing or blank device name is
    // stored as "Munkaállomás". An empty PIN on the server matches nothing, not even an empty PIN
    // from the client. The last case also has a wrong PIN, yet gets 400, so the client id is
    // checked before the PIN. The three wrong PINs come from one address and stay under the five
    // that would lock it.
    const Case cases[] = {
        {"spaces", pairBody("\"  482913 \"", "\"a\"", "\"Iroda\""), kPin, 200, {}, "Iroda"},
        {"number", pairBody("482913", "\"b\""), kPin, 200, {}, "Munkaállomás"},
        {"empty device name", pairBody("\"482913\"", "\"c\"", "\"  \""), kPin, 200, {}, "Munkaállomás"},
        {"wrong length", pairBody("\"48291\"", "\"d\""), kPin, 403,
         QStringLiteral("Hibás hálózati párosító kód (PIN)."), nullptr},
        {"other digits", pairBody("\"482914\"", "\"e\""), kPin, 403,
         QStringLiteral("Hibás hálózati párosító kód (PIN)."), nullptr},
        {"empty server PIN", pairBody("\"\"", "\"f\""), QString(), 403,
         QStringLiteral("Hibás hálózati párosító kód (PIN)."), nullptr},
        {"no client id", pairBody("\"482913\"", nullptr), kPin, 400, QStringLiteral("Hiányzó munkaállomás azonosító."),
         nullptr},
        {"blank client id", pairBody("\"000000\"", "\"   \""), kPin, 400,
         QStringLiteral("Hiányzó munkaállomás azonosító."), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is not rebuilt between cases; it takes the PIN from this field when a request
        // comes.
        pin = c.serverPin;
        const RawReply r = call("POST", "/api/pair", c.body);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        if (!c.error.isNull()) {
            EXPECT_EQ(r.error(), c.error);
        }
        if (c.storedDevice) {
            const db::Json j = r.json();
            EXPECT_EQ(j["client_pair_token"].get<std::string>().size(), 43u);
            EXPECT_EQ(j["server_id"], "srv-test");
            EXPECT_EQ(j["cert_sha256"], fingerprint.toStdString());
            // The pairing just made is expected at the end of the list. What it holds is the hash
            // of the token, which is compared with the hash of the token the client was given.
            const auto list = paired();
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.back().deviceName, QString::fromUtf8(c.storedDevice));
            EXPECT_EQ(list.back().lastIp, QStringLiteral("127.0.0.1"));
            EXPECT_EQ(list.back().tokenHash,
                      secure_random::tokenHash(QString::fromStdString(j["client_pair_token"].get<std::string>())));
        }
    }
    // One entry for each of the client ids a, b and c; the refused cases added none.
    EXPECT_EQ(paired().size(), 3u);
    const auto audit = runSync(auth->listAuditLogs());
    ASSERT_FALSE(audit.empty());
    // Nobody is signed in during pairing, so the entry is logged under "system", with the client's
    // address in its details.
    EXPECT_EQ(audit.front().details, QStringLiteral("Munkaállomás párosítva (127.0.0.1)"));
    EXPECT_EQ(audit.front().username, QStringLiteral("system"));
}

// Pairing again with a known client id replaces that entry instead of adding a second one.
TEST_F(LanServerTest, RepairingGivesANewTokenAndKeepsTheFirstPairingTime) {
    const QString first = pairDevice(QStringLiteral("ws-1"), QStringLiteral("Régi"));
    const QString pairedAt = paired().front().pairedAt;
    // Without the pause both pairings could fall in the same millisecond, and an overwritten
    // pairing time would go unnoticed.
    QTest::qWait(5);
    const QString second = pairDevice(QStringLiteral("ws-1"), QStringLiteral("Új"));
    ASSERT_EQ(paired().size(), 1u);
    EXPECT_EQ(paired().front().pairedAt, pairedAt);
    EXPECT_EQ(paired().front().deviceName, QStringLiteral("Új"));
    // The old token stops working as soon as the new one is given out, so a copy left on the
    // workstation is useless.
    EXPECT_EQ(call("GET", "/api/auth/default-admin", {}, first).status, 401);
    EXPECT_EQ(call("GET", "/api/auth/default-admin", {}, second).status, 200);
}

TEST_F(LanServerTest, WrongPinsLockOutOneAddressForFifteenMinutes) {
    const QHostAddress a(QStringLiteral("127.0.0.2"));
    const QHostAddress b(QStringLiteral("127.0.0.3"));
    // Sends from a chosen loopback address, since the lock is kept per address.
    const auto attempt = [&](const QHostAddress& from, const char* pinJson, const char* id) {
        return send(build("POST", "/api/pair", pairBody(pinJson, id)), from);
    };
    // A success clears the count.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt(a, "\"111111\"", "\"x\"").status, 403);
    // Four wrong PINs stand on either side of this success. Without the reset, the first wrong one
    // after it would be the fifth and would lock the address too early.
    EXPECT_EQ(attempt(a, "\"482913\"", "\"x\"").status, 200);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt(a, "\"111111\"", "\"x\"").status, 403);
    EXPECT_EQ(attempt(a, "\"111111\"", "\"x\"").status, 403); // the fifth wrong one locks
    // The right PIN is refused as well, so the lock is tested before the PIN is.
    const RawReply locked = attempt(a, "\"482913\"", "\"x\"");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.error(), QStringLiteral("Túl sok sikertelen párosítási kísérlet. Próbáld újra 15 perc múlva!"));
    EXPECT_EQ(attempt(b, "\"482913\"", "\"y\"").status, 200);
    // The lock lasts 900 seconds. At 895 it still holds and at 901 it is over, which also shows
    // that the attempt made at 895 did not extend it. The margin before the end leaves room for
    // the real time the test takes.
    clockOffsetSecs = 15 * 60 - 5;
    EXPECT_EQ(attempt(a, "\"482913\"", "\"x\"").status, 429);
    clockOffsetSecs = 15 * 60 + 1;
    EXPECT_EQ(attempt(a, "\"482913\"", "\"x\"").status, 200);
}

// Failed sign-ins lock one user name on one device; the lock doubles while the guessing goes on.
TEST_F(LanServerTest, FailedSignInsLockOneNameOnOneDevice) {
    const QString ws1 = pairDevice(QStringLiteral("ws-1"));
    const QString ws2 = pairDevice(QStringLiteral("ws-2"));
    addUser(QStringLiteral("kati"), UserRole::Clerk);
    // The times are offsets from the real clock, not waits between steps; the steps depend on each
    // other and must run in this order.
    struct Step {
        const char* name;
        qint64 atSecs;
        int device; // 1 or 2; 0 for the main machine's own sign-in screen
        const char* user;
        bool rightPassword;
        int status;
    };
    // Five failures at 0 s lock until 30 s, so 29 is refused and 31 is free. Five more at 31 s
    // lock for 60 s, until 91, so 90 is refused and 92 succeeds. That success resets the length:
    // the failures at 100 s lock until 130, and 131 is free, where a lock of 60 s would still
    // hold. Successes on the other device and on the main machine do not lift the first lock, and
    // " ADMIN " counts as the same name as "admin".
    const Step steps[] = {
        {"failure 1", 0, 1, "admin", false, 401},
        {"failure 2", 0, 1, "admin", false, 401},
        {"failure 3", 0, 1, "admin", false, 401},
        {"failure 4", 0, 1, "admin", false, 401},
        {"failure 5 locks for 30 s", 0, 1, "admin", false, 401},
        {"locked: the right password is not checked", 0, 1, "admin", true, 429},
        {"the same name from another device", 0, 2, "admin", true, 200},
        {"another name from the locked device", 0, 1, "kati", true, 200},
        {"the main machine's own screen", 0, 0, "admin", true, 200},
        {"still locked at 29 s, in other letter case", 29, 1, " ADMIN ", true, 429},
        {"free at 31 s: failure 1", 31, 1, "admin", false, 401},
        {"failure 2", 31, 1, "admin", false, 401},
        {"failure 3", 31, 1, "admin", false, 401},
        {"failure 4", 31, 1, "admin", false, 401},
        {"failure 5 locks for 60 s", 31, 1, "admin", false, 401},
        {"the second lock lasts 60 s", 90, 1, "admin", true, 429},
        {"a success after it", 92, 1, "admin", true, 200},
        {"after the success: failure 1", 100, 1, "admin", false, 401},
        {"failure 2", 100, 1, "admin", false, 401},
        {"failure 3", 100, 1, "admin", false, 401},
        {"failure 4", 100, 1, "admin", false, 401},
        {"failure 5 locks for 30 s again", 100, 1, "admin", false, 401},
        {"the success reset the doubling", 131, 1, "admin", true, 200},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        clockOffsetSecs = s.atSecs;
        const QString user = QString::fromUtf8(s.user);
        // The user name is trimmed and lower-cased here so that " ADMIN " still gets the
        // administrator's password.
        const QString password = s.rightPassword
                                     ? (user.trimmed().toLower() == QLatin1String("kati") ? QStringLiteral("Jelszo-123")
                                                                                          : kTestAdminPassword)
                                     : QStringLiteral("rossz-jelszo");
        // The main machine signs in through auth without a request; the result is turned into 200
        // or 401 to fit the table.
        if (s.device == 0) {
            EXPECT_EQ(runSync(auth->signIn(user, password)).has_value() ? 200 : 401, s.status);
            continue;
        }
        db::Json b = db::Json::object();
        b["username"] = user.toStdString();
        b["password"] = password.toStdString();
        const RawReply r =
            call("POST", "/api/auth/login", QByteArray::fromStdString(b.dump()), s.device == 1 ? ws1 : ws2);
        EXPECT_EQ(r.status, s.status) << r.body.toStdString();
        if (s.status == 429) {
            EXPECT_EQ(r.error(), QStringLiteral("Túl sok sikertelen bejelentkezés. Próbáld újra később!"));
        }
    }

    // Guesses sent side by side: only five reach the password check, however the answers interleave.
    const QByteArray guess = R"({"username":"kati","password":"rossz-jelszo"})";
    // All eight connections are ready before the first guess is written, so the requests overlap
    // instead of being answered one by one. The name kati has no earlier failures on this second
    // device, so its count starts at zero.
    std::vector<std::unique_ptr<PinnedClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<PinnedClient>(port, fingerprint));
        ASSERT_TRUE(clients.back()->connect());
    }
    for (auto& c : clients)
        c->write(build("POST", "/api/auth/login", guess, {{"x-nidora-client-token", ws2.toUtf8()}}));
    std::map<int, int> statuses;
    for (auto& c : clients) {
        c->waitClosed();
        ++statuses[c->reply().status];
    }
    // Each guess has to be counted before its password check ends. If failures were counted only
    // afterwards, more than five could pass the lock test together and the 401s would outnumber
    // five.
    EXPECT_EQ(statuses, (std::map<int, int>{{401, 5}, {429, 3}}));
}

// Twelve hours are 43200 seconds. The requests at 43100 and 86200 both succeed although the second
// is almost a day after sign-in, so each use starts the idle time again. A further 43201 seconds
// without use is one too many.
TEST_F(LanServerTest, SessionsExpireAfterTwelveIdleHoursAndDieWithTheServer) {
    const QString device = pairDevice(QStringLiteral("ws-1"));
    const QString bearer = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
    for (int step = 1; step <= 2; ++step) {
        clockOffsetSecs = step * 43100; // used within every 12 hours
        EXPECT_EQ(call("GET", "/api/years", {}, device, bearer).status, 200) << step;
    }
    clockOffsetSecs += 43201;
    const RawReply expired = call("GET", "/api/years", {}, device, bearer);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.error(), kSessionText);
    // The expired session is also removed from the server's memory, not just refused.
    EXPECT_EQ(server->bearerSessionCount(), 0u);

    clockOffsetSecs = 0;
    const QString again = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
    // The same server object is stopped and started again: its sessions are gone, while the
    // pairing survives and the device token still works.
    runSync(server->stop());
    start();
    EXPECT_EQ(call("GET", "/api/years", {}, device, again).status, 401);
    EXPECT_EQ(call("GET", "/api/auth/default-admin", {}, device).status, 200);
}

TEST_F(LanServerTest, BearerTokenWorksOnlyWithItsOwnDeviceAndCurrentRights) {
    const QString mine = pairDevice(QStringLiteral("ws-1"));
    const QString other = pairDevice(QStringLiteral("ws-2"));
    const QString userId = addUser(QStringLiteral("kati"), UserRole::Director);
    const QString bearer = signIn(mine, QStringLiteral("kati"), QStringLiteral("Jelszo-123"));
    EXPECT_EQ(call("GET", "/api/users", {}, mine, bearer).status, 200);
    // Both tokens are valid on their own, but the session belongs to ws-1. The session text shows
    // that the device check passed and the pairing of the two failed.
    const RawReply foreign = call("GET", "/api/years", {}, other, bearer);
    EXPECT_EQ(foreign.status, 401);
    EXPECT_EQ(foreign.error(), kSessionText);

    // The same bearer token is used after each change to the user, so role and active flag must be
    // looked up at request time, not remembered from sign-in.
    runSync(auth->updateUser(userId, QStringLiteral("Kati"), UserRole::Clerk, true)); // demoted
    const RawReply demoted = call("GET", "/api/users", {}, mine, bearer);
    EXPECT_EQ(demoted.status, 403);
    EXPECT_EQ(demoted.error(), QStringLiteral("Nincs jogosultság."));

    // The director role is given back in the same call, so the refusal that follows can come from
    // the inactive flag alone. An inactive user loses the session with 401, whereas missing rights
    // gave 403.
    runSync(auth->updateUser(userId, QStringLiteral("Kati"), UserRole::Director, false)); // deactivated
    const RawReply inactive = call("GET", "/api/years", {}, mine, bearer);
    EXPECT_EQ(inactive.status, 401);
    EXPECT_EQ(inactive.error(), kSessionText);
}

TEST_F(LanServerTest, SignInAndSignOut) {
    const QString device = pairDevice(QStringLiteral("ws-1"));
    const RawReply bad = call("POST", "/api/auth/login", R"({"username":"admin","password":"rossz"})", device);
    EXPECT_EQ(bad.status, 401);
    EXPECT_EQ(bad.error(), QStringLiteral("Hibás felhasználónév, jelszó vagy inaktív fiók."));
    // The password is pasted into the JSON text as it is, so it must hold no character that JSON
    // would need escaped.
    const RawReply ok =
        call("POST", "/api/auth/login",
             QByteArray(R"({"username":" ADMIN ","password":")") + kTestAdminPassword.toUtf8() + "\"}", device);
    ASSERT_EQ(ok.status, 200);
    const db::Json j = ok.json();
    EXPECT_EQ(j["user"]["username"], "admin");
    EXPECT_EQ(j["user"]["role"], "director");
    // Searching the whole body also catches any member whose name contains the word, such as a
    // hash of the password.
    EXPECT_FALSE(ok.body.contains("password"));
    const QString bearer = QString::fromStdString(j["token"].get<std::string>());
    EXPECT_EQ(call("POST", "/api/auth/logout", {}, device, bearer).body, R"({"ok":true})");
    // The device is still paired after signing out; it is the session that has ended.
    EXPECT_EQ(call("GET", "/api/years", {}, device, bearer).status, 401);
}

// Calls conflictReply directly, with no request involved. Comparing the body as bytes fixes the
// order of the members as well as their values.
TEST_F(LanServerTest, ConflictReplyKeepsItsMembersInOrder) {
    const LanReply withTime = conflictReply(OptimisticConflictException(QStringLiteral("child"), QStringLiteral("c1"),
                                                                        QStringLiteral("2025-01-01T00:00:00.000Z"),
                                                                        QStringLiteral("Ütközés.")));
    EXPECT_EQ(withTime.status, 409);
    EXPECT_EQ(withTime.body, QByteArray(R"({"conflict":true,"entityType":"child","entityId":"c1",)"
                                        R"("serverUpdatedAt":"2025-01-01T00:00:00.000Z","error":"Ütközés."})"));
    // An empty QString for the time becomes a JSON null; the member itself stays in its place.
    const LanReply without = conflictReply(
        OptimisticConflictException(QStringLiteral("child"), QStringLiteral("c1"), QString(), QStringLiteral("x")));
    EXPECT_TRUE(without.body.contains(R"("serverUpdatedAt":null,"error")"));
}

// A save that names an older update time than the stored one must be refused without changing the
// child or announcing a change.
TEST_F(LanServerTest, StaleChildSaveIsAConflictWithoutNotice) {
    const QString device = pairDevice(QStringLiteral("ws-1"));
    const QString bearer = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
    const QString id = runSync(main->createEmptyChild(2025));
    const auto stored = runSync(main->getChildAggregate(id))->child.updatedAt;
    // Creating the child may have left entries of its own; clearing them lets the later check
    // judge the save alone.
    mutations.clear();
    const QByteArray body = QByteArray(R"({"entry":{"id":")") + id.toUtf8() +
                            R"(","fullName":"Kovács Anna"},"expectedUpdatedAt":"1999-01-01T00:00:00Z"})";
    const RawReply r = call("PUT", "/api/children", body, device, bearer);
    EXPECT_EQ(r.status, 409);
    // The reply carries the stored update time, not the one the client sent, so the client can
    // tell which state it collided with.
    EXPECT_EQ(r.body, QByteArray(R"({"conflict":true,"entityType":"child","entityId":")") + id.toUtf8() +
                          R"(","serverUpdatedAt":")" + stored.toUtf8() +
                          R"(","error":"Időközben egy másik gépen már módosították ezt az adatlapot."})");
    EXPECT_TRUE(mutations.empty());
    // The name given at creation is still there, so nothing of the refused entry was written.
    EXPECT_EQ(runSync(main->getChildAggregate(id))->child.fullName, QStringLiteral("Új gyermek"));
}

// The six connections are opened first, then all requests are written, and only then are answers
// awaited. If pairings read the list and wrote it back without regard to one another, a later
// write would drop an earlier entry and the count would fall below six.
TEST_F(LanServerTest, OverlappingPairingsAndSignInsLoseNoEntry) {
    std::vector<std::unique_ptr<PinnedClient>> clients;
    for (int i = 0; i < 6; ++i) {
        auto c = std::make_unique<PinnedClient>(port, fingerprint);
        ASSERT_TRUE(c->connect());
        clients.push_back(std::move(c));
    }
    // The temporary byte array behind constData lives until the whole statement ends, and pairBody
    // has copied its text by then.
    for (int i = 0; i < 6; ++i)
        clients[std::size_t(i)]->write(
            build("POST", "/api/pair",
                  pairBody("\"482913\"", QByteArray("\"ws-" + QByteArray::number(i) + "\"").constData())));
    for (auto& c : clients) {
        ASSERT_TRUE(c->waitClosed());
        EXPECT_EQ(c->reply().status, 200);
    }
    EXPECT_EQ(paired().size(), 6u);
}

TEST_F(LanServerTest, TheBeaconAnnouncesTheListenerAndFollowsTheInstitutionName) {
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress(QStringLiteral("127.255.255.255")), 0));
    runSync(main->saveSetting(QStringLiteral("institution_name"), QStringLiteral("Kék Bölcsőde")));
    runSync(server->stop());
    // The server is built here by hand because the beacon needs options of its own, and these have
    // to be filled in before the constructor gets them. The old server is stopped first, as it is
    // destroyed only once the new one exists.
    NidoraLanServer::Options o;
    o.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    o.dataFolder = folder.path();
    o.beacon.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    o.beacon.udpPort = receiver.localPort();
    o.beacon.destinations = [] { return QStringList{QStringLiteral("127.255.255.255")}; };
    // A short interval keeps the waits for the next beacon brief.
    o.beacon.intervalMs = 50;
    server = std::make_unique<NidoraLanServer>(
        temp.db, main, auth, journal, QStringLiteral("srv-b"), [] { return QString(); }, ChangeCallback(), [] {}, o);
    start();
    db::Json beacon;
    // Reads all waiting datagrams and keeps the last, so beacons still carrying an old name are
    // passed over until the wanted one comes. Parsing without exceptions turns a broken datagram
    // into a value that is not an object, and the wait goes on. The last beacon stays in the outer
    // variable for the checks that follow.
    const auto heard = [&](const char* name) {
        return waitUntil([&] {
            while (receiver.hasPendingDatagrams()) {
                const QByteArray d = receiver.receiveDatagram().data();
                beacon = db::Json::parse(d.constBegin(), d.constEnd(), nullptr, false);
            }
            return beacon.is_object() && beacon["institution_name"] == name;
        });
    };
    ASSERT_TRUE(heard("Kék Bölcsőde"));
    EXPECT_EQ(beacon["server_id"], "srv-b");
    // The beacon must name the port and certificate of the listener just started, since a
    // workstation would connect with these.
    EXPECT_EQ(beacon["port"], port);
    EXPECT_EQ(beacon["cert_sha256"], fingerprint.toStdString());

    // A change made on the main machine's own screens passes through broadcastLocalChange.
    runSync(main->saveSetting(QStringLiteral("institution_name"), QStringLiteral("Napsugár")));
    // saveSetting goes to the store without passing through the server, so this call is what tells
    // the server that the name has changed.
    server->broadcastLocalChange(QStringLiteral("settings"), QStringLiteral("institution_name"),
                                 QStringLiteral("Főgép"));
    EXPECT_TRUE(heard("Napsugár"));
}
