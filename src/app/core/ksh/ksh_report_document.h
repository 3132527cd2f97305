#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <vector>

namespace nidora {

// The printed statistics report as plain content: what each block says, in order, with the sizes,
// alignments and colours it is printed in. A PDF builder lays it out on landscape A4 pages (24 pt
// margins) under the institution header, with the footer on every page.
struct KshReportDocument {
    enum class Align { Left, Center, Right };

    struct Table {
        QStringList header;
        std::vector<QStringList> rows;
        std::vector<Align> alignments; // one per column
        std::vector<double> widths;    // proportions of the page width, one per column
        double headerPointSize = 8;
        double cellPointSize = 8;
    };

    struct Block {
        enum class Kind {
            SectionTitle, // a full-width light blue-grey band, bold 10 pt
            Table,        // header cells bold and white on a dark background
            Box,          // a full-width framed box, bold 8 pt text
            Line,         // one indented line of text
            PageBreak,
        };
        Kind kind = Kind::SectionTitle;
        QString text;
        Table table;
        QRgb borderColor = 0;
        QRgb backgroundColor = 0;
        QRgb textColor = 0;
        double pointSize = 8;
    };

    QString title;    // of the institution header
    QString subtitle; // under the title
    std::vector<Block> blocks;

    // "KSH OSAP 1203 (271 / 2025) – 1 / 3. oldal": right-aligned, 8 pt, grey.
    QString footer(int page, int pageCount) const;
    QString footerPrefix;

    // Preview title and file name of the printed report.
    QString previewTitle;
    QString fileName;

    // "KSH OSAP 1203 (Bölcsőde (271) – 2025)" and "ksh_osap1203_271_2025.pdf".
    static QString previewTitleOf(OsapServiceType type, int year);
    static QString fileNameOf(OsapServiceType type, int year);

    static KshReportDocument build(const QString& filterSummary, const KshReportData& report);
};

} // namespace nidora
