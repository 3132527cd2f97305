// The import at register scale: a 10,000-row CSV (a guardian each, one of 20 nurseries) decoded,
// parsed and imported into an empty register, against the same rows inserted straight through the
// data layer in one worker transaction; and a re-import that skips every row as a duplicate,
// against one read of the 10,000 children; and that register read back as a database copy, with
// what the reader counts against its cap.
#include "bench_support.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/import/child_import_service.h"
#include "core/import/sqlite_reader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;
using namespace nidora::db;

namespace {

// The CSV holds this many rows, and the import, re-import and database copy benchmarks compare
// their results with it, so changing it changes the work and the checks together.
constexpr int kChildren = 10000;
// Rows take their nursery by i % 20, so each nursery gets 500 of the 10,000 children. The baseline
// inserts its nurseries under the same numbered names, which must stay equal to those in the CSV.
constexpr int kNurseries = 20;

using bench::runSync;

// The text is built by the lambda on the first call and kept in a static. Later calls hand out a
// reference to the same bytes, so every benchmark works on identical input.
const QByteArray& registerCsv() {
    static const QByteArray csv = [] {
        // The UTF-8 byte order mark, placed before the header line because the text is full of
        // accented letters.
        QByteArray out = "\xEF\xBB\xBF";
        out += QStringLiteral("Gyermek neve;Születési idő;TAJ;Irsz;Város;Utca;Házszám;Bölcsőde;Törvényes képviselő;"
                              "Képviselő jogcíme;Telefon\r\n")
                   .toUtf8();
        // Row 13 becomes "Kovács Ödön 13", born 2024-02-14 (month 1 + 13 % 12, day 1 + 13 % 28),
        // TAJ 100000013, house 14, nursery 13, phone ending 0013. Days stop at 28, so every month
        // gives a valid date, and the TAJ number differs in each row and stays nine digits long.
        for (int i = 0; i < kChildren; ++i)
            out += QStringLiteral("Kovács Ödön %1;2024-%2-%3;%4;4026;Debrecen;Péterfia utca;%5;Bölcsőde %6;"
                                  "Kovács Éva %1;édesanya;+36 30 123 %7\r\n")
                       .arg(i)
                       .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                       .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                       .arg(100000000 + i)
                       .arg(1 + i % 90)
                       .arg(i % kNurseries)
                       .arg(i % 10000, 4, 10, QLatin1Char('0'))
                       .toUtf8();
        return out;
    }();
    return csv;
}

// Members are destroyed in reverse order, so the database reference is released before the
// temporary directory removes its files. Keep dir declared first.
struct Register {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    Register() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        // One trivial query is run to its end here, so whatever the database must do before it can
        // answer a first query is finished before any timing starts.
        runSync(db->run([](SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT 1")); }));
    }
};

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Every iteration needs a new register, because a second import into the same one would meet its
// own rows as duplicates. Creating and removing it happens with the clock stopped.
void BM_ImportCsvIntoEmptyRegister(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto reg = std::make_unique<Register>();
        state.ResumeTiming();
        const ImportPreviewBundle bundle = ChildImportService::parseCsvBytes(registerCsv(), QStringLiteral("x.csv"));
        const ImportExecutionResult r = runSync(ChildImportService::executeImport(bundle, reg->db, std::nullopt, true));
        // An import that dropped rows would do less work and look faster, so a wrong count is
        // reported as an error.
        if (r.childrenImported != kChildren) state.SkipWithError("not every child was imported");
        state.PauseTiming();
        reg.reset();
        state.ResumeTiming();
    }
}
// Wall-clock time is used because the database work runs on a worker, which the main thread's CPU
// time would not show.
BENCHMARK(BM_ImportCsvIntoEmptyRegister)->Unit(benchmark::kMillisecond)->UseRealTime();

// The share of BM_ImportCsvIntoEmptyRegister that goes to decoding and parsing; what remains there
// is the import proper.
void BM_ParseCsvOnly(benchmark::State& state) {
    for (auto _ : state) {
        const ImportPreviewBundle bundle = ChildImportService::parseCsvBytes(registerCsv(), QStringLiteral("x.csv"));
        benchmark::DoNotOptimize(bundle.childRecords.size());
    }
}
BENCHMARK(BM_ParseCsvOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineInsertThroughDataLayer(benchmark::State& state) {
    // Parsed once before the loop, so only the inserts are timed.
    const ImportPreviewBundle bundle = ChildImportService::parseCsvBytes(registerCsv(), QStringLiteral("x.csv"));
    for (auto _ : state) {
        state.PauseTiming();
        auto reg = std::make_unique<Register>();
        state.ResumeTiming();
        // The bundle is captured by reference, which holds because runSync does not return until
        // the job is done and the bundle outlives the loop.
        runSync(reg->db->run([&bundle](SqlConnection& c) {
            const QString now = QStringLiteral("2025-09-01T08:00:00.000Z");
            // One transaction covers 20 nurseries and three rows per child, 30,020 inserts in all,
            // so SQLite commits once and not after every statement.
            c.transaction([&] {
                // Maps a nursery's name to its new id. It is filled before the children, since
                // each enrollment looks its nursery up here.
                QHash<QString, QString> nurseries;
                for (int n = 0; n < kNurseries; ++n) {
                    const QString id = newId();
                    c.insert(NurseriesCompanion::insert(id, QStringLiteral("Bölcsőde %1").arg(n), now, now));
                    nurseries.insert(QStringLiteral("Bölcsőde %1").arg(n), id);
                }
                qint64 legacy = 0;
                for (const ImportedChildRecord& r : bundle.childRecords) {
                    const QString id = newId();
                    ChildrenCompanion child = ChildrenCompanion::insert(id, r.fullName, now, now);
                    child.legacyId = ++legacy;
                    child.birthDate = r.birthDate;
                    child.taj = r.taj;
                    child.postalCode = r.postalCode;
                    child.city = r.city;
                    child.street = r.street;
                    child.houseNumber = r.houseNumber;
                    child.status = r.status;
                    c.insert(child);
                    EnrollmentsCompanion e = EnrollmentsCompanion::insert(newId(), id, now, now);
                    // Relies on every CSV row naming a nursery from the map; the guardian rows
                    // below likewise rely on each record having a first guardian.
                    e.assignedNurseryId = nurseries.value(*r.assignedNurseryName);
                    c.insert(e);
                    LegalGuardiansCompanion g;
                    g.id = newId();
                    g.childId = id;
                    g.fullName = r.guardians[0].fullName;
                    g.relationship = r.guardians[0].relationship;
                    g.phone = r.guardians[0].phone;
                    g.actsInAgreement = true;
                    g.createdAt = now;
                    g.updatedAt = now;
                    c.insert(g);
                }
            });
            return 0;
        }));
        state.PauseTiming();
        reg.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BaselineInsertThroughDataLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bundle is parsed as a member, before the constructor body imports it, and is kept so that
// the same records can be imported again.
struct Imported {
    Register reg;
    ImportPreviewBundle bundle = ChildImportService::parseCsvBytes(registerCsv(), QStringLiteral("x.csv"));
    Imported() { runSync(ChildImportService::executeImport(bundle, reg.db, std::nullopt, true)); }
};

void BM_ReimportAllDuplicates(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count, and the first import should be paid once, outside the loop. Skipped rows
    // add no children, so each pass meets the same register.
    static Imported imported;
    for (auto _ : state) {
        const ImportExecutionResult r =
            runSync(ChildImportService::executeImport(imported.bundle, imported.reg.db, std::nullopt, true));
        if (r.duplicatesSkipped != kChildren) state.SkipWithError("not every child was skipped");
    }
}
BENCHMARK(BM_ReimportAllDuplicates)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTheChildrenOnce(benchmark::State& state) {
    static Imported imported;
    for (auto _ : state) {
        const size_t n = runSync(imported.reg.db->run([](SqlConnection& c) {
            // Only the count leaves the job; the rows themselves are read and dropped inside it.
            return c.select<ChildrenData>(QStringLiteral("WHERE deleted_at IS NULL")).size();
        }));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadTheChildrenOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadRegisterAsDatabaseCopy(benchmark::State& state) {
    static Imported imported;
    // The same file name that Register gives its database, so the reader opens the file of the
    // register just filled.
    const QString path = imported.reg.dir.filePath(QStringLiteral("nidora.sqlite"));
    import::ReadTally tally;
    for (auto _ : state) {
        // Reset for each pass, so the counters below report a single read and not a sum over all
        // iterations.
        tally = {};
        const ImportPreviewBundle b = import::readSqliteFile(path, QStringLiteral("x.sqlite"), &tally);
        if (b.childRecords.size() != size_t(kChildren)) state.SkipWithError("children missing");
    }
    state.counters["tally_MB"] = double(tally.bytes) / 1e6;
    state.counters["rows"] = double(tally.rows);
}
BENCHMARK(BM_ReadRegisterAsDatabaseCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
