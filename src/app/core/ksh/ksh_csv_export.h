#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace nidora {

// The statistics office's upload form of a report: UTF-8 with a byte-order mark, ";" between
// fields, CR LF between lines and none after the last.
class KshCsvExport {
public:
    KshCsvExport() = delete;

    // refDateIso: the screen's reference date as stored text; selectedNursery: its site filter.
    static QByteArray build(const KshReportData& report, const SettingsMap& settings, const QString& refDateIso,
                            const std::optional<QString>& selectedNursery);

    // "ksh_osap1203_271_2025_2025-05-31.csv"
    static QString fileName(const KshReportData& report, const QString& refDateIso);
};

} // namespace nidora
