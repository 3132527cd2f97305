/*
 * Covers the conversions between stored ISO texts, HuDateTime values and Hungarian display forms,
 * along with address and money handling. Many tests walk a table of inputs and expected results,
 * with SCOPED_TRACE naming the row that failed. parseIso is the common ground: other tests use it
 * to build values and to read results back. Values parsed with a zone are held in UTC, while those
 * without one count as local and depend on the system zone, which one fixture replaces for its
 * test.
 */
#include "core/utils/app_error.h"
#include "core/utils/hu_date_utils.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace nidora {
namespace {

// The money formatter groups digits with this character, which looks like a space but does not
// compare equal to one.
const QString nbsp(QChar(0x00A0));

// The members follow the argument order of HuDateTime::fromFields, and the tables fill them by
// position, so reordering them would silently shift the values.
struct Fields {
    int year, month, day, hour, minute, second, microsecond;
    bool utc;
};

// Non-fatal checks, so one run reports each part that differs.
void expectFields(const HuDateTime& v, const Fields& f) {
    EXPECT_EQ(v.year(), f.year);
    EXPECT_EQ(v.month(), f.month);
    EXPECT_EQ(v.day(), f.day);
    EXPECT_EQ(v.hour(), f.hour);
    EXPECT_EQ(v.minute(), f.minute);
    EXPECT_EQ(v.second(), f.second);
    EXPECT_EQ(v.microsecond(), f.microsecond);
    EXPECT_EQ(v.isUtc(), f.utc);
}

// A zone shifts the fields to UTC and sets the flag: 01:30 at +0230 becomes 23:00 the day before,
// and 23:59:59.999999 at -00:01 runs into the next year. Without a zone the fields stay as
// written. Fraction digits count from the left, so ",5" is 500000 microseconds and ".000001" is 1.
TEST(HuDateUtilsParseIso, AcceptedForms) {
    const struct {
        const char* text;
        Fields expected;
    } cases[] = {
        {"2024-03-05", {2024, 3, 5, 0, 0, 0, 0, false}},
        {"  2024-03-05 \n", {2024, 3, 5, 0, 0, 0, 0, false}},
        {"20240305", {2024, 3, 5, 0, 0, 0, 0, false}},
        {"2024-0305", {2024, 3, 5, 0, 0, 0, 0, false}},
        {"2024-03-05T08", {2024, 3, 5, 8, 0, 0, 0, false}},
        {"2024-03-05T0830", {2024, 3, 5, 8, 30, 0, 0, false}},
        {"2024-03-05 08:30:15", {2024, 3, 5, 8, 30, 15, 0, false}},
        {"20240305T083015", {2024, 3, 5, 8, 30, 15, 0, false}},
        {"2024-03-05T08:30:15.123Z", {2024, 3, 5, 8, 30, 15, 123000, true}},
        {"2024-03-05T08:30:15.123456Z", {2024, 3, 5, 8, 30, 15, 123456, true}},
        {"2024-03-05T08:30:15.000001Z", {2024, 3, 5, 8, 30, 15, 1, true}},
        {"2024-03-05T08:30:15,5z", {2024, 3, 5, 8, 30, 15, 500000, true}},
        {"2024-03-05T08:30:15.123456789Z", {2024, 3, 5, 8, 30, 15, 123456, true}}, // past the sixth digit ignored
        {"2024-03-05T08:30:15.5", {2024, 3, 5, 8, 30, 15, 500000, false}},
        {"2024-03-05T08:30:15 Z", {2024, 3, 5, 8, 30, 15, 0, true}},
        {"2024-03-05T08:30Z", {2024, 3, 5, 8, 30, 0, 0, true}},
        {"2024-03-05T08:30:15+02:00", {2024, 3, 5, 6, 30, 15, 0, true}},
        {"2024-03-05T08:30:15 +01:00", {2024, 3, 5, 7, 30, 15, 0, true}},
        {"2024-03-05T01:30:00+0230", {2024, 3, 4, 23, 0, 0, 0, true}},
        {"2024-03-05T23:30:00.25-01", {2024, 3, 6, 0, 30, 0, 250000, true}},
        {"2024-12-31T23:59:59.999999-00:01", {2025, 1, 1, 0, 0, 59, 999999, true}},
        {"2024-02-29", {2024, 2, 29, 0, 0, 0, 0, false}},
        {"2000-02-29", {2000, 2, 29, 0, 0, 0, 0, false}},
        {"+002024-03-05", {2024, 3, 5, 0, 0, 0, 0, false}},
        {"12345-01-01", {12345, 1, 1, 0, 0, 0, 0, false}},
        {"-0001-12-31", {-1, 12, 31, 0, 0, 0, 0, false}},
        {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, true}},
        {"1969-12-31T23:59:59.999999Z", {1969, 12, 31, 23, 59, 59, 999999, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = HuDateUtils::parseIso(QString::fromUtf8(c.text));
        // Dereferencing an empty optional is undefined, so a refused text ends the test here.
        ASSERT_TRUE(value.has_value());
        expectFields(*value, c.expected);
    }
}

// One blank may precede the zone, but two are refused, and so are a fraction mark without digits
// and a one-digit offset such as +2. The whole text must match, so junk after a valid value is not
// ignored.
TEST(HuDateUtilsParseIso, RefusedForms) {
    const char* cases[] = {
        "", "   ", "2024-3-5", "24-03-05", "123-03-05", "1234567-01-01", "05.03.2024", "2024. 03. 05.", "2024/03/05",
        "2024-03-05T",
        "2024-03-05Z", // a zone needs a time
        "2024-03-05T8:30", "2024-03-05T08:30:15.Z", "2024-03-05T08:30:15.123Zjunk", "2024-03-05T08:30:15+2",
        "2024-03-05T08:30:15  Z", "2024-03-05TT08", "2024-03-05x", "2024-03-05\n08:00", "abc",
        "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-03-05", // full-width digits
        // Fields out of range give none rather than a rolled-over date.
        "2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-03-00", "2024-03-05T24:00", "2024-03-05T12:60",
        "2024-03-05T12:00:60", "2024-03-05T12:00+24:00", "2024-03-05T12:00+01:60",
        "999999-01-01", // beyond the 100,000,000 days a timestamp may span
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(HuDateUtils::parseIso(QString::fromUtf8(text)).has_value());
    }
    // No text at all is treated like an unreadable one.
    EXPECT_FALSE(HuDateUtils::parseIso(std::nullopt).has_value());
}

// Three fraction digits suffice when the microseconds are a multiple of 1000: 6000 gives .006,
// while 456 needs .000456. A year below 0 or above 9999 gets a sign and six digits, as in +012345.
TEST(HuDateUtilsTimestamp, ThreeFractionDigitsOrSix) {
    const struct {
        Fields fields;
        const char* expected;
    } cases[] = {
        {{2024, 3, 5, 8, 30, 15, 123456, true}, "2024-03-05T08:30:15.123456Z"},
        {{2024, 3, 5, 8, 30, 15, 123000, true}, "2024-03-05T08:30:15.123Z"},
        {{2024, 3, 5, 8, 30, 15, 0, true}, "2024-03-05T08:30:15.000Z"},
        {{2024, 3, 5, 8, 30, 15, 456, true}, "2024-03-05T08:30:15.000456Z"},
        {{2024, 3, 5, 8, 30, 15, 100, true}, "2024-03-05T08:30:15.000100Z"},
        {{7, 1, 2, 3, 4, 5, 6000, true}, "0007-01-02T03:04:05.006Z"},
        {{12345, 1, 1, 0, 0, 0, 0, true}, "+012345-01-01T00:00:00.000Z"},
        {{-1, 12, 31, 23, 59, 59, 0, true}, "-000001-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto& f = c.fields;
        const auto value =
            HuDateTime::fromFields(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond, f.utc);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(HuDateUtils::toUtcIso(*value), QString::fromLatin1(c.expected));
        // What is written reads back as the same value.
        EXPECT_EQ(HuDateUtils::parseIso(QString::fromLatin1(c.expected)), value);
    }
}

TEST(HuDateUtilsTimestamp, InstantsBeforeTheEpoch) {
    using std::chrono::microseconds;
    // One microsecond before the epoch must round down into the previous second; rounding toward
    // zero would leave a negative fraction.
    EXPECT_EQ(HuDateUtils::toUtcIso(HuDateTime::fromInstant(HuDateTime::Instant(microseconds(-1)))),
              QStringLiteral("1969-12-31T23:59:59.999999Z"));
    // A default-constructed value stands for the epoch itself.
    EXPECT_EQ(HuDateUtils::toUtcIso(HuDateTime()), QStringLiteral("1970-01-01T00:00:00.000Z"));
}

TEST(HuDateUtilsTimestamp, NowIsUtcWithTheFixedPattern) {
    // The optional group lets the fraction have three or six digits, as the current microsecond
    // decides.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}([0-9]{3})?Z$"));
    // Read before nowUtcIso, so it is the earlier of the two. They are compared as parsed
    // instants, since their texts may differ in length.
    const QString before = HuDateUtils::toUtcIso(
        HuDateTime::fromInstant(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now())));
    const QString now = HuDateUtils::nowUtcIso();
    EXPECT_TRUE(pattern.match(now).hasMatch()) << now.toStdString();
    const auto parsed = HuDateUtils::parseIso(now);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->isUtc());
    // Same-length texts of one form compare in time order.
    EXPECT_LE(HuDateUtils::parseIso(before)->toInstant(), parsed->toInstant());
}

// Local values go through the system zone: set one with summer time for the test.
class HuDateUtilsLocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable and an empty one both read as empty here, so hadTz_ keeps them apart
        // for TearDown.
        saved_ = qgetenv("TZ");
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Budapest");
        // Makes the C library pick up the changed variable; local conversions may otherwise keep
        // using the old zone.
        tzset();
    }
    void TearDown() override {
        // Restores the absence of TZ too, since an empty TZ does not mean the same as none.
        if (hadTz_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray saved_;
    bool hadTz_ = false;
};

// Budapest is two hours ahead of UTC in July and one in January, so 12:00 becomes 10:00, while
// 00:30 on New Year's Day becomes 23:30 in the previous year.
TEST_F(HuDateUtilsLocalZone, LocalValueIsConvertedForTheTimestamp) {
    const auto summer = HuDateUtils::parseIso(QStringLiteral("2024-07-01T12:00:00.000250"));
    ASSERT_TRUE(summer.has_value());
    EXPECT_FALSE(summer->isUtc());
    EXPECT_EQ(HuDateUtils::toUtcIso(*summer), QStringLiteral("2024-07-01T10:00:00.000250Z"));
    const auto winter = HuDateUtils::parseIso(QStringLiteral("2024-01-01T00:30:00"));
    ASSERT_TRUE(winter.has_value());
    EXPECT_EQ(HuDateUtils::toUtcIso(*winter), QStringLiteral("2023-12-31T23:30:00.000Z"));
    // The stored date of a value keeps its own fields.
    EXPECT_EQ(HuDateUtils::toIso(*winter), QStringLiteral("2024-01-01"));
}

// No conversion to local time takes place: 23:30 UTC on 5 March stays that date even where the
// local day is already the 6th. A null QDateTime gives an empty text.
TEST(HuDateUtilsDates, ToIsoUsesTheValuesOwnFields) {
    EXPECT_EQ(HuDateUtils::toIso(*HuDateUtils::parseIso(QStringLiteral("2024-03-05T23:30:00Z"))),
              QStringLiteral("2024-03-05"));
    EXPECT_EQ(HuDateUtils::toIso(QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(HuDateUtils::toIso(QDateTime(QDate(2024, 12, 31), QTime(0, 0), Qt::LocalTime)),
              QStringLiteral("2024-12-31"));
    EXPECT_EQ(HuDateUtils::toIso(QDateTime(QDate(987, 1, 9), QTime(0, 0), Qt::UTC)), QStringLiteral("0987-01-09"));
    EXPECT_EQ(HuDateUtils::toIso(QDateTime()), QString());
}

TEST(HuDateUtilsDates, TodayIsTheLocalDate) {
    // Read first, so the date read on the next line can only be the same or later.
    const QString today = HuDateUtils::todayIso();
    const QDate now = QDate::currentDate();
    // Around midnight the two readings may straddle the change of day.
    EXPECT_TRUE(today == now.toString(QStringLiteral("yyyy-MM-dd")) ||
                today == now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")))
        << today.toStdString();
}

// Text that is no date comes back untouched, surrounding blanks included, whereas a readable one
// is trimmed and rewritten. With an offset the day is the UTC one: 23:30 at -02:00 is 01:30 on the
// 6th.
TEST(HuDateUtilsDates, FormatHu) {
    const struct {
        std::optional<QString> input;
        QString expected;
    } cases[] = {
        {std::nullopt, QString()},
        {QString(), QString()},
        {QStringLiteral("   "), QStringLiteral("   ")},
        {QStringLiteral("nem dátum"), QStringLiteral("nem dátum")},
        {QStringLiteral(" 2024-13-01 "), QStringLiteral(" 2024-13-01 ")},
        {QStringLiteral("2024-03-05"), QStringLiteral("2024. 03. 05.")},
        {QStringLiteral("  2024-03-05  "), QStringLiteral("2024. 03. 05.")},
        {QStringLiteral("2024-03-05T23:30:00Z"), QStringLiteral("2024. 03. 05.")},
        {QStringLiteral("2024-03-05T23:30:00.123456Z"), QStringLiteral("2024. 03. 05.")},
        {QStringLiteral("2024-03-05T23:30:00-02:00"), QStringLiteral("2024. 03. 06.")},
        {QStringLiteral("0987-01-09"), QStringLiteral("0987. 01. 09.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(HuDateUtils::formatHu(c.input), c.expected);
    }
}

// The readable flag tells whether the text has the form of a date, and a valid date whether such a
// day exists, so 2023-02-30 is readable with an invalid date. The year comes first and the
// separators must agree, which rules out 1990-05.20.
TEST(HuDateUtilsDates, ParseTypedDay) {
    const struct {
        const char* text;
        bool readable;
        QDate date; // invalid: no such day
    } cases[] = {
        {"1990. 05. 20.", true, QDate(1990, 5, 20)},
        {"1990.05.20", true, QDate(1990, 5, 20)},
        {"1990.05.20.", true, QDate(1990, 5, 20)},
        {" 1990. 5. 2 ", true, QDate(1990, 5, 2)},
        {"1990-05-20", true, QDate(1990, 5, 20)},
        {"19900520", true, QDate(1990, 5, 20)},
        {"2024. 02. 29.", true, QDate(2024, 2, 29)},
        {"2023-02-30", true, QDate()},
        {"2023. 13. 01.", true, QDate()},
        {"20230230", true, QDate()},
        {"", false, QDate()},
        {"1990", false, QDate()},
        {"1990. 05.", false, QDate()},
        {"1990-05.20", false, QDate()},
        {"199005201", false, QDate()},
        {"20. 05. 1990.", false, QDate()},
        {"1990-05-20T10:00", false, QDate()},
        {"tegnap", false, QDate()},
        {"\u0661\u0669\u0669\u0660-\u0660\u0665-\u0662\u0660", false, QDate()}, // other scripts' digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const HuDateUtils::TypedDay typed = HuDateUtils::parseTypedDay(QString::fromUtf8(c.text));
        EXPECT_EQ(typed.readable, c.readable);
        EXPECT_EQ(typed.date, c.date);
    }
}

TEST(HuDateUtilsDates, ExtractYear) {
    EXPECT_EQ(HuDateUtils::extractYear(QStringLiteral("2024-03-05")), 2024);
    EXPECT_EQ(HuDateUtils::extractYear(QStringLiteral("1999-12-31T23:59:59.999Z")), 1999);
    // 23:30 at -01:00 is 00:30 UTC on New Year's Day, hence the later year.
    EXPECT_EQ(HuDateUtils::extractYear(QStringLiteral("2024-12-31T23:30:00-01:00")), 2025);
    EXPECT_EQ(HuDateUtils::extractYear(QStringLiteral("tavaly")), std::nullopt);
    EXPECT_EQ(HuDateUtils::extractYear(QString()), std::nullopt);
    EXPECT_EQ(HuDateUtils::extractYear(std::nullopt), std::nullopt);
}

// A city needs exactly four digits and at least one blank in front of it, and runs up to the
// comma. Without a comma the whole rest counts, street included, with its inner blanks kept. An
// empty name before the comma gives none.
TEST(HuDateUtilsAddress, ExtractCity) {
    const struct {
        std::optional<QString> address;
        std::optional<QString> city;
    } cases[] = {
        {QStringLiteral("1234 Budapest, Fő utca 1."), QStringLiteral("Budapest")},
        {QStringLiteral("  7621 Pécs ,Király u. 5.  "), QStringLiteral("Pécs")},
        {QStringLiteral("2000 Szentendre"), QStringLiteral("Szentendre")},
        {QStringLiteral("2000    Szentendre   Dózsa György út 2"), QStringLiteral("Szentendre   Dózsa György út 2")},
        {QStringLiteral("2000\tSzentendre"), QStringLiteral("Szentendre")},
        {QStringLiteral("12345 Budapest, Fő utca 1."), std::nullopt},
        {QStringLiteral("Budapest, Fő utca 1."), std::nullopt},
        {QStringLiteral("1234Budapest, Fő utca 1."), std::nullopt},
        {QStringLiteral("1234 , Fő utca 1."), std::nullopt},
        {QStringLiteral("1234  , Fő utca 1."), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(HuDateUtils::extractCity(c.address), c.city);
    }
}

// At most two decimals remain, trailing zeros are dropped and halves go up in size. 1.005 is
// stored slightly below its written value, yet must give 1,01, so rounding the exact binary value
// is not enough. A carry can add a group, as when 999.995 becomes 1 000, and an amount that rounds
// to zero loses its minus sign.
TEST(HuDateUtilsMoney, FormatCurrency) {
    const struct {
        double amount;
        QString expected;
    } cases[] = {
        {1234567.891, QStringLiteral("1") + nbsp + QStringLiteral("234") + nbsp + QStringLiteral("567,89")},
        {1000, QStringLiteral("1") + nbsp + QStringLiteral("000")},
        {12.5, QStringLiteral("12,5")},
        {0, QStringLiteral("0")},
        {-0.0, QStringLiteral("0")},
        {-0.001, QStringLiteral("0")},
        {0.004, QStringLiteral("0")},
        {0.5, QStringLiteral("0,5")},
        {100, QStringLiteral("100")},
        {999999, QStringLiteral("999") + nbsp + QStringLiteral("999")},
        {1000000, QStringLiteral("1") + nbsp + QStringLiteral("000") + nbsp + QStringLiteral("000")},
        {12.3456, QStringLiteral("12,35")},
        {12.10, QStringLiteral("12,1")},
        {0.1 + 0.2, QStringLiteral("0,3")},
        {0.125, QStringLiteral("0,13")},
        {1.005, QStringLiteral("1,01")},
        {999.995, QStringLiteral("1") + nbsp + QStringLiteral("000")},
        {-1234.5, QStringLiteral("-1") + nbsp + QStringLiteral("234,5")},
        {-999.999, QStringLiteral("-1") + nbsp + QStringLiteral("000")},
        {2e15, QStringLiteral("2") + nbsp + QStringLiteral("000") + nbsp + QStringLiteral("000") + nbsp +
                   QStringLiteral("000") + nbsp + QStringLiteral("000") + nbsp + QStringLiteral("000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const QString text = HuDateUtils::formatCurrency(c.amount);
        EXPECT_EQ(text, c.expected);
        // An ordinary space would let a line break split the amount.
        EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    }
}

TEST(HuDateUtilsMoney, RoundHu5HalvesGoAwayFromZero) {
    const struct {
        double amount;
        qint64 expected;
    } cases[] = {
        {12.5, 15},
        {12.4, 10},
        {7.5, 10},
        {2.5, 5},
        {-12.5, -15},
        {0, 0},
        {-2.5, -5},
        {-7.5, -10},
        {2.4999, 0},
        {12.6, 15},
        {17.4, 15},
        {-0.1, 0},
        {1234567.5, 1234570},
        {1e12 + 2.5, 1000000000005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(HuDateUtils::roundHu5(c.amount), c.expected);
    }
}

// NaN, the infinities and amounts beyond about 9.2e18 have no qint64 equivalent, and converting
// them would be undefined, so an error is raised instead.
TEST(HuDateUtilsMoney, RoundHu5RefusesNonFiniteAndHugeAmounts) {
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300, -1e19};
    for (double amount : cases) {
        SCOPED_TRACE(amount);
        EXPECT_THROW(HuDateUtils::roundHu5(amount), AppError);
    }
}

} // namespace
} // namespace nidora
