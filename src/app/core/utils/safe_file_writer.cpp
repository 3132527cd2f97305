/*
 * Writes into the temporary file of a QSaveFile, which takes the target's place only at commit, so
 * an earlier failure leaves the old content and ends in an AppError.
 */
#include "core/utils/safe_file_writer.h"

#include "core/utils/app_error.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace nidora {

void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly) {
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("A fájl nem írható: %1 (%2)").arg(shown, file.errorString()));
    if (ownerOnly) {
#ifdef Q_OS_UNIX
        // The temporary file is made with the default mode; narrow it before the content goes in.
        if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
            file.cancelWriting();
            throw AppError(QStringLiteral("A fájl jogosultsága nem állítható be: %1").arg(shown));
        }
#else
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    }
    // A short write counts as failure, and flushing brings out errors still hidden in the buffer
    // before the commit.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before cancelling, so the message carries the failed write's own reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw AppError(QStringLiteral("A fájl nem írható: %1 (%2)").arg(shown, reason));
    }
    if (!file.commit()) throw AppError(QStringLiteral("A fájl nem menthető: %1 (%2)").arg(shown, file.errorString()));
}

} // namespace nidora
