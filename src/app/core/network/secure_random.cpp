/*
 * Draws bytes from OpenSSL's generator and shapes them into bounded numbers and text tokens; every
 * draw goes through bytes(), so a failure there also throws out of uniform() and token().
 */
#include "core/network/secure_random.h"

#include "core/utils/app_error.h"

#include <QCryptographicHash>

#include <openssl/rand.h>

#include <cstring>

namespace nidora::secure_random {

QByteArray bytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw AppError(QStringLiteral("A biztonságos véletlenszám-forrás nem elérhető."));
    return out;
}

std::uint32_t uniform(std::uint32_t bound) {
    // Reject the top slice that would make some values more likely than others.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    // With bound 10, UINT32_MAX % 10 is 5, so limit is 4294967290, a multiple of 10; draws from
    // there up are repeated.
    for (;;) {
        const QByteArray raw = bytes(4);
        std::uint32_t v = 0;
        std::memcpy(&v, raw.constData(), 4);
        if (v < limit) return v % bound;
    }
}

QString token() {
    return QString::fromLatin1(bytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace nidora::secure_random
