#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace nidora {

// Protects a small secret for the signed-in operating-system user, so that a copy of the database
// taken to another machine or user cannot read it. Each platform's form starts with its own marker.
class DataProtector {
public:
    virtual ~DataProtector() = default;

    // The marker that starts a stored value of this protector, e.g. "nidora-keyfile:".
    virtual QString marker() const = 0;
    // Throws AppError when the platform refuses.
    virtual QByteArray protect(const QByteArray& plain) = 0;
    // None when the bytes were protected elsewhere or are damaged.
    virtual std::optional<QByteArray> unprotect(const QByteArray& protectedBytes) = 0;

    // Every marker any platform writes: a value with one of them is never taken for a plain key.
    static QStringList knownMarkers();
    // This platform's protector (DPAPI on Windows, the per-user key file elsewhere).
    static std::shared_ptr<DataProtector> platformDefault();
};

} // namespace nidora
