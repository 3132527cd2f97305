#pragma once

#include "core/database/table_spec.h" // db::Json

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace nidora {

// How this installation takes part in the LAN: alone, as the main machine, or as a workstation.
enum class NetworkMode { Standalone, Server, Client };

namespace network_mode {
inline constexpr std::array<NetworkMode, 3> all{NetworkMode::Standalone, NetworkMode::Server, NetworkMode::Client};
// The text written to network_config.json.
QString code(NetworkMode mode);
// The name shown in the network screens.
QString label(NetworkMode mode);
// Exact, case-sensitive match on the code; anything else (or nothing) is standalone.
NetworkMode fromCode(const std::optional<QString>& code);
} // namespace network_mode

// The answer of the conflict dialog to a refused stale save.
enum class ConflictResolution { Cancel, Overwrite, ReloadLatest };

// A workstation's live-channel status.
enum class ClientSyncConnectionStatus { Disconnected, Connecting, Connected, Reconnecting };
QString clientSyncStatusLabel(ClientSyncConnectionStatus status);

// The saved network configuration (network_config.json). Default-constructed: standalone on port
// 8765 with no ids, no PIN and no paired main machine; the configuration store fills ids and PIN.
struct NetworkConfig {
    static constexpr int defaultServerPort = 8765;

    NetworkMode mode = NetworkMode::Standalone;
    QString clientInstallationId;
    QString serverId;
    int serverPort = defaultServerPort;
    QString pairingPin;
    std::optional<QString> pairedServerId;
    std::optional<QString> pairedServerUrl;
    std::optional<QString> pairedServerName;
    std::optional<QString> pinnedCertSha256;
    std::optional<QString> clientPairToken;

    // Reads each key on its own; unknown keys are ignored. Throws AppError when the value is not an
    // object or "server_port" is neither a number nor absent/null (the store then starts afresh).
    static NetworkConfig fromJson(const db::Json& json);
    // All ten keys in file order; a missing value as null.
    db::Json toJson() const;

    // URL, pair token and pinned fingerprint all present and not blank.
    bool isClientConfigured() const;

    friend bool operator==(const NetworkConfig&, const NetworkConfig&) = default;
};

// One workstation paired with this main machine; kept as JSON in the setting network_paired_clients.
struct PairedClientInfo {
    QString clientId;
    QString deviceName;
    QString tokenHash; // lowercase hex SHA-256 of the pair token; the token itself is never kept
    QString pairedAt;
    QString lastSeenAt;
    QString lastIp;

    // Missing or null values read as "", except device_name, which reads as "Munkaállomás".
    static PairedClientInfo fromJson(const db::Json& json);
    db::Json toJson() const;

    friend bool operator==(const PairedClientInfo&, const PairedClientInfo&) = default;
};

// One user who has a child record open for editing, as the live channel reports it.
struct PresenceEditor {
    static inline const QString localServerSessionId = QStringLiteral("local-server");

    QString sessionId;
    QString username;
    QString fullName;
    QString deviceName;
    QString childId;

    static PresenceEditor fromJson(const db::Json& json); // missing or null values read as ""
    db::Json toJson() const;

    friend bool operator==(const PresenceEditor&, const PresenceEditor&) = default;
};

// One live workstation connection as the main machine lists it.
struct ConnectedClientSession {
    QString sessionId;
    QString clientId;
    QString deviceName;
    QString username;
    QString userFullName;
    QString remoteIp;
    QDateTime connectedAt;
    std::optional<QString> editingChildId;

    db::Json toJson() const; // connected_at as a UTC timestamp

    friend bool operator==(const ConnectedClientSession&, const ConnectedClientSession&) = default;
};

// What the network controller publishes. Every publication is a new value and counts as a change,
// whether or not any field differs.
struct NetworkRuntimeState {
    NetworkConfig config;
    bool serverRunning = false;
    int serverPort = NetworkConfig::defaultServerPort;
    std::optional<QString> serverError;
    QString certSha256;
    QStringList localIps;
    std::vector<PairedClientInfo> pairedClients;
    std::vector<ConnectedClientSession> activeSessions;
    ClientSyncConnectionStatus clientSyncStatus = ClientSyncConnectionStatus::Disconnected;
    std::vector<PresenceEditor> otherEditors;

    // The state of a configuration before anything has run.
    static NetworkRuntimeState fresh(NetworkConfig config);

    // The other editors of one child, in list order.
    std::vector<PresenceEditor> editorsForChild(const QString& childId) const;
};

} // namespace nidora
