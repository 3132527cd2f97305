#pragma once

#include "core/database/table_spec.h" // db::Json

#include <QByteArray>
#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace nidora {

struct ServerProbeResult {
    QString serverId;
    QString institutionName;
    QString hostName;
    QString certSha256;
    QString baseUrl;
};

struct ServerPairingResult {
    QString serverId;
    QString institutionName;
    QString hostName;
    QString certSha256;
    QString clientPairToken;
    QString baseUrl;
};

// Query parameters in the order they are sent.
using HttpQuery = std::vector<std::pair<QString, QString>>;

// The workstation's only way to its main machine. Every call opens its own TLS connection
// (`Connection: close`) that accepts exactly the pinned certificate and is closed when the call
// ends. Failures are NetworkApiException or OptimisticConflictException.
class NidoraHttpClient : public std::enable_shared_from_this<NidoraHttpClient> {
public:
    using Rediscover = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr qint64 kSmallReplyLimit = 64 * 1024;
    static constexpr qint64 kReplyLimit = 64LL * 1024 * 1024;
    static constexpr qint64 kLiveMessageLimit = 1024 * 1024;

    // Time limits in milliseconds; the defaults are the production values.
    struct Timeouts {
        int connectMs = 12000;
        int jsonHeadMs = 15000;
        int bytesHeadMs = 20000;
        int bodyStallMs = 30000;
    };

    NidoraHttpClient(QString baseUrl, QString pairToken, Rediscover tryRediscover, QString pinnedCertSha256);
    ~NidoraHttpClient();

    const QString& baseUrl() const { return baseUrl_; }
    const QString& pairToken() const { return pairToken_; }
    const QString& pinnedCertSha256() const { return pinned_; }
    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }
    void updateConnection(const QString& baseUrl) { baseUrl_ = normalizeBaseUrl(baseUrl); }
    void setTimeouts(Timeouts t) { timeouts_ = t; }
    void setReplyLimit(qint64 bytes) { replyLimit_ = bytes; }
    // Called, before the call fails, when the main machine's session test refuses the bearer token
    // this client still holds (a restarted main machine, an idle session). A refusal of a token that
    // was replaced while the call ran says nothing: that session was already taken up again.
    void setOnSessionRefused(std::function<void()> hook) { onSessionRefused_ = std::move(hook); }

    QCoro::Task<std::optional<db::Json>> getJson(QString path, HttpQuery query = {});
    // The body of a 2xx reply as it came (none when blank), for long lists read without a JSON
    // tree; every other outcome fails as getJson fails.
    struct JsonText {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<std::optional<JsonText>> getJsonText(QString path, HttpQuery query = {});
    QCoro::Task<std::optional<db::Json>> postJson(QString path, std::optional<db::Json> body = std::nullopt);
    QCoro::Task<std::optional<db::Json>> putJson(QString path, db::Json body);
    QCoro::Task<std::optional<db::Json>> deleteJson(QString path);
    // None on 404; any status but 200 fails.
    QCoro::Task<std::optional<QByteArray>> getBytes(QString path);
    QCoro::Task<void> putBytes(QString path, QByteArray bytes);

    // The TLS settings of every pinned connection, also the live channel's: no roots, peer verified,
    // no session reuse. Acceptance is decided by `acceptsCertificate`.
    static QSslConfiguration pinnedTlsConfiguration();
    bool acceptsCertificate(const QByteArray& der) const;

    // Trimmed; "https://" put in front of a text without a scheme; one trailing "/" removed.
    static QString normalizeBaseUrl(const QString& text);
    // Refuses (NetworkApiException, status 0) a normalised URL that is not https://.
    static void requireHttps(const QString& normalized);

    static QCoro::Task<ServerProbeResult> probeServer(QString address, int timeoutMs = 6000);
    static QCoro::Task<ServerPairingResult> pairWithServer(QString clientId, QString deviceName,
                                                           QString expectedCertSha256, QString pin, QString serverUrl,
                                                           int timeoutMs = 8000);

    static QString pinMismatchMessage();
    static QString httpsOnlyMessage();
    static QString tooLargeMessage();
    static QString unreadableMessage();
    // The main machine's answers: its session test, and a sign-in with wrong credentials.
    static QString sessionExpiredMessage();
    static QString badCredentialsMessage();

private:
    QCoro::Task<std::optional<db::Json>> sendJson(QByteArray method, QString path, HttpQuery query,
                                                  std::optional<db::Json> body);
    QCoro::Task<std::optional<JsonText>> sendForText(QByteArray method, QString path, HttpQuery query,
                                                     std::optional<db::Json> body, bool allowRediscoverRetry);
    void noteRefusal(int status, const QString& message, const std::optional<QString>& sentToken);

    QString baseUrl_;
    QString pairToken_;
    Rediscover tryRediscover_;
    QString pinned_;
    std::optional<QString> token_;
    std::function<void()> onSessionRefused_;
    Timeouts timeouts_;
    qint64 replyLimit_ = kReplyLimit;
    std::shared_ptr<QNetworkAccessManager> manager_;
};

} // namespace nidora
