/*
 * Gives backup tests a real temporary database, a scripted HTTPS backend and a key file in its own
 * temporary directory, plus helpers that read results back. A test adjusts config, env or the
 * backend handler, then calls service(), which builds a fresh service over that shared state.
 * Requests reach backend.handler, which is standardAnswer until a test replaces it. The free
 * helpers read database files directly through SQLite, or turn a failed task into its message
 * text.
 */
#pragma once

#include "core/backup/cloud_backup_service.h"
#include "core/backup/key_file_protector.h"
#include "core/repositories/local_nidora_repository.h"
#include "fake_backup_backend.h"
#include "support/async_test.h"
#include "support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace nidora::test {

// Recognisable values, so that a test can search an error message for any of the secrets that must
// not appear in it.
inline const QString kCredential = QStringLiteral("CRED-SECRET-123");
inline const QString kUploadToken = QStringLiteral("UPTOKEN-abc");
inline const QString kDownloadToken = QStringLiteral("DOWNTOKEN-xyz");
inline const QString kKey = QStringLiteral("KX7Q-M2PD-9RTV-HBZE");

// An unreadable file and an empty one both give an empty array.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// One value of app_settings read straight from a SQLite file (none when absent or unreadable).
// Opened immutable, so that reading leaves no side file behind.
inline std::optional<QString> settingInFile(const QString& path, const QString& key) {
    sqlite3* h = nullptr;
    std::optional<QString> out;
    // The path is percent-encoded as a file URL, so a '?' or '#' in it cannot be taken for the
    // start of the URI parameters.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT value FROM app_settings WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray k = key.toUtf8();
            sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        // Finalizing a null statement is a no-op, so a failed prepare needs no branch of its own.
        sqlite3_finalize(st);
    }
    // SQLite can hand out a handle even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(h);
    return out;
}

// Gives the first row of SQLite's check, which is "ok" for a sound database. The placeholder also
// stays when the file opens but the statement cannot be prepared or gives no row, as with a file
// that is no database.
inline QString integrityOf(const QString& path) {
    sqlite3* h = nullptr;
    QString out = QStringLiteral("<cannot open>");
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// Runs the task to its end and drops its value. Success gives "<ok>", so an expected failure that
// does not happen shows up as a plain text mismatch; exceptions other than AppError pass through
// to the test.
template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runSync(std::move(task));
        return QStringLiteral("<ok>");
    } catch (const AppError& e) {
        return e.message();
    }
}

// A real database and settings, a scripted backend, and a key file of its own.
class BackupFixture : public ::testing::Test {
protected:
    // Declaration order matters from here on: repo is built from tdb, protector from configDir and
    // the two URLs from backend, so each source must stand before its user.
    TempDatabase tdb;
    QTemporaryDir configDir;
    std::shared_ptr<LocalNidoraRepository> repo = std::make_shared<LocalNidoraRepository>(tdb.db);
    FakeBackupBackend backend;
    std::shared_ptr<KeyFileProtector> protector =
        std::make_shared<KeyFileProtector>(configDir.filePath(QStringLiteral("key.bin")));
    CloudBackupConfig config;
    CloudBackupEnvironment env;
    // Fixed clock, handed to the service through env.nowUtc, so that due times and recorded times
    // can be compared exactly.
    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

    // What the scripted backend serves.
    QByteArray container;
    // The token is part of the URL, so a message that quotes the URL would also leak the token.
    QString uploadUrl = backend.base() + QStringLiteral("/storage/up?token=") + kUploadToken;
    QString downloadUrl = backend.base() + QStringLiteral("/storage/down?token=") + kDownloadToken;

    BackupFixture() {
        config.endpoint = backend.endpoint();
        config.credentialName = QStringLiteral("x_install_key");
        config.credentialValue = kCredential;
        config.deviceId = QStringLiteral("dev-1");
        config.deviceName = QLatin1String(CloudBackupConfig::kDefaultDeviceName);
        env.protector = protector;
        // The backend's own certificate has to be listed here, or the connection is refused before
        // a request arrives.
        env.extraTrustedCertificates = {backend.certificate()};
        // Reads the member at each call, so a test may move now even after the service is built.
        env.nowUtc = [this] { return now; };
        env.requestDeadline = std::chrono::milliseconds(10000);
        env.transferDeadline = std::chrono::milliseconds(20000);
        backend.handler = [this](const FakeBackupBackend::Request& r) { return standardAnswer(r); };
    }

    // env is copied here, so later changes to it reach only services built afterwards. config is
    // read through the lambda whenever the service asks for it. Both lambdas hold this, so the
    // service must not be used after the fixture is gone.
    std::shared_ptr<CloudBackupService> service() {
        CloudBackupEnvironment e = env;
        e.loadConfig = [this] { return config; };
        return std::make_shared<CloudBackupService>(tdb.db, repo, e);
    }

    // Plays a backend where everything works, choosing by method and, for POST, by the action name
    // found in the body. A POST with another action falls through to the 404 at the end.
    FakeBackupBackend::Response standardAnswer(const FakeBackupBackend::Request& r) {
        if (r.method == "POST") {
            const QByteArray body = r.body;
            if (body.contains("backup_upload_url"))
                return {200, QByteArray(R"({"signed_url":")") + uploadUrl.toUtf8() + R"(","file_name":"dev-1/b.enc"})"};
            if (body.contains("backup_list")) return {200, R"({"backups":[]})"};
            if (body.contains("backup_download_url"))
                return {200, QByteArray(R"({"signed_url":")") + downloadUrl.toUtf8() + R"("})"};
        }
        if (r.method == "PUT") return {200, "{}"};
        // Serves whatever container holds at that moment; it is empty unless the test fills it.
        if (r.method == "GET") return {200, container};
        return {404, "{}"};
    }

    void setSetting(const QString& key, const QString& value) { runSync(repo->saveSetting(key, value)); }
    SettingsMap settings() { return runSync(repo->getSettings()); }
};

} // namespace nidora::test
