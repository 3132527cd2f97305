/*
 * Fills a database with fixed rows whose ids are derived from their position, so the same screens
 * show the same data on each run. seedRegister writes settings and nurseries first, then each
 * child followed by the rows that point to it. seedJournal adds one journal whose entries refer to
 * children c1 to c6, so it belongs after seedRegister on the same database. Every write goes
 * through runSync, which finishes it before the next one begins.
 */
#pragma once

// A small made-up register for the programs that grab our screens: settings, three nurseries, ten
// children with guardians, enrollments and fees, and one group journal with six children.

#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/providers/app_state.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "support/async_test.h"

#include <memory>

namespace nidora::test {

// Children are inserted through db and everything else through the repository of state, so both
// must stand for the same database.
inline void seedRegister(AppState& state, AppDatabase& db) {
    auto repo = state.nidoraRepository();
    const std::pair<const char*, const char*> settings[] = {
        {"institution_name", "Napsugár Városi Bölcsőde"},
        {"institution_address", "7621 Pécs, Napsugár utca 12."},
        {"institution_tax_number", "15123456-2-02"},
        {"director_name", "Dr. Kovácsné Szabó Ilona"},
        {"vat_rate_percent", "27"},
    };
    for (const auto& [key, value] : settings)
        runSync(repo->saveSetting(QString::fromUtf8(key), QString::fromUtf8(value)));
    const char* nurseries[] = {"Napsugár Bölcsőde", "Mókus Bölcsőde", "Pitypang Mini Bölcsőde"};
    int n = 0;
    for (const char* name : nurseries) {
        // The counter is raised before use, giving the ids n1 to n3 that the enrollments below
        // refer to.
        auto row = db::NurseriesCompanion::insert(QStringLiteral("n%1").arg(++n), QString::fromUtf8(name),
                                                  QStringLiteral("2025-01-01T00:00:00.000Z"),
                                                  QStringLiteral("2025-01-01T00:00:00.000Z"));
        runSync(repo->saveNursery(row));
    }
    // The ten rows cover five different statuses, so lists and filters have something in each of
    // them. Their order matters: the position becomes the child's id, and the first six also
    // appear in the journal.
    const struct {
        const char* name;
        const char* birth;
        const char* gender;
        const char* status;
    } children[] = {
        {"Kiss Bence", "2023-03-14", "fiú", "Felvételt nyert"},
        {"Nagy Zoé", "2023-07-02", "lány", "Felvételt nyert"},
        {"Tóth Levente", "2024-01-22", "fiú", "Várólistás"},
        {"Szabó Hanna", "2022-11-30", "lány", "Gondozott"},
        {"Horváth Máté", "2023-09-09", "fiú", "Gondozott"},
        {"Varga Lili", "2024-04-18", "lány", "Várólistás"},
        {"Molnár Dominik", "2022-12-05", "fiú", "Befejezte"},
        {"Farkas Emma", "2023-05-27", "lány", "Felvételt nyert"},
        {"Balogh Olivér", "2024-02-11", "fiú", "Elutasítva"},
        {"Papp Luca", "2023-10-03", "lány", "Gondozott"},
    };
    int i = 0;
    for (const auto& c : children) {
        const QString id = QStringLiteral("c%1").arg(++i);
        auto row =
            db::ChildrenCompanion::insert(id, QString::fromUtf8(c.name), QStringLiteral("2025-01-10T08:00:00.000Z"),
                                          QStringLiteral("2025-01-10T08:00:00.000Z"));
        row.birthDate = QString::fromLatin1(c.birth);
        row.gender = QString::fromUtf8(c.gender);
        row.status = QString::fromUtf8(c.status);
        // Equals the number in the id, so child c4 has legacy id 4.
        row.legacyId = i;
        row.city = QStringLiteral("Pécs");
        row.postalCode = QStringLiteral("7621");
        row.street = QStringLiteral("Napsugár utca");
        // Child c1 lives at number 3 and c10 at number 12; the guardians' address below uses the
        // same sum, so the household matches.
        row.houseNumber = QString::number(i + 2);
        row.birthPlace = QStringLiteral("Pécs");
        row.birthName = row.fullName;
        row.mothersName = QStringLiteral("Kiss Katalin");
        row.citizenship = QStringLiteral("magyar");
        row.registeredDate = QStringLiteral("2025-03-01");
        // The row is captured by value, so the job owns its data wherever and whenever the
        // database runs it.
        auto job = [row](db::SqlConnection& conn) { conn.insert(row); };
        runSync(db.run(std::move(job)));
        // Two guardians, a planned admission and a fee row, so the record pages and the book have
        // something to show.
        for (int g = 0; g < 2; ++g) {
            // Ids combine child and guardian number, such as g1-0 and g1-1. The first guardian
            // carries the same name as mothersName above, and the second takes the child's family
            // name.
            db::LegalGuardiansCompanion gu;
            gu.id = QStringLiteral("g%1-%2").arg(i).arg(g);
            gu.childId = id;
            gu.fullName = g == 0 ? QStringLiteral("Kiss Katalin")
                                 : QString::fromUtf8(c.name).section(' ', 0, 0) + QStringLiteral(" Péter");
            gu.relationship = g == 0 ? QStringLiteral("édesanya") : QStringLiteral("édesapa");
            gu.phone = QStringLiteral("+36 30 123 4567");
            gu.permanentAddress = QStringLiteral("7621 Pécs, Napsugár utca %1.").arg(i + 2);
            // Only the first of the two guardians acts in the agreement.
            gu.actsInAgreement = g == 0;
            gu.createdAt = gu.updatedAt = QStringLiteral("2025-01-10T08:00:00.000Z");
            runSync(repo->saveGuardian(gu));
        }
        auto en = db::EnrollmentsCompanion::insert(QStringLiteral("en%1").arg(i), id,
                                                   QStringLiteral("2025-01-10T08:00:00.000Z"),
                                                   QStringLiteral("2025-01-10T08:00:00.000Z"));
        en.plannedStartDate = QStringLiteral("2025-09-01");
        // The remainder spreads the children over the nurseries: c1 gets n2, c2 gets n3, c3 gets
        // n1, and c10 is back at n2. The result stays between 1 and 3, so it always names a seeded
        // nursery; raising the number of nurseries means changing the divisor too.
        en.choice1NurseryId = QStringLiteral("n%1").arg(1 + i % 3);
        // The same nursery as the first choice, for every child whatever the status.
        en.assignedNurseryId = QStringLiteral("n%1").arg(1 + i % 3);
        runSync(repo->saveEnrollment(en));
        // This companion starts empty, so the id, child and both timestamps are set by hand
        // instead of through insert().
        db::FeeRecordsCompanion fee;
        fee.id = QStringLiteral("fee%1").arg(i);
        fee.childId = id;
        fee.mealFeeNet = 555;
        fee.careFee = 0;
        fee.effectiveDate = QStringLiteral("2025-09-01");
        fee.createdAt = fee.updatedAt = QStringLiteral("2025-01-10T08:00:00.000Z");
        runSync(repo->saveFeeRecord(fee));
    }
}

inline void seedJournal(std::shared_ptr<AppDatabase> db) {
    LocalGroupJournalRepository journals(db);
    db::GroupJournal j;
    j.id = QStringLiteral("j1");
    j.groupName = QStringLiteral("Katica csoport");
    j.academicYear = QStringLiteral("2025/2026");
    j.educator1Name = QStringLiteral("Kovács Anna");
    j.educator2Name = QStringLiteral("Szabó Éva");
    j.openedDate = QStringLiteral("2025-09-01");
    j.createdAt = j.updatedAt = QStringLiteral("2025-09-01T08:00:00.000Z");
    // Saved before the entries, which carry its id in journalId.
    runSync(journals.saveJournal(j));
    for (int i = 1; i <= 6; ++i) {
        db::GroupJournalChildrenData e;
        e.id = QStringLiteral("e%1").arg(i);
        e.journalId = j.id;
        e.childId = QStringLiteral("c%1").arg(i);
        // Entries e1 to e3 belong to the first educator and e4 to e6 to the second, while
        // orderNumber runs on from 1 to 6 across both.
        e.educatorSlot = i <= 3 ? 1 : 2;
        e.orderNumber = i;
        // An empty JSON array, meaning no special codes for the child.
        e.specialCodesJson = QStringLiteral("[]");
        e.createdAt = e.updatedAt = QStringLiteral("2025-09-01T08:00:00.000Z");
        runSync(journals.saveJournalChild(e));
    }
}

} // namespace nidora::test
