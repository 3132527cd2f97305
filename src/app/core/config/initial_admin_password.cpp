/*
 * Looks for the first administrator password in the environment, then in the installer's file,
 * then in memory, and deletes the file once its value has been used. The closure made by source()
 * searches afresh on each call, so a value supplied later is still found. When the file provides
 * the value, its path is recorded under stateMutex, and removeUsedInstallerFile() acts only on
 * such a record.
 */
#include "core/config/initial_admin_password.h"

#include "core/utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cstdio>

namespace nidora {

namespace {
// Guards the three variables below. QMutex is not recursive, so source() takes it only after
// fromFile(), which may lock it too, has returned.
QMutex stateMutex;
std::optional<QString> supplied;
QSet<QString> handedOutFiles; // installer files whose value went to the seed in this process
QSet<QString> warnedFiles;    // installer files refused, told once on stderr
constexpr qint64 maxFileSize = 4096;

QString installerFile(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QLatin1String(InitialAdminPassword::fileName));
}

std::optional<QString> fromEnvironment() {
    const QByteArray env = qgetenv(InitialAdminPassword::envVariable);
    if (!env.isEmpty()) return QString::fromUtf8(env);
    return std::nullopt;
}

std::optional<QString> fromFile(const QString& path) {
    QFile f(path);
    if (!f.exists()) return std::nullopt;
    // A password others could read may already be known to them: the director chooses a new one.
    if (!files::isPrivate(path)) {
        QMutexLocker lock(&stateMutex);
        if (!warnedFiles.contains(path)) {
            warnedFiles.insert(path);
            std::fprintf(stderr,
                         "nidora: a(z) %s fájlt a tulajdonosán kívül mások is olvashatják, ezért a program nem "
                         "használja a benne lévő kezdeti jelszót; az első indítás ablaka kéri be helyette.\n",
                         qUtf8Printable(QDir::toNativeSeparators(path)));
            std::fflush(stderr);
        }
        return std::nullopt;
    }
    // An empty file or one of 4097 bytes counts as no password at all, not as an error.
    if (f.size() > 0 && f.size() <= maxFileSize && f.open(QIODevice::ReadOnly)) {
        QString value = QString::fromUtf8(f.readAll());
        // An installer-written file ends with a line break, which is not part of the password.
        while (value.endsWith(QLatin1Char('\n')) || value.endsWith(QLatin1Char('\r'))) value.chop(1);
        // A file holding nothing but line breaks is empty by now and counts as absent; spaces are
        // kept.
        if (!value.isEmpty()) return value;
    }
    return std::nullopt;
}
} // namespace

// Leaves the file unrecorded, so a look through this method alone never leads to its deletion.
std::optional<QString> InitialAdminPassword::fromInstallation(const QString& dataFolder) {
    if (auto v = fromEnvironment()) return v;
    return fromFile(installerFile(dataFolder));
}

void InitialAdminPassword::supply(const QString& password) {
    QMutexLocker lock(&stateMutex);
    supplied = password;
}

InitialAdminPassword::Source InitialAdminPassword::source(const QString& dataFolder) {
    // The folder is captured by value because the closure can outlive the caller's string.
    return [dataFolder]() -> std::optional<QString> {
        if (auto v = fromEnvironment()) return v;
        const QString path = installerFile(dataFolder);
        if (auto v = fromFile(path)) {
            QMutexLocker lock(&stateMutex);
            handedOutFiles.insert(path);
            return v;
        }
        QMutexLocker lock(&stateMutex);
        return supplied;
    };
}

void InitialAdminPassword::removeUsedInstallerFile(const QString& dataFolder) {
    const QString path = installerFile(dataFolder);
    {
        QMutexLocker lock(&stateMutex);
        // Taking the record out makes a second call return here, even if the first could not
        // delete the file.
        if (!handedOutFiles.remove(path)) return;
    }
    QFile file(path);
    if (!file.exists() || file.remove()) return;
    std::fprintf(stderr,
                 "nidora: figyelmeztetés: a(z) %s fájl nem törölhető (%s). A kezdeti jelszót olvasható formában "
                 "tartalmazza: törölje kézzel.\n",
                 qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(file.errorString()));
    std::fflush(stderr);
}

} // namespace nidora
