#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

namespace nidora {

// What the documents read from outside the records: the clock (today's date, the local time zone of
// printed timestamps), the root under which the "assets/..." files are read and the application-data
// folder (templates). Each can be replaced, for tests or a portable install; an empty value restores
// the default. UI-thread only.
class DocumentEnvironment {
public:
    using Clock = std::function<QDateTime()>;

    // Default: the system clock.
    static QDateTime now();
    static QDate today();
    static void setClock(Clock clock);

    // Default ":/" (the compiled-in resources); a folder path ends with "/".
    static QString assetRoot();
    static void setAssetRoot(const QString& root);

    // Default: QStandardPaths::AppDataLocation.
    static QString dataRoot();
    static void setDataRoot(const QString& root);
};

} // namespace nidora
