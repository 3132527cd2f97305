/*
 * Checks cloud backup from the requests on the wire down to the files on disk. The service tests
 * share the fixture: each sets up config, env, settings or the backend's handler, runs a service,
 * then compares the recorded requests, the returned message and the stored settings. The reply
 * tests feed JSON straight to the parser without a backend, and the config tests work on files in
 * a temporary directory. Most are tables of cases run in a loop, so state left by one case has to
 * be reset or overwritten before the next.
 */
#include "backup_fixture.h"
#include "core/backup/backup_crypto.h"
#include "core/backup/cloud_backup_replies.h"
#include "support/file_modes.h"

#include <QUuid>
#include <nlohmann/json.hpp>

using namespace nidora;
using namespace nidora::test;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CloudBackupServiceTest : public BackupFixture {};

void expectNoSecretIn(const QString& message, const QString& host) {
    for (const QString& secret : {kCredential, kUploadToken, kDownloadToken, host, QStringLiteral("https://")})
        EXPECT_FALSE(message.contains(secret)) << message.toStdString();
}

} // namespace

// Follows one upload through both steps: a POST asks for the signed URL, then a PUT sends the
// encrypted container to it. The key goes in with two leading spaces and the container opens with
// the bare key, so surrounding blanks must not take part in the encryption.
TEST_F(CloudBackupServiceTest, UploadSendsExactRequestsAndRecordsTheTime) {
    const CloudBackupUploadResult result = runSync(service()->uploadBackupNow(7, QStringLiteral("  ") + kKey));
    // Stops the test here on a wrong count, since the lines below index both requests.
    ASSERT_EQ(backend.requests.size(), 2u);

    const auto& ask = backend.requests[0];
    EXPECT_EQ(ask.method, "POST");
    EXPECT_EQ(ask.target, "/functions/backup");
    EXPECT_EQ(ask.headers.value("content-type"), "application/json");
    // Compared as text, so the order of the members is fixed too, not only their values.
    EXPECT_EQ(ask.body.toStdString(), R"({"action":"backup_upload_url","x_install_key":"CRED-SECRET-123",)"
                                      R"("device_id":"dev-1","device_name":"Windows PC","max_keep":7})");
    // Holds the number to an integer in JSON: 7 passes, while 7.0 or "7" would not.
    EXPECT_TRUE(nlohmann::json::parse(ask.body.toStdString())["max_keep"].is_number_integer());

    const auto& put = backend.requests[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, QByteArray("/storage/up?token=") + kUploadToken.toUtf8());
    EXPECT_EQ(put.headers.value("content-type"), "application/octet-stream");
    EXPECT_EQ(put.headers.value("x-upsert"), "true");
    // Undoes the encryption and the compression; what is left must be the main database file byte
    // for byte, as it stands after the upload.
    const QByteArray image = runSync(BackupCrypto::decryptAndDecompress(put.body, kKey));
    EXPECT_TRUE(BackupCrypto::isValidSqliteHeader(image));
    EXPECT_EQ(image, fileBytes(tdb.path()));

    EXPECT_EQ(result.fileName, "dev-1/b.enc");
    // The reported size is that of the encrypted container sent, not of the database.
    EXPECT_EQ(result.sizeBytes, put.body.size());
    EXPECT_EQ(result.uploadedAt, now);
    // Stored as UTC with milliseconds, here 2026-12-01T12:00:00.000Z.
    EXPECT_EQ(settings().value(QStringLiteral("cloud_backup_last_at")), now.toString(Qt::ISODateWithMs));
}

// Checks the bodies of the list and download requests. The listing makes one POST and the restore
// a POST and a GET, hence three requests in all.
TEST_F(CloudBackupServiceTest, OtherRequestsCarryTheirMembers) {
    runSync(service()->listCloudBackups());
    container = QByteArray("x"); // the download fails later; only the request is looked at
    CloudBackupItem item;
    item.path = QStringLiteral("dev-1/b.enc");
    // The message is ignored; failureOf is used so that the AppError raised for the unusable
    // container does not end the test.
    failureOf(service()->downloadAndRestoreBackup(item, kKey));
    ASSERT_EQ(backend.requests.size(), 3u);
    EXPECT_EQ(backend.requests[0].body.toStdString(),
              R"({"action":"backup_list","x_install_key":"CRED-SECRET-123","device_id":"dev-1"})");
    EXPECT_EQ(backend.requests[1].body.toStdString(), R"({"action":"backup_download_url","x_install_key":)"
                                                      R"("CRED-SECRET-123","device_id":"dev-1","path":"dev-1/b.enc"})");
    EXPECT_EQ(backend.requests[2].method, "GET");
    EXPECT_EQ(backend.requests[2].target, QByteArray("/storage/down?token=") + kDownloadToken.toUtf8());
}

// Each case breaks one step and fixes both the user's message and the number of requests made. The
// count shows where the service stopped: 1 means nothing followed the first POST, 2 means the
// storage transfer was reached.
TEST_F(CloudBackupServiceTest, FailuresGiveHungarianMessagesWithoutUrlsOrTokens) {
    using Response = FakeBackupBackend::Response;
    // Longer than the 500 characters that may be quoted, yet below the 2048-byte reply limit set
    // further down, so the case tests the cut and not the limit.
    const QByteArray longBody(600, 'e');
    enum class Op { Upload, List, Restore };
    const struct {
        const char* name;
        Op op;
        std::function<std::optional<Response>(const FakeBackupBackend::Request&)> answer; // none: standard
        QString expected;
        int requests;
    } cases[] = {
        {"upload url 500 with error", Op::Upload,
         [](auto& r) -> std::optional<Response> {
             // The server's own error text is passed on unchanged, without the status code.
             if (r.method == "POST") return Response{500, R"({"error":"Érvénytelen telepítési azonosító."})"};
             return std::nullopt;
         },
         "Érvénytelen telepítési azonosító.", 1},
        {"upload url 500 without error", Op::Upload,
         [](auto& r) -> std::optional<Response> {
             // The body is not JSON, so the message falls back to fixed wording with the status
             // code.
             if (r.method == "POST") return Response{500, "Internal"};
             return std::nullopt;
         },
         "Nem sikerült feltöltési URL-t kérni (500)", 1},
        {"upload url redirect", Op::Upload,
         [this](auto& r) -> std::optional<Response> {
             // The target lies on the same backend, so following the redirect would add a second
             // request; the expected count of 1 proves that it is not followed.
             if (r.method == "POST")
                 return Response{302, "", false, "Location: " + backend.base().toUtf8() + "/elsewhere\r\n"};
             return std::nullopt;
         },
         "Nem sikerült feltöltési URL-t kérni (302)", 1},
        {"empty signed url", Op::Upload,
         [](auto& r) -> std::optional<Response> {
             // An empty URL in a successful reply is a failure of its own, reported before any
             // PUT.
             if (r.method == "POST") return Response{200, R"({"signed_url":""})"};
             return std::nullopt;
         },
         "Hiányzó aláírt feltöltési URL a szerver válaszából.", 1},
        {"plain http signed url", Op::Upload,
         [this](auto& r) -> std::optional<Response> {
             // Same host and port as the backend but with plain http. The count stays 1, so the
             // container is never sent to such a URL.
             if (r.method == "POST")
                 return Response{
                     200, "{\"signed_url\":\"http://127.0.0.1:" + QByteArray::number(QUrl(backend.base()).port()) +
                              "/up?token=" + kUploadToken.toUtf8() + "\"}"};
             return std::nullopt;
         },
         "A felhős mentés csak titkosított (HTTPS) kapcsolaton végezhető.", 1},
        {"put refused, reply quoted up to 500 characters", Op::Upload,
         [&](auto& r) -> std::optional<Response> {
             // The reply of the storage is quoted after the status, cut from 600 to 500 characters
             // with no ellipsis.
             if (r.method == "PUT") return Response{403, longBody};
             return std::nullopt;
         },
         "Sikertelen feltöltés a Supabase tárhelyre (403): " + QString(500, QLatin1Char('e')), 2},
        {"reply is no json object", Op::Upload,
         [](auto& r) -> std::optional<Response> {
             // Valid JSON, but an array at the top level is refused just like text that cannot be
             // parsed.
             if (r.method == "POST") return Response{200, "[1,2,3]"};
             return std::nullopt;
         },
         "A felhős mentés szerverének válasza nem értelmezhető.", 1},
        {"oversized json reply is the reply's, not the backup's", Op::List,
         [](auto&) -> std::optional<Response> {
             // 4104 bytes in all, over the 2048 allowed for a JSON reply. The message must speak
             // of the server's reply, not of the backup file's size.
             return Response{200, "{\"x\":\"" + QByteArray(4096, 'a') + "\"}"};
         },
         "A felhős mentés szerverének válasza túl nagy.", 1},
        {"oversized put reply", Op::Upload,
         [](auto& r) -> std::optional<Response> {
             // The status is 200, yet an oversized reply still makes the upload fail, and so no
             // upload time is recorded.
             if (r.method == "PUT") return Response{200, QByteArray(4096, 'a')};
             return std::nullopt;
         },
         "A felhős mentés szerverének válasza túl nagy.", 2},
        {"long error text is cut", Op::List,
         [](auto&) -> std::optional<Response> {
             // The whole reply is 1912 bytes, under the 2048 limit, so it is parsed and only its
             // text is shortened. The ellipsis counts towards kMaxQuotedReplyChars, which leaves
             // one character less for the text.
             return Response{500, "{\"error\":\"" + QByteArray(1900, 'h') + "\"}"};
         },
         QString(kMaxQuotedReplyChars - 1, QLatin1Char('h')) + QChar(0x2026), 1},
        {"backups member is no list", Op::List,
         [](auto&) -> std::optional<Response> {
             // A single object in place of the list is an error; it is not taken as a list of one.
             return Response{200, R"({"backups":{"name":"a"}})"};
         },
         "A felhős mentés szerverének válasza nem értelmezhető.", 1},
        {"list 500 without error", Op::List,
         [](auto&) -> std::optional<Response> {
             return Response{500, "{}"};
         },
         "Mentések listázási hiba (500)", 1},
        {"silent server", Op::List,
         [](auto&) -> std::optional<Response> {
             // The true flag goes with the silent server: no answer comes, and the request
             // deadline has to end the wait.
             return Response{200, "", true};
         },
         "A felhős mentés szervere nem válaszolt időben.", 1},
        {"download url 404", Op::Restore,
         [](auto& r) -> std::optional<Response> {
             if (r.method == "POST") return Response{404, "{}"};
             return std::nullopt;
         },
         "Letöltési URL kérés sikertelen (404)", 1},
        {"empty download url", Op::Restore,
         [](auto& r) -> std::optional<Response> {
             // A missing signed_url is treated like an empty one.
             if (r.method == "POST") return Response{200, "{}"};
             return std::nullopt;
         },
         "Üres letöltési URL érkezett a szervertől.", 1},
        {"download 404", Op::Restore,
         [](auto& r) -> std::optional<Response> {
             // Unlike a refused upload, the body of a refused download is not quoted.
             if (r.method == "GET") return Response{404, "nincs"};
             return std::nullopt;
         },
         "Letöltési hiba (404).", 2},
        {"download over the cap", Op::Restore,
         [](auto& r) -> std::optional<Response> {
             // Twice the 4096-byte download limit. This is the case that must name the backup file
             // as too large, in contrast to the oversized JSON reply.
             if (r.method == "GET") return Response{200, QByteArray(8192, 'z')};
             return std::nullopt;
         },
         "A mentési fájl mérete meghaladja a megengedett határt.", 2},
    };
    // Small limits keep the test bodies short. They are set before the loop because service()
    // copies env each time it is called.
    env.maxJsonReplyBytes = 2048;
    env.maxDownloadBytes = 4096;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Short only where the server stays silent: a loaded machine may take a while for a handshake.
        const bool silent = std::string_view(c.name) == "silent server";
        env.requestDeadline = std::chrono::milliseconds(silent ? 400 : 10000);
        // The expected counts are per case, so the requests of the previous case must go.
        backend.requests.clear();
        // The case's own answer comes first; where it gives none, the standard one lets the other
        // steps succeed, so that only the chosen step fails.
        backend.handler = [&](const FakeBackupBackend::Request& r) {
            if (auto special = c.answer(r)) return *special;
            return standardAnswer(r);
        };
        CloudBackupItem item;
        item.path = QStringLiteral("p");
        const QString message = c.op == Op::Upload ? failureOf(service()->uploadBackupNow(14, kKey))
                                : c.op == Op::List ? failureOf(service()->listCloudBackups())
                                                   : failureOf(service()->downloadAndRestoreBackup(item, kKey));
        EXPECT_EQ(message, c.expected);
        EXPECT_EQ(int(backend.requests.size()), c.requests);
        expectNoSecretIn(message, QStringLiteral("127.0.0.1"));
    }
    // None of the failed uploads above may have recorded a time, or the daily run would take a
    // failure for a fresh backup.
    EXPECT_FALSE(settings().contains(QStringLiteral("cloud_backup_last_at")));
}

// Bad configuration is reported by the list and the upload alike, before the network is touched.
// The backend is never cleared in the loop, so one stray request would fail every later case too.
TEST_F(CloudBackupServiceTest, RefusesBeforeAnyRequestWithoutConfigurationOrHttps) {
    const QString notConfigured = QStringLiteral(
        "A felhős mentés nincs beállítva ezen a gépen (hiányzik a szolgáltatás címe vagy a hozzáférési azonosító). "
        "Az alkalmazás adatmappájában lévő cloud_backup.json fájlban add meg: \"endpoint\" (a szolgáltatás https "
        "címe), \"credential_name\" és \"credential_value\" (a hozzáférési azonosító neve és értéke); nem kötelező: "
        "\"device_name\" (a gép neve) és \"device_id\" (ha üres, a program adja).");
    const QString httpsOnly = QStringLiteral("A felhős mentés csak titkosított (HTTPS) kapcsolaton végezhető.");
    const struct {
        const char* name;
        QString endpoint;
        QString credential;
        QString expected;
    } cases[] = {
        {"no endpoint", "", kCredential, notConfigured},
        {"no credential", backend.endpoint(), "", notConfigured},
        {"plain http", QString(backend.endpoint()).replace("https://", "http://"), kCredential, httpsOnly},
        {"other scheme", "ftp://127.0.0.1/x", kCredential, httpsOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.endpoint = c.endpoint;
        config.credentialValue = c.credential;
        EXPECT_EQ(failureOf(service()->listCloudBackups()), c.expected);
        EXPECT_EQ(failureOf(service()->uploadBackupNow(14, kKey)), c.expected);
        EXPECT_TRUE(backend.requests.empty());
    }
    // The key has 7 characters with its blanks but 5 without, below the minimum of 6, so the
    // trimmed length counts. The ftp endpoint of the last case is still set, yet the key's message
    // is expected: the key is checked before the endpoint.
    EXPECT_EQ(failureOf(service()->uploadBackupNow(14, QStringLiteral(" 12345 "))),
              QStringLiteral("Add meg a legalább 6 karakteres titkosítási / helyreállítási kulcsot!"));
}

TEST_F(CloudBackupServiceTest, UntrustedCertificateIsRefused) {
    // Without this entry nothing vouches for the backend's certificate. It must be removed before
    // service() copies env.
    env.extraTrustedCertificates.clear();
    const QString message = failureOf(service()->listCloudBackups());
    EXPECT_EQ(message, QStringLiteral("A szerver tanúsítványa nem ellenőrizhető."));
    // The handshake fails first, so not even the credential in the request body leaves the
    // machine.
    EXPECT_TRUE(backend.requests.empty());
}

// A reply without file_name is no error as long as the signed URL is there; the result then
// carries a fixed name.
TEST_F(CloudBackupServiceTest, UploadReplyWithoutFileNameUsesTheDefaultName) {
    backend.handler = [this](const FakeBackupBackend::Request& r) -> FakeBackupBackend::Response {
        if (r.method == "POST") return {200, QByteArray(R"({"signed_url":")") + uploadUrl.toUtf8() + R"("})"};
        return standardAnswer(r);
    };
    EXPECT_EQ(runSync(service()->uploadBackupNow(14, kKey)).fileName, QStringLiteral("backup.sqlite.gz.enc"));
}

TEST(CloudBackupRepliesTest, ListReplyIsReadDefensively) {
    // A size of 12.7 is cut to 12 and a missing one reads as 0. Negative sizes, even -0.5, and
    // sizes above 1073741824 read as -1, while 1073741824 itself is kept. A size of the wrong type
    // fails the whole list, but an unreadable date only leaves its item without one. A zoned time
    // is turned into UTC: 10:00+02:00 becomes 08:00Z. The long name is cut but the 700-character
    // path stays whole, because it is sent back to the server to ask for the download.
    const struct {
        const char* name;
        QByteArray body;
        QString expected; // "name|path|size|created (UTC ISO)" per item, or the failure
    } cases[] = {
        {"no backups member", "{}", ""},
        {"size truncated", R"({"backups":[{"name":"a","path":"p/a","size":12.7}]})", "a|p/a|12|-"},
        {"size missing, others missing", R"({"backups":[{}]})", "||0|-"},
        {"sizes negative, absurd or beyond a download are unknown",
         R"({"backups":[{"size":-5},{"size":-0.5},{"size":1e300},{"size":18446744073709551615},{"size":1073741825},)"
         R"({"size":1073741824}]})",
         "||-1|-;||-1|-;||-1|-;||-1|-;||-1|-;||1073741824|-"},
        {"backups member not a list", R"({"backups":"none"})", "A felhős mentés szerverének válasza nem értelmezhető."},
        {"backups member null", R"({"backups":null})", "A felhős mentés szerverének válasza nem értelmezhető."},
        {"long name cut",
         "{\"backups\":[{\"name\":\"" + QByteArray(5000, 'n') + "\",\"path\":\"" + QByteArray(700, 'p') + "\"}]}",
         QString(kMaxBackendNameChars - 1, QLatin1Char('n')) + QChar(0x2026) + '|' + QString(700, QLatin1Char('p')) +
             "|0|-"},
        {"size not a number", R"({"backups":[{"name":"a","size":"x"}]})",
         "A felhős mentések listája hibás méretadatot tartalmaz."},
        {"bad created_at", R"({"backups":[{"name":"a","created_at":"tegnap"}]})", "a||0|-"},
        {"zoned created_at", R"({"backups":[{"name":"a","created_at":"2026-03-01T10:00:00+02:00"}]})",
         "a||0|2026-03-01T08:00:00Z"},
        {"non-objects skipped", R"({"backups":[1,"x",null,{"name":"b"}]})", "b||0|-"},
        {"not json", "<html>", "A felhős mentés szerverének válasza nem értelmezhető."},
        {"nested too deep", R"({"backups":[{"name":)" + QByteArray(40000, '[') + QByteArray(40000, ']') + "}]}",
         "A felhős mentés szerverének válasza nem értelmezhető."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString got;
        try {
            // An empty list joins to an empty string, which is what the case without a backups
            // member expects.
            QStringList parts;
            for (const CloudBackupItem& i : CloudBackupReplies::readBackupList(c.body).items)
                parts << QStringLiteral("%1|%2|%3|%4")
                             .arg(i.name, i.path)
                             .arg(i.sizeBytes)
                             .arg(i.createdAt ? i.createdAt->toString(Qt::ISODate) : QStringLiteral("-"));
            got = parts.join(';');
        } catch (const AppError& e) {
            got = e.message();
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Checks that a very long list keeps its first kMaxListedBackups items in order and reports how
// many were left out.
TEST(CloudBackupRepliesTest, LongListIsCutAndTheRestCounted) {
    QByteArray body = R"({"backups":[)";
    // Builds {"name":"b0"} to {"name":"b9999"}; the comma is left out before the first one only.
    for (int i = 0; i < 10000; ++i)
        body += QByteArray(i ? "," : "") + R"({"name":"b)" + QByteArray::number(i) + R"("})";
    body += R"(,1,"x"]})"; // skipped, not counted
    const CloudBackupList list = CloudBackupReplies::readBackupList(body);
    ASSERT_EQ(list.items.size(), std::size_t(kMaxListedBackups));
    // Numbering starts at 0, so the last item kept carries the limit minus one.
    EXPECT_EQ(list.items.back().name, QStringLiteral("b%1").arg(kMaxListedBackups - 1));
    EXPECT_EQ(list.omitted, std::size_t(10000 - kMaxListedBackups));
    // With a limit of 2 and exactly two items nothing is omitted, which pins the boundary.
    EXPECT_EQ(CloudBackupReplies::readBackupList(R"({"backups":[{},{}]})", 2).omitted, 0u);
}

// The unit is chosen from the byte count before rounding: 1048575 is still below 1 MB, so it shows
// as 1024.0 KB, and one byte more gives 1.00 MB. KB has one decimal and MB has two; 5 MB plus
// 524288 bytes gives 5.50 MB. The unknown size has words instead of a number.
TEST(CloudBackupRepliesTest, SizeLabels) {
    const struct {
        qint64 bytes;
        const char* expected;
    } cases[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KB"},
                 {1048575, "1024.0 KB"},
                 {1048576, "1.00 MB"},
                 {5 * 1048576 + 524288, "5.50 MB"},
                 {CloudBackupItem::kUnknownSize, "ismeretlen méret"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        CloudBackupItem item;
        item.sizeBytes = c.bytes;
        EXPECT_EQ(item.sizeLabel(), QString::fromUtf8(c.expected));
    }
}

// Covers when the automatic run uploads and which retention it sends. An absent option means that
// the setting is missing from the database, which is not the same as a blank value.
TEST_F(CloudBackupServiceTest, AutomaticRunFollowsTheSchedule) {
    // now is 12:00 on 1 December. A last backup at 16:00 the day before is exactly 20 hours old
    // and due; one at 16:01 is not. A future time is not due either, while a blank or unparsable
    // one counts as never backed up. Only the exact text "true" enables the feature. Retention
    // falls back to 14 when missing or not a number. maxKeep is not looked at in cases that do not
    // upload.
    const struct {
        const char* name;
        std::optional<QString> enabled, autoDaily, lastAt, retention;
        bool uploads;
        int maxKeep;
    } cases[] = {
        {"enabled TRUE is off", "TRUE", std::nullopt, std::nullopt, std::nullopt, false, 0},
        {"auto flag missing is on", "true", std::nullopt, std::nullopt, std::nullopt, true, 14},
        {"auto false", "true", "false", std::nullopt, std::nullopt, false, 0},
        {"exactly 20 hours", "true", "true", now.addSecs(-20 * 3600).toString(Qt::ISODateWithMs), "9", true, 9},
        {"19 h 59 min", "true", "true", now.addSecs(-(19 * 3600 + 59 * 60)).toString(Qt::ISODate), "9", false, 0},
        {"in the future", "true", "true", now.addSecs(3600).toString(Qt::ISODate), std::nullopt, false, 0},
        {"blank", "true", "true", "   ", std::nullopt, true, 14},
        {"unparsable", "true", "true", "tegnap", std::nullopt, true, 14},
        {"retention abc", "true", "true", std::nullopt, "abc", true, 14},
        {"retention kept unlimited", "true", "true", std::nullopt, "100", true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.requests.clear();
        const std::pair<const char*, std::optional<QString>> values[] = {{"cloud_backup_enabled", c.enabled},
                                                                         {"cloud_backup_auto_daily", c.autoDaily},
                                                                         {"cloud_backup_last_at", c.lastAt},
                                                                         {"cloud_backup_retention", c.retention}};
        auto svc = service();
        // The run needs a stored key; without one it would send nothing even when a backup is due.
        runSync(svc->saveRecoveryKey(kKey));
        for (const auto& [key, value] : values) {
            // A missing key is deleted so that each case starts from its own settings.
            auto del = [k = QString::fromLatin1(key)](db::SqlConnection& conn) {
                conn.deleteWhere(db::AppSetting::table(), QStringLiteral("\"key\" = ?"), {db::SqlValue(k)});
            };
            // Deleting matters most for cloud_backup_last_at: an upload in the previous case has
            // just written it, and the next case would then not be due.
            runSync(tdb.db->run(std::move(del)));
            if (value) setSetting(QString::fromLatin1(key), *value);
        }
        const auto result = runSync(svc->runAutoDailyBackupIfDue());
        EXPECT_EQ(result.has_value(), c.uploads);
        // Two requests are the POST and PUT of one upload. The assertion also guards the access to
        // the first request below.
        ASSERT_EQ(backend.requests.size(), c.uploads ? 2u : 0u);
        if (c.uploads)
            EXPECT_EQ(nlohmann::json::parse(backend.requests[0].body.toStdString())["max_keep"].get<int>(), c.maxKeep);
    }
}

// Follows the recovery key through its stored forms: plain, protected, protected by another key
// file, in a foreign form, and empty.
TEST_F(CloudBackupServiceTest, RecoveryKeyIsStoredProtectedAndPlainValuesMigrate) {
    // The daily flag and the last backup time are left unset, which is enough for a run to be due.
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    auto svc = service();

    // An earlier version's plain value is used and stored again protected.
    setSetting(QStringLiteral("cloud_backup_recovery_key"), kKey);
    EXPECT_TRUE(runSync(svc->runAutoDailyBackupIfDue()).has_value());
    const QString stored = settings().value(QStringLiteral("cloud_backup_recovery_key"));
    // The marker at the start tells a protected value from a plain one.
    EXPECT_TRUE(stored.startsWith(QLatin1String(KeyFileProtector::kMarker)));
    EXPECT_FALSE(stored.contains(kKey));
    EXPECT_EQ(runSync(svc->loadRecoveryKey(settings())), kKey);

    // The same value under another user's key file counts as no key: nothing is sent.
    QTemporaryDir otherUser;
    // Only the service built on the next line gets this protector, since env is copied there; the
    // original is put back straight after.
    env.protector = std::make_shared<KeyFileProtector>(otherUser.filePath(QStringLiteral("key.bin")));
    runSync(service()->saveRecoveryKey(QStringLiteral("MASIK-KULCS-1234")));
    env.protector = protector;
    backend.requests.clear();
    // The first run recorded an upload at the same fixed time. Without blanking it the next run
    // would not be due, and the test would pass without ever reaching the unreadable key.
    setSetting(QStringLiteral("cloud_backup_last_at"), QString());
    // A value that cannot be unprotected gives an empty key and no exception, so the daily run
    // passes quietly.
    EXPECT_EQ(runSync(service()->loadRecoveryKey(settings())), QString());
    EXPECT_FALSE(runSync(service()->runAutoDailyBackupIfDue()).has_value());
    EXPECT_TRUE(backend.requests.empty());

    // Another platform's form is never taken for a plain key.
    setSetting(QStringLiteral("cloud_backup_recovery_key"), QStringLiteral("nidora-dpapi:AAAA"));
    EXPECT_EQ(runSync(service()->loadRecoveryKey(settings())), QString());
    // The value that could not be used stays as it was; loading must not overwrite it.
    EXPECT_EQ(settings().value(QStringLiteral("cloud_backup_recovery_key")), QStringLiteral("nidora-dpapi:AAAA"));

    runSync(svc->saveRecoveryKey(QString()));
    EXPECT_EQ(settings().value(QStringLiteral("cloud_backup_recovery_key"), QStringLiteral("<none>")), QString());
}

// Follows one config file from missing, through its first load, to damaged.
TEST(CloudBackupConfigStoreTest, DeviceIdIsMadeOnceAndTheFileStaysOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cloud_backup.json"));
    CloudBackupConfigStore store(path);

    // No file: nothing configured, nothing written.
    EXPECT_FALSE(store.load().isConfigured());
    EXPECT_FALSE(QFileInfo::exists(path));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // There is no device_id here, so the first load has to make one; the device name is left to
    // its default as well.
    f.write(R"({"endpoint":"https://127.0.0.1:1/x","credential_name":"k","credential_value":"v"})");
    f.close();
    const CloudBackupConfig first = store.load();
    EXPECT_TRUE(first.isConfigured());
    EXPECT_EQ(first.deviceName, QStringLiteral("Windows PC"));
    // Text that is no UUID would parse to a null one, so this also checks the form of the id.
    EXPECT_FALSE(QUuid::fromString(first.deviceId).isNull());
    // A second load gives the same id, so the first must have written it to the file. A new id
    // each time would make the machine look like another device.
    EXPECT_EQ(store.load().deviceId, first.deviceId);
    // Masks out the group and other bits and expects none of them, whatever the owner's bits are.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Hidden entries are listed too, so a temporary file left behind by the rewrite would be
    // counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{nem json");
    f.close();
    // A damaged file raises an error, whereas a missing one just counts as not configured.
    EXPECT_THROW(store.load(), AppError);
}

// A file copied in with loose rights is owner-only once read: both hold secrets.
TEST(CloudBackupConfigStoreTest, LooseFilesAreTightenedWhenRead) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString path;
        QByteArray text;
        std::function<void(const QString&)> read;
    };
    // The JSON already has a device_id, so no new id has to be saved and the tightening must come
    // from the read itself. The key file is brought into use by a protect and unprotect round
    // trip, which must give the text back.
    const Case cases[] = {
        {"cloud_backup.json", dir.filePath(QStringLiteral("cloud_backup.json")),
         R"({"endpoint":"https://127.0.0.1:1/x","credential_name":"k","credential_value":"v","device_id":"d"})",
         [](const QString& path) { EXPECT_TRUE(CloudBackupConfigStore(path).load().isConfigured()); }},
        {"protected-key file", dir.filePath(QLatin1String(KeyFileProtector::kFileName)), QByteArray(32, 'k'),
         [](const QString& path) {
             KeyFileProtector protector(path);
             EXPECT_EQ(protector.unprotect(protector.protect("titok")), QByteArray("titok"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(c.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        // Makes the file readable by group and others before the read. If this fails the test
        // stops, since a file that was tight from the start would prove nothing.
        ASSERT_TRUE(test::setMode(c.path, 0644));
        c.read(c.path);
        // Compares the whole mode: read and write for the owner, nothing for anyone else.
        EXPECT_EQ(test::modeOf(c.path), 0600u);
    }
}
