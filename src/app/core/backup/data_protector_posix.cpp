/*
 * Selects the key-file protector for builds outside Windows, while still listing the DPAPI marker
 * so that a value stored on Windows is recognised as protected.
 */
#ifndef _WIN32

#include "core/backup/data_protector.h"
#include "core/backup/dpapi_protector.h"
#include "core/backup/key_file_protector.h"

#include <QStringList>

namespace nidora {

QStringList DataProtector::knownMarkers() {
    return {QLatin1String(KeyFileProtector::kMarker), QLatin1String(kDpapiMarker)};
}

std::shared_ptr<DataProtector> DataProtector::platformDefault() {
    return std::make_shared<KeyFileProtector>(KeyFileProtector::defaultKeyFilePath());
}

} // namespace nidora

#endif // !_WIN32
