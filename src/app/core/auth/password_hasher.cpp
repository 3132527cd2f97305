/*
 * Derives password keys with PBKDF2 over OpenSSL's HMAC-SHA256 and stores them as four
 * "$"-separated parts: scheme, iteration count, salt text and key. Hashing and checking both go
 * through pbkdf2Sha256, which builds one PreparedHmac per call and runs every round through it.
 * Checking takes the count, the salt and the key length from the stored text, not from the
 * constants here, so hashes made with another count can still be verified. Calls share no changing
 * state.
 */
#include "core/auth/password_hasher.h"

#include "core/utils/app_error.h"

#include <QStringList>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace nidora {

namespace {

constexpr auto kScheme = "pbkdf2_sha256";
// Applies to new hashes only; verifyPassword reads the count from the stored text, so changing
// this leaves existing hashes usable.
constexpr int kIterations = 100000;
constexpr int kKeyLength = 32;
constexpr int kSaltBytes = 16;
// The four-word exclusive-or in pbkdf2Sha256 and the length check in compute() both depend on this
// being 32.
constexpr int kBlockLength = 32; // SHA-256 output

struct MacDeleter {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

[[noreturn]] void cryptoFailure() {
    throw AppError(QStringLiteral("A jelszó-kivonatolás belső hibába ütközött."));
}

// HMAC-SHA256 keyed once; every value re-initialises the same context with the prepared key
// (EVP_MAC_init with a null key keeps it), which avoids re-hashing the key per round.
class PreparedHmac {
public:
    explicit PreparedHmac(const QByteArray& key) {
        mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        if (!mac_) cryptoFailure();
        owner_.reset(EVP_MAC_CTX_new(mac_.get()));
        ctx_ = owner_.get();
        if (!ctx_) cryptoFailure();
        char digest[] = "SHA256";
        // The digest name is a writable array because OSSL_PARAM takes a non-const pointer, and
        // length 0 makes OpenSSL measure the string itself. The digest goes in with the first key;
        // later inits in compute() pass no parameters and keep it.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        // An empty password is a valid, empty HMAC key, but the pointer must not be null.
        static const unsigned char emptyKey = 0;
        const auto* keyData = key.isEmpty() ? &emptyKey : reinterpret_cast<const unsigned char*>(key.constData());
        if (EVP_MAC_init(ctx_, keyData, size_t(key.size()), params) != 1) cryptoFailure();
    }

    // out = HMAC(first || second); out may alias first.
    void compute(const unsigned char* first, size_t firstLength, const unsigned char* second, size_t secondLength,
                 unsigned char* out) {
        size_t written = 0;
        // The input is absorbed by the updates before EVP_MAC_final writes, which is why out may
        // be the same buffer as first. The rounds of pbkdf2Sha256 rely on that to overwrite their
        // value in place.
        if (EVP_MAC_init(ctx_, nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx_, first, firstLength) != 1 ||
            (secondLength > 0 && EVP_MAC_update(ctx_, second, secondLength) != 1) ||
            EVP_MAC_final(ctx_, out, &written, kBlockLength) != 1 || written != size_t(kBlockLength))
            cryptoFailure();
    }

private:
    std::unique_ptr<EVP_MAC, MacDeleter> mac_;
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> owner_;
    // Borrowed from owner_, which frees it.
    EVP_MAC_CTX* ctx_ = nullptr;
};

constexpr auto kBase64Options = QByteArray::Base64UrlEncoding;

// Whole groups of four, at most two "=" and only at the end; Qt alone would take a text without padding.
bool isPaddedBase64Url(const QByteArray& text) {
    if (text.size() % 4 != 0) return false;
    qsizetype end = text.size();
    int padding = 0;
    // Stops after two "=", so a third one stays in the checked range and is refused: "QQ==" leaves
    // "QQ" and passes, "A===" leaves "A=" and fails. An empty text passes; verifyPassword turns
    // away the empty key later.
    while (end > 0 && text.at(end - 1) == '=' && padding < 2) {
        --end;
        ++padding;
    }
    for (qsizetype i = 0; i < end; ++i) {
        const char c = text.at(i);
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Decimal digits with an optional sign, as the stored count is written.
std::optional<qint64> parseCount(const QString& text) {
    // The 19 characters include a sign. A 19-digit number can still exceed qint64, and then
    // toLongLong reports failure through ok.
    if (text.isEmpty() || text.size() > 19) return std::nullopt;
    bool ok = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A sign counts only in first place and with something after it, so "+5" gives 5 while "+"
        // alone is refused. "-5" parses too; the caller rejects counts that are not positive.
        const bool sign = i == 0 && (c == u'+' || c == u'-') && text.size() > 1;
        if (!sign && (c < u'0' || c > u'9')) return std::nullopt;
    }
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace

QByteArray PasswordHasher::pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                                        int keyLength) {
    if (keyLength <= 0) return {};
    PreparedHmac hmac(password);
    QByteArray result;
    result.reserve(keyLength);
    // Words, so that the exclusive-or is four operations per round even in debug builds.
    constexpr int kWords = kBlockLength / 8;
    // value holds the latest HMAC result, block the exclusive-or of all results of the current
    // output block.
    std::uint64_t value[kWords];
    std::uint64_t block[kWords];
    auto* valueBytes = reinterpret_cast<unsigned char*>(value);
    // Rounds up: 32 bytes need one block, 33 need (33 + 31) / 32 = 2. The sum is taken in 64 bits
    // so that a length near INT_MAX cannot overflow.
    const int blocks = int((qint64(keyLength) + kBlockLength - 1) / kBlockLength);
    for (int i = 1; i <= blocks; ++i) {
        // PBKDF2 numbers blocks from 1 and appends the number to the salt as four big-endian
        // bytes, so the first block uses 00 00 00 01.
        const unsigned char index[4] = {static_cast<unsigned char>(quint32(i) >> 24),
                                        static_cast<unsigned char>(quint32(i) >> 16),
                                        static_cast<unsigned char>(quint32(i) >> 8), static_cast<unsigned char>(i)};
        hmac.compute(reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size()), index, sizeof index,
                     valueBytes);
        std::memcpy(block, value, sizeof block);
        // Starts at 1 because the salted HMAC above was the first iteration; a count of 100000
        // leaves 99999 here.
        for (int round = 1; round < iterations; ++round) {
            hmac.compute(valueBytes, kBlockLength, nullptr, 0, valueBytes);
            block[0] ^= value[0];
            block[1] ^= value[1];
            block[2] ^= value[2];
            block[3] ^= value[3];
        }
        // The last block may be cut: a 40-byte key takes 32 bytes, then 8.
        const int take = std::min(kBlockLength, keyLength - int(result.size()));
        result.append(reinterpret_cast<const char*>(block), take);
    }
    OPENSSL_cleanse(value, sizeof value);
    OPENSSL_cleanse(block, sizeof block);
    return result;
}

// The salt must not contain "$", or verifyPassword would find more than four parts and refuse the
// hash. Text from generateSalt cannot contain one.
QString PasswordHasher::hashPassword(const QString& password, const QString& salt) {
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), salt.toUtf8(), kIterations, kKeyLength);
    // The arg() call with several arguments fills all places in one pass, so a "%1" inside the
    // salt would not be replaced again.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme), QString::number(kIterations), salt,
             QString::fromLatin1(key.toBase64(kBase64Options)));
}

QString PasswordHasher::generateSalt() {
    unsigned char bytes[kSaltBytes];
    if (RAND_bytes(bytes, kSaltBytes) != 1)
        throw AppError(QStringLiteral("A biztonságos véletlenszám-forrás nem érhető el."));
    const QByteArray raw(reinterpret_cast<const char*>(bytes), kSaltBytes);
    return QString::fromLatin1(raw.toBase64(kBase64Options));
}

bool PasswordHasher::verifyPassword(const QString& password, const QString& stored) {
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4) return false;
    if (parts.at(0) != QLatin1String(kScheme)) return false;
    const std::optional<qint64> count = parseCount(parts.at(1));
    // The count is passed on as an int; a larger one cannot have been written by us.
    if (!count || *count <= 0 || *count > INT_MAX) return false;

    const QByteArray encoded = parts.at(3).toUtf8();
    if (!isPaddedBase64Url(encoded)) throw AppError(QStringLiteral("A tárolt jelszó-kivonat formátuma hibás."));
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, kBase64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw AppError(QStringLiteral("A tárolt jelszó-kivonat formátuma hibás."));
    const QByteArray expected = *decoded;
    // An empty key would match every password, because the comparison below would have no bytes to
    // compare.
    if (expected.isEmpty()) return false;

    const QByteArray derived = pbkdf2Sha256(password.toUtf8(), parts.at(2).toUtf8(), int(*count), int(expected.size()));
    // Constant time: no early exit on the first differing byte.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(derived.at(i) ^ expected.at(i));
    return difference == 0;
}

} // namespace nidora
