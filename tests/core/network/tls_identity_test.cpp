#include "core/network/der_writer.h"
#include "core/network/tls_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

using namespace nidora;

namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse(const TlsIdentity& id) {
    const QByteArray der = der::decodePem(id.certPem);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

QString nameEntry(X509_NAME* name, int nid) {
    char buf[256] = {};
    X509_NAME_get_text_by_NID(name, nid, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

QString timeText(const ASN1_TIME* t) {
    return QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), ASN1_STRING_length(t));
}

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(DerWriterTest, EncodesTheKnownVectors) {
    EXPECT_EQ(der::tlv(0x04, QByteArray(127, 'a')).left(2), hex("047F"));
    EXPECT_EQ(der::tlv(0x04, QByteArray(128, 'a')).left(3), hex("048180"));
    EXPECT_EQ(der::tlv(0x04, QByteArray(300, 'a')).left(4), hex("0482012C"));
    EXPECT_EQ(der::integerBytes(hex("000085")), hex("02020085"));
    EXPECT_EQ(der::integerBytes(hex("00")), hex("020100"));
    EXPECT_EQ(der::integerBytes(hex("7F")), hex("02017F"));
    EXPECT_EQ(der::oid({1, 2, 840, 10045, 2, 1}), hex("06072A8648CE3D0201"));
    EXPECT_EQ(der::booleanTrue(), hex("0101FF"));
    EXPECT_EQ(der::bitString(hex("80"), 7), hex("030207 80"));
    EXPECT_EQ(der::fixed32(hex("0102")).size(), 32);
    EXPECT_EQ(der::fixed32(hex("0102")).right(2), hex("0102"));
}

TEST(DerWriterTest, PemRoundTripAndLenientDecoding) {
    const QByteArray der(200, '\x5A');
    const QString pem = der::encodePem(QStringLiteral("CERTIFICATE"), der);
    const QStringList lines = pem.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(lines[1].size(), 64);
    EXPECT_TRUE(pem.endsWith(QStringLiteral("-----END CERTIFICATE-----\n")));
    EXPECT_FALSE(pem.contains(QLatin1Char('\r')));
    EXPECT_EQ(der::decodePem(pem), der);
    QString crlf = pem;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(der::decodePem(crlf), der);
    EXPECT_TRUE(der::decodePem(QStringLiteral("-----BEGIN X-----\n\n-----END X-----\n")).isEmpty());
    EXPECT_TRUE(der::decodePem(QStringLiteral("-----BEGIN X-----\n#!?%\n-----END X-----\n")).isEmpty());
}

TEST(TlsIdentityTest, CertificateHasEveryFieldAndVerifies) {
    const TlsIdentity id = TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-gép"));
    const X509Ptr cert = parse(id);
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_version(cert.get()), 2); // v3
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
    EXPECT_EQ(ASN1_STRING_length(serial), 16);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);
    for (X509_NAME* name : {X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())}) {
        EXPECT_EQ(X509_NAME_entry_count(name), 2);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 0))), NID_organizationName);
        EXPECT_EQ(nameEntry(name, NID_organizationName), QStringLiteral("NIDORA"));
        EXPECT_EQ(nameEntry(name, NID_commonName), QStringLiteral("NIDORA-gép"));
    }
    EVP_PKEY* pub = X509_get0_pubkey(cert.get());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(pub), EVP_PKEY_EC);
    EXPECT_EQ(X509_verify(cert.get(), pub), 1);

    ASSERT_EQ(X509_get_ext_count(cert.get()), 3);
    const int nids[] = {NID_basic_constraints, NID_key_usage, NID_ext_key_usage};
    const bool critical[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert.get(), i);
        EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), nids[i]);
        EXPECT_EQ(X509_EXTENSION_get_critical(ext) == 1, critical[i]);
    }
    const ASN1_OCTET_STRING* ku = X509_EXTENSION_get_data(X509_get_ext(cert.get(), 1));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ku)), ASN1_STRING_length(ku)),
              hex("03020780"));
    const ASN1_OCTET_STRING* bc = X509_EXTENSION_get_data(X509_get_ext(cert.get(), 0));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bc)), ASN1_STRING_length(bc)),
              hex("3000"));
    EXPECT_EQ(X509_get_extended_key_usage(cert.get()), uint32_t(XKU_SSL_SERVER));

    // Fingerprint: ours, OpenSSL's and Qt's agree.
    unsigned char md[32];
    unsigned int mdLen = 0;
    X509_digest(cert.get(), EVP_sha256(), md, &mdLen);
    const QString openssl = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(md), int(mdLen)).toHex().toUpper());
    EXPECT_EQ(id.certSha256, openssl);
    const QSslCertificate qt(id.certPem.toUtf8(), QSsl::Pem);
    EXPECT_EQ(QString::fromLatin1(qt.digest(QCryptographicHash::Sha256).toHex().toUpper()), openssl);
    EXPECT_FALSE(QSslKey(id.keyPem.toUtf8(), QSsl::Ec, QSsl::Pem).isNull());
    EXPECT_TRUE(TlsCertGenerator::keyMatchesCertificate(id.certPem, id.keyPem));
}

TEST(TlsIdentityTest, KeyIsPkcs8WithTheCurveAndPublicPoint) {
    const TlsIdentity id = TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-x"));
    const QByteArray key = der::decodePem(id.keyPem);
    ASSERT_EQ(key.size(), 150);
    EXPECT_EQ(key.left(3), hex("308193"));
    EXPECT_EQ(key.mid(3, 3), hex("020100"));
    EXPECT_EQ(key.mid(6, 21), hex("301306072A8648CE3D020106082A8648CE3D030107"));
    EXPECT_EQ(key.mid(27, 4), hex("04793077"));
    EXPECT_EQ(key.mid(31, 5), hex("0201010420"));
    EXPECT_EQ(key.mid(68, 12), hex("A00A06082A8648CE3D030107")); // [0] the curve
    EXPECT_EQ(key.mid(80, 5), hex("A144034200"));                // [1] the public key
    const QByteArray point = key.mid(85);
    ASSERT_EQ(point.size(), 65);
    EXPECT_EQ(point[0], '\x04');
    EXPECT_TRUE(der::decodePem(id.certPem).contains(point));
    EXPECT_TRUE(id.keyPem.startsWith(QStringLiteral("-----BEGIN PRIVATE KEY-----\n")));
}

TEST(TlsIdentityTest, SignaturesAreLowS) {
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    BIGNUM* half = BN_dup(n);
    BN_rshift1(half, half);
    for (int i = 0; i < 200; ++i) {
        const X509Ptr cert = parse(TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-s")));
        const ASN1_BIT_STRING* sig = nullptr;
        X509_get0_signature(&sig, nullptr, cert.get());
        const unsigned char* p = ASN1_STRING_get0_data(sig);
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, ASN1_STRING_length(sig));
        ASSERT_NE(parsed, nullptr);
        EXPECT_LE(BN_cmp(ECDSA_SIG_get0_s(parsed), half), 0) << i;
        ECDSA_SIG_free(parsed);
        EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
    }
    BN_free(half);
    BN_free(n);
}

TEST(TlsIdentityTest, ValidityFollowsTheClock) {
    struct Case {
        QDateTime now;
        const char* notBefore;
        const char* notAfter;
        int afterType;
    };
    const Case cases[] = {
        {QDateTime(QDate(2039, 6, 15), QTime(10, 20, 30, 999), Qt::UTC), "390614102030Z", "490614235959Z",
         V_ASN1_UTCTIME},
        {QDateTime(QDate(2040, 6, 15), QTime(0, 0, 5), Qt::UTC), "400614000005Z", "20500614235959Z",
         V_ASN1_GENERALIZEDTIME},
        {QDateTime(QDate(2049, 5, 1), QTime(12, 0), Qt::UTC), "490430120000Z", "20590430235959Z",
         V_ASN1_GENERALIZEDTIME},
        {QDateTime(QDate(2028, 3, 1), QTime(12, 0), Qt::UTC), "280229120000Z", "380301235959Z", V_ASN1_UTCTIME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notAfter);
        const X509Ptr cert = parse(TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-t"), c.now));
        ASSERT_TRUE(cert);
        EXPECT_EQ(timeText(X509_get0_notBefore(cert.get())), QString::fromLatin1(c.notBefore));
        EXPECT_EQ(timeText(X509_get0_notAfter(cert.get())), QString::fromLatin1(c.notAfter));
        EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(cert.get())), c.afterType);
    }
}

TEST(TlsIdentityTest, FingerprintDisplayForm) {
    EXPECT_EQ(TlsCertGenerator::formatFingerprint(QStringLiteral("ab:cd:ef")), QStringLiteral("AB:CD:EF"));
    EXPECT_EQ(TlsCertGenerator::formatFingerprint(QStringLiteral("ABC")), QStringLiteral("AB:C"));
    EXPECT_EQ(TlsCertGenerator::sha256Hex("abc"),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
}

TEST(TlsIdentityTest, LoadOrCreateReusesOnlyAGoodMatchingPair) {
    const TlsIdentity foreign = TlsCertGenerator::generateSelfSignedNow(QStringLiteral("NIDORA-other"));
    struct Case {
        const char* name;
        std::function<void(const QDir&)> damage; // applied to a valid pair
        bool reused;
    };
    const Case cases[] = {
        {"valid pair, other common name", [](const QDir&) {}, true},
        {"certificate only", [](const QDir& d) { QFile::remove(d.filePath(QStringLiteral("server_key.pem"))); }, false},
        {"damaged Base64",
         [](const QDir& d) {
             const QString p = d.filePath(QStringLiteral("server_cert.pem"));
             QByteArray text = readFile(p);
             text[40] = '#';
             writeFile(p, text);
         },
         false},
        {"foreign key",
         [&foreign](const QDir& d) {
             writeFile(d.filePath(QStringLiteral("server_key.pem")), foreign.keyPem.toUtf8());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const TlsIdentity first = TlsCertGenerator::loadOrCreateNow(QStringLiteral("NIDORA-a"), tmp.path());
        c.damage(dir);
        const TlsIdentity second = TlsCertGenerator::loadOrCreateNow(QStringLiteral("NIDORA-b"), tmp.path());
        EXPECT_EQ(second.certSha256 == first.certSha256, c.reused);
        EXPECT_TRUE(TlsCertGenerator::keyMatchesCertificate(second.certPem, second.keyPem));
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("server_cert.pem"))), second.certPem.toUtf8());
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("server_key.pem"))), second.keyPem.toUtf8());
        for (const char* f : {"server_cert.pem", "server_key.pem"})
            EXPECT_EQ(QFileInfo(dir.filePath(QLatin1String(f))).permissions() &
                          (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                      QFileDevice::Permissions())
                << f;
        EXPECT_NO_THROW(second.toSecurityContext());
    }
}
