#pragma once

#include "core/database/table_spec.h"
#include "core/network/http_request.h"
#include "core/network/nidora_lan_server.h"
#include "core/utils/app_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace nidora {

// One answer of the LAN server.
struct LanReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    static LanReply json(int status, const db::Json& value);
    static LanReply jsonText(int status, QByteArray compactJson);
    static LanReply error(int status, const QString& text);
    static LanReply ok();
};

class OptimisticConflictException;

// The 409 answer of a stale save: "conflict", "entityType", "entityId", "serverUpdatedAt" (null when
// none), "error", in this order.
LanReply conflictReply(const OptimisticConflictException& e);

// A request refused before any route looks at it; the server answers 400 "Hibás kérés.".
class MalformedRequest : public AppError {
public:
    MalformedRequest() : AppError(QStringLiteral("Hibás kérés.")) {}
};

// The request's body as a JSON object: empty or white space → {}, a JSON value other than an
// object → {}. Invalid UTF-8 or JSON throws AppError; nesting past json_reader::kMaxDepth throws
// MalformedRequest.
db::Json readJsonBody(const HttpRequest& request);
// The decoded path segments, all of them ("/api/children/" has three, the last empty).
QStringList pathSegments(const QByteArray& path);
// A JSON value's text form: a string as it is, anything else in its JSON spelling.
QString jsonTextForm(const db::Json& value);

// What a route sees of the server: the request, its session, the repositories.
struct LanRouteContext {
    QPointer<NidoraLanServer> server;
    HttpRequest request;
    QStringList segments;
    BearerSession session;
    std::shared_ptr<LocalNidoraRepository> main;
    std::shared_ptr<LocalAuthRepository> auth;
    std::shared_ptr<LocalGroupJournalRepository> journal;
    QString templatesFolder;

    db::Json body() const { return readJsonBody(request); }
    // One change notice to every live connection, then the owner's hook; nothing when the server went.
    void notify(const QString& kind, const std::optional<QString>& entityId) const;
    void institutionNameChanged(const QString& name) const;
};

// The REST routes after the device and session tests; none when no route matches.
QCoro::Task<std::optional<LanReply>> routeLanRequest(LanRouteContext& ctx);

} // namespace nidora
