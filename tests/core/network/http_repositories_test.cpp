/*
 * Runs the HTTP repositories over real NidoraHttpClient objects and checks both the request that
 * leaves and the value or exception that comes back. The first two tests put a scripted TLS server
 * behind the client: server.answer has to be set before a call, and server.requests is read after
 * it. The last test uses a full LAN server with two paired clients, so that one client's save
 * makes the other's copy stale. Within a test the client's token and the hook counters carry over
 * from step to step, so the order of the steps matters.
 */
#include "core/network/http_repositories.h"
#include "core/network/network_errors.h"
#include "core/network/nidora_http_client.h"
#include "lan_server_fixture.h"
#include "scripted_tls_server.h"

using namespace nidora;
using namespace nidora::test;

namespace {

// The local static is generated on first use and then shared. The scripted server presents this
// certificate and the client is given its certSha256, so both have to come from the same object; a
// second generated identity would not match.
const TlsIdentity& identity() {
    static const TlsIdentity id = TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-FOGEP"));
    return id;
}

// Cuts at the first CRLF and drops the protocol version, so "GET /api/years HTTP/1.1" compares as
// "GET /api/years". left() returns a new array, so the replace leaves the recorded request as it
// was.
QByteArray requestLine(const QByteArray& request) {
    return request.left(request.indexOf("\r\n")).replace(" HTTP/1.1", "");
}
// The 4 steps over the blank line's "\r\n\r\n". A request without a body ends right there and
// gives an empty array, which is what the GET cases expect.
QByteArray requestBody(const QByteArray& request) {
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

} // namespace

TEST(HttpRepositoriesTest, RequestsAndReadReplies) {
    ScriptedTlsServer server(identity());
    auto client = std::make_shared<NidoraHttpClient>(server.url(), QStringLiteral("pt"), NidoraHttpClient::Rediscover(),
                                                     identity().certSha256);
    // Set before the table for two reasons: the audit case sends nothing without a token, and the
    // check after the loop shows that failed sign-ins leave this very token in place.
    client->setToken(QStringLiteral("bearer"));
    HttpNidoraRepository main(client);
    HttpGroupJournalRepository journal(client);
    int signedIn = 0, signedOut = 0;
    ClientSessionHooks hooks;
    hooks.onSignedIn = [&signedIn](const AuthenticatedUser&) { ++signedIn; };
    hooks.onSignedOut = [&signedOut] { ++signedOut; };
    HttpAuthRepository auth(client, hooks);

    // One row is one call with its scripted reply and the exact request it must produce. Results
    // are turned into text so that one table can hold them all: an optional becomes "1" or "0" by
    // has_value(), a list usually becomes its size, and a call without a result gives an empty
    // string.
    struct Case {
        const char* name;
        std::function<QString()> run; // the result as text
        int status;
        QByteArray reply;
        QByteArray line; // method and target
        QByteArray body;
        QString result;
    };
    // Only four fields are set, and the two save cases expect exactly those four keys in "entry":
    // fields left unset are omitted from the body, not sent as null.
    auto child = db::ChildrenCompanion::insert("c1", "Kis Béla", "2026-01-01", "2026-01-02");
    const Case cases[] = {
        {"settings",
         [&] {
             // The reply mixes a string, a null and a number because all values must come back as
             // text: null reads as "" and 2 as "2", which gives "a=1,b=,c=2". The joined text also
             // fixes the order of the pairs.
             QStringList out;
             for (const auto& [k, v] : runSync(main.getSettings())) out << k + "=" + v;
             return out.join(",");
         },
         200, R"({"a":"1","b":null,"c":2})", "GET /api/settings", "", "a=1,b=,c=2"},
        {"save setting",
         [&] {
             runSync(main.saveSetting("k", "v"));
             return QString();
         },
         200, R"({"ok":true})", "PUT /api/settings", R"({"key":"k","value":"v"})", ""},
        {"references of an empty object", [&] { return QString::number(runSync(main.countNurseryReferences("n1"))); },
         200, "{}", "GET /api/nurseries/n1/references", "", "0"},
        {"references", [&] { return QString::number(runSync(main.countNurseryReferences("n1"))); }, 200,
         R"({"count":3.0})", "GET /api/nurseries/n1/references", "", "3"},
        {"restore reasons",
         [&] {
             // The reply body is empty here. A call whose result isn't needed must accept that and
             // not fail on parsing it.
             runSync(main.restoreDefaultEnrollmentReasons());
             return QString();
         },
         200, "", "POST /api/reasons/restore-defaults", "", ""},
        {"exemptions", [&] { return QString::number(runSync(main.getFeeExemptionReasons("x y")).size()); }, 200, "[]",
         "GET /api/exemptions?category=x%20y", "", "0"},
        {"streets ask for 20", [&] { return QString::number(runSync(main.searchStreets("Fő", 5)).size()); }, 200, "[1]",
         "GET /api/streets?q=F%C5%91&limit=20", "", "0"},
        {"years",
         [&] {
             // 2025.0 in the reply must read as the whole year 2025, just as the reference count
             // above accepts 3.0 as 3.
             QStringList out;
             for (int y : runSync(main.getAvailableYears())) out << QString::number(y);
             return out.join(",");
         },
         200, "[2026,2025.0]", "GET /api/years", "", "2026,2025"},
        {"enrollment book without nursery",
         [&] { return QString::number(runSync(main.listEnrollmentBook(2026, QString(), true)).size()); }, 200, "[]",
         "GET /api/enrollment-book?year=2026&onlyAdmitted=true", "", "0"},
        {"enrollment book of a nursery",
         [&] { return QString::number(runSync(main.listEnrollmentBook(2025, QString("n1"), false)).size()); }, 200,
         "[]", "GET /api/enrollment-book?year=2025&onlyAdmitted=false&nurseryId=n1", "", "0"},
        {"children, no filter", [&] { return QString::number(runSync(main.listChildren()).size()); }, 200, "[]",
         "GET /api/children", "", "0"},
        {"children, year and empty search",
         [&] {
             // The null search and status add no parameter at all, so only "year=2026" is left in
             // the query.
             ChildListFilter f(QString(), 2026, QString());
             return QString::number(runSync(main.listChildren(f)).size());
         },
         200, "[]", "GET /api/children?year=2026", "", "0"},
        {"children, all filters",
         [&] {
             // With all three set, the order is search, year, status, and "Béla" is
             // percent-encoded from its UTF-8 bytes as "B%C3%A9la".
             ChildListFilter f(QString("Béla"), 2025, QString("Felvett"));
             return QString::number(runSync(main.listChildren(f)).size());
         },
         200, "[]", "GET /api/children?search=B%C3%A9la&year=2025&status=Felvett", "", "0"},
        {"new child", [&] { return runSync(main.createEmptyChild(std::nullopt)); }, 200, R"({"id":"c9"})",
         "POST /api/children", R"({"year":null})", "c9"},
        {"overwrite child",
         [&] {
             // Without a second argument the body has no expectedUpdatedAt key, which makes this
             // the unconditional save.
             runSync(main.saveChild(child));
             return QString();
         },
         200, "{}", "PUT /api/children",
         R"({"entry":{"id":"c1","fullName":"Kis Béla","createdAt":"2026-01-01","updatedAt":"2026-01-02"}})", ""},
        {"checked child save",
         [&] {
             // The expected time travels beside "entry", not inside it. It is the version the
             // caller loaded, while the entry's own updatedAt is the one to be stored.
             runSync(main.saveChild(child, QString("2026-01-02")));
             return QString();
         },
         200, "{}", "PUT /api/children",
         R"({"entry":{"id":"c1","fullName":"Kis Béla","createdAt":"2026-01-01","updatedAt":"2026-01-02"},"expectedUpdatedAt":"2026-01-02"})",
         ""},
        {"missing child", [&] { return QString::number(runSync(main.getChildAggregate("c1")).has_value()); }, 404,
         R"({"error":"nincs"})", "GET /api/children/c1", "", "0"},
        {"child reasons",
         [&] {
             runSync(main.setChildReasons("c1", {"r1", "r2"}));
             return QString();
         },
         200, "{}", "PUT /api/children/c1/reasons", R"({"reasonIds":["r1","r2"]})", ""},
        {"wrong password", [&] { return QString::number(runSync(auth.signIn(" Admin", "x")).has_value()); }, 401,
         R"({"error":"Hibás"})", "POST /api/auth/login", R"({"username":" Admin","password":"x"})", "0"},
        {"empty token", [&] { return QString::number(runSync(auth.signIn("a", "b")).has_value()); }, 200,
         R"({"token":"","user":{}})", "POST /api/auth/login", R"({"username":"a","password":"b"})", "0"},
        {"password change is never forced",
         [&] {
             // The caller passes true, yet the body must say mustChangePassword false: the
             // argument does not reach the wire.
             runSync(auth.changePassword("u1", "Uj-Jelszo-1", true));
             return QString();
         },
         200, "{}", "PUT /api/users/u1/password", R"({"newPassword":"Uj-Jelszo-1","mustChangePassword":false})", ""},
        {"update user",
         [&] {
             // The role is sent as the lower-case text "clerk", not as the enum's number.
             runSync(auth.updateUser("u1", "Név", UserRole::Clerk, false));
             return QString();
         },
         200, "{}", "PUT /api/users/u1", R"({"fullName":"Név","role":"clerk","isActive":false})", ""},
        {"audit entry",
         [&] {
             // The std::nullopt argument leaves no key in the body, and the last argument, "c1",
             // is sent as entityId ahead of entityLabel. Bodies are compared byte for byte, so the
             // order of keys counts too.
             runSync(auth.logAudit("UPDATE", "child", "Kis Béla", "x", std::nullopt, QString("c1")));
             return QString();
         },
         200, "{}", "POST /api/audit",
         R"({"action":"UPDATE","entityType":"child","entityId":"c1","entityLabel":"Kis Béla","details":"x"})", ""},
        {"audit list asks for 500",
         [&] {
             // The caller's 7 is not sent; the request asks for limit=500 whatever the caller
             // wants. The remaining filters follow in the order username, action, query, which
             // differs from the order of the arguments.
             return QString::number(runSync(auth.listAuditLogs("q", QString("LOGIN"), QString("admin"), 7)).size());
         },
         200, "[]", "GET /api/audit?limit=500&username=admin&action=LOGIN&query=q", "", "0"},
        {"care orders without slot",
         [&] { return QString::number(runSync(journal.listCareOrderVersions("j1", 2)).size()); }, 200, "[]",
         "GET /api/journal/j1/care-orders", "", "0"},
        {"periodic without section",
         [&] { return QString::number(runSync(journal.listPeriodicRecords("j1", QString("a"))).size()); }, 200, "[]",
         "GET /api/journal/j1/periodic", "", "0"},
        {"daily sheet absent",
         [&] { return QString::number(runSync(journal.getDailySheet("j1", "2026-03-02", 2)).has_value()); }, 200,
         "null", "GET /api/journal/j1/daily-sheet?date=2026-03-02&slot=2", "", "0"},
        {"daily sheet 404",
         [&] { return QString::number(runSync(journal.getDailySheet("j1", "2026-03-02", 1)).has_value()); }, 404, "",
         "GET /api/journal/j1/daily-sheet?date=2026-03-02&slot=1", "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = httpReply(c.status, c.reply);
        // The reply is captured by value because the lambda stays installed in the server after
        // this round's local variable is gone.
        server.answer = [bytes](const QByteArray&) { return ScriptedTlsServer::Answer{bytes, true}; };
        // The number of requests so far lets the check below demand exactly one new request, so
        // back() is surely the one this case sent and not a leftover from an earlier case.
        const std::size_t before = server.requests.size();
        // An exception is recorded as a failure of this case only, so its request is still checked
        // and the remaining cases still run.
        try {
            EXPECT_EQ(c.run(), c.result);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        ASSERT_EQ(server.requests.size(), before + 1);
        EXPECT_EQ(requestLine(server.requests.back()).toStdString(), c.line.toStdString());
        EXPECT_EQ(requestBody(server.requests.back()).toStdString(), c.body.toStdString());
    }
    // Both sign-in cases ended without a user, one by a 401 and one by a 200 with an empty token.
    // Neither may run the signed-in hook or replace the token.
    EXPECT_EQ(signedIn, 0);
    EXPECT_EQ(client->token(), QString("bearer"));

    // A list reply that is not an array is a type error; a year that is not a number too.
    server.answer = [](const QByteArray&) { return ScriptedTlsServer::Answer{httpReply(200, "{}"), true}; };
    EXPECT_THROW(runSync(main.getNurseries()), AppError);
    server.answer = [](const QByteArray&) { return ScriptedTlsServer::Answer{httpReply(200, R"(["2026"])"), true}; };
    EXPECT_THROW(runSync(main.getAvailableYears()), AppError);

    // Sign-out ends the session even when the main machine refuses, and logging stops with the token.
    server.answer = [](const QByteArray&) { return ScriptedTlsServer::Answer{httpReply(500, ""), true}; };
    // Counted only now, after the two type-error calls, so the sums below cover nothing but the
    // sign-out steps.
    const std::size_t before = server.requests.size();
    runSync(auth.signOutRemote());
    EXPECT_EQ(server.requests.size(), before + 1);
    EXPECT_EQ(requestLine(server.requests.back()), "POST /api/auth/logout");
    EXPECT_FALSE(client->token().has_value());
    EXPECT_EQ(signedOut, 1);
    // The token is gone, so neither this call nor the second sign-out may send a request: the
    // count stays at before + 1. The second sign-out still runs the hook, which brings signedOut
    // to 2.
    runSync(auth.logAudit("LOGOUT", "user", "admin", ""));
    runSync(auth.signOutRemote());
    EXPECT_EQ(server.requests.size(), before + 1);
    EXPECT_EQ(signedOut, 2);
}

// How the two sign-ins read the main machine's refusals: the sign-in screen's reads every 401 as
// a failed sign-in; a sign-in again sets a removed workstation apart, since no password mends it.
// Neither touches the token the client holds, and any other failure reaches the caller as it came.
TEST(HttpRepositoriesTest, SignInAgainSetsARemovedWorkstationApart) {
    ScriptedTlsServer server(identity());
    auto client = std::make_shared<NidoraHttpClient>(server.url(), QStringLiteral("pt"), NidoraHttpClient::Rediscover(),
                                                     identity().certSha256);
    int signedIn = 0;
    ClientSessionHooks hooks;
    hooks.onSignedIn = [&signedIn](const AuthenticatedUser&) { ++signedIn; };
    HttpAuthRepository auth(client, hooks);
    // None means the task finished normally without a user; the other two are exceptions. Refused
    // is SignInRefused and Failure is a NetworkApiException.
    enum class Outcome { None, Refused, Failure };
    struct Case {
        const char* name;
        int status;
        QString message;
        Outcome first; // signIn
        Outcome again; // signInAgain
    };
    // The two 401 rows differ only in their message, so signInAgain has to decide by the text: the
    // bad-credentials message gives None, this one gives Refused. signIn gives None for both.
    const QString device = QStringLiteral("Ez a munkaállomás nincs párosítva (vagy eltávolították a Főgépről). "
                                          "Párosítsd újra a Hálózat beállításokban!");
    const Case cases[] = {
        {"wrong password or inactive account", 401, NidoraHttpClient::badCredentialsMessage(), Outcome::None,
         Outcome::None},
        {"removed workstation", 401, device, Outcome::None, Outcome::Refused},
        {"too many attempts", 429, QStringLiteral("Túl sok sikertelen bejelentkezés. Próbáld újra később!"),
         Outcome::Failure, Outcome::Failure},
    };
    // Takes the task by value and moves it into runSync, since a task is run once. The message is
    // written to "told" only when an exception is caught; an exception of another type passes
    // through and fails the test.
    const auto outcomeOf = [&](QCoro::Task<std::optional<AuthenticatedUser>> task, QString& told) {
        try {
            EXPECT_FALSE(runSync(std::move(task)).has_value());
            return Outcome::None;
        } catch (const SignInRefused& e) {
            told = e.message();
            return Outcome::Refused;
        } catch (const NetworkApiException& e) {
            told = e.message();
            return Outcome::Failure;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, so the token check at the end of the round speaks for this case
        // alone.
        client->setToken(QStringLiteral("old"));
        db::Json body = db::Json::object();
        body["error"] = c.message.toStdString();
        const QByteArray bytes = httpReply(c.status, QByteArray::fromStdString(body.dump()));
        // One answer serves both sign-ins of the round, so any difference in outcome comes from
        // the method called and not from the reply.
        server.answer = [bytes](const QByteArray&) { return ScriptedTlsServer::Answer{bytes, true}; };
        QString told;
        EXPECT_EQ(outcomeOf(auth.signIn(QStringLiteral("kati"), QStringLiteral("x")), told), c.first);
        // With None nothing was thrown and there is no message to compare. Otherwise the server's
        // text must arrive unchanged.
        if (c.first != Outcome::None) EXPECT_EQ(told, c.message);
        // Without this, a message left by signIn could satisfy the check on signInAgain.
        told.clear();
        EXPECT_EQ(outcomeOf(auth.signInAgain(QStringLiteral("kati"), QStringLiteral("x")), told), c.again);
        if (c.again != Outcome::None) EXPECT_EQ(told, c.message);
        EXPECT_EQ(client->token(), QStringLiteral("old"));
        EXPECT_EQ(signedIn, 0);
    }
}

class HttpRepositoriesServerTest : public LanServerFixture {
protected:
    // Pairs the device first, because the client's constructor takes the result, then signs in as
    // admin. The repository is local and ends with this function; the session lives on in the
    // returned client, so other repositories can be built on it. The counter is held by reference
    // and must outlive the call. EXPECT is used because ASSERT cannot return from a function that
    // has a result.
    std::shared_ptr<NidoraHttpClient> signedInClient(const QString& clientId, int& signedIn) {
        const QString url = QStringLiteral("https://127.0.0.1:%1").arg(port);
        auto c =
            std::make_shared<NidoraHttpClient>(url, pairDevice(clientId), NidoraHttpClient::Rediscover(), fingerprint);
        ClientSessionHooks hooks;
        hooks.onSignedIn = [&signedIn](const AuthenticatedUser&) { ++signedIn; };
        HttpAuthRepository a(c, hooks);
        const auto user = runSync(a.signIn(QStringLiteral("admin"), kTestAdminPassword));
        EXPECT_TRUE(user.has_value());
        return c;
    }
};

TEST_F(HttpRepositoriesServerTest, ConflictRoundTrip) {
    int signedIn = 0;
    auto first = signedInClient(QStringLiteral("ws-1"), signedIn);
    auto second = signedInClient(QStringLiteral("ws-2"), signedIn);
    EXPECT_EQ(signedIn, 2);
    HttpNidoraRepository a(first), b(second);
    // Both clients load the child before either one saves, so both hold the same updatedAt. That
    // shared starting point is what makes the second save stale.
    const QString id = runSync(a.createEmptyChild(2026));
    const auto loadedA = runSync(a.getChildAggregate(id));
    const auto loadedB = runSync(b.getChildAggregate(id));
    ASSERT_TRUE(loadedA && loadedB);
    EXPECT_EQ(runSync(a.listChildren()).size(), 1u);

    auto editA = db::ChildrenCompanion::insert(id, "Első Gép", loadedA->child.createdAt, "2030-01-01T00:00:00.000Z");
    // The expected time still matches the stored one, so this save goes through and the stored
    // updatedAt becomes 2030-01-01.
    runSync(a.saveChild(editA, loadedA->child.updatedAt));
    auto editB = db::ChildrenCompanion::insert(id, "Második Gép", loadedB->child.createdAt, "2030-01-02T00:00:00.000Z");
    try {
        // B still expects the time from before A's save, so the server must refuse and leave A's
        // version in place.
        runSync(b.saveChild(editB, loadedB->child.updatedAt));
        ADD_FAILURE() << "expected a conflict";
    } catch (const OptimisticConflictException& e) {
        // The conflict has to survive the trip over HTTP with its details: which entity, the time
        // A stored, and the same message that the local repository gives.
        EXPECT_EQ(e.entityType(), QStringLiteral("child"));
        EXPECT_EQ(e.entityId(), id);
        EXPECT_EQ(e.serverUpdatedAt(), QStringLiteral("2030-01-01T00:00:00.000Z"));
        EXPECT_EQ(e.message(), LocalNidoraRepository::conflictMessage());
    }
    // The overwrite the conflict dialog offers: no expected time.
    runSync(b.saveChild(editB));
    // Read through the other client, which shows that the overwrite reached the server.
    EXPECT_EQ(runSync(a.getChildAggregate(id))->child.fullName, QStringLiteral("Második Gép"));
    runSync(a.softDeleteChild(id));
    EXPECT_FALSE(runSync(b.getChildAggregate(id)).has_value());
}
