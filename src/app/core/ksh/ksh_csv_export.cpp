/*
 * Turns a finished KshReportData into the bytes of a semicolon-separated text and counts no
 * children itself. The head, the age-group matrix, the site table and table 1.3 are gathered as
 * whole lines in a string list, while the roster grows in one string through the append helpers.
 * The two meet only at the end, where the list is joined, the roster is attached and the result
 * becomes UTF-8. Header and data lines of a table must keep the same field order, since nothing
 * but position links a value to its heading.
 */
#include "core/ksh/ksh_csv_export.h"

#include <QStringList>

#include <charconv>

namespace nidora {

namespace {

// Doubles each inner double quote so that it cannot end the field early: 5" becomes "5""". The
// copy is made only when a quote is present, because replace changes the string it is called on.
void appendQuoted(QString& out, const QString& value) {
    out += QLatin1Char('"');
    if (value.contains(QLatin1Char('"'))) {
        QString doubled = value;
        out += doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    } else {
        out += value;
    }
    out += QLatin1Char('"');
}

QString quoted(const QString& value) {
    QString out;
    // Room for the text and its two outer quotes; inner quotes that get doubled make the string
    // grow further.
    out.reserve(value.size() + 2);
    appendQuoted(out, value);
    return out;
}

QString number(qint64 value) {
    return QString::number(value);
}

void appendNumber(QString& out, qint64 value) {
    // The longest qint64, the lowest negative one, takes 20 characters, so 24 always suffice and
    // the conversion cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    out += QLatin1StringView(buffer, result.ptr - buffer);
}

// Valid for 0 to 99 only, as each half must be a single digit: 7 gives "07" and 31 gives "31".
void appendTwoDigits(QString& out, int value) {
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}

// "yyyy. MM. dd.", as kshDisplayDate writes it, without the temporary texts.
void appendDate(QString& out, const std::optional<HuDateTime>& date) {
    // No date appends nothing, which leaves an empty quoted field when called inside
    // appendQuotedPlain.
    if (!date) return;
    const int year = date->year();
    // The year is written as two pairs of digits, so only 0 to 9999 fit; other years take the
    // slower general formatter.
    if (year < 0 || year > 9999) {
        out += kshDisplayDate(*date);
        return;
    }
    // 2025 is split into 20 and 25, and a year such as 987 becomes 09 and 87, keeping four digits.
    appendTwoDigits(out, year / 100);
    appendTwoDigits(out, year % 100);
    out += QLatin1StringView(". ");
    appendTwoDigits(out, date->month());
    out += QLatin1StringView(". ");
    appendTwoDigits(out, date->day());
    out += QLatin1Char('.');
}

// A quoted field of text that holds no double quote.
template <class Write>
void appendQuotedPlain(QString& out, Write write) {
    // The separator is part of this helper, so callers must not add their own ";" before it.
    // Nothing is escaped: write has to append to the same string and must not produce a double
    // quote. If it appends nothing, the field is still there as "".
    out += QLatin1StringView(";\"");
    write();
    out += QLatin1Char('"');
}

} // namespace

QString KshCsvExport::fileName(const KshReportData& report, const QString& refDateIso) {
    return QStringLiteral("ksh_osap1203_%1_%2_%3.csv")
        .arg(osapCode(report.serviceType))
        .arg(report.targetYear)
        .arg(refDateIso);
}

// The report must already be computed for refDateIso and selectedNursery. Both serve only as text
// for the head and the section titles here; no row is filtered or aged again.
QByteArray KshCsvExport::build(const KshReportData& report, const SettingsMap& settings, const QString& refDateIso,
                               const std::optional<QString>& selectedNursery) {
    const QString sep = QStringLiteral(";");
    const QString L = report.lastColumnLetter();
    const QString totalHeader = quoted(QStringLiteral("Összesen (a–%1)").arg(L));
    const QString refDate = HuDateUtils::formatHu(refDateIso);
    const QString tableLabel = osapTableLabel(report.serviceType);
    const QString periodLabel = report.flow.periodLabel();
    // Decided once for the whole site table, so that its header, site lines and total line all
    // have the anomaly field or all lack it.
    const bool withAnomalies = report.anomalyTotal() > 0;

    QStringList lines;
    lines.reserve(40);
    lines << QStringLiteral("KSH OSAP 1203 – Gyermekek napközbeni ellátása (KSH-ELEKTRA export)");
    lines << QStringLiteral("Intézmény;") +
                 quoted(settings.find(QStringLiteral("institution_name")).value_or(QStringLiteral("DEMÓ intézmény")));
    lines << QStringLiteral("Ellátási típus;") + quoted(osapLabel(report.serviceType)) + QStringLiteral(";Kód;") +
                 osapCode(report.serviceType);
    lines << QStringLiteral("Fordulónap;") + quoted(refDate) + QStringLiteral(";Tárgyév;") + number(report.targetYear);
    lines << QStringLiteral("Nevelési év;") + quoted(periodLabel);
    lines << QStringLiteral("Telephely;") +
                 quoted(selectedNursery ? *selectedNursery : QStringLiteral("Intézményi összesítés"));
    // The verdict comes from the report. On a deviation the number shown is that of the blocking
    // errors, not the difference between the totals.
    lines << QStringLiteral("Matematikai ellenőrzés;") +
                 (report.isMathematicallyBalanced()
                      ? QStringLiteral("RENDBEN")
                      : QStringLiteral("ELTÉRÉS (%1 hiba)").arg(report.blockingErrorCount()));
    lines << QString();

    // Age groups on the reference date.
    lines << QStringLiteral("=== %1 – Korcsoportos bontás (%2) ===").arg(tableLabel, refDate);
    QStringList header = {QStringLiteral("Sor"), QStringLiteral("Megnevezés")};
    // The columns of the matrix follow report.columns, whereas its cells follow
    // report.columnBuckets; both must hold the same groups in the same order.
    for (KshAgeGroup g : report.columns) header << quoted(kshColumn(g) + QStringLiteral(") ") + kshLabel(g));
    header << totalHeader;
    lines << header.join(sep);
    // Writes one matrix line: code, text, one count per bucket, total. countOf picks which count
    // of a bucket is used, and its type is auto because each lambda passed has a type of its own.
    // The total is taken from the report rather than added up from the cells.
    auto matrixLine = [&](const QString& code, const QString& text, auto countOf, int total) {
        QStringList fields = {code, quoted(text)};
        for (const KshGroupBucket& b : report.columnBuckets) fields << number(countOf(b));
        fields << number(total);
        lines << fields.join(sep);
    };
    matrixLine(
        QStringLiteral("01"), QStringLiteral("Beíratott gyermekek összesen"),
        [](const KshGroupBucket& b) { return b.total(); }, report.classifiedTotal());
    matrixLine(
        QStringLiteral("02"), QStringLiteral("ebből: fiú"), [](const KshGroupBucket& b) { return int(b.boys.size()); },
        report.classifiedBoys());
    matrixLine(
        QStringLiteral("03"), QStringLiteral("ebből: lány"),
        [](const KshGroupBucket& b) { return int(b.girls.size()); }, report.classifiedGirls());
    // Row 01 uses total(), which includes children of unspecified gender. With 10 children, 5 boys
    // and 4 girls, this row accounts for the remaining 1; without such children it is left out.
    if (report.classifiedUnspecified() > 0)
        matrixLine(
            QStringLiteral("04"), QStringLiteral("nem nincs megadva"),
            [](const KshGroupBucket& b) { return int(b.unspecifiedGender.size()); }, report.classifiedUnspecified());
    lines << QString();

    // Per site.
    lines << QStringLiteral("=== Telephelyi bontás (%1) ===").arg(tableLabel);
    QStringList siteHeader = {QStringLiteral("Telephely (Bölcsőde)")};
    for (KshAgeGroup g : report.columns) siteHeader << quoted(kshColumn(g) + QStringLiteral(") ") + kshShortLabel(g));
    siteHeader << totalHeader;
    if (withAnomalies) siteHeader << QStringLiteral("Anomália");
    lines << siteHeader.join(sep);
    for (const KshNurseryBreakdown& site : report.nurseryBreakdowns) {
        QStringList fields = {quoted(site.nurseryName)};
        // countFor gives 0 for a group without children at the site, so each line has a field for
        // each column.
        for (KshAgeGroup g : report.columns) fields << number(site.countFor(g));
        fields << number(site.classifiedTotal());
        if (withAnomalies) fields << number(qint64(site.anomalies.size()));
        lines << fields.join(sep);
    }
    {
        // The closing line is built from the institution's own buckets, not by adding the site
        // lines above, so it is an independent figure to compare them with.
        QStringList fields = {quoted(QStringLiteral("INTÉZMÉNYI ÖSSZESEN"))};
        for (const KshGroupBucket& b : report.columnBuckets) fields << number(b.total());
        fields << number(report.classifiedTotal());
        if (withAnomalies) fields << number(report.anomalyTotal());
        lines << fields.join(sep);
    }
    lines << QString();

    // Table 1.3.
    const Osap13FlowData& flow = report.flow;
    lines << QStringLiteral("=== 1.3. tábla – Nevelési évi forgalmi és felvételi adatok (%1) ===").arg(periodLabel);
    lines << QStringLiteral("Kód;Mutató;Fő");
    // Code, label and list size are kept together so that a line cannot pair a label with another
    // line's count. The a, b and c lines break down 1.3.1 by age on the admission date.
    const struct {
        const char* code;
        QString text;
        std::size_t count;
    } flowLines[] = {
        {"1.3.1", QStringLiteral("Nevelési évben újonnan felvett gyermekek összesen"), flow.admitted.size()},
        {"1.3.1a", QStringLiteral("ebből: 20 hetes – 11 hónapos korban felvett (felvétel napjára számítva)"),
         flow.admittedUnder12m.size()},
        {"1.3.1b", QStringLiteral("ebből: 12–23 hónapos korban felvett (felvétel napjára számítva)"),
         flow.admitted12To23m.size()},
        {"1.3.1c", QStringLiteral("ebből: 24 hónapos és idősebb korban felvett"), flow.admitted24mPlus.size()},
        {"1.3.2", QStringLiteral("Időszakban elutasított kérelmek"), flow.rejected.size()},
        {"1.3.3", QStringLiteral("Időszakban véglegesen távozók"), flow.departed.size()},
        {"1.3.4", QStringLiteral("Időszakban sikertelen beszoktatások"), flow.failedAdaptation.size()},
    };
    for (const auto& line : flowLines)
        lines << QLatin1String(line.code) + sep + quoted(line.text) + sep + number(qint64(line.count));
    lines << QString();

    // Roster.
    lines << QStringLiteral("=== Részletes ellenőrző névsor (%1 fő) ===").arg(report.rows.size());
    // These 14 headings name the fields that the loop below appends one by one; adding or moving
    // one means changing both places.
    lines << QStringLiteral("Ssz.;Ny.sz.;Gyermek neve;Nem;Születési idő;Életkor (hét);Életkor (hónap);Életkor "
                            "szöveges;OSAP oszlop;Korcsoport;Felvétel kelte;Távozás kelte;Bölcsőde;Státusz");
    QString roster;
    // The 220 characters per child are an estimate to limit reallocation; longer rows still fit,
    // since the string grows as needed.
    roster.reserve(qsizetype(report.rows.size()) * 220);
    int position = 0;
    for (const KshChildRow& row : report.rows) {
        const db::ChildrenData& c = row.child();
        // Each row starts with its line break instead of ending with one. The first row thus
        // closes the heading line, and no break follows the last row.
        roster += QLatin1StringView("\r\n");
        appendNumber(roster, ++position);
        appendQuotedPlain(roster, [&] {
            if (c.legacyId) appendNumber(roster, *c.legacyId);
        });
        roster += QLatin1Char(';');
        // Names are free text and may hold quotes, so they take the escaping helper, which needs
        // its separator written separately.
        appendQuoted(roster, c.fullName);
        roster += QLatin1Char(';');
        appendQuoted(roster, c.gender.value_or(QString()));
        // The stored birth text in display form when it reads as a date, else unchanged.
        if (const std::optional<HuDateTime> birth = KshAgeCalculator::readDate(c.birthDate)) {
            appendQuotedPlain(roster, [&] { appendDate(roster, birth); });
        } else {
            // Text that could not be read as a date may contain anything, quotes included, so it
            // must go through the escaping path.
            roster += QLatin1Char(';');
            appendQuoted(roster, c.birthDate.value_or(QString()));
        }
        appendQuotedPlain(roster, [&] {
            // An unknown age leaves the field empty, while the -1 of a child born after the
            // evaluation date is written as it is.
            if (row.ageWeeks) appendNumber(roster, *row.ageWeeks);
        });
        appendQuotedPlain(roster, [&] {
            if (row.ageMonths) appendNumber(roster, *row.ageMonths);
        });
        appendQuotedPlain(roster, [&] { roster += row.ageFormatted(); });
        appendQuotedPlain(roster, [&] { roster += kshColumn(row.ageGroup); });
        appendQuotedPlain(roster, [&] { roster += kshLabel(row.ageGroup); });
        appendQuotedPlain(roster, [&] { appendDate(roster, row.admissionDate); });
        appendQuotedPlain(roster, [&] { appendDate(roster, row.departureDate); });
        roster += QLatin1Char(';');
        // This is the stored name, so a child without an assigned nursery gets an empty field
        // here.
        appendQuoted(roster, row.summary().assignedNurseryName.value_or(QString()));
        roster += QLatin1Char(';');
        appendQuoted(roster, c.status.value_or(QString()));
    }

    // toUtf8 adds no byte-order mark of its own, so its three bytes are placed first.
    QByteArray bytes("\xEF\xBB\xBF");
    // join puts breaks only between the list's lines. With an empty roster the text therefore ends
    // with the roster's heading line.
    bytes += (lines.join(QStringLiteral("\r\n")) + roster).toUtf8();
    return bytes;
}

} // namespace nidora
