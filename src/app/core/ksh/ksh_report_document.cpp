/*
 * Lays a finished KshReportData out as a printable document: some head texts and an ordered list
 * of blocks, each a section title, table, box, text line or page break. The order in which blocks
 * are pushed is the reading order. Each table is filled locally and then moved into its block, so
 * it must be complete by then. Counts come from the report and are only turned into text here, and
 * the report is left unchanged.
 */
#include "core/ksh/ksh_report_document.h"

namespace nidora {

namespace {

// Colours are in alpha, red, green, blue order; the leading FF makes them opaque.
constexpr QRgb kBalancedBorder = 0xFF388E3C;
constexpr QRgb kBalancedBackground = 0xFFE8F5E9;
constexpr QRgb kDeviationBorder = 0xFFD32F2F;
constexpr QRgb kDeviationBackground = 0xFFFFEBEE;
constexpr QRgb kErrorLineColor = 0xFFB71C1C;

using Block = KshReportDocument::Block;
using Align = KshReportDocument::Align;

Block sectionTitle(const QString& text) {
    Block b;
    b.kind = Block::Kind::SectionTitle;
    b.text = text;
    b.pointSize = 10;
    return b;
}

// Takes the table by value and moves it on, so a caller that passes std::move avoids copying all
// its rows.
Block tableBlock(KshReportDocument::Table table) {
    Block b;
    b.kind = Block::Kind::Table;
    b.table = std::move(table);
    return b;
}

// Shared by the table headings and the roster's group cell. For an anomaly group the part before
// the bracket is "!" or "?" instead of a column letter.
QString columnHeading(KshAgeGroup g) {
    return kshColumn(g) + QStringLiteral(") ") + kshShortLabel(g);
}

// Only a missing value becomes a dash; a stored empty text stays empty.
QString orDash(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("–");
}

} // namespace

// The placeholders are filled before the prefix is joined on, so a percent sign in the prefix is
// never taken for one. Page 2 of 5 ends in "2 / 5. oldal".
QString KshReportDocument::footer(int page, int pageCount) const {
    return footerPrefix + QStringLiteral("%1 / %2. oldal").arg(page).arg(pageCount);
}

// Needs only the type and the year, so the title can be had without building a document; build
// uses it too, which keeps both the same.
QString KshReportDocument::previewTitleOf(OsapServiceType type, int year) {
    return QStringLiteral("KSH OSAP 1203 (%1 – %2)").arg(osapLabel(type)).arg(year);
}

// For type 271 and year 2025 this gives "ksh_osap1203_271_2025.pdf". The reference date is not
// part of the name, so reports of one year that differ only in that date share it.
QString KshReportDocument::fileNameOf(OsapServiceType type, int year) {
    return QStringLiteral("ksh_osap1203_%1_%2.pdf").arg(osapCode(type)).arg(year);
}

// filterSummary is only printed in the subtitle; the rows of the report must already match the
// filter it describes.
KshReportDocument KshReportDocument::build(const QString& filterSummary, const KshReportData& report) {
    KshReportDocument doc;
    const QString L = report.lastColumnLetter();
    const QString tableLabel = osapTableLabel(report.serviceType);
    // The date is the one stored in the report, so the printed day cannot differ from the day
    // recorded with the counts.
    const QString refDate = kshDisplayDate(report.referenceDate);
    const QString totalHeading = QStringLiteral("Összesen (a–%1)").arg(L);
    const QString code = osapCode(report.serviceType);

    doc.title = QStringLiteral("KSH – OSAP 1203 STATISZTIKA (GYERMEKEK NAPKÖZBENI ELLÁTÁSA)");
    doc.subtitle = osapLabel(report.serviceType) + QStringLiteral("  •  Fordulónap: ") + refDate +
                   QStringLiteral("  •  ") + filterSummary;
    // Ends in a dash and a space because footer appends the page numbers directly.
    doc.footerPrefix = QStringLiteral("KSH OSAP 1203 (%1 / %2) – ").arg(code).arg(report.targetYear);
    doc.previewTitle = previewTitleOf(report.serviceType, report.targetYear);
    doc.fileName = fileNameOf(report.serviceType, report.targetYear);

    // 1. Age groups.
    doc.blocks.push_back(sectionTitle(
        QStringLiteral("1. %1 – Beíratott gyermekek korcsoport és nem szerint (%2)").arg(tableLabel, refDate)));
    {
        Table t;
        // header, alignments and widths are parallel lists with one entry per column, so every
        // added column has to extend all three. With columns a to f that makes 2 + 6 + 1 = 9
        // entries in each.
        t.header = {QStringLiteral("Sor"), QStringLiteral("OSAP 1203 megnevezés")};
        t.alignments = {Align::Center, Align::Left};
        t.widths = {0.5, 2.4};
        for (KshAgeGroup g : report.columns) {
            t.header << columnHeading(g);
            t.alignments.push_back(Align::Right);
            t.widths.push_back(1);
        }
        t.header << totalHeading;
        t.alignments.push_back(Align::Right);
        t.widths.push_back(1);
        // Adds one row to t, which it holds by reference, so it may be called only until t is
        // moved into its block. The cells follow columnBuckets while the headings follow columns,
        // so both must list the same groups in the same order.
        auto line = [&](const QString& rowCode, const QString& text, auto countOf, int total) {
            QStringList cells = {rowCode, text};
            for (const KshGroupBucket& b : report.columnBuckets) cells << QString::number(countOf(b));
            cells << QString::number(total);
            t.rows.push_back(cells);
        };
        line(
            QStringLiteral("01"), QStringLiteral("Beíratott gyermekek összesen"),
            [](const KshGroupBucket& b) { return b.total(); }, report.classifiedTotal());
        line(
            QStringLiteral("02"), QStringLiteral("ebből: fiú"), [](const KshGroupBucket& b) { return b.boys.size(); },
            report.classifiedBoys());
        line(
            QStringLiteral("03"), QStringLiteral("ebből: lány"), [](const KshGroupBucket& b) { return b.girls.size(); },
            report.classifiedGirls());
        // Row 01 counts children of unspecified gender through total(), so rows 02 and 03 alone
        // would fall short of it by their number. The row is dropped when there are none.
        if (report.classifiedUnspecified() > 0)
            line(
                QStringLiteral("–"), QStringLiteral("nem nincs megadva"),
                [](const KshGroupBucket& b) { return b.unspecifiedGender.size(); }, report.classifiedUnspecified());
        doc.blocks.push_back(tableBlock(std::move(t)));
    }

    // The balance box and the blocking errors.
    {
        Block box;
        box.kind = Block::Kind::Box;
        box.pointSize = 8;
        // The report decides which box is shown; the numbers inserted below only explain the
        // verdict and are not compared here.
        if (report.isMathematicallyBalanced()) {
            box.borderColor = kBalancedBorder;
            box.backgroundColor = kBalancedBackground;
            box.text = QStringLiteral("Belső matematikai ellenőrzés RENDBEN: a–%1 oszlopösszeg (%2 fő) = telephelyi "
                                      "összeg (%3 fő) = aktív beíratott létszám (%4 fő).")
                           .arg(L)
                           .arg(report.classifiedTotal())
                           .arg(report.nurseryClassifiedTotal())
                           .arg(report.rows.size());
        } else {
            box.borderColor = kDeviationBorder;
            box.backgroundColor = kDeviationBackground;
            // The numbers follow the order in the sentence: list size, last letter, column sum,
            // errors. With 52 children listed, 50 of them in columns and 2 blocking errors, it
            // reads 52 ≠ a–f 50, then 2.
            box.text = QStringLiteral("MATEMATIKAI ELTÉRÉS: Aktív létszám (%1 fő) ≠ a–%2 oszlopösszeg (%3 fő). "
                                      "Hibás bejegyzések száma: %4 db.")
                           .arg(report.rows.size())
                           .arg(L)
                           .arg(report.classifiedTotal())
                           .arg(report.blockingErrorCount());
        }
        doc.blocks.push_back(box);
        // Runs after either box and adds nothing when the list is empty. Warnings are not printed
        // in this document.
        for (const OsapValidationIssue& e : report.blockingErrors()) {
            Block line;
            line.kind = Block::Kind::Line;
            line.pointSize = 7.5;
            line.textColor = kErrorLineColor;
            // All four texts go into a single arg call, which replaces the markers in one pass.
            // With chained calls, a "%2" inside a child's name would be taken for a marker and
            // filled with the next value.
            line.text = QStringLiteral("• %1 (#%2, %3): %4")
                            .arg(e.childName, e.legacyId ? QString::number(*e.legacyId) : QStringLiteral("-"),
                                 e.nurseryName, e.message);
            doc.blocks.push_back(line);
        }
    }

    // 2. Table 1.3.
    const Osap13FlowData& flow = report.flow;
    doc.blocks.push_back(sectionTitle(
        QStringLiteral("2. 1.3. tábla – Nevelési évi forgalmi és felvételi adatok (%1)").arg(flow.periodLabel())));
    {
        Table t;
        t.header = {QStringLiteral("Kód"), QStringLiteral("Mutató (felvetteknél életkor a felvétel napjára számítva)"),
                    QStringLiteral("Fő")};
        t.alignments = {Align::Left, Align::Left, Align::Right};
        t.widths = {0.8, 7, 0.8};
        // Codes and counts are the same as in table 1.3 of the CSV export, though some labels are
        // worded differently. A change to the indicators has to be made in both places.
        const struct {
            const char* code;
            QString text;
            std::size_t count;
        } lines[] = {
            {"1.3.1", QStringLiteral("Nevelési évben újonnan felvett gyermekek összesen"), flow.admitted.size()},
            {"1.3.1a", QStringLiteral("ebből: 20 hetes – 11 hónapos korban felvett gyermekek"),
             flow.admittedUnder12m.size()},
            {"1.3.1b", QStringLiteral("ebből: 12–23 hónapos korban felvett gyermekek"), flow.admitted12To23m.size()},
            {"1.3.1c", QStringLiteral("ebből: 24 hónapos és idősebb korban felvett gyermekek"),
             flow.admitted24mPlus.size()},
            {"1.3.2", QStringLiteral("Időszakban elutasított felvételi kérelmek"), flow.rejected.size()},
            {"1.3.3", QStringLiteral("Időszakban véglegesen távozó gyermekek"), flow.departed.size()},
            {"1.3.4", QStringLiteral("Időszakban sikertelen beszoktatások"), flow.failedAdaptation.size()},
        };
        for (const auto& l : lines) t.rows.push_back({QLatin1String(l.code), l.text, QString::number(l.count)});
        doc.blocks.push_back(tableBlock(std::move(t)));
    }

    // 3. Per site, only when there is a site.
    if (!report.nurseryBreakdowns.empty()) {
        // The section numbers are fixed text, so without any site the document goes from 2
        // straight to 4.
        doc.blocks.push_back(sectionTitle(QStringLiteral("3. Telephelyi (bölcsődei) bontás – %1").arg(tableLabel)));
        Table t;
        t.headerPointSize = 7.5;
        t.cellPointSize = 7.5;
        t.header = {QStringLiteral("Bölcsődei telephely")};
        t.alignments = {Align::Left};
        t.widths = {2.9};
        // Headings and site cells both walk report.columns, which keeps each count under its own
        // group. Anomalies have no column in this table; those children can be found in the
        // roster.
        for (KshAgeGroup g : report.columns) {
            t.header << columnHeading(g);
            t.alignments.push_back(Align::Right);
            t.widths.push_back(1);
        }
        t.header << totalHeading;
        t.alignments.push_back(Align::Right);
        t.widths.push_back(1);
        for (const KshNurseryBreakdown& site : report.nurseryBreakdowns) {
            QStringList cells = {site.nurseryName};
            for (KshAgeGroup g : report.columns) cells << QString::number(site.countFor(g));
            cells << QString::number(site.classifiedTotal());
            t.rows.push_back(cells);
        }
        // Taken from the institution's buckets rather than summed from the rows above, so the
        // sites can be checked against it.
        QStringList total = {QStringLiteral("INTÉZMÉNYI ÖSSZESEN")};
        for (const KshGroupBucket& b : report.columnBuckets) total << QString::number(b.total());
        total << QString::number(report.classifiedTotal());
        t.rows.push_back(total);
        doc.blocks.push_back(tableBlock(std::move(t)));
    }

    // 4. The roster, on a page of its own.
    Block pageBreak;
    // Only the kind is set, as a page break carries no text or table. It must stand before the
    // roster's title, or the title would stay behind on the previous page.
    pageBreak.kind = Block::Kind::PageBreak;
    doc.blocks.push_back(pageBreak);
    doc.blocks.push_back(sectionTitle(
        QStringLiteral("4. Részletes ellenőrző névsor – Életkor hetekben/hónapokban (%1 fő)").arg(report.rows.size())));
    {
        Table t;
        t.headerPointSize = 7.5;
        t.cellPointSize = 7.3;
        t.header = {QStringLiteral("Ssz."),    QStringLiteral("Ny.sz."),    QStringLiteral("Gyermek neve"),
                    QStringLiteral("Nem"),     QStringLiteral("Szül. idő"), QStringLiteral("Életkor (hét / hó)"),
                    QStringLiteral("OSAP"),    QStringLiteral("Felvétel"),  QStringLiteral("Távozás"),
                    QStringLiteral("Bölcsőde")};
        // Takes its length from the header, so the header has to be filled first.
        t.alignments.assign(std::size_t(t.header.size()), Align::Left);
        // Ten widths for the ten headings; a new roster column needs one here as well.
        t.widths = {0.45, 0.5, 2.1, 0.55, 0.85, 1.35, 1.25, 0.85, 0.85, 1.6};
        t.rows.reserve(report.rows.size());
        int position = 0;
        for (const KshChildRow& row : report.rows) {
            const db::ChildrenData& c = row.child();
            // Cells are matched to headings by position alone, so their order must follow the
            // header above. A missing registry number leaves its cell blank, while a missing
            // gender, admission, departure or nursery shows a dash.
            t.rows.push_back({
                QStringLiteral("%1.").arg(++position),
                c.legacyId ? QString::number(*c.legacyId) : QString(),
                c.fullName,
                orDash(c.gender),
                HuDateUtils::formatHu(c.birthDate),
                row.ageFormatted(),
                columnHeading(row.ageGroup),
                row.admissionDate ? kshDisplayDate(*row.admissionDate) : QStringLiteral("–"),
                row.departureDate ? kshDisplayDate(*row.departureDate) : QStringLiteral("–"),
                orDash(row.summary().assignedNurseryName),
            });
        }
        doc.blocks.push_back(tableBlock(std::move(t)));
    }
    return doc;
}

} // namespace nidora
