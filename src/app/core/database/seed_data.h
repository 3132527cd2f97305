#pragma once

#include <array>

namespace nidora::db::seed {

// The built-in contents of a new database. Texts are UTF-8; the restore operations of the
// reason lists use the same lists, so they are kept in one place.

struct DefaultSetting {
    const char* key;
    const char* value;
};

inline constexpr const char* kMealCategory = "meal";
inline constexpr const char* kCareCategory = "care";

// The institution settings of a new database, in writing order.
extern const std::array<DefaultSetting, 5> kDefaultSettings;
// Admission circumstances; position n (from 1) is also the row's legacy_id and sort_order.
extern const std::array<const char*, 26> kDefaultEnrollmentReasons;
// Fee exemption reasons per category; sort_order counts from 1 within the category.
extern const std::array<const char*, 8> kDefaultMealExemptionReasons;
extern const std::array<const char*, 6> kDefaultCareExemptionReasons;

} // namespace nidora::db::seed
