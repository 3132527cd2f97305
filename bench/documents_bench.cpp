// Documents at register scale. The enrollment book of 500 children (two guardians each, long
// addresses) against a baseline that draws the same cell texts with one drawText each at fixed
// positions on the same number of pages, same fonts, into a QPdfWriter buffer: both pay for shaping,
// subsetting and compression, so the ratio is what the layout adds. Then the preview: opening the
// dialog to its first page rendered, against loading the bytes and rendering page 1 at the shown size.
#include "bench_support.h"
#include "core/pdf/nidora_pdf_service.h"
#include "core/pdf/ui/pdf_preview_dialog.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;

namespace {

using bench::runSync;

// Every optional field read by the baseline must be set here, because it dereferences occupation,
// workplace, phone and address without a check. The child number makes the names differ between
// entries, while the other texts repeat.
db::LegalGuardian guardian(int child, int n) {
    db::LegalGuardian g;
    g.id = QString("g%1-%2").arg(child).arg(n);
    g.fullName = n == 0 ? QString("Kovácsné Szűts Ágnes %1").arg(child) : QString("Kovács Ödön %1").arg(child);
    g.occupation = "gyógypedagógiai asszisztens";
    g.workplace = "Debreceni Egyetem Klinikai Központ Gyermekgyógyászati Intézet";
    g.phone = "+36 30 555 1234";
    g.permanentAddress = "4026 Debrecen, Kossuth Lajos utca 112. II. emelet 4. ajtó, kapucsengő: 24";
    return g;
}

// Builds count entries that differ in id and names only. Both the book and its baseline take their
// texts from here, so a change to the texts reaches both sides of the comparison.
std::vector<EnrollmentBookEntry> entries(int count) {
    std::vector<EnrollmentBookEntry> out;
    for (int i = 0; i < count; ++i) {
        EnrollmentBookEntry e;
        e.child.id = QString("c%1").arg(i);
        e.child.fullName = QString("Gyermek Őrs Ürmös %1").arg(i);
        e.child.birthPlace = "Hajdúszoboszló";
        e.child.birthDate = "2024-02-29";
        e.child.authorizedPickup = "Nagy Erzsébet (nagymama), 4026 Debrecen, Piac utca 2. földszint 1.";
        e.guardians = {guardian(i, 0), guardian(i, 1)};
        e.admissionDate = "2025-09-01";
        out.push_back(e);
    }
    return out;
}

// Builds a new map on each call. The timed loops call it in their arguments, so this small cost is
// part of their results.
SettingsMap settings() {
    SettingsMap s;
    s.insert("institution_name", "Debreceni Egyesített Bölcsődei Intézmény");
    s.insert("institution_address", "4025 Debrecen, Petőfi tér 10.");
    return s;
}

// The temporary arguments live until the end of the full expression, and runSync returns only when
// the task has finished, so the task can use them throughout.
QByteArray bookBytes(int children = 500) {
    return runSync(NidoraPdfService::buildEnrollmentBookPdf(entries(children), std::nullopt, settings(), 2025));
}

// Counts the pages by loading the finished PDF. The locals are destroyed in reverse order, so the
// document goes before the buffer it reads from, and the buffer before its bytes.
int pagesOf(const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.pageCount();
}

// The theme is loaded and the entries are built before the loop, so neither the first load of the
// fonts nor the making of the test data is timed.
void BM_EnrollmentBook500(benchmark::State& state) {
    runSync(NidoraPdfService::_loadTheme());
    const auto list = entries(500);
    for (auto _ : state) {
        QByteArray bytes = runSync(NidoraPdfService::buildEnrollmentBookPdf(list, std::nullopt, settings(), 2025));
        benchmark::DoNotOptimize(bytes);
    }
}
// MinTime is in seconds: the library raises the number of passes until a run lasts about that
// long, which steadies the mean of a slow operation.
BENCHMARK(BM_EnrollmentBook500)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same texts, one drawText each at a fixed place, the same number of pages and fonts.
void BM_EnrollmentBook500Baseline(benchmark::State& state) {
    auto theme = runSync(NidoraPdfService::_loadTheme());
    const auto list = entries(500);
    // Static because the library may call this function several times while it looks for a pass
    // count, and each call would otherwise build a whole book. The default of 500 children in
    // bookBytes() must match the list above.
    static const int pages = pagesOf(bookBytes());
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        // With no margins the origin is the corner of the sheet, so the positions below are
        // distances from the edges of a landscape page.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        QPainter painter(&writer);
        // Device units per point: at 1200 dpi one point is about 16.67 units, so x = 20 points
        // becomes about 333.
        const qreal k = 1200 / 72.0;
        const QFont regular = theme->font(7.3, false, false), bold = theme->font(7.8, true, false);
        // Rounded up, so the rows never need more than the given number of pages. With 84 pages,
        // (500 + 83) / 84 gives 6 rows a page, and 500 rows then fill 84 pages. The page count
        // must not be zero.
        const int perPage = (int(list.size()) + pages - 1) / pages;
        int row = 0;
        for (const EnrollmentBookEntry& e : list) {
            // The writer already starts on a first page, so row 0 must not ask for one. At 6 rows
            // a page the breaks come before rows 6, 12 and so on.
            if (row > 0 && row % perPage == 0) writer.newPage();
            // The row's place on its page, 30 points apart from 100 down. At 6 rows a page, row 7
            // is the second on its page and lands at 130 points.
            const qreal y = (100 + (row % perPage) * 30) * k;
            painter.setFont(bold);
            painter.drawText(QPointF(20 * k, y), QString::number(row + 1));
            painter.drawText(QPointF(100 * k, y), e.child.fullName);
            painter.setFont(regular);
            painter.drawText(QPointF(50 * k, y), HuDateUtils::formatHu(e.admissionDate));
            painter.drawText(QPointF(190 * k, y), e.child.birthPlace.value_or(QString()));
            painter.drawText(QPointF(190 * k, y + 9 * k), HuDateUtils::formatHu(e.child.birthDate));
            // Guardians are 12 points apart, so the second line of an entry still ends above the
            // next entry, 30 points down.
            for (std::size_t g = 0; g < e.guardians.size(); ++g) {
                const qreal gy = y + g * 12 * k;
                const db::LegalGuardian& gd = e.guardians[g];
                painter.drawText(QPointF(260 * k, gy), gd.fullName);
                painter.drawText(QPointF(360 * k, gy), *gd.occupation);
                painter.drawText(QPointF(430 * k, gy), *gd.workplace);
                painter.drawText(QPointF(530 * k, gy), *gd.phone);
                painter.drawText(QPointF(600 * k, gy), *gd.permanentAddress);
            }
            painter.drawText(QPointF(700 * k, y), e.child.authorizedPickup.value_or(QString()));
            ++row;
        }
        // Ending the painter finishes the PDF and writes its closing parts. Before this call the
        // bytes are not a complete document.
        painter.end();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EnrollmentBook500Baseline)->Unit(benchmark::kMillisecond)->MinTime(3);

std::vector<db::AuditLog> auditRows(int count) {
    std::vector<db::AuditLog> rows;
    for (int i = 0; i < count; ++i) {
        db::AuditLog r;
        r.timestamp = "2025-03-01T10:00:00Z";
        r.username = "kovacs.anna";
        r.userFullName = "Kovács Anna";
        r.userRole = "clerk";
        r.action = "UPDATE";
        // One arg() call replaces both places marked %1, so row 7 reads "Gyermek 7 (#7)".
        r.entityLabel = QString("Gyermek %1 (#%1)").arg(i);
        r.details = "Módosított mezők: lakcím, telefonszám";
        rows.push_back(r);
    }
    return rows;
}

void BM_AuditLog3000(benchmark::State& state) {
    runSync(NidoraPdfService::_loadTheme());
    const auto rows = auditRows(3000);
    for (auto _ : state) {
        QByteArray bytes = runSync(NidoraPdfService::buildAuditLogPdf(rows, settings()));
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_AuditLog3000)->Unit(benchmark::kMillisecond);

// A single form for one child with two guardians, against the many pages of the other PDFs. The
// two empty arguments stay empty throughout.
void BM_EnrollmentApplication(benchmark::State& state) {
    runSync(NidoraPdfService::_loadTheme());
    ChildAggregate a;
    a.child.id = "c1";
    a.child.fullName = "Kovács Őrs Ürmös";
    a.child.legacyId = 37;
    a.guardians = {guardian(1, 0), guardian(1, 1)};
    for (auto _ : state) {
        QByteArray bytes = runSync(NidoraPdfService::buildEnrollmentApplicationPdf(a, {}, {}, settings()));
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EnrollmentApplication)->Unit(benchmark::kMillisecond);

// Opening the preview with the bytes ready until page 1 is rendered at the shown size.
void previewFirstPage(benchmark::State& state, const QByteArray& bytes) {
    // One parent window serves all passes and is shown before the loop, so its creation is not
    // timed.
    QWidget window;
    window.setGeometry(10, 10, 1320, 820);
    window.show();
    for (auto _ : state) {
        auto* dialog = new PdfPreviewDialog([bytes]() -> QCoro::Task<QByteArray> { co_return bytes; }, "x.pdf",
                                            "Előnézet", &window);
        dialog->show();
        // The pages may already be there after show(). Waiting for a signal that has already been
        // sent would never end, so the loop is entered only while the dialog is still building.
        // The connection is made before exec(), and no events are handled between the check and
        // the wait.
        if (dialog->isBuilding()) {
            QEventLoop loop;
            QObject::connect(dialog, &PdfPreviewDialog::pagesShown, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const QSize shown = dialog->view()->viewport()->size();
        const QSizeF points = dialog->document()->pagePointSize(0);
        // The height follows from the width and the page's own proportions: a page of 842 by 595
        // points shown 940 pixels wide is rendered 664 pixels high.
        const QImage page =
            dialog->document()->render(0, QSize(shown.width(), int(shown.width() * points.height() / points.width())));
        benchmark::DoNotOptimize(page);
        // Closing is inside the timed pass. Without the delete, the dialogs would pile up as
        // children of the window until the function returns.
        delete dialog;
    }
}

void BM_PreviewBook500(benchmark::State& state) {
    static const QByteArray bytes = bookBytes();
    previewFirstPage(state, bytes);
}
BENCHMARK(BM_PreviewBook500)->Unit(benchmark::kMillisecond);

// Does the loading and rendering without a dialog. It uses the same default book as
// BM_PreviewBook500, so the difference between the two is the cost of the dialog.
void BM_PreviewBaselineLoadAndRender(benchmark::State& state) {
    static const QByteArray bytes = bookBytes();
    for (auto _ : state) {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        const QSizeF points = doc.pagePointSize(0);
        // A fixed width of 940 pixels, since there is no viewport to ask. The comparison holds
        // only while this stays near the width the dialog really shows.
        const int width = 980 - 24 - 16;
        const QImage page = doc.render(0, QSize(width, int(width * points.height() / points.width())));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_PreviewBaselineLoadAndRender)->Unit(benchmark::kMillisecond);

void BM_PreviewAuditLog250Pages(benchmark::State& state) {
    // The log is built once, on the first call, and reused by later calls. The page count reported
    // below is measured from these bytes and not taken from the benchmark's name.
    static const QByteArray bytes = [] {
        const auto rows = auditRows(8000);
        return runSync(NidoraPdfService::buildAuditLogPdf(rows, settings()));
    }();
    state.counters["pages"] = pagesOf(bytes);
    previewFirstPage(state, bytes);
}
BENCHMARK(BM_PreviewAuditLog250Pages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppTheme::install(application);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
