/*
 * Builds a small fixed set of children for checking statistics against counts made by hand. A
 * short spec lists the values that differ between children, kshChild() spreads them over a full
 * ChildSummary, and handCountedRegister() returns seven of these. The expected totals depend on
 * these exact rows, so a changed date, status or site means counting again.
 */
#pragma once

#include "core/repositories/nidora_repository.h"

#include <optional>
#include <vector>

namespace nidora::test {

// What the statistics read of one child; everything else stays empty.
struct KshChildSpec {
    // The rows below fill these fields by position, so reordering or inserting one shifts their
    // values. An {} in an optional field means no value, not an empty string.
    QString id;
    QString name;
    std::optional<qint64> legacyId;
    std::optional<QString> gender;
    std::optional<QString> birth;
    std::optional<QString> status;
    std::optional<QString> registered;
    std::optional<QString> plannedStart;
    std::optional<QString> plannedEnd;
    std::optional<QString> endDate;
    std::optional<QString> site;
};

inline ChildSummary kshChild(const KshChildSpec& spec) {
    ChildSummary s;
    s.child.id = spec.id;
    s.child.fullName = spec.name;
    s.child.legacyId = spec.legacyId;
    s.child.gender = spec.gender;
    s.child.birthDate = spec.birth;
    s.child.status = spec.status;
    s.child.registeredDate = spec.registered;
    // The spec has no modification date of its own, so the registration date serves for both and
    // is missing in both when not given.
    s.child.modifiedDate = spec.registered;
    s.child.endDate = spec.endDate;
    s.child.citizenship = QStringLiteral("magyar");
    s.child.createdAt = QStringLiteral("2025-01-01T08:00:00.000Z");
    s.child.updatedAt = s.child.createdAt;
    s.plannedStartDate = spec.plannedStart;
    s.plannedEndDate = spec.plannedEnd;
    s.assignedNurseryName = spec.site;
    return s;
}

// The hand-counted register: service 271, year 2025, reference date 2025-05-31, active only, all
// sites. Counted: Kiss, Nagy, Balogh, Tóth (the last one younger than 20 weeks, without sex and site).
inline std::vector<ChildSummary> handCountedRegister() {
    // The four counted children share this status; the other three have different ones. Tóth, born
    // 2025-02-01, is 119 days old on the reference date, exactly 17 weeks and so under 20.
    const QString admitted = QStringLiteral("Felvételt nyert");
    const QString napsugar = QStringLiteral("Napsugár");
    const QString mokus = QStringLiteral("Mókus");
    return {
        kshChild({"c1", "Kiss Bence", 1, "fiú", "2024-01-10", admitted, "2024-06-01", "2024-09-02", {}, {}, napsugar}),
        kshChild({"c2",
                  "Nagy Anna",
                  2,
                  "lány",
                  "2023-03-15",
                  admitted,
                  "2023-04-01",
                  "2023-09-01",
                  "2025-08-31",
                  {},
                  napsugar}),
        kshChild({"c3", "Tóth Máté", {}, {}, "2025-02-01", admitted, "2025-03-01", "2025-05-02", {}, {}, {}}),
        kshChild({"c4", "Szabó Lili", 4, "lány", "2023-08-08", "Elutasítva", "2024-10-05", {}, {}, {}, napsugar}),
        kshChild({"c5", "Varga Zoé", 5, "N", "2024-07-20", "Várólistás", "2025-01-10", {}, {}, {}, napsugar}),
        kshChild({"c6", "Balogh Ádám", 6, "F", "2022-04-30", admitted, "2022-05-01", "2022-09-01", {}, {}, mokus}),
        kshChild({"c7",
                  "Fehér Dóra",
                  7,
                  "lány",
                  "2024-03-31",
                  "Sikertelen beszoktatás",
                  "2024-08-15",
                  "2024-09-16",
                  {},
                  "2024-10-01",
                  mokus}),
    };
}

} // namespace nidora::test
