/*
 * Builds a fixed set of linked records for document tests, so that expected texts can be written
 * out in full. The records are joined by plain string ids: the child "c1" owns its guardians and
 * enrollment, the enrollment names nurseries from the nursery list, and the chosen reason comes
 * from the reason list. An id changed in one builder must be changed in the others too. Each call
 * returns fresh values, so a test may alter its copy without touching another's.
 */
#pragma once

#include "core/repositories/nidora_repository.h"

#include <QString>

#include <vector>

namespace nidora::test {

// Records for document tests: a child with its guardians, enrollment and fee, the nurseries and reasons.
inline db::LegalGuardian sampleGuardian(const QString& id, const QString& name, const QString& relationship) {
    db::LegalGuardian g;
    g.id = id;
    // This must equal the id that sampleChild sets, as it is the only link from a guardian back to
    // the child.
    g.childId = "c1";
    g.fullName = name;
    g.relationship = relationship;
    g.birthPlace = "Debrecen";
    g.birthDate = "1990-03-14";
    g.mothersName = "Szabó Ilona";
    g.permanentAddress = "4026 Debrecen, Kossuth Lajos utca 112. II. emelet 4. ajtó";
    g.phone = "+36 30 555 1234";
    g.email = name.split(' ').last().toLower() + "@example.hu";
    g.workplace = "Debreceni Egyetem Klinikai Központ";
    g.occupation = "ápoló";
    return g;
}

inline ChildAggregate sampleChild(int guardians = 2) {
    ChildAggregate a;
    // A reference into the aggregate, so the assignments below fill the returned child directly.
    db::ChildrenData& c = a.child;
    c.id = "c1";
    c.legacyId = 37;
    c.fullName = "Kovács Őrs Ürmös";
    c.birthName = "Kovács Őrs Ürmös";
    c.birthPlace = "Debrecen";
    c.birthDate = "2024-02-29";
    c.mothersName = "Kovácsné Szűts Ágnes";
    c.taj = "123456788";
    c.postalCode = "4026";
    c.city = "Debrecen";
    c.street = "Kossuth Lajos utca";
    c.houseNumber = "112.";
    c.familySituation = "családban él";
    c.registeredDate = "2025-05-02";
    c.authorizedPickup = "Nagy Erzsébet (nagymama), 4026 Debrecen, Piac utca 2.";
    c.citizenship = "magyar";
    const QString names[] = {"Kovácsné Szűts Ágnes", "Kovács Ödön", "Szűts Irén"};
    const QString rel[] = {"édesanya", "édesapa", "gyám"};
    // The count must be between 0 and 3, because the two arrays hold three entries each. The
    // default of 2 gives g0 as mother and g1 as father; only a count of 3 adds the guardian g2.
    for (int i = 0; i < guardians; ++i) a.guardians.push_back(sampleGuardian(QString("g%1").arg(i), names[i], rel[i]));
    db::Enrollment e;
    e.id = "e1";
    e.childId = "c1";
    e.plannedStartDate = "2025-09-01";
    e.choice1NurseryId = "n1";
    e.choice2NurseryId = "n2";
    // The third choice matches no id in sampleNurseries, so documents also meet a nursery that
    // cannot be looked up.
    e.choice3NurseryId = "nincs-ilyen";
    e.assignedNurseryId = "n1";
    a.enrollment = e;
    // Only the second entry of sampleReasons is chosen, which lets a test tell a chosen reason
    // from one that is merely listed.
    a.reasonIds = {"r2"};
    db::FeeRecord fee;
    fee.mealFeeNet = 438;
    fee.effectiveDate = "2025-09-01";
    a.feeRecords = {fee};
    return a;
}

inline std::vector<db::Nursery> sampleNurseries() {
    db::Nursery a, b;
    a.id = "n1", a.name = "Csillagvirág Bölcsőde", a.address = "4026 Debrecen, Mester utca 5.";
    b.id = "n2", b.name = "Napraforgó Bölcsőde", b.address = "";
    return {a, b};
}

inline std::vector<db::EnrollmentReason> sampleReasons() {
    db::EnrollmentReason a, b;
    a.id = "r1", a.title = "a szülők munkavégzése";
    b.id = "r2", b.title = "a család lakhelye közel esik a bölcsődéhez";
    return {a, b};
}

inline SettingsMap sampleSettings() {
    SettingsMap s;
    s.insert("institution_name", "Debreceni Egyesített Bölcsődei Intézmény");
    s.insert("institution_address", "4025 Debrecen, Petőfi tér 10.");
    // The blanks around the number are part of the sample: a reader that does not trim will show
    // them.
    s.insert("institution_tax_number", " 15372611-2-09 ");
    s.insert("institution_director", "Dr. Fehér Zsófia");
    return s;
}

} // namespace nidora::test
