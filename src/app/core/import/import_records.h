/*
 * Carries what was found in one file from the reading to the preview and the import result, as
 * plain values with no link to a database. A bundle owns its children and each child owns its
 * guardians and fees, so copying or dropping a bundle takes everything along. An empty
 * std::optional means that the source gave no value that could be used, and a default-constructed
 * ImportSourceValue holds std::monostate, the absent cell. The types compare by value, field by
 * field.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace nidora {

// One cell or column as a source gives it.
using ImportSourceValue = std::variant<std::monostate, QString, qint64, double, bool>;

struct ImportedGuardian {
    std::optional<qint64> legacyId;
    QString fullName;
    std::optional<QString> birthName;
    std::optional<QString> birthPlace;
    std::optional<QString> birthDate;
    std::optional<QString> relationship;
    std::optional<QString> maritalStatus;
    std::optional<QString> citizenship;
    std::optional<QString> residenceTitle;
    std::optional<QString> mothersName;
    std::optional<QString> taxId;
    std::optional<QString> permanentAddress;
    std::optional<QString> temporaryAddress;
    std::optional<QString> employmentStartDate;
    std::optional<QString> workplace;
    std::optional<QString> occupation;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<qint64> gyesWorkHours;
    std::optional<QString> gyesSince;
    std::optional<QString> otherDateFrom;
    std::optional<QString> notes;
    // False also stands for a source that gave no answer.
    bool actsInAgreement = false;

    bool operator==(const ImportedGuardian&) const = default;
};

// Filled by position in the SQLite reader, so reordering the fields changes what lands in them;
// the two amounts share a type and would swap without a compile error.
struct ImportedFee {
    std::optional<qint64> legacyId;
    // Also 0 when the source has no amount.
    qint64 mealFeeNet = 0;
    qint64 careFee = 0;
    std::optional<QString> effectiveDate;
    std::optional<QString> mealExemptionReason;
    std::optional<QString> careExemptionReason;

    bool operator==(const ImportedFee&) const = default;
};

// Filled by position as well. A child refers to a nursery by this name and not by an id.
struct ImportedNursery {
    std::optional<qint64> legacyId;
    QString name;
    QString address;

    bool operator==(const ImportedNursery&) const = default;
};

struct ImportedChildRecord {
    std::optional<qint64> legacyId;
    QString fullName;
    std::optional<QString> birthName;
    std::optional<QString> gender;
    std::optional<QString> mothersName;
    std::optional<QString> taj;
    std::optional<QString> birthPlace;
    std::optional<QString> birthDate;
    std::optional<QString> postalCode;
    std::optional<QString> city;
    std::optional<QString> street;
    std::optional<QString> houseNumber;
    std::optional<QString> temporaryAddress;
    // Not optional: the SQLite reader falls back to this same text when the column is absent.
    QString citizenship = QStringLiteral("magyar");
    std::optional<QString> residencePermitTitle;
    std::optional<QString> residencePermitNumber;
    std::optional<QString> familySituation;
    std::optional<QString> chronicIllness;
    std::optional<QString> otherEnrollmentReason;
    std::optional<QString> registeredDate;
    std::optional<QString> modifiedDate;
    std::optional<QString> endDate;
    std::optional<QString> status;
    std::optional<QString> serviceType;
    std::optional<QString> plannedStartDate;
    std::optional<QString> plannedEndDate;
    std::optional<QString> choice1NurseryName;
    std::optional<QString> choice2NurseryName;
    std::optional<QString> choice3NurseryName;
    std::optional<QString> assignedNurseryName;
    std::vector<ImportedGuardian> guardians;
    QStringList reasonTitles;
    std::vector<ImportedFee> fees;

    // Equality covers the legacy ids and the order of the lists, so the same guardians in another
    // order make a different record.
    bool operator==(const ImportedChildRecord&) const = default;
};

// The result of reading one file; nothing of it is in the database yet.
struct ImportPreviewBundle {
    QString fileName;
    QString sourceLabel;
    std::vector<ImportedChildRecord> childRecords;
    std::vector<ImportedNursery> nurseryRecords;
    // What the reading left out or left empty, one line per affected row ("<n>. sor: ...").
    QStringList notices;

    // Counted anew over all children on each call, so it follows later changes to childRecords.
    int totalGuardians() const {
        int n = 0;
        for (const auto& c : childRecords) n += int(c.guardians.size());
        return n;
    }
    int totalFees() const {
        int n = 0;
        for (const auto& c : childRecords) n += int(c.fees.size());
        return n;
    }
    bool operator==(const ImportPreviewBundle&) const = default;
};

struct ImportExecutionResult {
    int childrenImported = 0;
    int duplicatesSkipped = 0;
    int guardiansImported = 0;
    int feeRecordsImported = 0;
    int nurseriesCreated = 0;

    bool operator==(const ImportExecutionResult&) const = default;
};

} // namespace nidora
