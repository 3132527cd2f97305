/*
 * Converts the network types to and from JSON and gives their modes and statuses a text. Reading
 * goes through textForm and textOrEmpty, which turn a missing or null key into none or into empty
 * text. Writing goes through jsonText, which turns none into null, so an optional value keeps its
 * absence over a save and a load. A value that is not an object, or an unusable port, makes
 * reading throw AppError, while other unexpected types are taken as text.
 */
#include "core/network/network_models.h"

#include "core/utils/app_error.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nidora {

namespace {

// A JSON value as text: a string as it is, anything else in its JSON spelling; null or absent is none.
std::optional<QString> textForm(const db::Json& object, const char* key) {
    // Strings are taken directly because dump would put quotes around them. Other types are
    // accepted through dump, so a PIN stored as the number 123456 still reads as "123456".
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString textOrEmpty(const db::Json& object, const char* key) {
    return textForm(object, key).value_or(QString());
}

db::Json jsonText(const QString& text) {
    return text.toStdString();
}

// None is written as null and not as "", because textForm would read "" back as a present, empty
// value.
db::Json jsonText(const std::optional<QString>& text) {
    if (!text) return nullptr;
    return text->toStdString();
}

// Needed because find on a JSON array or number simply finds nothing: without this test such a
// value would read as a record of defaults instead of failing.
void requireObject(const db::Json& json) {
    if (!json.is_object()) throw AppError(QStringLiteral("A hálózati adat nem JSON objektum."));
}

} // namespace

namespace network_mode {

QString code(NetworkMode mode) {
    switch (mode) {
    case NetworkMode::Standalone:
        return QStringLiteral("standalone");
    case NetworkMode::Server:
        return QStringLiteral("server");
    case NetworkMode::Client:
        return QStringLiteral("client");
    }
    // The switch has no default, so a compiler can warn when a new mode is not handled. This line
    // is reached only by a value outside the enumeration.
    return QStringLiteral("standalone");
}

QString label(NetworkMode mode) {
    switch (mode) {
    case NetworkMode::Standalone:
        return QStringLiteral("Önálló gép");
    case NetworkMode::Server:
        return QStringLiteral("Főgép (Szerver)");
    case NetworkMode::Client:
        return QStringLiteral("Munkaállomás (Kliens)");
    }
    return QStringLiteral("Önálló gép");
}

NetworkMode fromCode(const std::optional<QString>& text) {
    if (!text) return NetworkMode::Standalone;
    // Comparing with the output of code keeps reading and writing in step. A new mode must also be
    // added to all, or its saved text would read back as standalone. "server" gives Server, but
    // "Server" gives Standalone.
    for (NetworkMode mode : all)
        if (code(mode) == *text) return mode;
    return NetworkMode::Standalone;
}

} // namespace network_mode

QString clientSyncStatusLabel(ClientSyncConnectionStatus status) {
    switch (status) {
    case ClientSyncConnectionStatus::Disconnected:
        return QStringLiteral("Nincs kapcsolat");
    case ClientSyncConnectionStatus::Connecting:
        return QStringLiteral("Csatlakozás...");
    case ClientSyncConnectionStatus::Connected:
        return QStringLiteral("Online (élő szinkron)");
    case ClientSyncConnectionStatus::Reconnecting:
        return QStringLiteral("Újracsatlakozás...");
    }
    return QStringLiteral("Nincs kapcsolat");
}

NetworkConfig NetworkConfig::fromJson(const db::Json& json) {
    if (!json.is_object()) throw AppError(QStringLiteral("A hálózati beállítások fájlja nem JSON objektum."));
    NetworkConfig c;
    c.mode = network_mode::fromCode(textForm(json, "mode"));
    // Trimming turns blank ids and a blank PIN into empty text, which the configuration store then
    // replaces. The paired values further down are kept exactly as stored.
    c.clientInstallationId = textOrEmpty(json, "client_installation_id").trimmed();
    c.serverId = textOrEmpty(json, "server_id").trimmed();
    c.pairingPin = textOrEmpty(json, "pairing_pin").trimmed();

    // Missing or null gives the default port, a number must fit int, and anything else throws,
    // including the string "8765". Unsigned integers are compared as uint64 because one above the
    // int64 range could turn negative when read as int64 and be judged by the wrong value.
    const auto port = json.find("server_port");
    if (port == json.end() || port->is_null()) {
        c.serverPort = defaultServerPort;
    } else if (port->is_number_integer()) {
        // A value outside int would not survive the cast; such a file is as bad as a non-number.
        if (port->is_number_unsigned() ? port->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
                                       : (port->get<std::int64_t>() > std::numeric_limits<int>::max() ||
                                          port->get<std::int64_t>() < std::numeric_limits<int>::min()))
            throw AppError(QStringLiteral("A hálózati beállításokban a \"server_port\" értéke érvénytelen."));
        c.serverPort = int(port->get<std::int64_t>());
    } else if (port->is_number_float()) {
        // The fraction is dropped before the range test, so 8765.9 gives 8765. Infinity and NaN
        // need the finite test, since NaN passes both comparisons. A number such as 1e20 arrives
        // here as a float and is refused, because casting it to int would be undefined.
        const double value = std::trunc(port->get<double>());
        if (!std::isfinite(value) || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
            throw AppError(QStringLiteral("A hálózati beállításokban a \"server_port\" értéke érvénytelen."));
        c.serverPort = int(value);
    } else {
        throw AppError(QStringLiteral("A hálózati beállításokban a \"server_port\" nem szám."));
    }

    c.pairedServerId = textForm(json, "paired_server_id");
    c.pairedServerUrl = textForm(json, "paired_server_url");
    c.pairedServerName = textForm(json, "paired_server_name");
    c.pinnedCertSha256 = textForm(json, "pinned_cert_sha256");
    c.clientPairToken = textForm(json, "client_pair_token");
    return c;
}

db::Json NetworkConfig::toJson() const {
    db::Json j = db::Json::object();
    j["mode"] = jsonText(network_mode::code(mode));
    j["client_installation_id"] = jsonText(clientInstallationId);
    j["server_id"] = jsonText(serverId);
    j["server_port"] = serverPort;
    j["pairing_pin"] = jsonText(pairingPin);
    j["paired_server_id"] = jsonText(pairedServerId);
    j["paired_server_url"] = jsonText(pairedServerUrl);
    j["paired_server_name"] = jsonText(pairedServerName);
    j["pinned_cert_sha256"] = jsonText(pinnedCertSha256);
    j["client_pair_token"] = jsonText(clientPairToken);
    return j;
}

bool NetworkConfig::isClientConfigured() const {
    // These values are not trimmed on reading, so blanks must count as missing here: a URL of two
    // spaces makes the result false even when the token and fingerprint are filled.
    const auto filled = [](const std::optional<QString>& v) { return v && !v->trimmed().isEmpty(); };
    return filled(pairedServerUrl) && filled(clientPairToken) && filled(pinnedCertSha256);
}

PairedClientInfo PairedClientInfo::fromJson(const db::Json& json) {
    requireObject(json);
    PairedClientInfo p;
    p.clientId = textOrEmpty(json, "client_id");
    // The default replaces only a missing or null name; a stored "" stays empty.
    p.deviceName = textForm(json, "device_name").value_or(QStringLiteral("Munkaállomás"));
    p.tokenHash = textOrEmpty(json, "token_hash");
    p.pairedAt = textOrEmpty(json, "paired_at");
    p.lastSeenAt = textOrEmpty(json, "last_seen_at");
    p.lastIp = textOrEmpty(json, "last_ip");
    return p;
}

db::Json PairedClientInfo::toJson() const {
    db::Json j = db::Json::object();
    j["client_id"] = jsonText(clientId);
    j["device_name"] = jsonText(deviceName);
    j["token_hash"] = jsonText(tokenHash);
    j["paired_at"] = jsonText(pairedAt);
    j["last_seen_at"] = jsonText(lastSeenAt);
    j["last_ip"] = jsonText(lastIp);
    return j;
}

PresenceEditor PresenceEditor::fromJson(const db::Json& json) {
    requireObject(json);
    PresenceEditor e;
    e.sessionId = textOrEmpty(json, "session_id");
    e.username = textOrEmpty(json, "username");
    e.fullName = textOrEmpty(json, "full_name");
    e.deviceName = textOrEmpty(json, "device_name");
    e.childId = textOrEmpty(json, "child_id");
    return e;
}

db::Json PresenceEditor::toJson() const {
    db::Json j = db::Json::object();
    j["session_id"] = jsonText(sessionId);
    j["username"] = jsonText(username);
    j["full_name"] = jsonText(fullName);
    j["device_name"] = jsonText(deviceName);
    j["child_id"] = jsonText(childId);
    return j;
}

db::Json ConnectedClientSession::toJson() const {
    db::Json j = db::Json::object();
    j["session_id"] = jsonText(sessionId);
    j["client_id"] = jsonText(clientId);
    j["device_name"] = jsonText(deviceName);
    j["username"] = jsonText(username);
    j["user_full_name"] = jsonText(userFullName);
    j["remote_ip"] = jsonText(remoteIp);
    // Converted first because the format appends a literal Z without converting anything: 10:00 at
    // UTC+2 is written as 08:00:00.000Z. An invalid time becomes "" and not null, unlike an absent
    // editing_child_id.
    const QDateTime utc = connectedAt.toUTC();
    j["connected_at"] =
        jsonText(utc.isValid() ? utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")) : QString());
    j["editing_child_id"] = jsonText(editingChildId);
    return j;
}

// Only the configuration is filled in. The state's own serverPort keeps its default and is not
// copied from the configuration, so a configured port of 9000 still leaves 8765 there.
NetworkRuntimeState NetworkRuntimeState::fresh(NetworkConfig config) {
    NetworkRuntimeState s;
    s.config = std::move(config);
    return s;
}

// Returns copies, so the result stays valid after the state is replaced. The match is exact, and
// an empty childId matches editors whose child_id was missing or null, since those read as "".
std::vector<PresenceEditor> NetworkRuntimeState::editorsForChild(const QString& childId) const {
    std::vector<PresenceEditor> out;
    for (const PresenceEditor& e : otherEditors)
        if (e.childId == childId) out.push_back(e);
    return out;
}

} // namespace nidora
