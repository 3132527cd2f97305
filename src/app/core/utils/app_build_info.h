#pragma once

#include <QString>

namespace nidora {

// The build date text "yyyy. MM. dd. HH:mm". The stamp is the NIDORA_BUILD_STAMP compile
// definition when the build sets one; without it the executable's modification time is used.
class AppBuildInfo {
public:
    static QString resolveBuildDate();
    // The same rule over a given stamp and executable file; "–" when neither gives a date.
    static QString resolveBuildDate(const QString& buildStamp, const QString& executablePath);
};

} // namespace nidora
