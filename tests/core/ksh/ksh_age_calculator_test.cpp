/*
 * Tests KshAgeCalculator from single dates up to whole reports. Birth dates are turned into days,
 * months and an age group; children then pass through buildOsap1203Report, whose roster, age
 * columns, issues, site breakdown and flow lists are compared with fixed results. A later test
 * replaces fixed results by sums that must agree for random registers. Apart from the age table,
 * reports are made by build, whose defaults set the reference date to 2025-05-31 and the year to
 * 2025, so the expected ages hold for that date.
 */
#include "core/ksh/ksh_age_calculator.h"
#include "support/ksh_register.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// The text must be a real date, because the result of readDate is dereferenced without a check.
HuDateTime day(const char* iso) {
    return *KshAgeCalculator::readDate(QString::fromLatin1(iso));
}

QStringList namesOf(const KshRowList& rows) {
    QStringList out;
    for (const KshChildRow& r : rows) out << r.child().fullName;
    return out;
}
QStringList namesOf(const KshSummaryList& list) {
    QStringList out;
    for (const KshSummaryRef& s : list) out << s->child.fullName;
    return out;
}
std::string str(const QStringList& l) {
    return l.join(QStringLiteral(" | ")).toStdString();
}

// site and onlyActive stand in the opposite order to buildOsap1203Report, so calls here read as
// type, then activity, then site.
KshReportData build(const std::vector<ChildSummary>& children, OsapServiceType type = OsapServiceType::Bolcsode271,
                    bool onlyActive = true, std::optional<QString> site = std::nullopt, const char* ref = "2025-05-31",
                    int year = 2025) {
    return KshAgeCalculator::buildOsap1203Report(children, site, onlyActive, day(ref), type, year);
}

} // namespace

TEST(KshAgeCalculatorTest, AgesAndClassification) {
    const auto B271 = OsapServiceType::Bolcsode271;
    const auto N275 = OsapServiceType::Napkozbeni275;
    // Two measures decide the group. At the 20-week limit days count: 139 days are under it, 140
    // reach it. After that full months count: a child born on 29 February 2024 has lived 365 days
    // by 28 February 2025 but only 11 full months, and so stays in W20To11m.
    const struct {
        const char* name;
        std::optional<QString> birth;
        const char* on;
        OsapServiceType type;
        // Both ages stay empty for a missing or refused birth date, such as 2024-02-30. A birth
        // one day after the reference date gives -1 for each instead.
        std::optional<int> days;
        // A month is full only when its day is reached: from 31 January to 28 February is 0
        // months, to 1 March 1 month.
        std::optional<int> months;
        // The service type changes the group for the same age: 200 months is M60Plus under 271 and
        // Over15Years under 275, where 191 months is still Y5To15 and 192 is not.
        KshAgeGroup group;
        // Under 12 months the text shows whole weeks, 139 / 7 = 19; from 12 months on it shows
        // years and months, 200 = 16 * 12 + 8. One day before birth shows as -1 week, so the
        // division rounds down, not toward zero.
        const char* formatted;
    } cases[] = {
        {"139 days", "2025-01-12", "2025-05-31", B271, 139, 4, KshAgeGroup::Under20Weeks, "19 hét (4 hó)"},
        {"140 days", "2025-01-11", "2025-05-31", B271, 140, 4, KshAgeGroup::W20To11m, "20 hét (4 hó)"},
        {"day before first birthday", "2024-03-15", "2025-03-14", B271, 364, 11, KshAgeGroup::W20To11m,
         "52 hét (11 hó)"},
        {"first birthday", "2024-03-15", "2025-03-15", B271, 365, 12, KshAgeGroup::M12To23, "1 év 0 hó (12 hó)"},
        {"31 Jan on 28 Feb", "2025-01-31", "2025-02-28", B271, 28, 0, KshAgeGroup::Under20Weeks, "4 hét (0 hó)"},
        {"31 Jan on 1 Mar", "2025-01-31", "2025-03-01", B271, 29, 1, KshAgeGroup::Under20Weeks, "4 hét (1 hó)"},
        {"29 Feb on 28 Feb", "2024-02-29", "2025-02-28", B271, 365, 11, KshAgeGroup::W20To11m, "52 hét (11 hó)"},
        {"29 Feb on 1 Mar", "2024-02-29", "2025-03-01", B271, 366, 12, KshAgeGroup::M12To23, "1 év 0 hó (12 hó)"},
        {"275 at 191 months", "2009-02-28", "2025-01-31", N275, 5816, 191, KshAgeGroup::Y5To15, "15 év 11 hó (191 hó)"},
        {"275 at 192 months", "2009-01-31", "2025-01-31", N275, 5844, 192, KshAgeGroup::Over15Years,
         "16 év 0 hó (192 hó)"},
        {"275 at 200 months", "2008-09-30", "2025-05-31", N275, 6087, 200, KshAgeGroup::Over15Years,
         "16 év 8 hó (200 hó)"},
        {"271 at 200 months", "2008-09-30", "2025-05-31", B271, 6087, 200, KshAgeGroup::M60Plus, "16 év 8 hó (200 hó)"},
        {"275 at 59 months", "2020-06-30", "2025-05-31", N275, 1796, 59, KshAgeGroup::Y3To4, "4 év 11 hó (59 hó)"},
        {"271 at 47 months", "2021-06-01", "2025-05-31", B271, 1460, 47, KshAgeGroup::M36To47, "3 év 11 hó (47 hó)"},
        {"future birth", "2025-06-01", "2025-05-31", B271, -1, -1, KshAgeGroup::Unknown, "-1 hét (-1 hó)"},
        {"missing birth", std::nullopt, "2025-05-31", B271, std::nullopt, std::nullopt, KshAgeGroup::Unknown, "–"},
        {"refused text", "2024-02-30", "2025-05-31", B271, std::nullopt, std::nullopt, KshAgeGroup::Unknown, "–"},
        {"timestamp keeps its own day", "2025-01-11T23:59:59", "2025-05-31", B271, 140, 4, KshAgeGroup::W20To11m,
         "20 hét (4 hó)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HuDateTime> birth = KshAgeCalculator::readDate(c.birth);
        const HuDateTime on = day(c.on);
        EXPECT_EQ(KshAgeCalculator::calculateAgeInDays(birth, on), c.days);
        EXPECT_EQ(KshAgeCalculator::calculateAgeInMonths(birth, on), c.months);
        EXPECT_EQ(toString(KshAgeCalculator::classifyForOsap(birth, on, c.type)).toStdString(),
                  toString(c.group).toStdString());

        // The same child counted in a report, as its roster row and its issue show it.
        const ChildSummary child =
            kshChild({"id", "Gyermek", 3, "fiú", c.birth, "Felvételt nyert", {}, {}, {}, {}, "Bölcsi"});
        const KshReportData report =
            KshAgeCalculator::buildOsap1203Report({child}, std::nullopt, false, on, c.type, 2025);
        ASSERT_EQ(report.rows.size(), 1u);
        EXPECT_EQ(report.rows[0].ageFormatted().toStdString(), c.formatted);
        // Gender and site are filled in, so an issue here can come only from the age. An anomaly
        // has no column to be counted in, which is also what breaks the balance.
        const bool anomaly = isKshAnomaly(c.group);
        EXPECT_EQ(report.issues.size(), anomaly ? 1u : 0u);
        EXPECT_EQ(report.isMathematicallyBalanced(), !anomaly);
    }
}

TEST(KshAgeCalculatorTest, IssueTextsOfTheAnomalies) {
    const struct {
        // An empty text is a missing birth date. It shares its message with a birth after the
        // reference date; only the column range differs, a–f for 271 and a–e for 275.
        const char* birth;
        OsapServiceType type;
        const char* message;
    } cases[] = {
        {"2025-01-12", OsapServiceType::Bolcsode271,
         "20 hétnél fiatalabb a fordulónapon (19 hét / 139 nap; minimum 20 hét / 140 nap)."},
        {"2008-09-30", OsapServiceType::Napkozbeni275,
         "16 éves vagy idősebb (16 éves) – a 275-ös 2.1. tábla felső korhatárán (15 év) kívül esik."},
        {"", OsapServiceType::Bolcsode271,
         "Hiányzó vagy a fordulónapnál későbbi születési dátum – nem sorolható az a–f oszlopokba."},
        {"2026-01-01", OsapServiceType::Napkozbeni275,
         "Hiányzó vagy a fordulónapnál későbbi születési dátum – nem sorolható az a–e oszlopokba."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The gender is given as "n", which keeps the missing-gender warning away and leaves
        // exactly one issue. The blanks around the site name must be gone in the issue.
        const KshReportData report = build({kshChild({"x",
                                                      "Pici Panna",
                                                      {},
                                                      "n",
                                                      QString::fromLatin1(c.birth),
                                                      "Felvételt nyert",
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      " Bölcsi "})},
                                           c.type, false);
        ASSERT_EQ(report.issues.size(), 1u);
        const OsapValidationIssue& issue = report.issues[0];
        EXPECT_EQ(issue.severity, OsapIssueSeverity::Error);
        EXPECT_EQ(issue.message.toStdString(), c.message);
        EXPECT_EQ(issue.childId, "x");
        EXPECT_EQ(issue.childName, "Pici Panna");
        EXPECT_EQ(issue.legacyId, std::nullopt);
        EXPECT_EQ(issue.nurseryName, "Bölcsi");
    }
}

TEST(KshAgeCalculatorTest, GenderAndStatusVocabularies) {
    // Case and outer blanks are ignored, but the whole word must match: "fiúk" begins with a known
    // word and is still Unspecified.
    const struct {
        std::optional<QString> text;
        KshGender gender;
    } genders[] = {
        {"N", KshGender::Girl},
        {" FIÚ ", KshGender::Boy},
        {"fiúk", KshGender::Unspecified},
        {"x", KshGender::Unspecified},
        {"Lány", KshGender::Girl},
        {"lany", KshGender::Girl},
        {"L", KshGender::Girl},
        {"fiu", KshGender::Boy},
        {"f", KshGender::Boy},
        {"", KshGender::Unspecified},
        {std::nullopt, KshGender::Unspecified},
    };
    for (const auto& g : genders) {
        SCOPED_TRACE(g.text.value_or("<none>").toStdString());
        EXPECT_EQ(toString(KshAgeCalculator::parseGender(g.text)).toStdString(), toString(g.gender).toStdString());
    }

    const HuDateTime ref = day("2025-05-31");
    // Rejected, waiting and failed statuses are inactive even without dates; other text, or none,
    // leaves the decision to the dates. "beszoktatás alatt" shows that a failed adaptation is
    // recognised by a part of the text.
    const struct {
        const char* name;
        std::optional<QString> status;
        // Planned start beats registration and the actual end beats the planned end; the weaker
        // date counts only when the stronger is absent. Both limits are inclusive: starting or
        // leaving on 2025-05-31 is active, starting on 2025-06-01 or leaving on 2025-05-30 is not.
        std::optional<QString> registered, plannedStart, plannedEnd, endDate;
        bool active;
    } statuses[] = {
        {"rejected with a blank", "ELUTASÍTVA ", {}, {}, {}, {}, false},
        {"waiting", " várólistás", {}, {}, {}, {}, false},
        {"failed adaptation by contains", "beszoktatás alatt", {}, {}, {}, {}, false},
        {"failed", "Sikertelen", {}, {}, {}, {}, false},
        {"free text counts as admitted", "Valami más", {}, {}, {}, {}, true},
        {"no status, no dates", std::nullopt, {}, {}, {}, {}, true},
        {"leaving on the reference date", "Felvételt nyert", {}, "2024-09-01", {}, "2025-05-31", true},
        {"left the day before", "Befejezte", {}, "2024-09-01", {}, "2025-05-30", false},
        {"planned end before, no end date", "Áthelyezték", {}, "2024-09-01", "2025-05-30", {}, false},
        {"end date wins over planned end", "Felvételt nyert", {}, "2024-09-01", "2025-05-30", "2025-06-30", true},
        {"admitted on the reference date", "Felvételt nyert", {}, "2025-05-31", {}, {}, true},
        {"admitted the day after", "Felvételt nyert", {}, "2025-06-01", {}, {}, false},
        {"registered the day after, no start", "Felvételt nyert", "2025-06-01", {}, {}, {}, false},
        {"start wins over registered", "Felvételt nyert", "2025-06-01", "2025-05-01", {}, {}, true},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.name);
        const ChildSummary child =
            kshChild({"id", "Név", {}, {}, {}, s.status, s.registered, s.plannedStart, s.plannedEnd, s.endDate, {}});
        EXPECT_EQ(KshAgeCalculator::isActiveOnDate(child, ref), s.active);
    }
}

TEST(KshAgeCalculatorTest, HandCountedRegister) {
    // The rejected and failed children come from the same register but are absent from the roster,
    // because build keeps only active children by default. They show up in the flow lists below.
    const KshReportData report = build(handCountedRegister());

    EXPECT_EQ(str(namesOf(report.rows)), str({"Kiss Bence", "Nagy Anna", "Balogh Ádám", "Tóth Máté"}));
    std::vector<int> line01;
    for (const KshGroupBucket& b : report.columnBuckets) line01.push_back(b.total());
    EXPECT_EQ(line01, (std::vector<int>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(report.classifiedTotal(), 3);
    EXPECT_EQ(report.classifiedBoys(), 2);
    EXPECT_EQ(report.classifiedGirls(), 1);
    EXPECT_EQ(report.anomalyTotal(), 1);
    EXPECT_FALSE(report.isMathematicallyBalanced());

    const Osap13FlowData& flow = report.flow;
    EXPECT_EQ(str(namesOf(flow.admitted)), str({"Kiss Bence", "Tóth Máté"}));
    EXPECT_EQ(str(namesOf(flow.admittedUnder12m)), str({"Kiss Bence"}));
    EXPECT_TRUE(flow.admitted12To23m.empty());
    EXPECT_TRUE(flow.admitted24mPlus.empty());
    EXPECT_EQ(str(namesOf(flow.admittedAnomalies)), str({"Tóth Máté"}));
    EXPECT_EQ(str(namesOf(flow.rejected)), str({"Szabó Lili"}));
    EXPECT_EQ(str(namesOf(flow.departed)), str({"Nagy Anna"}));
    EXPECT_EQ(str(namesOf(flow.failedAdaptation)), str({"Fehér Dóra"}));
    EXPECT_EQ(flow.periodLabel().toStdString(), "2024/2025 nevelési év (2024. 09. 01. – 2025. 08. 31.)");
    // Kiss is aged on his admission day: 7 months then, 16 on the reference date.
    EXPECT_EQ(flow.admitted[0].ageMonths, 7);
    EXPECT_EQ(report.rows[0].ageMonths, 16);

    QStringList sites;
    for (const KshNurseryBreakdown& n : report.nurseryBreakdowns) sites << n.nurseryName;
    EXPECT_EQ(str(sites), str({"Mókus", "Napsugár", "Nincs kijelölt bölcsőde"}));
    QStringList flowSites;
    for (const Osap13NurseryFlow& n : flow.nurseries) flowSites << n.nurseryName;
    EXPECT_EQ(str(flowSites), str({"Mókus", "Napsugár", "Nincs kijelölt bölcsőde"}));

    // The age anomaly blocks, while the missing gender and the missing site only warn: 1 error and
    // 2 warnings, with the error first.
    ASSERT_EQ(report.issues.size(), 3u);
    EXPECT_EQ(report.blockingErrorCount(), 1);
    EXPECT_EQ(report.warningCount(), 2);
    EXPECT_EQ(report.issues[0].severity, OsapIssueSeverity::Error);
    EXPECT_EQ(report.issues[1].message.toStdString(),
              "A gyermek neme (fiú/lány) nincs kitöltve – a fiú + lány sorösszeg kevesebb lesz az Összesen sornál.");
    EXPECT_EQ(report.issues[2].message.toStdString(),
              "Nincs kijelölt bölcsődei telephely megadva a Megállapodás fülön.");
    EXPECT_EQ(report.issues[2].nurseryName.toStdString(), "Nincs kijelölt bölcsőde");
}

TEST(KshAgeCalculatorTest, FiltersAndPeriodEnds) {
    const QString admitted = QStringLiteral("Felvételt nyert");
    // The first child starts on 1 September 2024 and leaves on 31 August 2025, the two ends of the
    // period, and both count. The second is one day outside at each end, so it is on the roster
    // for 2025-05-31 but in no flow list.
    const std::vector<ChildSummary> children = {
        kshChild({"in", "Első Nap", 1, "fiú", "2023-01-01", admitted, {}, "2024-09-01", {}, "2025-08-31", "A"}),
        kshChild({"out", "Előző Nap", 2, "fiú", "2023-01-01", admitted, {}, "2024-08-31", {}, "2025-09-01", "B"}),
        kshChild({"rej", "Elutasított", 3, "lány", "2023-01-01", "Elutasítva", "2025-02-01", {}, {}, {}, "A"}),
        kshChild({"wait", "Várakozó", 4, "lány", "2023-01-01", "Várólistás", "2025-02-01", "2025-02-01", {}, {}, "B"}),
    };
    const struct {
        const char* name;
        bool onlyActive;
        std::optional<QString> site;
        // The four children share one birth date, so the names decide the roster order, by code
        // unit: "Els", "Elu", "Elő", then "V", because s is 0x73, u is 0x75 and ő is U+0151.
        QStringList rows, admitted, departed, rejected;
    } cases[] = {
        {"active, all sites",
         true,
         std::nullopt,
         {"Első Nap", "Előző Nap"},
         {"Első Nap"},
         {"Első Nap"},
         {"Elutasított"}},
        {"every record",
         false,
         std::nullopt,
         {"Első Nap", "Elutasított", "Előző Nap", "Várakozó"},
         {"Első Nap"},
         {"Első Nap"},
         {"Elutasított"}},
        {"site A hides B from table 1.3 too", true, "A", {"Első Nap"}, {"Első Nap"}, {"Első Nap"}, {"Elutasított"}},
        {"site B", false, "B", {"Előző Nap", "Várakozó"}, {}, {}, {}},
        {"blank filter means all", true, "  ", {"Első Nap", "Előző Nap"}, {"Első Nap"}, {"Első Nap"}, {"Elutasított"}},
        {"an untrimmed filter matches nobody", true, " A", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The site filter acts on the flow lists as well as the roster. A blank filter counts as
        // none, but any other is compared as it stands, so " A" does not match "A".
        const KshReportData report = build(children, OsapServiceType::Bolcsode271, c.onlyActive, c.site);
        EXPECT_EQ(str(namesOf(report.rows)), str(c.rows));
        EXPECT_EQ(str(namesOf(report.flow.admitted)), str(c.admitted));
        EXPECT_EQ(str(namesOf(report.flow.departed)), str(c.departed));
        EXPECT_EQ(str(namesOf(report.flow.rejected)), str(c.rejected));
    }
}

TEST(KshAgeCalculatorTest, EmptyRegisterAndService275) {
    // An empty register still gives a full set of columns and anomaly buckets, so the tables keep
    // their shape with zeros. No row is left outside the columns, so the report counts as
    // balanced.
    const KshReportData empty = build({});
    EXPECT_EQ(empty.classifiedTotal(), 0);
    EXPECT_TRUE(empty.issues.empty());
    EXPECT_TRUE(empty.nurseryBreakdowns.empty());
    EXPECT_TRUE(empty.isMathematicallyBalanced());
    EXPECT_EQ(empty.columns.size(), 6u);
    EXPECT_EQ(empty.anomalyBuckets.size(), 2u);

    // Service 275 has five columns against six, and three anomaly buckets against two, since
    // Over15Years is an anomaly there.
    const KshReportData r275 = build({}, OsapServiceType::Napkozbeni275);
    QStringList columns;
    for (KshAgeGroup g : r275.columns) columns << kshColumn(g) + ") " + kshShortLabel(g);
    EXPECT_EQ(str(columns), str({"a) 20h–11 hó", "b) 12–23 hó", "c) 24–35 hó", "d) 3–4 éves", "e) 5–15 éves"}));
    EXPECT_EQ(r275.lastColumnLetter(), "e");
    EXPECT_EQ(r275.anomalyBuckets.size(), 3u);
    EXPECT_EQ(toString(OsapServiceType::Napkozbeni275), "OsapServiceType.napkozbeni275");
    EXPECT_EQ(toString(KshAgeGroup::M12To23), "KshAgeGroup.m12To23");
}

TEST(KshAgeCalculatorTest, RoundingOffTiesAndTwoChildrenWithoutSite) {
    // No child has a status or dates, which counts as active. Neither the input order nor the ids
    // give the expected order, so the names must decide it.
    const std::vector<ChildSummary> children = {
        kshChild({"b", "Zsófi", {}, "lány", "2024-01-10", {}, {}, {}, {}, {}, {}}),
        kshChild({"a", "Ádám", {}, "fiú", "2024-01-10", {}, {}, {}, {}, {}, "  "}),
        kshChild({"c", "Anna", {}, "lány", "2024-01-10", {}, {}, {}, {}, {}, {}}),
    };
    const KshReportData report = build(children);
    // Same group and age: plain code units, so "Á" (U+00C1) sorts after "Z".
    EXPECT_EQ(str(namesOf(report.rows)), str({"Anna", "Zsófi", "Ádám"}));
    // A blank site name and an absent one fall into the same placeholder group, with one warning
    // for each child, 3 in all.
    ASSERT_EQ(report.nurseryBreakdowns.size(), 1u);
    EXPECT_EQ(report.nurseryBreakdowns[0].nurseryName.toStdString(), "Nincs kijelölt bölcsőde");
    EXPECT_EQ(report.nurseryBreakdowns[0].classifiedTotal(), 3);
    EXPECT_EQ(report.warningCount(), 3);
}

// Identities that hold for any register.
TEST(KshAgeCalculatorTest, IdentitiesOverRandomRegisters) {
    const char* const statuses[] = {"Felvételt nyert",        "Várólistás", "Elutasítva", "Áthelyezték", "Befejezte",
                                    "Sikertelen beszoktatás", "valami"};
    const char* const genders[] = {"fiú", "lány", "N", "F", "", "x"};
    const char* const sites[] = {"Napsugár", "Mókus", "Katica", "", " Mókus "};
    // A fixed seed repeats the same registers in each run, so a failing round can be looked at
    // again. The braces in the kshChild call below fix the order in which the random values are
    // drawn.
    QRandomGenerator rng(20250531);
    auto date = [&](int fromYear, int years) -> std::optional<QString> {
        if (rng.bounded(20) == 0) return std::nullopt;
        // Birth dates start in 2008 and span 365 * 18 = 6570 days, up to 2025-12-26. That is past
        // the reference date, so children not yet born can occur too.
        const QDate d = QDate(fromYear, 1, 1).addDays(rng.bounded(365 * years));
        return d.toString(Qt::ISODate);
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::vector<ChildSummary> children;
        const int n = int(rng.bounded(120));
        for (int i = 0; i < n; ++i)
            children.push_back(kshChild({QString::number(i), QStringLiteral("Gyermek %1").arg(i), i,
                                         QString::fromUtf8(genders[rng.bounded(6)]), date(2008, 18),
                                         QString::fromUtf8(statuses[rng.bounded(7)]), date(2021, 5), date(2021, 5),
                                         date(2024, 3), rng.bounded(3) == 0 ? date(2024, 2) : std::nullopt,
                                         QString::fromUtf8(sites[rng.bounded(5)])}));
        // The steps of 3 and 2 pair each service with both settings of onlyActive within the first
        // four rounds.
        const auto type = round % 3 == 0 ? OsapServiceType::Napkozbeni275 : OsapServiceType::Bolcsode271;
        const bool onlyActive = round % 2 == 0;
        const KshReportData r = build(children, type, onlyActive);

        // The counted rows are exactly the children active on the reference date.
        const HuDateTime ref = day("2025-05-31");
        const auto active = std::count_if(children.begin(), children.end(), [&](const ChildSummary& s) {
            return KshAgeCalculator::isActiveOnDate(s, ref);
        });
        EXPECT_EQ(r.rows.size(), onlyActive ? std::size_t(active) : children.size());

        for (const KshGroupBucket& b : r.columnBuckets)
            EXPECT_EQ(b.total(), int(b.boys.size() + b.girls.size() + b.unspecifiedGender.size()));
        EXPECT_EQ(r.classifiedTotal(), r.classifiedBoys() + r.classifiedGirls() + r.classifiedUnspecified());
        // No row may be lost or counted twice: a roster row is either in a column or an anomaly.
        EXPECT_EQ(r.classifiedTotal() + r.anomalyTotal(), int(r.rows.size()));
        // The site total line equals line 01, column by column.
        for (std::size_t c = 0; c < r.columns.size(); ++c) {
            int sum = 0;
            for (const KshNurseryBreakdown& site : r.nurseryBreakdowns) sum += site.countFor(r.columns[c]);
            EXPECT_EQ(sum, r.columnBuckets[c].total());
        }
        const Osap13FlowData& f = r.flow;
        EXPECT_EQ(f.admitted.size(), f.admittedUnder12m.size() + f.admitted12To23m.size() + f.admitted24mPlus.size() +
                                         f.admittedAnomalies.size());
        std::size_t siteAdmitted = 0;
        for (const Osap13NurseryFlow& s : f.nurseries) siteAdmitted += s.admitted.size();
        EXPECT_EQ(siteAdmitted, f.admitted.size());
        EXPECT_EQ(r.isMathematicallyBalanced(), r.anomalyTotal() == 0);
        // Starts at 1, so rosters of no or one row have nothing to compare. The order follows the
        // numeric values of the enum, so rearranging them changes the sorting expected here.
        for (std::size_t i = 1; i < r.rows.size(); ++i) EXPECT_LE(int(r.rows[i - 1].ageGroup), int(r.rows[i].ageGroup));
    }
}

// The report owns what it shows: the list it came from may go.
TEST(KshAgeCalculatorTest, ReportOutlivesItsChildList) {
    auto children = std::make_unique<std::vector<ChildSummary>>(handCountedRegister());
    const KshReportData report = build(*children);
    // Destroys the children before the report is read; a report that only pointed into the vector
    // would now read freed memory.
    children.reset();
    EXPECT_EQ(report.rows[0].child().fullName.toStdString(), "Kiss Bence");
    EXPECT_EQ(report.flow.rejected[0]->child.fullName.toStdString(), "Szabó Lili");
}
