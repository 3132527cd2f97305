// The agreement set of one child (pages 1–2, 3–6, modification, cancellation, photo/video, annexes 5,
// 6, 9 and the free care declaration) built one after another with the cached theme, against a
// baseline that paints the very texts those documents painted, one drawText each at the same place
// on the same pages with the same fonts, into a QPdfWriter buffer. The ratio is what the layout adds.
#include "bench_support.h"
#include "core/pdf/agreement_pdf_builders.h"
#include "core/pdf/nidora_pdf_service.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;

namespace {

using bench::runSync;

// Only id, name and relationship differ between the two guardians; birth data, address and phone
// are the same for both. actsInAgreement is true for both, so neither is left out where a document
// picks guardians by that flag.
db::LegalGuardian guardian(const QString& id, const QString& name, const QString& relationship) {
    db::LegalGuardian g;
    g.id = id;
    g.fullName = name;
    g.relationship = relationship;
    g.birthPlace = "Debrecen";
    g.birthDate = "1990-03-14";
    g.mothersName = "Szabó Ilona";
    g.permanentAddress = "4026 Debrecen, Kossuth Lajos utca 112. II. emelet 4. ajtó";
    g.phone = "+36 30 555 1234";
    g.actsInAgreement = true;
    return g;
}

// Builds one record by hand, with no database behind it. The ids tie the pieces together:
// assignedNurseryId "n1" has to equal the id that nurseries() returns, or a lookup of the assigned
// nursery by id finds nothing.
ChildAggregate child() {
    ChildAggregate a;
    a.child.id = "c1";
    a.child.legacyId = 37;
    a.child.fullName = "Kovács Őrs Ürmös";
    a.child.birthPlace = "Debrecen";
    a.child.birthDate = "2024-02-29";
    a.child.mothersName = "Kovácsné Szűts Ágnes";
    a.child.taj = "123456788";
    a.child.postalCode = "4026";
    a.child.city = "Debrecen";
    a.child.street = "Kossuth Lajos utca";
    a.child.houseNumber = "112.";
    a.guardians = {guardian("g1", "Kovácsné Szűts Ágnes", "édesanya"), guardian("g2", "Kovács Ödön", "édesapa")};
    db::Enrollment e;
    e.plannedStartDate = "2025-09-01";
    e.plannedEndDate = "2026-08-31";
    e.assignedNurseryId = "n1";
    a.enrollment = e;
    db::FeeRecord fee;
    fee.mealFeeNet = 438;
    fee.careFee = 120;
    fee.effectiveDate = "2025-09-01";
    a.feeRecords = {fee};
    return a;
}

std::vector<db::Nursery> nurseries() {
    db::Nursery n;
    n.id = "n1";
    n.name = "Csillagvirág Bölcsőde";
    n.address = "4026 Debrecen, Mester utca 5.";
    return {n};
}

// The map holds these four keys and no others, so whatever else a builder asks for is absent
// during the measurement.
SettingsMap settings() {
    SettingsMap s;
    s.insert("institution_name", "Debreceni Egyesített Bölcsődei Intézmény");
    s.insert("institution_address", "4025 Debrecen, Petőfi tér 10.");
    s.insert("institution_director", "Dr. Fehér Zsófia");
    s.insert("institution_tax_number", "15372611-2-09");
    return s;
}

using Build = std::function<QCoro::Task<QByteArray>(AgreementPdfBuilders::Theme)>;

// Binds each builder to the same inputs and leaves the theme as the one open argument. The lambdas
// capture by value because a, n and s are gone once the vector is returned. The order doubles as
// the index of BM_AgreementDocument: 0 is pages12, 5 is annex5 and 8 is freeCare.
std::vector<std::pair<const char*, Build>> documents() {
    const ChildAggregate a = child();
    const auto n = nurseries();
    const SettingsMap s = settings();
    using B = AgreementPdfBuilders;
    return {
        {"pages12", [=](auto t) { return B::buildAgreementPages12Pdf(a, n, s, t); }},
        {"pages36", [=](auto t) { return B::buildAgreementPages36Pdf(a, n, s, t); }},
        {"modification", [=](auto t) { return B::buildAgreementModificationPdf(a, s, t); }},
        {"cancellation", [=](auto t) { return B::buildAgreementCancellationPdf(a, s, t); }},
        {"photoVideo", [=](auto t) { return B::buildPhotoVideoDeclarationPdf(a, {}, n, s, t); }},
        {"annex5", [=](auto t) { return B::buildAnnex5IncomePdf(a, s, t); }},
        {"annex6", [=](auto t) { return B::buildAnnex6MealsPdf(a, n, s, t); }},
        {"annex9", [=](auto t) { return B::buildAnnex9CertPdf(a, n, s, t); }},
        {"freeCare", [=](auto t) { return B::buildFreeCareDeclarationPdf(a, s, t); }},
    };
}

// Theme and inputs are prepared before the loop, so an iteration times the nine builds alone. They
// run strictly in turn, as runSync hands back the finished bytes before the next build starts.
void BM_AgreementSet(benchmark::State& state) {
    auto theme = runSync(NidoraPdfService::_loadTheme());
    const auto docs = documents();
    for (auto _ : state)
        for (const auto& [name, build] : docs) benchmark::DoNotOptimize(runSync(build(theme)));
}
BENCHMARK(BM_AgreementSet)->Unit(benchmark::kMillisecond)->MinTime(1);

// Works in two phases: an untimed pass builds each document once under its own TextCapture, then
// the timed loop replays the recorded texts with plain QPainter calls.
void BM_AgreementSetBaseline(benchmark::State& state) {
    auto theme = runSync(NidoraPdfService::_loadTheme());
    // What each document painted, recorded once.
    std::vector<std::pair<std::vector<pdf::PaintedText>, int>> painted;
    for (const auto& [name, build] : documents()) {
        pdf::TextCapture capture;
        runSync(build(theme));
        // The page count is stored beside the texts because a last page without text would leave
        // no trace in them.
        painted.emplace_back(capture.texts(), capture.lastPageCount());
    }
    for (auto _ : state) {
        for (const auto& [texts, pages] : painted) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setResolution(1200);
            // Empty margins put the painter's origin at the corner of the sheet, so recorded page
            // coordinates need scaling but no offset.
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
            QPainter painter(&writer);
            // Converts points to device units and must use the resolution set on the writer: at
            // 1200 dpi a text 36 pt from the left edge lands at 36 * 1200 / 72 = 600.
            const qreal k = 1200 / 72.0;
            int page = 1;
            for (const pdf::PaintedText& t : texts) {
                // The page only moves forward, which relies on the texts being recorded in page
                // order. Going from page 1 to a text on page 3 adds two pages, so a page without
                // text in between is still written.
                while (page < t.page) {
                    writer.newPage();
                    ++page;
                }
                painter.setFont(theme->font(t.size, t.bold, t.italic));
                painter.drawText(QPointF(t.rect.left() * k, t.rect.bottom() * k), t.text);
            }
            while (page < pages) {
                writer.newPage();
                ++page;
            }
            // Ending the painter completes the PDF in the buffer; before that, bytes would hold
            // only part of the document.
            painter.end();
            benchmark::DoNotOptimize(bytes);
        }
    }
}
BENCHMARK(BM_AgreementSetBaseline)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_AgreementDocument(benchmark::State& state) {
    auto theme = runSync(NidoraPdfService::_loadTheme());
    const auto docs = documents();
    // The references point into docs, which therefore has to live until the loop is over. An index
    // past the list makes at() throw.
    const auto& [name, build] = docs.at(std::size_t(state.range(0)));
    state.SetLabel(name);
    for (auto _ : state) benchmark::DoNotOptimize(runSync(build(theme)));
}
// The range is inclusive and covers the nine entries of documents(), so it has to follow that list
// when its length changes.
BENCHMARK(BM_AgreementDocument)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin on construction. A
    // value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // the font resources live in the app library
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
