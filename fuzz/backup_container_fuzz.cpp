// The backup container reader on arbitrary bytes: it must answer with one of its Hungarian
// failures or an image, never crash, hang or grow beyond its cap.
#include "core/backup/backup_crypto.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray container(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QByteArray image =
            nidora::BackupCrypto::decryptNow(container, QStringLiteral("KX7Q-M2PD-9RTV-HBZE"), 16 * 1024 * 1024);
        (void)nidora::BackupCrypto::isValidSqliteHeader(image);
    } catch (const nidora::AppError&) {}
    return 0;
}
