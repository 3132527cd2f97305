#include "core/config/initial_admin_password.h"

#include <QDir>
#include <QFile>
#include <QMutex>

namespace nidora {

namespace {
QMutex suppliedMutex;
std::optional<QString> supplied;
constexpr qint64 maxFileSize = 4096;
} // namespace

std::optional<QString> InitialAdminPassword::fromInstallation(const QString& dataFolder) {
    const QByteArray env = qgetenv(envVariable);
    if (!env.isEmpty()) return QString::fromUtf8(env);
    QFile f(QDir(dataFolder).filePath(QLatin1String(fileName)));
    if (f.size() > 0 && f.size() <= maxFileSize && f.open(QIODevice::ReadOnly)) {
        QString value = QString::fromUtf8(f.readAll());
        // An installer-written file ends with a line break, which is not part of the password.
        while (value.endsWith(QLatin1Char('\n')) || value.endsWith(QLatin1Char('\r'))) value.chop(1);
        if (!value.isEmpty()) return value;
    }
    return std::nullopt;
}

void InitialAdminPassword::supply(const QString& password) {
    QMutexLocker lock(&suppliedMutex);
    supplied = password;
}

InitialAdminPassword::Source InitialAdminPassword::source(const QString& dataFolder) {
    return [dataFolder]() -> std::optional<QString> {
        if (auto v = fromInstallation(dataFolder)) return v;
        QMutexLocker lock(&suppliedMutex);
        return supplied;
    };
}

} // namespace nidora
