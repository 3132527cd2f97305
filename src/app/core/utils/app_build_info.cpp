/*
 * Chooses the build date text from the first source that has one: the compiled-in stamp, then the
 * executable's modification time in local time, then a dash.
 */
#include "core/utils/app_build_info.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#ifndef NIDORA_BUILD_STAMP
#define NIDORA_BUILD_STAMP ""
#endif

namespace nidora {

namespace {

QString two(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString AppBuildInfo::resolveBuildDate() {
    // Without an application object there is no file path to ask for; the empty path then leads to
    // the dash.
    const QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return resolveBuildDate(QString::fromUtf8(NIDORA_BUILD_STAMP), executable);
}

QString AppBuildInfo::resolveBuildDate(const QString& buildStamp, const QString& executablePath) {
    const QString stamp = buildStamp.trimmed();
    // A stamp is passed on as written, without a check of its format.
    if (!stamp.isEmpty()) return stamp;
    const QString noDate(QChar(0x2013));
    if (executablePath.isEmpty()) return noDate;
    const QFileInfo file(executablePath);
    if (!file.exists()) return noDate;
    const QDateTime modified = file.lastModified().toLocalTime();
    if (!modified.isValid()) return noDate;
    const QDate d = modified.date();
    const QTime t = modified.time();
    // March 5 at 7:04 ends in "03. 05. 07:04".
    return QStringLiteral("%1. %2. %3. %4:%5")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(two(d.month()), two(d.day()), two(t.hour()), two(t.minute()));
}

} // namespace nidora
