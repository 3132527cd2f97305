/*
 * Turns plain bytes into an encrypted backup container and back. Encryption gzips the data,
 * derives a key from the trimmed passphrase and a fresh salt, and seals the stream with
 * AES-256-GCM; the container holds magic, salt, nonce, ciphertext and tag in that order.
 * Decryption reverses these steps and inflates only once the tag has matched. The two coroutines
 * move their arguments into a thread pool job that runs encryptNow or decryptNow. Salt, nonce and
 * recovery keys draw on randomBytes, whose replaceable source is shared by the whole process
 * behind a mutex.
 */
#include "core/backup/backup_crypto.h"

#include "core/backup/backup_limits.h"
#include "core/utils/thread_pool_task.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace nidora {

namespace {

const char kMagic[] = "NIDORABK1";
// Leaves out the terminating zero of kMagic, which is not written to the container.
constexpr int kMagicLength = 9;
constexpr int kHeaderLength = kMagicLength + BackupCrypto::kSaltLength + BackupCrypto::kNonceLength;
constexpr int kKeyLength = 32;
// OpenSSL and zlib count in int / uInt: large buffers go through in slices.
constexpr qint64 kSlice = qint64(1) << 30;

QString shortKeyMessage() {
    return QStringLiteral("A titkosítási kulcsnak legalább 6 karakter hosszúnak kell lennie.");
}
QString tooShortMessage() {
    return QStringLiteral("Sérült vagy túl rövid mentési fájl.");
}
QString unknownFormatMessage() {
    return QStringLiteral("Ismeretlen mentési fájlformátum (nem NIDORABK1 titkosított mentés).");
}
QString wrongKeyMessage() {
    return QStringLiteral("Hibás titkosítási / helyreállítási kulcs vagy sérült mentési fájl.");
}

[[noreturn]] void cryptoFailure() {
    throw AppError(QStringLiteral("A titkosítás belső hibával leállt."));
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

std::mutex& randomMutex() {
    static std::mutex m;
    return m;
}
BackupCrypto::RandomSource& injectedRandom() {
    static BackupCrypto::RandomSource source;
    return source;
}

QByteArray gzip(const QByteArray& plain) {
    z_stream zs{};
    // Window bits 15 + 16 select the largest window and a gzip header and trailer instead of the
    // zlib ones.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) cryptoFailure();
    QByteArray out;
    // deflateBound gives the worst-case size, so the output buffer does not have to grow in the
    // loop; it is cut to the real length at the end.
    out.resize(qsizetype(deflateBound(&zs, uLong(plain.size()))));
    auto* in = reinterpret_cast<const Bytef*>(plain.constData());
    qint64 left = plain.size();
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    qint64 outLeft = out.size();
    int rc = Z_OK;
    do {
        const uInt inChunk = uInt(std::min(left, kSlice));
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = inChunk;
        const uInt outChunk = uInt(std::min(outLeft, kSlice));
        zs.avail_out = outChunk;
        // Finishes once the slice covers all that is left: 1.5 GiB goes in as 1 GiB without a
        // flush, then 0.5 GiB with Z_FINISH. Empty input finishes at once and still yields a valid
        // gzip member.
        const int flush = left == inChunk ? Z_FINISH : Z_NO_FLUSH;
        rc = deflate(&zs, flush);
        const qint64 consumed = inChunk - zs.avail_in;
        in += consumed;
        left -= consumed;
        outLeft -= outChunk - zs.avail_out;
        // Z_BUF_ERROR only means that no progress was possible with the buffers given; it is fatal
        // here only when the output space is used up.
        if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && outLeft == 0)) {
            deflateEnd(&zs);
            cryptoFailure();
        }
    } while (rc != Z_STREAM_END);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Inflates one or more gzip members; refuses an image beyond `maxBytes` as soon as it grows past it.
QByteArray gunzip(const QByteArray& stream, qint64 maxBytes) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) cryptoFailure();
    // Releases the inflate state on every way out, including the throws below.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    QByteArray out;
    qint64 produced = 0;
    // Starts at four times the input, at least 4096 bytes, but never above maxBytes + 1. That one
    // extra byte tells an image of exactly maxBytes, which is accepted, from a larger one: with a
    // limit of 100 the buffer stops at 101, and filling it raises the limit error.
    out.resize(qsizetype(std::min<qint64>(std::max<qint64>(stream.size() * 4, 4096), maxBytes + 1)));
    auto* in = reinterpret_cast<const Bytef*>(stream.constData());
    qint64 left = stream.size();
    for (;;) {
        if (produced == out.size()) {
            if (produced > maxBytes) throw AppError(backupLimitMessage());
            out.resize(qsizetype(std::min<qint64>(out.size() * 2, maxBytes + 1)));
        }
        const uInt inChunk = uInt(std::min(left, kSlice));
        const uInt outChunk = uInt(std::min<qint64>(out.size() - produced, kSlice));
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = inChunk;
        // Worked out anew on each pass, because a resize can move the buffer.
        zs.next_out = reinterpret_cast<Bytef*>(out.data()) + produced;
        zs.avail_out = outChunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 consumed = inChunk - zs.avail_in;
        in += consumed;
        left -= consumed;
        produced += outChunk - zs.avail_out;
        if (produced > maxBytes) throw AppError(backupLimitMessage());
        if (rc == Z_STREAM_END) {
            // Bytes left after a member must form another one; anything else makes a later inflate
            // call fail, and the container is refused.
            if (left == 0) break;
            // Another gzip member follows.
            if (inflateReset(&zs) != Z_OK) throw AppError(wrongKeyMessage());
            continue;
        }
        // With no input left and output space still free, the stream ended before its trailer. The
        // same code with a full output buffer just means another pass with more space.
        if (rc == Z_BUF_ERROR && left == 0 && zs.avail_out != 0) throw AppError(wrongKeyMessage()); // truncated
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw AppError(wrongKeyMessage());
    }
    out.resize(qsizetype(produced));
    return out;
}

} // namespace

QByteArray BackupCrypto::magic() {
    return QByteArray(kMagic, kMagicLength);
}

// Passing an empty source restores OpenSSL's generator, since randomBytes tests the source before
// using it.
void BackupCrypto::setRandomSourceForTesting(RandomSource source) {
    std::lock_guard lock(randomMutex());
    injectedRandom() = std::move(source);
}

QByteArray BackupCrypto::randomBytes(int count) {
    {
        // Held while the injected source runs, so that source must not call randomBytes or
        // setRandomSourceForTesting: the mutex is not recursive. The lock ends before RAND_bytes
        // is used.
        std::lock_guard lock(randomMutex());
        if (injectedRandom()) {
            QByteArray bytes = injectedRandom()(count);
            // encryptNow copies fixed lengths out of the result, so a shorter array would be read
            // past its end.
            if (bytes.size() != count) cryptoFailure();
            return bytes;
        }
    }
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) cryptoFailure();
    return bytes;
}

// The container does not record the iteration count, so changing kIterations would make existing
// backups impossible to decrypt. Callers must trim the passphrase the same way on both sides, as a
// single extra space gives another key.
QByteArray BackupCrypto::deriveKey(const QString& trimmedPassphrase, const QByteArray& salt) {
    const QByteArray password = trimmedPassphrase.toUtf8();
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), kIterations,
                          EVP_sha256(), kKeyLength, reinterpret_cast<unsigned char*>(key.data())) != 1)
        cryptoFailure();
    return key;
}

QByteArray BackupCrypto::encryptNow(const QByteArray& plain, const QString& passphrase) {
    const QString trimmed = passphrase.trimmed();
    if (trimmed.size() < kMinPassphraseLength) throw AppError(shortKeyMessage());

    const QByteArray stream = gzip(plain);
    // Both are new for each backup. GCM loses its protection if a key and nonce pair is used
    // twice, and the new salt also changes the key when the passphrase stays the same.
    const QByteArray salt = randomBytes(kSaltLength);
    const QByteArray nonce = randomBytes(kNonceLength);
    const QByteArray key = deriveKey(trimmed, salt);

    QByteArray out;
    out.resize(kHeaderLength + stream.size() + kTagLength);
    char* p = out.data();
    std::memcpy(p, kMagic, kMagicLength);
    std::memcpy(p + kMagicLength, salt.constData(), kSaltLength);
    std::memcpy(p + kMagicLength + kSaltLength, nonce.constData(), kNonceLength);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // The order matters: the cipher is chosen first, the nonce length set next, and only then are
    // key and nonce supplied. The last call has no output buffer, which passes the magic as
    // authenticated data: it stays readable but is covered by the tag.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kMagic), kMagicLength) != 1)
        cryptoFailure();
    auto* dst = reinterpret_cast<unsigned char*>(p + kHeaderLength);
    const auto* src = reinterpret_cast<const unsigned char*>(stream.constData());
    // GCM writes as many bytes as it reads, so done serves as offset for both buffers and n is not
    // needed.
    for (qint64 done = 0; done < stream.size();) {
        const int chunk = int(std::min<qint64>(stream.size() - done, kSlice));
        if (EVP_EncryptUpdate(ctx.get(), dst + done, &n, src + done, chunk) != 1) cryptoFailure();
        done += chunk;
    }
    // The tag exists only after the final call, which itself adds no ciphertext; it fills the last
    // kTagLength bytes of the container.
    if (EVP_EncryptFinal_ex(ctx.get(), dst + stream.size(), &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, dst + stream.size()) != 1)
        cryptoFailure();
    return out;
}

QByteArray BackupCrypto::decryptNow(const QByteArray& container, const QString& passphrase, qint64 maxImageBytes) {
    // The length first: a short file that happens to start with the magic is still damaged.
    if (container.size() < kHeaderLength + kTagLength + 1) throw AppError(tooShortMessage());
    if (std::memcmp(container.constData(), kMagic, kMagicLength) != 0) throw AppError(unknownFormatMessage());

    const QByteArray salt = container.mid(kMagicLength, kSaltLength);
    const QByteArray nonce = container.mid(kMagicLength + kSaltLength, kNonceLength);
    const qint64 cipherLength = container.size() - kHeaderLength - kTagLength;
    const auto* cipher = reinterpret_cast<const unsigned char*>(container.constData()) + kHeaderLength;
    QByteArray tag = container.right(kTagLength);
    // The passphrase length is not checked here; one that is too short simply yields a key that
    // fails the tag check.
    const QByteArray key = deriveKey(passphrase.trimmed(), salt);

    QByteArray stream(qsizetype(cipherLength), Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // Must mirror the setup in encryptNow, including the magic as authenticated data, or the tag
    // will not match even with the right key.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kMagic), kMagicLength) != 1)
        cryptoFailure();
    auto* dst = reinterpret_cast<unsigned char*>(stream.data());
    for (qint64 done = 0; done < cipherLength;) {
        const int chunk = int(std::min<qint64>(cipherLength - done, kSlice));
        if (EVP_DecryptUpdate(ctx.get(), dst + done, &n, cipher + done, chunk) != 1) cryptoFailure();
        done += chunk;
    }
    // The expected tag has to be set before the final call, which does the comparison. A wrong
    // passphrase and a damaged file look the same at that point, hence the shared message.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1) cryptoFailure();
    // Nothing of the plaintext is looked at before the tag holds.
    if (EVP_DecryptFinal_ex(ctx.get(), dst + cipherLength, &n) != 1) throw AppError(wrongKeyMessage());
    return gunzip(stream, maxImageBytes);
}

QCoro::Task<QByteArray> BackupCrypto::compressAndEncrypt(QByteArray plain, QString passphrase) {
    // Refuses a short passphrase before a pool job is started; encryptNow repeats the check for
    // direct callers.
    if (passphrase.trimmed().size() < kMinPassphraseLength) throw AppError(shortKeyMessage());
    auto work = [plain = std::move(plain), passphrase = std::move(passphrase)] {
        return encryptNow(plain, passphrase);
    };
    co_return co_await runOnThreadPool(std::move(work));
}

QCoro::Task<QByteArray> BackupCrypto::decryptAndDecompress(QByteArray container, QString passphrase,
                                                           qint64 maxImageBytes) {
    auto work = [container = std::move(container), passphrase = std::move(passphrase), maxImageBytes] {
        return decryptNow(container, passphrase, maxImageBytes);
    };
    co_return co_await runOnThreadPool(std::move(work));
}

bool BackupCrypto::isValidSqliteHeader(const QByteArray& bytes) {
    static const char header[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    return bytes.size() >= 16 && std::memcmp(bytes.constData(), header, 16) == 0;
}

// Sixteen symbols of five bits each give 80 random bits, written as four groups of four with three
// dashes, 19 characters in all. The alphabet omits I, O, 0 and 1, which are easily confused. The
// dashes belong to the passphrase: the trimming in encryptNow and decryptNow removes only outer
// whitespace.
QString BackupCrypto::generateRecoveryKey() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static_assert(sizeof(alphabet) - 1 == 32);
    const QByteArray bytes = randomBytes(16);
    QString key;
    key.reserve(19);
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0) key += QLatin1Char('-');
        // 256 is a multiple of 32, so the low five bits are uniform.
        key += QLatin1Char(alphabet[static_cast<unsigned char>(bytes[i]) & 31]);
    }
    return key;
}

} // namespace nidora
