/*
 * Uploads, lists and restores encrypted database backups through a backend that answers JSON
 * requests. The three operations take their settings from configOrRefuse and post an action to the
 * endpoint; upload and restore then get a signed URL from the reply and move the container over
 * it. All HTTP traffic goes through transfer, which enforces https, a deadline and a size cap. The
 * daily run reads the settings, unseals the stored key and ends in uploadBackupNow. Each
 * successful upload stores its time, from which the next daily run works out whether it is due.
 */
#include "core/backup/cloud_backup_service.h"

#include "core/backup/data_protector.h"
#include "core/database/app_database.h"
#include "core/repositories/nidora_repository.h"
#include "core/utils/thread_pool_task.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace nidora {

namespace {

using Json = nlohmann::ordered_json;

const QString kEnabledKey = QStringLiteral("cloud_backup_enabled");
const QString kAutoDailyKey = QStringLiteral("cloud_backup_auto_daily");
const QString kRecoveryKeyKey = QStringLiteral("cloud_backup_recovery_key");
const QString kRetentionKey = QStringLiteral("cloud_backup_retention");
const QString kLastAtKey = QStringLiteral("cloud_backup_last_at");
// Less than a full day, so a daily run may drift earlier: after a backup at 18:00 the next is due
// from 14:00 the following day.
constexpr qint64 kDueAfterMicroseconds = 72'000'000'000LL; // 20 hours

QString notConfiguredMessage() {
    return QStringLiteral("A felhős mentés nincs beállítva ezen a gépen (hiányzik a szolgáltatás címe vagy a "
                          "hozzáférési azonosító). Az alkalmazás adatmappájában lévő %1 fájlban add meg: %2.")
        .arg(QLatin1String(CloudBackupConfig::kFileName), CloudBackupService::configurationMembers());
}
QString httpsOnlyMessage() {
    return QStringLiteral("A felhős mentés csak titkosított (HTTPS) kapcsolaton végezhető.");
}

// Only https with a host; anything else is refused before a byte leaves the machine.
QUrl httpsUrlOrRefuse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        throw AppError(httpsOnlyMessage());
    return url;
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A reply up to its cap can take a while to parse on a slow machine: that is done off the UI thread.
QCoro::Task<QString> failureText(QByteArray body, QString fallback) {
    // The texts are moved into the closure, so the worker thread uses its own data and nothing of
    // the caller's.
    auto read = [body = std::move(body), fallback = std::move(fallback)] {
        return CloudBackupReplies::failureMessage(body, fallback);
    };
    co_return co_await runOnThreadPool(std::move(read));
}

} // namespace

// One value for the whole process, created at first use. The constructor copies it, so a change
// reaches services made afterwards and leaves existing ones as they are.
static std::optional<CloudBackupEnvironment>& defaultEnvironmentOverride() {
    static std::optional<CloudBackupEnvironment> environment;
    return environment;
}

void CloudBackupService::setDefaultEnvironmentForTesting(std::optional<CloudBackupEnvironment> environment) {
    defaultEnvironmentOverride() = std::move(environment);
}

// An environment passed in wins over the test override, and the override wins over a
// default-constructed one.
CloudBackupService::CloudBackupService(std::shared_ptr<AppDatabase> database,
                                       std::shared_ptr<NidoraRepository> repository,
                                       std::optional<CloudBackupEnvironment> environment)
    : database_(std::move(database)), repository_(std::move(repository)),
      env_(environment ? std::move(*environment) : defaultEnvironmentOverride().value_or(CloudBackupEnvironment{})) {}

CloudBackupService::~CloudBackupService() = default;

QString CloudBackupService::configurationMembers() {
    return QStringLiteral("\"endpoint\" (a szolgáltatás https címe), \"credential_name\" és \"credential_value\" (a "
                          "hozzáférési azonosító neve és értéke); nem kötelező: \"device_name\" (a gép neve) és "
                          "\"device_id\" (ha üres, a program adja)");
}

// The configuration is loaded anew for each operation, so an edited file takes effect without a
// restart. The order of the checks decides the error: missing members give
// CloudBackupNotConfiguredError, a complete configuration with an address that is not https gives
// a plain AppError. The parsed URL is dropped because transfer parses the text again.
CloudBackupConfig CloudBackupService::configOrRefuse() const {
    const CloudBackupConfig config =
        env_.loadConfig ? env_.loadConfig() : CloudBackupConfigStore(CloudBackupConfigStore::defaultPath()).load();
    if (!config.isConfigured()) throw CloudBackupNotConfiguredError(notConfiguredMessage());
    httpsUrlOrRefuse(config.endpoint);
    return config;
}

// Created at first need and then kept in env_, so the reference outlives the call and later calls
// get the same protector.
DataProtector& CloudBackupService::protector() {
    if (!env_.protector) env_.protector = DataProtector::platformDefault();
    return *env_.protector;
}

QDateTime CloudBackupService::nowUtc() const {
    return env_.nowUtc ? env_.nowUtc().toUTC() : QDateTime::currentDateTimeUtc();
}

// --- HTTP --------------------------------------------------------------------------------------

QCoro::Task<CloudBackupService::HttpReply> CloudBackupService::transfer(QByteArray verb, QString urlText,
                                                                        QByteArray body, qint64 cap) {
    // Checked here for every request, since signed URLs come from the backend's reply and have not
    // passed configOrRefuse.
    const QUrl url = httpsUrlOrRefuse(urlText);
    // The verb decides more than the method: POST is a short JSON exchange with the request
    // deadline, while PUT and GET carry the container and get the transfer deadline.
    const bool isJson = verb == "POST";
    const auto deadline = isJson ? env_.requestDeadline : env_.transferDeadline;

    QNetworkRequest request(url);
    // A redirect would lead the credential or the container somewhere else: it is a failure status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place, and peer verification stays on.
    if (!env_.extraTrustedCertificates.isEmpty()) tls.addCaCertificates(env_.extraTrustedCertificates);
    request.setSslConfiguration(tls);
    if (isJson) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    } else if (verb == "PUT") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        request.setRawHeader("x-upsert", "true");
    }

    // The manager owns the reply and lives in the coroutine frame, so it stays alive across the
    // co_await below. The reply is held by QPointer because it can be gone by the time the
    // coroutine resumes.
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply =
        verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb, body);

    struct State {
        QByteArray received;
        bool timedOut = false;
        bool tooLarge = false;
    };
    // Shared between the timer, the reading slot and this coroutine. The flags record why a reply
    // was aborted, which its error code alone would not tell.
    auto state = std::make_shared<State>();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        if (reply) reply->abort();
    });
    // Collects what has arrived and stops the transfer once it passes the cap. It runs on new
    // headers, on new data and once more at the end. After an abort the tooLarge flag, set
    // beforehand, makes any further call return at once.
    auto takeArrived = [reply, state, cap] {
        if (!reply || state->tooLarge || !reply->isOpen()) return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the cap ends the transfer before the body is read. The header
        // may be missing or too low, so the bytes are counted as well.
        if (announced.isValid() && announced.toLongLong() > cap) state->tooLarge = true;
        if (!state->tooLarge) {
            // Asks for at most one byte more than the cap allows, which is enough to notice an
            // overrun without storing it. With a cap of 10 and 8 bytes received it reads up to 3:
            // two more make 10 and pass, three make 11 and are refused.
            state->received += reply->read(cap + 1 - state->received.size());
            if (state->received.size() > cap || reply->bytesAvailable() > 0) state->tooLarge = true;
        }
        if (state->tooLarge) {
            state->received.clear();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, takeArrived);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, takeArrived);
    timer.start(deadline);

    // A reply that has already finished will not emit finished again, so waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    timer.stop();
    if (!reply) throw AppError(QStringLiteral("A felhős mentés szervere nem érhető el."));
    // Takes the bytes that were still buffered when the reply finished.
    takeArrived();
    // Deletion waits for the event loop. There is no co_await after this point, so the attribute
    // and the error can still be read below.
    reply->deleteLater();

    // Only the download carries the backup file; the others' bodies are the backend's replies.
    if (state->tooLarge) throw AppError(verb == "GET" ? backupLimitMessage() : replyTooLargeMessage());
    // Checked before the status: the headers may have brought a 200 before the deadline cut off
    // the body, and that part must not pass as a reply.
    if (state->timedOut) throw AppError(QStringLiteral("A felhős mentés szervere nem válaszolt időben."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status counts as an answer, including 3xx, 4xx and 5xx; the callers judge it with
    // isSuccess. The errors below are for transfers that got no status.
    if (status.isValid() && status.toInt() > 0) {
        HttpReply out;
        out.status = status.toInt();
        out.body = std::move(state->received);
        co_return out;
    }
    // Qt's own texts name the URL, and a signed URL carries its token: never pass them on.
    switch (reply->error()) {
    case QNetworkReply::SslHandshakeFailedError:
        throw AppError(QStringLiteral("A szerver tanúsítványa nem ellenőrizhető."));
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        throw AppError(QStringLiteral("A felhős mentés szervere nem válaszolt időben."));
    default:
        throw AppError(QStringLiteral("A felhős mentés szervere nem érhető el."));
    }
}

// config is a reference, so it must live until the task ends. The callers keep it as a local and
// await the task directly.
QCoro::Task<CloudBackupService::HttpReply> CloudBackupService::postJson(const CloudBackupConfig& config,
                                                                        QByteArray body) {
    co_return co_await transfer(QByteArrayLiteral("POST"), config.endpoint, std::move(body), env_.maxJsonReplyBytes);
}

// --- recovery key ------------------------------------------------------------------------------

QCoro::Task<QString> CloudBackupService::loadRecoveryKey(SettingsMap settings) {
    const QString stored = settings.value(kRecoveryKeyKey);
    if (stored.isEmpty()) co_return QString();
    DataProtector& own = protector();
    for (const QString& marker : DataProtector::knownMarkers()) {
        if (!stored.startsWith(marker)) continue;
        if (marker != own.marker()) co_return QString(); // another platform's form
        // With this option a damaged text decodes to nothing, where the default would skip the bad
        // characters and return altered bytes.
        const QByteArray sealed =
            QByteArray::fromBase64(stored.mid(marker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const std::optional<QByteArray> plain = own.unprotect(sealed);
        co_return plain ? QString::fromUtf8(*plain) : QString();
    }
    // Written in plain text by an earlier version: used, and stored protected from now on.
    try {
        co_await saveRecoveryKey(stored);
    } catch (...) {
        // The key still works for this run; the next read tries again.
    }
    co_return stored;
}

// Writes the form loadRecoveryKey reads: marker, then Base64. An empty key is stored as an empty
// value without a marker, which reads back as no key.
QCoro::Task<void> CloudBackupService::saveRecoveryKey(QString key) {
    QString value;
    if (!key.isEmpty()) {
        DataProtector& own = protector();
        value = own.marker() + QString::fromLatin1(own.protect(key.toUtf8()).toBase64());
    }
    co_await repository_->saveSetting(kRecoveryKeyKey, value);
}

// --- operations --------------------------------------------------------------------------------

QCoro::Task<std::optional<CloudBackupUploadResult>> CloudBackupService::runAutoDailyBackupIfDue() {
    const SettingsMap settings = co_await repository_->getSettings();
    // The two switches default differently: backup is off unless the setting is exactly "true",
    // the daily run is on unless it is exactly "false". With both unset nothing runs.
    if (settings.value(kEnabledKey) != QLatin1String("true")) co_return std::nullopt;
    if (settings.value(kAutoDailyKey) == QLatin1String("false")) co_return std::nullopt;
    const QString key = (co_await loadRecoveryKey(settings)).trimmed();
    // A missing, unreadable or short key skips the run quietly; uploadBackupNow would throw for
    // it.
    if (key.size() < BackupCrypto::kMinPassphraseLength) co_return std::nullopt;

    const QString last = settings.value(kLastAtKey).trimmed();
    if (!last.isEmpty()) {
        QDateTime lastAt = QDateTime::fromString(last, Qt::ISODateWithMs);
        if (!lastAt.isValid()) lastAt = QDateTime::fromString(last, Qt::ISODate);
        // A stored time that cannot be parsed does not block the backup: the run counts as due. At
        // an age of 19 hours the difference is 68,400,000,000 microseconds, below the limit, so
        // nothing is uploaded.
        if (lastAt.isValid()) {
            const qint64 ageMicros = lastAt.msecsTo(nowUtc()) * 1000;
            if (ageMicros < kDueAfterMicroseconds) co_return std::nullopt; // also a time in the future
        }
    }
    bool ok = false;
    int retention = settings.value(kRetentionKey, QStringLiteral("14")).toInt(&ok);
    if (!ok) retention = kDefaultRetention;
    co_return co_await uploadBackupNow(retention, key);
}

// The key and the configuration are checked first, so a refusal costs no snapshot or encryption.
// The container is finished before the upload URL is requested, so the URL's lifetime is not spent
// on compressing.
QCoro::Task<CloudBackupUploadResult> CloudBackupService::uploadBackupNow(int retention, QString key) {
    const QString trimmed = key.trimmed();
    if (trimmed.size() < BackupCrypto::kMinPassphraseLength)
        throw AppError(QStringLiteral("Add meg a legalább 6 karakteres titkosítási / helyreállítási kulcsot!"));
    const CloudBackupConfig config = configOrRefuse();

    const QByteArray image = co_await DatabaseSnapshot::readImage(database_);
    const QByteArray container = co_await BackupCrypto::compressAndEncrypt(image, trimmed);

    Json request = Json::object();
    // The credential goes in under a member name taken from the configuration. The members set
    // after it would replace it if that name matched one of theirs.
    request["action"] = "backup_upload_url";
    request[utf8(config.credentialName)] = utf8(config.credentialValue);
    request["device_id"] = utf8(config.deviceId);
    request["device_name"] = utf8(config.deviceName);
    request["max_keep"] = retention;
    const HttpReply asked = co_await postJson(config, QByteArray::fromStdString(request.dump()));
    if (!isSuccess(asked.status)) {
        const QString fallback = QStringLiteral("Nem sikerült feltöltési URL-t kérni (%1)").arg(asked.status);
        const QString message = co_await failureText(asked.body, fallback);
        throw AppError(message);
    }
    const CloudBackupReplies::UploadTarget target = CloudBackupReplies::readUploadTarget(asked.body);
    if (target.signedUrl.isEmpty())
        throw AppError(QStringLiteral("Hiányzó aláírt feltöltési URL a szerver válaszából."));

    // Here the cap limits the server's answer, not the container being sent. The container is
    // passed without a move because its size is needed for the result.
    const HttpReply put =
        co_await transfer(QByteArrayLiteral("PUT"), target.signedUrl, container, env_.maxJsonReplyBytes);
    if (!isSuccess(put.status))
        throw AppError(QStringLiteral("Sikertelen feltöltés a Supabase tárhelyre (%1): %2")
                           .arg(put.status)
                           .arg(QString::fromUtf8(put.body).left(kMaxQuotedReplyChars)));

    // Stored after the upload has succeeded, so a failed attempt leaves the old time in place and
    // the daily run stays due.
    const QDateTime uploadedAt = nowUtc();
    co_await repository_->saveSetting(kLastAtKey, uploadedAt.toString(Qt::ISODateWithMs));
    CloudBackupUploadResult result;
    result.fileName = target.fileName;
    result.sizeBytes = container.size();
    result.uploadedAt = uploadedAt;
    co_return result;
}

QCoro::Task<CloudBackupList> CloudBackupService::listCloudBackups() {
    const CloudBackupConfig config = configOrRefuse();
    Json request = Json::object();
    request["action"] = "backup_list";
    request[utf8(config.credentialName)] = utf8(config.credentialValue);
    request["device_id"] = utf8(config.deviceId);
    const HttpReply reply = co_await postJson(config, QByteArray::fromStdString(request.dump()));
    if (!isSuccess(reply.status)) {
        const QString fallback = QStringLiteral("Mentések listázási hiba (%1)").arg(reply.status);
        const QString message = co_await failureText(reply.body, fallback);
        throw AppError(message);
    }
    // The reply is copied into the closure and parsed on a pool thread. An AppError from a
    // malformed list is meant for the caller awaiting this task.
    auto read = [body = reply.body] { return CloudBackupReplies::readBackupList(body); };
    co_return co_await runOnThreadPool(std::move(read));
}

// Every step that can fail on outside data comes before the database is touched: URL request,
// download, decryption and header check. replaceDatabase runs last, so an error in any of them
// leaves the current database as it was.
QCoro::Task<QString> CloudBackupService::downloadAndRestoreBackup(CloudBackupItem item, QString key) {
    const CloudBackupConfig config = configOrRefuse();
    Json request = Json::object();
    request["action"] = "backup_download_url";
    request[utf8(config.credentialName)] = utf8(config.credentialValue);
    request["device_id"] = utf8(config.deviceId);
    // The path from the list entry goes back unchanged, as the backend's handle; the name is for
    // display and may have been cut.
    request["path"] = utf8(item.path);
    const HttpReply asked = co_await postJson(config, QByteArray::fromStdString(request.dump()));
    if (!isSuccess(asked.status)) {
        const QString fallback = QStringLiteral("Letöltési URL kérés sikertelen (%1)").arg(asked.status);
        const QString message = co_await failureText(asked.body, fallback);
        throw AppError(message);
    }
    const QString signedUrl = CloudBackupReplies::readSignedUrl(asked.body);
    if (signedUrl.isEmpty()) throw AppError(QStringLiteral("Üres letöltési URL érkezett a szervertől."));

    const HttpReply download =
        co_await transfer(QByteArrayLiteral("GET"), signedUrl, QByteArray(), env_.maxDownloadBytes);
    if (!isSuccess(download.status)) throw AppError(QStringLiteral("Letöltési hiba (%1).").arg(download.status));

    // The key is trimmed just as uploadBackupNow trims it; a stray space would otherwise derive a
    // different key.
    QByteArray image = co_await BackupCrypto::decryptAndDecompress(download.body, key.trimmed(), env_.maxImageBytes);
    // Decryption shows that the container is intact, not that it holds a database, so the image is
    // checked before it replaces the live one.
    if (!BackupCrypto::isValidSqliteHeader(image))
        throw AppError(QStringLiteral("A visszafejtett fájl nem érvényes SQLite 3 adatbázis."));
    co_return co_await DatabaseSnapshot::replaceDatabase(database_, std::move(image), env_.restoreFaults);
}

} // namespace nidora
