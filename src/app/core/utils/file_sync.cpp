/*
 * Replaces a file so that its path holds either the old content or the complete new one. The bytes
 * go to a temporary file and are synced before the rename, and the folder is synced after it.
 */
#include "core/utils/file_sync.h"

#include "core/utils/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <system_error>

namespace nidora {

void replaceFile(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            ec);
    if (ec)
        throw AppError(QStringLiteral("A fájl nem nevezhető át (%1): %2")
                           .arg(QDir::toNativeSeparators(to), QString::fromLocal8Bit(ec.message())));
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly) {
    const QFileInfo info(path);
    // The same folder means the same file system, which a rename needs; the random part keeps
    // simultaneous writers apart.
    const QString temp = info.dir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    // Always throws, so no step after a failed one runs.
    auto fail = [&](const QString& reason) {
        QFile::remove(temp);
        throw AppError(QStringLiteral("A fájl nem írható (%1): %2").arg(QDir::toNativeSeparators(path), reason));
    };
    {
        QFile file(temp);
        const QFile::Permissions perms =
            ownerOnly ? (QFile::ReadOwner | QFile::WriteOwner)
                      : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, perms)) fail(file.errorString());
        // flush() empties QFile's own buffer first, since the descriptor sync covers only what the
        // system has received.
        if (file.write(bytes) != bytes.size() || !file.flush()) fail(file.errorString());
        if (!syncFileDescriptor(file.handle())) fail(QStringLiteral("a lemezre írás nem sikerült"));
        // Windows may refuse to rename a file that is still open.
        file.close();
    }
    try {
        replaceFile(temp, path);
    } catch (const AppError& e) {
        QFile::remove(temp);
        throw;
    }
    syncFolder(info.absolutePath());
}

} // namespace nidora
