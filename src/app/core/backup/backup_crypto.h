#pragma once

#include "core/utils/app_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace nidora {

// The encrypted backup container: "NIDORABK1", a 16-byte salt, a 12-byte nonce, the AES-256-GCM
// ciphertext of the gzip stream of the database file (the magic as additional data) and the tag.
// The key is PBKDF2-HMAC-SHA256 (100000 rounds) of the trimmed passphrase. Static members only.
class BackupCrypto {
public:
    static constexpr int kSaltLength = 16;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;
    static constexpr int kIterations = 100000;
    static constexpr int kMinPassphraseLength = 6;
    // An unpacked image larger than this is refused while inflating: a small container must not be
    // able to fill the memory.
    static constexpr qint64 kMaxImageBytes = qint64(2) * 1024 * 1024 * 1024;

    // count bytes of the secure random source.
    using RandomSource = std::function<QByteArray(int count)>;

    BackupCrypto() = delete;

    static QByteArray magic();

    // The container for `plain` under the trimmed passphrase (at least 6 characters). The heavy work
    // runs on a thread-pool thread; failures are AppError with the Hungarian sentence.
    static QCoro::Task<QByteArray> compressAndEncrypt(QByteArray plain, QString passphrase);
    // The image held by `container`; refuses one that unpacks beyond `maxImageBytes`.
    static QCoro::Task<QByteArray> decryptAndDecompress(QByteArray container, QString passphrase,
                                                        qint64 maxImageBytes = kMaxImageBytes);

    // The same work on the calling thread (the workers above, the fuzz target, the benchmarks).
    static QByteArray encryptNow(const QByteArray& plain, const QString& passphrase);
    static QByteArray decryptNow(const QByteArray& container, const QString& passphrase,
                                 qint64 maxImageBytes = kMaxImageBytes);

    // The first 16 bytes are "SQLite format 3" and a zero byte.
    static bool isValidSqliteHeader(const QByteArray& bytes);
    // XXXX-XXXX-XXXX-XXXX over A–Z without I and O, and 2–9.
    static QString generateRecoveryKey();

    // Tests: replaces the secure random source; an empty function restores it.
    static void setRandomSourceForTesting(RandomSource source);

private:
    static QByteArray randomBytes(int count);
    static QByteArray deriveKey(const QString& trimmedPassphrase, const QByteArray& salt);
};

} // namespace nidora
