#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QSslConfiguration>
#include <QString>

#include <functional>

namespace nidora {

// The main machine's certificate and key, and the fingerprint workstations pin.
struct TlsIdentity {
    QString certPem;
    QString keyPem;     // PKCS#8
    QString certSha256; // SHA-256 of the certificate DER, 64 upper-case hex digits

    // A server configuration with this certificate and key and no trusted roots. Throws AppError
    // when Qt refuses either text or the key does not belong to the certificate.
    QSslConfiguration toSecurityContext() const;
};

// Makes and keeps the self-signed P-256 certificate. Key pair and signature come from OpenSSL; the
// DER of certificate and key is our own, field for field.
class TlsCertGenerator {
public:
    static constexpr const char* certFileName = "server_cert.pem";
    static constexpr const char* keyFileName = "server_key.pem";

    TlsCertGenerator() = delete;

    // The pair in `folder` (the application-data folder when empty) when it loads and matches;
    // otherwise a new pair, written atomically and owner-only. Write errors reach the caller.
    static QCoro::Task<TlsIdentity> loadOrCreate(QString commonName, QString folder = {});
    static TlsIdentity loadOrCreateNow(const QString& commonName, const QString& folder = {});
    // The identity of the two files, or throws AppError.
    static TlsIdentity loadNow(const QString& folder);

    // A new pair; writes nothing. `now` fixes the validity (tests).
    static QCoro::Task<TlsIdentity> generateSelfSigned(QString commonName);
    static TlsIdentity generateSelfSignedNow(const QString& commonName,
                                             const QDateTime& now = QDateTime::currentDateTimeUtc());

    static QString sha256Hex(const QByteArray& bytes);
    // "ab:cd:ef" → "AB:CD:EF"; "ABC" → "AB:C".
    static QString formatFingerprint(const QString& text);
    // Whether the PKCS#8 key belongs to the certificate (OpenSSL's check).
    static bool keyMatchesCertificate(const QString& certPem, const QString& keyPem);
    // notAfter for a notBefore: 23:59:59 UTC on the same month and day ten years on
    // (29 February moves to 1 March).
    static QDateTime notAfterFor(const QDateTime& notBefore);
};

} // namespace nidora
