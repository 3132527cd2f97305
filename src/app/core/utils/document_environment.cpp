/*
 * Keeps the replaceable clock and folders in function-local statics, which the setters overwrite
 * and the getters read on every call, falling back to defaults when empty.
 */
#include "core/utils/document_environment.h"

#include <QStandardPaths>

namespace nidora {

namespace {
DocumentEnvironment::Clock& clockSlot() {
    static DocumentEnvironment::Clock clock;
    return clock;
}
QString& assetRootSlot() {
    static QString root;
    return root;
}
QString& dataRootSlot() {
    static QString root;
    return root;
}
} // namespace

QDateTime DocumentEnvironment::now() {
    return clockSlot() ? clockSlot()() : QDateTime::currentDateTime();
}

QDate DocumentEnvironment::today() {
    // The date follows local time even if the clock returns UTC: 23:30 UTC is already tomorrow at
    // UTC+1.
    return now().toLocalTime().date();
}

void DocumentEnvironment::setClock(Clock clock) {
    clockSlot() = std::move(clock);
}

QString DocumentEnvironment::assetRoot() {
    const QString& root = assetRootSlot();
    if (root.isEmpty()) return QStringLiteral(":/");
    // The added slash lets a relative path be appended directly; dataRoot() returns its folder
    // without one.
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

void DocumentEnvironment::setAssetRoot(const QString& root) {
    assetRootSlot() = root;
}

QString DocumentEnvironment::dataRoot() {
    const QString& root = dataRootSlot();
    return root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : root;
}

void DocumentEnvironment::setDataRoot(const QString& root) {
    dataRootSlot() = root;
}

} // namespace nidora
