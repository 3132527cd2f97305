// Data layer throughput at register scale: 10,000 children with 2 guardians each.
#include "core/database/app_database.h"
#include "core/database/tables.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace nidora;
using namespace nidora::db;

namespace {

// Each child comes with two guardians, so one fill writes 30,000 rows. The item counts below use
// this constant times 3 for both tables together, times 1 for children and times 2 for guardians,
// and must follow any change to insertAll.
constexpr int kChildren = 10000;
const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

// Member order matters: db is declared after dir, so it is destroyed first and the database closes
// before its folder is removed.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    Fixture() {
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("bench-admin")); });
    }
    // Awaited the way the repositories await their jobs.
    template <class F>
    auto run(F f) {
        using R = decltype(f(std::declval<SqlConnection&>()));
        // A void job has no value to store, and std::optional<void> does not exist, so it is
        // waited for directly.
        if constexpr (std::is_void_v<R>) {
            QCoro::waitFor(db->run(std::move(f)));
        } else {
            std::optional<R> out;
            // The coroutine lambda captures nothing and takes everything as parameters, which are
            // kept in the coroutine's own frame. Captures would live in the lambda object instead
            // and could be gone when the coroutine resumes. The reference to out stays valid
            // because waitFor does not return before the task has ended.
            auto task = [](AppDatabase* d, F job, std::optional<R>& o) -> QCoro::Task<void> {
                o.emplace(co_await d->run(std::move(job)));
            };
            QCoro::waitFor(task(db.get(), std::move(f), out));
            return std::move(*out);
        }
    }
};

// Builds the row for child i, the same on each call. The id is derived from i alone, which is how
// guardian() can name its child without looking it up.
ChildrenCompanion child(int i) {
    ChildrenCompanion c = ChildrenCompanion::insert(QStringLiteral("child-%1").arg(i),
                                                    QStringLiteral("Gyermek Őszike %1").arg(i), kNow, kNow);
    // Starts at 1 rather than 0: child-0 gets 1 and child-9999 gets 10000.
    c.legacyId = qint64(i + 1);
    c.status = QStringLiteral("Felvételt nyert");
    c.birthDate = QStringLiteral("2023-05-17");
    c.birthPlace = QStringLiteral("Debrecen");
    c.taj = QStringLiteral("123 456 782");
    c.postalCode = QStringLiteral("4026");
    c.city = QStringLiteral("Debrecen");
    c.street = QStringLiteral("Péterfia utca");
    // Runs from 1 to 200 and then repeats: child 199 gets 200, child 200 gets 1 again.
    c.houseNumber = QString::number(i % 200 + 1);
    c.registeredDate = QStringLiteral("2025-03-01");
    return c;
}

// Builds guardian n of child i. The childId must be spelled exactly as child() spells its id, or
// the row belongs to no child; n is part of the id so that the two guardians of a child stay
// distinct.
LegalGuardiansCompanion guardian(int i, int n) {
    LegalGuardiansCompanion g;
    g.id = QStringLiteral("guardian-%1-%2").arg(i).arg(n);
    g.childId = QStringLiteral("child-%1").arg(i);
    g.fullName = QStringLiteral("Szülő %1/%2").arg(i).arg(n);
    g.relationship = n == 0 ? QStringLiteral("édesanya") : QStringLiteral("édesapa");
    g.phone = QStringLiteral("+36 30 123 4567");
    g.createdAt = kNow;
    g.updatedAt = kNow;
    return g;
}

// One transaction holds all rows, so the cost of a commit is paid once and not 30,000 times. Each
// child is inserted before the guardians that refer to it.
void insertAll(SqlConnection& c) {
    c.transaction([&] {
        for (int i = 0; i < kChildren; ++i) {
            c.insert(child(i));
            c.insert(guardian(i, 0));
            c.insert(guardian(i, 1));
        }
    });
}

Fixture& filled() {
    static Fixture f; // destroyed at exit, which removes its folder
    // The comma expression turns the void job into a value that can initialise a static, so the
    // fill happens once however often filled() is called. A second fill would insert the same ids
    // again.
    static const bool filledOnce = (f.run([](SqlConnection& c) { insertAll(c); }), true);
    (void)filledOnce;
    return f;
}

// Writes into a new database on each pass, since the fixed ids can go into a given database just
// once.
void BM_InsertChildrenWithGuardians(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        f.run([](SqlConnection& c) { c.scalarInt(QStringLiteral("SELECT 1")); }); // open and seed first
        state.ResumeTiming();
        f.run([](SqlConnection& c) { insertAll(c); });
        state.PauseTiming();
        // Moves what is still in the write-ahead log into the main file and empties the log.
        // Without it the file size read next could miss rows that were already committed.
        f.run([](SqlConnection& c) { c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
        state.counters["file_kib"] = double(QFileInfo(f.db->path()).size()) / 1024.0;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChildren * 3);
}
// Real time is used because the calling thread waits for the job, and its own CPU time would not
// show work done on another thread.
BENCHMARK(BM_InsertChildrenWithGuardians)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadChildrenAsRows(benchmark::State& state) {
    Fixture& f = filled();
    for (auto _ : state) {
        auto rows = f.run([](SqlConnection& c) { return c.select<ChildrenData>(); });
        benchmark::DoNotOptimize(rows.data());
        // Freeing the list is not part of reading it (the bare loop keeps nothing).
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_ReadChildrenAsRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a bare sqlite3 step loop over the same columns, touching every value.
void BM_ReadChildrenBareSqlite(benchmark::State& state) {
    Fixture& f = filled();
    for (auto _ : state) {
        // The total has no meaning as a figure. It depends on every value, so the reads cannot be
        // dropped as unused.
        qint64 bytes = f.run([](SqlConnection& c) {
            sqlite3_stmt* st = nullptr;
            const QByteArray sql = ChildrenData::table().selectSql().toUtf8();
            sqlite3_prepare_v2(c.handle(), sql.constData(), -1, &st, nullptr);
            qint64 total = 0;
            const int n = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0; i < n; ++i) {
                    // The type is asked before the text, because sqlite3_column_text may convert
                    // the value and leave its type undefined. Integers add their value, other
                    // values their UTF-8 length, so "Debrecen" adds 8. NULL gives a null text
                    // pointer and adds nothing.
                    if (sqlite3_column_type(st, i) == SQLITE_INTEGER)
                        total += sqlite3_column_int64(st, i);
                    else if (sqlite3_column_text(st, i))
                        total += sqlite3_column_bytes(st, i);
                }
            sqlite3_finalize(st);
            return total;
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_ReadChildrenBareSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unlike the read of the children, the timing is not paused while the rows are freed, so that cost
// is part of the result.
void BM_ReadGuardiansAsRows(benchmark::State& state) {
    Fixture& f = filled();
    for (auto _ : state) {
        auto rows = f.run([](SqlConnection& c) { return c.select<LegalGuardian>(); });
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kChildren * 2);
}
BENCHMARK(BM_ReadGuardiansAsRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows and the text made from them. The text is one array with all children first and then all
// guardians, an order BM_JsonTextToRows relies on to find its rows by index.
struct JsonData {
    std::vector<ChildrenData> children;
    std::vector<LegalGuardian> guardians;
    std::string text;
};

std::string dumpAll(const JsonData& d) {
    Json arr = Json::array();
    for (const auto& c : d.children) arr.push_back(c.toJson());
    for (const auto& g : d.guardians) arr.push_back(g.toJson());
    return arr.dump();
}

// Read from the shared database and serialised once, on first use. The object is not deleted, so
// the returned reference holds until the process ends.
const JsonData& jsonData() {
    static JsonData* d = [] {
        auto* data = new JsonData;
        data->children = filled().run([](SqlConnection& c) { return c.select<ChildrenData>(); });
        data->guardians = filled().run([](SqlConnection& c) { return c.select<LegalGuardian>(); });
        data->text = dumpAll(*data);
        return data;
    }();
    return *d;
}

void BM_RowsToJsonText(benchmark::State& state) {
    const JsonData& d = jsonData();
    for (auto _ : state) {
        std::string text = dumpAll(d);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["json_kib"] = double(d.text.size()) / 1024.0;
    state.SetItemsProcessed(state.iterations() * kChildren * 3);
}
BENCHMARK(BM_RowsToJsonText)->Unit(benchmark::kMillisecond);

void BM_JsonTextToRows(benchmark::State& state) {
    const JsonData& d = jsonData();
    for (auto _ : state) {
        const Json back = Json::parse(d.text);
        size_t ok = 0;
        // Each comparison adds 1 when the row read back equals the original, so a full match gives
        // 10,000 here and 20,000 more below.
        for (size_t i = 0; i < d.children.size(); ++i) ok += ChildrenData::fromJson(back[i]) == d.children[i];
        // Guardians follow the children in the array: guardian 0 is at index 10,000.
        for (size_t i = 0; i < d.guardians.size(); ++i)
            ok += LegalGuardian::fromJson(back[d.children.size() + i]) == d.guardians[i];
        if (ok != d.children.size() + d.guardians.size()) state.SkipWithError("round trip changed a row");
    }
    state.SetItemsProcessed(state.iterations() * kChildren * 3);
}
BENCHMARK(BM_JsonTextToRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
