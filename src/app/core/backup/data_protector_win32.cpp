/*
 * Adapts the std::string DPAPI calls to the QByteArray protector interface used on Windows. A
 * refusal throws when protecting, but gives none when unprotecting, because a value sealed for
 * another user or machine is an expected case there.
 */
#ifdef _WIN32

#include "core/backup/data_protector.h"
#include "core/backup/dpapi_protector.h"
#include "core/backup/key_file_protector.h"
#include "core/backup/platform/dpapi_protect.h"
#include "core/utils/app_error.h"

#include <QStringList>

namespace nidora {

QByteArray DpapiProtector::protect(const QByteArray& plain) {
    const auto out = platform::dpapiProtect(plain.toStdString());
    if (!out) throw AppError(QStringLiteral("A helyreállítási kulcs védett tárolása nem sikerült."));
    return QByteArray::fromStdString(*out);
}

std::optional<QByteArray> DpapiProtector::unprotect(const QByteArray& protectedBytes) {
    const auto out = platform::dpapiUnprotect(protectedBytes.toStdString());
    if (!out) return std::nullopt;
    return QByteArray::fromStdString(*out);
}

QStringList DataProtector::knownMarkers() {
    // The key-file marker belongs here too, as a database may arrive from another platform.
    return {QLatin1String(KeyFileProtector::kMarker), QLatin1String(kDpapiMarker)};
}

std::shared_ptr<DataProtector> DataProtector::platformDefault() {
    return std::make_shared<DpapiProtector>();
}

} // namespace nidora

#endif // _WIN32
