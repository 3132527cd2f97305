#pragma once

#include "core/database/tables.h"
#include "core/repositories/nidora_repository.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace nidora {

// What the admission application form holds: the seventeen texts as typed, the seven plain values
// and the chosen reasons, in the form's order.
struct ApplicationFormValues {
    enum Text {
        FullName,
        BirthName,
        MothersName,
        Taj,
        BirthPlace,
        PostalCode,
        City,
        Street,
        HouseNumber,
        TemporaryAddress,
        Citizenship,
        ResidencePermitTitle,
        ResidencePermitNumber,
        FamilySituation,
        ChronicIllness,
        OtherEnrollmentReason,
        AuthorizedPickup,
        TextCount
    };
    std::array<QString, TextCount> texts;
    std::optional<QString> birthDate;
    std::optional<QString> registeredDate;
    std::optional<QString> gender; // kept as stored, even when it is neither "fiú" nor "lány"
    std::optional<QString> plannedStartDate;
    std::array<std::optional<QString>, 3> choices; // nursery ids, kept when the nursery is gone
    QStringList reasonIds;                         // in order, without repeats

    // The stored record as the form shows it (the TAJ number grouped when it has nine digits).
    static ApplicationFormValues from(const ChildAggregate& aggregate);
};

// The texts the application and its neighbours build from a record.
namespace application_record {

// The trimmed text, none when that is empty.
std::optional<QString> nullIfEmpty(const QString& text);

// "Név (#12)" or "Név (#-)": how audit entries name a child.
QString childLabel(const QString& fullName, const std::optional<qint64>& legacyId);

// The postal code, town, street and house number that are not blank, trimmed, joined by blanks.
QString composeAddress(const QString& postalCode, const QString& city, const QString& street,
                       const QString& houseNumber);

// The street as a form shows and stores it: its full name, or its name and type when that is blank.
QString streetTitle(const db::Street& street);

// Only [A-Za-z0-9._-] of an id, so that it is safe in a file name on every system.
QString fileNamePart(const QString& id);

// "felveteli_kerelem_<legacyId or id>.pdf".
QString applicationFileName(const db::ChildrenData& child);

// The child row a save writes: every column but deletedAt, the form's columns from `form`, the
// others as `stored` has them; `now` is the new updatedAt, `today` the modified date.
db::ChildrenCompanion childRowToSave(const db::ChildrenData& stored, const ApplicationFormValues& form,
                                     const QString& now, const QString& today);

// The enrollment a save writes: the stored one's id and the columns the form does not edit, or a
// new one (`newId`, created now) when the child has none.
db::EnrollmentsCompanion enrollmentToSave(const QString& childId, const std::optional<db::Enrollment>& stored,
                                          const ApplicationFormValues& form, const QString& now, const QString& newId);

// Whether saving `form` would store what `stored` already holds: the child row, the enrollment and
// the set of reasons come out as they would from the stored values (so blanks around a text, a TAJ
// number typed without its groups or reasons ticked in another order change nothing).
bool savesNothing(const ChildAggregate& stored, const ApplicationFormValues& form);

} // namespace application_record

// What the guardian dialog edits.
struct GuardianFormValues {
    QString fullName, birthName, birthPlace, mothersName, permanentAddress, temporaryAddress, phone, email, workplace,
        occupation;
    std::optional<QString> birthDate;
    std::optional<QString> employmentStartDate;
    std::optional<QString> relationship = QStringLiteral("édesanya"); // kept as stored until one is chosen
    bool actsInAgreement = true;

    // A new guardian: "édesanya", acting at the agreement.
    static GuardianFormValues fresh() { return {}; }
    static GuardianFormValues from(const db::LegalGuardian& guardian);

    // The row a confirmed dialog writes. The columns the dialog does not show stay absent, so an
    // existing guardian keeps them; `existing` none means a new one with `newId`, created now.
    db::LegalGuardiansCompanion toRow(const QString& childId, const std::optional<db::LegalGuardian>& existing,
                                      const QString& now, const QString& newId) const;
};

} // namespace nidora
