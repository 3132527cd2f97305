/*
 * A test sets handler, points its client at endpoint() and later looks into requests. Each
 * accepted socket gathers bytes in its own buffer until headers and body are complete; the request
 * is then recorded, handed to handler, and the reply closes the connection. All of this runs from
 * Qt signals, so the object's thread must be running an event loop while the client waits.
 */
#pragma once

// A backup backend on 127.0.0.1 (ephemeral port) speaking real TLS with a certificate made here:
// it plays the JSON endpoint and the signed URLs, records every request and answers from a script.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <vector>

namespace nidora::test {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Self-signed P-256 certificate for 127.0.0.1 (subject and SAN).
    static TestCertificate make() {
        EVP_PKEY* pkey = EVP_EC_gen("P-256");
        X509* x = X509_new();
        // X.509 version numbers start at zero: 2 means v3, which the extensions below need.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Validity runs from an hour ago to a day ahead; the early start tolerates a slightly
        // different clock.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate stands as both issuer and subject, as it signs itself.
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        // A client that connects by address looks for an IP entry in the SAN. CA:TRUE lets the
        // certificate be its own trust anchor.
        for (auto [nid, value] :
             {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(x, ext, -1);
            // X509_add_ext stored a copy, so this one is still ours to free.
            X509_EXTENSION_free(ext);
        }
        // Signing comes last, because the signature covers the names, dates and extensions set
        // above.
        X509_sign(x, pkey, EVP_sha256());
        BIO* certBio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certBio, x);
        BIO* keyBio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        // The data pointer leads into the BIO's own memory, so the bytes are copied before the BIO
        // is freed.
        auto take = [](BIO* bio) {
            char* data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            QByteArray out(data, int(n));
            BIO_free(bio);
            return out;
        };
        TestCertificate out;
        out.certificate = QSslCertificate(take(certBio), QSsl::Pem);
        out.key = QSslKey(take(keyBio), QSsl::Ec, QSsl::Pem);
        X509_free(x);
        EVP_PKEY_free(pkey);
        return out;
    }
};

class FakeBackupBackend : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        bool silent = false; // never answers
        // Inserted as is before the blank line, so every header given here must end with its own
        // CRLF.
        QByteArray extraHeaders;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeBackupBackend(const TestCertificate& cert = TestCertificate::make()) : cert_(cert) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(cert_.certificate);
        tls.setPrivateKey(cert_.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks no client certificate
        server_.setSslConfiguration(tls);
        // Port 0 lets the system pick a free port; base() can name it only after this call.
        server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
        // For QSslServer this signal comes after the TLS handshake, so accept() gets sockets that
        // are ready for plain reads and writes.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
    }

    const QSslCertificate& certificate() const { return cert_.certificate; }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }
    QString endpoint() const { return base() + QStringLiteral("/functions/backup"); }

    // When left empty, every request is answered with 404 and an empty JSON object.
    Handler handler;
    std::vector<Request> requests;

private:
    void accept() {
        // One signal may stand for several queued sockets, so the queue is drained until it
        // returns null.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // Headers may arrive in pieces; the buffer is kept for the next readyRead.
                if (end < 0) return;
                Request r;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.target = first.value(1);
                for (int i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    // Lines without a name before the colon are skipped; trimming also drops the
                    // carriage return that the split at the newline left.
                    if (colon > 0)
                        r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
                }
                const qsizetype length = r.headers.value("content-length", "0").toLongLong();
                // The 4 is the blank line's CRLF pair. With end at 100 and a length of 20, nothing
                // is handled until 124 bytes are there.
                if (buffer->size() < end + 4 + length) return;
                r.body = buffer->mid(end + 4, length);
                buffer->clear();
                requests.push_back(r);
                const Response answer = handler ? handler(r) : Response{404, "{}"};
                // The request is already recorded and the socket stays open, so the client has to
                // run into its own timeout.
                if (answer.silent) return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) +
                                 " X\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                                 "\r\nConnection: close\r\n" + answer.extraHeaders + "\r\n" + answer.body;
                socket->write(out);
                // Closes only after the pending bytes of the reply have been written.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    TestCertificate cert_;
    QSslServer server_;
};

} // namespace nidora::test
