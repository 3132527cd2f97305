/*
 * Cleans loosely typed source values into text, whole numbers and ISO dates, and builds the import
 * preview from tabular rows. The header row is normalised first and each field is tied to a column
 * once; every later row is then read through that fixed mapping. A value that cannot be read
 * becomes an empty optional instead of an error. Skipped rows and unreadable dates leave a notice
 * in the bundle, and only a header without a name column stops the import with an exception.
 */
#include "core/import/import_mapping.h"

#include "core/import/import_errors.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace nidora::import {

namespace {

// Joins several lambdas into one callable, so that std::visit can choose the one for the type the
// value holds.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} take its template arguments from the lambdas it is given.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// 2^63: the first double outside qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. Infinity and NaN have no whole number
// and give no value.
std::optional<qint64> roundHalfAway(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    const double r = std::round(d);
    // The bounds differ on purpose: -2^63 fits into qint64, while 2^63 does not. Casting a double
    // outside the range would be undefined behaviour.
    if (r >= kInt64Limit || r < -kInt64Limit) return std::nullopt;
    return static_cast<qint64>(r);
}

} // namespace

QString sourceText(const ImportSourceValue& value) {
    return std::visit(Overloaded{
                          [](std::monostate) { return QString(); },
                          [](const QString& s) { return s; },
                          [](qint64 i) { return QString::number(i); },
                          [](double d) {
                              // A whole double is written as an integer, so 1234567.0 becomes
                              // 1234567 without a fraction or an exponent. The size check keeps
                              // the cast within qint64.
                              if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < kInt64Limit)
                                  return QString::number(static_cast<qint64>(d));
                              // Uses the fewest digits that still read back as the same double, so
                              // 0.1 stays 0.1.
                              return QString::number(d, 'g', QLocale::FloatingPointShortest);
                          },
                          [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); },
                      },
                      value);
}

// A result is never an empty string: missing, empty and blank values all come back as no value, so
// callers need only one test.
std::optional<QString> cleanStr(const ImportSourceValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    QString text = sourceText(value);
    // No-break and em spaces become ordinary spaces inside the text as well as at its ends.
    text.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x2003), QLatin1Char(' '));
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Integers pass unchanged, doubles are rounded, and everything else is read from its text. A bool
// becomes "true" or "false", matches neither pattern and gives no value.
std::optional<qint64> cleanInt(const ImportSourceValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    if (const auto* i = std::get_if<qint64>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return roundHalfAway(*d);
    QString text = sourceText(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Whole numbers take their own path because a double is exact only up to 2^53;
    // 9007199254740993 would lose its last digit there.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (ok) return v;
        return std::nullopt; // a whole number beyond 64 bits
    }
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return roundHalfAway(d);
}

std::optional<QString> normalizeDate(const ImportSourceValue& value) {
    const std::optional<QString> text = cleanStr(value);
    if (!text) return std::nullopt;
    bool isNumber = false;
    const double serial = text->toDouble(&isNumber);
    // Reads a spreadsheet day number, counted from 30 December 1899: 45292 gives 2024-01-01, and
    // the floor drops a time of day, as in 45292.75. The limits keep a bare year such as 2015 from
    // being taken for a day count.
    if (isNumber && serial > 20000 && serial < 80000) {
        const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(serial)));
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    // Both patterns are anchored only at the start, so a time after the date is ignored. "2015. 3.
    // 1." matches the dotted one and comes out as 2015-03-01.
    static const QRegularExpression dashed(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})"));
    static const QRegularExpression dotted(QStringLiteral("^(\\d{4})\\.\\s*(\\d{1,2})\\.\\s*(\\d{1,2})\\.?"));
    QRegularExpressionMatch m = dashed.match(*text);
    if (!m.hasMatch()) m = dotted.match(*text);
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    // A month 13 or a 30 February would be stored and break every age and date shown later.
    if (!QDate::isValid(year, month, day)) return std::nullopt;
    return QStringLiteral("%1-%2-%3")
        .arg(m.captured(1))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Brings headers to the form the aliases are written in: "Születési  idő" becomes "szuletesi ido".
// Lower case comes first because the accent list has small letters only.
QString normHeader(const QString& header) {
    QString s = header.trimmed().toLower();
    // The two strings are matched by position, so a letter added to one needs its partner at the
    // same place in the other.
    static const QString from = QStringLiteral("áéíóöőúüű");
    static const QString to = QStringLiteral("aeiooouuu");
    for (qsizetype i = 0; i < s.size(); ++i) {
        const qsizetype k = from.indexOf(s[i]);
        if (k >= 0) s[i] = to[k];
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    s.replace(spaces, QStringLiteral(" "));
    return s;
}

// Exact matches are tried for all aliases before any partial one. With the headers "szuletesi
// neve" and "nev", the alias "nev" finds the second column, although the first contains it too. In
// both passes an earlier alias outranks an earlier column; -1 means no match.
int findColumn(const QStringList& headers, const QStringList& aliases) {
    for (const QString& alias : aliases) {
        const qsizetype i = headers.indexOf(alias);
        if (i >= 0) return int(i);
    }
    for (const QString& alias : aliases)
        for (qsizetype i = 0; i < headers.size(); ++i)
            if (headers[i].contains(alias)) return int(i);
    return -1;
}

namespace {

// The values index both the alias table and the column array, so a new field goes before
// FieldCount and needs its alias list at the same position.
enum Field {
    FullName,
    BirthName,
    Gender,
    MothersName,
    Taj,
    BirthPlace,
    BirthDate,
    PostalCode,
    City,
    Street,
    HouseNumber,
    TemporaryAddress,
    Citizenship,
    Status,
    RegisteredDate,
    PlannedStartDate,
    AssignedNursery,
    GuardianName,
    GuardianRelationship,
    GuardianPhone,
    GuardianEmail,
    FieldCount
};

// Aliases must already be in the form normHeader produces; one with an accent or a capital letter
// would never match. Their order within a list is their priority.
const QStringList& aliasesOf(int field) {
    static const QStringList table[FieldCount] = {
        {"gyermek neve", "gy_neve", "full_name", "nev", "gyermek"},
        {"szuletesi neve", "gy_szulnev", "birth_name"},
        {"neme", "nem", "gy_neme", "gender"},
        {"anyja neve", "gy_anyja", "mothers_name"},
        {"taj", "gy_taj"},
        {"szuletesi hely", "gy_szulhely", "birth_place"},
        {"szuletesi ido", "szuletesi datum", "gy_szulido", "birth_date"},
        {"irsz", "iranyitoszam", "gy_irsz", "postal_code"},
        {"varos", "helyseg", "telepules", "gy_helyseg", "city"},
        {"utca", "kozterulet", "gy_utca", "street"},
        {"hazszam", "gy_hazszam", "house_number"},
        {"tartozkodasi hely", "gy_tarthely", "temporary_address"},
        {"allampolgarsag", "gy_allamp", "citizenship"},
        {"statusz", "g_statusz", "status"},
        {"nyilvantartasba vetel", "nyido", "registered_date"},
        {"tervezett kezdes", "ellatas kezdete", "tervf_ido"},
        {"bolcsode", "kijelolt bolcsode", "nursery"},
        {"torvenyes kepviselo", "kepviselo", "szulo", "tk_neve"},
        {"kepviselo jogcime", "jogcim", "tk_jogc"},
        {"telefon", "tel", "tk_tel"},
        {"e-mail", "email", "tk_email"},
    };
    return table[field];
}

} // namespace

ImportPreviewBundle bundleFromTabularRows(const QString& fileName, const QString& sourceLabel,
                                          const std::vector<TabularRow>& rows) {
    ImportPreviewBundle bundle;
    bundle.fileName = fileName;
    bundle.sourceLabel = sourceLabel;
    // Must come before the header is read, since front() on an empty vector is undefined; it also
    // keeps the size minus one below from wrapping around.
    if (rows.empty()) return bundle;

    const QStringList& rawHeaders = rows.front().cells;
    QStringList headers;
    headers.reserve(rawHeaders.size());
    for (const QString& h : rawHeaders) headers.push_back(normHeader(h));
    int column[FieldCount];
    for (int f = 0; f < FieldCount; ++f) column[f] = findColumn(headers, aliasesOf(f));
    // The name is the one column that is required. Any other field may stay at -1, and `cell` then
    // gives no value for it in every row.
    if (column[FullName] < 0)
        throw ImportFormatError(
            QStringLiteral("Nem található \"Gyermek neve\" (vagy \"Gy_neve\" / \"Név\") oszlop a fejlécben."));

    bundle.childRecords.reserve(rows.size() - 1);
    for (size_t r = 1; r < rows.size(); ++r) {
        const TabularRow& row = rows[r];
        // A row shorter than the header is accepted: the cells it lacks count as empty.
        auto cell = [&](int f) -> std::optional<QString> {
            const int c = column[f];
            if (c < 0 || c >= row.cells.size()) return std::nullopt;
            return cleanStr(row.cells[c]);
        };
        const std::optional<QString> name = cell(FullName);
        if (!name) {
            bundle.notices.push_back(
                QStringLiteral("%1. sor: hiányzik a gyermek neve, a sor kimarad.").arg(row.number));
            continue;
        }
        // An empty cell stays silent; only text that is present but unreadable adds a notice.
        // `column[f]` is a valid index there, because `cell` has already returned text from it.
        auto date = [&](int f) -> std::optional<QString> {
            const std::optional<QString> text = cell(f);
            if (!text) return std::nullopt;
            std::optional<QString> d = normalizeDate(*text);
            if (!d)
                bundle.notices.push_back(
                    QStringLiteral("%1. sor: a(z) „%2” oszlop értéke („%3”) nem dátum, üresen marad.")
                        .arg(QString::number(row.number), rawHeaders[column[f]].trimmed(), *text));
            return d;
        };

        ImportedChildRecord child;
        child.fullName = *name;
        child.birthName = cell(BirthName);
        child.gender = cell(Gender);
        child.mothersName = cell(MothersName);
        child.taj = cell(Taj);
        child.birthPlace = cell(BirthPlace);
        child.birthDate = date(BirthDate);
        child.postalCode = cell(PostalCode);
        child.city = cell(City);
        child.street = cell(Street);
        child.houseNumber = cell(HouseNumber);
        child.temporaryAddress = cell(TemporaryAddress);
        // An empty cell and an absent column get the same default, here and for the status.
        child.citizenship = cell(Citizenship).value_or(QStringLiteral("magyar"));
        child.status = cell(Status).value_or(QStringLiteral("Várólistás"));
        child.registeredDate = date(RegisteredDate);
        child.plannedStartDate = date(PlannedStartDate);
        child.assignedNurseryName = cell(AssignedNursery);
        // The guardian's name decides whether there is a guardian at all; relationship, phone and
        // e-mail are read only when it is present. A row gives at most one guardian.
        if (std::optional<QString> guardianName = cell(GuardianName)) {
            ImportedGuardian g;
            g.fullName = *guardianName;
            g.relationship = cell(GuardianRelationship).value_or(QStringLiteral("édesanya"));
            g.phone = cell(GuardianPhone);
            g.email = cell(GuardianEmail);
            g.actsInAgreement = true;
            child.guardians.push_back(std::move(g));
        }
        bundle.childRecords.push_back(std::move(child));
    }
    return bundle;
}

} // namespace nidora::import
