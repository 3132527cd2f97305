#pragma once

#include "core/database/tables.h"
#include "core/ksh/ksh_age_calculator.h"
#include "core/repositories/nidora_repository.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace nidora::dashboard {

// The six age-group columns of the nursery table, in the order the bars show them.
inline constexpr std::array<KshAgeGroup, 6> kAgeGroups = {KshAgeGroup::W20To11m, KshAgeGroup::M12To23,
                                                          KshAgeGroup::M24To35,  KshAgeGroup::M36To47,
                                                          KshAgeGroup::M48To59,  KshAgeGroup::M60Plus};

inline constexpr const char* kNoStatusLabel = "Nincs megadva";

// Children per age-group column (kAgeGroups order) and sex.
struct AgeGroupTally {
    std::array<int, 6> boys{};
    std::array<int, 6> girls{};
    std::array<int, 6> notGiven{};

    int total(std::size_t column) const { return boys[column] + girls[column] + notGiven[column]; }
    bool operator==(const AgeGroupTally&) const = default;
};

struct StatusCount {
    QString status; // trimmed, as written; "Nincs megadva" for a blank one
    int count = 0;
    bool operator==(const StatusCount&) const = default;
};

// Everything the page shows about the listed children, counted in one pass.
struct DashboardFigures {
    int total = 0;
    std::vector<StatusCount> statusCounts; // in the order each status first occurred
    int admitted = 0;                      // "felvételt nyert" in any case
    int waiting = 0;                       // "várólistás" in any case
    int boys = 0;
    int girls = 0;
    QHash<QString, int> nurseryCounts; // by the trimmed assigned nursery name
    AgeGroupTally ageGroups;

    // The count of one trimmed status text, compared exactly.
    int countOf(const QString& status) const;
};

// 31 May of the selected year, or of today's year when all years are shown; a calendar date.
HuDateTime ageReferenceDay(std::optional<int> selectedYear, const QDate& today);

// One pass over the list. Children without a readable birth date, younger than 20 weeks, older
// than 15 years or born after the reference day stay out of the age groups only.
DashboardFigures computeDashboardFigures(const std::vector<ChildSummary>& children, const HuDateTime& referenceDay);

// count × 100 ÷ total rounded to a whole number, halves away from zero; 0 when the total is 0.
int roundedPercent(int count, int total);

// Captions of the key-figure cards.
QString genderCaption(int boys, int girls);       // "3 fiú  •  4 lány"
QString admittedCaption(int admitted, int total); // "13% az összesből", or "Aktív ellátottak" for none
QString waitingCaption(int waiting);
QString nurseryCardCaption(const DashboardFigures& figures); // "Befejezte: 1  •  Elutasítva: 0"
QString headcountText(int count, int total);                 // "5 fő (13%)"

struct NurseryHeadcount {
    QString name;
    int count = 0;
    int percent = 0;
    double fill = 0; // of the first entry's count, 0..1
    bool operator==(const NurseryHeadcount&) const = default;
};
// Every nursery with the children assigned under exactly its name, most first (ties keep the
// list's order), at most `limit`.
std::vector<NurseryHeadcount> nurseryHeadcounts(const std::vector<db::Nursery>& nurseries,
                                                const DashboardFigures& figures, int limit = 8);

// The `limit` children with the greatest updatedAt text, newest first (ties keep the list's order).
std::vector<const ChildSummary*> recentlyChanged(const std::vector<ChildSummary>& children, int limit = 6);
// The first letter of the name in capitals, "?" for an empty name.
QString avatarLetter(const QString& fullName);
// "Ny.sz. #12  •  Napsugár", with "-" and "Nincs kijelölt bölcsőde" for what is missing.
QString recentChildSubline(const ChildSummary& summary);

// "2025. december 26., péntek"
QString hungarianLongDate(const QDate& date);
// The stored upload time as local "yyyy. MM. dd. HH:mm"; a text that does not read as a time is
// given back unchanged.
QString formatUploadTime(const QString& stored);

} // namespace nidora::dashboard
