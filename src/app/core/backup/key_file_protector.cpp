/*
 * Seals a small secret with AES-256-GCM under a random key kept in a separate file. The key is
 * read from disk at each call and not kept in the object, which holds just the path. protect()
 * creates a missing key file but refuses one it cannot use, while unprotect() never creates one
 * and returns none in both cases. A sealed value is nonce, ciphertext and tag joined, and
 * unprotect() cuts it apart by the same fixed lengths.
 */
#include "core/backup/key_file_protector.h"

#include "core/database/app_database.h"
#include "core/utils/app_error.h"
#include "core/utils/file_sync.h"
#include "core/utils/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace nidora {

namespace {

constexpr int kKeyLength = 32;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

[[noreturn]] void protectFailure() {
    throw AppError(QStringLiteral("A helyreállítási kulcs védett tárolása nem sikerült."));
}

// AES-256-GCM over `in`; the marker is the additional data, so a value cannot move between forms.
std::optional<QByteArray> gcm(bool encrypt, const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                              const QByteArray& in, QByteArray* tag) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    // GCM adds no padding, so the output is exactly as long as the input; the tag is handled
    // separately.
    QByteArray out(in.size(), Qt::Uninitialized);
    int n = 0;
    // No call sets the nonce length, because OpenSSL's default for GCM is 12 bytes, the same as
    // kNonceLength. Another length would need one.
    const int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv)
                           : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv);
    if (!ctx || ok != 1) return std::nullopt;
    auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // A null output buffer marks these bytes as additional data: authenticated, not encrypted.
    // They must go in before the data itself.
    if (update(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size())) != 1)
        return std::nullopt;
    if (!in.isEmpty() && update(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                                reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())) != 1)
        return std::nullopt;
    if (encrypt) {
        tag->resize(kTagLength);
        if (EVP_EncryptFinal_ex(ctx.get(), nullptr, &n) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag->data()) != 1)
            return std::nullopt;
    } else {
        // The expected tag has to be set before the final call, which compares it. Until that
        // succeeds the decrypted bytes are unverified, so a mismatch returns none and not `out`.
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag->data()) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), nullptr, &n) != 1)
            return std::nullopt;
    }
    return out;
}

} // namespace

KeyFileProtector::KeyFileProtector(QString keyFilePath) : path_(std::move(keyFilePath)) {}

QString KeyFileProtector::defaultKeyFilePath() {
    // The organisation and application names must be the data folder's, set there on first use.
    try {
        AppDatabase::dataFolder();
    } catch (const AppError&) {}
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(folder).filePath(QLatin1String(kFileName));
}

QString KeyFileProtector::marker() const {
    return QLatin1String(kMarker);
}

std::optional<QByteArray> KeyFileProtector::readKey() const {
    files::restrictToOwner(path_); // a copied-in key file keeps no looser rights
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Asks for one byte more than a key has, so that a longer file shows: both 31 and 33 bytes are
    // rejected.
    const QByteArray key = file.read(kKeyLength + 1);
    if (key.size() != kKeyLength) return std::nullopt;
    return key;
}

QByteArray KeyFileProtector::readOrCreateKey() {
    if (auto key = readKey()) return *key;
    // The file is there but gave no key, so it is unreadable or has the wrong size. Making a new
    // key over it would leave everything sealed under the old one unreadable for good.
    if (QFileInfo::exists(path_))
        throw AppError(QStringLiteral("A kulcsvédő fájl sérült: %1").arg(QDir::toNativeSeparators(path_)));
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) protectFailure();

    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLength) != 1) protectFailure();
    // Made under a temporary name with owner-only rights, then linked in only if no other process
    // was faster (rename without replacing); the loser reads the winner's key.
    const QString temp = info.dir().filePath(QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128)));
    {
        // The inner scope closes the file before the rename, which Windows could otherwise refuse.
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(key) != kKeyLength || !file.flush() || !syncFileDescriptor(file.handle())) {
            QFile::remove(temp);
            protectFailure();
        }
    }
    // QFile::rename() fails if the target exists, and that decides the race. The removal after it
    // matters only for the loser, as a successful rename leaves nothing under the temporary name.
    const bool linked = QFile::rename(temp, path_);
    QFile::remove(temp);
    syncFolder(info.absolutePath());
    if (!linked) {
        if (auto existing = readKey()) return *existing;
        protectFailure();
    }
    return key;
}

QByteArray KeyFileProtector::protect(const QByteArray& plain) {
    const QByteArray key = readOrCreateKey();
    // GCM must not use a nonce twice with one key, so each value gets a new random one, stored in
    // front of it.
    QByteArray nonce(kNonceLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLength) != 1) protectFailure();
    QByteArray tag;
    const auto sealed = gcm(true, key, nonce, marker().toLatin1(), plain, &tag);
    if (!sealed) protectFailure();
    // A plain value of 40 bytes becomes 12 + 40 + 16 = 68.
    return nonce + *sealed + tag;
}

std::optional<QByteArray> KeyFileProtector::unprotect(const QByteArray& protectedBytes) {
    // Fewer than 28 bytes cannot hold nonce and tag, and the length computed below would be
    // negative. Exactly 28 is a sealed empty value.
    if (protectedBytes.size() < kNonceLength + kTagLength) return std::nullopt;
    const auto key = readKey();
    if (!key) return std::nullopt;
    QByteArray tag = protectedBytes.right(kTagLength);
    return gcm(false, *key, protectedBytes.left(kNonceLength), marker().toLatin1(),
               protectedBytes.mid(kNonceLength, protectedBytes.size() - kNonceLength - kTagLength), &tag);
}

} // namespace nidora
