#pragma once

#include "core/auth/authenticated_user.h"
#include "core/network/async_lock.h"
#include "core/network/failure_throttle.h"
#include "core/network/lan_discovery_broadcaster.h"
#include "core/network/network_models.h"
#include "core/network/tls_identity.h"
#include "core/repositories/nidora_repository.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslSocket;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace nidora {

class AppDatabase;
class HttpConnection;
class LocalAuthRepository;
class LocalGroupJournalRepository;
class LocalNidoraRepository;
class TlsListener;
struct HttpRequest;
struct LanReply;
struct LanRouteContext;

// One signed-in user on one paired workstation; lives in memory only.
struct BearerSession {
    QString token;
    AuthenticatedUser user;
    QString clientId;
    QString deviceName;
    QDateTime expiresAt;
};

// The main machine's HTTPS server: pairing, sign-in, the REST routes and the live channel at
// "/api/ws", on one TLS listener. Runs on the UI thread; every request is its own coroutine.
class NidoraLanServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kSessionLifetimeSecs = 43200;
    static constexpr qint64 kSmallBodyLimit = 64 * 1024;
    static constexpr qint64 kSignedInBodyLimit = 1024 * 1024;
    static constexpr qint64 kTemplateBodyLimit = 64 * 1024 * 1024;
    static constexpr qint64 kLiveMessageLimit = 64 * 1024;
    static constexpr int kPairingFailureLimit = 5;
    static constexpr int kPairingLockSecs = 15 * 60;
    static constexpr int kSignInFailureLimit = 5;
    static constexpr int kSignInWindowSecs = 15 * 60;
    static constexpr int kSignInFirstLockSecs = 30;
    static constexpr int kSignInMaxLockSecs = 15 * 60;
    // Live channels one bearer session keeps; a workstation needs one, a reconnect may overlap.
    static constexpr int kLiveChannelsPerSession = 3;
    // Longer than any record id; a longer presence id is ignored.
    static constexpr int kMaxChildIdLength = 64;
    static constexpr qint64 kLiveBacklogLimit = 1024 * 1024;

    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        // Certificate, key and the templates folder; the application-data folder when empty.
        QString dataFolder;
        // The local time; injectable for the session and lock-out clocks.
        std::function<QDateTime()> clock;
        LanDiscoveryBroadcaster::Options beacon;
        // The whole head and body of a request must arrive within this time.
        int headTimeoutMs = 30000;
        int handshakeTimeoutMs = 10000;
        // Unsent bytes past which a live channel is closed instead of queued further.
        qint64 liveBacklogLimit = kLiveBacklogLimit;
    };

    NidoraLanServer(std::shared_ptr<AppDatabase> database, std::shared_ptr<LocalNidoraRepository> main,
                    std::shared_ptr<LocalAuthRepository> auth, std::shared_ptr<LocalGroupJournalRepository> journal,
                    QString serverId, std::function<QString()> pairingPinReader, ChangeCallback onMutation,
                    std::function<void()> onStats, Options options, QObject* parent = nullptr);
    ~NidoraLanServer() override;

    QCoro::Task<void> start(int port);
    QCoro::Task<void> stop();
    int port() const;
    bool isRunning() const { return listener_ != nullptr; }
    // TLS handshakes accepted and not yet finished or dropped.
    int handshakesInProgress() const;
    QString certSha256() const { return identity_ ? identity_->certSha256 : QString(); }

    QCoro::Task<std::vector<PairedClientInfo>> listPairedClients();
    QCoro::Task<void> revokePairedClient(QString clientId);

    std::vector<PresenceEditor> activeEditors() const;
    std::vector<ConnectedClientSession> activeSessions() const;
    void setLocalPresence(const std::optional<QString>& childId, const std::optional<AuthenticatedUser>& user);
    void broadcastLocalChange(const QString& kind, const std::optional<QString>& entityId, const QString& actorName);

    // The name the beacon carries now.
    QString institutionName() const { return institutionName_; }
    std::size_t bearerSessionCount() const { return std::size_t(sessions_.size()); }
    std::size_t connectionCount() const { return connections_.size(); }
    QString templatesFolder() const;

private:
    friend struct LanRouteContext;
    friend QCoro::Task<std::optional<LanReply>> routeLanRequest(LanRouteContext& ctx);

    struct WsConnection {
        QString sessionId;
        QString token; // the bearer session it was opened with; it closes when that session ends
        QPointer<QWebSocket> socket;
        QPointer<QTcpSocket> transport; // the TLS socket under it, which holds the encrypted backlog
        QString clientId;
        QString deviceName;
        AuthenticatedUser user;
        QString remoteIp;
        QDateTime connectedAt;
        std::optional<QString> childId;
    };
    struct PendingUpgrade {
        QPointer<QTcpSocket> transport;
        PairedClientInfo device;
        QString token;
        AuthenticatedUser user;
        QString remoteIp;
        QDateTime at;
    };

    QDateTime now() const;
    void onEncrypted(QSslSocket* socket);
    void onHead(HttpConnection* connection);
    QCoro::Task<void> decideLargeBody(QPointer<HttpConnection> connection);
    QCoro::Task<void> handleRequest(QPointer<HttpConnection> connection);
    QCoro::Task<void> handleWebSocket(QPointer<HttpConnection> connection);
    QCoro::Task<LanReply> pipeline(HttpRequest request);
    QCoro::Task<LanReply> healthReply();
    QCoro::Task<LanReply> pair(HttpRequest request);
    QCoro::Task<LanReply> signIn(HttpRequest request, PairedClientInfo device);

    QCoro::Task<std::optional<PairedClientInfo>> validateClientToken(std::optional<QString> candidate);
    QCoro::Task<std::optional<BearerSession>>
    validateBearer(std::optional<QByteArray> authorization, std::optional<QString> queryToken, PairedClientInfo device);
    QCoro::Task<void> savePairedClients(std::vector<PairedClientInfo> list);
    QCoro::Task<void> refreshInstitutionName();

    void onWebSocketConnections();
    void onLiveMessage(const QString& sessionId, const QString& text);
    void dropConnection(const QString& sessionId);
    // Closes with 1008 the live channels whose session has ended or run out, then tells the others.
    void closeEndedLiveChannels();
    bool takeEndedLiveChannels();
    // Ends the sessions of accounts that are no longer active, with their live channels.
    QCoro::Task<void> endSessionsOfInactiveUsers(QStringList userIds);
    QCoro::Task<void> broadcastAfterUserCheck(db::Json message);
    // `skipUsers`: accounts whose channels hear nothing of this message.
    void broadcastJson(const db::Json& message, const QStringList& skipUsers = {});
    enum class SendResult { Queued, Failed, Backlogged };
    SendResult sendLive(const WsConnection& c, const QString& text) const;
    // Closes with 1008 channels the server took from the table itself (one still open after a grace
    // time is aborted), and tells the others of any record they had open.
    void closeLive(const std::vector<WsConnection>& channels, const QString& reason);
    void abortClosingLive();
    void broadcastPresence();
    void notifyMutation(const QString& kind, const BearerSession& session, const std::optional<QString>& entityId);
    db::Json editorsJson() const;
    void callStats();

    std::shared_ptr<AppDatabase> database_;
    std::shared_ptr<LocalNidoraRepository> main_;
    std::shared_ptr<LocalAuthRepository> auth_;
    std::shared_ptr<LocalGroupJournalRepository> journal_;
    QString serverId_;
    std::function<QString()> pairingPinReader_;
    ChangeCallback onMutation_;
    std::function<void()> onStats_;
    Options options_;

    std::unique_ptr<TlsListener> listener_;
    std::unique_ptr<QWebSocketServer> webSockets_;
    std::optional<TlsIdentity> identity_;
    std::unique_ptr<LanDiscoveryBroadcaster> beacon_;
    QHash<QString, BearerSession> sessions_;
    std::vector<WsConnection> connections_;
    // Channels closed by the server that may still be delivering their backlog and close frame.
    std::vector<QPointer<QWebSocket>> closingLive_;
    QHash<QString, PendingUpgrade> pendingUpgrades_;
    FailureThrottle pairingFailures_{{kPairingFailureLimit, kPairingLockSecs, kPairingLockSecs, kPairingLockSecs}};
    FailureThrottle signInFailures_{{kSignInFailureLimit, kSignInWindowSecs, kSignInFirstLockSecs, kSignInMaxLockSecs}};
    std::optional<PresenceEditor> localEditor_;
    QString institutionName_;
    AsyncLock pairedListLock_;
    QTimer sessionSweep_;
};

} // namespace nidora
