/*
 * Builds, stores and reloads a self-signed P-256 server certificate with its key. Generation takes
 * a key pair from OpenSSL, assembles the DER to be signed, signs exactly those bytes and wraps
 * both results as PEM. Loading reads the two PEM files, recomputes the fingerprint from the
 * decoded DER and accepts the pair only if a TLS configuration can be made from it.
 * loadOrCreateNow ties the two together: it tries the stored pair first and writes a new one when
 * that fails. The async variants run the same synchronous code.
 */
#include "core/network/tls_identity.h"

#include "core/database/app_database.h"
#include "core/network/der_writer.h"
#include "core/network/secure_random.h"
#include "core/utils/app_error.h"
#include "core/utils/file_sync.h"
#include "core/utils/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace nidora {

namespace {

// Turns an OpenSSL free function into a stateless deleter, so the handles below are released on
// every exit, including the throws from fail().
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;

[[noreturn]] void fail(const char* what) {
    throw AppError(QStringLiteral("A tanúsítvány nem készíthető el (%1).").arg(QLatin1String(what)));
}

// The result has no leading zero bytes, so a 256-bit value can come out shorter than 32 bytes;
// callers that need a fixed width pass it through der::fixed32.
QByteArray bnBytes(const BIGNUM* bn) {
    QByteArray out(BN_num_bytes(bn), Qt::Uninitialized);
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// The order n of the P-256 group, big-endian, 32 bytes; sign() needs it to replace s by n - s.
const QByteArray& p256Order() {
    static const QByteArray n = QByteArray::fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    return n;
}

QByteArray ecPublicKeyAlgorithm() {
    return der::sequence({der::oid({1, 2, 840, 10045, 2, 1}), der::oid({1, 2, 840, 10045, 3, 1, 7})});
}

// ECDSA with SHA-256, without a parameters field. The certificate carries this identifier twice,
// inside the signed part and next to the signature, and the two must be identical.
QByteArray signatureAlgorithm() {
    return der::sequence({der::oid({1, 2, 840, 10045, 4, 3, 2})});
}

// Used for both issuer and subject: in a self-signed certificate the two names must match.
QByteArray name(const QString& commonName) {
    return der::sequence(
        {der::set({der::sequence({der::oid({2, 5, 4, 10}), der::utf8String(QStringLiteral("NIDORA"))})}),
         der::set({der::sequence({der::oid({2, 5, 4, 3}), der::utf8String(commonName)})})});
}

QByteArray extensions() {
    // The empty inner sequence leaves the CA flag at its default of false, so this is an
    // end-entity certificate. booleanTrue marks the extension critical; extKeyUsage below leaves
    // that out and is therefore non-critical.
    const QByteArray basic =
        der::sequence({der::oid({2, 5, 29, 19}), der::booleanTrue(), der::octetString(der::sequence({}))});
    // Key usage is a bit string counted from the top bit: 0x80 sets bit 0, digitalSignature, and
    // the other 7 bits of the byte are declared unused.
    const QByteArray keyUsage = der::sequence(
        {der::oid({2, 5, 29, 15}), der::booleanTrue(), der::octetString(der::bitString(QByteArray(1, char(0x80)), 7))});
    const QByteArray extKeyUsage = der::sequence(
        {der::oid({2, 5, 29, 37}), der::octetString(der::sequence({der::oid({1, 3, 6, 1, 5, 5, 7, 3, 1})}))});
    return der::tlv(0xA3, der::sequence({basic, keyUsage, extKeyUsage}));
}

// r and s of an ECDSA signature over SHA-256, with s made low (s ≤ n/2).
std::pair<QByteArray, QByteArray> sign(EVP_PKEY* key, const QByteArray& message) {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) fail("aláírás");
    size_t len = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    // The call without a buffer only yields the largest possible size. The second call sets len to
    // the real size, which can be smaller because DER integers vary in length, so the parsing
    // below uses len and not sig.size().
    if (EVP_DigestSign(ctx.get(), nullptr, &len, data, size_t(message.size())) != 1) fail("aláírás");
    QByteArray sig(qsizetype(len), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, data, size_t(message.size())) !=
        1)
        fail("aláírás");
    const auto* p = reinterpret_cast<const unsigned char*>(sig.constData());
    SigPtr parsed(d2i_ECDSA_SIG(nullptr, &p, long(len)));
    if (!parsed) fail("aláírás");
    const BIGNUM* r = ECDSA_SIG_get0_r(parsed.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(parsed.get());
    BnPtr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(p256Order().constData()), 32, nullptr));
    BnPtr half(BN_dup(n.get()));
    // Shifting right by one gives n/2 rounded down, as n is odd.
    BN_rshift1(half.get(), half.get());
    BnPtr lowS(BN_dup(s));
    // (r, s) and (r, n - s) both verify for the same message, so swapping in the smaller one keeps
    // the signature valid.
    if (BN_cmp(lowS.get(), half.get()) > 0) BN_sub(lowS.get(), n.get(), s);
    return {bnBytes(r), bnBytes(lowS.get())};
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("A fájl nem olvasható."));
    // The size is checked before readAll, so an oversized file is never read into memory; exactly
    // 64 KiB still passes.
    if (f.size() > 64 * 1024) throw AppError(QStringLiteral("A fájl túl nagy."));
    return QString::fromUtf8(f.readAll());
}

QString folderOrDefault(const QString& folder) {
    return folder.isEmpty() ? AppDatabase::dataFolder() : folder;
}

} // namespace

// Both texts are parsed by Qt first, then compared by OpenSSL, and only a pair that passes both
// gets into the configuration. loadNow also calls this purely for its checks.
QSslConfiguration TlsIdentity::toSecurityContext() const {
    const QSslCertificate cert(certPem.toUtf8(), QSsl::Pem);
    const QSslKey key(keyPem.toUtf8(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (cert.isNull() || key.isNull()) throw AppError(QStringLiteral("A tanúsítvány vagy a kulcs nem tölthető be."));
    // Qt binds a listener with a foreign key without complaint and then every handshake fails.
    if (!TlsCertGenerator::keyMatchesCertificate(certPem, keyPem))
        throw AppError(QStringLiteral("A kulcs nem a tanúsítványhoz tartozik."));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates({});
    conf.setLocalCertificate(cert);
    conf.setPrivateKey(key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks clients for no certificate
    return conf;
}

QString TlsCertGenerator::sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

QString TlsCertGenerator::formatFingerprint(const QString& text) {
    QString clean = text;
    // Existing colons go first, so text that is already grouped comes back with the same grouping.
    clean.remove(QLatin1Char(':'));
    clean = clean.toUpper();
    QStringList groups;
    for (qsizetype i = 0; i < clean.size(); i += 2) groups << clean.mid(i, 2);
    return groups.join(QLatin1Char(':'));
}

// Text that cannot be parsed counts as no match and gives false instead of an exception. The byte
// arrays must outlive the BIOs, which read from them without copying.
bool TlsCertGenerator::keyMatchesCertificate(const QString& certPem, const QString& keyPem) {
    const QByteArray c = certPem.toUtf8();
    const QByteArray k = keyPem.toUtf8();
    BioPtr cb(BIO_new_mem_buf(c.constData(), int(c.size())));
    BioPtr kb(BIO_new_mem_buf(k.constData(), int(k.size())));
    if (!cb || !kb) return false;
    X509Ptr cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    PkeyPtr key(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    if (!cert || !key) return false;
    return X509_check_private_key(cert.get(), key.get()) == 1;
}

// The date is taken in UTC, so a local time near midnight may count as the neighbouring day. A
// notBefore on 29 February 2024 gives 29 February 2034, which does not exist, and so ends on 1
// March 2034.
QDateTime TlsCertGenerator::notAfterFor(const QDateTime& notBefore) {
    const QDate d = notBefore.toUTC().date();
    const int year = d.year() + 10;
    QDate end(year, d.month(), d.day());
    if (!end.isValid()) end = QDate(year, 3, 1); // 29 February of a year without one
    return QDateTime(end, QTime(23, 59, 59), Qt::UTC);
}

TlsIdentity TlsCertGenerator::generateSelfSignedNow(const QString& commonName, const QDateTime& now) {
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("kulcspár");
    BIGNUM* rawD = nullptr;
    // With a null pointer passed in, OpenSSL allocates the number and the caller owns it; BnPtr
    // takes it over at once.
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawD) != 1) fail("kulcspár");
    BnPtr d(rawD);
    unsigned char point[65];
    size_t pointLen = 0;
    // An uncompressed point is the byte 0x04 followed by the 32-byte x and y, 65 bytes in all. Any
    // other form is refused, because the DER below embeds the bytes as they are.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLen) != 1 ||
        pointLen != 65 || point[0] != 0x04)
        fail("nyilvános kulcs");
    const QByteArray publicPoint(reinterpret_cast<const char*>(point), 65);
    const QByteArray publicBits = der::bitString(publicPoint);

    QByteArray serial = secure_random::bytes(16);
    // The top bit is the sign of a DER integer, so it is cleared to keep the serial positive. A
    // first byte that is then zero becomes 1, keeping all 16 bytes significant: 0x80 turns into
    // 0x00 and then 0x01.
    serial[0] = char(quint8(serial[0]) & 0x7F);
    if (serial[0] == 0) serial[0] = 1;

    // Validity starts a day early, so a client whose clock runs up to a day behind still accepts a
    // new certificate. The next step drops the milliseconds: 10 March 12:00:00.250 becomes 9 March
    // 12:00:00.
    const QDateTime notBefore = now.toUTC().addSecs(-86400);
    const QDateTime notBeforeSecond(
        notBefore.date(), QTime(notBefore.time().hour(), notBefore.time().minute(), notBefore.time().second()),
        Qt::UTC);
    // The field order is fixed by X.509. The leading 2 means version 3, which the extensions
    // require.
    const QByteArray tbs = der::sequence({
        der::tlv(0xA0, der::smallInteger(2)),
        der::integerBytes(serial),
        signatureAlgorithm(),
        name(commonName),
        der::sequence({der::time(notBeforeSecond), der::time(notAfterFor(notBeforeSecond))}),
        name(commonName),
        der::sequence({ecPublicKeyAlgorithm(), publicBits}),
        extensions(),
    });
    // The signature covers these exact bytes, so tbs goes into the certificate unchanged; building
    // it again with any difference would invalidate the signature.
    const auto [r, s] = sign(key.get(), tbs);
    const QByteArray signature =
        der::sequence({der::integerBytes(der::fixed32(r)), der::integerBytes(der::fixed32(s))});
    const QByteArray certDer = der::sequence({tbs, signatureAlgorithm(), der::bitString(signature)});

    // The inner EC key structure: version 1, the private number, the curve and the public point.
    // The private number must fill exactly 32 bytes, hence fixed32 around the possibly shorter
    // bnBytes result.
    const QByteArray ecPrivateKey = der::sequence({
        der::smallInteger(1),
        der::octetString(der::fixed32(bnBytes(d.get()))),
        der::tlv(0xA0, der::oid({1, 2, 840, 10045, 3, 1, 7})),
        der::tlv(0xA1, publicBits),
    });
    // The PKCS#8 wrapper has version 0 and names the algorithm and curve again outside the key.
    const QByteArray pkcs8 =
        der::sequence({der::integerBytes(QByteArray(1, '\0')), ecPublicKeyAlgorithm(), der::octetString(ecPrivateKey)});

    TlsIdentity id;
    id.certPem = der::encodePem(QStringLiteral("CERTIFICATE"), certDer);
    id.keyPem = der::encodePem(QStringLiteral("PRIVATE KEY"), pkcs8);
    // Hashed over the DER, not the PEM text, just as loadNow does, so a pair has the same
    // fingerprint when created and when reloaded.
    id.certSha256 = sha256Hex(certDer);
    return id;
}

TlsIdentity TlsCertGenerator::loadNow(const QString& folder) {
    const QDir dir(folder);
    // A pair copied in or left by an installer may be readable by others; ours are owner-only.
    files::restrictToOwner(dir.filePath(QLatin1String(certFileName)));
    files::restrictToOwner(dir.filePath(QLatin1String(keyFileName)));
    const QString certText = readText(dir.filePath(QLatin1String(certFileName)));
    const QString keyText = readText(dir.filePath(QLatin1String(keyFileName)));
    const QByteArray certDer = der::decodePem(certText);
    if (certDer.isEmpty()) throw AppError(QStringLiteral("A tanúsítvány sérült."));
    TlsIdentity id{certText, keyText, sha256Hex(certDer)};
    (void)id.toSecurityContext(); // throws on a text Qt refuses or a foreign key
    return id;
}

TlsIdentity TlsCertGenerator::loadOrCreateNow(const QString& commonName, const QString& folder) {
    const QString dirPath = folderOrDefault(folder);
    if (!QDir().mkpath(dirPath))
        throw AppError(QStringLiteral("Az adatmappa nem hozható létre: %1").arg(QDir::toNativeSeparators(dirPath)));
    const QDir dir(dirPath);
    // Both files must exist to be tried; a lone certificate or key leads to a new pair that
    // overwrites it. A new pair has a new fingerprint, so workstations that pinned the old one no
    // longer match.
    if (QFile::exists(dir.filePath(QLatin1String(certFileName))) &&
        QFile::exists(dir.filePath(QLatin1String(keyFileName)))) {
        try {
            return loadNow(dirPath);
        } catch (...) {
            // Replaced by a new pair below.
        }
    }
    TlsIdentity id = generateSelfSignedNow(commonName);
    // Each file is replaced atomically, but the two are not replaced together. If the process
    // stops in between, a new certificate sits beside an old or absent key, and the next start
    // finds no usable pair and generates another.
    writeFileAtomically(dir.filePath(QLatin1String(certFileName)), id.certPem.toUtf8(), true);
    writeFileAtomically(dir.filePath(QLatin1String(keyFileName)), id.keyPem.toUtf8(), true);
    return id;
}

// Nothing is awaited here, so key generation and file access run on the calling thread. Parameters
// are taken by value so that the coroutine owns them.
QCoro::Task<TlsIdentity> TlsCertGenerator::loadOrCreate(QString commonName, QString folder) {
    co_return loadOrCreateNow(commonName, folder);
}

QCoro::Task<TlsIdentity> TlsCertGenerator::generateSelfSigned(QString commonName) {
    co_return generateSelfSignedNow(commonName);
}

} // namespace nidora
