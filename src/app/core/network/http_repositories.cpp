/*
 * Implements the repositories by calling the main machine over HTTP: a method turns its arguments
 * into a path, a query or a JSON body, awaits the client and maps the reply to records. Replies of
 * the wrong shape mostly end in typeError, and failures of the client mostly pass through to the
 * caller; a 404 in the single-record lookups and a 401 at sign-in become an empty result instead.
 * Signing in stores the session token in the client that makeHttpRepositories shares among the
 * three repositories, and signing out removes it.
 */
#include "core/network/http_repositories.h"

#include "core/network/network_errors.h"
#include "core/network/network_serializers.h"
#include "core/network/nidora_http_client.h"

#include <cmath>

namespace nidora {

namespace ns = network_serializers;

namespace {

using Reply = std::optional<db::Json>;

// Being noreturn, it lets callers use the reply right after their check without another branch.
// The argument is the Hungarian word for the expected shape and becomes part of the message.
[[noreturn]] void typeError(const char* expected) {
    throw AppError(QStringLiteral("A Főgép válasza nem a várt formájú (%1 helyett más érkezett).")
                       .arg(QString::fromLatin1(expected)));
}

// An absent reply counts as a wrong shape too. The result refers into the reply, which must
// therefore outlive it.
const db::Json& requireArray(const Reply& reply) {
    if (!reply || !reply->is_array()) typeError("lista");
    return *reply;
}

// Elements that are not objects are skipped, so the result can be shorter than the array: two
// objects with a null between them give two records. An empty array gives an empty vector, while a
// reply that is no array throws.
template <class T, class Read>
std::vector<T> readList(const Reply& reply, Read read) {
    const db::Json& a = requireArray(reply);
    std::vector<T> out;
    out.reserve(a.size());
    for (const db::Json& e : a)
        if (e.is_object()) out.push_back(read(e));
    return out;
}

// For records that read themselves from JSON; where the reading lies elsewhere, methods call
// readList with their own function.
template <class Row>
std::vector<Row> readRows(const Reply& reply) {
    return readList<Row>(reply, [](const db::Json& e) { return Row::fromJson(e); });
}

std::string s(const QString& t) {
    return t.toStdString();
}

// Null becomes an empty string and any other value that is not a string its JSON text: 5 gives "5"
// and true gives "true".
QString text(const db::Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

int wholeNumber(const db::Json& v) {
    if (!v.is_number()) typeError("szám");
    const double d = v.get<double>();
    if (!std::isfinite(d)) typeError("szám");
    return int(std::trunc(d));
}

// For lookups where a missing record is a normal outcome: a 404 turns into an empty reply, while
// any other status is thrown on. The parameters are taken by value because references could dangle
// while the coroutine is suspended.
QCoro::Task<Reply> getWithout404(std::shared_ptr<NidoraHttpClient> client, QString path, HttpQuery query = {}) {
    try {
        co_return co_await client->getJson(std::move(path), std::move(query));
    } catch (const NetworkApiException& e) {
        if (e.status() == 404) co_return std::nullopt;
        throw;
    }
}

} // namespace

// --- Register -----------------------------------------------------------------------------------

QCoro::Task<SettingsMap> HttpNidoraRepository::getSettings() {
    // The local copy lives in the coroutine frame and keeps the client alive even if the
    // repository is destroyed while the request is pending; after the await only locals are used.
    // The other coroutines here do the same.
    auto client = client_;
    const Reply r = co_await client->getJson(QStringLiteral("/api/settings"));
    if (!r || !r->is_object()) typeError("objektum");
    SettingsMap map;
    // All values are flattened to strings, so a setting sent as a number or a boolean arrives as
    // its JSON text and a null as an empty string.
    for (auto it = r->begin(); it != r->end(); ++it) map.insert(QString::fromStdString(it.key()), text(it.value()));
    co_return map;
}

QCoro::Task<void> HttpNidoraRepository::saveSetting(QString key, QString value) {
    auto client = client_;
    // One setting travels per call, its key in the body and not in the path.
    db::Json body = db::Json::object();
    body["key"] = s(key);
    body["value"] = s(value);
    co_await client->putJson(QStringLiteral("/api/settings"), std::move(body));
}

QCoro::Task<std::vector<db::Nursery>> HttpNidoraRepository::getNurseries() {
    auto client = client_;
    const Reply r = co_await client->getJson(QStringLiteral("/api/nurseries"));
    // Throws when the reply is missing or no list, so an empty result does mean that the main
    // machine listed no nurseries.
    co_return readRows<db::Nursery>(r);
}

QCoro::Task<void> HttpNidoraRepository::saveNursery(db::NurseriesCompanion nursery) {
    auto client = client_;
    // Which fields are sent, and under what names, is decided in the serializer and not here. The
    // same goes for the other companions saved below.
    db::Json body = ns::nurseryCompanionToJson(nursery);
    co_await client->putJson(QStringLiteral("/api/nurseries"), std::move(body));
}

QCoro::Task<int> HttpNidoraRepository::countNurseryReferences(QString nurseryId) {
    auto client = client_;
    const Reply r =
        co_await client->getJson(QStringLiteral("/api/nurseries/") + nurseryId + QStringLiteral("/references"));
    // A reply without a count reads as zero references. A count that is present but not a number
    // still throws through wholeNumber.
    if (!r || !r->is_object()) co_return 0;
    const auto it = r->find("count");
    if (it == r->end() || it->is_null()) co_return 0;
    co_return wholeNumber(*it);
}

QCoro::Task<void> HttpNidoraRepository::softDeleteNursery(QString nurseryId) {
    auto client = client_;
    // This side only sends a DELETE for the id; what happens to the record is settled at the other
    // end.
    co_await client->deleteJson(QStringLiteral("/api/nurseries/") + nurseryId);
}

QCoro::Task<std::vector<db::EnrollmentReason>> HttpNidoraRepository::getEnrollmentReasons() {
    auto client = client_;
    const Reply r = co_await client->getJson(QStringLiteral("/api/reasons"));
    co_return readRows<db::EnrollmentReason>(r);
}

QCoro::Task<void> HttpNidoraRepository::saveEnrollmentReason(db::EnrollmentReasonsCompanion reason) {
    auto client = client_;
    db::Json body = ns::enrollmentReasonCompanionToJson(reason);
    co_await client->putJson(QStringLiteral("/api/reasons"), std::move(body));
}

QCoro::Task<void> HttpNidoraRepository::restoreDefaultEnrollmentReasons() {
    auto client = client_;
    // Sent without a body, since the defaults are not supplied from here. The reply is dropped, so
    // a caller that shows the reasons has to load them again.
    co_await client->postJson(QStringLiteral("/api/reasons/restore-defaults"));
}

QCoro::Task<void> HttpNidoraRepository::softDeleteEnrollmentReason(QString reasonId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/reasons/") + reasonId);
}

QCoro::Task<std::vector<db::FeeExemptionReason>> HttpNidoraRepository::getFeeExemptionReasons(QString category) {
    auto client = client_;
    HttpQuery query;
    // Sent even when it is empty, unlike the optional filters of listChildren, which are then left
    // out.
    query.emplace_back(QStringLiteral("category"), category);
    const Reply r = co_await client->getJson(QStringLiteral("/api/exemptions"), std::move(query));
    co_return readRows<db::FeeExemptionReason>(r);
}

QCoro::Task<void> HttpNidoraRepository::saveFeeExemptionReason(db::FeeExemptionReasonsCompanion reason) {
    auto client = client_;
    db::Json body = ns::feeExemptionCompanionToJson(reason);
    // Reading and saving share this path and differ only in the HTTP method.
    co_await client->putJson(QStringLiteral("/api/exemptions"), std::move(body));
}

QCoro::Task<void> HttpNidoraRepository::restoreDefaultFeeExemptions() {
    auto client = client_;
    co_await client->postJson(QStringLiteral("/api/exemptions/restore-defaults"));
}

QCoro::Task<void> HttpNidoraRepository::softDeleteFeeExemptionReason(QString reasonId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/exemptions/") + reasonId);
}

QCoro::Task<std::vector<db::Street>> HttpNidoraRepository::searchStreets(QString query, int) {
    auto client = client_;
    HttpQuery q;
    q.emplace_back(QStringLiteral("q"), query);
    // The number of rows asked for is fixed at 20 here and does not follow the second argument.
    q.emplace_back(QStringLiteral("limit"), QStringLiteral("20"));
    const Reply r = co_await client->getJson(QStringLiteral("/api/streets"), std::move(q));
    co_return readRows<db::Street>(r);
}

QCoro::Task<std::vector<int>> HttpNidoraRepository::getAvailableYears() {
    auto client = client_;
    const Reply r = co_await client->getJson(QStringLiteral("/api/years"));
    const db::Json& a = requireArray(r);
    std::vector<int> years;
    // Stricter than readList: an element that is not a number is not skipped but makes the whole
    // call throw.
    for (const db::Json& e : a) years.push_back(wholeNumber(e));
    co_return years;
}

QCoro::Task<std::vector<EnrollmentBookEntry>>
HttpNidoraRepository::listEnrollmentBook(int year, std::optional<QString> nurseryId, bool onlyAdmitted) {
    auto client = client_;
    HttpQuery q;
    q.emplace_back(QStringLiteral("year"), QString::number(year));
    // Written out as a word in both cases, so the main machine does not depend on a default for
    // it.
    q.emplace_back(QStringLiteral("onlyAdmitted"), onlyAdmitted ? QStringLiteral("true") : QStringLiteral("false"));
    // An empty id means the same as none: the query then carries no nursery at all.
    if (nurseryId && !nurseryId->isEmpty()) q.emplace_back(QStringLiteral("nurseryId"), *nurseryId);
    const Reply r = co_await client->getJson(QStringLiteral("/api/enrollment-book"), std::move(q));
    co_return readList<EnrollmentBookEntry>(r, [](const db::Json& e) { return ns::enrollmentBookEntryFromJson(e); });
}

QCoro::Task<std::vector<ChildSummary>> HttpNidoraRepository::listChildren(ChildListFilter filter) {
    auto client = client_;
    HttpQuery q;
    // Filters that are unset or empty are left out of the query. A filter with year 2025 and an
    // empty search sends only year=2025.
    if (filter.search && !filter.search->isEmpty()) q.emplace_back(QStringLiteral("search"), *filter.search);
    if (filter.year) q.emplace_back(QStringLiteral("year"), QString::number(*filter.year));
    if (filter.status && !filter.status->isEmpty()) q.emplace_back(QStringLiteral("status"), *filter.status);
    // The longest reply there is (~1.2 KB a child): read straight into the records, no JSON tree.
    const std::optional<NidoraHttpClient::JsonText> text =
        co_await client->getJsonText(QStringLiteral("/api/children"), std::move(q));
    if (!text) typeError("lista");
    std::vector<ChildSummary> list;
    // The reader fills the list as it goes and reports the shape separately, so the shape has to
    // be checked before the list is used. On a bad shape the exception drops whatever the list
    // holds by then.
    const ns::ListTextShape shape = ns::childSummariesFromJsonText(text->body, list);
    // Text that is no JSON at all is reported as a network failure with the status of the reply,
    // while valid JSON of another shape gets the same error as in the other list calls.
    if (shape == ns::ListTextShape::NotJson)
        throw NetworkApiException(text->status, NidoraHttpClient::unreadableMessage());
    if (shape == ns::ListTextShape::NotArray) typeError("lista");
    co_return list;
}

QCoro::Task<QString> HttpNidoraRepository::createEmptyChild(std::optional<int> year) {
    auto client = client_;
    db::Json body = db::Json::object();
    // The field is always present: without a year it is sent as null and not left out.
    body["year"] = year ? db::Json(*year) : db::Json(nullptr);
    const Reply r =
        co_await client->postJson(QStringLiteral("/api/children"), std::optional<db::Json>(std::move(body)));
    if (!r || !r->is_object()) typeError("objektum");
    const auto it = r->find("id");
    // A reply without an id, or with a null one, gives an empty string and no error, so the caller
    // has to test for it.
    co_return it == r->end() ? QString() : text(*it);
}

QCoro::Task<void> HttpNidoraRepository::saveChild(db::ChildrenCompanion child,
                                                  std::optional<QString> expectedUpdatedAt) {
    auto client = client_;
    db::Json body = db::Json::object();
    body["entry"] = ns::childrenCompanionToJson(child);
    // Stands beside the entry, not inside it, and is left out when the caller gives no value. A
    // refusal by the main machine reaches the caller as the exception of putJson.
    if (expectedUpdatedAt) body["expectedUpdatedAt"] = s(*expectedUpdatedAt);
    co_await client->putJson(QStringLiteral("/api/children"), std::move(body));
}

QCoro::Task<std::optional<ChildAggregate>> HttpNidoraRepository::getChildAggregate(QString childId) {
    auto client = client_;
    const Reply r = co_await getWithout404(client, QStringLiteral("/api/children/") + childId);
    // A child that is not found and a reply that is no object look the same to the caller: no
    // aggregate.
    if (!r || !r->is_object()) co_return std::nullopt;
    co_return ns::childAggregateFromJson(*r);
}

QCoro::Task<void> HttpNidoraRepository::softDeleteChild(QString childId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/children/") + childId);
}

QCoro::Task<void> HttpNidoraRepository::setChildReasons(QString childId, QStringList reasonIds) {
    auto client = client_;
    // Starts as an array so that an empty selection is sent as [] and not as null. Ids a and b
    // give {"reasonIds":["a","b"]}.
    db::Json ids = db::Json::array();
    for (const QString& id : reasonIds) ids.push_back(s(id));
    db::Json body = db::Json::object();
    body["reasonIds"] = std::move(ids);
    co_await client->putJson(QStringLiteral("/api/children/") + childId + QStringLiteral("/reasons"), std::move(body));
}

QCoro::Task<void> HttpNidoraRepository::saveGuardian(db::LegalGuardiansCompanion guardian) {
    auto client = client_;
    // The path names neither the guardian nor the child, so whatever identifies them has to be in
    // the companion.
    db::Json body = ns::guardianCompanionToJson(guardian);
    co_await client->putJson(QStringLiteral("/api/guardians"), std::move(body));
}

QCoro::Task<void> HttpNidoraRepository::softDeleteGuardian(QString guardianId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/guardians/") + guardianId);
}

QCoro::Task<void> HttpNidoraRepository::saveEnrollment(db::EnrollmentsCompanion enrollment) {
    auto client = client_;
    db::Json body = ns::enrollmentCompanionToJson(enrollment);
    co_await client->putJson(QStringLiteral("/api/enrollments"), std::move(body));
}

QCoro::Task<void> HttpNidoraRepository::saveFeeRecord(db::FeeRecordsCompanion feeRecord) {
    auto client = client_;
    // There is no separate call for creating a fee record here; new and changed ones take this
    // same route.
    db::Json body = ns::feeRecordCompanionToJson(feeRecord);
    co_await client->putJson(QStringLiteral("/api/fees"), std::move(body));
}

QCoro::Task<void> HttpNidoraRepository::softDeleteFeeRecord(QString feeRecordId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/fees/") + feeRecordId);
}

// --- Users and audit ----------------------------------------------------------------------------

QCoro::Task<std::optional<AuthenticatedUser>> HttpAuthRepository::signIn(QString username, QString password) {
    // Not a coroutine itself: it hands copies of the client and the hooks to login, which takes
    // them by value and uses no member, so the task does not depend on this object staying alive.
    return login(client_, hooks_, std::move(username), std::move(password), false);
}

QCoro::Task<std::optional<AuthenticatedUser>> HttpAuthRepository::signInAgain(QString username, QString password) {
    return login(client_, hooks_, std::move(username), std::move(password), true);
}

// The login route answers 401 for wrong credentials and, before that, for a workstation it no
// longer knows. The sign-in screen reads both as a failed sign-in; a user whose session is taken
// up again must learn that no password helps.
QCoro::Task<std::optional<AuthenticatedUser>> HttpAuthRepository::login(std::shared_ptr<NidoraHttpClient> client,
                                                                        ClientSessionHooks hooks, QString username,
                                                                        QString password, bool again) {
    db::Json body = db::Json::object();
    body["username"] = s(username);
    body["password"] = s(password);
    Reply r;
    try {
        r = co_await client->postJson(QStringLiteral("/api/auth/login"), std::optional<db::Json>(std::move(body)));
    } catch (const NetworkApiException& e) {
        // Only a 401 is read as an answer about the sign-in. Other failures go on to the caller,
        // so an unreachable or failing main machine is not mistaken for a wrong password.
        if (e.status() != 401) throw;
        // Both kinds of 401 carry the same status, so the message text alone tells them apart. It
        // has to match badCredentialsMessage exactly, or a wrong password would be reported as a
        // refusal.
        if (again && e.message() != NidoraHttpClient::badCredentialsMessage()) throw SignInRefused(e.message());
        co_return std::nullopt;
    }
    if (!r || !r->is_object()) typeError("objektum");
    const auto tokenIt = r->find("token");
    const QString token = tokenIt == r->end() ? QString() : text(*tokenIt);
    // A missing, null or empty token counts as a failed sign-in, and the client's present token is
    // then left as it was.
    if (token.isEmpty()) co_return std::nullopt;
    client->setToken(token);
    const auto userIt = r->find("user");
    if (userIt == r->end() || !userIt->is_object()) typeError("objektum");
    const AuthenticatedUser user = ns::authenticatedUserFromJson(*userIt);
    // Runs after the token has been stored, so requests started from the hook already find it in
    // the client. The hook may be empty, and calling an empty std::function would throw.
    if (hooks.onSignedIn) hooks.onSignedIn(user);
    co_return user;
}

QCoro::Task<std::vector<db::User>> HttpAuthRepository::listUsers() {
    auto client = client_;
    const Reply r = co_await client->getJson(QStringLiteral("/api/users"));
    co_return readRows<db::User>(r);
}

QCoro::Task<void> HttpAuthRepository::createUser(QString username, QString fullName, QString password, UserRole role) {
    auto client = client_;
    db::Json body = db::Json::object();
    body["username"] = s(username);
    body["fullName"] = s(fullName);
    // The role travels as its code, here and in updateUser.
    body["role"] = s(role.code());
    body["password"] = s(password);
    co_await client->postJson(QStringLiteral("/api/users"), std::optional<db::Json>(std::move(body)));
}

QCoro::Task<void> HttpAuthRepository::updateUser(QString userId, QString fullName, UserRole role, bool isActive) {
    auto client = client_;
    // The user name and the password are not among the fields, so this call cannot change them;
    // the password has its own route in changePassword.
    db::Json body = db::Json::object();
    body["fullName"] = s(fullName);
    body["role"] = s(role.code());
    body["isActive"] = isActive;
    co_await client->putJson(QStringLiteral("/api/users/") + userId, std::move(body));
}

QCoro::Task<void> HttpAuthRepository::changePassword(QString userId, QString newPassword, bool) {
    auto client = client_;
    // The new password goes into the body, which keeps it out of the URL.
    db::Json body = db::Json::object();
    body["newPassword"] = s(newPassword);
    body["mustChangePassword"] = false;
    co_await client->putJson(QStringLiteral("/api/users/") + userId + QStringLiteral("/password"), std::move(body));
}

QCoro::Task<void> HttpAuthRepository::logAudit(QString action, QString entityType, QString entityLabel, QString details,
                                               std::optional<AuthenticatedUser>, std::optional<QString> entityId) {
    auto client = client_;
    // Without a session nothing is sent and no error is raised, so actions logged before sign-in
    // or after sign-out leave no entry through this repository. The acting user is not put in the
    // body either.
    if (!client->token() || client->token()->isEmpty()) co_return;
    db::Json body = db::Json::object();
    body["action"] = s(action);
    body["entityType"] = s(entityType);
    // An entry without an entity still carries the field, as null.
    body["entityId"] = entityId ? db::Json(s(*entityId)) : db::Json(nullptr);
    body["entityLabel"] = s(entityLabel);
    body["details"] = s(details);
    co_await client->postJson(QStringLiteral("/api/audit"), std::optional<db::Json>(std::move(body)));
}

QCoro::Task<std::vector<db::AuditLog>> HttpAuthRepository::listAuditLogs(QString search, std::optional<QString> action,
                                                                         std::optional<QString> username, int) {
    auto client = client_;
    HttpQuery q;
    // Fixed at 500 entries, whatever the last argument says.
    q.emplace_back(QStringLiteral("limit"), QStringLiteral("500"));
    if (username && !username->isEmpty()) q.emplace_back(QStringLiteral("username"), *username);
    if (action && !action->isEmpty()) q.emplace_back(QStringLiteral("action"), *action);
    // The free text goes out under the name "query", while the other two filters keep their own
    // names. Empty ones are left out.
    if (!search.isEmpty()) q.emplace_back(QStringLiteral("query"), search);
    const Reply r = co_await client->getJson(QStringLiteral("/api/audit"), std::move(q));
    co_return readRows<db::AuditLog>(r);
}

QCoro::Task<void> HttpAuthRepository::signOutRemote() {
    auto client = client_;
    // The hooks are copied like the client, because the repository may be gone by the time the
    // logout has been answered.
    auto hooks = hooks_;
    // The logout has to be sent before the token is dropped below, as the session it ends is the
    // one of that token. Without a token there is nothing to end remotely, and only the local part
    // runs.
    if (client->token() && !client->token()->isEmpty()) {
        try {
            co_await client->postJson(QStringLiteral("/api/auth/logout"));
        } catch (...) {
            // The session ends here whatever the main machine answered.
        }
    }
    // Reached after a failed logout too, so the client is left without a token and the hook runs
    // in either case.
    client->setToken(std::nullopt);
    if (hooks.onSignedOut) hooks.onSignedOut();
}

// --- Group journal ------------------------------------------------------------------------------

namespace {
// The tail brings its own leading slash: journal j1 with "/children" gives
// "/api/journal/j1/children".
QString journalPath(const QString& journalId, const char* tail) {
    return QStringLiteral("/api/journal/") + journalId + QLatin1String(tail);
}
} // namespace

QCoro::Task<std::vector<db::GroupJournal>> HttpGroupJournalRepository::listJournals() {
    auto client = client_;
    const Reply r = co_await client->getJson(QStringLiteral("/api/journal/journals"));
    co_return readRows<db::GroupJournal>(r);
}

QCoro::Task<void> HttpGroupJournalRepository::saveJournal(db::GroupJournal journal) {
    auto client = client_;
    // The journal calls save full records that write themselves to JSON, in place of the
    // companions and serializers used for the register.
    db::Json body = journal.toJson();
    co_await client->putJson(QStringLiteral("/api/journal/journals"), std::move(body));
}

QCoro::Task<std::vector<GroupJournalChildView>> HttpGroupJournalRepository::listJournalChildren(QString journalId) {
    auto client = client_;
    const Reply r = co_await client->getJson(journalPath(journalId, "/children"));
    co_return readList<GroupJournalChildView>(r, [](const db::Json& e) { return GroupJournalChildView::fromJson(e); });
}

QCoro::Task<void> HttpGroupJournalRepository::saveJournalChild(db::GroupJournalChildrenData entry) {
    auto client = client_;
    db::Json body = entry.toJson();
    // The journal in the path is taken from the entry itself, so its journalId must be set before
    // saving.
    co_await client->putJson(journalPath(entry.journalId, "/children"), std::move(body));
}

QCoro::Task<void> HttpGroupJournalRepository::removeJournalChild(QString entryId) {
    auto client = client_;
    // An entry is removed by its own id alone. The path names no journal, which is why journalPath
    // is not used for the deletions.
    co_await client->deleteJson(QStringLiteral("/api/journal/children/") + entryId);
}

QCoro::Task<std::vector<db::CareOrderVersion>>
HttpGroupJournalRepository::listCareOrderVersions(QString journalId, std::optional<qint64>) {
    auto client = client_;
    const Reply r = co_await client->getJson(journalPath(journalId, "/care-orders"));
    co_return readRows<db::CareOrderVersion>(r);
}

QCoro::Task<void> HttpGroupJournalRepository::saveCareOrderVersion(db::CareOrderVersion version) {
    auto client = client_;
    db::Json body = version.toJson();
    // As with the children, the record's own journalId picks the path, so it decides under which
    // journal the version is saved.
    co_await client->putJson(journalPath(version.journalId, "/care-orders"), std::move(body));
}

QCoro::Task<void> HttpGroupJournalRepository::deleteCareOrderVersion(QString versionId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/journal/care-orders/") + versionId);
}

QCoro::Task<std::vector<db::GroupSchedule>> HttpGroupJournalRepository::listSchedules(QString journalId) {
    auto client = client_;
    const Reply r = co_await client->getJson(journalPath(journalId, "/schedules"));
    co_return readRows<db::GroupSchedule>(r);
}

QCoro::Task<void> HttpGroupJournalRepository::saveSchedule(db::GroupSchedule schedule) {
    auto client = client_;
    db::Json body = schedule.toJson();
    // The schedule goes to the journal named in its journalId, the same path that listSchedules
    // reads from.
    co_await client->putJson(journalPath(schedule.journalId, "/schedules"), std::move(body));
}

QCoro::Task<void> HttpGroupJournalRepository::deleteSchedule(QString scheduleId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/journal/schedules/") + scheduleId);
}

QCoro::Task<std::optional<DailySheetAggregate>>
HttpGroupJournalRepository::getDailySheet(QString journalId, QString entryDate, qint64 educatorSlot) {
    auto client = client_;
    HttpQuery q;
    // Journal, date and slot together pick the sheet. The date is passed on exactly as given, and
    // slot 1 is sent as "1".
    q.emplace_back(QStringLiteral("date"), entryDate);
    q.emplace_back(QStringLiteral("slot"), QString::number(educatorSlot));
    const Reply r = co_await getWithout404(client, journalPath(journalId, "/daily-sheet"), std::move(q));
    // A day without a sheet is a normal case: the 404 has become an empty reply, and the caller
    // gets no aggregate in place of an exception.
    if (!r || !r->is_object()) co_return std::nullopt;
    co_return DailySheetAggregate::fromJson(*r);
}

QCoro::Task<void> HttpGroupJournalRepository::saveDailySheet(db::DailyJournalSheet sheet,
                                                             std::vector<db::DailyChildEntry> entries) {
    auto client = client_;
    // The sheet and its entries go out in one request, so they arrive or fail to arrive together.
    // Without entries an empty array is sent, not null.
    db::Json list = db::Json::array();
    for (const db::DailyChildEntry& e : entries) list.push_back(e.toJson());
    db::Json body = db::Json::object();
    body["sheet"] = sheet.toJson();
    body["entries"] = std::move(list);
    co_await client->putJson(journalPath(sheet.journalId, "/daily-sheet"), std::move(body));
}

QCoro::Task<std::vector<db::GroupPeriodicRecord>>
HttpGroupJournalRepository::listPeriodicRecords(QString journalId, std::optional<QString>) {
    auto client = client_;
    const Reply r = co_await client->getJson(journalPath(journalId, "/periodic"));
    co_return readRows<db::GroupPeriodicRecord>(r);
}

QCoro::Task<void> HttpGroupJournalRepository::savePeriodicRecord(db::GroupPeriodicRecord record) {
    auto client = client_;
    db::Json body = record.toJson();
    // The path follows the record's journalId, while deletePeriodicRecord needs only the record's
    // own id.
    co_await client->putJson(journalPath(record.journalId, "/periodic"), std::move(body));
}

QCoro::Task<void> HttpGroupJournalRepository::deletePeriodicRecord(QString recordId) {
    auto client = client_;
    co_await client->deleteJson(QStringLiteral("/api/journal/periodic/") + recordId);
}

// All three repositories hold the same client, so the token stored by the sign-in of auth is there
// for main and journal as well. Only auth gets the hooks, since it alone starts and ends sessions.
RemoteRepositories makeHttpRepositories(std::shared_ptr<NidoraHttpClient> client, ClientSessionHooks hooks) {
    RemoteRepositories r;
    r.main = std::make_shared<HttpNidoraRepository>(client);
    r.auth = std::make_shared<HttpAuthRepository>(client, std::move(hooks));
    r.journal = std::make_shared<HttpGroupJournalRepository>(client);
    return r;
}

} // namespace nidora
