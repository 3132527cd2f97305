#pragma once

#include "core/backup/data_protector.h"

namespace nidora {

// Where the system offers no per-user protection: a 32-byte key in a file readable by its owner only,
// in the user's configuration folder (never the data folder, which travels with backups), and
// AES-256-GCM with a fresh nonce per value. A missing key file is made on the first protect().
class KeyFileProtector : public DataProtector {
public:
    static constexpr const char* kMarker = "nidora-keyfile:";
    static constexpr const char* kFileName = "backup_key_protection.bin";

    explicit KeyFileProtector(QString keyFilePath);
    // The key file in the per-user configuration location.
    static QString defaultKeyFilePath();

    QString marker() const override;
    QByteArray protect(const QByteArray& plain) override;
    std::optional<QByteArray> unprotect(const QByteArray& protectedBytes) override;

    const QString& keyFilePath() const { return path_; }

private:
    std::optional<QByteArray> readKey() const;
    QByteArray readOrCreateKey();

    QString path_;
};

} // namespace nidora
