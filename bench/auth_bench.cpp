// Sign-in and the audit log viewer at the size a log reaches after years of use: 100,000 entries.
#include "core/auth/local_auth_repository.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <exception>
#include <optional>

using namespace nidora;

namespace {

constexpr int kAuditEntries = 100000;
// Handed to the database when it is created and used again by BM_SignIn; one constant keeps the
// two from drifting apart.
const QString kAdminPassword = QStringLiteral("bench-admin");

// Drives one task to its end in a nested event loop (the repository resumes on this thread).
template <class T>
QCoro::Task<void> driveInto(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error, QEventLoop& loop) {
    try {
        out.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    loop.quit();
}
// Turns a task into a plain call: returns its value or rethrows its exception. T needs to be
// movable, since the value is moved out of the optional.
template <class T>
T await(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    std::exception_ptr error;
    driveInto(std::move(task), out, error, loop);
    // A task that finishes without suspending has already called quit(), which has no effect
    // before exec(). Starting the loop then would wait for ever, so it runs only while neither a
    // value nor an error is there.
    if (!out && !error) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

// dir is declared first and so destroyed last, after the repository and the database that use the
// file in it.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<LocalAuthRepository> repo;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(kAdminPassword); });
        repo = std::make_unique<LocalAuthRepository>(db);
        auto fill = [](db::SqlConnection& c) {
            static const char* const users[] = {"admin", "kiss.kata", "nagy.bela", "szabo.eva", "toth.agnes"};
            static const char* const actions[] = {"UPDATE", "PRINT", "CREATE", "LOGIN", "DELETE", "SETTINGS_UPDATE"};
            static const char* const types[] = {"child", "agreement", "guardian", "session", "fee", "settings"};
            // One transaction for all the entries; otherwise each of the 100,000 inserts would be
            // committed on its own and the set-up would take far longer.
            c.transaction([&] {
                for (int i = 0; i < kAuditEntries; ++i) {
                    // One entry a minute, older first.
                    const qint64 minute = i;
                    const QString ts = QStringLiteral("2021-%1-%2T%3:%4:00.000Z")
                                           .arg(1 + int(minute / 43200) % 12, 2, 10, QLatin1Char('0'))
                                           .arg(1 + int(minute / 1440) % 28, 2, 10, QLatin1Char('0'))
                                           .arg(int(minute / 60) % 24, 2, 10, QLatin1Char('0'))
                                           .arg(int(minute) % 60, 2, 10, QLatin1Char('0'));
                    // The user repeats every 5 entries and the action every 6, so each pairing
                    // returns every 30. "admin" with "UPDATE" falls on i = 0, 30, 60 and so on,
                    // which is 3,334 entries.
                    const QString user = QString::fromLatin1(users[i % 5]);
                    // Action and type share the index i % 6 and so always appear as the same
                    // pairs, such as UPDATE with child and PRINT with agreement.
                    auto row = db::AuditLogsCompanion::insert(
                        QStringLiteral("audit-%1").arg(i), ts, user, QStringLiteral("clerk"),
                        QString::fromLatin1(actions[i % 6]), QString::fromLatin1(types[i % 6]));
                    row.userId = QStringLiteral("user-") + user;
                    row.userFullName = QStringLiteral("Teljes Név %1").arg(i % 5);
                    row.entityId = QStringLiteral("child-%1").arg(i % 3000);
                    // A single arg() fills both %1 markers, so entry 3012 is labelled "Gyermek
                    // Őszike 12 (Ny.sz. 12)".
                    row.entityLabel = QStringLiteral("Gyermek Őszike %1 (Ny.sz. %1)").arg(i % 3000);
                    // Every seventh entry gets the text about a contract, 14,286 in all, which
                    // gives the search benchmark a term that many but not most entries hold.
                    row.details = i % 7 == 0 ? QStringLiteral("Szerződés nyomtatása (PDF)")
                                             : QStringLiteral("Adatok módosítva: lakcím, telefonszám");
                    c.insert(row);
                }
            });
        };
        db->submit(std::move(fill)).waitForFinished();
        // An account that may no longer sign in, for the refusal timings.
        auto retired = [](db::SqlConnection& c) {
            auto row = db::UsersCompanion::insert(QStringLiteral("user-retired"), QStringLiteral("nyugdijas"),
                                                  QStringLiteral("Nyugdíjas Nóra"), QStringLiteral("clerk"),
                                                  QStringLiteral("pbkdf2_sha256$100000$c2FsdHNhbHRzYWx0c2FsdA==$"
                                                                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="),
                                                  QStringLiteral("2020-01-01T00:00:00.000Z"),
                                                  QStringLiteral("2020-01-01T00:00:00.000Z"));
            // Only this flag sets the account apart for the refusal: its name exists, unlike the
            // one in BM_SignInUnknownUser.
            row.isActive = false;
            c.insert(row);
        };
        db->submit(std::move(retired)).waitForFinished();
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so filling the log is
// never part of a result. The later benchmarks share the same database.
Fixture& fixture() {
    static Fixture f; // destroyed at exit, which removes its folder
    return f;
}

// Runs with the default arguments and no filter. The counter shows how many rows the last call
// returned, to be read together with the time.
void BM_ListAuditLogs(benchmark::State& state) {
    Fixture& f = fixture();
    size_t n = 0;
    for (auto _ : state) n = await(f.repo->listAuditLogs()).size();
    state.counters["rows"] = double(n);
}
BENCHMARK(BM_ListAuditLogs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The term is padded and in capitals while the stored text reads "Szerződés". A match therefore
// needs trimming and case folding that covers Ő and É, which SQLite's built-in LIKE does not fold.
void BM_ListAuditLogsWithSearch(benchmark::State& state) {
    Fixture& f = fixture();
    size_t n = 0;
    for (auto _ : state)
        n = await(f.repo->listAuditLogs(QStringLiteral("  SZERZŐDÉS "), std::nullopt, std::nullopt, 500)).size();
    state.counters["rows"] = double(n);
}
BENCHMARK(BM_ListAuditLogsWithSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Combines a text, an action and a user. Of the 3,334 UPDATE entries by admin, 166 have a label
// with "Őszike 12" in it: those where i % 3000 is 120, 1200, 1230, 1260 or 1290.
void BM_ListAuditLogsAllFilters(benchmark::State& state) {
    Fixture& f = fixture();
    size_t n = 0;
    for (auto _ : state)
        n = await(f.repo->listAuditLogs(QStringLiteral("őszike 12"), QStringLiteral("UPDATE"), QStringLiteral("admin"),
                                        500))
                .size();
    state.counters["rows"] = double(n);
}
BENCHMARK(BM_ListAuditLogsAllFilters)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full sign-in: lookup, PBKDF2 with 100,000 rounds, the stamp and the LOGIN entry.
void BM_SignIn(benchmark::State& state) {
    // Each successful round adds a LOGIN entry to the shared log. The listing benchmarks are
    // registered earlier and run first by default, so they see the log before it grows.
    Fixture& f = fixture();
    for (auto _ : state)
        if (!await(f.repo->signIn(QStringLiteral(" Admin "), kAdminPassword))) state.SkipWithError("refused");
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// Uses the existing admin account, so the refusal comes from the password alone. An accepted
// sign-in is reported as an error instead of a time.
void BM_SignInWrongPassword(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (await(f.repo->signIn(QStringLiteral("admin"), QStringLiteral("rossz")))) state.SkipWithError("accepted");
}
BENCHMARK(BM_SignInWrongPassword)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other refusals must cost what a wrong password costs, or names could be found by timing.
void BM_SignInUnknownUser(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (await(f.repo->signIn(QStringLiteral("nincs.ilyen"), QStringLiteral("rossz"))))
            state.SkipWithError("accepted");
}
BENCHMARK(BM_SignInUnknownUser)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignInInactiveUser(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (await(f.repo->signIn(QStringLiteral("nyugdijas"), QStringLiteral("rossz"))))
            state.SkipWithError("accepted");
}
BENCHMARK(BM_SignInInactiveUser)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The application object comes first because await() runs event loops on this thread. No
    // widgets are used, so the core class is enough.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
