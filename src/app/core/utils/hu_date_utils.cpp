/*
 * Turns stored and typed date texts into microsecond counts and back, and writes money amounts as
 * Hungarian text. A parsed text goes from parseIso to fromFields, which checks the fields and
 * packs them into one signed count since 1970; the getters unpack that count through floorDiv and
 * civilFromDays, and the HuDateTime writers build on the getters. The count is on the value's own
 * clock, so a local value is no instant until it has passed toUtc, which toInstant and toUtcIso
 * call themselves. The only shared state is the compiled patterns, built on first use.
 */
#include "core/utils/hu_date_utils.h"

#include "core/utils/app_error.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace nidora {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
// At this bound a count is 8.64e18 microseconds, under the qint64 limit of about 9.22e18, so a
// time of day and a zone offset still fit on top.
constexpr qint64 kMaxDays = 100'000'000; // the range a timestamp text may name
// QDate counts in Julian day numbers; adding this one, which belongs to 1970-01-01, turns a day
// count into a QDate.
constexpr qint64 kUnixEpochJulianDay = 2'440'588;

// Rounds toward minus infinity, where C++ division rounds toward zero. For -1 second and 86400 the
// plain quotient is 0; stepping down to -1 gives the day before 1970 and leaves a rest of 86399
// instead of a negative one.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 exists).
qint64 daysFromCivil(qint64 y, int m, int d) {
    // Years run from March here, so January and February count to the year before and the leap day
    // falls at the end, where it shifts no other month.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day of the March-based year from 0: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 =
    // 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself era is 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil, through the same 400-year eras and March-based years.
Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps day 146096, the 29
    // February that closes an era, in year 399: 146096 - 100 + 4 - 1 = 145999, while 146000 would
    // already give 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year they were moved out of.
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeap(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; fromFields tests it first.
int daysInMonth(qint64 y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Callers pass values that are not negative and write the sign themselves, so the width counts
// digits alone. A longer number is not cut.
QString padded(qint64 value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// "yyyy" of the date patterns: at least four digits, a minus for years before 0.
QString yearText(qint64 year) {
    return year < 0 ? QLatin1Char('-') + padded(-year, 4) : padded(year, 4);
}

QString dateText(const HuDateTime& v, const QString& separator, const QString& tail) {
    return yearText(v.year()) + separator + padded(v.month(), 2) + separator + padded(v.day(), 2) + tail;
}

// Group 1 is the signed year, 2 and 3 month and day, 4 to 6 the time, 7 the fraction, 8 the whole
// zone, 9 to 11 the sign, hours and minutes of an offset, unset for Z. Without dashes the year
// first takes six digits and then gives back: 20240115 ends as 2024, 01, 15.
const QRegularExpression& isoPattern() {
    // [0-9], not \d: Qt's \d also takes non-ASCII digits.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?\\z"));
    return re;
}

// A group that took no part reads as 0, so "2024-05-01T10" means 10:00:00.
int capturedInt(const QRegularExpressionMatch& m, int group) {
    return m.hasCaptured(group) ? m.capturedView(group).toInt() : 0;
}

} // namespace

// ---- HuDateTime ----

std::optional<HuDateTime> HuDateTime::fromFields(int year, int month, int day, int hour, int minute, int second,
                                                 int microsecond, bool utc) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    if (microsecond < 0 || microsecond >= kMicrosPerSecond) return std::nullopt;
    const qint64 days = daysFromCivil(year, month, day);
    // Tested before the multiplication below, which a far-off year would otherwise overflow.
    if (days < -kMaxDays || days > kMaxDays) return std::nullopt;
    const qint64 micros =
        days * kMicrosPerDay + ((qint64(hour) * 60 + minute) * 60 + second) * kMicrosPerSecond + microsecond;
    return HuDateTime(micros, utc);
}

HuDateTime HuDateTime::fromInstant(Instant instant) {
    return HuDateTime(instant.time_since_epoch().count(), true);
}

int HuDateTime::year() const {
    return int(civilFromDays(floorDiv(fieldMicros_, kMicrosPerDay)).year);
}
int HuDateTime::month() const {
    return civilFromDays(floorDiv(fieldMicros_, kMicrosPerDay)).month;
}
int HuDateTime::day() const {
    return civilFromDays(floorDiv(fieldMicros_, kMicrosPerDay)).day;
}

// The rest after whole days is never negative, so times before 1970 read normally: a count of -1
// is 1969-12-31 23:59:59.999999.
int HuDateTime::hour() const {
    return int((fieldMicros_ - floorDiv(fieldMicros_, kMicrosPerDay) * kMicrosPerDay) / (3600 * kMicrosPerSecond));
}
int HuDateTime::minute() const {
    return int((fieldMicros_ - floorDiv(fieldMicros_, 3600 * kMicrosPerSecond) * 3600 * kMicrosPerSecond) /
               (60 * kMicrosPerSecond));
}
int HuDateTime::second() const {
    return int((fieldMicros_ - floorDiv(fieldMicros_, 60 * kMicrosPerSecond) * 60 * kMicrosPerSecond) /
               kMicrosPerSecond);
}
int HuDateTime::microsecond() const {
    return int(fieldMicros_ - floorDiv(fieldMicros_, kMicrosPerSecond) * kMicrosPerSecond);
}

HuDateTime HuDateTime::toUtc() const {
    if (utc_) return *this;
    // Whole seconds through the system zone; the fraction does not depend on the zone.
    const qint64 wholeSeconds = floorDiv(fieldMicros_, kMicrosPerSecond);
    const qint64 days = floorDiv(wholeSeconds, 86'400);
    // The fields are read as wall-clock time in the system zone; QDateTime settles a time that a
    // clock change skips or repeats.
    const QDateTime local(QDate::fromJulianDay(days + kUnixEpochJulianDay),
                          QTime(0, 0).addSecs(int(wholeSeconds - days * 86'400)), Qt::LocalTime);
    const qint64 utcSeconds = local.toSecsSinceEpoch();
    // Both parts were rounded down, so they add up again: -250000 microseconds is second -1 plus
    // 750000.
    return HuDateTime(utcSeconds * kMicrosPerSecond + microsecond(), true);
}

HuDateTime::Instant HuDateTime::toInstant() const {
    return Instant(std::chrono::microseconds(toUtc().fieldMicros_));
}

// The fields are carried over unconverted; the time spec alone tells which clock they are on.
QDateTime HuDateTime::toQDateTime() const {
    const qint64 days = floorDiv(fieldMicros_, kMicrosPerDay);
    const qint64 msOfDay = (fieldMicros_ - days * kMicrosPerDay) / 1000;
    return QDateTime(QDate::fromJulianDay(days + kUnixEpochJulianDay), QTime::fromMSecsSinceStartOfDay(int(msOfDay)),
                     utc_ ? Qt::UTC : Qt::LocalTime);
}

// ---- HuDateUtils ----

QString HuDateUtils::nowUtcIso() {
    // The system clock may tick finer than a microsecond, which does not convert to Instant
    // without explicit rounding.
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    return toUtcIso(HuDateTime::fromInstant(now));
}

QString HuDateUtils::todayIso() {
    const QDate today = QDate::currentDate();
    return yearText(today.year()) + QLatin1Char('-') + padded(today.month(), 2) + QLatin1Char('-') +
           padded(today.day(), 2);
}

QString HuDateUtils::toIso(const HuDateTime& value) {
    return dateText(value, QStringLiteral("-"), QString());
}

QString HuDateUtils::toIso(const QDateTime& value) {
    if (!value.isValid()) return {};
    const QDate d = value.date();
    // QDate has no year 0: its year -1 is the ISO year 0.
    const int isoYear = d.year() < 0 ? d.year() + 1 : d.year();
    return yearText(isoYear) + QLatin1Char('-') + padded(d.month(), 2) + QLatin1Char('-') + padded(d.day(), 2);
}

QString HuDateUtils::toUtcIso(const HuDateTime& value) {
    const HuDateTime utc = value.toUtc();
    const int y = utc.year();
    // The wide form keeps its six digits beside the sign: 12024 gives "+012024", -44 gives
    // "-000044".
    const QString year = (y >= 0 && y <= 9999)
                             ? padded(y, 4)
                             : (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + padded(std::abs(qint64(y)), 6);
    const int micro = utc.microsecond();
    QString fraction = padded(micro / 1000, 3);
    // 120000 microseconds give "120", 120050 give "120050".
    if (micro % 1000 != 0) fraction += padded(micro % 1000, 3);
    return year + QLatin1Char('-') + padded(utc.month(), 2) + QLatin1Char('-') + padded(utc.day(), 2) +
           QLatin1Char('T') + padded(utc.hour(), 2) + QLatin1Char(':') + padded(utc.minute(), 2) + QLatin1Char(':') +
           padded(utc.second(), 2) + QLatin1Char('.') + fraction + QLatin1Char('Z');
}

std::optional<HuDateTime> HuDateUtils::parseIso(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // The stored form "yyyy-MM-dd" is nearly every text read; reading it without the pattern makes
    // the statistics over the whole register several times faster. Same result as the pattern.
    if (text->size() == 10 && text->at(4) == u'-' && text->at(7) == u'-') {
        const QChar* c = text->constData();
        int digits[8];
        int n = 0;
        // The eight digit positions, skipping the dashes. Another character leaves n below 8, and
        // the text goes on to the pattern.
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            const char16_t u = c[i].unicode();
            if (u < u'0' || u > u'9') break;
            digits[n++] = u - u'0';
        }
        if (n == 8)
            return HuDateTime::fromFields(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                                          digits[4] * 10 + digits[5], digits[6] * 10 + digits[7], 0, 0, 0, 0, false);
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QRegularExpressionMatch m = isoPattern().match(trimmed);
    if (!m.hasMatch()) return std::nullopt;

    int microsecond = 0;
    if (m.hasCaptured(7)) {
        const QStringView digits = m.capturedView(7);
        // The digits are filled up with zeros on the right to six: ".5" is 500000 microseconds,
        // ".1234567" is 123456.
        for (int i = 0; i < 6; ++i)
            microsecond = microsecond * 10 + (i < digits.size() ? digits.at(i).unicode() - u'0' : 0);
    }
    const bool hasZone = m.hasCaptured(8);
    // The fields are checked as written, before an offset moves them, so hour 24 is refused
    // whatever the zone.
    std::optional<HuDateTime> value =
        HuDateTime::fromFields(m.capturedView(1).toInt(), capturedInt(m, 2), capturedInt(m, 3), capturedInt(m, 4),
                               capturedInt(m, 5), capturedInt(m, 6), microsecond, hasZone);
    if (!value) return std::nullopt;
    if (m.hasCaptured(9)) {
        const int offsetHours = capturedInt(m, 10);
        const int offsetMinutes = capturedInt(m, 11);
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        const qint64 offset = (qint64(offsetHours) * 60 + offsetMinutes) * 60 * kMicrosPerSecond;
        // An offset says how far the written clock is ahead of UTC, so it is taken off:
        // 10:00+02:00 becomes 08:00, 10:00-02:00 becomes 12:00.
        const qint64 shifted = value->fieldMicros_ - (m.capturedView(9) == u"-" ? -offset : offset);
        // The shift can carry a value over the bound that fromFields had checked.
        if (std::abs(floorDiv(shifted, kMicrosPerDay)) > kMaxDays) return std::nullopt;
        value = HuDateTime(shifted, true);
    }
    return value;
}

// Keeps a wrong form apart from a wrong day: "2024-02-30" is readable with an invalid date, a word
// is not readable at all.
HuDateUtils::TypedDay HuDateUtils::parseTypedDay(const QString& text) {
    // ASCII digits only: \d would also take the digits of other scripts.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})(?:\\s*\\.\\s*([0-9]{1,2})\\s*\\.\\s*([0-9]{1,2})\\s*\\.?"
                       "|-([0-9]{1,2})-([0-9]{1,2})|([0-9]{2})([0-9]{2}))$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return {};
    // Each of the three forms has its own month group, with the day in the group after it.
    const int first = m.hasCaptured(2) ? 2 : m.hasCaptured(4) ? 4 : 6;
    TypedDay typed;
    typed.readable = true;
    // A 30 February or a month 13 gives an invalid QDate.
    typed.date = QDate(m.capturedView(1).toInt(), m.capturedView(first).toInt(), m.capturedView(first + 1).toInt());
    return typed;
}

// A text with an offset shows its UTC day: "2024-05-01T00:30+02:00" gives "2024. 04. 30.".
QString HuDateUtils::formatHu(const std::optional<QString>& text) {
    if (!text) return {};
    const std::optional<HuDateTime> value = parseIso(text);
    if (!value) return *text;
    return dateText(*value, QStringLiteral(". "), QStringLiteral("."));
}

std::optional<int> HuDateUtils::extractYear(const std::optional<QString>& text) {
    const std::optional<HuDateTime> value = parseIso(text);
    if (!value) return std::nullopt;
    return value->year();
}

std::optional<QString> HuDateUtils::extractCity(const std::optional<QString>& address) {
    const QString trimmed = address.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}\\s+([^,]+)"));
    const QRegularExpressionMatch m = re.match(trimmed);
    if (!m.hasMatch()) return std::nullopt;
    const QString city = m.captured(1).trimmed();
    // Two blanks before a comma, as in "1234  , x", let the pattern capture a lone blank.
    if (city.isEmpty()) return std::nullopt;
    return city;
}

QString HuDateUtils::formatCurrency(double amount) {
    if (std::isnan(amount)) return QStringLiteral("NaN");
    if (std::isinf(amount)) return amount < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");

    // The shortest decimal form that reads back as the same double, so 0.125 and 1.005 round
    // as written rather than by their binary approximation.
    char buffer[400];
    // The sign is dropped here and put back at the end. Even the 309 integer digits of the largest
    // double fit the buffer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(amount), std::chars_format::fixed);
    if (ec != std::errc()) return QString::number(amount);
    const std::string text(buffer, end);
    const auto point = text.find('.');
    std::string digits = text.substr(0, point); // integer part, then two decimals
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // Only the third decimal decides. For 1.005 it is 5, so the digits "100" become "101".
    const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
    fraction.resize(2, '0');
    digits += fraction;
    if (roundUp) {
        // Carries through trailing nines. 9.995 gives "999", which turns to "000" and gets a
        // leading 1: "1000" is 10 with decimals 00.
        qsizetype i = qsizetype(digits.size()) - 1;
        for (; i >= 0 && digits[size_t(i)] == '9'; --i) digits[size_t(i)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[size_t(i)];
    }
    std::string integer = digits.substr(0, digits.size() - 2);
    fraction = digits.substr(digits.size() - 2);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const size_t firstNonZero = integer.find_first_not_of('0');
    integer = firstNonZero == std::string::npos ? std::string("0") : integer.substr(firstNonZero);

    QString result;
    // No "-0" for a negative amount that rounds to zero.
    if (amount < 0 && (integer != "0" || !fraction.empty())) result += QLatin1Char('-');
    for (size_t i = 0; i < integer.size(); ++i) {
        // A space goes in where the digits left are a multiple of three: in 1234567 before the 2
        // and the 5.
        if (i > 0 && (integer.size() - i) % 3 == 0) result += QChar(0x00A0);
        result += QLatin1Char(integer[i]);
    }
    if (!fraction.empty())
        result += QLatin1Char(',') + QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));
    return result;
}

qint64 HuDateUtils::roundHu5(double amount) {
    // Must come first: a NaN would pass the limit test below, because comparisons with it are
    // false.
    if (!std::isfinite(amount)) throw AppError(QStringLiteral("Az összeg nem kerekíthető: nem véges szám."));
    // Halves go away from zero: 12.5 is 2.5 steps, rounded to 3, so 15; -12.5 gives -15.
    const double steps = std::round(amount / 5.0);
    constexpr double limit = double(std::numeric_limits<qint64>::max() / 5);
    // The limit may have been rounded up on its way to double. Doubles of this size lie 256 apart,
    // so a smaller one is still under the exact quotient, and neither the cast nor the
    // multiplication overflows.
    if (std::fabs(steps) >= limit) throw AppError(QStringLiteral("Az összeg túl nagy a kerekítéshez."));
    return qint64(steps) * 5;
}

} // namespace nidora
