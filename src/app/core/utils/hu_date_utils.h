#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace nidora {

// A calendar date and time of day to the microsecond, either UTC or local wall-clock time.
// QDateTime keeps only milliseconds, but stored timestamps carry microseconds, so they are
// parsed into and written from this type; nothing below the microsecond is kept.
// Proleptic Gregorian calendar with a year 0, like the ISO texts it comes from; parsed values
// lie within 100,000,000 days of 1970-01-01.
class HuDateTime {
public:
    using Instant = std::chrono::sys_time<std::chrono::microseconds>;

    HuDateTime() = default; // 1970-01-01T00:00:00.000Z

    // None when a field is out of its range (month 13, 30 February, hour 24, second 60, ...).
    static std::optional<HuDateTime> fromFields(int year, int month, int day, int hour, int minute, int second,
                                                int microsecond, bool utc);
    static HuDateTime fromInstant(Instant instant); // a UTC value

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int microsecond() const; // within the second, 0 to 999999
    bool isUtc() const { return utc_; }

    // The same instant as a UTC value; a local value goes through the system time zone.
    HuDateTime toUtc() const;
    Instant toInstant() const;
    // Drops the part below the millisecond. Qt::UTC or Qt::LocalTime as the value is.
    QDateTime toQDateTime() const;

    friend bool operator==(const HuDateTime&, const HuDateTime&) = default;

private:
    HuDateTime(qint64 fieldMicros, bool utc) : fieldMicros_(fieldMicros), utc_(utc) {}
    friend class HuDateUtils;

    qint64 fieldMicros_ = 0; // the fields, read as microseconds since 1970-01-01T00:00 on the same clock
    bool utc_ = true;
};

// Hungarian date, timestamp and money texts. Stored dates "yyyy-MM-dd", display dates
// "yyyy. MM. dd.", timestamps "yyyy-MM-ddTHH:mm:ss.mmm[uuu]Z" in UTC. Built byte by byte, not
// through QLocale, so the output does not depend on the Qt version's locale data.
class HuDateUtils {
public:
    // The current instant as a UTC timestamp, to the microsecond.
    static QString nowUtcIso();
    // Today's local date as a stored date.
    static QString todayIso();

    // The value's own calendar date as a stored date: nothing is converted between zones.
    static QString toIso(const HuDateTime& value);
    static QString toIso(const QDateTime& value); // empty for an invalid value
    // The value converted to UTC in timestamp form: three fraction digits, six when the part
    // below the millisecond is not zero. Years outside 0..9999 are written with a sign and six digits.
    static QString toUtcIso(const HuDateTime& value);

    // ISO 8601 as read by the timestamp and date columns: "[+-]yyyy[yy]-MM-dd", dashes optional,
    // then optionally " " or "T" and HH[:mm[:ss[.fraction]]] (colons optional) and a zone "Z"
    // or +HH[:mm], optionally after one space. The text is trimmed first. A value with a zone is
    // UTC, one without is local. Fraction digits past the sixth are ignored. None for anything
    // else, including fields out of range; never throws.
    static std::optional<HuDateTime> parseIso(const std::optional<QString>& text);

    // A day as a user types it: "yyyy. MM. dd." (the spaces and the closing dot optional, month and
    // day of one or two digits), "yyyy-MM-dd" or "yyyyMMdd", after trimming. `readable` when the
    // text has one of these forms; `date` is valid only when its fields make a real calendar day.
    struct TypedDay {
        bool readable = false;
        QDate date;
    };
    static TypedDay parseTypedDay(const QString& text);

    // "yyyy. MM. dd." of the parsed value's own fields; an unreadable text comes back unchanged,
    // a missing one as the empty text.
    static QString formatHu(const std::optional<QString>& text);
    static std::optional<int> extractYear(const std::optional<QString>& text);
    // The city of "1234 City, street ...": the text after a four-digit postal code up to the first comma.
    static std::optional<QString> extractCity(const std::optional<QString>& address);

    // "#,##0.##" with Hungarian symbols: U+00A0 between groups of three, decimal comma, at most two
    // decimals without trailing zeros. A third decimal rounds half away from zero on the number's
    // shortest decimal form (1.005 gives "1,01").
    static QString formatCurrency(double amount);
    // Nearest multiple of 5, halves away from zero. Throws nidora::AppError for a value that is not
    // finite or whose result does not fit a 64-bit integer.
    static qint64 roundHu5(double amount);
};

} // namespace nidora
