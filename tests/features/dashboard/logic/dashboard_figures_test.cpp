/*
 * Checks how a register of children is counted into the dashboard's figures and how those figures
 * are worded in Hungarian. Most tests describe children briefly as ChildSpec, turn them into a
 * register with registerOf and pass it to computeDashboardFigures or to a text helper. Ages are
 * taken on a fixed 31 May 2025, so those results do not depend on the day the tests run. The
 * inputs deliberately mix case, stray spaces and missing values, because the counting rules differ
 * in how they treat them.
 */
#include "features/dashboard/logic/dashboard_figures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

using namespace nidora;
using namespace nidora::dashboard;

namespace {

// The field order matters: many tests fill only the leading fields by position, so a new field
// belongs at the end. The optionals keep "not recorded" apart from an empty text.
struct ChildSpec {
    std::optional<QString> status;
    std::optional<QString> gender;
    std::optional<QString> nursery;
    std::optional<QString> birth;
    QString updatedAt = QStringLiteral("2025-01-01T08:00:00.000Z");
    QString name = QStringLiteral("Gyermek");
    std::optional<qint64> legacyId;
};

// Keeps the order of the specs and numbers the ids c1, c2 and so on. The nursery name goes on the
// summary, not on the child record.
std::vector<ChildSummary> registerOf(const std::vector<ChildSpec>& specs) {
    std::vector<ChildSummary> out;
    int n = 0;
    for (const ChildSpec& s : specs) {
        ChildSummary c;
        c.child.id = QStringLiteral("c%1").arg(++n);
        c.child.fullName = s.name;
        c.child.status = s.status;
        c.child.gender = s.gender;
        c.child.birthDate = s.birth;
        c.child.updatedAt = s.updatedAt;
        c.child.legacyId = s.legacyId;
        c.assignedNurseryName = s.nursery;
        out.push_back(c);
    }
    return out;
}

// Keeps the order of the counts, so comparing this text also checks which status comes first.
QString statusLine(const DashboardFigures& f) {
    QStringList parts;
    for (const StatusCount& c : f.statusCounts) parts << c.status + QLatin1Char('=') + QString::number(c.count);
    return parts.join(QStringLiteral(" | "));
}

// The result can be dereferenced at once because the date is a valid one.
const HuDateTime kMay31 = *HuDateTime::fromFields(2025, 5, 31, 0, 0, 0, 0, true);

} // namespace

TEST(DashboardFigures, CountsAndCaptionsOfSmallRegisters) {
    struct Case {
        const char* name;
        std::vector<ChildSpec> children;
        int admitted, waiting, boys, girls;
        const char* statuses;
        const char* genderCaption;
        const char* admittedCaption;
        const char* waitingCaption;
        const char* nurseryCaption;
    } cases[] = {
        {"empty register",
         {},
         0,
         0,
         0,
         0,
         "",
         "0 fiú  •  0 lány",
         "Aktív ellátottak",
         "Nincs függő várólista",
         "Befejezte: 0  •  Elutasítva: 0"},
        // Counts per status keep the written case; admitted and waiting ignore it; the nursery
        // card's caption counts only the exact "Befejezte" and "Elutasítva".
        {"odd statuses, 1 of 8 admitted",
         {{"felvételt nyert", "Fiú"},
          {"befejezte", " lány "},
          {" Befejezte ", "fiu"},
          {"", {}},
          {{}, "LÁNY"},
          {"Várólistás", "fiú"},
          {"várólistás", "Nő"},
          {" Elutasítva", " FIÚ"}},
         1,
         2,
         3,
         2,
         "felvételt nyert=1 | befejezte=1 | Befejezte=1 | Nincs megadva=2 | Várólistás=1 | várólistás=1 | "
         "Elutasítva=1",
         "3 fiú  •  2 lány",
         "13% az összesből",
         "Elbírálásra vár",
         "Befejezte: 1  •  Elutasítva: 1"},
        {"all admitted",
         {{"Felvételt nyert"}, {"Felvételt nyert "}, {"FELVÉTELT NYERT"}},
         3,
         0,
         0,
         0,
         "Felvételt nyert=2 | FELVÉTELT NYERT=1",
         "0 fiú  •  0 lány",
         "100% az összesből",
         "Nincs függő várólista",
         "Befejezte: 0  •  Elutasítva: 0"},
    };
    // In the mixed case "fiu" without its accent and "Nő" count for neither gender, which leaves 3
    // boys and 2 girls among 8 children. An empty and a missing status share "Nincs megadva". One
    // admitted of 8 is 12.5%, shown as 13%. In the last case trimming merges two spellings, while
    // the capitals stay a separate status that still counts as admitted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DashboardFigures f = computeDashboardFigures(registerOf(c.children), kMay31);
        // Children without a status or gender still belong to the total.
        EXPECT_EQ(f.total, int(c.children.size()));
        EXPECT_EQ(f.admitted, c.admitted);
        EXPECT_EQ(f.waiting, c.waiting);
        EXPECT_EQ(f.boys, c.boys);
        EXPECT_EQ(f.girls, c.girls);
        EXPECT_EQ(statusLine(f).toStdString(), c.statuses);
        EXPECT_EQ(genderCaption(f.boys, f.girls).toStdString(), c.genderCaption);
        EXPECT_EQ(admittedCaption(f.admitted, f.total).toStdString(), c.admittedCaption);
        EXPECT_EQ(waitingCaption(f.waiting).toStdString(), c.waitingCaption);
        EXPECT_EQ(nurseryCardCaption(f).toStdString(), c.nurseryCaption);
    }
}

// 1 of 8 is 12.5 and 5 of 8 is 62.5; rounding halves to even would give 12 and 62 instead of 13
// and 63. A total of 0 yields 0 percent, even with a count above it.
TEST(DashboardFigures, PercentagesRoundHalvesAwayFromZero) {
    struct Case {
        int count, total, percent;
    } cases[] = {{1, 8, 13},  {3, 8, 38}, {5, 8, 63}, {1, 3, 33}, {2, 3, 67}, {1, 200, 1},
                 {1, 201, 0}, {0, 5, 0},  {0, 0, 0},  {4, 0, 0},  {7, 7, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.total);
        EXPECT_EQ(roundedPercent(c.count, c.total), c.percent);
    }
    EXPECT_EQ(headcountText(1, 8).toStdString(), "1 fő (13%)");
    EXPECT_EQ(headcountText(0, 0).toStdString(), "0 fő (0%)");
}

TEST(DashboardFigures, NurseriesCountByExactName) {
    // The children carry only a nursery name, so the match can only be by name; the id merely
    // repeats it.
    auto nursery = [](const char* name) {
        db::Nursery n;
        n.id = QString::fromUtf8(name);
        n.name = QString::fromUtf8(name);
        return n;
    };
    // The children's names are trimmed; the nursery's own name is compared as it is stored.
    const std::vector<db::Nursery> nurseries = {nursery("Mókus "), nursery("Napsugár"), nursery("Katica")};
    const DashboardFigures f = computeDashboardFigures(
        registerOf(
            {{{}, {}, "Napsugár"}, {{}, {}, " Napsugár"}, {{}, {}, "Katica "}, {{}, {}, "Mókus"}, {}, {{}, {}, "  "}}),
        kMay31);
    // The percentage is of all six children, the two unassigned ones included: 2 of 6 is 33, 1 of
    // 6 is 17. The bar's fill is relative to the fullest nursery instead, so Katica gets 1 / 2 =
    // 0.5. "Mókus " keeps its trailing space and therefore misses the trimmed "Mókus". Rows come
    // with the largest count first.
    const std::vector<NurseryHeadcount> rows = nurseryHeadcounts(nurseries, f);
    const std::vector<NurseryHeadcount> expected = {
        {"Napsugár", 2, 33, 1.0}, {"Katica", 1, 17, 0.5}, {"Mókus ", 0, 0, 0.0}};
    EXPECT_EQ(rows, expected);

    // At most eight; with nobody assigned every bar is empty and every share 0.
    std::vector<db::Nursery> many;
    // The temporary byte array lives until the end of the full expression, long enough for the
    // helper to copy the text.
    for (int i = 0; i < 10; ++i) many.push_back(nursery(QStringLiteral("B%1").arg(i).toUtf8().constData()));
    const std::vector<NurseryHeadcount> empty = nurseryHeadcounts(many, computeDashboardFigures({}, kMay31));
    // Stops the test on a wrong size, since front() on an empty vector is undefined.
    ASSERT_EQ(empty.size(), 8u);
    EXPECT_EQ(empty.front().name, "B0");
    for (const NurseryHeadcount& row : empty) {
        EXPECT_EQ(row.percent, 0);
        // With no fullest nursery to divide by, the fill must be 0 and not NaN.
        EXPECT_EQ(row.fill, 0.0);
    }
}

// The stamps share one fixed-width format, so text order is time order. B and D are equal and keep
// their register order; C, the oldest of seven, drops out.
TEST(DashboardFigures, RecentlyChangedAreTheSixNewestTexts) {
    // Kept in a variable because the result consists of pointers to summaries, which a temporary
    // register would not outlive.
    const std::vector<ChildSummary> children = registerOf({
        {.updatedAt = "2025-03-01T08:00:00.000Z", .name = "A"},
        {.updatedAt = "2025-05-01T08:00:00.000Z", .name = "B"},
        {.updatedAt = "2024-12-31T23:59:59.999Z", .name = "C"},
        {.updatedAt = "2025-05-01T08:00:00.000Z", .name = "D"},
        {.updatedAt = "2025-04-01T08:00:00.000Z", .name = "E"},
        {.updatedAt = "2025-01-01T08:00:00.000Z", .name = "F"},
        {.updatedAt = "2025-06-01T08:00:00.000Z", .name = "G"},
    });
    QStringList names;
    for (const ChildSummary* c : recentlyChanged(children)) names << c->child.fullName;
    EXPECT_EQ(names.join(QString()).toStdString(), "GBDEAF");
    EXPECT_TRUE(recentlyChanged({}).empty());
}

// The letter is the first one after trimming, in upper case with its accent, or "?" for an empty
// name. A blank nursery name reads the same as a missing one.
TEST(DashboardFigures, RecentRowTexts) {
    struct Case {
        const char* name;
        std::optional<qint64> legacyId;
        std::optional<QString> nursery;
        const char* letter;
        const char* subline;
    } cases[] = {
        {"kiss anna", 12, "Napsugár", "K", "Ny.sz. #12  •  Napsugár"},
        {"  éva", {}, {}, "É", "Ny.sz. #-  •  Nincs kijelölt bölcsőde"},
        {"", 3, "  ", "?", "Ny.sz. #3  •  Nincs kijelölt bölcsőde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // front() is copied into a value here, since the register itself is gone after this
        // statement.
        ChildSummary s = registerOf({{.name = QString::fromUtf8(c.name), .legacyId = c.legacyId}}).front();
        s.assignedNurseryName = c.nursery;
        EXPECT_EQ(avatarLetter(s.child.fullName).toStdString(), c.letter);
        EXPECT_EQ(recentChildSubline(s).toStdString(), c.subline);
    }
}

// Covers a leap day and a one-digit day, which is written without a leading zero.
TEST(DashboardFigures, DatesOfTheHeader) {
    EXPECT_EQ(hungarianLongDate(QDate(2025, 12, 26)).toStdString(), "2025. december 26., péntek");
    EXPECT_EQ(hungarianLongDate(QDate(2024, 2, 29)).toStdString(), "2024. február 29., csütörtök");
    EXPECT_EQ(hungarianLongDate(QDate(2026, 6, 7)).toStdString(), "2026. június 7., vasárnap");

    // Computed with the machine's own time zone, so the test passes wherever it runs.
    const QString utc = QDateTime(QDate(2025, 12, 26), QTime(8, 30), Qt::UTC)
                            .toLocalTime()
                            .toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
    struct Case {
        QString stored, shown;
    } cases[] = {
        {"2025-12-26T08:30:00.000Z", utc},
        {"2025-12-26 09:15", "2025. 12. 26. 09:15"}, // no zone: already local
        {"tegnap este", "tegnap este"},
        {"2025-13-01T00:00:00Z", "2025-13-01T00:00:00Z"},
    };
    // Text that is no valid time, such as month 13, is shown unchanged instead of being dropped or
    // corrected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(formatUploadTime(c.stored), c.shown);
    }
}

// The bars count by the statistics' age groups on 31 May; the ring counts everybody.
TEST(DashboardFigures, AgesAroundTheReferenceDay) {
    struct Case {
        const char* name;
        std::optional<QString> birth;
        std::optional<QString> gender;
        int column; // -1: left out of the bars
        int sex;    // 0 boys, 1 girls, 2 not given
    } cases[] = {
        {"139 days", "2025-01-12", "fiú", -1, 0},
        {"140 days", "2025-01-11", "fiú", 0, 0},
        {"100 days", "2025-02-20", "lány", -1, 1},
        {"the day before the second birthday", "2023-06-01", "lány", 1, 1},
        {"on the second birthday", "2023-05-31", "Lány ", 2, 1},
        {"three years and a half", "2021-12-01", {}, 3, 2},
        {"four", "2021-05-31", "x", 4, 2},
        {"five", "2020-05-31", "FIÚ", 5, 0},
        {"born after the day", "2025-06-01", "fiú", -1, 0},
        {"no birth date", {}, "fiú", -1, 0},
        {"unreadable birth date", "2023-02-30", "fiú", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DashboardFigures f =
            computeDashboardFigures(registerOf({{"Felvételt nyert", c.gender, {}, c.birth}}), kMay31);
        // A child left out of the bars is still counted here.
        EXPECT_EQ(f.total, 1);
        AgeGroupTally expected;
        // For -1 the expected tally stays all zero. Comparing whole tallies also proves that
        // nothing landed in another column or row.
        if (c.column >= 0) {
            // Has to be a reference, or the 1 would go into a copy of the row.
            std::array<int, 6>& row = c.sex == 0 ? expected.boys : c.sex == 1 ? expected.girls : expected.notGiven;
            row[std::size_t(c.column)] = 1;
        }
        EXPECT_EQ(f.ageGroups, expected);
    }
}

// A chosen year wins over today's date; without one, today's year is used, even when its 31 May is
// still to come.
TEST(DashboardFigures, ReferenceDayIsMay31OfTheYearShown) {
    EXPECT_EQ(ageReferenceDay(2024, QDate(2026, 12, 27)), *HuDateTime::fromFields(2024, 5, 31, 0, 0, 0, 0, true));
    // All years: this year's 31 May, also in December when it lies in the past.
    EXPECT_EQ(ageReferenceDay(std::nullopt, QDate(2026, 12, 27)),
              *HuDateTime::fromFields(2026, 5, 31, 0, 0, 0, 0, true));
    EXPECT_EQ(ageReferenceDay(std::nullopt, QDate(2027, 1, 2)), *HuDateTime::fromFields(2027, 5, 31, 0, 0, 0, 0, true));
}
