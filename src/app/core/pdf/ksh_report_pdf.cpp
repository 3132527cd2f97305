/*
 * Lays out an age-group report as an A4 landscape PDF. KshReportDocument::build first turns the
 * filter summary and the report data into a title, a subtitle, a footer wording and an ordered
 * list of blocks; the method here then maps each block kind to a PDF block, using the small
 * helpers for tables, boxes and lines. Sizes, widths, alignments and the box and line colours come
 * from that content, while paddings and the table header fill are set here. The theme has to be
 * loaded before the document is created and rendered.
 */
#include "core/ksh/ksh_report_document.h"
#include "core/pdf/nidora_pdf_service.h"
#include "core/pdf/pdf_style.h"

namespace nidora {

using namespace pdf;

namespace {

// Left leaves the switch and shares the final return, so a value outside the enum is also set
// left. With no default case, the compiler can warn when a new enumerator isn't handled.
Align alignOf(KshReportDocument::Align a) {
    switch (a) {
    case KshReportDocument::Align::Center:
        return Align::Center;
    case KshReportDocument::Align::Right:
        return Align::Right;
    case KshReportDocument::Align::Left:
        break;
    }
    return Align::Left;
}

BlockPtr tableOf(const KshReportDocument::Table& t) {
    TextTableSpec spec;
    spec.headers = t.header;
    spec.rows = t.rows;
    spec.columns.assign(t.widths.begin(), t.widths.end());
    spec.aligns.reserve(t.alignments.size());
    for (KshReportDocument::Align a : t.alignments) spec.aligns.push_back(alignOf(a));
    spec.headerStyle = TextStyle{.size = t.headerPointSize, .bold = true, .color = Qt::white};
    spec.headerFill = style::kHeader37474F;
    spec.cellStyle = TextStyle{.size = t.cellPointSize};
    spec.padding = QMarginsF(4, 2, 4, 2);
    return textTable(spec);
}

// QColor::fromRgb ignores the alpha part of its value, so the fill and border come out opaque
// whatever the block carries. keepTogether stops a page break from splitting the box.
BlockPtr balanceBox(const KshReportDocument::Block& b) {
    BoxSpec spec;
    spec.padding = QMarginsF(8, 6, 8, 6);
    spec.margin = QMarginsF(0, 8, 0, 6);
    spec.fill = QColor::fromRgb(b.backgroundColor);
    spec.borders = Borders::all(Line{1, QColor::fromRgb(b.borderColor)});
    spec.radius = 3;
    spec.keepTogether = true;
    return box(text(b.text, {.size = b.pointSize, .bold = true}), spec);
}

BlockPtr errorLine(const KshReportDocument::Block& b) {
    BoxSpec spec;
    spec.padding = QMarginsF(10, 1, 0, 1);
    return box(text(b.text, {.size = b.pointSize, .color = QColor::fromRgb(b.textColor)}), spec);
}

} // namespace

QCoro::Task<QByteArray> NidoraPdfService::buildKshAgeGroupReportPdf(QString filterSummary,
                                                                    std::shared_ptr<const KshReportData> report,
                                                                    SettingsMap settings) {
    Theme theme = co_await _loadTheme();
    // The report is dereferenced unchecked, so callers must pass a non-null pointer.
    const KshReportDocument content = KshReportDocument::build(filterSummary, *report);

    PageGroup group;
    group.size = PageGroup::a4Landscape();
    group.margins = QMarginsF(24, 24, 24, 24);
    // The header block is built once; the lambda captures the shared pointer and hands the same
    // block to each page.
    const BlockPtr header = _institutionHeader(settings, content.title, std::nullopt, content.subtitle);
    group.header = [header](int, int) { return std::vector<BlockPtr>{header, gap(6)}; };
    KshReportDocument footer; // the footer's wording without a copy of the content
    footer.footerPrefix = content.footerPrefix;
    group.footer = [footer](int page, int total) {
        return std::vector<BlockPtr>{
            gap(6), text(footer.footer(page, total), {.size = 8, .color = style::kGrey757575}, Align::Right)};
    };

    // The 8 spare places cover the gaps added around section titles: four titles add at most 7
    // (one for a title that opens the body, two for each later one). With more titles the vector
    // simply grows.
    group.body.reserve(content.blocks.size() + 8);
    for (const KshReportDocument::Block& b : content.blocks) {
        using Kind = KshReportDocument::Block::Kind;
        switch (b.kind) {
        case Kind::SectionTitle:
            // A title that opens the body gets no gap above it, since the page header already ends
            // with one.
            if (!group.body.empty()) group.body.push_back(gap(10));
            group.body.push_back(_sectionTitle(b.text));
            group.body.push_back(gap(4));
            break;
        case Kind::Table:
            group.body.push_back(tableOf(b.table));
            break;
        case Kind::Box:
            group.body.push_back(balanceBox(b));
            break;
        case Kind::Line:
            group.body.push_back(errorLine(b));
            break;
        case Kind::PageBreak:
            group.body.push_back(pageBreak());
            break;
        }
    }

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

} // namespace nidora
