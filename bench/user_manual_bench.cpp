// The illustrated user manual with the shipped pictures, against decoding those same pictures once
// each (what no build can skip). NIDORA_BENCH_PDF=<path> writes one manual there, to look at.
#include "bench_support.h"
#include "core/help/help_content.h"
#include "core/pdf/nidora_pdf_service.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;

namespace {

using bench::runSync;

SettingsMap settings() {
    SettingsMap s;
    s.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár Városi Bölcsőde"));
    s.insert(QStringLiteral("institution_address"), QStringLiteral("7621 Pécs, Napsugár utca 12."));
    return s;
}

void BM_UserManual(benchmark::State& state) {
    // Awaited before the loop, so the time of this call is not counted in any iteration.
    runSync(NidoraPdfService::_loadTheme());
    qint64 size = 0;
    for (auto _ : state) size = runSync(NidoraPdfService::buildUserManualPdf(settings())).size();
    // Size of the last manual built, in units of 1024 bytes: 2,097,152 bytes are reported as 2048.
    state.counters["kB"] = double(size) / 1024;
}
BENCHMARK(BM_UserManual)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_DecodePicturesOnce(benchmark::State& state) {
    // A set, so a picture shown by several visuals, or this one if a section names it too, is
    // decoded once per iteration.
    QSet<QString> assets{QStringLiteral("assets/help/slide_01.jpg")};
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals) assets << visual.imageAsset;
    for (auto _ : state)
        for (const QString& asset : assets) {
            // Opened anew for each picture in each iteration, so the measured time covers reading
            // the bytes as well as decoding them.
            QFile f(helpAssetResourcePath(asset));
            f.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(QImage::fromData(f.readAll()));
        }
}
BENCHMARK(BM_DecodePicturesOnce)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while being constructed;
    // replaces a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    // Written before the benchmarks run and whichever of them are selected; an unset or empty
    // variable skips it, and an existing file is overwritten.
    if (const QString path = qEnvironmentVariable("NIDORA_BENCH_PDF"); !path.isEmpty()) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(runSync(NidoraPdfService::buildUserManualPdf(settings())));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
