/*
 * Turns a list of child records into an official nursery statistics report: children counted by
 * age group, gender and site, plus the year's admissions, departures, rejections and failed
 * adaptations. A date text is parsed and cut to midnight, then turned into days and completed
 * months, which pick an age group that is either a table column or an anomaly. buildOsap1203Report
 * reads each child's texts once, then passes twice over what it kept, first for the counts and
 * then for the flow table. The rows share ownership of the input list instead of copying children.
 * The record methods afterwards only sum, filter or format the finished lists.
 */
#include "core/ksh/ksh_age_calculator.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace nidora {

namespace {

// 24 × 60 × 60 × 1,000,000; dividing a difference of two midnights by this leaves no remainder.
constexpr qint64 kMicrosPerDay = 86'400'000'000LL;

// The position here is also the index into the column buckets and into each site's byGroup, and it
// follows the letters of kshColumn, a to f. Reordering or adding a group therefore has to go
// together with kshColumn and classify.
const std::vector<KshAgeGroup>& nurseryColumns() {
    static const std::vector<KshAgeGroup> columns = {KshAgeGroup::W20To11m, KshAgeGroup::M12To23, KshAgeGroup::M24To35,
                                                     KshAgeGroup::M36To47,  KshAgeGroup::M48To59, KshAgeGroup::M60Plus};
    return columns;
}
// The same first three columns as above, then two wider ones, so this table ends at e instead of
// f.
const std::vector<KshAgeGroup>& supervisionColumns() {
    static const std::vector<KshAgeGroup> columns = {KshAgeGroup::W20To11m, KshAgeGroup::M12To23, KshAgeGroup::M24To35,
                                                     KshAgeGroup::Y3To4, KshAgeGroup::Y5To15};
    return columns;
}
// Together with nurseryColumns this has to cover each group classify can return for a nursery
// service, because the report looks a group up here once it is not found among the columns.
const std::vector<KshAgeGroup>& nurseryAnomalies() {
    static const std::vector<KshAgeGroup> groups = {KshAgeGroup::Under20Weeks, KshAgeGroup::Unknown};
    return groups;
}
// Daytime supervision has an upper age limit, so it needs one anomaly more than the nursery
// services, whose last column is open-ended.
const std::vector<KshAgeGroup>& supervisionAnomalies() {
    static const std::vector<KshAgeGroup> groups = {KshAgeGroup::Under20Weeks, KshAgeGroup::Over15Years,
                                                    KshAgeGroup::Unknown};
    return groups;
}

QString padded(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// A missing text becomes an empty one, which matches none of the status or gender words below. A
// child without a status is therefore judged by its dates alone.
QString normalized(const std::optional<QString>& text) {
    return text ? text->trimmed().toLower() : QString();
}

// This test and the two after it expect text that has been through normalized: they compare with
// lower-case words and do no trimming of their own.
bool isWaitlist(const QString& status) {
    return status == u"várólistás";
}
bool isRejected(const QString& status) {
    return status == u"elutasítva";
}
// Looks for a fragment, so longer status texts match too, while the two tests above need the whole
// text.
bool isFailedAdaptation(const QString& status) {
    return status.contains(u"sikertelen") || status.contains(u"beszoktat");
}

// Both ends belong to the period, and a missing date is outside it. The end is a midnight, so its
// last day counts only because the dates passed in have been cut to midnight as well.
bool inPeriod(const std::optional<HuDateTime>& date, const HuDateTime& start, const HuDateTime& end) {
    if (!date) return false;
    const auto at = date->toInstant();
    return !(at < start.toInstant()) && !(end.toInstant() < at);
}

bool isBefore(const HuDateTime& a, const HuDateTime& b) {
    return a.toInstant() < b.toInstant();
}

// A calendar date (midnight UTC) with its fields read once: a report compares thousands of them.
struct Day {
    HuDateTime value;
    int year = 0, month = 0, day = 0;
    // The midnight as microseconds since the epoch; day differences and before/after tests use
    // this instead of the three fields.
    qint64 micros = 0;
};

// Does not drop a time of day itself: the value must already come from dateOnly or readDate, or
// daysBetween would cut off a part of a day.
Day dayOf(const HuDateTime& calendarDate) {
    return {calendarDate, calendarDate.year(), calendarDate.month(), calendarDate.day(),
            calendarDate.toInstant().time_since_epoch().count()};
}

std::optional<Day> dayOf(const std::optional<HuDateTime>& calendarDate) {
    if (!calendarDate) return std::nullopt;
    return dayOf(*calendarDate);
}

// Days from b to d, negative when d is earlier. Both are midnights in UTC, so no clock change
// makes a day shorter or longer. 1 January to 8 January gives 7.
int daysBetween(const Day& b, const Day& d) {
    return int((d.micros - b.micros) / kMicrosPerDay);
}

// Completed months from b to d, and a flat -1 for any d before b. The month in progress counts
// only once the day of the month is reached: 31 January to 28 February gives 1 - 1 = 0, and 31
// January to 1 March gives 2 - 1 = 1.
int monthsBetween(const Day& b, const Day& d) {
    if (d.micros < b.micros) return -1;
    int months = (d.year - b.year) * 12 + (d.month - b.month);
    if (d.day < b.day) --months;
    return months;
}

// The tests run from young to old and each relies on the ones before it, so their order matters.
// The lower limit is in days (20 weeks × 7 = 140), the others in completed months. From 36 months
// the service type decides: 59 months is Y3To4 under supervision and M48To59 elsewhere, while 60
// months is Y5To15 or M60Plus.
KshAgeGroup classify(int days, int months, OsapServiceType serviceType) {
    // A birth date after the day in question is treated like a missing one.
    if (days < 0) return KshAgeGroup::Unknown;
    if (days < 140) return KshAgeGroup::Under20Weeks;
    if (months < 12) return KshAgeGroup::W20To11m;
    if (months < 24) return KshAgeGroup::M12To23;
    if (months < 36) return KshAgeGroup::M24To35;
    if (isDaytimeSupervision(serviceType)) {
        if (months < 60) return KshAgeGroup::Y3To4;
        // 192 months is 16 × 12, so a child stays in this group until the day it turns 16.
        if (months < 192) return KshAgeGroup::Y5To15;
        return KshAgeGroup::Over15Years;
    }
    if (months < 48) return KshAgeGroup::M36To47;
    if (months < 60) return KshAgeGroup::M48To59;
    return KshAgeGroup::M60Plus;
}

// The age is taken on onDate, which is the reference date for the counted list and the child's own
// admission date for the flow table. The same child can therefore stand in different age groups in
// the two. Without a birth date the age fields stay unset, which ageFormatted and the sorting of
// the report rely on.
KshChildRow makeRow(const KshSummaryRef& summary, const std::optional<Day>& birth, const Day& onDate,
                    OsapServiceType serviceType, const std::optional<HuDateTime>& admission,
                    const std::optional<HuDateTime>& departure) {
    KshChildRow row;
    row.summaryRef = summary;
    if (birth) {
        const int days = daysBetween(*birth, onDate);
        const int months = monthsBetween(*birth, onDate);
        row.ageDays = days;
        // Integer division cuts toward zero, so -3 / 7 would read as 0 weeks; the explicit -1
        // keeps a future birth date apart from a newborn. 139 days gives 19 weeks, 140 gives 20.
        row.ageWeeks = days < 0 ? -1 : days / 7;
        row.ageMonths = months;
        row.ageGroup = classify(days, months, serviceType);
    } else {
        row.ageGroup = KshAgeGroup::Unknown;
    }
    row.admissionDate = admission;
    row.departureDate = departure;
    return row;
}

// Hands back a reference into the bucket, so the caller adds to the list in place. Anything that
// is neither boy nor girl goes to the third list and still counts in the bucket.
KshRowList& bucketList(KshGroupBucket& bucket, KshGender gender) {
    switch (gender) {
    case KshGender::Boy:
        return bucket.boys;
    case KshGender::Girl:
        return bucket.girls;
    case KshGender::Unspecified:
        break;
    }
    return bucket.unspecifiedGender;
}

void append(KshRowList& out, const KshRowList& in) {
    out.insert(out.end(), in.begin(), in.end());
}

} // namespace

// ---- vocabularies ----

QString osapCode(OsapServiceType type) {
    // With no default branch, a compiler that warns about incomplete switches can point here when
    // a type is added. The empty string below is for values outside the enumeration.
    switch (type) {
    case OsapServiceType::Bolcsode271:
        return QStringLiteral("271");
    case OsapServiceType::Minibolcsode272:
        return QStringLiteral("272");
    case OsapServiceType::Munkahelyi273:
        return QStringLiteral("273");
    case OsapServiceType::Csaladi274:
        return QStringLiteral("274");
    case OsapServiceType::Napkozbeni275:
        return QStringLiteral("275");
    }
    return {};
}

QString osapLabel(OsapServiceType type) {
    switch (type) {
    case OsapServiceType::Bolcsode271:
        return QStringLiteral("Bölcsőde (271)");
    case OsapServiceType::Minibolcsode272:
        return QStringLiteral("Minibölcsőde (272)");
    case OsapServiceType::Munkahelyi273:
        return QStringLiteral("Munkahelyi bölcsőde (273)");
    case OsapServiceType::Csaladi274:
        return QStringLiteral("Családi bölcsőde (274)");
    case OsapServiceType::Napkozbeni275:
        return QStringLiteral("Napközbeni gyermekfelügyelet (275)");
    }
    return {};
}

QString osapTableLabel(OsapServiceType type) {
    return isDaytimeSupervision(type) ? QStringLiteral("2.1. tábla") : QStringLiteral("1.2. tábla");
}

// The one place that separates the two kinds of table: it selects the columns, the anomaly groups,
// the age limits from 36 months on and the table label.
bool isDaytimeSupervision(OsapServiceType type) {
    return type == OsapServiceType::Napkozbeni275;
}

const std::vector<OsapServiceType>& allOsapServiceTypes() {
    static const std::vector<OsapServiceType> types = {OsapServiceType::Bolcsode271, OsapServiceType::Minibolcsode272,
                                                       OsapServiceType::Munkahelyi273, OsapServiceType::Csaladi274,
                                                       OsapServiceType::Napkozbeni275};
    return types;
}

// The letters d and e each stand for two groups. That is unambiguous within a report, since its
// columns come from either the nursery or the supervision set, never both. Groups without a column
// get a mark instead of a letter.
QString kshColumn(KshAgeGroup group) {
    switch (group) {
    case KshAgeGroup::W20To11m:
        return QStringLiteral("a");
    case KshAgeGroup::M12To23:
        return QStringLiteral("b");
    case KshAgeGroup::M24To35:
        return QStringLiteral("c");
    case KshAgeGroup::M36To47:
    case KshAgeGroup::Y3To4:
        return QStringLiteral("d");
    case KshAgeGroup::M48To59:
    case KshAgeGroup::Y5To15:
        return QStringLiteral("e");
    case KshAgeGroup::M60Plus:
        return QStringLiteral("f");
    case KshAgeGroup::Under20Weeks:
    case KshAgeGroup::Over15Years:
        return QStringLiteral("!");
    case KshAgeGroup::Unknown:
        return QStringLiteral("?");
    }
    return {};
}

// The limits are written out as text here and in kshShortLabel, so a changed limit in classify has
// to be carried over to both by hand.
QString kshLabel(KshAgeGroup group) {
    switch (group) {
    case KshAgeGroup::W20To11m:
        return QStringLiteral("20 hetes – 11 hónapos");
    case KshAgeGroup::M12To23:
        return QStringLiteral("12–23 hónapos");
    case KshAgeGroup::M24To35:
        return QStringLiteral("24–35 hónapos");
    case KshAgeGroup::M36To47:
        return QStringLiteral("36–47 hónapos");
    case KshAgeGroup::M48To59:
        return QStringLiteral("48–59 hónapos");
    case KshAgeGroup::M60Plus:
        return QStringLiteral("60 hónapos és idősebb");
    case KshAgeGroup::Y3To4:
        return QStringLiteral("3–4 éves (36–59 hó)");
    case KshAgeGroup::Y5To15:
        return QStringLiteral("5–15 éves");
    case KshAgeGroup::Under20Weeks:
        return QStringLiteral("20 hétnél fiatalabb (< 140 nap)");
    case KshAgeGroup::Over15Years:
        return QStringLiteral("16 éves vagy idősebb (275-ön kívül)");
    case KshAgeGroup::Unknown:
        return QStringLiteral("Hiányzó / hibás születési dátum");
    }
    return {};
}

QString kshShortLabel(KshAgeGroup group) {
    switch (group) {
    case KshAgeGroup::W20To11m:
        return QStringLiteral("20h–11 hó");
    case KshAgeGroup::M12To23:
        return QStringLiteral("12–23 hó");
    case KshAgeGroup::M24To35:
        return QStringLiteral("24–35 hó");
    case KshAgeGroup::M36To47:
        return QStringLiteral("36–47 hó");
    case KshAgeGroup::M48To59:
        return QStringLiteral("48–59 hó");
    case KshAgeGroup::M60Plus:
        return QStringLiteral("60+ hó");
    case KshAgeGroup::Y3To4:
        return QStringLiteral("3–4 éves");
    case KshAgeGroup::Y5To15:
        return QStringLiteral("5–15 éves");
    case KshAgeGroup::Under20Weeks:
        return QStringLiteral("< 20 hét");
    case KshAgeGroup::Over15Years:
        return QStringLiteral("16+ éves");
    case KshAgeGroup::Unknown:
        return QStringLiteral("Hiányzó szül.");
    }
    return {};
}

// The union of both anomaly lists. Over15Years can stay in it for all services, because classify
// returns it for daytime supervision only.
bool isKshAnomaly(KshAgeGroup group) {
    return group == KshAgeGroup::Under20Weeks || group == KshAgeGroup::Over15Years || group == KshAgeGroup::Unknown;
}

// The name is picked by the enumerator's numeric value, so the array must keep the order of the
// enumeration. A new enumerator needs its name at the same position, or the index runs past the
// end; the two overloads below work the same way.
QString toString(OsapServiceType value) {
    static const char* const names[] = {"bolcsode271", "minibolcsode272", "munkahelyi273", "csaladi274",
                                        "napkozbeni275"};
    return QStringLiteral("OsapServiceType.") + QLatin1String(names[int(value)]);
}
QString toString(KshAgeGroup value) {
    static const char* const names[] = {"w20To11m", "m12To23", "m24To35",      "m36To47",     "m48To59", "m60Plus",
                                        "y3To4",    "y5To15",  "under20Weeks", "over15Years", "unknown"};
    return QStringLiteral("KshAgeGroup.") + QLatin1String(names[int(value)]);
}
QString toString(KshGender value) {
    static const char* const names[] = {"boy", "girl", "unspecified"};
    return QStringLiteral("KshGender.") + QLatin1String(names[int(value)]);
}
QString toString(OsapIssueSeverity value) {
    return value == OsapIssueSeverity::Error ? QStringLiteral("OsapIssueSeverity.error")
                                             : QStringLiteral("OsapIssueSeverity.warning");
}

QString kshDisplayDate(const HuDateTime& date) {
    const int y = date.year();
    // The sign is put in front separately so that it does not use up one of the four digits: year
    // -5 reads -0005.
    const QString year = y < 0 ? QLatin1Char('-') + padded(-y, 4) : padded(y, 4);
    return year + QStringLiteral(". ") + padded(date.month(), 2) + QStringLiteral(". ") + padded(date.day(), 2) +
           QLatin1Char('.');
}

QString kshDisplayDate(const std::optional<HuDateTime>& date) {
    return date ? kshDisplayDate(*date) : QString();
}

// ---- records ----

QString KshChildRow::ageFormatted() const {
    // A row without a birth date has neither value and shows a dash.
    if (!ageMonths || !ageWeeks) return QStringLiteral("–");
    const int months = *ageMonths;
    // Weeks are shown for the first year only: 315 days and 10 months reads "45 hét (10 hó)". From
    // 12 months on it is years and months, so 31 months gives 31 / 12 = 2 and 31 % 12 = 7, "2 év 7
    // hó (31 hó)".
    if (months < 12) return QStringLiteral("%1 hét (%2 hó)").arg(*ageWeeks).arg(months);
    return QStringLiteral("%1 év %2 hó (%3 hó)").arg(months / 12).arg(months % 12).arg(months);
}

// Returns copies in a fixed order: boys, girls, then those without a gender. Within each the order
// of adding is kept.
KshRowList KshGroupBucket::allRows() const {
    KshRowList out;
    out.reserve(std::size_t(total()));
    append(out, boys);
    append(out, girls);
    append(out, unspecifiedGender);
    return out;
}

// Anomalies are left out, as they belong to no column. allRows below does include them, so its
// size can be larger than this total.
int KshNurseryBreakdown::classifiedTotal() const {
    int sum = 0;
    for (const auto& [group, rows] : byGroup) sum += int(rows.size());
    return sum;
}

KshRowList KshNurseryBreakdown::allRows() const {
    KshRowList out;
    for (const auto& [group, rows] : byGroup) append(out, rows);
    append(out, anomalies);
    return out;
}

int KshNurseryBreakdown::countFor(KshAgeGroup group) const {
    return int(rowsFor(group).size());
}

// Returns a reference that is good while the breakdown lives and its lists are unchanged. A group
// not in byGroup, such as an anomaly, gets the shared empty list, so callers need no separate test
// for it.
const KshRowList& KshNurseryBreakdown::rowsFor(KshAgeGroup group) const {
    static const KshRowList empty;
    for (const auto& [g, rows] : byGroup)
        if (g == group) return rows;
    return empty;
}

// targetYear is the year in which the period ends: 2025 reads as "2024/2025", from 1 September
// 2024 to 31 August 2025.
QString Osap13FlowData::periodLabel() const {
    return QStringLiteral("%1/%2 nevelési év (%3 – %4)")
        .arg(targetYear - 1)
        .arg(targetYear)
        .arg(kshDisplayDate(periodStart), kshDisplayDate(periodEnd));
}

// Children in table columns only; those in the anomaly buckets are counted by anomalyTotal. The
// three gender sums below split this same number.
int KshReportData::classifiedTotal() const {
    int sum = 0;
    for (const KshGroupBucket& b : columnBuckets) sum += b.total();
    return sum;
}
int KshReportData::classifiedBoys() const {
    int sum = 0;
    for (const KshGroupBucket& b : columnBuckets) sum += int(b.boys.size());
    return sum;
}
int KshReportData::classifiedGirls() const {
    int sum = 0;
    for (const KshGroupBucket& b : columnBuckets) sum += int(b.girls.size());
    return sum;
}
int KshReportData::classifiedUnspecified() const {
    int sum = 0;
    for (const KshGroupBucket& b : columnBuckets) sum += int(b.unspecifiedGender.size());
    return sum;
}
int KshReportData::anomalyTotal() const {
    int sum = 0;
    for (const KshGroupBucket& b : anomalyBuckets) sum += b.total();
    return sum;
}
// Arrives at the classified total by way of the sites instead of the columns, which gives
// isMathematicallyBalanced a second count to compare.
int KshReportData::nurseryClassifiedTotal() const {
    int sum = 0;
    for (const KshNurseryBreakdown& n : nurseryBreakdowns) sum += n.classifiedTotal();
    return sum;
}
std::vector<OsapValidationIssue> KshReportData::blockingErrors() const {
    std::vector<OsapValidationIssue> out;
    for (const OsapValidationIssue& i : issues)
        if (i.severity == OsapIssueSeverity::Error) out.push_back(i);
    return out;
}
std::vector<OsapValidationIssue> KshReportData::warnings() const {
    std::vector<OsapValidationIssue> out;
    for (const OsapValidationIssue& i : issues)
        if (i.severity == OsapIssueSeverity::Warning) out.push_back(i);
    return out;
}
int KshReportData::blockingErrorCount() const {
    return int(std::count_if(issues.begin(), issues.end(),
                             [](const OsapValidationIssue& i) { return i.severity == OsapIssueSeverity::Error; }));
}
int KshReportData::warningCount() const {
    // Counts whatever is not an error, so the two counts add up to the number of issues.
    return int(issues.size()) - blockingErrorCount();
}
// Compares the same total reached in several ways: by column, by site, by gender and by the number
// of rows. As anomalies are rows without a column, a single one breaks the balance: 50 rows with
// one child under 20 weeks gives 49 against 50. Warnings do not matter, since a child without a
// gender is still in the gender sum. An empty report is balanced.
bool KshReportData::isMathematicallyBalanced() const {
    const int total = classifiedTotal();
    return total == int(rows.size()) && total == nurseryClassifiedTotal() &&
           classifiedBoys() + classifiedGirls() + classifiedUnspecified() == total && blockingErrorCount() == 0;
}
// Gives f for the nursery services and e for supervision, and an empty text until the columns have
// been set.
QString KshReportData::lastColumnLetter() const {
    return columns.empty() ? QString() : kshColumn(columns.back());
}

// ---- calculator ----

HuDateTime KshAgeCalculator::dateOnly(const HuDateTime& value) {
    // Fields of a parsed value are always in range, so this never fails.
    return HuDateTime::fromFields(value.year(), value.month(), value.day(), 0, 0, 0, 0, true).value_or(HuDateTime());
}

// Text that cannot be parsed gives the same result as no text. An unreadable birth date therefore
// ends up in Unknown, and an unreadable start or end date makes way for its fallback.
std::optional<HuDateTime> KshAgeCalculator::readDate(const std::optional<QString>& text) {
    const std::optional<HuDateTime> parsed = HuDateUtils::parseIso(text);
    if (!parsed) return std::nullopt;
    return dateOnly(*parsed);
}

// Cuts both values to dates first, so callers may pass a time of day. Nothing comes back without a
// birth date, and a negative number when it lies after onDate.
std::optional<int> KshAgeCalculator::calculateAgeInDays(const std::optional<HuDateTime>& birthDate,
                                                        const HuDateTime& onDate) {
    if (!birthDate) return std::nullopt;
    return daysBetween(dayOf(dateOnly(*birthDate)), dayOf(dateOnly(onDate)));
}

// Tells two cases apart: no value for a missing birth date, -1 for one after onDate.
std::optional<int> KshAgeCalculator::calculateAgeInMonths(const std::optional<HuDateTime>& birthDate,
                                                          const HuDateTime& onDate) {
    if (!birthDate) return std::nullopt;
    return monthsBetween(dayOf(dateOnly(*birthDate)), dayOf(dateOnly(onDate)));
}

// Gives the same answer as the report for the same dates, because both go through classify.
KshAgeGroup KshAgeCalculator::classifyForOsap(const std::optional<HuDateTime>& birthDate, const HuDateTime& onDate,
                                              OsapServiceType serviceType) {
    if (!birthDate) return KshAgeGroup::Unknown;
    const Day b = dayOf(dateOnly(*birthDate));
    const Day d = dayOf(dateOnly(onDate));
    return classify(daysBetween(b, d), monthsBetween(b, d), serviceType);
}

// Accepts the words with or without accents and their one-letter forms, whatever the case or the
// spaces around them. Note that "f" means boy here. Any other text is left unspecified and leads
// to a warning in the report.
KshGender KshAgeCalculator::parseGender(const std::optional<QString>& text) {
    const QString g = normalized(text);
    if (g == u"fiú" || g == u"fiu" || g == u"f") return KshGender::Boy;
    if (g == u"lány" || g == u"lany" || g == u"n" || g == u"l") return KshGender::Girl;
    return KshGender::Unspecified;
}

// The planned start wins and the registration date stands in for it. The report repeats this
// order, and that of departureDateOf, when it gathers its facts, so a change is needed in both
// places.
std::optional<HuDateTime> KshAgeCalculator::admissionDateOf(const ChildSummary& summary) {
    if (auto start = readDate(summary.plannedStartDate)) return start;
    return readDate(summary.child.registeredDate);
}

// Here the recorded end comes before the planned one, so a child who left early is not kept until
// the planned date.
std::optional<HuDateTime> KshAgeCalculator::departureDateOf(const ChildSummary& summary) {
    if (auto end = readDate(summary.child.endDate)) return end;
    return readDate(summary.plannedEndDate);
}

// The status is tested first and overrules the dates. After that a missing date sets no limit, and
// the days of admission and departure both count as active: a child leaving on 31 May is active on
// 31 May and not on 1 June.
bool KshAgeCalculator::isActiveOnDate(const ChildSummary& summary, const HuDateTime& date) {
    const QString status = normalized(summary.child.status);
    if (isWaitlist(status) || isRejected(status) || isFailedAdaptation(status)) return false;
    const HuDateTime day = dateOnly(date);
    if (const auto admission = admissionDateOf(summary); admission && isBefore(day, *admission)) return false;
    if (const auto departure = departureDateOf(summary); departure && isBefore(*departure, day)) return false;
    return true;
}

// A name made only of spaces counts as missing, so such children are grouped with those who have
// no site at all.
QString KshAgeCalculator::siteNameOf(const ChildSummary& summary) {
    const QString name = summary.assignedNurseryName.value_or(QString()).trimmed();
    return name.isEmpty() ? QString::fromUtf8(kNoNurseryName) : name;
}

KshReportData KshAgeCalculator::buildOsap1203Report(const std::vector<ChildSummary>& children,
                                                    const std::optional<QString>& nurseryFilter, bool onlyActive,
                                                    const HuDateTime& referenceDate, OsapServiceType serviceType,
                                                    int targetYear) {
    // Copies the whole list once, because the rows of the report go on pointing into it and may
    // outlive the caller's vector. A caller that already holds a shared list avoids the copy with
    // the overload below.
    return buildOsap1203Report(std::make_shared<const std::vector<ChildSummary>>(children), nurseryFilter, onlyActive,
                               referenceDate, serviceType, targetYear);
}

KshReportData KshAgeCalculator::buildOsap1203Report(std::shared_ptr<const std::vector<ChildSummary>> childList,
                                                    const std::optional<QString>& nurseryFilter, bool onlyActive,
                                                    const HuDateTime& referenceDate, OsapServiceType serviceType,
                                                    int targetYear) {
    static const std::vector<ChildSummary> none;
    // A null list is read as an empty one and gives a report with its columns in place and all
    // counts at zero.
    const std::vector<ChildSummary>& children = childList ? *childList : none;
    KshReportData report;
    report.serviceType = serviceType;
    report.targetYear = targetYear;
    report.referenceDate = referenceDate;
    // The report keeps the reference date as given, while ages and the active test use the day
    // alone.
    const HuDateTime refDay = dateOnly(referenceDate);
    const Day onReference = dayOf(refDay);
    const bool supervision = isDaytimeSupervision(serviceType);
    report.columns = supervision ? supervisionColumns() : nurseryColumns();
    const std::vector<KshAgeGroup>& anomalyGroups = supervision ? supervisionAnomalies() : nurseryAnomalies();
    // Has to come after the columns are assigned, as the letter is taken from the last of them.
    const QString lastLetter = report.lastColumnLetter();

    // Step 1: the site list. The filter itself is compared untrimmed. Each child's texts are read
    // once here; both passes below work on what this keeps.
    struct Facts {
        KshSummaryRef ref;
        QString status; // trimmed, lower case
        QString site;
        bool hasSite = false;
        std::optional<Day> birth;
        // admission and departure hold the dates after their fallbacks. registered and modified
        // are kept on their own as well, since the flow table dates rejections and failed
        // adaptations by them.
        std::optional<HuDateTime> registered, modified, admission, departure;
    };
    // A filter that is empty or only spaces selects all sites.
    const bool filtered = nurseryFilter && !nurseryFilter->trimmed().isEmpty();
    std::vector<Facts> siteList;
    siteList.reserve(children.size());
    for (const ChildSummary& child : children) {
        const QString trimmedSite = child.assignedNurseryName.value_or(QString()).trimmed();
        if (filtered && trimmedSite != *nurseryFilter) continue;
        Facts f;
        // The pointer leads to one child but shares ownership of the entire list, so a single
        // surviving row keeps all of it in memory.
        f.ref = KshSummaryRef(childList, &child); // shares the list: no copy of the child
        f.status = normalized(child.child.status);
        f.hasSite = !trimmedSite.isEmpty();
        f.site = f.hasSite ? trimmedSite : QString::fromUtf8(kNoNurseryName);
        f.birth = dayOf(readDate(child.child.birthDate));
        f.registered = readDate(child.child.registeredDate);
        f.modified = readDate(child.child.modifiedDate);
        f.admission = readDate(child.plannedStartDate);
        // With neither a planned start nor a registration date the admission stays unset: the
        // child can be active but is never counted as admitted.
        if (!f.admission) f.admission = f.registered;
        f.departure = readDate(child.child.endDate);
        if (!f.departure) f.departure = readDate(child.plannedEndDate);
        siteList.push_back(std::move(f));
    }
    // The same test as isActiveOnDate, on the dates read above.
    auto isActive = [&refDay](const Facts& f) {
        if (isWaitlist(f.status) || isRejected(f.status) || isFailedAdaptation(f.status)) return false;
        if (f.admission && isBefore(refDay, *f.admission)) return false;
        if (f.departure && isBefore(*f.departure, refDay)) return false;
        return true;
    };

    // Steps 3-5: the counted list, its buckets, breakdowns and issues.
    auto indexOf = [](const std::vector<KshAgeGroup>& groups, KshAgeGroup g) -> int {
        const auto it = std::find(groups.begin(), groups.end(), g);
        return it == groups.end() ? -1 : int(it - groups.begin());
    };
    std::vector<KshGroupBucket> columnBuckets(report.columns.size());
    // Each bucket takes the group at its own position, so an index found in report.columns can be
    // used directly on columnBuckets. The anomaly buckets follow their list in the same way.
    for (std::size_t i = 0; i < report.columns.size(); ++i) columnBuckets[i].group = report.columns[i];
    std::vector<KshGroupBucket> anomalyBuckets(anomalyGroups.size());
    for (std::size_t i = 0; i < anomalyGroups.size(); ++i) anomalyBuckets[i].group = anomalyGroups[i];
    std::map<QString, KshNurseryBreakdown> breakdowns;

    report.rows.reserve(siteList.size());
    for (const Facts& facts : siteList) {
        const ChildSummary& s = *facts.ref;
        // Skips the child for the counted list only. It stays in siteList, so someone who has left
        // by the reference date still appears in the flow table.
        if (onlyActive && !isActive(facts)) continue;
        KshChildRow row = makeRow(facts.ref, facts.birth, onReference, serviceType, facts.admission, facts.departure);
        const KshGender gender = parseGender(s.child.gender);

        const int column = indexOf(report.columns, row.ageGroup);
        // A column index of -1 means an anomaly. The second lookup is used without a test, which
        // holds as long as the column and anomaly lists together cover what classify returns for
        // the service type.
        KshGroupBucket& bucket = column >= 0 ? columnBuckets[std::size_t(column)]
                                             : anomalyBuckets[std::size_t(indexOf(anomalyGroups, row.ageGroup))];
        bucketList(bucket, gender).push_back(row);

        const QString& site = facts.site;
        auto found = breakdowns.find(site);
        if (found == breakdowns.end()) {
            KshNurseryBreakdown fresh;
            fresh.nurseryName = site;
            // A new site starts with all the columns, empty and in report order. That makes the
            // column index valid for byGroup and gives each site the same columns, even those with
            // no child.
            for (KshAgeGroup g : report.columns) fresh.byGroup.emplace_back(g, KshRowList());
            found = breakdowns.emplace(site, std::move(fresh)).first;
        }
        if (column >= 0)
            found->second.byGroup[std::size_t(column)].second.push_back(row);
        else
            found->second.anomalies.push_back(row);

        // A child can raise up to three issues: one for its age group, one for a missing gender
        // and one for a missing site. Only the age group gives an error.
        auto issue = [&](OsapIssueSeverity severity, QString message) {
            report.issues.push_back(
                {severity, s.child.id, s.child.fullName, s.child.legacyId, site, std::move(message)});
        };
        // The groups that are table columns fall to the default and raise nothing, so errors here
        // match the rows in the anomaly buckets one for one.
        switch (row.ageGroup) {
        case KshAgeGroup::Unknown:
            issue(OsapIssueSeverity::Error,
                  QStringLiteral("Hiányzó vagy a fordulónapnál későbbi születési dátum – nem sorolható az a–%1 "
                                 "oszlopokba.")
                      .arg(lastLetter));
            break;
        case KshAgeGroup::Under20Weeks:
            issue(OsapIssueSeverity::Error,
                  QStringLiteral("20 hétnél fiatalabb a fordulónapon (%1 hét / %2 nap; minimum 20 hét / 140 nap).")
                      .arg(row.ageWeeks.value_or(0))
                      .arg(row.ageDays.value_or(0)));
            break;
        case KshAgeGroup::Over15Years:
            issue(OsapIssueSeverity::Error,
                  QStringLiteral("16 éves vagy idősebb (%1 éves) – a 275-ös 2.1. tábla felső korhatárán (15 év) "
                                 "kívül esik.")
                      .arg(row.ageMonths.value_or(0) / 12));
            break;
        default:
            break;
        }
        if (gender == KshGender::Unspecified)
            issue(OsapIssueSeverity::Warning,
                  QStringLiteral("A gyermek neme (fiú/lány) nincs kitöltve – a fiú + lány sorösszeg kevesebb lesz "
                                 "az Összesen sornál."));
        if (!facts.hasSite)
            issue(OsapIssueSeverity::Warning,
                  QStringLiteral("Nincs kijelölt bölcsődei telephely megadva a Megállapodás fülön."));

        // Must stay the last use of the row: it is copied into the bucket and the site breakdown
        // above, and moved away here.
        report.rows.push_back(std::move(row));
    }

    // Step 6: group, age in days (missing last), then name by code units.
    std::stable_sort(report.rows.begin(), report.rows.end(), [](const KshChildRow& a, const KshChildRow& b) {
        // Follows the numeric order of the enumeration, in which the table columns come before the
        // anomalies.
        if (a.ageGroup != b.ageGroup) return int(a.ageGroup) < int(b.ageGroup);
        const int da = a.ageDays.value_or(999999), db = b.ageDays.value_or(999999);
        if (da != db) return da < db;
        return a.child().fullName < b.child().fullName;
    });

    // Step 7: a map keyed by name is already in code-unit order.
    report.nurseryBreakdowns.reserve(breakdowns.size());
    for (auto& [name, breakdown] : breakdowns) report.nurseryBreakdowns.push_back(std::move(breakdown));

    // Steps 8-9: table 1.3 over the site list, whatever the active filter says.
    Osap13FlowData& flow = report.flow;
    flow.targetYear = targetYear;
    // The period depends on targetYear alone and not on the reference date. Both ends must be set
    // before the loop below, since inThePeriod reads them through a reference to flow.
    flow.periodStart = HuDateTime::fromFields(targetYear - 1, 9, 1, 0, 0, 0, 0, true).value_or(HuDateTime());
    flow.periodEnd = HuDateTime::fromFields(targetYear, 8, 31, 0, 0, 0, 0, true).value_or(HuDateTime());
    std::map<QString, Osap13NurseryFlow> flows;
    // A site is entered on its first event, so sites where nothing happened in the period are
    // absent from flow.nurseries. References to map elements stay valid when others are added.
    auto getNurseryFlow = [&flows](const QString& site) -> Osap13NurseryFlow& {
        auto found = flows.find(site);
        if (found == flows.end()) {
            Osap13NurseryFlow fresh;
            fresh.nurseryName = site;
            found = flows.emplace(site, std::move(fresh)).first;
        }
        return found->second;
    };
    auto inThePeriod = [&flow](const std::optional<HuDateTime>& d) {
        return inPeriod(d, flow.periodStart, flow.periodEnd);
    };

    for (const Facts& facts : siteList) {
        const KshSummaryRef& ref = facts.ref;
        const QString& status = facts.status;
        // The status decides first. Rejected, failed and waiting children leave the loop here, so
        // none of them is also counted as admitted or departed, whatever their dates say.
        if (isRejected(status)) {
            const std::optional<HuDateTime> date = facts.registered ? facts.registered : facts.modified;
            if (inThePeriod(date)) {
                flow.rejected.push_back(ref);
                getNurseryFlow(facts.site).rejected.push_back(ref);
            }
            continue;
        }
        if (isFailedAdaptation(status)) {
            // The departure is the first choice for dating a failed adaptation; without one, the
            // admission date is used, which may itself already be the registration date.
            std::optional<HuDateTime> date = facts.departure;
            if (!date) date = facts.admission;
            if (!date) date = facts.modified;
            if (!date) date = facts.registered;
            if (inThePeriod(date)) {
                flow.failedAdaptation.push_back(ref);
                getNurseryFlow(facts.site).failedAdaptation.push_back(ref);
            }
            continue;
        }
        if (isWaitlist(status)) continue;

        // Admission and departure are tested independently, so a child who came and left within
        // the period is in both lists.
        if (inThePeriod(facts.admission)) {
            const KshChildRow row =
                makeRow(ref, facts.birth, dayOf(*facts.admission), serviceType, facts.admission, facts.departure);
            Osap13NurseryFlow& site = getNurseryFlow(facts.site);
            flow.admitted.push_back(row);
            site.admitted.push_back(row);
            switch (row.ageGroup) {
            case KshAgeGroup::W20To11m:
                flow.admittedUnder12m.push_back(row);
                site.admittedUnder12m.push_back(row);
                break;
            case KshAgeGroup::M12To23:
                flow.admitted12To23m.push_back(row);
                site.admitted12To23m.push_back(row);
                break;
            case KshAgeGroup::Under20Weeks:
            case KshAgeGroup::Over15Years:
            case KshAgeGroup::Unknown:
                flow.admittedAnomalies.push_back(row);
                site.admittedAnomalies.push_back(row);
                break;
            // Takes the remaining groups of both tables, all from 24 months up. Together with the
            // three lists above it places each admitted child exactly once, so the four sizes add
            // up to admitted. A new anomaly group would need its own case to stay out of here.
            default:
                flow.admitted24mPlus.push_back(row);
                site.admitted24mPlus.push_back(row);
                break;
            }
        }
        if (inThePeriod(facts.departure)) {
            flow.departed.push_back(ref);
            getNurseryFlow(facts.site).departed.push_back(ref);
        }
    }
    flow.nurseries.reserve(flows.size());
    // The map hands the sites over in code-unit order of their names, the same as in
    // nurseryBreakdowns.
    for (auto& [name, f] : flows) flow.nurseries.push_back(std::move(f));

    // Step 10.
    report.columnBuckets = std::move(columnBuckets);
    report.anomalyBuckets = std::move(anomalyBuckets);
    return report;
}

} // namespace nidora
