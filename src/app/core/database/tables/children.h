#pragma once

#include "core/database/table_spec.h"

namespace nidora::db {

// clang-format off
#define NIDORA_CHILDREN_COLUMNS(C) \
    C(id,                    "id",                      Text,    NotNull,  dflt::none(),         extra::none()) \
    C(legacyId,              "legacy_id",               Integer, Nullable, dflt::none(),         extra::none()) \
    C(registeredDate,        "registered_date",         Text,    Nullable, dflt::none(),         extra::none()) \
    C(modifiedDate,          "modified_date",           Text,    Nullable, dflt::none(),         extra::none()) \
    C(status,                "status",                  Text,    Nullable, dflt::none(),         extra::none()) \
    C(serviceType,           "service_type",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(fullName,              "full_name",               Text,    NotNull,  dflt::none(),         extra::none()) \
    C(birthName,             "birth_name",              Text,    Nullable, dflt::none(),         extra::none()) \
    C(gender,                "gender",                  Text,    Nullable, dflt::none(),         extra::none()) \
    C(mothersName,           "mothers_name",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(taj,                   "taj",                     Text,    Nullable, dflt::none(),         extra::none()) \
    C(birthPlace,            "birth_place",             Text,    Nullable, dflt::none(),         extra::none()) \
    C(birthDate,             "birth_date",              Text,    Nullable, dflt::none(),         extra::none()) \
    C(postalCode,            "postal_code",             Text,    Nullable, dflt::none(),         extra::none()) \
    C(city,                  "city",                    Text,    Nullable, dflt::none(),         extra::none()) \
    C(street,                "street",                  Text,    Nullable, dflt::none(),         extra::none()) \
    C(houseNumber,           "house_number",            Text,    Nullable, dflt::none(),         extra::none()) \
    C(temporaryAddress,      "temporary_address",       Text,    Nullable, dflt::none(),         extra::none()) \
    C(citizenship,           "citizenship",             Text,    NotNull,  dflt::text("magyar"), extra::none()) \
    C(residencePermitTitle,  "residence_permit_title",  Text,    Nullable, dflt::none(),         extra::none()) \
    C(residencePermitNumber, "residence_permit_number", Text,    Nullable, dflt::none(),         extra::none()) \
    C(familySituation,       "family_situation",        Text,    Nullable, dflt::none(),         extra::none()) \
    C(chronicIllness,        "chronic_illness",         Text,    Nullable, dflt::none(),         extra::none()) \
    C(otherEnrollmentReason, "other_enrollment_reason", Text,    Nullable, dflt::none(),         extra::none()) \
    C(authorizedPickup,      "authorized_pickup",       Text,    Nullable, dflt::none(),         extra::none()) \
    C(endDate,               "end_date",                Text,    Nullable, dflt::none(),         extra::none()) \
    C(createdAt,             "created_at",              Text,    NotNull,  dflt::none(),         extra::none()) \
    C(updatedAt,             "updated_at",              Text,    NotNull,  dflt::none(),         extra::none()) \
    C(deletedAt,             "deleted_at",              Text,    Nullable, dflt::none(),         extra::none())
// clang-format on

NIDORA_DECLARE_ROW(ChildrenData, NIDORA_CHILDREN_COLUMNS)
NIDORA_DECLARE_COMPANION(ChildrenCompanion, ChildrenData, NIDORA_CHILDREN_COLUMNS,
                         // The insert form: exactly the columns an insert requires; set optional members afterwards.
                         static ChildrenCompanion insert(QString id, QString fullName, QString createdAt,
                                                         QString updatedAt);)

} // namespace nidora::db
