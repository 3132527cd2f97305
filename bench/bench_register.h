/*
 * Fills a connection with a fixed set of rows whose values follow from the loop index alone, so
 * every run measures the same data. Nurseries are written first, then each child followed by the
 * guardians, enrollment and fee record that point to it by id. childId is the one place that
 * spells a child's id, which lets a benchmark address a child by number, from 0 to kChildren - 1.
 * The tables must exist before insertRegister is called.
 */
#pragma once

// The benchmark register: 10,000 children, each with 2 guardians, 1 enrollment and 1 fee record,
// and 20 nurseries. Shared by the benchmarks that measure the register at scale.
#include "core/database/sqlite.h"
#include "core/database/tables.h"

#include <QString>

namespace nidora::bench {

inline constexpr int kChildren = 10000;
inline constexpr int kNurseries = 20;
inline const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

inline QString childId(int i) {
    return QStringLiteral("child-%1").arg(i);
}

inline void insertRegister(db::SqlConnection& c) {
    // A single transaction keeps the set-up short and makes it all or nothing: a failed insert
    // does not leave half a register.
    c.transaction([&] {
        for (int n = 0; n < kNurseries; ++n) {
            db::NurseriesCompanion row = db::NurseriesCompanion::insert(
                QStringLiteral("nursery-%1").arg(n), QStringLiteral("Bölcsőde %1").arg(n), kNow, kNow);
            row.legacyId = n + 1;
            row.address = QStringLiteral("4026 Debrecen, Péterfia utca %1.").arg(n + 1);
            c.insert(row);
        }
        for (int i = 0; i < kChildren; ++i) {
            db::ChildrenCompanion ch =
                db::ChildrenCompanion::insert(childId(i), QStringLiteral("Gyermek Őszike %1").arg(i), kNow, kNow);
            ch.legacyId = qint64(i + 1);
            ch.status = QStringLiteral("Felvételt nyert");
            ch.birthName = QStringLiteral("Gyermek Őszike %1").arg(i);
            ch.mothersName = QStringLiteral("Anya Ilona %1").arg(i);
            ch.birthDate = QStringLiteral("2023-05-17");
            ch.birthPlace = QStringLiteral("Debrecen");
            // Each group always has three digits; i = 950 gives "150 450 650". The three
            // remainders together repeat only after 12,600 steps, so no two of the 10,000 children
            // share a value.
            ch.taj = QStringLiteral("%1 %2 %3").arg(100 + i % 900).arg(200 + i % 700).arg(300 + i % 600);
            ch.postalCode = QStringLiteral("4026");
            ch.city = QStringLiteral("Debrecen");
            ch.street = QStringLiteral("Péterfia utca");
            ch.houseNumber = QString::number(i % 200 + 1);
            ch.registeredDate = QStringLiteral("%1-03-01").arg(2020 + i % 6);
            ch.modifiedDate = QStringLiteral("2025-03-01");
            c.insert(ch);

            for (int g = 0; g < 2; ++g) {
                db::LegalGuardiansCompanion gu;
                gu.id = QStringLiteral("guardian-%1-%2").arg(i).arg(g);
                gu.childId = childId(i);
                // Every tenth child has guardians named "Kovács", 2,000 of the 20,000 in all, so
                // that name singles out a tenth of the register. The arg() calls belong to the
                // second literal alone: child 10 gets "Kovács 10/0" and "Kovács 10/1".
                gu.fullName = (i % 10 == 0 ? QStringLiteral("Kovács") : QStringLiteral("Szülő")) +
                              QStringLiteral(" %1/%2").arg(i).arg(g);
                gu.relationship = g == 0 ? QStringLiteral("édesanya") : QStringLiteral("édesapa");
                gu.phone = QStringLiteral("+36 30 123 4567");
                gu.permanentAddress = QStringLiteral("4026 Debrecen, Péterfia utca 1.");
                // Only the first guardian takes part in the agreement, so each child has exactly
                // one who does.
                gu.actsInAgreement = g == 0;
                gu.createdAt = kNow;
                gu.updatedAt = kNow;
                c.insert(gu);
            }

            db::EnrollmentsCompanion en =
                db::EnrollmentsCompanion::insert(QStringLiteral("enrollment-%1").arg(i), childId(i), kNow, kNow);
            // The years run through 2020 to 2025, and the end lies three school years after the
            // start: i = 7 gives 2021-09-01 to 2024-08-31.
            en.plannedStartDate = QStringLiteral("%1-09-01").arg(2020 + i % 6);
            en.plannedEndDate = QStringLiteral("%1-08-31").arg(2023 + i % 6);
            // The remainder keeps the id within the nurseries inserted above and spreads the
            // children evenly, 500 to each.
            en.choice1NurseryId = QStringLiteral("nursery-%1").arg(i % kNurseries);
            en.assignedNurseryId = QStringLiteral("nursery-%1").arg(i % kNurseries);
            c.insert(en);

            db::FeeRecordsCompanion fee;
            fee.id = QStringLiteral("fee-%1").arg(i);
            fee.childId = childId(i);
            fee.mealFeeNet = 450;
            fee.careFee = 0;
            fee.effectiveDate = QStringLiteral("2025-09-01");
            fee.createdAt = kNow;
            fee.updatedAt = kNow;
            c.insert(fee);
        }
    });
}

} // namespace nidora::bench
