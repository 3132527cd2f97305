#include "core/pdf/group_journal_pdf_service.h"

#include "core/pdf/pdf_style.h"
#include "core/utils/document_environment.h"
#include "core/utils/hu_date_utils.h"
#include "features/group_journal/models/care_order_item.h"
#include "features/group_journal/models/group_journal_constants.h"
#include "features/group_journal/models/schedule_row_item.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>

namespace nidora {

using namespace pdf;

namespace {
GroupJournalPdfService::Theme& themeSlot() {
    static GroupJournalPdfService::Theme slot;
    return slot;
}

const QColor kViolet4C1D95{0x4C, 0x1D, 0x95};
const QColor kSlate455A64{0x45, 0x5A, 0x64};
const QColor kRedC62828{0xC6, 0x28, 0x28};
const QColor kTintFFEBEE{0xFF, 0xEB, 0xEE};
const Line kGrid{0.6, style::kRule90A4AE};

CellSpec padCell(BlockPtr content, qreal padding) {
    CellSpec c;
    c.content = std::move(content);
    c.padding = QMarginsF(padding, padding, padding, padding);
    return c;
}

CellSpec whiteHdrCell(const QString& value) {
    return padCell(text(value, {.size = 8, .bold = true, .color = Qt::white}), 4.5);
}

CellSpec bodyCell(const QString& value, Align align = Align::Left, bool bold = false) {
    return padCell(text(value, {.size = 8, .bold = bold}, align), 4);
}

BlockPtr labelLine(const QString& label, const QString& value) {
    BoxSpec spec;
    spec.padding = QMarginsF(0, 0, 0, 3);
    return box(
        richText({{label + QLatin1Char(' '), {.size = 8.2, .bold = true}}, {value, {.size = 8.2}}}, {.size = 8.2}),
        spec);
}

// An educator's name trimmed; one that is empty or only blanks takes the fallback.
QString educatorOr(const QString& name, const QString& fallback) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString orDash(const QString& value) {
    return value.trimmed().isEmpty() ? QStringLiteral("–") : value;
}

const QColor kBandEDE9FE{0xED, 0xE9, 0xFE};
const QColor kVioletLine6D28D9{0x6D, 0x28, 0xD9};
const QColor kCoverF5F3FF{0xF5, 0xF3, 0xFF};

// Column widths in points. Each list adds up to its page group's text width (landscape 797.89,
// portrait 539.28), so the figures are the printed widths: a date ("2025. 09. 01.") needs about 50
// points at 8, "Ssz." and a three-digit order number about 18, padding included they fit.
const std::vector<qreal> kChildrenColumns{30, 130, 40, 175, 90, 105, 76, 151.89};
const std::vector<qreal> kCareOrderColumns{34, 190, 315.28};
const std::vector<qreal> kScheduleColumns{96, 443.28};
const std::vector<qreal> kMeetingColumns{72, 233.64, 233.64};
const std::vector<qreal> kFamilyColumns{110, 215, 72, 142.28};
const std::vector<qreal> kVisitColumns{72, 180, 287.28};

// The journal's text tables: white bold heads on a dark band, the 1-point black grid.
BlockPtr journalTable(const QStringList& headers, std::vector<QStringList> rows, const std::vector<qreal>& columns,
                      bool sectionOne = false) {
    TextTableSpec spec;
    spec.headers = headers;
    spec.rows = std::move(rows);
    spec.columns = columns;
    const qreal pad = sectionOne ? 3.5 : 4;
    spec.padding = QMarginsF(pad, pad, pad, pad);
    spec.headerStyle = {.size = sectionOne ? 7.4 : 8, .bold = true, .color = Qt::white};
    spec.headerFill = sectionOne ? kViolet4C1D95 : style::kHeader37474F;
    spec.cellStyle = {.size = sectionOne ? 7.3 : 8};
    return textTable(spec);
}

BlockPtr noneLine(const QString& value) {
    return text(value, {.size = 8.5});
}

QString joinPresent(const QStringList& parts, const QString& separator) {
    QStringList present;
    for (const QString& p : parts)
        if (!p.isEmpty()) present << p;
    return present.join(separator);
}

// The phone number after "– " at the end of a contact line never breaks inside.
QString keepPhonesWhole(QString lines) {
    static const QRegularExpression phone(QStringLiteral("– ([+\\d(][\\d ()/-]*\\d)$"),
                                          QRegularExpression::MultilineOption);
    auto it = phone.globalMatch(lines);
    while (it.hasNext()) {
        const auto m = it.next();
        for (qsizetype i = m.capturedStart(1); i < m.capturedEnd(1); ++i)
            if (lines[i] == QLatin1Char(' ')) lines[i] = QChar(0x00A0);
    }
    return lines;
}

QStringList childRow(const GroupJournalChildView& v) {
    const db::GroupJournalChildrenData& e = v.entry;
    const db::ChildrenData& c = v.child;
    QString name = c.fullName;
    if (!e.nickname.isEmpty()) name += QStringLiteral(" (") + e.nickname + QLatin1Char(')');
    name += QLatin1Char('\n') + c.birthPlace.value_or(QString()) + QStringLiteral(", ") +
            HuDateUtils::formatHu(c.birthDate);

    QStringList adaptation;
    if (e.adaptationAgeMonths) adaptation << QString::number(*e.adaptationAgeMonths) + QStringLiteral(" hó");
    adaptation << HuDateUtils::formatHu(e.adaptationStartDate) << e.adaptationMode.trimmed();
    if (e.adaptationDays) adaptation << QString::number(*e.adaptationDays) + QStringLiteral(" nap");
    const QString adaptationText = joinPresent(adaptation, QStringLiteral(", "));

    std::optional<QString> end;
    for (const std::optional<QString>& candidate :
         {e.terminationDate, c.endDate, v.enrollment ? v.enrollment->plannedEndDate : std::optional<QString>()})
        if (candidate && !candidate->isEmpty()) {
            end = candidate;
            break;
        }
    const QString termination = joinPresent(
        {end ? HuDateUtils::formatHu(end) : QString(), e.terminationReason.trimmed()}, QStringLiteral("\n"));
    const QString other =
        joinPresent({v.effectiveAllergies(), v.specialCodes().join(QStringLiteral(", ")), e.specialNotes.trimmed()},
                    QStringLiteral("\n"));
    return {QString::number(e.orderNumber) + QLatin1Char('.'),
            name,
            e.symbol.isEmpty() ? QStringLiteral("–") : e.symbol,
            keepPhonesWhole(v.parentContactsSummary()),
            v.authorizedPickupText(),
            adaptationText.isEmpty() ? QStringLiteral("–") : adaptationText,
            termination.isEmpty() ? QStringLiteral("–") : termination,
            other.isEmpty() ? QStringLiteral("–") : other};
}

BlockPtr signatureBlock(const QString& director) {
    const QString caption =
        director.isEmpty() ? QStringLiteral("bölcsődevezető") : director + QStringLiteral("\nbölcsődevezető");
    return column({text(QStringLiteral("____________________________"), {.size = 8.5}, Align::Center),
                   text(caption, {.size = 8.5}, Align::Center)},
                  Align::Center);
}

QString placeOrDots(const QString& place) {
    return place.isEmpty() ? QStringLiteral("..................") : place;
}
} // namespace

QCoro::Task<GroupJournalPdfService::Theme> GroupJournalPdfService::_loadTheme() {
    if (themeSlot()) co_return Theme(themeSlot());
    Theme theme = DocumentTheme::load(DocumentEnvironment::assetRoot());
    themeSlot() = theme;
    co_return theme;
}

void GroupJournalPdfService::_forgetTheme() {
    themeSlot().reset();
}

CellSpec GroupJournalPdfService::_hdrCell(const QString& value) {
    return padCell(text(value, {.size = 8, .bold = true}), 4);
}

BlockPtr GroupJournalPdfService::_secTitle(const QString& title) {
    BoxSpec band;
    band.fill = kBandEDE9FE;
    band.borders.left = Line{3, kVioletLine6D28D9};
    band.padding = QMarginsF(8, 4, 8, 4);
    band.margin = QMarginsF(0, 10, 0, 6);
    return keepWithNext(
        row({RowChild::natural(box(text(title, {.size = 10.5, .bold = true, .color = kViolet4C1D95}), band))}));
}

TableRowSpec GroupJournalPdfService::_kvRow(const QString& label, const QString& value) {
    const QString trimmed = value.trimmed();
    TableRowSpec r;
    r.cells = {padCell(text(label, {.size = 8.5, .bold = true}), 5),
               padCell(text(trimmed.isEmpty() ? QStringLiteral("–") : trimmed, {.size = 8.5}), 5)};
    r.cells[0].fill = style::kBandECEFF1;
    return r;
}

QString GroupJournalPdfService::_signedDate(const QString& signedAt) {
    const std::optional<HuDateTime> parsed = HuDateUtils::parseIso(signedAt);
    if (!parsed) return signedAt;
    // Stored in UTC: a sheet signed after local midnight carries the next local day.
    const QDate local = parsed->toQDateTime().toLocalTime().date();
    return HuDateUtils::formatHu(local.toString(Qt::ISODate));
}

QCoro::Task<QByteArray> GroupJournalPdfService::buildDailySheetPdf(std::vector<GroupJournalChildView> children,
                                                                   std::vector<db::DailyChildEntry> entries,
                                                                   db::GroupJournal journal, QString nurseryName,
                                                                   SettingsMap settings, db::DailyJournalSheet sheet) {
    Theme theme = co_await _loadTheme();

    auto entryOf = [&](const QString& childId) -> const db::DailyChildEntry* {
        const db::DailyChildEntry* found = nullptr;
        for (const db::DailyChildEntry& e : entries)
            if (e.childId == childId) found = &e; // the last one counts
        return found;
    };
    int present = 0;
    for (const GroupJournalChildView& c : children) {
        const db::DailyChildEntry* e = entryOf(c.child.id);
        if (!e || e->isPresent) ++present;
    }
    const int absent = int(children.size()) - present;
    const QDate day = QDate::fromString(sheet.entryDate.trimmed(), Qt::ISODate);
    const QString weekday = day.isValid() ? GroupJournalConstants::hungarianWeekday(day) : QString();
    const QString dateText = HuDateUtils::formatHu(sheet.entryDate);
    const QString institution = settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény"));

    PageGroup group;
    group.size = PageGroup::a4Landscape();
    group.margins = QMarginsF(22, 22, 22, 22);
    const QString footerHead = QStringLiteral("Ormela – Csoportnapló • V. Napi események (") + journal.groupName +
                               QStringLiteral(", ") + dateText + QStringLiteral(") • ");
    group.footer = [footerHead](int page, int total) {
        return std::vector<BlockPtr>{text(footerHead + QString::number(page) + QStringLiteral(" / ") +
                                              QString::number(total) + QStringLiteral(". oldal"),
                                          {.size = 7.5, .color = style::kGrey757575}, Align::Right)};
    };
    std::vector<BlockPtr>& b = group.body;
    b.push_back(
        row({RowChild::flex(column({text(institution.toUpper(), {.size = 8.5, .bold = true, .color = kSlate455A64}),
                                    text(QStringLiteral("V. NAPI ESEMÉNYEK A CSOPORTBAN (NAPI JELENLÉTI)"),
                                         {.size = 13, .bold = true, .color = kViolet4C1D95})})),
             RowChild::natural(text(nurseryName + QStringLiteral("  •  ") + journal.groupName + QStringLiteral(" (") +
                                        journal.academicYear + QLatin1Char(')'),
                                    {.size = 9, .bold = true, .color = style::kHeader37474F}, Align::Right))},
            Spread::Between, VAlign::Bottom));
    b.push_back(gap(6));

    TableSpec dayTable;
    dayTable.columns = {2.2, 2.6, 1.6, 1.8, 1.6};
    dayTable.grid = kGrid;
    dayTable.headerRows.push_back(TableRowSpec{
        .cells = {_hdrCell(QStringLiteral("Dátum (év, hó, nap, hét napja)")),
                  _hdrCell(QStringLiteral("Kisgyermeknevelő (H = helyettes)")), _hdrCell(QStringLiteral("Munkaidő")),
                  _hdrCell(QStringLiteral("Szabadban töltött idő")), _hdrCell(QStringLiteral("Jelenlét összesen"))},
        .fill = style::kBandECEFF1});
    QString educator =
        educatorOr(sheet.educatorName, QString::number(sheet.educatorSlot) + QStringLiteral(". kisgyermeknevelő"));
    if (sheet.isSubstitute) educator += QStringLiteral("  [H – Helyettesítő]");
    const QString outdoor = sheet.outdoorMinutes.trimmed();
    dayTable.rows.push_back(TableRowSpec{
        .cells = {bodyCell(weekday.isEmpty() ? dateText : dateText + QStringLiteral(" (") + weekday + QLatin1Char(')'),
                           Align::Left, true),
                  bodyCell(educator, Align::Left, true),
                  bodyCell(sheet.workHoursFrom + QStringLiteral(" – ") + sheet.workHoursTo),
                  bodyCell(outdoor.isEmpty() ? QStringLiteral("–") : outdoor + QStringLiteral(" perc")),
                  bodyCell(QStringLiteral("Jelen: ") + QString::number(present) + QStringLiteral(" fő  |  Hiányzik: ") +
                           QString::number(absent) + QStringLiteral(" fő"))}});
    b.push_back(table(std::move(dayTable)));
    b.push_back(gap(8));

    TableSpec kids;
    kids.columns = {2.0, 4.2, 1.1, 2.7};
    kids.grid = kGrid;
    kids.headerRows.push_back(TableRowSpec{
        .cells = {whiteHdrCell(QStringLiteral("1. A gyermek neve")),
                  whiteHdrCell(QStringLiteral("2. Tevékenység, érzelmi megnyilvánulások, mozgás, beszéd, társas "
                                              "kapcsolat a játék és gondozás helyzeteiben")),
                  whiteHdrCell(QStringLiteral("3. Széklet")),
                  whiteHdrCell(QStringLiteral("4. Egyéb / szülői jelzések (hiányzás oka, étkezés lemondása, "
                                              "rendkívüli esemény)"))},
        .fill = kViolet4C1D95});
    int position = 0;
    for (const GroupJournalChildView& c : children) {
        ++position;
        const db::DailyChildEntry* e = entryOf(c.child.id);
        const bool isPresent = !e || e->isPresent;
        QString name = QString::number(position) + QStringLiteral(". ") + c.child.fullName;
        if (!c.entry.nickname.isEmpty()) name += QStringLiteral(" (") + c.entry.nickname + QLatin1Char(')');
        if (!isPresent) name += QStringLiteral(" – HIÁNYZIK");
        QStringList stool;
        if (isPresent && e) {
            for (const QString& part : {e->stoolCode.trimmed(), e->stoolNote.trimmed()})
                if (!part.isEmpty()) stool << part;
        }
        QStringList other;
        if (e) {
            if (!isPresent && !e->absenceReason.trimmed().isEmpty())
                other << QStringLiteral("Ok: ") + e->absenceReason.trimmed();
            if (e->mealCancelled) {
                const QString note = e->mealCancelNote.trimmed();
                other << (note.isEmpty() ? QStringLiteral("Étkezés lemondva")
                                         : QStringLiteral("Étkezés lemondva (") + note + QLatin1Char(')'));
            }
            if (!e->parentNotes.trimmed().isEmpty()) other << e->parentNotes.trimmed();
        }
        TableRowSpec r;
        r.cells = {
            padCell(text(name, {.size = 8.2, .bold = true, .color = isPresent ? QColor(Qt::black) : kRedC62828}), 4),
            bodyCell(e ? e->observations : QString()),
            bodyCell(stool.isEmpty() ? QStringLiteral("–") : stool.join(QLatin1Char(' ')), Align::Center),
            bodyCell(other.join(QStringLiteral(" | ")))};
        if (!isPresent) r.fill = kTintFFEBEE;
        kids.rows.push_back(std::move(r));
    }
    b.push_back(table(std::move(kids)));
    b.push_back(gap(10));

    const QString signedBy = sheet.signedBy.value_or(QString());
    const QString signature = signedBy.isEmpty()
                                  ? QStringLiteral("Nincs még hitelesítve.")
                                  : QStringLiteral("Digitálisan hitelesítette: ") + signedBy + QStringLiteral(" (") +
                                        _signedDate(sheet.signedAt.value_or(QString())) + QLatin1Char(')');
    BoxSpec activity;
    activity.borders = Borders::all(kGrid);
    activity.radius = 4;
    activity.padding = QMarginsF(8, 8, 8, 8);
    activity.keepTogether = true;
    b.push_back(box(
        column(
            {text(QStringLiteral("A kisgyermeknevelő napi szakmai tevékenysége"),
                  {.size = 9, .bold = true, .color = kViolet4C1D95}),
             gap(4), labelLine(QStringLiteral("Szervezés, előkészítés:"), orDash(sheet.activityPrep)),
             labelLine(QStringLiteral("Egyéni fejlődést segítő kezdeményezések:"), orDash(sheet.activityInitiatives)),
             labelLine(QStringLiteral("Egyéb szakmai események:"), orDash(sheet.activityOther)), gap(10),
             row({RowChild::flex(text(signature, {.size = 7.8, .color = style::kGrey616161})),
                  RowChild::natural(column(
                      {text(QStringLiteral("______________________________________"), {.size = 8}, Align::Center),
                       text(educatorOr(sheet.educatorName, QStringLiteral("kisgyermeknevelő")) +
                                QStringLiteral(" aláírása"),
                            {.size = 8}, Align::Center)},
                      Align::Center))},
                 Spread::Between, VAlign::Center)}),
        activity));

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

QCoro::Task<QByteArray> GroupJournalPdfService::buildFullGroupJournalPdf(
    std::vector<db::CareOrderVersion> careOrders, std::vector<GroupJournalChildView> children, db::GroupJournal journal,
    QString nurseryName, std::vector<db::GroupPeriodicRecord> periodicRecords, std::vector<db::GroupSchedule> schedules,
    SettingsMap settings) {
    Theme theme = co_await _loadTheme();
    const QString institution = settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény"));
    const QString director = journal.directorName.trimmed().isEmpty()
                                 ? settings.value(QStringLiteral("institution_director"))
                                 : journal.directorName.trimmed();
    const QString footerHead = QStringLiteral("Ormela – Csoportnapló (") + journal.groupName + QStringLiteral(", ") +
                               journal.academicYear + QStringLiteral(") • ");
    const PageBlocks footer = [footerHead](int page, int total) {
        return std::vector<BlockPtr>{text(footerHead + QString::number(page) + QStringLiteral(" / ") +
                                              QString::number(total) + QStringLiteral(". oldal"),
                                          {.size = 7.5, .color = style::kGrey757575}, Align::Right)};
    };

    // ---- cover
    PageGroup cover;
    cover.size = PageGroup::a4Portrait();
    cover.margins = QMarginsF(36, 36, 36, 36);
    cover.fixedPage = true;
    {
        std::vector<BlockPtr>& b = cover.body;
        b.push_back(
            text(institution.toUpper(), {.size = 11, .bold = true, .color = style::kHeader37474F}, Align::Center));
        b.push_back(gap(18));
        BoxSpec titleBox;
        titleBox.fill = kCoverF5F3FF;
        titleBox.borders = Borders::all(Line{1.5, kVioletLine6D28D9});
        titleBox.radius = 8;
        titleBox.padding = QMarginsF(16, 16, 16, 16);
        const QString yearLine = journal.isMiniNursery ? QStringLiteral("Mini bölcsődei csoportnapló – ") +
                                                             journal.academicYear + QStringLiteral(". nevelési év")
                                                       : journal.academicYear + QStringLiteral(". nevelési év");
        b.push_back(box(column({text(QStringLiteral("BÖLCSŐDEI CSOPORTNAPLÓ"),
                                     {.size = 20, .bold = true, .color = kViolet4C1D95}, Align::Center),
                                gap(4), text(yearLine, {.size = 11, .color = kSlate455A64}, Align::Center)}),
                        titleBox));
        b.push_back(gap(22));
        TableSpec data;
        data.columns = {2.2, 3.5};
        data.grid = Line{1, style::kRule90A4AE};
        data.rows = {_kvRow(QStringLiteral("Bölcsőde neve (bélyegzőadat):"), nurseryName),
                     _kvRow(QStringLiteral("Gyermekcsoport neve:"), journal.groupName),
                     _kvRow(QStringLiteral("Nevelési év:"), journal.academicYear),
                     _kvRow(QStringLiteral("A csoport kisgyermeknevelői:"),
                            joinPresent({journal.educator1Name.trimmed().isEmpty() ? QString() : journal.educator1Name,
                                         journal.educator2Name.trimmed().isEmpty() ? QString() : journal.educator2Name},
                                        QStringLiteral(", "))),
                     _kvRow(QStringLiteral("Bölcsődei dajka:"), journal.nannyName),
                     _kvRow(QStringLiteral("Bölcsődevezető:"), director)};
        b.push_back(table(std::move(data)));
        b.push_back(flexSpace());

        const TextStyle line9{.size = 9};
        const QString opened = QStringLiteral("Helyszín, dátum: ") + placeOrDots(journal.openedPlace) +
                               QStringLiteral(", ") + HuDateUtils::formatHu(journal.openedDate);
        const QString closed = QStringLiteral("Helyszín, dátum: ") + placeOrDots(journal.closedPlace) +
                               QStringLiteral(", ") + HuDateUtils::formatHu(journal.closedDate);
        const QString pages = journal.closedPageCount
                                  ? QStringLiteral("Lezárt oldalszám: ") + QString::number(*journal.closedPageCount) +
                                        QStringLiteral(" oldal")
                                  : QStringLiteral("Lezárt oldalszám: .......... oldal");
        TableSpec sign;
        sign.columns = {1, 1};
        sign.grid = Line{1, style::kRule90A4AE};
        sign.headerRows.push_back(TableRowSpec{.cells = {_hdrCell(QStringLiteral("A csoportnaplót megnyitotta:")),
                                                         _hdrCell(QStringLiteral("A csoportnaplót lezárta:"))},
                                               .fill = style::kBandECEFF1});
        sign.rows.push_back(TableRowSpec{
            .cells = {padCell(column({text(opened, line9), gap(28), text(QStringLiteral("P. H."), {.size = 8.5}),
                                      gap(10), signatureBlock(director)}),
                              10),
                      padCell(column({text(closed, line9), text(pages, line9), gap(18),
                                      text(QStringLiteral("P. H."), {.size = 8.5}), gap(10), signatureBlock(director)}),
                              10)}});
        b.push_back(table(std::move(sign)));
    }

    // ---- section I
    PageGroup people;
    people.size = PageGroup::a4Landscape();
    people.margins = QMarginsF(22, 22, 22, 22);
    people.footer = footer;
    {
        std::vector<BlockPtr>& b = people.body;
        b.push_back(_secTitle(QStringLiteral("I. A gyermekek személyes adatai")));
        const QStringList heads{QStringLiteral("Ssz."),
                                QStringLiteral("1. Gyermek neve (becenév), szül. helye, ideje"),
                                QStringLiteral("2. Jele"),
                                QStringLiteral("3. Szülők elérhetősége"),
                                QStringLiteral("4. Bölcsődéből elviheti"),
                                QStringLiteral("5. Beszoktatás (életkor, kezdet, mód, napok)"),
                                QStringLiteral("6. Ellátás megszűnése"),
                                QStringLiteral("7. Egyéb (allergia, diéta; SNI, GYVI, 2H, 3H, TB)")};
        for (qint64 slot : {1, 2}) {
            std::vector<QStringList> rows;
            for (const GroupJournalChildView& v : children)
                if (v.entry.educatorSlot == slot) rows.push_back(childRow(v));
            const QString& named = slot == 1 ? journal.educator1Name : journal.educator2Name;
            if (slot == 2 && rows.empty() && named.trimmed().isEmpty()) continue;
            const QString name = educatorOr(named, QString::number(slot) + QStringLiteral(". kisgyermeknevelő"));
            BoxSpec lineBox;
            lineBox.padding = QMarginsF(0, 4, 0, 4);
            b.push_back(keepWithNext(box(text(QStringLiteral("Kisgyermeknevelő: ") + name + QStringLiteral(" (") +
                                                  QString::number(rows.size()) + QStringLiteral(" fő)"),
                                              {.size = 9, .bold = true}),
                                         lineBox)));
            b.push_back(journalTable(heads, std::move(rows), kChildrenColumns, true));
            b.push_back(gap(8));
        }
    }

    // ---- sections II–IV and VI–IX
    PageGroup rest;
    rest.size = PageGroup::a4Portrait();
    rest.margins = QMarginsF(28, 28, 28, 28);
    rest.footer = footer;
    {
        std::vector<BlockPtr>& b = rest.body;
        b.push_back(_secTitle(QStringLiteral("II. Gondozási sorrend (történeti verziókkal)")));
        if (careOrders.empty()) b.push_back(noneLine(QStringLiteral("Nincs rögzített gondozási sorrend.")));
        for (const db::CareOrderVersion& v : careOrders) {
            const QString educator =
                educatorOr(v.educatorName, QString::number(v.educatorSlot) + QStringLiteral(". nevelő"));
            std::vector<BlockPtr> head{text(QStringLiteral("Kisgyermeknevelő: ") + educator +
                                                QStringLiteral("  •  Érvényesség: ") +
                                                HuDateUtils::formatHu(v.effectiveDate),
                                            {.size = 8.8, .bold = true})};
            if (!v.changeReason.trimmed().isEmpty())
                head.push_back(text(QStringLiteral("Változás / indoklás: ") + v.changeReason,
                                    {.size = 8, .italic = true, .color = kSlate455A64}));
            head.push_back(gap(3));
            b.push_back(keepWithNext(column(std::move(head))));
            std::vector<QStringList> rows;
            for (const CareOrderItem& item : CareOrderItem::decodeList(v.itemsJson))
                rows.push_back({QString::number(item.order) + QLatin1Char('.'), item.childName, item.reason});
            b.push_back(
                journalTable({QStringLiteral("Ssz."), QStringLiteral("Gyermek neve"), QStringLiteral("Indoklás")},
                             std::move(rows), kCareOrderColumns));
            b.push_back(gap(8));
        }

        b.push_back(_secTitle(QStringLiteral("III. A gyermekek napirendje")));
        if (schedules.empty()) b.push_back(noneLine(QStringLiteral("Nincs rögzített napirend.")));
        for (const db::GroupSchedule& sch : schedules) {
            const QString period =
                QStringLiteral(" (") + sch.yearLabel + QLatin1Char(' ') + sch.monthsLabel + QLatin1Char(')');
            QString title;
            if (sch.isInfantTemplate) {
                title = QStringLiteral("12 hónapnál fiatalabb gyermek egyéni napirendje");
                if (!sch.childName.isEmpty()) title += QStringLiteral(" – ") + sch.childName;
                title += period;
            } else {
                title = sch.season.toUpper() + QStringLiteral(" napirend") + period;
            }
            b.push_back(keepWithNext(column({text(title, {.size = 8.8, .bold = true}), gap(3)})));
            std::vector<QStringList> rows;
            for (const ScheduleRowItem& r : ScheduleRowItem::decodeList(sch.rowsJson))
                rows.push_back({r.timeRange, r.activity});
            b.push_back(journalTable({QStringLiteral("Időkeret"), QStringLiteral("Tevékenység")}, std::move(rows),
                                     kScheduleColumns));
            b.push_back(gap(8));
        }

        b.push_back(_secTitle(QStringLiteral("IV. Csoportindító beszélgetés")));
        b.push_back(
            text(QStringLiteral("Dátum: ") + HuDateUtils::formatHu(journal.startupDate) +
                     QStringLiteral("  |  Résztvevők: ") +
                     (journal.startupParticipants.isEmpty() ? QStringLiteral("–") : journal.startupParticipants),
                 {.size = 8.5, .bold = true}));
        b.push_back(gap(4));
        TableSpec startup;
        startup.columns = {1.8, 4.2};
        startup.grid = kGrid;
        startup.rows = {
            _kvRow(QStringLiteral("Életkori és egyéni sajátosságok:"), journal.startupAgeTraits),
            _kvRow(QStringLiteral("Tárgyi feltételek, csoportszoba elrendezése:"), journal.startupEnvironment),
            _kvRow(QStringLiteral("Beszoktatási terv:"), journal.startupAdaptationPlan),
            _kvRow(QStringLiteral("Családlátogatási terv:"), journal.startupHomeVisitPlan)};
        b.push_back(table(std::move(startup)));

        std::vector<QStringList> meetings, contacts, visits;
        for (const db::GroupPeriodicRecord& r : periodicRecords) {
            const QString date = HuDateUtils::formatHu(r.recordDate);
            if (r.sectionType == QLatin1String("meeting")) {
                meetings.push_back({date, r.topicsOrDescription, r.tasksOrNotes});
            } else if (r.sectionType == QLatin1String("family_contact")) {
                contacts.push_back({r.category,
                                    r.topicsOrDescription.isEmpty()
                                        ? r.titleOrParticipants
                                        : r.titleOrParticipants + QLatin1Char('\n') + r.topicsOrDescription,
                                    date, r.responsible});
            } else if (r.sectionType == QLatin1String("official_visit")) {
                visits.push_back(
                    {date, r.titleOrParticipants,
                     (r.category.isEmpty() ? QString() : QLatin1Char('[') + r.category + QStringLiteral("] ")) +
                         r.topicsOrDescription});
            }
        }
        b.push_back(_secTitle(journal.isMiniNursery ? QStringLiteral("VI. Kisgyermeknevelői önreflexió (mini bölcsőde)")
                                                    : QStringLiteral("VI. Csoportmegbeszélések havonta")));
        if (meetings.empty())
            b.push_back(noneLine(QStringLiteral("Nincs rögzített bejegyzés.")));
        else
            b.push_back(journalTable({QStringLiteral("Dátum"), QStringLiteral("Megbeszélés témái / reflexió"),
                                      QStringLiteral("Tervezett nevelési feladatok")},
                                     std::move(meetings), kMeetingColumns));
        b.push_back(_secTitle(QStringLiteral("VII. Család és a bölcsőde kapcsolata")));
        if (contacts.empty())
            b.push_back(noneLine(QStringLiteral("Nincs rögzített kapcsolattartási esemény.")));
        else
            b.push_back(
                journalTable({QStringLiteral("Kapcsolattartási forma"), QStringLiteral("Gyermek / szülők neve és téma"),
                              QStringLiteral("Időpont"), QStringLiteral("Felelősök")},
                             std::move(contacts), kFamilyColumns));
        b.push_back(_secTitle(QStringLiteral("VIII. Hivatalos látogatások")));
        if (visits.empty())
            b.push_back(noneLine(QStringLiteral("Nincs rögzített hivatalos látogatás.")));
        else
            b.push_back(
                journalTable({QStringLiteral("Időpont"), QStringLiteral("Intézmény, látogató / ellenőrző szakember"),
                              QStringLiteral("Látogatás / gyakorlat / ellenőrzés témája")},
                             std::move(visits), kVisitColumns));

        b.push_back(_secTitle(QStringLiteral("IX. Záró összefoglaló")));
        BoxSpec summary;
        summary.borders = Borders::all(kGrid);
        summary.radius = 4;
        summary.padding = QMarginsF(10, 10, 10, 10);
        const QString closing = journal.closingSummary.trimmed();
        b.push_back(box(text(closing.isEmpty() ? QStringLiteral("Nincs még kitöltött záró összefoglaló.") : closing,
                             {.size = 9, .lineSpacing = 1.5}),
                        summary));
    }

    PdfDocument doc(theme);
    doc.addGroup(std::move(cover));
    doc.addGroup(std::move(people));
    doc.addGroup(std::move(rest));
    co_return doc.render();
}

} // namespace nidora
