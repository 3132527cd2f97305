/*
 * Routes a parsed HTTP request to a handler that awaits one of the local repositories and turns
 * the result into a LanReply. routeLanRequest walks the kRoutes table in order, lets the entry's
 * guard judge the session's role, and then runs its handler. Handlers read their input from the
 * decoded path segments, the query and a JSON body. Those that change stored data, audit writing
 * aside, send a mutation notice once the change has been made. Exceptions are not caught here, so
 * bad input and failed saves reach the caller of routeLanRequest, for which conflictReply can
 * build the 409 answer.
 */
#include "core/network/lan_routes.h"

#include "core/auth/local_auth_repository.h"
#include "core/network/network_errors.h"
#include "core/network/network_serializers.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/templates/template_file_name.h"
#include "core/utils/app_error.h"
#include "core/utils/file_sync.h"
#include "core/utils/json_reader.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace nidora {

using db::Json;
namespace ns = network_serializers;

// Serialises without indentation. Use jsonText instead when the text already exists, to avoid
// building a Json value first.
LanReply LanReply::json(int status, const Json& value) {
    return {status, "application/json; charset=utf-8", QByteArray::fromStdString(value.dump())};
}

// The text goes out exactly as given, with no parsing or escaping, so the caller must hand over
// complete, valid JSON.
LanReply LanReply::jsonText(int status, QByteArray compactJson) {
    return {status, "application/json; charset=utf-8", std::move(compactJson)};
}

// The body has the form {"error": "..."}. Going through Json escapes quotes and control characters
// in the text, which joining strings by hand would not.
LanReply LanReply::error(int status, const QString& text) {
    Json j = Json::object();
    j["error"] = text.toStdString();
    return json(status, j);
}

// The handlers that change data answer with this fixed body instead of echoing the stored row;
// createChild differs, as its caller needs the new id.
LanReply LanReply::ok() {
    return jsonText(200, R"({"ok":true})");
}

// Builds a 409 whose "conflict": true member sets it apart from an ordinary error reply. The
// message still sits under "error", so a reader that knows just that key finds it. A null
// serverUpdatedAt string becomes JSON null, while an empty but non-null one stays an empty string.
LanReply conflictReply(const OptimisticConflictException& e) {
    Json j = Json::object();
    j["conflict"] = true;
    j["entityType"] = e.entityType().toStdString();
    j["entityId"] = e.entityId().toStdString();
    j["serverUpdatedAt"] = e.serverUpdatedAt().isNull() ? Json(nullptr) : Json(e.serverUpdatedAt().toStdString());
    j["error"] = e.message().toStdString();
    return LanReply::json(409, j);
}

// Gives back an object or throws, so handlers can call find() on the result without checking its
// type. An empty or whitespace-only body becomes {}, and the handler then sees every field as
// absent. Text that is not UTF-8, not JSON or nested too deeply is refused by an exception.
Json readJsonBody(const HttpRequest& request) {
    // Stateless makes a multi-byte character cut off at the end of the body count as an error,
    // instead of being held back for a next chunk that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() does its work when the result is converted to QString, so hasError() means
    // something only after this line.
    const QString text = decoder.decode(request.body);
    if (decoder.hasError()) throw AppError(QStringLiteral("A kérés törzse nem érvényes UTF-8 szöveg."));
    if (text.trimmed().isEmpty()) return Json::object();
    Json value = json_reader::parse(request.body);
    if (value.is_discarded()) {
        // Scanned again only to tell which refusal it was.
        if (!json_reader::withinDepth(request.body)) throw MalformedRequest();
        throw AppError(QStringLiteral("A kérés törzse nem érvényes JSON."));
    }
    // Valid JSON of another kind is treated like an empty body: [1,2] or 5 yields {}, not an
    // error.
    if (!value.is_object()) return Json::object();
    return value;
}

// Splits the raw path first and percent-decodes each piece afterwards, so an encoded slash stays
// inside its segment: /api/users/a%2Fb gives "api", "users", "a/b". Empty pieces are kept, so a
// trailing slash adds an empty last segment and raises the count that Match::Segments compares.
QStringList pathSegments(const QByteArray& path) {
    QStringList out;
    QByteArray rest = path.startsWith('/') ? path.mid(1) : path;
    if (rest.isEmpty()) return out;
    for (const QByteArray& raw : rest.split('/')) out << QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
    return out;
}

// A string comes back without its quotes; other values come back as compact JSON, so 5 gives "5"
// and true gives "true". JSON null would give the word "null", which is why text() tests for null
// before calling this.
QString jsonTextForm(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Does nothing when the context has no server. Handlers call it after awaiting the repository, so
// a change that throws announces nothing.
void LanRouteContext::notify(const QString& kind, const std::optional<QString>& entityId) const {
    if (server) server->notifyMutation(kind, session, entityId);
}

// Updates the name the running server holds in memory. Without it, the server would keep the old
// name after the setting had been stored.
void LanRouteContext::institutionNameChanged(const QString& name) const {
    if (server) server->institutionName_ = name;
}

namespace {

// The right a route demands, as judged by refuse(). None lets every role through and Write wants a
// director or clerk. Delete, Admin and Director all come down to the director role and differ in
// the refusal text.
enum class Guard { None, Write, Delete, Admin, Director };

// Being noreturn, it lets callers such as object() use the iterator right after their check, since
// a failed check never gets past this call.
[[noreturn]] void typeError(const char* key) {
    throw AppError(QStringLiteral("Hibás adat: a(z) „%1” mező típusa nem megfelelő.").arg(QLatin1String(key)));
}

// The text form of a member, `fallback` when it is absent or null.
QString text(const Json& body, const char* key, const QString& fallback = {}) {
    // Lenient about types: the number 12 is accepted and becomes "12". Use textOrNull where
    // anything but a string must be refused.
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    return jsonTextForm(*it);
}

// Keeps "not given" apart from "given but empty": absent or null yields nullopt, while "" stays a
// present empty string. Any type other than string throws, unlike text(), which converts.
std::optional<QString> textOrNull(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) typeError(key);
    return QString::fromStdString(it->get<std::string>());
}

// For members that are required: absent, null and wrongly typed all throw. The result refers into
// `body`, so the caller must keep that value alive while using it, as the handlers do with their
// local `b`.
const Json& object(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_object()) typeError(key);
    return *it;
}

// For optional lists: absent or null gives an empty vector, and any other non-array throws.
// Elements that are not objects are skipped silently, so [{"a":1}, 3] yields one entry.
std::vector<Json> objectsOf(const Json& body, const char* key) {
    std::vector<Json> out;
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return out;
    if (!it->is_array()) typeError(key);
    for (const Json& v : *it)
        if (v.is_object()) out.push_back(v);
    return out;
}

// A value that is not a whole number in int range counts as missing, so with value_or(20) both
// "limit=abc" and no limit at all give 20.
std::optional<int> queryInt(const HttpRequest& r, const char* name) {
    const auto v = r.queryValue(QLatin1String(name));
    if (!v) return std::nullopt;
    bool ok = false;
    const int n = v->toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

template <class T>
Json rowsJson(const std::vector<T>& rows) {
    Json a = Json::array();
    for (const T& r : rows) a.push_back(r.toJson());
    return a;
}

// Shared by the handlers that return plain database rows. It takes ready-made text from the
// serializer, so no Json tree is built here for a long list.
template <class Row>
LanReply rowList(const std::vector<Row>& rows) {
    return LanReply::jsonText(200, ns::rowsToJsonText(rows));
}

// A row built from a request may leave columns unset. In that case the notice goes out without an
// id instead of reading a value that is not there.
std::optional<QString> presentText(const db::Column<QString>& c) {
    return c.hasValue() ? std::optional<QString>(c.value()) : std::nullopt;
}

// The one place where a template id becomes a file path, so reading, storing and deleting agree on
// the file. The id is the last segment, already percent-decoded, and it passes through
// templateFileStem before it is used as a name.
QString templateFile(const LanRouteContext& c) {
    return QDir(c.templatesFolder).filePath(templateFileStem(c.segments.last()) + QStringLiteral(".pdf"));
}

using Handler = QCoro::Task<LanReply> (*)(LanRouteContext&);

// --- Users, audit, settings ---------------------------------------------------------------------

QCoro::Task<LanReply> listUsers(LanRouteContext& c) {
    auto auth = c.auth;
    const auto users = co_await auth->listUsers();
    Json a = Json::array();
    for (const db::User& u : users) {
        Json j = u.toJson();
        // Blanks the hash before the row leaves the machine. The key stays in place, so the row
        // keeps the shape that toJson() gives it.
        j["passwordHash"] = "";
        a.push_back(std::move(j));
    }
    co_return LanReply::json(200, a);
}

QCoro::Task<LanReply> createUser(LanRouteContext& c) {
    const Json b = c.body();
    auto auth = c.auth;
    // Missing fields arrive as empty text, and a missing role becomes "viewer" before the code is
    // looked up.
    co_await auth->createUser(text(b, "username"), text(b, "fullName"), text(b, "password"),
                              UserRole::fromCode(text(b, "role", QStringLiteral("viewer"))));
    c.notify(QStringLiteral("users"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> changePassword(LanRouteContext& c) {
    const Json b = c.body();
    const auto flag = b.find("mustChangePassword");
    // Just a literal JSON true sets the flag. Absent, null, 1 and "true" all mean false.
    const bool mustChange = flag != b.end() && flag->is_boolean() && flag->get<bool>();
    auto auth = c.auth;
    // The route is /api/users/<id>/password, so index 2 holds the user id.
    co_await auth->changePassword(c.segments[2], text(b, "newPassword"), mustChange);
    c.notify(QStringLiteral("users"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> updateUser(LanRouteContext& c) {
    const Json b = c.body();
    const auto active = b.find("isActive");
    // The default runs the other way from changePassword's flag: only a literal false deactivates
    // the user. A missing isActive, null or "false" is passed on as active.
    const bool isActive = !(active != b.end() && active->is_boolean() && !active->get<bool>());
    auto auth = c.auth;
    // Expects the complete set of values, not a partial change: an omitted fullName is passed as
    // empty text and an omitted role as "viewer".
    co_await auth->updateUser(c.segments[2], text(b, "fullName"),
                              UserRole::fromCode(text(b, "role", QStringLiteral("viewer"))), isActive);
    c.notify(QStringLiteral("users"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> writeAudit(LanRouteContext& c) {
    const Json b = c.body();
    const QString details = text(b, "details");
    const QString device = c.session.deviceName;
    // Adds the name of the device the request came from. With device PC-1, details "Edited" become
    // "Edited [PC-1]", and empty details become "[PC-1]" with no leading space.
    const QString extended = details.isEmpty() ? QStringLiteral("[") + device + QStringLiteral("]")
                                               : details + QStringLiteral(" [") + device + QStringLiteral("]");
    const std::optional<QString> entityId = textOrNull(b, "entityId");
    // The acting user comes from the session and not from the body, so a client cannot log an
    // action under another name.
    const std::optional<AuthenticatedUser> actor = c.session.user;
    auto auth = c.auth;
    co_await auth->logAudit(text(b, "action"), text(b, "entityType"), text(b, "entityLabel"), extended, actor,
                            entityId);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> listAudit(LanRouteContext& c) {
    const auto& r = c.request;
    auto auth = c.auth;
    // A missing "query" is passed as empty text, while "action" and "username" stay optional, so
    // the repository can tell a missing filter from an empty one.
    const auto rows = co_await auth->listAuditLogs(
        r.queryValue(QStringLiteral("query")).value_or(QString()), r.queryValue(QStringLiteral("action")),
        r.queryValue(QStringLiteral("username")), queryInt(r, "limit").value_or(AuthRepository::kDefaultAuditLimit));
    co_return rowList(rows);
}

QCoro::Task<LanReply> getSettings(LanRouteContext& c) {
    auto main = c.main;
    const SettingsMap settings = co_await main->getSettings();
    Json j = Json::object();
    for (const auto& [key, value] : settings) {
        // Reading settings is open to every role, so these two entries are left out of the reply
        // altogether. They are matched by exact name, which is narrower than the prefix test in
        // saveSetting.
        if (key == QLatin1String("network_paired_clients") || key == QLatin1String("cloud_backup_recovery_key"))
            continue;
        j[key.toStdString()] = value.toStdString();
    }
    co_return LanReply::json(200, j);
}

QCoro::Task<LanReply> saveSetting(LanRouteContext& c) {
    const Json b = c.body();
    const QString key = text(b, "key");
    const QString value = text(b, "value");
    // Refused for every role, directors included, and before anything is stored. The prefix test
    // covers each key that starts with cloud_backup_, including ones added later.
    if (key == QLatin1String("network_paired_clients") || key.startsWith(QLatin1String("cloud_backup_")))
        co_return LanReply::error(403, QStringLiteral("Ez a rendszerbeállítás csak a Főgépről módosítható."));
    auto main = c.main;
    co_await main->saveSetting(key, value);
    // Runs after the save, so a failed save leaves the server's name alone, and before the notice,
    // so the server already holds the new name when the change is announced.
    if (key == QLatin1String("institution_name")) c.institutionNameChanged(value);
    c.notify(QStringLiteral("settings"), key);
    co_return LanReply::ok();
}

// --- Template files -----------------------------------------------------------------------------

QCoro::Task<LanReply> getTemplate(LanRouteContext& c) {
    QFile file(templateFile(c));
    // A file that exists but cannot be opened is answered like a missing one. This 404 has neither
    // body nor content type, unlike the JSON 404 of getChild.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return LanReply{404, {}, {}};
    co_return LanReply{200, "application/pdf", file.readAll()};
}

QCoro::Task<LanReply> putTemplate(LanRouteContext& c) {
    // The folder need not exist before the first upload, so it is created here. It is a no-op when
    // already present.
    QDir().mkpath(c.templatesFolder);
    // The body is the file's raw bytes, not JSON, so it is taken directly from the request and not
    // through c.body(), which would refuse it.
    writeFileAtomically(templateFile(c), c.request.body, false);
    c.notify(QStringLiteral("template"), c.segments.last());
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteTemplate(LanRouteContext& c) {
    const QString path = templateFile(c);
    // Deleting a template that is not there succeeds, so a repeated request does no harm. Only a
    // file that exists and cannot be removed throws, and then no notice is sent.
    if (QFile::exists(path) && !QFile::remove(path)) throw AppError(QStringLiteral("A sablonfájl nem törölhető."));
    c.notify(QStringLiteral("template"), c.segments.last());
    co_return LanReply::ok();
}

// --- Lists --------------------------------------------------------------------------------------

QCoro::Task<LanReply> getNurseries(LanRouteContext& c) {
    auto main = c.main;
    const auto rows = co_await main->getNurseries();
    co_return rowList(rows);
}

QCoro::Task<LanReply> saveNursery(LanRouteContext& c) {
    auto row = ns::nurseryCompanionFromJson(c.body());
    auto main = c.main;
    co_await main->saveNursery(std::move(row));
    // Saves of list entries are announced without an id, whereas deleteNursery names the row it
    // removed.
    c.notify(QStringLiteral("nursery"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> nurseryReferences(LanRouteContext& c) {
    auto main = c.main;
    // The path is /api/nurseries/<id>/references, and the reply has the form {"count": 3}.
    const int count = co_await main->countNurseryReferences(c.segments[2]);
    Json j = Json::object();
    j["count"] = count;
    co_return LanReply::json(200, j);
}

QCoro::Task<LanReply> deleteNursery(LanRouteContext& c) {
    const QString id = c.segments[2];
    auto main = c.main;
    co_await main->softDeleteNursery(id);
    c.notify(QStringLiteral("nursery"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> getReasons(LanRouteContext& c) {
    auto main = c.main;
    const auto rows = co_await main->getEnrollmentReasons();
    co_return rowList(rows);
}

QCoro::Task<LanReply> saveReason(LanRouteContext& c) {
    auto row = ns::enrollmentReasonCompanionFromJson(c.body());
    auto main = c.main;
    co_await main->saveEnrollmentReason(std::move(row));
    c.notify(QStringLiteral("reason"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> restoreReasons(LanRouteContext& c) {
    auto main = c.main;
    co_await main->restoreDefaultEnrollmentReasons();
    c.notify(QStringLiteral("reason"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteReason(LanRouteContext& c) {
    // The route matches by prefix and does not fix the number of segments, so the id is taken from
    // the end of the path and not from a set index.
    const QString id = c.segments.last();
    auto main = c.main;
    co_await main->softDeleteEnrollmentReason(id);
    c.notify(QStringLiteral("reason"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> getExemptions(LanRouteContext& c) {
    auto main = c.main;
    // Without a category the meal list is returned.
    const auto rows = co_await main->getFeeExemptionReasons(
        c.request.queryValue(QStringLiteral("category")).value_or(QStringLiteral("meal")));
    co_return rowList(rows);
}

QCoro::Task<LanReply> saveExemption(LanRouteContext& c) {
    auto row = ns::feeExemptionCompanionFromJson(c.body());
    auto main = c.main;
    co_await main->saveFeeExemptionReason(std::move(row));
    c.notify(QStringLiteral("exemption"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> restoreExemptions(LanRouteContext& c) {
    auto main = c.main;
    co_await main->restoreDefaultFeeExemptions();
    c.notify(QStringLiteral("exemption"), std::nullopt);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteExemption(LanRouteContext& c) {
    const QString id = c.segments.last();
    auto main = c.main;
    co_await main->softDeleteFeeExemptionReason(id);
    c.notify(QStringLiteral("exemption"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> searchStreets(LanRouteContext& c) {
    auto main = c.main;
    // Missing text becomes an empty search string, and a missing or unreadable limit becomes 20.
    const auto rows = co_await main->searchStreets(c.request.queryValue(QStringLiteral("q")).value_or(QString()),
                                                   queryInt(c.request, "limit").value_or(20));
    co_return rowList(rows);
}

QCoro::Task<LanReply> getYears(LanRouteContext& c) {
    auto main = c.main;
    const auto years = co_await main->getAvailableYears();
    Json a = Json::array();
    for (int y : years) a.push_back(y);
    co_return LanReply::json(200, a);
}

// --- Children, guardians, enrollments, fees -----------------------------------------------------

QCoro::Task<LanReply> enrollmentBook(LanRouteContext& c) {
    const auto& r = c.request;
    // The fallback is the current year by the clock of the machine that runs this server, not that
    // of the requesting workstation.
    const int year = queryInt(r, "year").value_or(QDate::currentDate().year());
    // Only the exact text "false" widens the list. A missing parameter, "0" or "False" keeps it to
    // admitted children.
    const bool onlyAdmitted = r.queryValue(QStringLiteral("onlyAdmitted")) != QStringLiteral("false");
    std::optional<QString> nurseryId = r.queryValue(QStringLiteral("nurseryId"));
    // An empty nurseryId means no filter. Passed on as it is, it would ask for a nursery whose id
    // is empty.
    if (nurseryId && nurseryId->isEmpty()) nurseryId.reset();
    auto main = c.main;
    const auto list = co_await main->listEnrollmentBook(year, nurseryId, onlyAdmitted);
    co_return LanReply::jsonText(200, ns::enrollmentBookToJsonText(list));
}

QCoro::Task<LanReply> listChildren(LanRouteContext& c) {
    const auto& r = c.request;
    // Missing parameters stay unset in the filter, and a year that is not a number is treated as
    // not given.
    const ChildListFilter filter(r.queryValue(QStringLiteral("search")), queryInt(r, "year"),
                                 r.queryValue(QStringLiteral("status")));
    auto main = c.main;
    const auto list = co_await main->listChildren(filter);
    co_return LanReply::jsonText(200, ns::childSummariesToJsonText(list));
}

QCoro::Task<LanReply> createChild(LanRouteContext& c) {
    const Json b = c.body();
    std::optional<int> year;
    const auto it = b.find("year");
    if (it != b.end() && !it->is_null()) {
        if (!it->is_number()) typeError("year");
        // Accepts any JSON number and drops the fraction towards zero, so 2024.9 becomes 2024.
        const double v = std::trunc(it->get<double>());
        // Must come before the cast, because converting a double outside int's range is undefined
        // behaviour. 3000000000, for example, exceeds the limit of 2147483647 and is refused as a
        // wrong type.
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<int>::max()) typeError("year");
        year = int(v);
    }
    auto main = c.main;
    const QString id = co_await main->createEmptyChild(year);
    c.notify(QStringLiteral("child"), id);
    Json j = Json::object();
    // The id is made on this side, so the client learns it from this reply and needs it for later
    // requests about the child.
    j["id"] = id.toStdString();
    co_return LanReply::json(200, j);
}

QCoro::Task<LanReply> saveChild(LanRouteContext& c) {
    const Json b = c.body();
    // Unlike most saves, the row is nested under "entry", which leaves room beside it for
    // expectedUpdatedAt. A body without "entry" throws.
    auto entry = ns::childrenCompanionFromJson(object(b, "entry"));
    // The timestamp the client last saw, handed to the repository together with the row. It is
    // nullopt when the client sent none.
    const std::optional<QString> expected = textOrNull(b, "expectedUpdatedAt");
    // Read before the entry is moved into saveChild; afterwards its id could no longer be relied
    // on.
    const std::optional<QString> id = presentText(entry.id);
    auto main = c.main;
    co_await main->saveChild(std::move(entry), expected);
    c.notify(QStringLiteral("child"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> getChild(LanRouteContext& c) {
    auto main = c.main;
    const auto aggregate = co_await main->getChildAggregate(c.segments[2]);
    // An unknown id is an ordinary outcome, not an exception: the repository returns nothing and
    // the client gets a 404 with a message.
    if (!aggregate) co_return LanReply::error(404, QStringLiteral("Nem található."));
    co_return LanReply::json(200, ns::childAggregateToJson(*aggregate));
}

QCoro::Task<LanReply> deleteChild(LanRouteContext& c) {
    const QString id = c.segments[2];
    auto main = c.main;
    co_await main->softDeleteChild(id);
    c.notify(QStringLiteral("child"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> setChildReasons(LanRouteContext& c) {
    const Json b = c.body();
    QStringList ids;
    const auto it = b.find("reasonIds");
    // A missing or null reasonIds passes an empty list to the repository, the same as sending [].
    // Elements need not be strings: [3,"a"] becomes "3" and "a".
    if (it != b.end() && !it->is_null()) {
        if (!it->is_array()) typeError("reasonIds");
        for (const Json& v : *it) ids << jsonTextForm(v);
    }
    const QString childId = c.segments[2];
    auto main = c.main;
    co_await main->setChildReasons(childId, ids);
    c.notify(QStringLiteral("child_reasons"), childId);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> saveGuardian(LanRouteContext& c) {
    auto row = ns::guardianCompanionFromJson(c.body());
    // Taken before the row is moved away. The notice carries the child's id and not the
    // guardian's; saveEnrollment and saveFee do the same.
    const auto childId = presentText(row.childId);
    auto main = c.main;
    co_await main->saveGuardian(std::move(row));
    c.notify(QStringLiteral("guardian"), childId);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteGuardian(LanRouteContext& c) {
    const QString id = c.segments.last();
    auto main = c.main;
    co_await main->softDeleteGuardian(id);
    // Just the guardian's own id is known here, so the notice carries that, while the one from
    // saveGuardian carries the child's id. deleteFee and saveFee differ in the same way.
    c.notify(QStringLiteral("guardian"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> saveEnrollment(LanRouteContext& c) {
    auto row = ns::enrollmentCompanionFromJson(c.body());
    const auto childId = presentText(row.childId);
    auto main = c.main;
    co_await main->saveEnrollment(std::move(row));
    c.notify(QStringLiteral("enrollment"), childId);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> saveFee(LanRouteContext& c) {
    auto row = ns::feeRecordCompanionFromJson(c.body());
    const auto childId = presentText(row.childId);
    auto main = c.main;
    co_await main->saveFeeRecord(std::move(row));
    c.notify(QStringLiteral("fee"), childId);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteFee(LanRouteContext& c) {
    const QString id = c.segments.last();
    auto main = c.main;
    co_await main->softDeleteFeeRecord(id);
    c.notify(QStringLiteral("fee"), id);
    co_return LanReply::ok();
}

// --- Group journals -----------------------------------------------------------------------------

QCoro::Task<LanReply> listJournals(LanRouteContext& c) {
    auto journal = c.journal;
    const auto rows = co_await journal->listJournals();
    co_return rowList(rows);
}

QCoro::Task<LanReply> saveJournal(LanRouteContext& c) {
    auto row = db::GroupJournal::fromJson(c.body());
    // Copied out first, because the row is moved into the repository and the notice still needs
    // the id.
    const QString id = row.id;
    auto journal = c.journal;
    co_await journal->saveJournal(std::move(row));
    c.notify(QStringLiteral("group_journal"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> getJournal(LanRouteContext& c) {
    auto journal = c.journal;
    // In /api/journal/journals/<id> the fixed word sits at index 2, so the id is at index 3. Where
    // the path names a journal directly, as in /api/journal/<id>/children, the id is at index 2.
    const auto row = co_await journal->getJournal(c.segments[3]);
    if (!row) co_return LanReply::error(404, QStringLiteral("Nem található."));
    co_return LanReply::json(200, row->toJson());
}

QCoro::Task<LanReply> deleteJournal(LanRouteContext& c) {
    const QString id = c.segments[3];
    auto journal = c.journal;
    co_await journal->deleteJournal(id);
    c.notify(QStringLiteral("group_journal"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> removeJournalChild(LanRouteContext& c) {
    // The id of the entry itself, not of the journal it belongs to. The other deletions under
    // /api/journal/ with a fixed third word also take their id from index 3.
    const QString id = c.segments[3];
    auto journal = c.journal;
    co_await journal->removeJournalChild(id);
    c.notify(QStringLiteral("group_journal_child"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteCareOrder(LanRouteContext& c) {
    const QString id = c.segments[3];
    auto journal = c.journal;
    co_await journal->deleteCareOrderVersion(id);
    c.notify(QStringLiteral("care_order"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deleteSchedule(LanRouteContext& c) {
    const QString id = c.segments[3];
    auto journal = c.journal;
    co_await journal->deleteSchedule(id);
    c.notify(QStringLiteral("group_schedule"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> deletePeriodic(LanRouteContext& c) {
    const QString id = c.segments[3];
    auto journal = c.journal;
    co_await journal->deletePeriodicRecord(id);
    c.notify(QStringLiteral("periodic_record"), id);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> listJournalChildren(LanRouteContext& c) {
    auto journal = c.journal;
    const auto views = co_await journal->listJournalChildren(c.segments[2]);
    Json a = Json::array();
    for (const auto& v : views) a.push_back(v.toJson());
    co_return LanReply::json(200, a);
}

QCoro::Task<LanReply> saveJournalChild(LanRouteContext& c) {
    auto row = db::GroupJournalChildrenData::fromJson(c.body());
    auto journal = c.journal;
    co_await journal->saveJournalChild(std::move(row));
    // Announces the journal's id from the path, whereas removeJournalChild announces the id of the
    // removed entry.
    c.notify(QStringLiteral("group_journal_child"), c.segments[2]);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> listCareOrders(LanRouteContext& c) {
    std::optional<qint64> slot;
    // Stays unset when the query has no readable slot, so the repository can tell "no slot given"
    // from a particular one. The value is widened from int to the qint64 the call takes.
    if (const auto s = queryInt(c.request, "slot")) slot = *s;
    auto journal = c.journal;
    const auto rows = co_await journal->listCareOrderVersions(c.segments[2], slot);
    co_return rowList(rows);
}

QCoro::Task<LanReply> saveCareOrder(LanRouteContext& c) {
    auto row = db::CareOrderVersion::fromJson(c.body());
    auto journal = c.journal;
    co_await journal->saveCareOrderVersion(std::move(row));
    c.notify(QStringLiteral("care_order"), c.segments[2]);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> listSchedules(LanRouteContext& c) {
    auto journal = c.journal;
    const auto rows = co_await journal->listSchedules(c.segments[2]);
    co_return rowList(rows);
}

QCoro::Task<LanReply> saveSchedule(LanRouteContext& c) {
    auto row = db::GroupSchedule::fromJson(c.body());
    auto journal = c.journal;
    co_await journal->saveSchedule(std::move(row));
    c.notify(QStringLiteral("group_schedule"), c.segments[2]);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> listDailySheets(LanRouteContext& c) {
    auto journal = c.journal;
    const auto rows = co_await journal->listDailySheets(c.segments[2]);
    co_return rowList(rows);
}

QCoro::Task<LanReply> getDailySheet(LanRouteContext& c) {
    const QString date = c.request.queryValue(QStringLiteral("date")).value_or(QString());
    // Without a slot the first one is meant, unlike listCareOrders, which leaves it open. A
    // missing date is passed on as empty text.
    const qint64 slot = queryInt(c.request, "slot").value_or(1);
    auto journal = c.journal;
    const auto sheet = co_await journal->getDailySheet(c.segments[2], date, slot);
    // No sheet for that date and slot is reported as a 404 with its own wording.
    if (!sheet) co_return LanReply::error(404, QStringLiteral("Nincs napi lap."));
    co_return LanReply::json(200, sheet->toJson());
}

QCoro::Task<LanReply> saveDailySheet(LanRouteContext& c) {
    const Json b = c.body();
    auto sheet = db::DailyJournalSheet::fromJson(object(b, "sheet"));
    std::vector<db::DailyChildEntry> entries;
    // Every entry is converted before the save is awaited, so one that cannot be read stops the
    // request before anything is stored. The sheet is required, but the entries may be missing,
    // which passes an empty list.
    for (const Json& e : objectsOf(b, "entries")) entries.push_back(db::DailyChildEntry::fromJson(e));
    auto journal = c.journal;
    co_await journal->saveDailySheet(std::move(sheet), std::move(entries));
    c.notify(QStringLiteral("daily_sheet"), c.segments[2]);
    co_return LanReply::ok();
}

QCoro::Task<LanReply> listPeriodic(LanRouteContext& c) {
    auto journal = c.journal;
    const auto rows =
        co_await journal->listPeriodicRecords(c.segments[2], c.request.queryValue(QStringLiteral("section")));
    co_return rowList(rows);
}

QCoro::Task<LanReply> savePeriodic(LanRouteContext& c) {
    auto row = db::GroupPeriodicRecord::fromJson(c.body());
    auto journal = c.journal;
    co_await journal->savePeriodicRecord(std::move(row));
    c.notify(QStringLiteral("periodic_record"), c.segments[2]);
    co_return LanReply::ok();
}

// --- The table ----------------------------------------------------------------------------------

// How a route matches its path.
enum class Match {
    Exact,   // the raw path equals `path`
    Prefix,  // the raw path begins with `path`, any number of segments
    Segments // the raw path begins with `path` and has exactly `count` segments
};

// A journal path's third segment: one of these words, or a journal id (nullptr).
constexpr const char* kJournalWord = "*";

// One line of the routing table. count, third and fourth are looked at under Match::Segments
// alone. An entry with a third word needs a count of at least 3, and one with a fourth needs 4,
// because matches() reads those positions once the count has been confirmed.
struct Route {
    const char* method;
    Match match;
    const char* path;
    int count;
    const char* third;  // required third segment; kJournalWord: a journal id (not a fixed word)
    const char* fourth; // required fourth segment
    Guard guard;
    Handler handler;
};

// Searched from top to bottom and the first match wins, so a broad prefix entry placed above a
// narrower one with the same method would hide it. Methods are written in capitals, as the
// request's method is upper-cased before comparison. A new fixed word in third place under
// /api/journal/ must also be added to isFixedJournalWord, or the kJournalWord entries would take
// it for a journal id.
const Route kRoutes[] = {
    {"GET", Match::Exact, "/api/users", 0, nullptr, nullptr, Guard::Director, listUsers},
    {"POST", Match::Exact, "/api/users", 0, nullptr, nullptr, Guard::Admin, createUser},
    {"PUT", Match::Segments, "/api/users/", 4, nullptr, "password", Guard::Admin, changePassword},
    {"PUT", Match::Segments, "/api/users/", 3, nullptr, nullptr, Guard::Admin, updateUser},
    {"POST", Match::Exact, "/api/audit", 0, nullptr, nullptr, Guard::None, writeAudit},
    {"GET", Match::Exact, "/api/audit", 0, nullptr, nullptr, Guard::Director, listAudit},
    {"GET", Match::Exact, "/api/settings", 0, nullptr, nullptr, Guard::None, getSettings},
    {"PUT", Match::Exact, "/api/settings", 0, nullptr, nullptr, Guard::Admin, saveSetting},

    {"GET", Match::Prefix, "/api/templates/", 0, nullptr, nullptr, Guard::None, getTemplate},
    {"PUT", Match::Prefix, "/api/templates/", 0, nullptr, nullptr, Guard::Admin, putTemplate},
    {"DELETE", Match::Prefix, "/api/templates/", 0, nullptr, nullptr, Guard::Admin, deleteTemplate},

    {"GET", Match::Exact, "/api/nurseries", 0, nullptr, nullptr, Guard::None, getNurseries},
    {"PUT", Match::Exact, "/api/nurseries", 0, nullptr, nullptr, Guard::Admin, saveNursery},
    {"GET", Match::Segments, "/api/nurseries/", 4, nullptr, "references", Guard::None, nurseryReferences},
    {"DELETE", Match::Segments, "/api/nurseries/", 3, nullptr, nullptr, Guard::Admin, deleteNursery},
    {"GET", Match::Exact, "/api/reasons", 0, nullptr, nullptr, Guard::None, getReasons},
    {"PUT", Match::Exact, "/api/reasons", 0, nullptr, nullptr, Guard::Admin, saveReason},
    {"POST", Match::Exact, "/api/reasons/restore-defaults", 0, nullptr, nullptr, Guard::Admin, restoreReasons},
    {"DELETE", Match::Prefix, "/api/reasons/", 0, nullptr, nullptr, Guard::Admin, deleteReason},
    {"GET", Match::Exact, "/api/exemptions", 0, nullptr, nullptr, Guard::None, getExemptions},
    {"PUT", Match::Exact, "/api/exemptions", 0, nullptr, nullptr, Guard::Admin, saveExemption},
    {"POST", Match::Exact, "/api/exemptions/restore-defaults", 0, nullptr, nullptr, Guard::Admin, restoreExemptions},
    {"DELETE", Match::Prefix, "/api/exemptions/", 0, nullptr, nullptr, Guard::Admin, deleteExemption},
    {"GET", Match::Exact, "/api/streets", 0, nullptr, nullptr, Guard::None, searchStreets},
    {"GET", Match::Exact, "/api/years", 0, nullptr, nullptr, Guard::None, getYears},

    {"GET", Match::Exact, "/api/enrollment-book", 0, nullptr, nullptr, Guard::None, enrollmentBook},
    {"GET", Match::Exact, "/api/children", 0, nullptr, nullptr, Guard::None, listChildren},
    {"POST", Match::Exact, "/api/children", 0, nullptr, nullptr, Guard::Write, createChild},
    {"PUT", Match::Exact, "/api/children", 0, nullptr, nullptr, Guard::Write, saveChild},
    {"GET", Match::Segments, "/api/children/", 3, nullptr, nullptr, Guard::None, getChild},
    {"DELETE", Match::Segments, "/api/children/", 3, nullptr, nullptr, Guard::Delete, deleteChild},
    {"PUT", Match::Segments, "/api/children/", 4, nullptr, "reasons", Guard::Write, setChildReasons},
    {"PUT", Match::Exact, "/api/guardians", 0, nullptr, nullptr, Guard::Write, saveGuardian},
    {"DELETE", Match::Prefix, "/api/guardians/", 0, nullptr, nullptr, Guard::Write, deleteGuardian},
    {"PUT", Match::Exact, "/api/enrollments", 0, nullptr, nullptr, Guard::Write, saveEnrollment},
    {"PUT", Match::Exact, "/api/fees", 0, nullptr, nullptr, Guard::Write, saveFee},
    {"DELETE", Match::Prefix, "/api/fees/", 0, nullptr, nullptr, Guard::Write, deleteFee},

    {"GET", Match::Segments, "/api/journal/", 3, "journals", nullptr, Guard::None, listJournals},
    {"PUT", Match::Segments, "/api/journal/", 3, "journals", nullptr, Guard::Write, saveJournal},
    {"GET", Match::Segments, "/api/journal/", 4, "journals", nullptr, Guard::None, getJournal},
    {"DELETE", Match::Segments, "/api/journal/", 4, "journals", nullptr, Guard::Delete, deleteJournal},
    {"DELETE", Match::Segments, "/api/journal/", 4, "children", nullptr, Guard::Write, removeJournalChild},
    {"DELETE", Match::Segments, "/api/journal/", 4, "care-orders", nullptr, Guard::Write, deleteCareOrder},
    {"DELETE", Match::Segments, "/api/journal/", 4, "schedules", nullptr, Guard::Write, deleteSchedule},
    {"DELETE", Match::Segments, "/api/journal/", 4, "periodic", nullptr, Guard::Write, deletePeriodic},
    {"GET", Match::Segments, "/api/journal/", 4, kJournalWord, "children", Guard::None, listJournalChildren},
    {"PUT", Match::Segments, "/api/journal/", 4, kJournalWord, "children", Guard::Write, saveJournalChild},
    {"GET", Match::Segments, "/api/journal/", 4, kJournalWord, "care-orders", Guard::None, listCareOrders},
    {"PUT", Match::Segments, "/api/journal/", 4, kJournalWord, "care-orders", Guard::Write, saveCareOrder},
    {"GET", Match::Segments, "/api/journal/", 4, kJournalWord, "schedules", Guard::None, listSchedules},
    {"PUT", Match::Segments, "/api/journal/", 4, kJournalWord, "schedules", Guard::Write, saveSchedule},
    {"GET", Match::Segments, "/api/journal/", 4, kJournalWord, "daily-sheets", Guard::None, listDailySheets},
    {"GET", Match::Segments, "/api/journal/", 4, kJournalWord, "daily-sheet", Guard::None, getDailySheet},
    {"PUT", Match::Segments, "/api/journal/", 4, kJournalWord, "daily-sheet", Guard::Write, saveDailySheet},
    {"GET", Match::Segments, "/api/journal/", 4, kJournalWord, "periodic", Guard::None, listPeriodic},
    {"PUT", Match::Segments, "/api/journal/", 4, kJournalWord, "periodic", Guard::Write, savePeriodic},
};

// Words reserved in the third place of a journal path. GET /api/journal/schedules/children is
// therefore not read as the children of a journal called "schedules", and it matches no entry.
bool isFixedJournalWord(const QString& s) {
    static const QStringList words{QStringLiteral("journals"), QStringLiteral("children"),
                                   QStringLiteral("care-orders"), QStringLiteral("schedules"),
                                   QStringLiteral("periodic")};
    return words.contains(s);
}

// Compares the start of the path in its raw form, but single segments in their decoded form. For
// GET /api/journal/abc/daily-sheet the prefix fits, there are 4 segments, "abc" is no reserved
// word and the fourth is "daily-sheet", so getDailySheet is chosen. Comparisons are
// case-sensitive.
bool matches(const Route& r, const QByteArray& method, const QByteArray& path, const QStringList& segments) {
    if (method != r.method) return false;
    switch (r.match) {
    case Match::Exact:
        // The whole path must be equal, so /api/years/ with a trailing slash does not match
        // /api/years.
        return path == r.path;
    case Match::Prefix:
        return path.startsWith(r.path);
    case Match::Segments:
        // The count is tested first, which makes the indexed reads of segments[2] and segments[3]
        // below valid.
        if (!path.startsWith(r.path) || segments.size() != r.count) return false;
        // Compares pointers, not text, so table entries must use the constant kJournalWord itself.
        // A separate "*" literal is not certain to have the same address.
        if (r.third == kJournalWord) {
            if (isFixedJournalWord(segments[2])) return false;
        } else if (r.third && segments[2] != QLatin1String(r.third)) {
            return false;
        }
        if (r.fourth && segments[3] != QLatin1String(r.fourth)) return false;
        return true;
    }
    return false;
}

// The refusal of a guard, none when the role passes.
std::optional<LanReply> refuse(Guard guard, UserRole role) {
    // The two roles that may edit. Any other role, viewer included, gets no further than routes
    // guarded by None.
    const bool writer = role == UserRole::Director || role == UserRole::Clerk;
    const bool director = role == UserRole::Director;
    switch (guard) {
    case Guard::None:
        return std::nullopt;
    case Guard::Director:
        if (director) return std::nullopt;
        return LanReply::error(403, QStringLiteral("Nincs jogosultság."));
    case Guard::Write:
    case Guard::Delete:
    case Guard::Admin:
        // Users without editing rights are turned away first with the general text, so the more
        // specific messages below are seen by clerks alone. A clerk sending a Delete request
        // passes this test, fails the next one and is told that deletion needs the director role.
        if (!writer)
            return LanReply::error(403, QStringLiteral("Nincs szerkesztési jogosultságod ehhez a művelethez."));
        // Write is satisfied by either editing role; for Delete and Admin just the director
        // passes.
        if (guard == Guard::Write || director) return std::nullopt;
        return LanReply::error(403, guard == Guard::Delete
                                        ? QStringLiteral("Törléshez Intézményvezetői jogosultság szükséges.")
                                        : QStringLiteral("Ehhez a művelethez Intézményvezetői jogosultság szükséges."));
    }
    return std::nullopt;
}

} // namespace

// Returns nullopt when no entry fits, which lets the caller tell an unknown route from a 404 sent
// by a handler about a missing record. ctx is held by reference across suspensions, so it must
// stay alive until the task has finished.
QCoro::Task<std::optional<LanReply>> routeLanRequest(LanRouteContext& ctx) {
    const QByteArray method = ctx.request.method.toUpper();
    const QByteArray& path = ctx.request.path;
    for (const Route& r : kRoutes) {
        if (!matches(r, method, path, ctx.segments)) continue;
        // The role is judged before the handler starts, so a refused request has neither its body
        // parsed nor a repository touched. A refusal ends the search; later entries are not tried.
        if (auto refused = refuse(r.guard, ctx.session.user.role)) co_return refused;
        LanReply reply = co_await r.handler(ctx);
        co_return reply;
    }
    // Also reached when the path is known but the method is not, such as DELETE /api/years.
    co_return std::nullopt;
}

} // namespace nidora
