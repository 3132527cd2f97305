#include "core/pdf/group_journal_pdf_service.h"

#include "core/pdf/pdf_style.h"
#include "core/utils/document_environment.h"
#include "core/utils/hu_date_utils.h"
#include "features/group_journal/models/group_journal_constants.h"

#include <QDate>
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

QString orDash(const QString& value) {
    return value.trimmed().isEmpty() ? QStringLiteral("–") : value;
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
    QString educator = sheet.educatorName.isEmpty()
                           ? QString::number(sheet.educatorSlot) + QStringLiteral(". kisgyermeknevelő")
                           : sheet.educatorName;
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
                       text((sheet.educatorName.isEmpty() ? QStringLiteral("kisgyermeknevelő") : sheet.educatorName) +
                                QStringLiteral(" aláírása"),
                            {.size = 8}, Align::Center)},
                      Align::Center))},
                 Spread::Between, VAlign::Center)}),
        activity));

    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

} // namespace nidora
