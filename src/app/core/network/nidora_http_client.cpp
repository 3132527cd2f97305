/*
 * Sends HTTPS requests to the Főgép and turns the replies into JSON, raw text, bytes or
 * exceptions. A call fills an Exchange, perform runs it on one connection and returns an Outcome,
 * and the caller checks the failure before it looks at the HTTP status. The server is recognised
 * by the SHA-256 fingerprint of its certificate, not by a certificate authority. The JSON calls
 * meet in sendForText, which can look the server up at a new address once and keeps that address
 * in baseUrl_ for later calls. Probing and pairing use a network manager of their own and send no
 * token headers.
 */
#include "core/network/nidora_http_client.h"

#include "core/network/network_errors.h"
#include "core/utils/json_reader.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

namespace nidora {

namespace {

const QString kDefaultName = QStringLiteral("ORMELA Főgép");

// Timeout means no reply head came in time, Stall that the body stopped arriving after the head.
// An HTTP refusal such as 404 is no Failure: it stays None and shows in the status.
enum class Failure { None, Socket, Timeout, Pin, Tls, Stall, TooLarge, Other };

struct Exchange {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    QByteArray contentType;
    // The three limits follow one another on a single timer: connectMs runs until the TLS
    // handshake is done, headMs until the reply head, stallMs between pieces of the body.
    int connectMs = 12000;
    int headMs = 15000;
    int stallMs = 30000;
    qint64 limit = NidoraHttpClient::kReplyLimit;
    // The accepted fingerprint; none records whatever the server shows and accepts it.
    std::optional<QString> pin;
};

// After a failure the body may hold just the part that had arrived. The status is 0 when no status
// line was read.
struct Outcome {
    Failure failure = Failure::None;
    int status = 0;
    QByteArray body;
    QString error;
    QString seenFingerprint;
    bool headSeen = false;
};

// Gives 64 upper-case hex digits without separators. The comparison is by exact text, so a pin
// must have the same form.
QString fingerprintOf(const QSslCertificate& cert) {
    return QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex().toUpper());
}

// Picks the errors that suggest the server is not at this address; sendForText answers them with a
// rediscovery. A failed TLS handshake is not among them and becomes Failure::Tls.
bool isSocketError(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// One request on its own connection, closed when it ends. Never throws.
QCoro::Task<Outcome> perform(std::shared_ptr<QNetworkAccessManager> manager, Exchange ex) {
    // The manager and the exchange are taken by value, so they live in the coroutine frame while
    // the request runs. The manager owns the reply and must outlive it.
    QNetworkRequest request(ex.url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is not followed. It comes back with its own 3xx status, which the callers refuse,
    // so the token headers go to no other host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt emits encrypted just for the first reply on a TLS connection. On a reused connection the
    // pin check and the switch to headMs below would not run.
    request.setRawHeader("Connection", "close");
    for (const auto& h : ex.headers) request.setRawHeader(h.first, h.second);
    if (ex.body) request.setHeader(QNetworkRequest::ContentTypeHeader, ex.contentType);
    request.setSslConfiguration(NidoraHttpClient::pinnedTlsConfiguration());

    // Shared with the signal handlers, which live until the reply is deleted and so can outlast
    // this coroutine.
    auto outcome = std::make_shared<Outcome>();
    QPointer<QNetworkReply> reply = manager->sendCustomRequest(request, ex.method, ex.body.value_or(QByteArray()));
    // The reply is the timer's parent, so the timer goes when the reply does.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    // The first failure wins. It is recorded before abort(), because abort() ends the reply with a
    // cancel error of its own that must not replace the real cause.
    auto fail = [outcome, reply](Failure f, QString message = {}) {
        if (outcome->failure != Failure::None) return;
        outcome->failure = f;
        outcome->error = std::move(message);
        if (reply) reply->abort();
    };
    const std::optional<QString> pin = ex.pin;
    // Records the fingerprint before judging it, so probeServer can report it. Without a pin any
    // certificate passes; an empty pin matches none, so a client built without a fingerprint
    // cannot connect.
    const auto checkPeer = [outcome, reply, pin, fail]() -> bool {
        if (!reply) return false;
        const QString seen = fingerprintOf(reply->sslConfiguration().peerCertificate());
        outcome->seenFingerprint = seen;
        if (pin && (pin->isEmpty() || seen != *pin)) {
            fail(Failure::Pin);
            return false;
        }
        return true;
    };
    // With no certificate authorities configured, a self-signed certificate raises errors here.
    // They are ignored once the fingerprint fits; otherwise the handshake would fail even for the
    // pinned server.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, checkPeer](const QList<QSslError>& errors) {
        if (checkPeer()) reply->ignoreSslErrors(errors);
    });
    const int headMs = ex.headMs;
    // Runs after the handshake and before any request data is sent, so a wrong certificate stops
    // the exchange before tokens or a body leave this machine.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [timer, headMs, checkPeer] {
        if (checkPeer()) timer->start(headMs);
    });
    const qint64 limit = ex.limit;
    const int stallMs = ex.stallMs;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, outcome, timer, stallMs, limit, fail] {
        // The signal can come more than once for a reply; only the first one marks the head and
        // starts the stall limit.
        if (outcome->headSeen || !reply) return;
        outcome->headSeen = true;
        outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        timer->start(stallMs);
        bool ok = false;
        // A declared length over the limit ends the exchange before the body is read. A reply
        // without a length is caught by the running count in readyRead.
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && declared > limit) fail(Failure::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, outcome, timer, stallMs, limit, fail] {
        if (!reply || outcome->failure != Failure::None) return;
        outcome->body += reply->readAll();
        // A body of exactly the limit is accepted; one byte more is refused.
        if (outcome->body.size() > limit) {
            fail(Failure::TooLarge);
            return;
        }
        timer->start(stallMs);
    });
    QObject::connect(timer, &QTimer::timeout, reply,
                     [outcome, fail] { fail(outcome->headSeen ? Failure::Stall : Failure::Timeout); });
    // With the defaults, a handshake done after 11 s, a head 14 s later and body pieces 29 s apart
    // all pass, though the whole takes far longer than 12 s. A silence of 30 s inside the body
    // ends it.
    timer->start(ex.connectMs);

    // -1 switches off the time limit of the wait itself; the timer above ends a slow exchange by
    // aborting the reply.
    if (reply && !reply->isFinished()) co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(-1));
    if (!reply) {
        outcome->failure = Failure::Other;
        outcome->error = QStringLiteral("A kapcsolat megszakadt.");
        co_return Outcome(*outcome);
    }
    timer->stop();
    // Takes the bytes that no readyRead has collected, so the limit has to be checked once more.
    if (outcome->failure == Failure::None) {
        outcome->body += reply->readAll();
        if (outcome->body.size() > ex.limit) outcome->failure = Failure::TooLarge;
    }
    if (outcome->status == 0) outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (outcome->failure == Failure::None && error != QNetworkReply::NoError) {
        // Qt numbers transport errors below 100 and HTTP refusals from 201 up. A 404 is error 203,
        // so the failure stays None and the caller judges the status.
        const bool transport = int(error) < 100;
        if (transport && !outcome->headSeen && outcome->status == 0) {
            outcome->failure = isSocketError(error) ? Failure::Socket : Failure::Tls;
            outcome->error = reply->errorString();
        } else if (transport) {
            // The connection broke after the head had come. Marking it a failure keeps a cut-off
            // body from passing as a complete reply with status 200.
            outcome->failure = Failure::Other;
            outcome->error = reply->errorString();
        }
    }
    reply->deleteLater();
    Outcome result = std::move(*outcome);
    co_return result;
}

// A string comes back without quotes, other values as their JSON text: "abc" gives abc, 42 gives
// 42.
QString jsonText(const db::Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// The fallback stands in for a missing key, a null, or a value that is no object, which includes a
// failed parse. An empty string in the reply is kept as it is.
QString memberText(const db::Json& obj, const char* key, const QString& fallback) {
    if (!obj.is_object()) return fallback;
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    return jsonText(*it);
}

// The JSON parser itself refuses ill-formed UTF-8 inside strings, and any non-ASCII byte outside
// them is a syntax error, so no separate decoding pass is needed.
db::Json parseJson(const QByteArray& bytes, int status) {
    db::Json j = json_reader::parse(bytes);
    if (j.is_discarded()) throw NetworkApiException(status, NidoraHttpClient::unreadableMessage());
    return j;
}

// The "error" member of a refusal, empty when the body holds none.
QString refusalText(const QByteArray& body) {
    const db::Json j = json_reader::parse(body);
    return j.is_discarded() ? QString() : memberText(j, "error", QString());
}

bool isBlank(const QByteArray& bytes) {
    return bytes.trimmed().isEmpty();
}

// The failures every kind of call reports the same way.
[[noreturn]] void throwCommon(const Outcome& o, const QString& baseUrl) {
    // Status 0 tells the caller that the error did not come from an HTTP answer. TooLarge and the
    // general case pass on the status that was read, if there was one.
    switch (o.failure) {
    case Failure::Pin:
        throw NetworkApiException(0, NidoraHttpClient::pinMismatchMessage());
    case Failure::TooLarge:
        throw NetworkApiException(o.status, NidoraHttpClient::tooLargeMessage());
    case Failure::Timeout:
    case Failure::Stall:
        throw NetworkApiException(0, QStringLiteral("Időtúllépés a ORMELA Főgép elérésekor (%1).").arg(baseUrl));
    case Failure::Socket:
        throw NetworkApiException(
            0, QStringLiteral("Nem érhető el a ORMELA Főgép (%1). Ellenőrizd, hogy fut-e a Főgép és működik-e a helyi "
                              "hálózat! (%2)")
                   .arg(baseUrl, o.error));
    case Failure::Tls:
        throw NetworkApiException(
            0, QStringLiteral("A titkosított kapcsolat nem jött létre a Főgéppel (%1).").arg(o.error));
    case Failure::Other:
    case Failure::None:
        break;
    }
    throw NetworkApiException(o.status, QStringLiteral("Hiba a Főgéppel való kapcsolatban (%1).").arg(o.error));
}

std::shared_ptr<QNetworkAccessManager> makeManager() {
    auto m = std::make_shared<QNetworkAccessManager>();
    m->setProxy(QNetworkProxy::NoProxy);
    m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // perform reads the reply after it has finished and then calls deleteLater itself, so the
    // manager must not delete it first.
    m->setAutoDeleteReplies(false);
    return m;
}

// The path is joined to the base as plain text and must start with a slash, since normalizeBaseUrl
// removes the one at the end.
QUrl buildUrl(const QString& base, const QString& path, const HttpQuery& query) {
    QUrl url(base + path);
    if (!query.empty()) {
        QByteArray q;
        for (const auto& [k, v] : query) {
            if (!q.isEmpty()) q += '&';
            // Both sides are encoded before joining, so a separator inside a value cannot split
            // it: key q with value "a&b c" becomes q=a%26b%20c.
            q += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
        }
        url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
    }
    return url;
}

QString hostOf(const QString& baseUrl) {
    return QUrl(baseUrl).host();
}

} // namespace

NidoraHttpClient::NidoraHttpClient(QString baseUrl, QString pairToken, Rediscover tryRediscover,
                                   QString pinnedCertSha256)
    : baseUrl_(normalizeBaseUrl(baseUrl)), pairToken_(pairToken.trimmed()), tryRediscover_(std::move(tryRediscover)),
      pinned_(pinnedCertSha256.toUpper()), manager_(makeManager()) {}

NidoraHttpClient::~NidoraHttpClient() = default;

QString NidoraHttpClient::pinMismatchMessage() {
    return QStringLiteral("A Főgép tanúsítványa nem egyezik a rögzítettel. Párosítsd újra ezt a gépet a Hálózat "
                          "beállításokban!");
}

QString NidoraHttpClient::httpsOnlyMessage() {
    return QStringLiteral("Csak titkosított (https://) kapcsolat használható a Főgéppel.");
}

QString NidoraHttpClient::tooLargeMessage() {
    return QStringLiteral("A Főgép válasza túl nagy.");
}

QString NidoraHttpClient::normalizeBaseUrl(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return t;
    if (!t.startsWith(QLatin1String("https://")) && !t.startsWith(QLatin1String("http://")))
        t.prepend(QStringLiteral("https://"));
    if (t.endsWith(QLatin1Char('/'))) t.chop(1);
    return t;
}

void NidoraHttpClient::requireHttps(const QString& normalized) {
    if (!normalized.startsWith(QLatin1String("https://"))) throw NetworkApiException(0, httpsOnlyMessage());
}

QSslConfiguration NidoraHttpClient::pinnedTlsConfiguration() {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // With an empty authority list no chain counts as verified, so the decision falls to the
    // fingerprint check in perform.
    conf.setCaCertificates({});
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // A resumed TLS session can skip sending the certificate. Turning resumption off makes each
    // connection do a full handshake that shows it.
    conf.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    conf.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    conf.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    conf.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    return conf;
}

// Applies the same rule to a DER certificate as perform does to a live connection: equal SHA-256
// text, and an empty pin accepts nothing.
bool NidoraHttpClient::acceptsCertificate(const QByteArray& der) const {
    return !pinned_.isEmpty() &&
           QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper()) == pinned_;
}

// noteRefusal compares the server's error text with this one exactly. A change of wording here
// must be matched by the server, or the session hook stops firing.
QString NidoraHttpClient::sessionExpiredMessage() {
    return QStringLiteral("Lejárt munkamenet – kérjük, jelentkezz be újra.");
}

QString NidoraHttpClient::badCredentialsMessage() {
    return QStringLiteral("Hibás felhasználónév, jelszó vagy inaktív fiók.");
}

// Calls the session hook just for a 401 that carries the expired-session text. A 401 with another
// text leaves the session alone.
void NidoraHttpClient::noteRefusal(int status, const QString& message, const std::optional<QString>& sentToken) {
    if (status != 401 || !onSessionRefused_ || message != sessionExpiredMessage()) return;
    // The token that was sent must still be the current one. If the user signs in again while an
    // old request is under way, its late refusal must not end the new session.
    if (!sentToken || sentToken->isEmpty() || sentToken != token_) return;
    const std::function<void()> hook = onSessionRefused_; // the hook may replace itself
    hook();
}

QString NidoraHttpClient::unreadableMessage() {
    return QStringLiteral("A Főgép válasza nem értelmezhető.");
}

QCoro::Task<std::optional<db::Json>> NidoraHttpClient::getJson(QString path, HttpQuery query) {
    return sendJson("GET", std::move(path), std::move(query), std::nullopt);
}

QCoro::Task<std::optional<NidoraHttpClient::JsonText>> NidoraHttpClient::getJsonText(QString path, HttpQuery query) {
    // The body comes back unparsed, so a long list can go to a text reader such as
    // childSummariesFromJsonText without a JSON tree.
    return sendForText("GET", std::move(path), std::move(query), std::nullopt, true);
}

QCoro::Task<std::optional<db::Json>> NidoraHttpClient::postJson(QString path, std::optional<db::Json> body) {
    return sendJson("POST", std::move(path), {}, std::move(body));
}

QCoro::Task<std::optional<db::Json>> NidoraHttpClient::putJson(QString path, db::Json body) {
    return sendJson("PUT", std::move(path), {}, std::optional<db::Json>(std::move(body)));
}

QCoro::Task<std::optional<db::Json>> NidoraHttpClient::deleteJson(QString path) {
    return sendJson("DELETE", std::move(path), {}, std::nullopt);
}

// Refusals have already been thrown by sendForText. No value means a blank body, while a body
// holding the JSON word null comes back as a null value.
QCoro::Task<std::optional<db::Json>> NidoraHttpClient::sendJson(QByteArray method, QString path, HttpQuery query,
                                                                std::optional<db::Json> body) {
    auto self = weak_from_this().lock();
    const std::optional<JsonText> text =
        co_await sendForText(std::move(method), std::move(path), std::move(query), std::move(body), true);
    if (!text) co_return std::nullopt;
    co_return parseJson(text->body, text->status);
}

QCoro::Task<std::optional<NidoraHttpClient::JsonText>> NidoraHttpClient::sendForText(QByteArray method, QString path,
                                                                                     HttpQuery query,
                                                                                     std::optional<db::Json> body,
                                                                                     bool allowRediscoverRetry) {
    auto self = weak_from_this().lock(); // keeps the client alive for the whole call when shared
    auto manager = manager_;
    requireHttps(baseUrl_);
    Exchange ex;
    // Method, path, query and body are copied, not moved, because the retry below needs them
    // again.
    ex.method = method;
    ex.url = buildUrl(baseUrl_, path, query);
    ex.headers.append({"x-nidora-client-token", pairToken_.toUtf8()});
    // Remembered before the wait, since token_ may change while the request runs; noteRefusal
    // compares the two.
    const std::optional<QString> sentToken = token_;
    if (token_ && !token_->isEmpty()) ex.headers.append({"authorization", "Bearer " + token_->toUtf8()});
    if (body) {
        ex.body = QByteArray::fromStdString(body->dump());
        ex.contentType = "application/json; charset=utf-8";
    }
    ex.connectMs = timeouts_.connectMs;
    ex.headMs = timeouts_.jsonHeadMs;
    ex.stallMs = timeouts_.bodyStallMs;
    ex.limit = replyLimit_;
    ex.pin = pinned_;
    Outcome o = co_await perform(manager, std::move(ex));

    // Both failures mean that no reply head was seen. A stall, a pin mismatch or a TLS failure
    // goes straight to the exception without a new search.
    if (o.failure == Failure::Socket || o.failure == Failure::Timeout) {
        if (allowRediscoverRetry && tryRediscover_) {
            // The copy keeps the callable and whatever it captured alive in this frame until its
            // task ends, even if the member is replaced meanwhile.
            auto rediscover = tryRediscover_;
            const std::optional<QString> found = co_await rediscover();
            if (found && !found->trimmed().isEmpty()) {
                const QString next = normalizeBaseUrl(*found);
                // Finding the same address again brings no retry, and the first failure is
                // reported. A new address is stored even if the second attempt fails too; passing
                // false limits the search to one per call. The pin stays the same, so another
                // machine at that address is refused.
                if (next != baseUrl_) {
                    baseUrl_ = next;
                    co_return co_await sendForText(method, path, query, body, false);
                }
            }
        }
        throwCommon(o, baseUrl_);
    }
    if (o.failure != Failure::None) throwCommon(o, baseUrl_);

    // Must come before the general refusal check, which would turn the conflict into a plain
    // NetworkApiException. A blank body is allowed and gives the fallback texts; an unreadable one
    // throws the unreadable-reply error.
    if (o.status == 409) {
        const db::Json j = isBlank(o.body) ? db::Json::object() : parseJson(o.body, o.status);
        throw OptimisticConflictException(
            memberText(j, "entityType", QStringLiteral("child")), memberText(j, "entityId", QString()),
            memberText(j, "serverUpdatedAt", QString()),
            memberText(j, "error", QStringLiteral("Időközben egy másik gépen módosították ezt az adatlapot.")));
    }
    if (o.status < 200 || o.status > 299) {
        QString message = QStringLiteral("Szerverhiba (HTTP %1)").arg(o.status);
        // A body that is not JSON, or has no "error" member, leaves the general text, for example
        // "Szerverhiba (HTTP 500)".
        const db::Json j = json_reader::parse(o.body);
        if (!j.is_discarded()) message = memberText(j, "error", message);
        noteRefusal(o.status, message, sentToken);
        throw NetworkApiException(o.status, message);
    }
    if (isBlank(o.body)) co_return std::nullopt;
    JsonText text{o.status, std::move(o.body)};
    co_return text;
}

// Returns no value for a 404 and an empty array for a 200 without content. Any other status
// throws, even 204. Unlike the JSON calls, it does not search for a new address.
QCoro::Task<std::optional<QByteArray>> NidoraHttpClient::getBytes(QString path) {
    auto self = weak_from_this().lock();
    requireHttps(baseUrl_);
    Exchange ex;
    ex.method = "GET";
    ex.url = buildUrl(baseUrl_, path, {});
    ex.headers.append({"x-nidora-client-token", pairToken_.toUtf8()});
    const std::optional<QString> sentToken = token_;
    if (token_ && !token_->isEmpty()) ex.headers.append({"authorization", "Bearer " + token_->toUtf8()});
    ex.connectMs = timeouts_.connectMs;
    ex.headMs = timeouts_.bytesHeadMs;
    ex.stallMs = timeouts_.bodyStallMs;
    ex.limit = replyLimit_;
    ex.pin = pinned_;
    // Another call may change baseUrl_ during the wait; the copy lets the error name the address
    // that was really used.
    const QString base = baseUrl_;
    const Outcome o = co_await perform(manager_, std::move(ex));
    if (o.failure != Failure::None) throwCommon(o, base);
    if (o.status == 404) co_return std::nullopt;
    if (o.status == 401) noteRefusal(o.status, refusalText(o.body), sentToken);
    if (o.status != 200)
        throw NetworkApiException(o.status, QStringLiteral("Fájl letöltési hiba (HTTP %1).").arg(o.status));
    co_return QByteArray(o.body);
}

// The content is sent as PDF whatever the bytes are. Any 2xx status counts as success and its body
// is dropped.
QCoro::Task<void> NidoraHttpClient::putBytes(QString path, QByteArray bytes) {
    auto self = weak_from_this().lock();
    requireHttps(baseUrl_);
    Exchange ex;
    ex.method = "PUT";
    ex.url = buildUrl(baseUrl_, path, {});
    ex.headers.append({"x-nidora-client-token", pairToken_.toUtf8()});
    const std::optional<QString> sentToken = token_;
    if (token_ && !token_->isEmpty()) ex.headers.append({"authorization", "Bearer " + token_->toUtf8()});
    ex.body = std::move(bytes);
    ex.contentType = "application/pdf";
    ex.connectMs = timeouts_.connectMs;
    ex.headMs = timeouts_.bytesHeadMs;
    ex.stallMs = timeouts_.bodyStallMs;
    ex.limit = replyLimit_;
    ex.pin = pinned_;
    const QString base = baseUrl_;
    const Outcome o = co_await perform(manager_, std::move(ex));
    if (o.failure != Failure::None) throwCommon(o, base);
    if (o.status == 401) noteRefusal(o.status, refusalText(o.body), sentToken);
    if (o.status < 200 || o.status > 299)
        throw NetworkApiException(
            o.status,
            QStringLiteral("Sablon feltöltési hiba (HTTP %1): %2").arg(o.status).arg(QString::fromUtf8(o.body)));
}

// Asks an address who it is before any fingerprint is known. The returned certSha256 has the form
// that pairWithServer expects. No tokens are sent, because any certificate is accepted here.
QCoro::Task<ServerProbeResult> NidoraHttpClient::probeServer(QString address, int timeoutMs) {
    const QString base = normalizeBaseUrl(address);
    requireHttps(base);
    auto manager = makeManager();
    Exchange ex;
    ex.method = "GET";
    ex.url = QUrl(base + QStringLiteral("/api/health"));
    // The limit applies to each phase, not to the whole: with 3000 the handshake and the head may
    // take 3 s each, and the body keeps the default stall limit.
    ex.connectMs = timeoutMs;
    ex.headMs = timeoutMs;
    ex.limit = kSmallReplyLimit;
    ex.pin = std::nullopt;
    const Outcome o = co_await perform(manager, std::move(ex));
    if (o.failure != Failure::None) throwCommon(o, base);
    if (o.status != 200)
        throw NetworkApiException(o.status,
                                  QStringLiteral("A Főgép nem válaszolt megfelelően (HTTP %1).").arg(o.status));
    const db::Json j = parseJson(o.body, o.status);
    if (!j.is_object()) throw NetworkApiException(o.status, unreadableMessage());
    ServerProbeResult r;
    r.serverId = memberText(j, "server_id", QString());
    r.institutionName = memberText(j, "institution_name", kDefaultName);
    r.hostName = memberText(j, "host_name", hostOf(base));
    // Only what the handshake showed: the reply's own claim is never trusted.
    r.certSha256 = o.seenFingerprint;
    r.baseUrl = base;
    co_return r;
}

// Only the server with the expected fingerprint gets the pairing code, as the check comes before
// the body is sent. An empty fingerprint makes the call fail.
QCoro::Task<ServerPairingResult> NidoraHttpClient::pairWithServer(QString clientId, QString deviceName,
                                                                  QString expectedCertSha256, QString pin,
                                                                  QString serverUrl, int timeoutMs) {
    const QString base = normalizeBaseUrl(serverUrl);
    const QString expected = expectedCertSha256.toUpper();
    requireHttps(base);
    auto manager = makeManager();
    db::Json body = db::Json::object();
    // This pin is the code typed for pairing; ex.pin below is the certificate fingerprint.
    body["pin"] = pin.trimmed().toStdString();
    body["client_id"] = clientId.toStdString();
    body["device_name"] = deviceName.toStdString();
    Exchange ex;
    ex.method = "POST";
    ex.url = QUrl(base + QStringLiteral("/api/pair"));
    ex.body = QByteArray::fromStdString(body.dump());
    ex.contentType = "application/json; charset=utf-8";
    ex.connectMs = timeoutMs;
    ex.headMs = timeoutMs;
    ex.limit = kSmallReplyLimit;
    ex.pin = expected;
    const Outcome o = co_await perform(manager, std::move(ex));
    if (o.failure != Failure::None) throwCommon(o, base);
    if (o.status != 200) {
        const db::Json e = json_reader::parse(o.body);
        throw NetworkApiException(o.status,
                                  memberText(e, "error", QStringLiteral("Párosítási hiba (HTTP %1).").arg(o.status)));
    }
    // A 200 with a blank body counts as an empty object, so serverId and clientPairToken come back
    // empty.
    const db::Json j = isBlank(o.body) ? db::Json::object() : parseJson(o.body, o.status);
    if (!j.is_object()) throw NetworkApiException(o.status, unreadableMessage());
    ServerPairingResult r;
    r.serverId = memberText(j, "server_id", QString());
    r.institutionName = memberText(j, "institution_name", kDefaultName);
    r.hostName = memberText(j, "host_name", hostOf(base));
    // Equal to the fingerprint seen in the handshake, since a different one would have thrown
    // above.
    r.certSha256 = expected;
    r.clientPairToken = memberText(j, "client_pair_token", QString());
    r.baseUrl = base;
    co_return r;
}

} // namespace nidora
