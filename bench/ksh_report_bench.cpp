// The statistics page at register scale: 10,000 children of every status, a few without a birth
// date, over 20 sites, with dates spread over six years. The page reads the whole list and builds
// the report on every tick, so both are measured here against the same read.
#include "bench_support.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/ksh/ksh_age_calculator.h"
#include "core/ksh/ksh_csv_export.h"
#include "core/ksh/ksh_report_document.h"
#include "core/network/network_controller.h"
#include "core/pdf/nidora_pdf_service.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "features/ksh/ksh_report_screen.h"

#include <QApplication>

#include <QBuffer>
#include <QDate>
#include <QEventLoop>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;
using namespace nidora::db;

namespace {

// pdfReport takes the first 500 entries of the list read back from the database, so this must not
// drop below 500.
constexpr int kChildren = 10000;
constexpr int kNurseries = 20;
// A fixed instant for every inserted row in place of the current time, so that each run stores the
// same register.
const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

using bench::runSync;

QString isoDay(const QDate& d) {
    return d.toString(Qt::ISODate);
}

// Derives every field from the row index with different moduli, so the values mix without a random
// source and each run measures the same data.
void insertRegister(SqlConnection& c) {
    // The first status fills three of the eight places, so 3,750 of the 10,000 children have it
    // and each other status has 1,250.
    static const char* const statuses[] = {
        "Felvételt nyert", "Felvételt nyert", "Felvételt nyert", "Várólistás",
        "Elutasítva",      "Áthelyezték",     "Befejezte",       "Sikertelen beszoktatás"};
    // Seven entries, in several spellings and one empty, against eight statuses: a pairing of
    // status and gender comes back only after 56 children.
    static const char* const genders[] = {"fiú", "lány", "F", "N", "fiú", "lány", ""};
    const QDate first(2019, 9, 1);
    // One transaction covers all 20,020 inserts; committing each row on its own would make the
    // setup far slower.
    c.transaction([&] {
        // Sites are inserted first because the enrollments below refer to them by id.
        for (int n = 0; n < kNurseries; ++n) {
            NurseriesCompanion row = NurseriesCompanion::insert(QStringLiteral("nursery-%1").arg(n),
                                                                QStringLiteral("Bölcsőde %1").arg(n), kNow, kNow);
            row.legacyId = n + 1;
            c.insert(row);
        }
        for (int i = 0; i < kChildren; ++i) {
            const QString id = QStringLiteral("child-%1").arg(i);
            ChildrenCompanion ch =
                ChildrenCompanion::insert(id, QStringLiteral("Gyermek Őszike %1").arg(i), kNow, kNow);
            ch.legacyId = qint64(i + 1);
            ch.status = QString::fromUtf8(statuses[i % 8]);
            ch.gender = QString::fromUtf8(genders[i % 7]);
            // Day offsets run from 0 to 2189, that is from 2019-09-01 to 2025-08-29. Because 37
            // and 2190 share no factor, every day is used once before one repeats. Child 100 gets
            // 3700 % 2190 = 1510 days, which is 2023-10-20.
            const QDate registered = first.addDays((i * 37) % (6 * 365));
            // Every 97th child, starting with the first, has no birth date, 104 in all. The others
            // are born 120 to 1119 days before registration; for child 100 it is 120 + 300 = 420
            // days.
            if (i % 97 != 0) ch.birthDate = isoDay(registered.addDays(-120 - (i * 13) % 1000));
            ch.registeredDate = isoDay(registered);
            ch.modifiedDate = isoDay(registered.addDays(3));
            // Every ninth child gets an end date 400 to 699 days after registration, whatever its
            // status says.
            if (i % 9 == 0) ch.endDate = isoDay(registered.addDays(400 + i % 300));
            c.insert(ch);

            EnrollmentsCompanion en =
                EnrollmentsCompanion::insert(QStringLiteral("enrollment-%1").arg(i), id, kNow, kNow);
            en.plannedStartDate = isoDay(registered.addDays(60));
            en.plannedEndDate = isoDay(registered.addDays(60 + 3 * 365));
            // Every fiftieth child, 200 in all, is left without a site; the rest are dealt out
            // over the 20 sites by index.
            if (i % 50 != 0) en.assignedNurseryId = QStringLiteral("nursery-%1").arg(i % kNurseries);
            c.insert(en);
        }
    });
}

// The register and what is read from it, shared by the benchmarks. Members are destroyed in
// reverse order, so dir stays first: the folder with the database file then outlives the
// repository and the database.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<LocalNidoraRepository> repo;
    std::vector<ChildSummary> children;
    std::shared_ptr<const std::vector<ChildSummary>> shared; // as the page holds the list it read
    // Dereferenced without a check, so the literal has to remain a date that readDate accepts.
    HuDateTime referenceDate = *KshAgeCalculator::readDate(QStringLiteral("2025-05-31"));

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("bench-admin")); });
        // Waits for the insert to finish, so that the list read below holds the whole register.
        db->submit([](SqlConnection& c) { insertRegister(c); }).waitForFinished();
        repo = std::make_unique<LocalNidoraRepository>(db);
        children = runSync(repo->listChildren());
        shared = std::make_shared<const std::vector<ChildSummary>>(children);
    }

    // The report with the active-only flag set, built from the shared list so that no copy of it
    // is timed. BM_BuildOsap1203ReportAllRecords passes false for the same flag.
    KshReportData report() const {
        return KshAgeCalculator::buildOsap1203Report(shared, std::nullopt, true, referenceDate,
                                                     OsapServiceType::Bolcsode271, 2025);
    }
};

// Built on the first call and then reused, so the register is inserted once for the whole run.
// Benchmarks call it before their loops, which keeps that cost out of the times.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The read the page makes on every tick.
void BM_ListAllChildren(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto list = runSync(f.repo->listChildren());
        benchmark::DoNotOptimize(list.data());
        // The list is freed with the clock stopped; otherwise releasing 10,000 summaries would
        // count as part of the read.
        state.PauseTiming();
        list = {};
        state.ResumeTiming();
    }
    state.counters["children"] = double(f.children.size());
}
BENCHMARK(BM_ListAllChildren)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildOsap1203Report(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        // Held in an optional so that reset can destroy the report while the clock is stopped. A
        // plain local would be destroyed at the end of the loop body, with the clock running.
        std::optional<KshReportData> report(f.report());
        rows = report->rows.size();
        benchmark::DoNotOptimize(report->issues.data());
        state.PauseTiming();
        report.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_BuildOsap1203Report)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a plain list, which the report first copies.
void BM_BuildOsap1203ReportCopyingTheList(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Differs from BM_BuildOsap1203Report only in passing the vector itself instead of the
        // shared pointer, so the gap between the two times is the cost of the copy.
        std::optional<KshReportData> report(KshAgeCalculator::buildOsap1203Report(
            f.children, std::nullopt, true, f.referenceDate, OsapServiceType::Bolcsode271, 2025));
        benchmark::DoNotOptimize(report->rows.data());
        state.PauseTiming();
        report.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildOsap1203ReportCopyingTheList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every record counted: the roster (and so the upload file) at its largest.
void BM_BuildOsap1203ReportAllRecords(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::optional<KshReportData> report(KshAgeCalculator::buildOsap1203Report(
            f.shared, std::nullopt, false, f.referenceDate, OsapServiceType::Bolcsode271, 2025));
        benchmark::DoNotOptimize(report->rows.data());
        state.PauseTiming();
        report.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildOsap1203ReportAllRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvBytes(benchmark::State& state) {
    Fixture& f = fixture();
    // Built once outside the loop, with every record counted, so that only the export is timed.
    const KshReportData report = KshAgeCalculator::buildOsap1203Report(f.children, std::nullopt, false, f.referenceDate,
                                                                       OsapServiceType::Bolcsode271, 2025);
    SettingsMap settings;
    settings.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár Bölcsőde"));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = KshCsvExport::build(report, settings, QStringLiteral("2025-05-31"), std::nullopt);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["rows"] = double(report.rows.size());
    state.counters["kib"] = double(size) / 1024.0;
}
BENCHMARK(BM_CsvBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A filter change on the page: the report and every view of it, over the same register.
void BM_ScreenFilterChange(benchmark::State& state) {
    Fixture& f = fixture();
    AppState appState(f.db, std::make_shared<StandaloneNetworkController>(NetworkConfig{}));
    KshReportScreen screen(appState);
    screen.resize(1320, 820);
    // The first report arrives through the event loop, so events are pumped below until it exists.
    // This has to happen before the timed loop, which reads the report without checking for null.
    screen.show();
    while (!screen.report()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    screen.setTargetYear(2025);
    bool onlyActive = true;
    for (auto _ : state) {
        // Flipped in each iteration so that every call is a real change; the times therefore
        // average both filter states. The rows counter shows the state that the last iteration
        // left.
        onlyActive = !onlyActive;
        screen.setOnlyActive(onlyActive);
        benchmark::DoNotOptimize(screen.report().get());
    }
    state.counters["rows"] = double(screen.report()->rows.size());
}
BENCHMARK(BM_ScreenFilterChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The printed report of 500 rows (every record of the register's first 500 children) against a
// bare QPdfWriter pass that draws the same cell texts, one drawText each, on as many pages: the
// ratio is what the layout adds to shaping, subsetting and compression.
std::shared_ptr<const KshReportData> pdfReport() {
    // Built once and shared by both PDF benchmarks, so the layout and the baseline work from the
    // same rows.
    static const std::shared_ptr<const KshReportData> report = [] {
        Fixture& f = fixture();
        auto first = std::make_shared<const std::vector<ChildSummary>>(f.children.begin(), f.children.begin() + 500);
        return std::make_shared<const KshReportData>(KshAgeCalculator::buildOsap1203Report(
            first, std::nullopt, false, f.referenceDate, OsapServiceType::Bolcsode271, 2025));
    }();
    return report;
}

// Used for the timed report and for the baseline's page count alike; different settings could give
// the two a different number of pages.
SettingsMap pdfSettings() {
    SettingsMap s;
    s.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár Bölcsőde"));
    s.insert(QStringLiteral("institution_address"), QStringLiteral("4025 Debrecen, Petőfi tér 10."));
    return s;
}

const QString kPdfSummary = QStringLiteral("Bölcsőde (271) • Fordulónap: 2025. 05. 31. • Intézményi összesítés "
                                           "(minden telephely) • Minden rekord");

void BM_KshReportPdf500(benchmark::State& state) {
    // Loading the theme here keeps a first load out of the timed loop.
    runSync(NidoraPdfService::_loadTheme());
    const auto report = pdfReport();
    const SettingsMap settings = pdfSettings();
    for (auto _ : state) {
        QByteArray bytes = runSync(NidoraPdfService::buildKshAgeGroupReportPdf(kPdfSummary, report, settings));
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["rows"] = double(report->rows.size());
}
BENCHMARK(BM_KshReportPdf500)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_KshReportPdf500Baseline(benchmark::State& state) {
    auto theme = runSync(NidoraPdfService::_loadTheme());
    const auto report = pdfReport();
    // The library may call this function several times while it settles on an iteration count; the
    // static limits the extra report build to the first call. The pages are counted by reading the
    // finished PDF back.
    static const int pages = [&] {
        QByteArray bytes = runSync(NidoraPdfService::buildKshAgeGroupReportPdf(kPdfSummary, report, pdfSettings()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        return doc.pageCount();
    }();
    const KshReportDocument content = KshReportDocument::build(kPdfSummary, *report);
    QStringList texts;
    // Flattens the document into one list: block texts unless empty, then the table headers and
    // cells. Empty cells stay in and cost a drawText call too.
    for (const KshReportDocument::Block& b : content.blocks) {
        if (!b.text.isEmpty()) texts << b.text;
        texts << b.table.header;
        for (const QStringList& row : b.table.rows) texts << row;
    }
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        QPainter painter(&writer);
        const qreal k = 1200 / 72.0;
        // Set once, since the baseline draws everything in one font and size.
        painter.setFont(theme->font(7.3, false, false));
        // Rounds up, so the texts never need more than the counted pages: 1,001 texts on 10 pages
        // give 101 per page, with 92 left for the last.
        const int perPage = (int(texts.size()) + pages - 1) / pages;
        const int perLine = 10;
        for (int i = 0; i < int(texts.size()); ++i) {
            // A writer starts with its first page open, so without the i > 0 test the document
            // would begin with a blank page.
            if (i > 0 && i % perPage == 0) writer.newPage();
            const int onPage = i % perPage;
            painter.drawText(QPointF((24 + (onPage % perLine) * 79) * k, (60 + (onPage / perLine) * 11) * k), texts[i]);
        }
        painter.end();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["pages"] = double(pages);
    state.counters["texts"] = double(texts.size());
}
BENCHMARK(BM_KshReportPdf500Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    // Has to precede the application object, which loads the platform plugin; a value set from
    // outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Installed before the benchmarks run, because one of them shows a real screen.
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
