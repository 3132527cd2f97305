#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_LEGAL_GUARDIANS_COLUMNS(C) \
    C(id,                  "id",                    Text,    NotNull,  dflt::none(),         extra::none()) \
    C(legacyId,            "legacy_id",             Integer, Nullable, dflt::none(),         extra::none()) \
    C(childId,             "child_id",              Text,    NotNull,  dflt::none(),         extra::references("children")) \
    C(fullName,            "full_name",             Text,    NotNull,  dflt::none(),         extra::none()) \
    C(birthName,           "birth_name",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(birthPlace,          "birth_place",           Text,    Nullable, dflt::none(),         extra::none()) \
    C(birthDate,           "birth_date",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(relationship,        "relationship",          Text,    Nullable, dflt::none(),         extra::none()) \
    C(maritalStatus,       "marital_status",        Text,    Nullable, dflt::none(),         extra::none()) \
    C(citizenship,         "citizenship",           Text,    Nullable, dflt::none(),         extra::none()) \
    C(residenceTitle,      "residence_title",       Text,    Nullable, dflt::none(),         extra::none()) \
    C(mothersName,         "mothers_name",          Text,    Nullable, dflt::none(),         extra::none()) \
    C(taxId,               "tax_id",                Text,    Nullable, dflt::none(),         extra::none()) \
    C(permanentAddress,    "permanent_address",     Text,    Nullable, dflt::none(),         extra::none()) \
    C(temporaryAddress,    "temporary_address",     Text,    Nullable, dflt::none(),         extra::none()) \
    C(employmentStartDate, "employment_start_date", Text,    Nullable, dflt::none(),         extra::none()) \
    C(workplace,           "workplace",             Text,    Nullable, dflt::none(),         extra::none()) \
    C(occupation,          "occupation",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(phone,               "phone",                 Text,    Nullable, dflt::none(),         extra::none()) \
    C(email,               "email",                 Text,    Nullable, dflt::none(),         extra::none()) \
    C(gyesWorkHours,       "gyes_work_hours",       Integer, Nullable, dflt::none(),         extra::none()) \
    C(gyesSince,           "gyes_since",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(otherDateFrom,       "other_date_from",       Text,    Nullable, dflt::none(),         extra::none()) \
    C(notes,               "notes",                 Text,    Nullable, dflt::none(),         extra::none()) \
    C(actsInAgreement,     "acts_in_agreement",     Boolean, NotNull,  dflt::boolean(false), extra::none()) \
    C(createdAt,           "created_at",            Text,    NotNull,  dflt::none(),         extra::none()) \
    C(updatedAt,           "updated_at",            Text,    NotNull,  dflt::none(),         extra::none()) \
    C(deletedAt,           "deleted_at",            Text,    Nullable, dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(LegalGuardian, NIDORA_LEGAL_GUARDIANS_COLUMNS)
NIDORA_DECLARE_COMPANION(LegalGuardiansCompanion, LegalGuardian, NIDORA_LEGAL_GUARDIANS_COLUMNS)

} // namespace nidora::db
