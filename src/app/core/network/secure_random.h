#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace nidora::secure_random {

// Bytes from OpenSSL's CSPRNG; throws AppError when it cannot deliver.
QByteArray bytes(int count);
// Uniform in [0, bound) by rejection sampling; bound > 0.
std::uint32_t uniform(std::uint32_t bound);
// 32 random bytes in unpadded URL-safe Base64: 43 characters. Pair and bearer tokens.
QString token();
// Lowercase hex SHA-256 of the token's UTF-8 bytes; what the main machine stores of a pair token.
QString tokenHash(const QString& token);

} // namespace nidora::secure_random
