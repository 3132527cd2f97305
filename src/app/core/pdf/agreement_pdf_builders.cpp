/*
 * Turns a child's record into the printable nursery agreement, its modification and cancellation,
 * the photo consent and the legal annexes. A builder first asks _attachedPdf whether an attached
 * file replaces the document; if not, it fills a PageGroup with blocks from top to bottom, hands
 * it to a PdfDocument and renders the bytes. Shared helpers supply the header, footer, fee
 * figures, party data and signature lines, so the documents stay alike. The main agreement comes
 * in two halves, and each counts the other's pages so that both print one common total.
 */
#include "core/pdf/agreement_pdf_builders.h"

#include "core/pdf/pdf_style.h"
#include "core/templates/document_template_registry.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"
#include "core/utils/vat_rate.h"

#include <QBuffer>
#include <QPdfDocument>

#include <algorithm>

namespace nidora {

using namespace pdf;

namespace {

// One id selects a template's mode, its attached file and its stored body, and for the first half
// its title too. Settings are looked up by these strings, so a changed id would no longer find
// what was stored under the old one.
const QString kPages12Id = QStringLiteral("agreement_main");
const QString kPages36Id = QStringLiteral("agreement_pages_36");

// Blanks to be written in by hand. They stand where a value is missing from the record, or where
// the signer has to supply it anyway, as on the place and date lines.
const QString kDots28 = QStringLiteral("............................");
const QString kDots24 = QStringLiteral("........................");
const QString kDots42 = QStringLiteral("..........................................");
const QString kDots44 = QStringLiteral("............................................");

// The pages of an attached PDF as it prints; one that cannot be read adds none.
int pdfPageCount(const QByteArray& bytes) {
    // QBuffer takes a pointer to a byte array it may modify, so it gets a local copy instead of
    // the const argument. The count is taken only from a document that reached Ready; damaged or
    // password-protected bytes give 0, and the other half of the agreement then numbers as if this
    // one had no pages.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document; // destroyed before the buffer it reads
    document.load(&buffer);
    return document.status() == QPdfDocument::Status::Ready ? std::max(0, document.pageCount()) : 0;
}

// The fallback applies only when the lookup yields nothing. A stored name made of blanks is
// trimmed to an empty string and printed as such, so the header and the party block always show
// the same text.
QString institutionName(const SettingsMap& settings) {
    return settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény")).trimmed();
}

QString num(qint64 value) {
    return QString::number(value);
}

// Callers rely on a missing date coming back as an empty string: the modification and annex 9 test
// the result for emptiness to decide between the date and a dotted blank.
QString dateOrEmpty(const std::optional<QString>& iso) {
    return HuDateUtils::formatHu(iso);
}

// Indents from the left and adds space above and below; the right side stays at 0, so justified
// text still reaches the same right edge as the unpadded blocks around it.
BlockPtr padded(BlockPtr child, qreal left, qreal top, qreal bottom) {
    BoxSpec spec;
    spec.padding = QMarginsF(left, top, 0, bottom);
    return box(std::move(child), spec);
}

// A signature line with its caption under it, centred in a column of `width`.
BlockPtr signatureColumn(qreal width, qreal lineLength, const Line& line, const QString& caption,
                         const TextStyle& captionStyle) {
    // The column width gives the caption its room to wrap, while the line may be shorter. With a
    // width of 210 and a line of 190, 10 remain free on each side; the declarations use 460 with a
    // line of 260, because their captions are long and the line should not grow with them.
    return box(column({rule(line, 0, lineLength), gap(4), text(caption, captionStyle, Align::Center)}, Align::Center),
               BoxSpec{.fixedWidth = width});
}

const Line kDashed{0.8, Qt::black, LineStyle::Dashed, 3};
const Line kDottedBlack{0.7, Qt::black, LineStyle::Dotted, 1};

// The common frame of the documents: margins, running header and page footer, with an empty body
// for the caller to fill. The header callback keeps its own copy of the settings, since it is
// called later, during pagination or rendering, and must not depend on the caller's reference. The
// two halves of the main agreement replace the footer afterwards.
PageGroup agreementGroup(const SettingsMap& settings, const QMarginsF& margins) {
    PageGroup group;
    group.margins = margins;
    group.header = [settings](int, int) { return AgreementPdfBuilders::_runningHeader(settings); };
    group.footer = [](int page, int total) { return AgreementPdfBuilders::_pageFooter(page, total); };
    return group;
}

// Fills a stored template body with the child's data. The empty second argument is the list of
// enrolment reasons, which the two halves of the agreement do not receive; the photo declaration
// builds its context itself because it does pass them.
QString filledBody(const ChildAggregate& aggregate, const std::vector<db::Nursery>& nurseries,
                   const SettingsMap& settings, const QString& templateId) {
    const TemplateContext context = DocumentTemplateRegistry::buildContext(aggregate, {}, nurseries, settings);
    return DocumentTemplateRegistry::renderText(DocumentTemplateRegistry::getBody(settings, templateId), context);
}

// Legal wording used by both the main agreement and its modification. It is kept here once, so an
// amended reference changes in the two documents together.
const QString kRoundingNote = QStringLiteral(
    "(Az intézményi és személyi térítési díjat a 328/2011. (XII. 29.) Kormányrendelet 5. § (2) bekezdés "
    "értelmében, az 1 és 2 forintos címletű érmék bevonása miatt szükséges a kerekítés szabályairól szóló 2008. "
    "évi III. törvény 2. §-ának megfelelő módon kerekítve meghatározni.)");
const QString kVatNote = QStringLiteral(
    "(a gondozási személyi térítési díj az általános forgalmi adóról szóló 2007. évi CXXVII. tv. 85. § (1) bek. h) "
    "pontja alapján mentes az ÁFA alól)");

} // namespace

// ---- shared pieces ------------------------------------------------------------------------------

AgreementFees AgreementPdfBuilders::_fees(const ChildAggregate& aggregate, const SettingsMap& settings) {
    // Computes the fee figures that the main agreement and its modification print, so both state
    // the same sums for the same record. The rate comes from the settings and the net meal fee and
    // care fee from the record; VAT is charged on the meal fee alone, which is why the care fee is
    // added only after the gross amount is formed.
    AgreementFees f;
    f.vatRate = VatRate::parse(settings.find("vat_rate_percent"));
    // Only the first fee record counts, so the order in which the aggregate lists them decides
    // which fees are printed. Without a record both amounts keep the defaults of AgreementFees and
    // the sums below are still formed.
    if (!aggregate.feeRecords.empty()) {
        f.mealNet = aggregate.feeRecords.front().mealFeeNet;
        f.careFee = aggregate.feeRecords.front().careFee;
    }
    f.vat = VatRate::amount(f.vatRate, f.mealNet);
    f.gross = double(f.mealNet) + f.vat;
    f.total = f.gross + double(f.careFee);
    // Both rounded figures start from unrounded sums. With a gross of 632 and a care fee of 401 it
    // is the total of 1033 that gets rounded, not the rounded gross plus 401; adding rounded parts
    // would round twice and could print a different daily fee.
    f.roundedGross = HuDateUtils::roundHu5(f.gross);
    f.roundedTotal = HuDateUtils::roundHu5(f.total);
    return f;
}

// Decides whether a document is generated at all. Outside the attached mode it returns nothing and
// the caller goes on to build the pages; a returned value replaces the whole document and goes out
// as it is, without this code's header, footer or page numbers. The arguments are taken by value
// because a coroutine may be suspended after the caller's own objects are gone.
QCoro::Task<std::optional<QByteArray>> AgreementPdfBuilders::_attachedPdf(SettingsMap settings, QString templateId) {
    if (DocumentTemplateRegistry::getMode(settings, templateId) != DocumentTemplateMode::AttachedPdf)
        co_return std::nullopt;
    co_return co_await DocumentTemplateRegistry::loadAttachedPdfBytes(templateId);
}

// The institution's name takes the free width and the address only as much as its text needs, at
// the right edge. A blank address is left out entirely. The gap and rule at the end belong to the
// header, so body blocks need no top margin of their own.
std::vector<BlockPtr> AgreementPdfBuilders::_runningHeader(const SettingsMap& settings) {
    const TextStyle style{.size = 8.5, .italic = true, .color = style::kGrey616161};
    std::vector<RowChild> parts{RowChild::flex(text(institutionName(settings), style))};
    const QString address = settings.value("institution_address").trimmed();
    if (!address.isEmpty()) parts.push_back(RowChild::natural(text(address, style, Align::Right)));
    return {row(std::move(parts), Spread::Between, VAlign::Top), gap(4), rule({0.6, style::kGrey757575}), gap(14)};
}

// Prints the page number and the total at the right edge. The offset is added to the page only,
// never to the total; a caller that continues another part's numbering must therefore pass the
// combined total as the override. Without the override the total is that of the pages being
// rendered.
std::vector<BlockPtr> AgreementPdfBuilders::_pageFooter(int page, int total, int pageOffset,
                                                        std::optional<int> totalOverride) {
    return {text(QString::number(page + pageOffset) + QStringLiteral(". oldal, összesen: ") +
                     QString::number(totalOverride.value_or(total)),
                 {.size = 8, .color = style::kGrey757575}, Align::Right)};
}

// Turns a template body into blocks, one source line at a time: "## " and "# " give headings, "- "
// and "• " list items, an empty line a small gap and anything else a justified paragraph. Lines
// are trimmed first, so indentation in the template has no effect. The blank after the mark is
// required: "-szöveg" or a lone "#" prints as an ordinary paragraph. Each line break starts a new
// block, so a paragraph must be written as one long line.
std::vector<BlockPtr> AgreementPdfBuilders::_renderClauses(const QString& body) {
    QString normalized = body;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::vector<BlockPtr> blocks;
    for (const QString& raw : normalized.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            blocks.push_back(gap(5));
        } else if (line.startsWith(QLatin1String("## "))) {
            // A heading is bound to the block after it, so it is not left alone at the bottom of a
            // page while its clause starts on the next one.
            blocks.push_back(keepWithNext(
                padded(text(line.mid(3).trimmed(), {.size = 9.5, .bold = true, .lineSpacing = 1.5}), 0, 6, 3)));
        } else if (line.startsWith(QLatin1String("# "))) {
            blocks.push_back(keepWithNext(padded(text(line.mid(2).trimmed(), {.size = 10, .bold = true}), 0, 8, 4)));
        } else if (line.startsWith(QLatin1String("- ")) || line.startsWith(QStringLiteral("• "))) {
            // Whichever mark the template uses, an en dash is printed. It stands in a column of
            // its own, so the wrapped lines of a long item start under the item's text and not
            // under the dash. Both marks are two characters long with their blank, hence mid(2)
            // for either.
            blocks.push_back(padded(
                row({RowChild::natural(text(QStringLiteral("–  "), {.size = 9.2})),
                     RowChild::flex(text(line.mid(2).trimmed(), {.size = 9.2, .lineSpacing = 1.5}, Align::Justify))},
                    Spread::Start, VAlign::Top),
                14, 0, 2.5));
        } else {
            blocks.push_back(padded(text(line, {.size = 9.3, .lineSpacing = 1.6}, Align::Justify), 0, 0, 4));
        }
    }
    return blocks;
}

// The label has a fixed width and the value takes the rest, so rows given the same label width
// line up their values in one column, and a long value wraps within that column. A label longer
// than its width would wrap too, so the widths are picked per group of labels.
BlockPtr AgreementPdfBuilders::_partyDataRow(const QString& label, const QString& value, qreal labelWidth) {
    return padded(row({RowChild::fixed(text(label, {.size = 9.5}), labelWidth),
                       RowChild::flex(text(value, {.size = 9.5, .bold = true}))},
                      Spread::Start, VAlign::Top),
                  0, 0, 3.5);
}

// Joins the parts that are present with single blanks, in the order postal code, city, street,
// house number. A part that is absent or consists of blanks is skipped, so "9999", "Mintaváros",
// no street and "5" become "9999 Mintaváros 5" without a double blank. With no parts at all the
// result is empty and the row prints only its label.
QString AgreementPdfBuilders::_formatAddress(const db::ChildrenData& child) {
    QStringList parts;
    for (const auto& part : {child.postalCode, child.city, child.street, child.houseNumber})
        if (part && !part->trimmed().isEmpty()) parts << *part;
    return parts.join(QLatin1Char(' '));
}

// The agreement's party block and the declarations all take their guardians from here, so the
// people named in the contract are the same ones who get a declaration page to sign.
std::vector<db::LegalGuardian> AgreementPdfBuilders::_actingGuardians(const ChildAggregate& aggregate) {
    return DocumentTemplateRegistry::actingGuardians(aggregate);
}

// Lists the contracting parties: the institution from the settings, then the child, then the
// acting guardians. The agreement and its modification share this block and differ only in the
// closing sentence they pass in. Label widths are equal within each group (95, 118 and 122), which
// aligns the values inside a group.
BlockPtr AgreementPdfBuilders::_agreementPartyBlock(const ChildAggregate& aggregate, const QString& closing,
                                                    const SettingsMap& settings) {
    const db::ChildrenData& child = aggregate.child;
    const TextStyle regular{.size = 9.5};
    std::vector<BlockPtr> blocks{
        text(QStringLiteral("amely létrejött egyrészről:"), regular),
        gap(5),
        text(institutionName(settings), {.size = 10, .bold = true}),
        gap(3),
        _partyDataRow(QStringLiteral("Székhelye:"), settings.value("institution_address").trimmed(), 95),
        _partyDataRow(QStringLiteral("Képviselője:"), settings.value("institution_director").trimmed(), 95),
        _partyDataRow(QStringLiteral("Adószáma:"), settings.value("institution_tax_number").trimmed(), 95),
        gap(2)};
    // Only the defined term is bold, so the sentence has to be built from runs; a copy of the
    // regular style keeps size and spacing the same across them.
    TextStyle boldRun = regular;
    boldRun.bold = true;
    blocks.push_back(richText({{QStringLiteral("(a továbbiakban "), regular},
                               {QStringLiteral("Intézmény"), boldRun},
                               {QStringLiteral("), másrészről:"), regular}},
                              regular));
    blocks.push_back(gap(8));
    // The formatted number is checked rather than the stored one, so whatever the formatter turns
    // into an empty string shows as a dash instead of leaving the field blank.
    const QString taj = TajValidator::format(child.taj);
    // Name and number share one line in the proportion 3 to 2, each half being a label and value
    // row of its own, so a long name wraps inside its share and does not push the number away.
    blocks.push_back(
        row({RowChild::flex(_partyDataRow(QStringLiteral("gyermek neve:"), child.fullName, 118), 3),
             RowChild::flex(_partyDataRow(QStringLiteral("TAJ száma:"), taj.isEmpty() ? QStringLiteral("–") : taj, 62),
                            2)}));
    blocks.push_back(
        _partyDataRow(QStringLiteral("születési helye, idő:"),
                      child.birthPlace.value_or(QString()) + QStringLiteral(", ") + dateOrEmpty(child.birthDate), 118));
    blocks.push_back(
        _partyDataRow(QStringLiteral("anyja születési neve:"), child.mothersName.value_or(QString()), 118));
    blocks.push_back(_partyDataRow(QStringLiteral("lakcíme:"), _formatAddress(child), 118));
    blocks.push_back(
        _partyDataRow(QStringLiteral("tartózkodási helye:"), child.temporaryAddress.value_or(QString()), 118));
    blocks.push_back(gap(8));
    blocks.push_back(text(
        QStringLiteral("kiskorú képviseletében eljáró törvényes képviselő – szülő (édesanya, édesapa) gyám – neve:"),
        {.size = 9.5, .bold = true}));
    blocks.push_back(gap(6));
    const std::vector<db::LegalGuardian> acting = _actingGuardians(aggregate);
    // Each acting guardian gets a full set of rows, slightly indented and followed by a gap of 8
    // that separates one person from the next. Details missing from the record leave the value
    // empty but keep the label, so they can be completed on paper.
    for (const db::LegalGuardian& g : acting) {
        blocks.push_back(padded(
            column(
                {_partyDataRow(QStringLiteral("neve:"), g.fullName, 122),
                 _partyDataRow(QStringLiteral("édesanyja születési neve:"), g.mothersName.value_or(QString()), 122),
                 _partyDataRow(QStringLiteral("születési hely, idő:"),
                               g.birthPlace.value_or(QString()) + QStringLiteral(", ") + dateOrEmpty(g.birthDate), 122),
                 _partyDataRow(QStringLiteral("lakcím:"), g.permanentAddress.value_or(QString()), 122),
                 _partyDataRow(QStringLiteral("tartózkodási helye:"), g.temporaryAddress.value_or(QString()), 122),
                 _partyDataRow(QStringLiteral("telefonszám:"), g.phone.value_or(QString()), 122)}),
            6, 0, 8));
    }
    // Without an acting guardian a short sentence says so, otherwise the heading above would be
    // followed directly by the closing text.
    if (acting.empty())
        blocks.push_back(padded(text(QStringLiteral("Nincs megjelölt törvényes képviselő."), {.size = 9}), 8, 0, 6));
    blocks.push_back(gap(4));
    blocks.push_back(text(closing, {.size = 9.5, .bold = true, .lineSpacing = 1.5}, Align::Justify));
    return column(std::move(blocks));
}

// Opens a place and date line. A town found in the institution's address is printed with a comma,
// as in "Győr,"; if there is no address or no town can be taken from it, the neutral "Kelt,"
// stands there. Callers add a blank and the dots for the date.
QString AgreementPdfBuilders::_cityPrefix(const SettingsMap& settings) {
    const std::optional<QString> city = HuDateUtils::extractCity(settings.find("institution_address"));
    if (city && !city->isEmpty()) return *city + QLatin1Char(',');
    return QStringLiteral("Kelt,");
}

BlockPtr AgreementPdfBuilders::_dottedLine(qreal height) {
    return strip(0, height, Borders{.bottom = {0.7, style::kGrey424242, LineStyle::Dotted, 1}});
}

// The signatures of the nursery head and the director stand side by side at the two edges, with
// the guardians' centred below. The whole block is kept together, so a page break cannot part the
// place and date from the signatures or leave one signature alone on the next page.
BlockPtr AgreementPdfBuilders::_threeWaySignatures(const SettingsMap& settings) {
    const TextStyle caption{.size = 9, .bold = true};
    // Here the name is part of a caption, so a missing setting falls back to the general word for
    // the institution and not to the name that institutionName() would supply.
    const QString name = settings.find("institution_name").value_or(QStringLiteral("Intézmény")).trimmed();
    BoxSpec keep;
    keep.keepTogether = true;
    return box(
        column({text(_cityPrefix(settings) + QLatin1Char(' ') + kDots44, {.size = 9.5}), gap(30),
                row({RowChild::fixed(
                         signatureColumn(210, 190, kDashed, QStringLiteral("Bölcsődevezető aláírása"), caption), 210),
                     RowChild::fixed(
                         signatureColumn(230, 210, kDashed, name + QStringLiteral(" /\nIgazgató aláírása"), caption),
                         230)},
                    Spread::Between, VAlign::Top),
                gap(36),
                column({signatureColumn(240, 240, kDashed,
                                        QStringLiteral("szülők / törvényes képviselő / gyám aláírása"), caption)},
                       Align::Center)}),
        keep);
}

// Cuts the stored body before its first line starting with "3.", because the fixed item 2 is
// printed between the two parts. "1. Tárgy\n3. Jogok" gives "1. Tárgy" and "3. Jogok"; the line
// break goes away with the trimming. The mark must stand right at the start of a line, so a
// heading written "# 3." is not recognised. Without a match the whole text is the first part and
// the second is empty, which puts item 2 after all of it.
std::pair<QString, QString> AgreementPdfBuilders::_splitMainBody(const QString& body) {
    const qsizetype at = body.indexOf(QStringLiteral("\n3."));
    if (at < 1) return {body.trimmed(), QString()};
    return {body.left(at).trimmed(), body.mid(at).trimmed()};
}

// ---- pages 1–2 and 3–6 --------------------------------------------------------------------------

PageGroup AgreementPdfBuilders::_pages12Group(const ChildAggregate& aggregate,
                                              const std::vector<db::Nursery>& nurseries, const SettingsMap& settings) {
    // Builds the first half of the agreement: title and parties, a page break, the stored clauses
    // with the fixed item 2 set between them, and the fees of item 4. Items 2 and 4 are written
    // here because they print dates, place and amounts from the record. The template body should
    // therefore carry items 1 and 3 only, or the numbering would repeat.
    const QString templateId = kPages12Id;
    PageGroup group = agreementGroup(settings, QMarginsF(38, 30, 38, 30));
    std::vector<BlockPtr>& b = group.body;
    b.push_back(gap(6));
    b.push_back(
        text(DocumentTemplateRegistry::getTitle(settings, templateId), {.size = 16, .bold = true}, Align::Center));
    b.push_back(gap(4));
    b.push_back(text(QStringLiteral("szociális szolgáltatás igénybevételéről"), {.size = 10.5}, Align::Center));
    b.push_back(gap(14));
    b.push_back(_agreementPartyBlock(
        aggregate,
        QStringLiteral("mint igénybe vevő (a továbbiakban: Igénybe vevő) között bölcsődei ellátás biztosítása "
                       "tárgyában az alábbiak szerint:"),
        settings));
    // The parties keep the opening page to themselves and the clauses start on a fresh one,
    // however few guardians are listed.
    b.push_back(pageBreak());

    // The body is filled in before it is cut, so the split works on the final text. A placeholder
    // whose value brought in a line starting with "3." would thus move the cut.
    const auto [first, second] = _splitMainBody(filledBody(aggregate, nurseries, settings, templateId));
    for (BlockPtr& block : _renderClauses(first)) b.push_back(std::move(block));
    b.push_back(gap(8));

    const TextStyle line{.size = 9.8, .bold = true};
    const std::optional<db::Enrollment>& enrollment = aggregate.enrollment;
    const QString start = enrollment ? dateOrEmpty(enrollment->plannedStartDate) : QString();
    const QString end = enrollment ? dateOrEmpty(enrollment->plannedEndDate) : QString();
    // The dash stays if there is no enrolment, no nursery assigned to it, or the assigned id is
    // not in the list that was passed in. The list must therefore contain the assigned nursery for
    // its name and address to be printed.
    QString place = QStringLiteral("–");
    if (enrollment && enrollment->assignedNurseryId) {
        for (const db::Nursery& n : nurseries)
            if (n.id == *enrollment->assignedNurseryId) place = n.name + QStringLiteral(", ") + n.address;
    }
    b.push_back(text(QStringLiteral("2. A bölcsődei ellátás kezdetének időpontja:  ") + start, line));
    b.push_back(gap(3));
    b.push_back(text(QStringLiteral("A bölcsődei ellátás helye:  ") + place, line));
    b.push_back(gap(3));
    b.push_back(
        text(QStringLiteral("Az ellátás határozott időtartamra szól, ") + end + QStringLiteral("-ig tart."), line));
    b.push_back(gap(8));
    // Nothing is added for an empty second part: rendering an empty string would still yield one
    // gap block, because splitting it gives one empty line.
    if (!second.isEmpty())
        for (BlockPtr& block : _renderClauses(second)) b.push_back(std::move(block));
    b.push_back(gap(8));

    // From here the fees are printed in the order in which they are computed: net meal fee, VAT
    // and gross, then the care fee, then the daily total. The exact sums stand in regular type and
    // the rounded amounts, the ones to be paid, in bold.
    const AgreementFees f = _fees(aggregate, settings);
    const TextStyle regular{.size = 9.5};
    const TextStyle bold{.size = 9.5, .bold = true};
    const TextStyle note{.size = 8.5, .italic = true};
    b.push_back(text(QStringLiteral("4. Az Igénybe vevő a bölcsődei szolgáltatásért személyi térítési díjat köteles "
                                    "fizetni, mely két részből áll:"),
                     regular));
    b.push_back(gap(5));
    // Keeps the caption of item 4.1 on the same page as its amount, as is done for 4.3 below; a
    // caption alone at the foot of a page would read as if no sum were given.
    b.push_back(keepWithNext(
        text(QStringLiteral("4.1. A gyermekétkeztetés személyi térítési díjból, amelynek összege:"), bold)));
    b.push_back(padded(
        richText({{num(f.mealNet) + QStringLiteral(" Ft/nap + ") + HuDateUtils::formatCurrency(f.vat) +
                       QStringLiteral(" Ft (") + QString::number(f.vatRate) + QStringLiteral("% mértékű) ÁFA, azaz ") +
                       HuDateUtils::formatCurrency(f.gross) + QStringLiteral(" Ft/nap    kerekítve:  "),
                   regular},
                  {num(f.roundedGross) + QStringLiteral(" Ft/nap"), bold}},
                 regular),
        12, 3, 5));
    b.push_back(
        row({RowChild::flex(text(QStringLiteral("4.2. Gondozási személyi térítési díjból, amelynek összege:"), bold)),
             RowChild::natural(text(num(f.careFee) + QStringLiteral(" Ft/nap"), bold, Align::Right))},
            Spread::Between, VAlign::Top));
    b.push_back(padded(text(kVatNote, note), 12, 2, 6));
    b.push_back(keepWithNext(text(QStringLiteral("4.3. Fentiek alapján az Igénybe vevő által fizetendő személyi "
                                                 "térítési díj napi összege (4.1. + 4.2. együtt):"),
                                  regular)));
    b.push_back(
        padded(richText({{HuDateUtils::formatCurrency(f.total) + QStringLiteral(" Ft/fő/nap    kerekítve:  "), regular},
                         {num(f.roundedTotal) + QStringLiteral(" Ft/fő/nap"), bold}},
                        regular),
               12, 3, 6));
    b.push_back(
        padded(text(kRoundingNote, {.size = 8.5, .italic = true, .lineSpacing = 1.4}, Align::Justify), 12, 0, 0));
    return group;
}

// Builds the second half: the stored clauses, then on a fresh page the closing statement, the
// signatures and room for notes. The footer set by agreementGroup counts this half alone;
// buildAgreementPages36Pdf replaces it, while _agreementPartPages keeps it because only the number
// of pages matters there.
PageGroup AgreementPdfBuilders::_pages36Group(const ChildAggregate& aggregate,
                                              const std::vector<db::Nursery>& nurseries, const SettingsMap& settings) {
    PageGroup group = agreementGroup(settings, QMarginsF(38, 30, 38, 30));
    std::vector<BlockPtr>& b = group.body;
    // The assignment replaces the whole body through the reference, so it has to come before
    // anything is appended.
    b = _renderClauses(filledBody(aggregate, nurseries, settings, kPages36Id));
    // The break is unconditional: the signature page begins anew even if the last clause leaves
    // plenty of room, so the page count also includes it.
    b.push_back(pageBreak());
    b.push_back(text(QStringLiteral("Szerződő felek a megállapodásban írtakat átolvasták, tartalmát megértették, és "
                                    "úgy írják alá, hogy az megfelel kölcsönös és egybehangzó akaratuknak."),
                     {.size = 9.5, .lineSpacing = 1.6}, Align::Justify));
    b.push_back(gap(18));
    b.push_back(_threeWaySignatures(settings));
    b.push_back(gap(44));
    b.push_back(keepWithNext(text(QStringLiteral("Megállapodással kapcsolatos feljegyzések:"),
                                  {.size = 9.5, .bold = true, .italic = true})));
    b.push_back(gap(6));
    // Six ruled lines, 20 apart, take up 120 in height after the caption.
    for (int i = 0; i < 6; ++i) b.push_back(_dottedLine(20));
    return group;
}

// Counts the pages of one half without rendering it. An attached file is opened and counted,
// otherwise the half is built and only paginated. It must not call the public builders for this:
// each of them asks here for the other half's count, so the two would call each other without end.
// It builds from the same data as the real half, so the count matches the pages that half will
// have.
QCoro::Task<int> AgreementPdfBuilders::_agreementPartPages(ChildAggregate aggregate, std::vector<db::Nursery> nurseries,
                                                           SettingsMap settings, Theme theme, bool pages12) {
    // An attached half counts with its own pages, so a generated half beside it still numbers
    // correctly even though the attached one carries no such footer.
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, pages12 ? kPages12Id : kPages36Id))
        co_return pdfPageCount(*attached);
    PdfDocument doc(std::move(theme));
    doc.addGroup(pages12 ? _pages12Group(aggregate, nurseries, settings)
                         : _pages36Group(aggregate, nurseries, settings));
    co_return doc.paginate();
}

// Both halves print the total of the two as they are built now; 3–6 numbers on from the pages of 1–2.
QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementPages12Pdf(ChildAggregate aggregate,
                                                                       std::vector<db::Nursery> nurseries,
                                                                       SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, kPages12Id)) co_return *attached;
    // Copies are passed on, since the record, nurseries, settings and theme are needed again below
    // to build this half.
    const int rest = co_await _agreementPartPages(aggregate, nurseries, settings, theme, false);
    PageGroup group = _pages12Group(aggregate, nurseries, settings);
    // This half starts at 1, so only the total needs correcting. With 3 pages here and 4 in the
    // other half, page 2 reads "2. oldal, összesen: 7". The footer is set before the group is
    // moved into the document, and the count is captured by value because the callback runs later.
    group.footer = [rest](int page, int total) { return _pageFooter(page, total, 0, total + rest); };
    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

// The mirror of the first half: it needs to know how many pages come before its own, for the
// offset as well as for the total. The two halves can be printed separately and still fit
// together, as long as both are built from the same record, settings and theme.
QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementPages36Pdf(ChildAggregate aggregate,
                                                                       std::vector<db::Nursery> nurseries,
                                                                       SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, kPages36Id)) co_return *attached;
    const int before = co_await _agreementPartPages(aggregate, nurseries, settings, theme, true);
    PageGroup group = _pages36Group(aggregate, nurseries, settings);
    // With 3 pages before and 4 here, the first page reads "4. oldal, összesen: 7" and the last
    // "7. oldal, összesen: 7". Offset and total grow by the same number, so the final page always
    // equals the total.
    group.footer = [before](int page, int total) { return _pageFooter(page, total, before, total + before); };
    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

// ---- modification and cancellation ---------------------------------------------------------------

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementModificationPdf(ChildAggregate aggregate,
                                                                            SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, QStringLiteral("agreement_modification")))
        co_return *attached;

    // The modification is written out here in full and uses no stored body; the settings supply
    // only the institution's data, the VAT rate and the choice of an attached file. Changes to its
    // wording are therefore made in this method, not in a template.
    PageGroup group = agreementGroup(settings, QMarginsF(38, 30, 38, 30));
    std::vector<BlockPtr>& b = group.body;
    const TextStyle regular{.size = 9.5};
    const TextStyle bold{.size = 9.5, .bold = true};
    TextStyle boldUnderline = bold;
    boldUnderline.underline = true;
    const std::optional<db::Enrollment>& enrollment = aggregate.enrollment;
    const QString start = enrollment ? dateOrEmpty(enrollment->plannedStartDate) : QString();
    const QString end = enrollment ? dateOrEmpty(enrollment->plannedEndDate) : QString();
    // The new fee applies from the date in the first fee record, the same record _fees() takes its
    // amounts from, so date and sums belong together. With no record the date is empty and a
    // dotted blank is printed.
    const QString effective =
        aggregate.feeRecords.empty() ? QString() : dateOrEmpty(aggregate.feeRecords.front().effectiveDate);
    // An empty date leaves a dotted blank to write in; a date is underlined like a filled-in blank.
    auto dateRun = [&](const QString& date, const QString& dots) {
        return date.isEmpty() ? TextRun{dots, bold} : TextRun{date, boldUnderline};
    };

    b.push_back(text(QStringLiteral("Szociális szolgáltatás igénybevételéről szóló\nmegállapodás módosítása"),
                     {.size = 13.5, .bold = true, .lineSpacing = 1.3}, Align::Center));
    b.push_back(gap(12));
    b.push_back(_agreementPartyBlock(aggregate,
                                     QStringLiteral("mint Igénybevevő – a továbbiakban: Igénybevevő – között az "
                                                    "alulírott helyen és időben az alábbi feltételekkel:"),
                                     settings));
    b.push_back(gap(10));
    const TextStyle boldPara{.size = 9.5, .bold = true, .lineSpacing = 1.5};
    b.push_back(richText({{QStringLiteral("1./ Felek egyezően rögzítik, hogy  "), bold},
                          dateRun(start, kDots28),
                          {QStringLiteral("  napján megállapodást kötöttek egymással bölcsődei ellátás biztosítása "
                                          "tárgyában."),
                           bold}},
                         boldPara));
    b.push_back(gap(8));
    b.push_back(
        text(QStringLiteral("2./ Felek az 1./ pont szerinti megállapodást az alábbiak szerint módosítják:"), bold));
    b.push_back(gap(6));
    b.push_back(keepWithNext(
        text(QStringLiteral("2.1. A gyermekétkeztetés személyi térítési díjból, amelynek összege:"), bold)));
    // The same calculation as in the main agreement, so a modification printed from an unchanged
    // record repeats its amounts. The rounded gross is not printed here; only the rounded daily
    // total appears, after the page break.
    const AgreementFees f = _fees(aggregate, settings);
    b.push_back(padded(text(num(f.mealNet) + QStringLiteral(" Ft/nap + ") + HuDateUtils::formatCurrency(f.vat) +
                                QStringLiteral(" Ft (") + QString::number(f.vatRate) +
                                QStringLiteral("% mértékű) ÁFA, azaz bruttó ") + HuDateUtils::formatCurrency(f.gross) +
                                QStringLiteral(" Ft/nap"),
                            regular),
                       14, 3, 4));
    b.push_back(
        padded(row({RowChild::flex(text(QStringLiteral("gondozási személyi térítési díjból, amelynek összege:"), bold)),
                    RowChild::natural(text(num(f.careFee) + QStringLiteral(" Ft/nap"), bold, Align::Right))},
                   Spread::Between, VAlign::Top),
               14, 0, 0));
    // A fixed break within item 2.1: the fee components close the page, and the note on VAT
    // exemption opens the next one together with the total. Text added above may run onto a
    // further page, but the total still starts on a new one.
    b.push_back(pageBreak());
    b.push_back(padded(text(kVatNote, {.size = 8.8, .italic = true}), 14, 0, 8));
    b.push_back(text(QStringLiteral("–  az Igénybevevő által fizetendő személyi térítési díj összege"), bold));
    b.push_back(
        padded(text(QStringLiteral("(gondozási személyi térítési díj + gyermekétkeztetés személyi térítési díja)"),
                    {.size = 9.2}),
               14, 3, 4));
    // Reads as "from this date, in all, so much": the date or its blank, the exact total in
    // regular type and the rounded daily amount in bold. The blank here has 24 dots where the
    // other two dates have 28.
    b.push_back(padded(richText({dateRun(effective, kDots24),
                                 {QStringLiteral(" napjától mindösszesen ") + HuDateUtils::formatCurrency(f.total) +
                                      QStringLiteral(" Ft    kerekítve:  "),
                                  regular},
                                 {num(f.roundedTotal) + QStringLiteral(" Ft/fő/nap"), bold}},
                                regular),
                       14, 0, 6));
    b.push_back(
        padded(text(kRoundingNote, {.size = 8.6, .italic = true, .lineSpacing = 1.4}, Align::Justify), 14, 0, 18));
    b.push_back(text(QStringLiteral("2.2. Igénybevevő bejelenti, hogy az alábbi adatai "
                                    "........................................ napjától megváltoztak:"),
                     bold));
    // The changed personal data and the day they changed are not taken from the record: both are
    // left for the guardian to write in, with two ruled lines for the details.
    b.push_back(_dottedLine(22));
    b.push_back(_dottedLine(22));
    b.push_back(gap(16));
    // The planned end date of the enrolment is printed as the new end of the term. It is empty
    // when there is no enrolment or no such date, and then the blank is left to be filled in by
    // hand.
    b.push_back(
        richText({{QStringLiteral("2.3. A bölcsődei ellátás határozott ideje módosul, a határozott idő  "), bold},
                  dateRun(end, kDots28),
                  {QStringLiteral("  napjáig tart."), bold}},
                 bold));
    b.push_back(gap(14));
    b.push_back(text(QStringLiteral("2.4. Egyéb:"), bold));
    b.push_back(_dottedLine(18));
    b.push_back(gap(18));
    b.push_back(text(QStringLiteral("3./ Az 1. pontban hivatkozott megállapodás jelen módosítással nem érintett "
                                    "rendelkezései hatályukban változatlanul fennmaradnak."),
                     boldPara));
    b.push_back(gap(10));
    b.push_back(text(QStringLiteral("Szerződő felek a jelen megállapodásban írtakat átolvasták, tartalmát "
                                    "megértették, és úgy írják alá, hogy az megfelel kölcsönös és egybehangzó "
                                    "akaratuknak."),
                     {.size = 9.5, .lineSpacing = 1.5}, Align::Justify));
    b.push_back(gap(24));
    b.push_back(_threeWaySignatures(settings));

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementCancellationPdf(ChildAggregate aggregate,
                                                                            SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, QStringLiteral("agreement_cancellation")))
        co_return *attached;

    PageGroup group = agreementGroup(settings, QMarginsF(42, 32, 42, 32));
    std::vector<BlockPtr>& b = group.body;
    // One declaration is printed for each acting guardian. If there is none, a single entry
    // without a name is added, so the loop runs at least once and the user still gets a form, with
    // dots in place of the name.
    std::vector<std::optional<QString>> names;
    for (const db::LegalGuardian& g : _actingGuardians(aggregate)) names.emplace_back(g.fullName);
    if (names.empty()) names.emplace_back(std::nullopt);

    const TextStyle para{.size = 10.5, .lineSpacing = 2.2};
    TextStyle named = para;
    named.bold = true;
    named.underline = true;
    const TextStyle caption{.size = 9.5, .bold = true, .italic = true};
    // The same place and date line is used twice on a page: once for the guardian's declaration
    // and once for the nursery head who confirms it.
    const QString placeLine = _cityPrefix(settings) + QLatin1Char(' ') + kDots44;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The break comes before every page but the first, so no empty page follows the last
        // declaration.
        if (i > 0) b.push_back(pageBreak());
        b.push_back(text(QStringLiteral("Ikt.sz: ") + kDots44, {.size = 10, .bold = true}));
        b.push_back(gap(18));
        b.push_back(text(QStringLiteral("NYILATKOZAT"), {.size = 14, .bold = true}, Align::Center));
        b.push_back(gap(44));
        // A name from the record is bold and underlined like a filled-in blank; without one the
        // dots take the plain paragraph style, as an underline below them would look like a second
        // line. The day on which the care ends is always left to the signer.
        b.push_back(
            richText({{QStringLiteral("Alulírott  "), para},
                      names[i] ? TextRun{*names[i], named} : TextRun{kDots42, para},
                      {QStringLiteral("  kijelentem, hogy  "), para},
                      {aggregate.child.fullName, named},
                      {QStringLiteral("  nevű gyermekem bölcsődei ellátására "
                                      ".....................................................-tól nem tartok igényt."),
                       para}},
                     para));
        b.push_back(gap(28));
        b.push_back(text(QStringLiteral("Indok:"), {.size = 10.5}));
        for (int k = 0; k < 3; ++k) b.push_back(_dottedLine(22));
        b.push_back(gap(28));
        b.push_back(text(placeLine, {.size = 10}));
        b.push_back(gap(36));
        // The empty flexible cell takes up the free width and thereby pushes the signature column
        // to the right edge.
        b.push_back(
            row({RowChild::flex(gap(0)),
                 RowChild::fixed(signatureColumn(220, 210, kDottedBlack,
                                                 QStringLiteral("szülő / törvényes képviselő aláírása"), caption),
                                 220)}));
        b.push_back(gap(44));
        b.push_back(text(QStringLiteral("Bölcsődei ellátását megszüntettem."), {.size = 10.5}));
        b.push_back(gap(20));
        b.push_back(text(placeLine, {.size = 10}));
        b.push_back(gap(26));
        // The place for the stamp is indented by 150 and aligned to the bottom of the row, which
        // puts it level with the caption under the signature line and not with the line itself.
        b.push_back(row(
            {RowChild::natural(padded(text(QStringLiteral("PH."), {.size = 10}), 150, 0, 0)),
             RowChild::fixed(signatureColumn(220, 210, kDottedBlack, QStringLiteral("bölcsődevezető"), caption), 220)},
            Spread::Between, VAlign::Bottom));
    }

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

// ---- photo and video declaration -------------------------------------------------------------------

QCoro::Task<QByteArray> AgreementPdfBuilders::buildPhotoVideoDeclarationPdf(
    ChildAggregate aggregate, std::vector<db::EnrollmentReason> allReasons, std::vector<db::Nursery> nurseries,
    SettingsMap settings, Theme theme) {
    const QString templateId = QStringLiteral("agreement_declaration");
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, templateId)) co_return *attached;

    const QString title = DocumentTemplateRegistry::getTitle(settings, templateId);
    const QString body = DocumentTemplateRegistry::getBody(settings, templateId);
    // The context common to all pages is built once. Its guardian entries are then overwritten on
    // a copy for each page, so nothing set for one guardian can carry over to the next.
    const TemplateContext context = DocumentTemplateRegistry::buildContext(aggregate, allReasons, nurseries, settings);
    std::vector<std::optional<db::LegalGuardian>> pages;
    // As with the cancellation, a record without acting guardians still yields one page, here with
    // dots for the name and dashes for the contact details.
    for (const db::LegalGuardian& g : _actingGuardians(aggregate)) pages.emplace_back(g);
    if (pages.empty()) pages.emplace_back(std::nullopt);

    PageGroup group = agreementGroup(settings, QMarginsF(42, 32, 42, 32));
    std::vector<BlockPtr>& b = group.body;
    const QString dash = QStringLiteral("–");
    // Puts a dash only where no value is stored at all; a stored empty string is printed as it is.
    // This differs from valueOrDots() further down, which treats both cases alike.
    auto orDash = [&](const std::optional<QString>& v) { return v ? *v : dash; };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) b.push_back(pageBreak());
        // Every guardian placeholder follows the page's own guardian, so a stored body naming the
        // address or phone never prints the first guardian's data on the second one's consent.
        TemplateContext page = context;
        const std::optional<db::LegalGuardian>& g = pages[i];
        page.set("kepviselo_neve", g ? g->fullName : kDots42);
        // Both a page without a guardian and a guardian whose relationship is not recorded fall
        // back to the general term for a legal representative, so the sentence in the template
        // stays complete.
        page.set("kepviselo_jogcime", g && g->relationship ? *g->relationship : QStringLiteral("törvényes képviselő"));
        page.set("kepviselo_lakcim", g ? orDash(g->permanentAddress) : dash);
        page.set("kepviselo_tel", g ? orDash(g->phone) : dash);
        page.set("kepviselo_email", g ? orDash(g->email) : dash);
        page.set("gyermek_neve", aggregate.child.fullName);
        b.push_back(gap(24));
        b.push_back(text(title, {.size = 15, .bold = true}, Align::Center));
        b.push_back(gap(64));
        // Placeholders are filled first and the markup is read afterwards, so a value containing a
        // line break, or one that starts a line with a list mark, shapes the layout just like text
        // of the template.
        for (BlockPtr& block : _renderClauses(DocumentTemplateRegistry::renderText(body, page)))
            b.push_back(std::move(block));
        b.push_back(gap(44));
        b.push_back(text(_cityPrefix(settings) + QLatin1Char(' ') + kDots44, {.size = 10}));
        b.push_back(gap(70));
        b.push_back(
            column({signatureColumn(240, 240, kDottedBlack, QStringLiteral("aláírás"), {.size = 9.5})}, Align::Center));
    }

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

// ---- annexes ---------------------------------------------------------------------------------------

namespace {
// A table cell of annex 5: 4/3 inner space, vertically centred.
CellSpec cell(const QString& value, Align align = Align::Left, bool bold = false, qreal fontSize = 8.2) {
    CellSpec c;
    // Cells know only two alignments: centred when asked for, and left in all other cases. Passing
    // Align::Right or Align::Justify gives left-aligned text.
    c.content = text(value, {.size = fontSize, .bold = bold}, align == Align::Center ? Align::Center : Align::Left);
    c.padding = QMarginsF(4, 3, 4, 3);
    c.valign = VAlign::Center;
    return c;
}
// The height is a lower limit that gives empty cells room for handwriting. Rows meant to be filled
// in by hand therefore pass more than the default of 18.
TableRowSpec tableRow(std::vector<CellSpec> cells, qreal minHeight = 18) {
    return TableRowSpec{.cells = std::move(cells), .minHeight = minHeight};
}
} // namespace

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAnnex5IncomePdf(ChildAggregate aggregate, SettingsMap settings,
                                                                   Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, QStringLiteral("annex5_income")))
        co_return *attached;

    // The income declaration is a form to be completed by hand. Only the child's personal data is
    // filled in from the record; the choice between the options, the amounts, the number of family
    // members and the date stay open.
    PageGroup group = agreementGroup(settings, QMarginsF(38, 30, 38, 30));
    std::vector<BlockPtr>& b = group.body;
    const db::ChildrenData& child = aggregate.child;
    std::vector<RowChild> top{
        RowChild::flex(text(QStringLiteral("5. melléklet a 328/2011. (XII. 29.) Korm. rendelethez *"),
                            {.size = 9, .italic = true, .underline = true}))};
    // The number is added at the right edge only if the child has one. Otherwise the annex
    // reference is the row's only cell and takes the full width.
    if (child.legacyId)
        top.push_back(RowChild::natural(text(QString::number(*child.legacyId), {.size = 9.5, .bold = true})));
    b.push_back(row(std::move(top), Spread::Between, VAlign::Top));
    b.push_back(gap(14));
    b.push_back(text(QStringLiteral("JÖVEDELEMNYILATKOZAT A SZEMÉLYI TÉRÍTÉSI DÍJ MEGÁLLAPÍTÁSÁHOZ"),
                     {.size = 11.5, .bold = true, .italic = true}, Align::Center));
    b.push_back(gap(14));
    b.push_back(text(QStringLiteral("Az ellátást igénybe vevőre vonatkozó személyes adatok * :"), {.size = 9.5}));
    b.push_back(gap(8));
    // Two label and value rows share a line, 3 to 2. The rows below use the same shares and the
    // same label widths of 98 and 72, so the left and right values form two columns down the page.
    // A missing birth name is replaced by the child's current name.
    b.push_back(
        row({RowChild::flex(_partyDataRow(QStringLiteral("Név:"), child.fullName, 98), 3),
             RowChild::flex(
                 _partyDataRow(QStringLiteral("Születési név:"), child.birthName.value_or(child.fullName), 72), 2)}));
    b.push_back(row(
        {RowChild::flex(
             _partyDataRow(QStringLiteral("Születési helye, idő:"),
                           child.birthPlace.value_or(QString()) + QStringLiteral(", ") + dateOrEmpty(child.birthDate),
                           98),
             3),
         RowChild::flex(_partyDataRow(QStringLiteral("Anyja neve:"), child.mothersName.value_or(QString()), 72), 2)}));
    // The child's own data has no field for the father here, so the name is looked up among the
    // guardians and stays empty if none of them is recorded as the father.
    b.push_back(_partyDataRow(QStringLiteral("Apja neve:"), _fatherName(aggregate).value_or(QString()), 98));
    b.push_back(_partyDataRow(QStringLiteral("Lakóhelye:"), _formatAddress(child), 98));
    b.push_back(_partyDataRow(QStringLiteral("Tartózkodási helye:"), child.temporaryAddress.value_or(QString()), 98));
    b.push_back(gap(12));
    b.push_back(text(QStringLiteral("Az 1997. évi XXXI. törvény 148. § (10) bekezdése szerint a mindenkori intézményi "
                                    "térítési díjjal azonos személyi térítési díj megfizetését vagy a mindenkori "
                                    "intézményi térítési díj és a számára megállapítható személyi térítési díj "
                                    "különbözete egy részének megfizetését a kötelezett vállalja-e (a rovat kitöltése "
                                    "nem minősül tényleges kötelezettségvállalásnak):"),
                     {.size = 9.3, .lineSpacing = 1.5}, Align::Justify));
    b.push_back(gap(8));
    b.push_back(_checkboxRow(
        QStringLiteral("igen – ebben az esetben a jövedelemnyilatkozat további részét nem kell kitölteni,")));
    b.push_back(_checkboxRow(QStringLiteral("nem")));
    b.push_back(gap(14));
    b.push_back(text(QStringLiteral("•  Az ellátást kérelmező fiatal felnőttre és családok átmeneti otthona esetén a "
                                    "szolgáltatást igénybe vevő szülőre, nagykorú testvérre vonatkozó jövedelmi "
                                    "adatok:"),
                     {.size = 9.3, .bold = true, .italic = true, .lineSpacing = 1.5}));
    b.push_back(gap(8));

    const Line grid{0.8, Qt::black};
    TableSpec first;
    // These are proportions of the table's width, not measurements: 3.2 to 1.2 gives the type of
    // income about 73 percent and the amount 27. Each row must supply two cells to match.
    first.columns = {3.2, 1.2};
    first.grid = grid;
    first.headerRows.push_back(tableRow({cell(QStringLiteral("A jövedelem típusa"), Align::Center, true, 9),
                                         cell(QStringLiteral("Nettó összege"), Align::Center, true, 9)}));
    // The list is a plain array of UTF-8 literals, so it has to go through fromUtf8; read as
    // Latin-1 the accented letters would come out garbled. Each entry becomes a row with an empty
    // cell for the amount, and the row for the sum follows after the loop.
    for (const char* type :
         {"Munkaviszonyból és más foglalkoztatási jogviszonyból származó",
          "Társas és egyéni vállalkozásból, őstermelői, szellemi és más önálló tevékenységből származó",
          "Táppénz, gyermekgondozási támogatások", "Nyugellátás és egyéb nyugdíjszerű rendszeres szociális ellátások",
          "Önkormányzat és az állami foglalkoztatási szerv által folyósított ellátások",
          "Egyéb jövedelem (pl. ösztöndíj, bérbeadás)"})
        first.rows.push_back(tableRow({cell(QString::fromUtf8(type), Align::Left, false, 8.8), cell(QString())}, 20));
    first.rows.push_back(tableRow({cell(QStringLiteral("Összes jövedelem"), Align::Left, true, 9), cell(QString())}));
    b.push_back(table(std::move(first)));
    // The second table has many columns and rows meant for handwriting, so it starts on its own
    // page and is not squeezed in under the first.
    b.push_back(pageBreak());

    b.push_back(
        text(QStringLiteral("Kiskorú igénybe vevő esetén a családban élőkre vonatkozó (nettó) jövedelmi adatok:"),
             {.size = 9.8, .bold = true, .italic = true}));
    b.push_back(gap(10));
    TableSpec second;
    // Eight columns, and every row has to come to eight cells: the head has two plus six kinds of
    // income, the child's row one label plus seven empty cells, the relatives' caption row two
    // plus six, the numbered rows and the sum one plus seven. Adding a column means changing these
    // proportions, the head and the counts given to emptyCells together.
    second.columns = {1.7, 0.95, 1.0, 1.05, 1.0, 1.0, 1.0, 0.85};
    second.grid = grid;
    std::vector<CellSpec> head{
        cell(QStringLiteral("A család létszáma:\n.............. fő *"), Align::Center, false, 7.5), cell(QString())};
    // Nearly the same kinds of income as in the first table, but the pension entry and the local
    // authority entry are in the opposite order and one wording differs. The two lists therefore
    // cannot be replaced by a shared one without altering the form.
    for (const char* income :
         {"Munkaviszonyból és más foglalkoztatási jogviszonyból származó",
          "Társas és egyéni vállalkozásból, őstermelői, szellemi és más önálló tevékenységből származó",
          "Táppénz, gyermekgondozási támogatások",
          "Önkormányzat és állami foglalkoztatási szerv által folyósított ellátások",
          "Nyugellátás és egyéb nyugdíjszerű rendszeres szociális ellátások", "Egyéb jövedelem"}) {
        // The longest words of the narrow heads ("Munkaviszonyból", "gyermekgondozási") must fit a column whole.
        CellSpec narrow = cell(QString::fromUtf8(income), Align::Center, false, 6.8);
        // Side padding of 1.5 in place of the usual 4 gains 5 in width per cell, which together
        // with the smaller type of 6.8 leaves room for the long words.
        narrow.padding = QMarginsF(1.5, 3, 1.5, 3);
        head.push_back(narrow);
    }
    second.headerRows.push_back(tableRow(std::move(head), 64));
    // Appends the given number of blank cells to the labelled ones. The cells come in by value and
    // go back as the result, so a row can be written as one expression; label cells plus count
    // must make eight.
    auto emptyCells = [](std::vector<CellSpec> cells, int count) {
        for (int i = 0; i < count; ++i) cells.push_back(cell(QString()));
        return cells;
    };
    second.rows.push_back(tableRow(
        emptyCells({cell(QStringLiteral("Az ellátást igénybe vevő kiskorú"), Align::Left, false, 7.8)}, 7), 24));
    second.rows.push_back(tableRow(
        emptyCells({cell(QStringLiteral("A közeli hozzátartozók neve, születési ideje"), Align::Left, true, 7.5),
                    cell(QStringLiteral("Rokoni kapcsolat"), Align::Center, true, 7.5)},
                   6),
        24));
    // Five numbered rows for relatives, "1)" to "5)", higher than the others because a name and a
    // date of birth have to fit into the first cell by hand.
    for (int i = 1; i <= 5; ++i)
        second.rows.push_back(
            tableRow(emptyCells({cell(QString::number(i) + QLatin1Char(')'), Align::Left, false, 8.5)}, 7), 28));
    second.rows.push_back(tableRow(emptyCells({cell(QStringLiteral("ÖSSZESEN:"), Align::Left, true, 8.5)}, 7), 22));
    b.push_back(table(std::move(second)));
    b.push_back(gap(3));
    b.push_back(text(QStringLiteral("(szükség esetén a táblázat sorai bővíthetők)"), {.size = 8}));
    b.push_back(gap(22));
    b.push_back(text(QStringLiteral("Büntetőjogi felelősségem tudatában kijelentem, hogy a közölt adatok a valóságnak "
                                    "megfelelnek. A térítési díj megállapításához szükséges jövedelmet igazoló "
                                    "bizonylatokat egyidejűleg csatoltam. Hozzájárulok a kérelemben szereplő "
                                    "adatoknak az eljárás során történő felhasználásához."),
                     {.size = 9.5, .lineSpacing = 1.6}, Align::Justify));
    b.push_back(gap(26));
    b.push_back(text(QStringLiteral("Dátum: ...................................................."), {.size = 9.5}));
    b.push_back(gap(34));
    // Two nested centrings are at work: the column puts the signature block in the middle of the
    // page, and signatureColumn centres the caption under its line.
    b.push_back(column(
        {signatureColumn(300, 300, kDottedBlack,
                         QStringLiteral("az ellátást igénybe vevő /\ntörvényes képviselő aláírása"), {.size = 9})},
        Align::Center));

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

namespace {

// The note behind the *** mark. Both benefit declarations refer to it from the ground about three
// or more children, which is d) in annex 6 and c) in the free care form, so they share one text.
const QString kThirdFootnote = QStringLiteral(
    "*** A gyermekek számának meghatározásánál figyelembe veendő gyermekek köre: az egy lakásban együtt lakó, ott "
    "bejelentett lakóhellyel vagy tartózkodási hellyel rendelkező 18 éven aluli gyermek; a 25 évesnél fiatalabb, "
    "köznevelési intézményben nappali rendszerű iskolai oktatásban részt vevő, a nappali oktatás munkarendje "
    "szerint szervezett felnőttoktatásban részt vevő vagy felsőoktatási intézményben nappali képzésben tanuló "
    "gyermek és életkortól függetlenül a tartósan beteg vagy súlyos fogyatékos gyermek, kivéve a nevelőszülőnél "
    "ideiglenes hatállyal elhelyezett gyermek, valamint a nevelőszülőnél elhelyezett nevelésbe vett gyermek és "
    "utógondozói ellátásban részesülő fiatal felnőtt.");

// A missing value and an empty one both become dots, so the printed form always has something to
// write on. The length of the dots is the caller's choice, as it depends on how much room the
// value needs.
QString valueOrDots(const std::optional<QString>& value, const QString& dots) {
    return value && !value->isEmpty() ? *value : dots;
}

// The guardian, child and role lines both benefit declarations open with.
void appendClaimant(std::vector<BlockPtr>& b, const std::optional<db::LegalGuardian>& g,
                    const db::ChildrenData& child) {
    const TextStyle para{.size = 9.5, .lineSpacing = 2.0};
    TextStyle value = para;
    value.bold = true;
    const QString dots34 = QStringLiteral("..................................");
    // Without a guardian a single run of dots stands for place and date together. With one, the
    // place, a comma and the formatted date are joined, and a part that is missing is simply left
    // out around the comma.
    const QString birth = g ? g->birthPlace.value_or(QString()) + QStringLiteral(", ") + dateOrEmpty(g->birthDate)
                            : QStringLiteral("........................................");
    // A guardian with no birth name recorded, or an empty one, is taken to have been born under
    // the present name, which is printed again. Only when there is no guardian at all does the
    // value stay unset and turn into dots below.
    const std::optional<QString> birthName =
        g ? (g->birthName && !g->birthName->isEmpty() ? g->birthName : std::optional(g->fullName)) : std::nullopt;
    b.push_back(richText({{QStringLiteral("1. Alulírott, "), para},
                          {g ? valueOrDots(g->fullName, kDots42) : kDots42, value},
                          {QStringLiteral("   (születési név: "), para},
                          {valueOrDots(birthName, dots34), value},
                          {QStringLiteral(",\nszületési hely, idő: "), para},
                          {birth, value},
                          {QStringLiteral("   anyja neve: "), para},
                          {valueOrDots(g ? g->mothersName : std::nullopt, dots34), value},
                          {QStringLiteral(")\n"), para},
                          {valueOrDots(g ? g->permanentAddress : std::nullopt,
                                       QStringLiteral("......................................................")),
                           value},
                          {QStringLiteral(" szám alatti lakos, mint a"), para}},
                         para));
    b.push_back(gap(10));
    const TextStyle childPara{.size = 9.3, .lineSpacing = 1.9};
    TextStyle childValue = childPara;
    childValue.bold = true;
    // The child's entry is set a little smaller and tighter than the guardian's. A missing or
    // empty mother's name shows as a dash, not as dots, because this line is filled in from the
    // record and is not meant for handwriting.
    b.push_back(richText(
        {{QStringLiteral("1.1. "), childPara},
         {child.fullName, childValue},
         {QStringLiteral(" nevű gyermek (születési hely, idő: "), childPara},
         {child.birthPlace.value_or(QString()) + QStringLiteral(", ") + dateOrEmpty(child.birthDate), childValue},
         {QStringLiteral(", anyja neve: "), childPara},
         {child.mothersName && !child.mothersName->isEmpty() ? *child.mothersName : QStringLiteral("–"), childValue},
         {QStringLiteral("),"), childPara}},
        childPara));
    // Entries 1.2 and 1.3 are for siblings claimed on the same ground. The record holds only this
    // child, so they are always printed as blanks, and the asterisk at their end points to the
    // first footnote, which explains when to use them.
    const QString blankChild = QStringLiteral(
        " ........................................................... nevű gyermek (születési hely, idő: "
        "................................................., anyja neve: "
        "...................................................),*");
    for (const char* n : {"1.2.", "1.3."}) {
        b.push_back(gap(6));
        b.push_back(text(QLatin1String(n) + blankChild, {.size = 9.2, .lineSpacing = 1.8}));
    }
    b.push_back(gap(10));
    b.push_back(richText({{QStringLiteral("szülője / más törvényes képviselője / gondviselője "),
                           {.size = 9.5, .bold = true, .italic = true}},
                          {QStringLiteral("(a megfelelő aláhúzandó)"), {.size = 9.5}}},
                         {.size = 9.5}));
    b.push_back(gap(8));
}

// Returns one entry per acting guardian, or a single empty entry if there are none. The result is
// never empty, so both declarations can loop over it and always print at least one copy;
// appendClaimant() turns the empty entry into dotted blanks.
std::vector<std::optional<db::LegalGuardian>> declarationGuardians(const ChildAggregate& aggregate) {
    std::vector<std::optional<db::LegalGuardian>> out;
    for (const db::LegalGuardian& g : AgreementPdfBuilders::_actingGuardians(aggregate)) out.emplace_back(g);
    if (out.empty()) out.emplace_back(std::nullopt);
    return out;
}

// A shorthand for the justified paragraphs of the declarations. The default indent and space below
// are 0, which suits running text; the lists of grounds pass both.
BlockPtr justified(const QString& value, qreal size, qreal spacing, qreal indent = 0, qreal below = 0) {
    return padded(text(value, {.size = size, .lineSpacing = spacing}, Align::Justify), indent, 0, below);
}

} // namespace

// Draws an empty box to be ticked by hand, followed by its label. The box is 9 wide and high and
// set 1.5 lower, to sit level with the first line of text. After the indent of 16, the box of 9
// and a gap of 8, the label starts at 33, and its wrapped lines start there as well.
BlockPtr AgreementPdfBuilders::_checkboxRow(const QString& label, bool boldItalic) {
    const TextStyle style{.size = 9.5, .bold = boldItalic, .italic = boldItalic, .lineSpacing = 1.6};
    return padded(row({RowChild::fixed(padded(strip(9, 9, Borders::all({0.8, Qt::black})), 0, 1.5, 0), 9),
                       RowChild::fixed(gap(0), 8), RowChild::flex(text(label, style, Align::Justify))},
                      Spread::Start, VAlign::Top),
                  16, 0, 5);
}

// Returns the first guardian whose recorded relationship contains "apa" in any letter case, so
// "Apa" and "Édesapa" match while "édesanya" does not. It searches all guardians of the record,
// not only the acting ones, because the form asks for the father whether or not he represents the
// child. Guardians without a relationship are passed over, and with no match the result is empty.
std::optional<QString> AgreementPdfBuilders::_fatherName(const ChildAggregate& aggregate) {
    for (const db::LegalGuardian& g : aggregate.guardians)
        if (g.relationship && g.relationship->toLower().contains(QStringLiteral("apa"))) return g.fullName;
    return std::nullopt;
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAnnex6MealsPdf(ChildAggregate aggregate, std::vector<db::Nursery>,
                                                                  SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, QStringLiteral("annex6_meals")))
        co_return *attached;

    PageGroup group = agreementGroup(settings, QMarginsF(38, 30, 38, 30));
    std::vector<BlockPtr>& b = group.body;
    // Each guardian gets a complete declaration, with the grounds on the first page, a fixed
    // break, and the meal choices, signature and footnotes after it. Two guardians thus give two
    // independent forms that can be signed separately.
    const std::vector<std::optional<db::LegalGuardian>> guardians = declarationGuardians(aggregate);
    for (std::size_t i = 0; i < guardians.size(); ++i) {
        if (i > 0) b.push_back(pageBreak());
        b.push_back(text(QStringLiteral("6. melléklet a 328/2011. (XII. 29.) Korm. rendelethez *"),
                         {.size = 8.5, .bold = true, .italic = true, .underline = true}));
        b.push_back(gap(8));
        b.push_back(text(QStringLiteral("NYILATKOZAT a Gyvt. 21/B. § (1) bekezdés a) pontja szerinti ingyenes "
                                        "bölcsődei, mini bölcsődei és óvodai gyermekétkeztetés igénybevételéhez *"),
                         {.size = 10.5, .bold = true, .italic = true, .lineSpacing = 1.4}));
        b.push_back(gap(14));
        appendClaimant(b, guardians[i], aggregate.child);
        b.push_back(justified(QStringLiteral("a gyermekek védelméről és a gyámügyi igazgatásról szóló 1997. évi XXXI. "
                                             "törvény szerinti gyermekétkeztetési normatív kedvezmény igénybevételét "
                                             "az alábbi jogcím alapján kérem, mivel a gyermek(ek):**"),
                              9.3, 1.5));
        b.push_back(gap(8));
        // No ground is marked in advance: the record is not consulted and the signer picks one on
        // paper. The asterisks inside the texts refer to the footnotes at the end of the form and
        // must stay in step with them.
        for (const char* ground :
             {"a) rendszeres gyermekvédelmi kedvezményben részesül ............. év ...................... hónap "
              ".......... napjától,",
              "b) tartósan beteg vagy fogyatékos,", "c) családjában tartósan beteg vagy fogyatékos gyermeket nevelnek,",
              "d)* családjában három vagy több gyermeket nevelnek,***",
              "e) nevelésbe vételét rendelte el a gyámhatóság, vagy",
              "f) családjában az egy főre jutó havi jövedelem nem haladja meg a kötelező legkisebb munkabér személyi "
              "jövedelemadóval, munkavállalói, egészségbiztosítási és nyugdíjjárulékkal csökkentett, azaz nettó "
              "összegének 130%-át."})
            b.push_back(justified(QString::fromUtf8(ground), 9.3, 1.5, 14, 7));
        b.push_back(pageBreak());
        b.push_back(text(QStringLiteral("1a.* Az étkeztetés biztosítását"), {.size = 9.5, .bold = true}));
        b.push_back(gap(8));
        b.push_back(_checkboxRow(QStringLiteral("kizárólag a déli meleg főétkezés, vagy")));
        b.push_back(_checkboxRow(QStringLiteral("a déli meleg főétkezés mellett egy kisétkezés, vagy")));
        b.push_back(_checkboxRow(QStringLiteral("a déli meleg főétkezés mellett két kisétkezés, vagy")));
        // The only option that names nurseries, and the only one set in bold italic, which makes
        // it stand out from the other three. It is not ticked in advance.
        b.push_back(_checkboxRow(QStringLiteral("bölcsőde, mini bölcsőde esetében a déli meleg főétkezés mellett a "
                                                "reggeli főétkezés és két kisétkezés vonatkozásában kérem."),
                                 true));
        b.push_back(gap(10));
        b.push_back(text(QStringLiteral("1b.* Kérem diétás étrend biztosítását: igen / nem (a választott lehetőség "
                                        "aláhúzandó!) a következő egészségi állapotra tekintettel: "
                                        "........................................................................"),
                         {.size = 9.3, .lineSpacing = 1.6}));
        b.push_back(gap(14));
        b.push_back(justified(QStringLiteral("2. Büntetőjogi felelősségem tudatában kijelentem, hogy a közölt adatok a "
                                             "valóságnak megfelelnek, egyúttal hozzájárulok a kérelemben szereplő "
                                             "adatoknak a gyermekétkeztetés normatív kedvezményének igénybevételéhez "
                                             "történő felhasználásához."),
                              9.3, 1.6));
        b.push_back(gap(20));
        b.push_back(text(QStringLiteral("Dátum: ...................................................."), {.size = 9.3}));
        b.push_back(gap(30));
        // The caption has 460 to wrap in while the line stays at 260. A column as narrow as the
        // line would break the long list of possible signers into many more lines.
        b.push_back(
            column({signatureColumn(460, 260, kDottedBlack,
                                    QStringLiteral("az ellátást igénybe vevő /\nszülő, más törvényes képviselő, "
                                                   "nevelésbe vett gyermek esetén az ellátást nyújtó "
                                                   "nevelőszülő,\nintézményvezető aláírása"),
                                    {.size = 8.5, .lineSpacing = 1.4})},
                   Align::Center));
        b.push_back(gap(30));
        // A short space and a thin grey line part the footnotes from the form. They follow
        // directly on the same page if there is room, unlike in the free care declaration, where
        // they get a page of their own.
        b.push_back(rule({0.5, style::kGreyBDBDBD}, 16));
        b.push_back(gap(6));
        const TextStyle foot{.size = 7.8, .color = style::kGrey424242, .lineSpacing = 1.4};
        // The notes stand in the order of their marks *, ** and ***, and are repeated for each
        // guardian, since every copy has to be complete by itself. They are set small and grey at
        // 7.8 to take little room after the signature.
        for (const QString& note :
             {QStringLiteral("* A pont csak akkor töltendő, ha az ugyanazon intézménybe járó több gyermeke után "
                             "ugyanazon jogcímen igényli a szülő/más törvényes képviselő/gondviselő a normatív "
                             "kedvezményt. Ha különbözik a jogcím, gyermekenként külön nyilatkozatot kell kitölteni. "
                             "A gyermekek számának megfelelően a sorok értelemszerűen bővíthetőek."),
              QStringLiteral(
                  "** A megfelelő pont jelölendő! Az f) pont kizárólag abban az esetben jelölhető, "
                  "amennyiben az ellátást igénybe vevő gyermek az a)–e) pontok szerinti feltételek egyikének "
                  "sem felel meg."),
              kThirdFootnote})
            b.push_back(padded(text(note, foot, Align::Justify), 0, 0, 5));
    }

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildFreeCareDeclarationPdf(ChildAggregate aggregate,
                                                                          SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, QStringLiteral("free_care_declaration")))
        co_return *attached;

    PageGroup group = agreementGroup(settings, QMarginsF(38, 30, 38, 30));
    std::vector<BlockPtr>& b = group.body;
    // Follows the pattern of annex 6: the same opening through appendClaimant(), a list of
    // grounds, the declaration and the signature, once per guardian. The grounds are different
    // ones under the same letters, so a letter taken from one form means something else in the
    // other.
    const std::vector<std::optional<db::LegalGuardian>> guardians = declarationGuardians(aggregate);
    for (std::size_t i = 0; i < guardians.size(); ++i) {
        if (i > 0) b.push_back(pageBreak());
        b.push_back(text(QStringLiteral("Nyilatkozat térítésmentes bölcsődei gondozás igénybevételéhez"),
                         {.size = 12, .bold = true}, Align::Center));
        b.push_back(gap(16));
        appendClaimant(b, guardians[i], aggregate.child);
        b.push_back(justified(QStringLiteral("a gyermekek védelméről és a gyámügyi igazgatásról szóló 1997. évi XXXI. "
                                             "törvény szerinti térítésmentes gondozás igénybevételét az alábbi jogcím "
                                             "alapján kérem, mivel a gyermek(ek):**"),
                              9.3, 1.5));
        b.push_back(gap(8));
        for (const char* ground :
             {"a) rendszeres gyermekvédelmi kedvezményben részesül ................................................ "
              "óta,",
              "b) tartósan beteg vagy fogyatékos,", "c) családjában három vagy több gyermeket nevelnek,***",
              "d) a gyermek átmeneti gondozásban van,",
              "e) a gyermek ideiglenes hatállyal nevelőszülőnél vagy gyermekotthonban került elhelyezésre,",
              "f) nevelésbe vett gyermek,", "g) védelembe vett gyermek."})
            b.push_back(justified(QString::fromUtf8(ground), 9.3, 1.45, 14, 5));
        b.push_back(gap(10));
        // The number of children is left blank although the grounds depend on it: it is for the
        // signer to state, as the record passed in describes a single child.
        b.push_back(text(QStringLiteral("A családban nevelt gyermekek száma: "
                                        "................................................"),
                         {.size = 9.3, .italic = true}));
        b.push_back(gap(14));
        b.push_back(justified(QStringLiteral("2. Büntetőjogi felelősségem tudatában kijelentem, hogy a közölt adatok a "
                                             "valóságnak megfelelnek, egyúttal hozzájárulok a kérelemben szereplő "
                                             "adatoknak a térítésmentes bölcsődei gondozás igénybevételéhez történő "
                                             "felhasználásához."),
                              9.3, 1.6));
        b.push_back(gap(22));
        b.push_back(text(QStringLiteral("Dátum: ...................................................."), {.size = 9.3}));
        b.push_back(gap(28));
        b.push_back(column({signatureColumn(460, 260, kDottedBlack,
                                            QStringLiteral("az ellátást igénybe vevő aláírása /\nszülő, más törvényes "
                                                           "képviselő, nevelésbe vett gyermek esetén az ellátást "
                                                           "nyújtó nevelőszülő, intézményvezető"),
                                            {.size = 8.5, .lineSpacing = 1.4})},
                           Align::Center));
        // The footnotes go on a page of their own, so each guardian's copy takes at least two
        // pages. The room allows a size of 9 here, against 7.8 in annex 6.
        b.push_back(pageBreak());
        const TextStyle foot{.size = 9, .lineSpacing = 1.6};
        for (const QString& note :
             {QStringLiteral("* A pont csak akkor töltendő, ha az ugyanazon intézménybe járó több gyermeke után "
                             "ugyanazon jogcímen igényli a szülő/más törvényes képviselő/gondviselő a térítésmentes "
                             "gondozást. Ha különbözik a jogcím, gyermekenként külön nyilatkozatot kell kitölteni. A "
                             "gyermekek számának megfelelően a sorok értelemszerűen bővíthetőek."),
              QStringLiteral("** A megfelelő pont jelölendő!"), kThirdFootnote})
            b.push_back(padded(text(note, foot, Align::Justify), 0, 0, 10));
    }

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAnnex9CertPdf(ChildAggregate aggregate, std::vector<db::Nursery>,
                                                                 SettingsMap settings, Theme theme) {
    if (std::optional<QByteArray> attached = co_await _attachedPdf(settings, QStringLiteral("annex9_care_place")))
        co_return *attached;

    PageGroup group = agreementGroup(settings, QMarginsF(38, 28, 38, 28));
    std::vector<BlockPtr>& b = group.body;
    const db::ChildrenData& child = aggregate.child;
    const TextStyle regular{.size = 9};
    const TextStyle italic{.size = 9, .italic = true};
    const TextStyle sectionStyle{.size = 9.2, .bold = true};
    const TextStyle hint{.size = 8, .italic = true, .color = style::kGrey616161};
    const TextStyle underlineHint{.size = 8.5, .italic = true};
    b.push_back(
        text(QStringLiteral("328/2011. (XII. 29.) Kormányrendelet 9. sz. melléklete"), {.size = 9, .bold = true}));
    b.push_back(gap(10));
    b.push_back(text(QStringLiteral("IGAZOLÁS"), {.size = 12.5, .bold = true}, Align::Center));
    b.push_back(gap(5));
    b.push_back(text(QStringLiteral("az átmeneti gondozásban lévő, az ideiglenes hatállyal elhelyezett és a nevelésbe "
                                    "vett gyermek ingyenes bölcsődei, mini bölcsődei gondozásra és a nevelésbe vett "
                                    "gyermek, utógondozói ellátásban részesülő fiatal felnőtt ingyenes intézményi "
                                    "gyermekétkeztetés igénybevételére való jogosultságához"),
                     {.size = 9, .italic = true, .lineSpacing = 1.4}, Align::Center));
    b.push_back(gap(12));
    b.push_back(
        text(QStringLiteral("I. Az ingyenes bölcsődei, mini bölcsődei gondozás igénybevételéhez"), sectionStyle));
    b.push_back(gap(5));
    const TextStyle para{.size = 9, .lineSpacing = 1.8};
    // Values share the paragraph's size and line spacing and differ only in weight, so the blanks
    // and the filled-in data sit evenly in the running sentence.
    TextStyle value = para;
    value.bold = true;
    // Formatted first, because the choice between date and blank is made on the finished text:
    // empty means print the blank. Place of birth and mother's name are chosen by whether a value
    // is stored, and the child's name by whether it is empty.
    const QString birthDate = dateOrEmpty(child.birthDate);
    // A missing value leaves the blank to fill in; an empty stored one was cleared on purpose.
    b.push_back(richText(
        {{QStringLiteral("1. Igazolom, hogy "), para},
         {child.fullName.isEmpty() ? QStringLiteral("........................................................")
                                   : child.fullName,
          value},
         {QStringLiteral(" (gyermek neve), "), para},
         {child.birthPlace.value_or(QStringLiteral("........................")), value},
         {QStringLiteral(" (születési helye), "), para},
         {birthDate.isEmpty() ? QStringLiteral("........ év ............ hó ...... nap") : birthDate, value},
         {QStringLiteral(" (születési ideje), "), para},
         {child.mothersName.value_or(kDots42), value},
         {QStringLiteral(
              " (anyja neve), "
              "................................................................................................ (az "
              "átmeneti gondozást nyújtó gyermekjóléti szolgáltató vagy az ideiglenes hatályú elhelyezést, nevelésbe "
              "vételt elrendelő gyámhatóság neve, székhelye), "
              "...................................................................................... számú "
              "megállapodása vagy gyámhatósági határozata alapján"),
          para}},
        para));
    b.push_back(gap(4));
    // The three cases are only listed; the one that applies is underlined by hand, as the line
    // after them says, so nothing here depends on the record.
    for (const char* item : {"a) átmeneti gondozásban részesülő gyermek,",
                             "b) ideiglenes hatállyal elhelyezett gyermek,", "c) nevelésbe vett gyermek."})
        b.push_back(padded(text(QString::fromUtf8(item), italic), 14, 0, 2));
    b.push_back(padded(text(QStringLiteral("(A megfelelő rész aláhúzandó!)"), underlineHint), 14, 0, 6));
    b.push_back(text(QStringLiteral("2. Az átmeneti gondozásban lévő gyermek ellátásának helyszíne, az ideiglenes "
                                    "hatállyal elhelyezett, nevelésbe vett gyermek gyámhatósági határozatban kijelölt "
                                    "gondozási helye/ellátásának helyszíne:"),
                     {.size = 9, .lineSpacing = 1.4}));
    // One ruled line for the place of care, with the bracketed hint below it in small grey type
    // that tells which kinds of place may be entered.
    b.push_back(_dottedLine(16));
    b.push_back(text(QStringLiteral("[helyettes szülő, gyermekek átmeneti otthona, családok átmeneti otthona, "
                                    "nevelőszülő, gyermekotthon, egyéb (működtető) intézmény neve, címe]"),
                     hint));
    b.push_back(gap(12));
    b.push_back(text(QStringLiteral("II. Az ingyenes intézményi gyermekétkeztetés igénybevételéhez"), sectionStyle));
    b.push_back(gap(5));
    // The captions after the blanks are held together by no-break blanks, so a justified line widens
    // the blanks around them rather than inside them.
    b.push_back(text(
        QStringLiteral(
            "1. Igazolom, hogy ................................................................................ "
            "(gyermek,\u00A0fiatal\u00A0felnőtt\u00A0neve), ................................. "
            "(születési\u00A0helye), ........... év ................... hó ....... nap (születési\u00A0ideje), "
            "................................................................................................ "
            "(anyja\u00A0neve), ..................................................................................... "
            "(gyámhatóság\u00A0neve,\u00A0székhelye), "
            "............................................................................... számú határozata "
            "alapján"),
        {.size = 9, .lineSpacing = 1.7}, Align::Justify));
    b.push_back(gap(4));
    // Part II covers only two cases, since free meals are certified here for children in foster
    // care and for young adults in aftercare. The list is separate from that of part I, and its
    // letters start again at a).
    for (const char* item : {"a) nevelésbe vett gyermek,", "b) utógondozói ellátásban részesülő fiatal felnőtt."})
        b.push_back(padded(text(QString::fromUtf8(item), italic), 14, 0, 2));
    b.push_back(padded(text(QStringLiteral("(A megfelelő rész aláhúzandó!)"), underlineHint), 14, 0, 6));
    b.push_back(text(QStringLiteral("2. A gyermek/fiatal felnőtt gyámhatósági határozatban kijelölt gondozási "
                                    "helye/ellátásának helyszíne:"),
                     {.size = 9, .lineSpacing = 1.4}));
    b.push_back(_dottedLine(16));
    b.push_back(text(QStringLiteral("[nevelőszülő, gyermekotthon, egyéb (működtető) intézmény neve, címe]"), hint));
    b.push_back(gap(16));
    b.push_back(text(QStringLiteral("Kelt ........................................, ............ év "
                                    "................................. hó ........... nap"),
                     regular));
    b.push_back(gap(14));
    b.push_back(text(QStringLiteral("P. H."), regular, Align::Center));
    b.push_back(gap(22));
    // The line of 260 is centred in a column of 360, leaving 50 on each side for the caption. The
    // explicit line break in the caption separates the two possible signers.
    b.push_back(column({signatureColumn(360, 260, kDottedBlack,
                                        QStringLiteral("az átmeneti gondozást biztosító gyermekjóléti szolgáltató "
                                                       "vezetője,\na gondozási helyet biztosító intézmény vezetője"),
                                        {.size = 8.5, .lineSpacing = 1.4})},
                       Align::Center));

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

} // namespace nidora
