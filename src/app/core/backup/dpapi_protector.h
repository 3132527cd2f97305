#pragma once

#include "core/backup/data_protector.h"

namespace nidora {

inline constexpr const char* kDpapiMarker = "nidora-dpapi:";

// The Windows per-user protection (DPAPI, user scope, no prompt).
class DpapiProtector : public DataProtector {
public:
    QString marker() const override { return QLatin1String(kDpapiMarker); }
    QByteArray protect(const QByteArray& plain) override;
    std::optional<QByteArray> unprotect(const QByteArray& protectedBytes) override;
};

} // namespace nidora
