#include "core/pdf/nidora_pdf_service.h"

#include "core/pdf/pdf_style.h"
#include "core/utils/hu_date_utils.h"

namespace nidora {

using namespace pdf;

namespace {

// Column widths out of 800; the guardian block's five sub-columns out of its 414.
constexpr qreal kColumns[] = {26, 56, 86, 68, 414, 96, 54};
constexpr qreal kGuardianColumns[] = {96, 64, 96, 62, 96};
constexpr qreal kHeaderHeight = 38;
constexpr qreal kHeaderBorder = 0.8;

struct Widths {
    std::vector<qreal> columns;
    std::vector<qreal> guardian;
};

Widths widthsFor(qreal total) {
    Widths w;
    for (qreal c : kColumns) w.columns.push_back(total * c / 800);
    for (qreal g : kGuardianColumns) w.guardian.push_back(w.columns[4] * g / 414);
    return w;
}

BlockPtr cell(BlockPtr content, qreal padX, qreal padY = 0, const Line& right = {}, qreal minHeight = 0,
              VAlign valign = VAlign::Top) {
    BoxSpec spec;
    spec.padding = QMarginsF(padX, padY, padX, padY);
    spec.borders.right = right;
    spec.minHeight = minHeight;
    spec.valign = valign;
    return box(std::move(content), spec);
}

BlockPtr headerBand(const Widths& w) {
    const Line side{0.7, Qt::black};
    const qreal inner = kHeaderHeight - 2 * kHeaderBorder;
    auto headerCell = [&](const QString& label, qreal size, bool rightLine) {
        return cell(text(label, {.size = size, .bold = true}, Align::Center), 3, 4, rightLine ? side : Line{}, inner,
                    VAlign::Center);
    };
    std::vector<RowChild> subHeaders;
    const QStringList subLabels{"Neve", "Foglalkozása", "Munkahelye", "Telefonja", "Lakhelye"};
    for (int i = 0; i < 5; ++i)
        subHeaders.push_back(RowChild::fixed(cell(text(subLabels[i], {.size = 7.6, .bold = true}, Align::Center), 3, 2),
                                             w.guardian[std::size_t(i)]));
    BoxSpec titleSpec;
    titleSpec.padding = QMarginsF(3, 2.5, 3, 2.5);
    titleSpec.borders.bottom = Line{0.5, style::kGrey9E9E9E};
    BoxSpec guardianSpec;
    guardianSpec.borders.right = side;
    guardianSpec.minHeight = inner;
    BlockPtr guardianBlock =
        box(column({box(text(QStringLiteral("Törvényes képviselők"), {.size = 8.2, .bold = true}, Align::Center),
                        titleSpec),
                    row(std::move(subHeaders))}),
            guardianSpec);
    std::vector<RowChild> cells{
        RowChild::fixed(headerCell(QStringLiteral("Ssz."), 8, true), w.columns[0]),
        RowChild::fixed(headerCell(QStringLiteral("Felv. kelte"), 8, false), w.columns[1]),
        RowChild::fixed(headerCell(QStringLiteral("Neve"), 8, false), w.columns[2]),
        RowChild::fixed(headerCell(QStringLiteral("Szül. hely\nSzül. idő"), 8, true), w.columns[3]),
        RowChild::fixed(guardianBlock, w.columns[4]),
        RowChild::fixed(headerCell(QStringLiteral("Átvételre jogosultak\n(név, lakhely)"), 7.4, true), w.columns[5]),
        RowChild::fixed(headerCell(QStringLiteral("Végleges\ntávozás\nkelte"), 7.4, false), w.columns[6]),
    };
    BoxSpec band;
    band.fill = style::kFillF5F5F5;
    band.borders = Borders::all({kHeaderBorder, Qt::black});
    band.minHeight = kHeaderHeight;
    return box(row(std::move(cells)), band);
}

QString field(const std::optional<QString>& value) {
    return value.value_or(QString());
}

BlockPtr entryRow(const EnrollmentBookEntry& entry, int number, const Widths& w) {
    const db::ChildrenData& c = entry.child;
    std::vector<BlockPtr> guardianLines;
    for (std::size_t i = 0; i < entry.guardians.size(); ++i) {
        const db::LegalGuardian& g = entry.guardians[i];
        if (i > 0) guardianLines.push_back(gap(3.5));
        const std::pair<QString, qreal> parts[] = {{g.fullName, 7.4},
                                                   {field(g.occupation), 7.3},
                                                   {field(g.workplace), 7.3},
                                                   {field(g.phone), 7.3},
                                                   {field(g.permanentAddress), 7.2}};
        std::vector<RowChild> subCells;
        for (std::size_t j = 0; j < 5; ++j)
            subCells.push_back(
                RowChild::fixed(cell(text(parts[j].first, {.size = parts[j].second}), 3), w.guardian[j]));
        guardianLines.push_back(row(std::move(subCells)));
    }
    BlockPtr guardians = guardianLines.empty()
                             ? cell(text(QStringLiteral("–"), {.size = 7.4, .color = style::kGrey757575}), 4)
                             : column(std::move(guardianLines));
    std::vector<RowChild> cells{
        RowChild::fixed(cell(text(QString::number(number), {.size = 7.8, .bold = true}, Align::Right), 2),
                        w.columns[0]),
        RowChild::fixed(cell(text(HuDateUtils::formatHu(entry.admissionDate), {.size = 7.5}, Align::Center), 3),
                        w.columns[1]),
        RowChild::fixed(cell(text(c.fullName, {.size = 7.8, .bold = true}), 3), w.columns[2]),
        RowChild::fixed(cell(column({text(field(c.birthPlace), {.size = 7.4}), gap(1.5),
                                     text(HuDateUtils::formatHu(c.birthDate), {.size = 7.4})}),
                             3),
                        w.columns[3]),
        RowChild::fixed(guardians, w.columns[4]),
        RowChild::fixed(cell(text(field(c.authorizedPickup).trimmed(), {.size = 7.2}), 3), w.columns[5]),
        RowChild::fixed(cell(text(HuDateUtils::formatHu(entry.departureDate), {.size = 7.5}, Align::Center), 2),
                        w.columns[6]),
    };
    BoxSpec spec;
    spec.padding = QMarginsF(0, 4.5, 0, 4.5);
    spec.borders.bottom = Line{0.5, style::kGrey757575};
    spec.keepTogether = true;
    return box(row(std::move(cells)), spec);
}

} // namespace

QCoro::Task<QByteArray> NidoraPdfService::buildEnrollmentBookPdf(std::vector<EnrollmentBookEntry> entries,
                                                                 std::optional<QString> nurseryName,
                                                                 SettingsMap settings, int year) {
    Theme theme = co_await _loadTheme();
    const QString name = settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény")).trimmed();
    const QString address = settings.value("institution_address").trimmed();
    const QString director = settings.value("institution_director").trimmed();
    const std::optional<QString> city = HuDateUtils::extractCity(address);
    const QString place = city ? *city + QLatin1Char(',') : QStringLiteral("Kelt,");
    const QString yearText = QString::number(year);
    QString title = QStringLiteral("Felvételi könyv – ") + yearText;
    if (nurseryName && !nurseryName->isEmpty()) title += QStringLiteral("  (") + *nurseryName + QLatin1Char(')');

    PageGroup group;
    group.size = PageGroup::a4Landscape();
    group.margins = QMarginsF(20, 22, 20, 22);
    const Widths widths = widthsFor(group.size.width() - 40);
    const BlockPtr band = headerBand(widths);
    const TextStyle institution{.size = 8, .italic = true, .color = style::kGrey616161};
    std::vector<RowChild> top{RowChild::natural(text(name, institution))};
    if (!address.isEmpty()) top.push_back(RowChild::natural(text(address, institution)));
    const BlockPtr topRow = row(std::move(top), Spread::Between);
    const BlockPtr titleBlock = text(title, {.size = 14, .bold = true}, Align::Center);
    group.header = [topRow, titleBlock, band](int, int) {
        return std::vector<BlockPtr>{topRow, gap(4), titleBlock, gap(8), band};
    };
    group.footer = [yearText, name](int page, int total) {
        BoxSpec spec;
        spec.margin = QMarginsF(0, 6, 0, 0);
        spec.padding = QMarginsF(0, 4, 0, 0);
        spec.borders.top = Line{0.5, style::kGreyBDBDBD};
        return std::vector<BlockPtr>{
            box(row({RowChild::natural(
                         text(QStringLiteral("Felvételi könyv – ") + yearText + QStringLiteral("  •  ") + name,
                              {.size = 7.5, .color = style::kGrey757575})),
                     RowChild::natural(text(QString::number(page) + QStringLiteral(" / ") + QString::number(total) +
                                                QStringLiteral(" oldal"),
                                            {.size = 8, .color = style::kGrey616161}))},
                    Spread::Between),
                spec)};
    };

    const int count = int(entries.size());
    if (entries.empty()) {
        BoxSpec spec;
        spec.padding = QMarginsF(0, 20, 0, 20);
        group.body.push_back(
            box(text(QStringLiteral("A(z) ") + yearText + QStringLiteral(". évben nincs nyilvántartott gyermek."),
                     {.size = 9.5}, Align::Center),
                spec));
    }
    for (int i = 0; i < count; ++i) group.body.push_back(entryRow(entries[std::size_t(i)], i + 1, widths));

    const QString closing =
        count == 0 ? QStringLiteral("A(z) ") + yearText + QStringLiteral(". évi felvételi könyv lezárva (0 fő).")
                   : QStringLiteral("A(z) ") + yearText + QStringLiteral(". évi felvételi könyv lezárva: 1 – ") +
                         QString::number(count) + QStringLiteral(". sorszámig (összesen ") + QString::number(count) +
                         QStringLiteral(" fő).");
    const QString caption = director.isEmpty()
                                ? QStringLiteral("intézményvezető / bölcsődevezető aláírása")
                                : director + QStringLiteral(" – intézményvezető / bölcsődevezető aláírása");
    BoxSpec closingSpec;
    closingSpec.fill = style::kFillFAFAFA;
    closingSpec.borders = Borders::all({0.6, style::kGrey9E9E9E});
    closingSpec.padding = QMarginsF(10, 10, 10, 10);
    closingSpec.margin = QMarginsF(0, 18, 0, 0);
    closingSpec.keepTogether = true;
    group.body.push_back(box(
        column(
            {text(QStringLiteral("Év végi lezárás és hitelesítés"), {.size = 9, .bold = true}), gap(4),
             text(closing, {.size = 8.5, .bold = true}), gap(3),
             text(QStringLiteral("Készült az 1997. évi XXXI. törvény (Gyvt.) 134–139. §, a 15/1998. (IV. 30.) NM "
                                 "rendelet és a 235/1997. (XII. 17.) Korm. rendelet alapján. A 78/2012. (XII. 28.) "
                                 "BM rendelet szerinti egységes irattári terv alapján a felvételi könyv nem "
                                 "selejtezhető; az év végi lezáráskor kinyomtatva, pecséttel és vezetői aláírással "
                                 "hitelesítve megőrzendő."),
                  {.size = 7.5, .color = style::kGrey424242, .lineSpacing = 1.35}),
             gap(20),
             row({RowChild::natural(text(place + QStringLiteral(" ") + QString(44, QLatin1Char('.')), {.size = 8.5})),
                  RowChild::natural(text(QStringLiteral("P. H."), {.size = 8.5})),
                  RowChild::natural(column({rule({0.7, Qt::black, LineStyle::Dashed, 3}, 0.7, 220), gap(3),
                                            text(caption, {.size = 8}, Align::Center)},
                                           Align::Center))},
                 Spread::Evenly, VAlign::Bottom)}),
        closingSpec));

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

} // namespace nidora
