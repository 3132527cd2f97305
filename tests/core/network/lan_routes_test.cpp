/*
 * Sends raw HTTPS requests to the fixture's main machine and checks the status, the error text and
 * what each request leaves behind. SetUp pairs one device and signs in users of different roles,
 * and as() turns a role into the matching headers. One test runs a table of routes against every
 * role, while the others look at special input, template file names and the exact JSON sent.
 * Effects are read from the repositories, the data folder and the fixture's list of mutations, so
 * a reply with status 200 is not taken as proof by itself.
 */
#include "core/network/lan_routes.h"
#include "core/network/network_serializers.h"
#include "core/utils/hu_date_utils.h"
#include "lan_server_fixture.h"

#include <QDir>
#include <QFile>

using namespace nidora;
using namespace nidora::test;

namespace {

// Inactive has the Director role but a disabled account, and NoSession comes from a paired device
// without a user token. Both must fail whatever the route allows.
enum class Who { Director, Clerk, Viewer, Inactive, NoSession };
// The permission a row expects. None admits any signed-in user and Write refuses the viewer.
// Delete and Admin admit only the director and differ in the text a clerk gets. Director also
// admits only the director, but gives clerk and viewer one common text.
enum class Guard { None, Write, Delete, Admin, Director };

const QString kSessionText = QStringLiteral("Lejárt munkamenet – kérjük, jelentkezz be újra.");

class LanRoutesTest : public LanServerFixture {
protected:
    // The database is new for each test, so users, tokens and children are made again each time.
    // Pairing comes first because every sign-in has to carry the device's token.
    void SetUp() override {
        LanServerFixture::SetUp();
        device = pairDevice(QStringLiteral("ws-1"), QStringLiteral("Iroda-gép"));
        addUser(QStringLiteral("clerk"), UserRole::Clerk);
        addUser(QStringLiteral("viewer"), UserRole::Viewer);
        const QString inactiveId = addUser(QStringLiteral("gone"), UserRole::Director);
        tokens[Who::Director] = signIn(device, QStringLiteral("admin"), kTestAdminPassword);
        tokens[Who::Clerk] = signIn(device, QStringLiteral("clerk"), QStringLiteral("Jelszo-123"));
        tokens[Who::Viewer] = signIn(device, QStringLiteral("viewer"), QStringLiteral("Jelszo-123"));
        // This user signs in while still active and is disabled on the next line. The other order
        // would leave no token to test with.
        tokens[Who::Inactive] = signIn(device, QStringLiteral("gone"), QStringLiteral("Jelszo-123"));
        runSync(auth->updateUser(inactiveId, QStringLiteral("gone"), UserRole::Director, false));
        // A separate user that never signs in, so changing its password and role in the route
        // table cannot disturb the sessions the other rows use.
        targetUser = addUser(QStringLiteral("target"), UserRole::Viewer);
        child = runSync(main->createEmptyChild(2025));
        // The table deletes this child, while later rows still read and save the other one.
        doomedChild = runSync(main->createEmptyChild(2025));
    }

    // The device token is sent for every role, NoSession included, so a 401 here is about the
    // user's session and not about a missing pairing.
    RawReply as(Who who, const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) {
        const std::optional<QString> bearer =
            who == Who::NoSession ? std::nullopt : std::optional<QString>(tokens[who]);
        return call(method, target, body, device, bearer);
    }

    QString device;
    std::map<Who, QString> tokens;
    QString targetUser;
    QString child;
    QString doomedChild;
};

QByteArray stamp() {
    // The hand-written JSON bodies need their time stamps in the same UTC text form the
    // application itself writes.
    return HuDateUtils::nowUtcIso().toUtf8();
}

} // namespace

// The rows share one database and run from top to bottom, so they build on each other: nursery n1
// is saved, asked for its references and then deleted. A new row has to go after those that create
// what it needs and before those that remove it.
TEST_F(LanRoutesTest, EveryRouteAgainstEveryRole) {
    const QByteArray now = stamp();
    const QByteArray c = child.toUtf8();
    struct Route {
        QByteArray method;
        QByteArray target;
        QByteArray body;
        Guard guard;
        // This need not be 200. A row for something that does not exist expects 404, which still
        // shows that the role got past the permission check.
        int okStatus; // what a permitted role receives
    };
    const Route routes[] = {
        {"GET", "/api/users", {}, Guard::Director, 200},
        {"POST", "/api/users", R"({"username":"uj","fullName":"Új Ember","role":"clerk","password":"Jelszo-9"})",
         Guard::Admin, 200},
        {"PUT", "/api/users/" + targetUser.toUtf8() + "/password", R"({"newPassword":"Masik-1"})", Guard::Admin, 200},
        {"PUT", "/api/users/" + targetUser.toUtf8(), R"({"fullName":"Cél","role":"viewer"})", Guard::Admin, 200},
        {"POST", "/api/audit", R"({"action":"PRINT","details":"Nyomtatás"})", Guard::None, 200},
        {"GET", "/api/audit?limit=5", {}, Guard::Director, 200},
        {"GET", "/api/settings", {}, Guard::None, 200},
        {"PUT", "/api/settings", R"({"key":"institution_name","value":"Kék Bölcsőde"})", Guard::Admin, 200},
        {"GET", "/api/templates/enrollment_clause", {}, Guard::None, 404},
        {"PUT", "/api/templates/agreement_main", "%PDF-1.4", Guard::Admin, 200},
        {"DELETE", "/api/templates/agreement_main", {}, Guard::Admin, 200},
        {"GET", "/api/nurseries", {}, Guard::None, 200},
        {"PUT", "/api/nurseries",
         R"({"id":"n1","name":"Napsugár","address":"Fő utca 1.","createdAt":")" + now + R"(","updatedAt":")" + now +
             "\"}",
         Guard::Admin, 200},
        {"GET", "/api/nurseries/n1/references", {}, Guard::None, 200},
        {"DELETE", "/api/nurseries/n1", {}, Guard::Admin, 200},
        {"GET", "/api/reasons", {}, Guard::None, 200},
        {"PUT", "/api/reasons",
         R"({"id":"r1","title":"Munkavállalás","sortOrder":1,"createdAt":")" + now + R"(","updatedAt":")" + now + "\"}",
         Guard::Admin, 200},
        {"POST", "/api/reasons/restore-defaults", {}, Guard::Admin, 200},
        {"DELETE", "/api/reasons/r1", {}, Guard::Admin, 200},
        {"GET", "/api/exemptions?category=care", {}, Guard::None, 200},
        {"PUT", "/api/exemptions",
         R"({"id":"e1","category":"meal","title":"Rendszeres","sortOrder":1,"createdAt":")" + now +
             R"(","updatedAt":")" + now + "\"}",
         Guard::Admin, 200},
        {"POST", "/api/exemptions/restore-defaults", {}, Guard::Admin, 200},
        {"DELETE", "/api/exemptions/e1", {}, Guard::Admin, 200},
        {"GET", "/api/streets?q=a&limit=x", {}, Guard::None, 200},
        {"GET", "/api/years", {}, Guard::None, 200},
        {"GET", "/api/enrollment-book?onlyAdmitted=0", {}, Guard::None, 200},
        {"GET", "/api/children?search=%C3%BAj", {}, Guard::None, 200},
        {"POST", "/api/children", R"({"year":2024.7})", Guard::Write, 200},
        {"PUT", "/api/children",
         R"({"entry":{"id":")" + c + R"(","fullName":"Kiss Anna","createdAt":")" + now + R"(","updatedAt":")" + now +
             R"("},"expectedUpdatedAt":null})",
         Guard::Write, 200},
        {"GET", "/api/children/" + c, {}, Guard::None, 200},
        {"GET", "/api/children/nincs-ilyen", {}, Guard::None, 404},
        {"DELETE", "/api/children/" + doomedChild.toUtf8(), {}, Guard::Delete, 200},
        {"PUT", "/api/children/" + c + "/reasons", R"({"reasonIds":[]})", Guard::Write, 200},
        {"PUT", "/api/guardians",
         R"({"id":"g1","childId":")" + c + R"(","fullName":"Kiss Éva","actsInAgreement":true,"createdAt":")" + now +
             R"(","updatedAt":")" + now + "\"}",
         Guard::Write, 200},
        {"DELETE", "/api/guardians/g1", {}, Guard::Write, 200},
        {"PUT", "/api/enrollments",
         R"({"id":"en1","childId":")" + c + R"(","createdAt":")" + now + R"(","updatedAt":")" + now + "\"}",
         Guard::Write, 200},
        {"PUT", "/api/fees",
         R"({"id":"f1","childId":")" + c + R"(","mealFeeNet":100,"careFee":0,"createdAt":")" + now +
             R"(","updatedAt":")" + now + "\"}",
         Guard::Write, 200},
        {"DELETE", "/api/fees/f1", {}, Guard::Write, 200},
        {"GET", "/api/journal/journals", {}, Guard::None, 200},
        {"GET", "/api/journal/journals/nincs", {}, Guard::None, 404},
        {"DELETE", "/api/journal/journals/nincs", {}, Guard::Delete, 200},
        {"DELETE", "/api/journal/care-orders/nincs", {}, Guard::Write, 200},
        {"GET", "/api/journal/j1/children", {}, Guard::None, 200},
        {"GET", "/api/journal/j1/daily-sheet", {}, Guard::None, 404},
        {"GET", "/api/journal/j1/periodic?section=x", {}, Guard::None, 200},
    };
    // The director comes first, so a permitted change is already made when the others try. The
    // clerk's DELETE of guardian g1 thus finds it gone and must still get 200.
    const Who everyone[] = {Who::Director, Who::Clerk, Who::Viewer, Who::Inactive, Who::NoSession};
    for (const Route& r : routes) {
        for (const Who who : everyone) {
            // The role appears as its number in the enum, so a failure "as 2" is the viewer.
            SCOPED_TRACE((r.method + " " + r.target).toStdString() + " as " + std::to_string(int(who)));
            const RawReply reply = as(who, r.method, r.target, r.body);
            // Works out the expected answer from role and guard. For the DELETE of a child the
            // director gets 200, the clerk 403 with the text on deleting, the viewer 403 with the
            // text on editing, and the last two roles 401.
            int status = r.okStatus;
            QString error;
            if (who == Who::Inactive || who == Who::NoSession) {
                // The session is checked before any permission, so this holds even for routes with
                // Guard::None and for a user whose role would be high enough.
                status = 401;
                error = kSessionText;
            } else if (r.guard == Guard::Director && who != Who::Director) {
                status = 403;
                error = QStringLiteral("Nincs jogosultság.");
            } else if (r.guard != Guard::None && r.guard != Guard::Director && who == Who::Viewer) {
                // A viewer gets this text on Delete and Admin routes too, because the general
                // right to edit is refused before the narrower rights are looked at.
                status = 403;
                error = QStringLiteral("Nincs szerkesztési jogosultságod ehhez a művelethez.");
            } else if (who == Who::Clerk && r.guard == Guard::Delete) {
                status = 403;
                error = QStringLiteral("Törléshez Intézményvezetői jogosultság szükséges.");
            } else if (who == Who::Clerk && r.guard == Guard::Admin) {
                status = 403;
                error = QStringLiteral("Ehhez a művelethez Intézményvezetői jogosultság szükséges.");
            }
            EXPECT_EQ(reply.status, status) << reply.body.left(300).toStdString();
            // The text is compared only for refusals by session or role. The 404 rows leave error
            // empty; some of their texts are checked in ListsAndAggregatesTravelInTheirWireForm.
            if (!error.isEmpty()) {
                EXPECT_EQ(reply.error(), error);
            }
        }
    }
}

TEST_F(LanRoutesTest, InputCases) {
    // Every request here is sent as director, so a refusal comes from the input and not from the
    // role.
    const auto director = [this](const QByteArray& m, const QByteArray& t, const QByteArray& b = {}) {
        return as(Who::Director, m, t, b);
    };
    // Saved through the repository and not through the route, which refuses these keys. The checks
    // below need real values that could leak or be overwritten.
    runSync(main->saveSetting(QStringLiteral("cloud_backup_recovery_key"), QStringLiteral("titok")));
    runSync(main->saveSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true")));

    // Settings only the main machine changes, and never sends.
    for (const char* key : {"network_paired_clients", "cloud_backup_enabled", "cloud_backup_x"}) {
        SCOPED_TRACE(key);
        // The key cloud_backup_x was never saved, so the refusal must go by the name and not by
        // whether the setting exists.
        const RawReply r = director("PUT", "/api/settings", QByteArray(R"({"key":")") + key + R"(","value":"[]"})");
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.error(), QStringLiteral("Ez a rendszerbeállítás csak a Főgépről módosítható."));
    }
    // The refused request carried "[]"; the old value shows that it was turned away before
    // anything was written.
    EXPECT_EQ(runSync(main->getSettings()).value(QStringLiteral("cloud_backup_enabled")), QStringLiteral("true"));
    const db::Json settings = director("GET", "/api/settings").json();
    EXPECT_FALSE(settings.contains("network_paired_clients"));
    EXPECT_FALSE(settings.contains("cloud_backup_recovery_key"));
    // A key closed to writing is not always hidden: this one is still sent, while the recovery key
    // is left out.
    EXPECT_EQ(settings["cloud_backup_enabled"], "true");

    // The user list carries no hashes.
    const RawReply users = director("GET", "/api/users");
    for (const db::Json& u : users.json()) EXPECT_EQ(u["passwordHash"], "");

    // An audit entry from a workstation names the device.
    mutations.clear();
    EXPECT_EQ(director("POST", "/api/audit", R"({"action":"PRINT","details":""})").status, 200);
    // The newest entry comes first in the log. Without details the device name stands alone; with
    // "PDF" it follows after a space, giving "PDF [Iroda-gép]".
    EXPECT_EQ(runSync(auth->listAuditLogs()).front().details, QStringLiteral("[Iroda-gép]"));
    EXPECT_EQ(director("POST", "/api/audit", R"({"action":"PRINT","details":"PDF"})").status, 200);
    EXPECT_EQ(runSync(auth->listAuditLogs()).front().details, QStringLiteral("PDF [Iroda-gép]"));
    EXPECT_EQ(runSync(auth->listAuditLogs()).front().username, QStringLiteral("admin"));
    // Writing to the audit log is not a change other machines have to hear about, so it adds no
    // mutation.
    EXPECT_TRUE(mutations.empty());

    // A save without "entry" fails and writes nothing.
    const RawReply noEntry = director("PUT", "/api/children", R"({"expectedUpdatedAt":null})");
    // A body that parses but lacks a needed part ends as a 500 with a fixed prefix, and the
    // connection still gets a proper JSON error.
    EXPECT_EQ(noEntry.status, 500);
    EXPECT_TRUE(noEntry.error().startsWith(QStringLiteral("Szerverhiba: ")));
    EXPECT_TRUE(mutations.empty());

    // One notice per write, with the raw template id.
    EXPECT_EQ(director("PUT", "/api/templates/annex5.income", "%PDF").status, 200);
    // The dot is dropped for the file name, so annex5.income is stored as annex5income.pdf. The
    // notice below keeps the id as it was sent, and a GET with that same id finds the file again.
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("templates/annex5income.pdf"))));
    // An assert and not an expect, because the next lines index the first element.
    ASSERT_EQ(mutations.size(), 1u);
    EXPECT_EQ(mutations[0].first, QStringLiteral("template"));
    EXPECT_EQ(mutations[0].second, QStringLiteral("annex5.income"));
    EXPECT_EQ(director("GET", "/api/templates/annex5.income").body, QByteArray("%PDF"));
    EXPECT_EQ(director("GET", "/api/templates/annex5.income").head.contains("Content-Type: application/pdf"), true);
}

TEST_F(LanRoutesTest, TemplateIdsStayInsideTheTemplatesFolder) {
    const QDir root(folder.path());
    struct Case {
        QByteArray target;
        const char* file; // relative to the data folder
    };
    // The id is decoded first and then loses its dots, slashes and backslashes. For example
    // a%2Fb%5Cc becomes a/b\c and then abc, and ../../nidora becomes nidora, so every file lands
    // directly in templates.
    const Case cases[] = {
        {"/api/templates/../x", "templates/x.pdf"},
        {"/api/templates/%2e%2e%2fx", "templates/x.pdf"},
        {"/api/templates/%2e%2e%2f%2e%2e%2fnidora", "templates/nidora.pdf"},
        {"/api/templates/a%2Fb%5Cc", "templates/abc.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // The fixture sends the target as written, so the ".." reaches the server without a client
        // tidying the path first.
        EXPECT_EQ(as(Who::Director, "PUT", c.target, "%PDF-x").status, 200);
        EXPECT_TRUE(QFile::exists(root.filePath(QLatin1String(c.file))));
        // The same target has to lead to the same file when deleting; the cases before it also
        // leave x.pdf free for the next one.
        EXPECT_EQ(as(Who::Director, "DELETE", c.target).status, 200);
        EXPECT_FALSE(QFile::exists(root.filePath(QLatin1String(c.file))));
    }
    // Looks only at files directly in the data folder, where one step up from templates would have
    // put them.
    const QStringList outside = root.entryList(QDir::Files);
    EXPECT_TRUE(outside.filter(QStringLiteral(".pdf")).isEmpty()) << outside.join(',').toStdString();
}

TEST_F(LanRoutesTest, ListsAndAggregatesTravelInTheirWireForm) {
    const db::Json agg = as(Who::Viewer, "GET", "/api/children/" + child.toUtf8()).json();
    std::vector<std::string> keys;
    for (const auto& i : agg.items()) keys.push_back(i.key());
    // The order expected here is not alphabetical, so this fixes the order in which the server
    // writes the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"child", "guardians", "enrollment", "reasonIds", "feeRecords"}));
    EXPECT_EQ(agg["child"]["id"], child.toStdString());

    const RawReply list = as(Who::Viewer, "GET", "/api/children");
    const db::Json rows = list.json();
    ASSERT_TRUE(rows.is_array());
    // These are the two children SetUp creates; the test adds none.
    ASSERT_EQ(rows.size(), 2u);
    const auto summaries = runSync(main->listChildren());
    db::Json expected = db::Json::array();
    for (const auto& s : summaries) expected.push_back(network_serializers::childSummaryToJson(s));
    // The raw text is compared, not the parsed value, so a change in key order or number format
    // fails as well.
    EXPECT_EQ(list.body.toStdString(), expected.dump());

    const db::Json years = as(Who::Viewer, "GET", "/api/years").json();
    ASSERT_TRUE(years.is_array());
    // Years travel as bare numbers, not as strings or objects.
    EXPECT_TRUE(years[0].is_number_integer());
    // A route that finds nothing has its own text here, while a missing child gets the general
    // one.
    EXPECT_EQ(as(Who::Viewer, "GET", "/api/journal/j1/daily-sheet").error(), QStringLiteral("Nincs napi lap."));
    EXPECT_EQ(as(Who::Viewer, "GET", "/api/children/x").error(), QStringLiteral("Nem található."));
}
