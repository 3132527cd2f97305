// The readers of the backup backend's JSON replies on arbitrary bytes: a reply is either read or
// refused with a Hungarian failure.
#include "core/backup/cloud_backup_replies.h"
#include "core/utils/app_error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace nidora;
    try {
        (void)CloudBackupReplies::readUploadTarget(body);
    } catch (const AppError&) {}
    try {
        (void)CloudBackupReplies::readSignedUrl(body);
    } catch (const AppError&) {}
    try {
        for (const CloudBackupItem& item : CloudBackupReplies::readBackupList(body).items) (void)item.sizeLabel();
    } catch (const AppError&) {}
    (void)CloudBackupReplies::failureMessage(body, QStringLiteral("x"));
    return 0;
}
