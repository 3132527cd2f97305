// The main repository's lists at register scale: 10,000 children, each with 2 guardians,
// 1 enrollment and 1 fee record, and 20 nurseries.
#include "bench_support.h"
#include "core/auth/local_auth_repository.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/network/http_repositories.h"
#include "core/network/network_serializers.h"
#include "core/network/nidora_http_client.h"
#include "core/network/nidora_lan_server.h"
#include "core/repositories/child_list_query.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "bench_register.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <sqlite3.h>
#include <time.h>

#include <optional>

using namespace nidora;
using namespace nidora::db;

namespace {

constexpr int kChildren = bench::kRegisterChildren;
const QString kNow = bench::kRegisterNow;
using bench::childId;
using bench::insertRegister;
// One child in ten has a guardian of this family name.
const QString kSearch = QStringLiteral("kovács");

using bench::runSync;

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<LocalNidoraRepository> repo;
    clockid_t workerClock{};

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("bench-admin")); });
        db->submit([](SqlConnection& c) { insertRegister(c); }).waitForFinished();
        auto clock = db->submit([](SqlConnection&) {
            clockid_t id{};
            pthread_getcpuclockid(pthread_self(), &id);
            return id;
        });
        workerClock = clock.result();
        repo = std::make_unique<LocalNidoraRepository>(db);
    }

    // CPU time spent by the database worker, which runs every statement and the in-memory joins;
    // less disturbed than wall time when other processes share the machine.
    double workerCpuMs() const {
        timespec t{};
        clock_gettime(workerClock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

Fixture& fixture() {
    static Fixture f; // destroyed at exit, which removes its folder
    return f;
}

// Times `op` per iteration; the previous result is released outside the timed part.
template <class Op>
void measure(benchmark::State& state, Op op) {
    Fixture& f = fixture();
    double workerMs = 0;
    double rows = 0;
    for (auto _ : state) {
        const double before = f.workerCpuMs();
        auto result = op(f);
        workerMs += f.workerCpuMs() - before;
        rows = double(result.size());
        benchmark::DoNotOptimize(result.data());
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
    state.counters["worker_cpu_ms"] = workerMs / double(state.iterations());
    state.counters["rows"] = rows;
}

size_t heapInUse() {
    return mallinfo2().uordblks;
}

QCoro::Task<void> driveVoid(QCoro::Task<void> task, bool* done, QEventLoop* loop) {
    co_await std::move(task);
    *done = true;
    loop->quit();
}
void runVoid(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    driveVoid(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

// The same database served by a main machine on 127.0.0.1 to one signed-in workstation.
struct LanSide {
    std::unique_ptr<NidoraLanServer> server;
    std::unique_ptr<HttpNidoraRepository> repo;

    explicit LanSide(Fixture& f) {
        NidoraLanServer::Options o;
        o.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.dataFolder = f.dir.path();
        o.beacon.destinations = [] { return QStringList(); };
        server = std::make_unique<NidoraLanServer>(
            f.db, std::make_shared<LocalNidoraRepository>(f.db), std::make_shared<LocalAuthRepository>(f.db),
            std::make_shared<LocalGroupJournalRepository>(f.db), QStringLiteral("bench"),
            [] { return QStringLiteral("246810"); }, ChangeCallback(), [] {}, o);
        runVoid(server->start(0));
        const QString url = QStringLiteral("https://127.0.0.1:%1").arg(server->port());
        const ServerPairingResult pair = runSync(NidoraHttpClient::pairWithServer(
            QStringLiteral("bench-ws"), QStringLiteral("Mérés"), server->certSha256(), QStringLiteral("246810"), url));
        auto client = std::make_shared<NidoraHttpClient>(url, pair.clientPairToken, NidoraHttpClient::Rediscover(),
                                                         server->certSha256());
        HttpAuthRepository auth(client, ClientSessionHooks());
        runSync(auth.signIn(QStringLiteral("admin"), QStringLiteral("bench-admin")));
        repo = std::make_unique<HttpNidoraRepository>(client);
    }
};

LanSide& lanSide() {
    static LanSide l(fixture());
    return l;
}

// A workstation's child list: the main machine reads, writes ~12 MB of JSON, the client parses it.
void BM_ListChildrenOverHttp(benchmark::State& state) {
    LanSide& l = lanSide();
    measure(state, [&l](Fixture&) { return runSync(l.repo->listChildren()); });
}
BENCHMARK(BM_ListChildrenOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The workstation's share of that: decoding the same ~12 MB reply through a JSON tree (as
// every other reply is read) and straight into the records.
const QByteArray& childListReply() {
    static const QByteArray text =
        network_serializers::childSummariesToJsonText(runSync(fixture().repo->listChildren()));
    return text;
}
void BM_ChildListReplyThroughTree(benchmark::State& state) {
    const QByteArray& text = childListReply();
    for (auto _ : state) {
        const Json j = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        std::vector<ChildSummary> list;
        list.reserve(j.size());
        for (const Json& e : j) list.push_back(network_serializers::childSummaryFromJson(e));
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["mib"] = double(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ChildListReplyThroughTree)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ChildListReplyStreamed(benchmark::State& state) {
    const QByteArray& text = childListReply();
    for (auto _ : state) {
        std::vector<ChildSummary> list;
        network_serializers::childSummariesFromJsonText(text, list);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ChildListReplyStreamed)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lists with no write between them: from the second iteration on, answered from the kept rows.
void BM_ListChildren(benchmark::State& state) {
    measure(state, [](Fixture& f) { return runSync(f.repo->listChildren()); });
}
BENCHMARK(BM_ListChildren)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListChildrenSearch(benchmark::State& state) {
    measure(state, [](Fixture& f) { return runSync(f.repo->listChildren(ChildListFilter(kSearch))); });
}
BENCHMARK(BM_ListChildrenSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// A write between two lists: the first list after it reads the tables again.
template <class Op>
void measureAfterWrite(benchmark::State& state, Op op) {
    Fixture& f = fixture();
    double workerMs = 0;
    double rows = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString value = QString::number(++n);
        f.db->submit([value](SqlConnection& c) {
                c.insertOrUpdate(AppSettingsCompanion::insert(QStringLiteral("bench_counter"), value, kNow));
            })
            .waitForFinished();
        state.ResumeTiming();
        const double before = f.workerCpuMs();
        auto result = op(f);
        workerMs += f.workerCpuMs() - before;
        rows = double(result.size());
        benchmark::DoNotOptimize(result.data());
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
    state.counters["worker_cpu_ms"] = workerMs / double(state.iterations());
    state.counters["rows"] = rows;
}

void BM_ListChildrenAfterWrite(benchmark::State& state) {
    measureAfterWrite(state, [](Fixture& f) { return runSync(f.repo->listChildren()); });
}
BENCHMARK(BM_ListChildrenAfterWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListChildrenSearchAfterWrite(benchmark::State& state) {
    measureAfterWrite(state, [](Fixture& f) { return runSync(f.repo->listChildren(ChildListFilter(kSearch))); });
}
BENCHMARK(BM_ListChildrenSearchAfterWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// A separated TAJ fragment: the haystack misses it, so every child also gets the compact check.
void BM_ListChildrenSearchTaj(benchmark::State& state) {
    measure(state, [](Fixture& f) { return runSync(f.repo->listChildren(ChildListFilter(QStringLiteral("105-2")))); });
}
BENCHMARK(BM_ListChildrenSearchTaj)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListChildrenYear(benchmark::State& state) {
    measure(state, [](Fixture& f) { return runSync(f.repo->listChildren(ChildListFilter(std::nullopt, 2024))); });
}
BENCHMARK(BM_ListChildrenYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for the searched list: one bare sqlite3 loop over the same rows (children joined
// with their guardians, enrollment and nursery), touching every value, without building records.
void BM_RawJoinedQuery(benchmark::State& state) {
    Fixture& f = fixture();
    double workerMs = 0;
    for (auto _ : state) {
        const double before = f.workerCpuMs();
        auto future = f.db->submit([](SqlConnection& c) {
            const QByteArray sql =
                (QStringLiteral("SELECT ") + ChildrenData::table().columnListSql(QStringLiteral("c")) +
                 QStringLiteral(", e.\"planned_start_date\", e.\"planned_end_date\", n.\"name\", g.\"full_name\" "
                                "FROM \"children\" c "
                                "LEFT JOIN \"enrollments\" e ON e.\"child_id\" = c.\"id\" AND e.\"deleted_at\" IS NULL "
                                "LEFT JOIN \"nurseries\" n ON n.\"id\" = e.\"assigned_nursery_id\" "
                                "AND n.\"deleted_at\" IS NULL "
                                "LEFT JOIN \"legal_guardians\" g ON g.\"child_id\" = c.\"id\" "
                                "AND g.\"deleted_at\" IS NULL "
                                "WHERE c.\"deleted_at\" IS NULL ORDER BY c.\"legacy_id\" DESC, c.\"full_name\" ASC"))
                    .toUtf8();
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(c.handle(), sql.constData(), -1, &st, nullptr);
            qint64 total = 0;
            const int n = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0; i < n; ++i) {
                    if (sqlite3_column_type(st, i) == SQLITE_INTEGER)
                        total += sqlite3_column_int64(st, i);
                    else if (sqlite3_column_text(st, i))
                        total += sqlite3_column_bytes(st, i);
                }
            sqlite3_finalize(st);
            return total;
        });
        future.waitForFinished();
        workerMs += f.workerCpuMs() - before;
        benchmark::DoNotOptimize(future.result());
    }
    state.counters["worker_cpu_ms"] = workerMs / double(state.iterations());
}
BENCHMARK(BM_RawJoinedQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetChildAggregate(benchmark::State& state) {
    int i = 0;
    measure(state, [&i](Fixture& f) {
        auto aggregate = runSync(f.repo->getChildAggregate(childId(i++ % kChildren)));
        if (!aggregate || aggregate->guardians.size() != 2 || aggregate->feeRecords.size() != 1)
            throw std::runtime_error("aggregate incomplete");
        return aggregate->guardians;
    });
}
BENCHMARK(BM_GetChildAggregate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListEnrollmentBook(benchmark::State& state) {
    measure(state, [](Fixture& f) { return runSync(f.repo->listEnrollmentBook(2024, std::nullopt, true)); });
}
BENCHMARK(BM_ListEnrollmentBook)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetAvailableYears(benchmark::State& state) {
    measure(state, [](Fixture& f) { return runSync(f.repo->getAvailableYears()); });
}
BENCHMARK(BM_GetAvailableYears)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap held by the unfiltered list of 10,000 summaries (the records, their texts and the vector).
// The kept rows share the records' texts, so they are dropped first and after: the figure is
// that of the list alone.
void BM_ListChildrenMemory(benchmark::State& state) {
    Fixture& f = fixture();
    const auto dropKeptRows = [&f] {
        f.db->submit([](SqlConnection& c) { c.cache<ChildListSnapshot>().clear(); }).waitForFinished();
    };
    double kib = 0;
    for (auto _ : state) {
        dropKeptRows();
        malloc_trim(0);
        const size_t before = heapInUse();
        auto list = runSync(f.repo->listChildren());
        dropKeptRows();
        kib = double(heapInUse() - before) / 1024.0;
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["list_kib"] = kib;
    state.counters["bytes_per_child"] = kib * 1024.0 / kChildren;
}
BENCHMARK(BM_ListChildrenMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor for a repeated search: one pass of the kept rows' filter over the 10,000 compact rows,
// on the worker, without building summaries.
void BM_ChildListFilterPass(benchmark::State& state) {
    Fixture& f = fixture();
    runSync(f.repo->listChildren(ChildListFilter(kSearch)));
    double workerMs = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const double before = f.workerCpuMs();
        auto count = f.db->submit(
            [](SqlConnection& c) { return c.cache<ChildListSnapshot>().countMatching(c, ChildListFilter(kSearch)); });
        kept = count.result();
        workerMs += f.workerCpuMs() - before;
    }
    state.counters["worker_cpu_ms"] = workerMs / double(state.iterations());
    state.counters["rows"] = double(kept);
}
BENCHMARK(BM_ChildListFilterPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap held by the kept rows alone (no list alive): after a search, and after an unfiltered list
// answered from those rows, which then keep every whole record.
void BM_ChildListSnapshotMemory(benchmark::State& state) {
    Fixture& f = fixture();
    const auto heapWithout = [&f](bool clear) {
        return f.db
            ->submit([clear](SqlConnection& c) {
                if (clear) c.cache<ChildListSnapshot>().clear();
                malloc_trim(0);
                return heapInUse();
            })
            .result();
    };
    double searchKib = 0, wholeKib = 0;
    for (auto _ : state) {
        const size_t empty = heapWithout(true);
        runSync(f.repo->listChildren(ChildListFilter(kSearch)));
        searchKib = double(heapWithout(false) - empty) / 1024.0;
        runSync(f.repo->listChildren());
        wholeKib = double(heapWithout(false) - empty) / 1024.0;
    }
    state.counters["after_search_kib"] = searchKib;
    state.counters["after_full_list_kib"] = wholeKib;
    state.counters["bytes_per_child"] = wholeKib * 1024.0 / kChildren;
}
BENCHMARK(BM_ChildListSnapshotMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
