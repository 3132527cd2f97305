#pragma once

#include "core/network/network_models.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace nidora {

class NidoraHttpClient;

// Production values; tests shorten them.
struct SyncClientTiming {
    int connectTimeoutMs = 10000;
    int pingIntervalMs = 25000;
    int delayUnitMs = 1000; // one "second" of the reconnection delay
};

// A workstation's live channel to its main machine (wss:// only): change notices, who edits which
// child, this user's own presence and a ping every 25 s. Reconnects with a growing delay while
// running. Never fails; what happens is reported through the callbacks.
class NidoraSyncClient : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& entity, const std::optional<QString>& entityId)> onDataChanged;
        std::function<void(const std::vector<PresenceEditor>& editors, const std::optional<QString>& ownSessionId)>
            onPresence;
        std::function<void(ClientSyncConnectionStatus status)> onStatus;
        std::function<QCoro::Task<std::optional<QString>>()> tryRediscover;
    };
    using Timing = SyncClientTiming;

    NidoraSyncClient(std::shared_ptr<NidoraHttpClient> client, Callbacks callbacks, Timing timing = {},
                     QObject* parent = nullptr);
    ~NidoraSyncClient() override;

    // Drops any earlier socket and timers, then makes one attempt; completes when it connected or
    // scheduled its retry.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    void sendPresence(const std::optional<QString>& childId);

    bool isRunning() const { return running_; }
    bool isConnected() const;
    const std::optional<QString>& sessionId() const { return sessionId_; }
    // The delays (in delay units) scheduled so far, in order.
    const std::vector<int>& scheduledDelays() const { return scheduledDelays_; }
    bool reconnectPending() const { return reconnectTimer_.isActive(); }

    // "https://host:port" → "wss://host:port/api/ws?token=…&client_token=…"; none for anything else.
    static std::optional<QUrl> channelUrl(const QString& baseUrl, const QString& token, const QString& pairToken);
    // 2 × attempt, at least 2 and at most 15.
    static int delayForAttempt(int attempt);

private:
    // One connection attempt, settled once: by the socket, its time limit, or a start or stop that
    // ends it. Its coroutine waits for `done`, which is the attempt's own: a signal shared by all
    // attempts could reach a waiter twice in one turn (an old attempt ended by start and the new
    // one refused at once), the second time after its wait had ended.
    struct Attempt {
        bool settled = false;
        bool ok = false;
        QPromise<void> done;
        void settle(bool success) {
            if (settled) return;
            settled = true;
            ok = success;
            done.finish();
        }
    };
    QCoro::Task<void> connectOnce();
    void runDetachedAttempt();
    void scheduleReconnect();
    void onLost(QWebSocket* socket);
    void handleMessage(const QString& text);
    void emitPresence(const db::Json& editors);
    void status(ClientSyncConnectionStatus s);
    void dropSocket(bool close);

    std::shared_ptr<NidoraHttpClient> client_;
    Callbacks callbacks_;
    Timing timing_;
    bool running_ = false;
    QPointer<QWebSocket> socket_;
    std::optional<QString> sessionId_;
    std::optional<QString> lastPresenceChildId_;
    int attempt_ = 0;
    quint64 generation_ = 0;
    std::shared_ptr<Attempt> pending_;
    QTimer reconnectTimer_;
    QTimer pingTimer_;
    std::vector<int> scheduledDelays_;
};

} // namespace nidora
