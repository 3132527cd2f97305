/*
 * Converts between stored records and the values the forms edit, in both directions. The from()
 * functions turn missing texts into empty strings for the inputs; childRowToSave, enrollmentToSave
 * and toRow trim the texts, turn blanks back into null and carry over the stored fields that the
 * form does not edit. Times and new ids come in as arguments, so equal input gives equal rows, and
 * savesNothing relies on that to tell whether a save would change anything. The remaining helpers
 * compose labels, addresses and file names.
 */
#include "features/enrollment/logic/application_record.h"

#include "core/utils/taj_validator.h"

namespace nidora {

namespace {

// Null and empty look the same afterwards; nullIfEmpty settles it on the way back by choosing null
// for both.
QString orEmpty(const std::optional<QString>& text) {
    return text.value_or(QString());
}

} // namespace

ApplicationFormValues ApplicationFormValues::from(const ChildAggregate& aggregate) {
    const db::ChildrenData& c = aggregate.child;
    ApplicationFormValues v;
    v.texts[FullName] = c.fullName;
    v.texts[BirthName] = orEmpty(c.birthName);
    v.texts[MothersName] = orEmpty(c.mothersName);
    v.texts[Taj] = TajValidator::format(c.taj);
    v.texts[BirthPlace] = orEmpty(c.birthPlace);
    v.texts[PostalCode] = orEmpty(c.postalCode);
    v.texts[City] = orEmpty(c.city);
    v.texts[Street] = orEmpty(c.street);
    v.texts[HouseNumber] = orEmpty(c.houseNumber);
    v.texts[TemporaryAddress] = orEmpty(c.temporaryAddress);
    v.texts[Citizenship] = c.citizenship;
    v.texts[ResidencePermitTitle] = orEmpty(c.residencePermitTitle);
    v.texts[ResidencePermitNumber] = orEmpty(c.residencePermitNumber);
    v.texts[FamilySituation] = orEmpty(c.familySituation);
    v.texts[ChronicIllness] = orEmpty(c.chronicIllness);
    v.texts[OtherEnrollmentReason] = orEmpty(c.otherEnrollmentReason);
    v.texts[AuthorizedPickup] = orEmpty(c.authorizedPickup);
    v.birthDate = c.birthDate;
    v.registeredDate = c.registeredDate;
    v.gender = c.gender;
    // Without an enrollment the planned start and the three choices keep their default values.
    if (const auto& e = aggregate.enrollment) {
        v.plannedStartDate = e->plannedStartDate;
        v.choices = {e->choice1NurseryId, e->choice2NurseryId, e->choice3NurseryId};
    }
    // Keeps the first of each repeated id, so a, b, a becomes a, b. savesNothing counts on this
    // list having no duplicates.
    for (const QString& id : aggregate.reasonIds)
        if (!v.reasonIds.contains(id)) v.reasonIds << id;
    return v;
}

namespace application_record {

// Text of nothing but spaces counts as empty; " Pécs " comes back as "Pécs".
std::optional<QString> nullIfEmpty(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// A legacy id of 12 gives "Name (#12)"; without one the label ends in "(#-)".
QString childLabel(const QString& fullName, const std::optional<qint64>& legacyId) {
    return fullName + QStringLiteral(" (#") + (legacyId ? QString::number(*legacyId) : QStringLiteral("-")) +
           QLatin1Char(')');
}

QString composeAddress(const QString& postalCode, const QString& city, const QString& street,
                       const QString& houseNumber) {
    QStringList parts;
    // Blank parts are skipped so they leave no double spaces: "1117", "", "Fő utca", " 5 " gives
    // "1117 Fő utca 5". If all four are blank the result is empty.
    for (const QString& part : {postalCode, city, street, houseNumber})
        if (!part.trimmed().isEmpty()) parts << part.trimmed();
    return parts.join(QLatin1Char(' '));
}

QString streetTitle(const db::Street& street) {
    // The trim serves only the test; a full name that is not blank is returned as stored.
    if (!street.fullName.trimmed().isEmpty()) return street.fullName;
    return street.streetName.trimmed() + QLatin1Char(' ') + street.streetType;
}

// Keeps ASCII letters, digits, dot, underscore and hyphen and drops everything else without a
// substitute, so "a/b c-1" becomes "abc-1". Accented letters go too, different ids can end up
// equal, and an id with no allowed character gives an empty string.
QString fileNamePart(const QString& id) {
    QString out;
    out.reserve(id.size());
    for (const QChar ch : id) {
        const char16_t u = ch.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
            u == '-')
            out += ch;
    }
    return out;
}

QString applicationFileName(const db::ChildrenData& child) {
    // The legacy id is preferred, so 57 gives "felveteli_kerelem_57.pdf"; as a plain number it
    // needs no filtering.
    const QString id = child.legacyId ? QString::number(*child.legacyId) : fileNamePart(child.id);
    return QStringLiteral("felveteli_kerelem_") + id + QStringLiteral(".pdf");
}

// Builds the whole row, not just the changes. The id, legacy id, status, service type, end date
// and creation time are copied from the stored child because the form has no values for them; the
// rest comes from the form or from the two stamps.
db::ChildrenCompanion childRowToSave(const db::ChildrenData& stored, const ApplicationFormValues& form,
                                     const QString& now, const QString& today) {
    using F = ApplicationFormValues;
    const auto text = [&form](F::Text t) { return nullIfEmpty(form.texts[t]); };
    db::ChildrenCompanion row;
    row.id = stored.id;
    row.legacyId = stored.legacyId;
    row.registeredDate = form.registeredDate;
    row.modifiedDate = today;
    row.status = stored.status;
    row.serviceType = stored.serviceType;
    // A blank name is replaced in the row itself, so the placeholder is what the form shows when
    // it is next filled from storage.
    row.fullName = text(F::FullName).value_or(QStringLiteral("Névtelen gyermek"));
    row.birthName = text(F::BirthName);
    row.gender = form.gender;
    row.mothersName = text(F::MothersName);
    // The typed number goes through the same formatter that from() uses for display, so both sides
    // of the comparison in savesNothing have one form. An empty result is saved as null.
    const QString taj = TajValidator::format(form.texts[F::Taj]);
    row.taj = taj.isEmpty() ? std::optional<QString>() : std::optional<QString>(taj);
    row.birthPlace = text(F::BirthPlace);
    row.birthDate = form.birthDate;
    row.postalCode = text(F::PostalCode);
    row.city = text(F::City);
    row.street = text(F::Street);
    row.houseNumber = text(F::HouseNumber);
    row.temporaryAddress = text(F::TemporaryAddress);
    // Citizenship is never saved blank: clearing the field saves "magyar".
    row.citizenship = text(F::Citizenship).value_or(QStringLiteral("magyar"));
    row.residencePermitTitle = text(F::ResidencePermitTitle);
    row.residencePermitNumber = text(F::ResidencePermitNumber);
    row.familySituation = text(F::FamilySituation);
    row.chronicIllness = text(F::ChronicIllness);
    row.otherEnrollmentReason = text(F::OtherEnrollmentReason);
    row.authorizedPickup = text(F::AuthorizedPickup);
    row.endDate = stored.endDate;
    row.createdAt = stored.createdAt;
    row.updatedAt = now;
    return row;
}

// With a stored enrollment its id, creation time, assigned nursery and planned end are kept and
// newId goes unused. Without one, the row starts with newId and now, and has no assigned nursery
// or planned end.
db::EnrollmentsCompanion enrollmentToSave(const QString& childId, const std::optional<db::Enrollment>& stored,
                                          const ApplicationFormValues& form, const QString& now, const QString& newId) {
    db::EnrollmentsCompanion row;
    row.id = stored ? stored->id : newId;
    row.childId = childId;
    row.plannedStartDate = form.plannedStartDate;
    row.choice1NurseryId = form.choices[0];
    row.choice2NurseryId = form.choices[1];
    row.choice3NurseryId = form.choices[2];
    row.assignedNurseryId = stored ? stored->assignedNurseryId : std::nullopt;
    row.plannedEndDate = stored ? stored->plannedEndDate : std::nullopt;
    row.createdAt = stored ? stored->createdAt : now;
    row.updatedAt = now;
    return row;
}

// Compares the rows a save would write, not the raw inputs, so differences that saving removes do
// not count. Typing "Pécs " over a stored "Pécs" still saves nothing, and neither does clearing a
// citizenship of "magyar".
bool savesNothing(const ChildAggregate& stored, const ApplicationFormValues& form) {
    const ApplicationFormValues asStored = ApplicationFormValues::from(stored);
    // The same stamps and new id on both sides, so only the form's values can differ.
    const QString stamp;
    if (!(childRowToSave(stored.child, form, stamp, stamp) == childRowToSave(stored.child, asStored, stamp, stamp)))
        return false;
    const QString& id = stored.child.id;
    // With no stored enrollment both sides get the same blank id, so they differ only once a start
    // date or a nursery has been chosen.
    if (!(enrollmentToSave(id, stored.enrollment, form, stamp, stamp) ==
          enrollmentToSave(id, stored.enrollment, asStored, stamp, stamp)))
        return false;
    // Reasons are compared as sets: b, a, b in the form equals a stored a, b. Both lists are
    // sorted as copies, which leaves the form's own order alone.
    QStringList chosen = form.reasonIds;
    QStringList kept = asStored.reasonIds;
    chosen.removeDuplicates();
    chosen.sort();
    kept.sort();
    return chosen == kept;
}

} // namespace application_record

GuardianFormValues GuardianFormValues::from(const db::LegalGuardian& g) {
    GuardianFormValues v;
    v.fullName = g.fullName;
    v.birthName = orEmpty(g.birthName);
    v.birthPlace = orEmpty(g.birthPlace);
    v.mothersName = orEmpty(g.mothersName);
    v.permanentAddress = orEmpty(g.permanentAddress);
    v.temporaryAddress = orEmpty(g.temporaryAddress);
    v.phone = orEmpty(g.phone);
    v.email = orEmpty(g.email);
    v.workplace = orEmpty(g.workplace);
    v.occupation = orEmpty(g.occupation);
    v.birthDate = g.birthDate;
    v.employmentStartDate = g.employmentStartDate;
    // A guardian stored without a relationship is given "édesanya", which the dialog then shows
    // selected and toRow writes on saving. A relationship outside the dropdown's list passes
    // through unchanged.
    v.relationship = g.relationship ? g.relationship : std::optional<QString>(QStringLiteral("édesanya"));
    v.actsInAgreement = g.actsInAgreement;
    return v;
}

// An existing guardian keeps its id, legacy id and creation time; a new one takes newId and now,
// with no legacy id. The child always comes from the argument.
db::LegalGuardiansCompanion GuardianFormValues::toRow(const QString& childId,
                                                      const std::optional<db::LegalGuardian>& existing,
                                                      const QString& now, const QString& newId) const {
    using application_record::nullIfEmpty;
    db::LegalGuardiansCompanion row;
    row.id = existing ? existing->id : newId;
    row.legacyId = existing ? existing->legacyId : std::nullopt;
    row.childId = childId;
    // The name is only trimmed and gets no null or placeholder, so a blank one comes out as an
    // empty string.
    row.fullName = fullName.trimmed();
    row.birthName = nullIfEmpty(birthName);
    row.birthPlace = nullIfEmpty(birthPlace);
    row.mothersName = nullIfEmpty(mothersName);
    row.permanentAddress = nullIfEmpty(permanentAddress);
    row.temporaryAddress = nullIfEmpty(temporaryAddress);
    row.workplace = nullIfEmpty(workplace);
    row.occupation = nullIfEmpty(occupation);
    row.phone = nullIfEmpty(phone);
    row.email = nullIfEmpty(email);
    row.birthDate = birthDate;
    row.employmentStartDate = employmentStartDate;
    row.relationship = relationship;
    row.actsInAgreement = actsInAgreement;
    row.createdAt = existing ? existing->createdAt : now;
    row.updatedAt = now;
    return row;
}

} // namespace nidora
