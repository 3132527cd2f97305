#pragma once

#include <QByteArray>
#include <QString>

namespace nidora {

// PBKDF2-HMAC-SHA256 password hashes as kept in users.password_hash:
// "pbkdf2_sha256$<iterations>$<salt text>$<base64url key>". New hashes use 100000
// iterations, a 24-character salt text and a 32-byte key (90 characters in all).
// Every call derives the key again; nothing is cached. Costly: run off the UI thread where
// a caller can.
class PasswordHasher {
public:
    // Deterministic; the UTF-8 bytes of the salt text (not its decoded bytes) are the salt.
    static QString hashPassword(const QString& password, const QString& salt);

    // 16 random bytes from the OS-seeded CSPRNG as padded base64url text (24 characters).
    // Throws nidora::AppError only if the random source itself is broken.
    static QString generateSalt();

    // True when the password matches. A stored text of another shape (parts, scheme, count,
    // empty key) gives false; a key part that is not padded base64url throws nidora::AppError
    // whose message never contains the stored text.
    static bool verifyPassword(const QString& password, const QString& stored);

    // RFC 8018 PBKDF2 with HMAC-SHA256; exactly keyLength bytes (empty for keyLength <= 0).
    // An iteration count below 1 yields the first HMAC value of each block, as a count of 1.
    static QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength);
};

} // namespace nidora
