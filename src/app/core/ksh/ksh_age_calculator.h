#pragma once

#include "core/repositories/nidora_repository.h"
#include "core/utils/hu_date_utils.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nidora {

// The service type a statistics report is made for. 275 (daytime supervision) has its own table
// and age limits; 271-274 share the nursery table.
enum class OsapServiceType { Bolcsode271, Minibolcsode272, Munkahelyi273, Csaladi274, Napkozbeni275 };

// Age-group columns, then the anomaly groups. The declaration order is the sort order of the roster.
enum class KshAgeGroup {
    W20To11m,
    M12To23,
    M24To35,
    M36To47,
    M48To59,
    M60Plus,
    Y3To4,
    Y5To15,
    Under20Weeks,
    Over15Years,
    Unknown,
};

enum class KshGender { Boy, Girl, Unspecified };

// An error keeps the report from balancing; a warning does not.
enum class OsapIssueSeverity { Error, Warning };

QString osapCode(OsapServiceType type);       // "271"
QString osapLabel(OsapServiceType type);      // "Bölcsőde (271)"
QString osapTableLabel(OsapServiceType type); // "1.2. tábla"
bool isDaytimeSupervision(OsapServiceType type);
const std::vector<OsapServiceType>& allOsapServiceTypes();

QString kshColumn(KshAgeGroup group); // "a" … "f", "!" or "?"
QString kshLabel(KshAgeGroup group);
QString kshShortLabel(KshAgeGroup group);
bool isKshAnomaly(KshAgeGroup group);

// "OsapServiceType.bolcsode271", "KshAgeGroup.m12To23", "KshGender.boy", "OsapIssueSeverity.error".
QString toString(OsapServiceType value);
QString toString(KshAgeGroup value);
QString toString(KshGender value);
QString toString(OsapIssueSeverity value);

// The child lists of a report share the summaries they were built from; the report keeps them alive
// on its own, so it outlives the list it was computed from.
using KshSummaryRef = std::shared_ptr<const ChildSummary>;

// One counted child, aged on an evaluation date (the reference date, or the admission date in the
// academic-year flow).
struct KshChildRow {
    KshSummaryRef summaryRef;
    std::optional<int> ageDays;
    std::optional<int> ageWeeks; // -1 when born after the evaluation date
    std::optional<int> ageMonths;
    KshAgeGroup ageGroup = KshAgeGroup::Unknown;
    std::optional<HuDateTime> admissionDate; // calendar dates, midnight UTC
    std::optional<HuDateTime> departureDate;

    const ChildSummary& summary() const { return *summaryRef; }
    const db::ChildrenData& child() const { return summaryRef->child; }
    // "–", "<w> hét (<m> hó)" under a year, else "<y> év <m> hó (<months> hó)".
    QString ageFormatted() const;
};

using KshRowList = std::vector<KshChildRow>;
using KshSummaryList = std::vector<KshSummaryRef>;

struct KshGroupBucket {
    KshAgeGroup group = KshAgeGroup::Unknown;
    KshRowList boys;
    KshRowList girls;
    KshRowList unspecifiedGender;

    int total() const { return int(boys.size() + girls.size() + unspecifiedGender.size()); }
    KshRowList allRows() const; // boys, girls, then unspecified
};

struct KshNurseryBreakdown {
    QString nurseryName;
    // Every column of the report, in column order, from the start.
    std::vector<std::pair<KshAgeGroup, KshRowList>> byGroup;
    KshRowList anomalies;

    int classifiedTotal() const;
    KshRowList allRows() const;                         // the columns in order, then the anomalies
    int countFor(KshAgeGroup group) const;              // 0 for a group that is not a column
    const KshRowList& rowsFor(KshAgeGroup group) const; // empty for a group that is not a column
};

struct Osap13NurseryFlow {
    QString nurseryName;
    KshRowList admitted;
    KshRowList admittedUnder12m;
    KshRowList admitted12To23m;
    KshRowList admitted24mPlus;
    KshRowList admittedAnomalies;
    KshSummaryList rejected;
    KshSummaryList departed;
    KshSummaryList failedAdaptation;
};

// Table 1.3: the academic year from 1 September of Y-1 to 31 August of Y, both ends included.
struct Osap13FlowData {
    int targetYear = 0;
    HuDateTime periodStart;
    HuDateTime periodEnd;
    KshRowList admitted;
    KshRowList admittedUnder12m;
    KshRowList admitted12To23m;
    KshRowList admitted24mPlus;
    KshRowList admittedAnomalies;
    KshSummaryList rejected;
    KshSummaryList departed;
    KshSummaryList failedAdaptation;
    std::vector<Osap13NurseryFlow> nurseries; // by name

    // "2024/2025 nevelési év (2024. 09. 01. – 2025. 08. 31.)"
    QString periodLabel() const;
};

struct OsapValidationIssue {
    OsapIssueSeverity severity = OsapIssueSeverity::Error;
    QString childId;
    QString childName;
    std::optional<qint64> legacyId;
    QString nurseryName;
    QString message;
};

struct KshReportData {
    OsapServiceType serviceType = OsapServiceType::Bolcsode271;
    int targetYear = 0;
    HuDateTime referenceDate;
    std::vector<KshAgeGroup> columns;
    KshRowList rows; // by group, age in days, then name
    std::vector<KshGroupBucket> columnBuckets;
    std::vector<KshGroupBucket> anomalyBuckets;
    std::vector<KshNurseryBreakdown> nurseryBreakdowns; // by name
    Osap13FlowData flow;
    std::vector<OsapValidationIssue> issues; // in the order found

    int classifiedTotal() const;
    int classifiedBoys() const;
    int classifiedGirls() const;
    int classifiedUnspecified() const;
    int anomalyTotal() const;
    int nurseryClassifiedTotal() const;
    std::vector<OsapValidationIssue> blockingErrors() const;
    std::vector<OsapValidationIssue> warnings() const;
    int blockingErrorCount() const;
    int warningCount() const;
    bool isMathematicallyBalanced() const;
    // The letter of the last column: "f" for 271-274, "e" for 275.
    QString lastColumnLetter() const;
};

// The OSAP 1203 age-group statistics of a child list. Pure: reads no database and keeps no state.
class KshAgeCalculator {
public:
    KshAgeCalculator() = delete;

    static constexpr const char* kNoNurseryName = "Nincs kijelölt bölcsőde";

    // Never fails on data: every defect of a child becomes an anomaly row or an issue. The report
    // keeps the list it is given alive, rather than copying its children.
    static KshReportData buildOsap1203Report(std::shared_ptr<const std::vector<ChildSummary>> children,
                                             const std::optional<QString>& nurseryFilter, bool onlyActive,
                                             const HuDateTime& referenceDate, OsapServiceType serviceType,
                                             int targetYear);
    // The same over a copy of the list.
    static KshReportData buildOsap1203Report(const std::vector<ChildSummary>& children,
                                             const std::optional<QString>& nurseryFilter, bool onlyActive,
                                             const HuDateTime& referenceDate, OsapServiceType serviceType,
                                             int targetYear);

    static KshAgeGroup classifyForOsap(const std::optional<HuDateTime>& birthDate, const HuDateTime& onDate,
                                       OsapServiceType serviceType);
    // Whole days between the calendar dates; negative when born later.
    static std::optional<int> calculateAgeInDays(const std::optional<HuDateTime>& birthDate, const HuDateTime& onDate);
    // Whole months; -1 when born after onDate.
    static std::optional<int> calculateAgeInMonths(const std::optional<HuDateTime>& birthDate,
                                                   const HuDateTime& onDate);
    static KshGender parseGender(const std::optional<QString>& text);
    static bool isActiveOnDate(const ChildSummary& summary, const HuDateTime& date);

    // The calendar date of a value as its own zone reads it, as midnight UTC.
    static HuDateTime dateOnly(const HuDateTime& value);
    // A stored date text read as a calendar date; none when parseIso refuses it.
    static std::optional<HuDateTime> readDate(const std::optional<QString>& text);
    // The trimmed assigned nursery name, or the no-site name.
    static QString siteNameOf(const ChildSummary& summary);
    static std::optional<HuDateTime> admissionDateOf(const ChildSummary& summary);
    static std::optional<HuDateTime> departureDateOf(const ChildSummary& summary);
};

// "yyyy. MM. dd." of a calendar date.
QString kshDisplayDate(const HuDateTime& date);
QString kshDisplayDate(const std::optional<HuDateTime>& date); // empty for none

} // namespace nidora
