/*
 * Turns audit log records into a landscape A4 PDF: an institution header with the day of printing
 * and the number of entries, then one six-column table. Rows keep the order in which they arrive,
 * since nothing here sorts or filters them, and their times, role codes and action codes become
 * readable text on the way into the table. Loading the theme is the only suspension point; after
 * it the table, page group and document are built in one go, with render last.
 */
#include "core/pdf/nidora_pdf_service.h"

#include "core/auth/audit_action.h"
#include "core/auth/user_role.h"
#include "core/pdf/pdf_style.h"
#include "core/utils/document_environment.h"
#include "core/utils/hu_date_utils.h"

namespace nidora {

using namespace pdf;

namespace {
// The stored UTC time in the workstation's zone; the stored text when it does not parse.
QString localTime(const QString& stored) {
    const std::optional<HuDateTime> parsed = HuDateUtils::parseIso(stored);
    if (!parsed) return stored;
    // The zone change can move the date as well: 23:30 UTC on 31 January prints as 00:30 on 1
    // February in a UTC+1 zone.
    return parsed->toQDateTime().toLocalTime().toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
}
} // namespace

QCoro::Task<QByteArray> NidoraPdfService::buildAuditLogPdf(std::vector<db::AuditLog> rows, SettingsMap settings) {
    Theme theme = co_await _loadTheme();
    const QString today = HuDateUtils::formatHu(DocumentEnvironment::today().toString(QStringLiteral("yyyy-MM-dd")));

    TextTableSpec table;
    table.headers = QStringList{"Időpont", "Felhasználó", "Szerepkör", "Művelet", "Érintett rekord", "Részletek"};
    // The six widths pair by position with the headers above and with the cells of each row below,
    // so adding or moving a column means changing all three lists alike.
    table.columns = {1.3, 1.7, 1.1, 1.1, 2.0, 3.3};
    table.headerStyle = TextStyle{.size = 8, .bold = true, .color = Qt::white};
    table.headerFill = style::kHeader37474F;
    table.cellStyle = TextStyle{.size = 7.5};
    table.padding = QMarginsF(4, 3, 4, 3);
    table.rows.reserve(rows.size());
    for (const db::AuditLog& r : rows)
        table.rows.push_back(
            {localTime(r.timestamp), r.userFullName + QStringLiteral(" (") + r.username + QLatin1Char(')'),
             UserRole::fromCode(r.userRole).label(), AuditAction::label(r.action), r.entityLabel, r.details});

    PageGroup group;
    group.size = PageGroup::a4Landscape();
    group.margins = QMarginsF(24, 24, 24, 24);
    group.footer = [](int page, int total) {
        return std::vector<BlockPtr>{text(QStringLiteral("Audit napló – ") + QString::number(page) +
                                              QStringLiteral(" / ") + QString::number(total) +
                                              QStringLiteral(". oldal"),
                                          {.size = 8, .color = style::kGrey757575}, Align::Right)};
    };
    const QString subtitle = QStringLiteral("Készült: ") + today + QStringLiteral(" • ") +
                             QString::number(rows.size()) + QStringLiteral(" bejegyzés");
    group.body = {_institutionHeader(settings, QStringLiteral("AUDIT NAPLÓ (ESEMÉNYNAPLÓ)"), std::nullopt, subtitle),
                  textTable(table)};
    PdfDocument doc(theme);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

} // namespace nidora
