#include "core/ksh/ksh_csv_export.h"

#include <QStringList>

namespace nidora {

namespace {

QString quoted(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString quoted(const std::optional<QString>& value) {
    return quoted(value.value_or(QString()));
}

QString quotedNumber(const std::optional<qint64>& value) {
    return quoted(value ? QString::number(*value) : QString());
}

QString number(qint64 value) {
    return QString::number(value);
}

} // namespace

QString KshCsvExport::fileName(const KshReportData& report, const QString& refDateIso) {
    return QStringLiteral("ksh_osap1203_%1_%2_%3.csv")
        .arg(osapCode(report.serviceType))
        .arg(report.targetYear)
        .arg(refDateIso);
}

QByteArray KshCsvExport::build(const KshReportData& report, const SettingsMap& settings, const QString& refDateIso,
                               const std::optional<QString>& selectedNursery) {
    const QString sep = QStringLiteral(";");
    const QString L = report.lastColumnLetter();
    const QString totalHeader = quoted(QStringLiteral("Összesen (a–%1)").arg(L));
    const QString refDate = HuDateUtils::formatHu(refDateIso);
    const QString tableLabel = osapTableLabel(report.serviceType);
    const QString periodLabel = report.flow.periodLabel();
    const bool withAnomalies = report.anomalyTotal() > 0;

    QStringList lines;
    lines.reserve(40 + qsizetype(report.rows.size()));
    lines << QStringLiteral("KSH OSAP 1203 – Gyermekek napközbeni ellátása (KSH-ELEKTRA export)");
    lines << QStringLiteral("Intézmény;") +
                 quoted(settings.find(QStringLiteral("institution_name")).value_or(QStringLiteral("DEMÓ intézmény")));
    lines << QStringLiteral("Ellátási típus;") + quoted(osapLabel(report.serviceType)) + QStringLiteral(";Kód;") +
                 osapCode(report.serviceType);
    lines << QStringLiteral("Fordulónap;") + quoted(refDate) + QStringLiteral(";Tárgyév;") + number(report.targetYear);
    lines << QStringLiteral("Nevelési év;") + quoted(periodLabel);
    lines << QStringLiteral("Telephely;") +
                 quoted(selectedNursery ? *selectedNursery : QStringLiteral("Intézményi összesítés"));
    lines << QStringLiteral("Matematikai ellenőrzés;") +
                 (report.isMathematicallyBalanced()
                      ? QStringLiteral("RENDBEN")
                      : QStringLiteral("ELTÉRÉS (%1 hiba)").arg(report.blockingErrorCount()));
    lines << QString();

    // Age groups on the reference date.
    lines << QStringLiteral("=== %1 – Korcsoportos bontás (%2) ===").arg(tableLabel, refDate);
    QStringList header = {QStringLiteral("Sor"), QStringLiteral("Megnevezés")};
    for (KshAgeGroup g : report.columns) header << quoted(kshColumn(g) + QStringLiteral(") ") + kshLabel(g));
    header << totalHeader;
    lines << header.join(sep);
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
        for (KshAgeGroup g : report.columns) fields << number(site.countFor(g));
        fields << number(site.classifiedTotal());
        if (withAnomalies) fields << number(qint64(site.anomalies.size()));
        lines << fields.join(sep);
    }
    {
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
    lines << QStringLiteral("Ssz.;Ny.sz.;Gyermek neve;Nem;Születési idő;Életkor (hét);Életkor (hónap);Életkor "
                            "szöveges;OSAP oszlop;Korcsoport;Felvétel kelte;Távozás kelte;Bölcsőde;Státusz");
    int position = 0;
    for (const KshChildRow& row : report.rows) {
        const db::ChildrenData& c = row.child();
        const QString fields[] = {
            number(++position),
            quotedNumber(c.legacyId),
            quoted(c.fullName),
            quoted(c.gender),
            quoted(HuDateUtils::formatHu(c.birthDate)),
            quoted(row.ageWeeks ? number(*row.ageWeeks) : QString()),
            quoted(row.ageMonths ? number(*row.ageMonths) : QString()),
            quoted(row.ageFormatted()),
            quoted(kshColumn(row.ageGroup)),
            quoted(kshLabel(row.ageGroup)),
            quoted(kshDisplayDate(row.admissionDate)),
            quoted(kshDisplayDate(row.departureDate)),
            quoted(row.summary().assignedNurseryName),
            quoted(c.status),
        };
        QString line = fields[0];
        for (std::size_t i = 1; i < std::size(fields); ++i) line += sep + fields[i];
        lines << line;
    }

    QByteArray bytes("\xEF\xBB\xBF");
    bytes += lines.join(QStringLiteral("\r\n")).toUtf8();
    return bytes;
}

} // namespace nidora
