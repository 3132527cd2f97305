// What the start-up adds to protect the data folder: the lock on it, the mode checks of the folder,
// the database and its side files, and the open of the database with its read-only check.
#include "core/config/instance_lock.h"
#include "core/database/sqlite.h"
#include "core/utils/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace nidora;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString databasePath() {
    return QDir(folder().path()).filePath(QStringLiteral("nidora.sqlite"));
}

void BM_InstanceLockTakeAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        auto lock = InstanceLock::acquire(folder().path());
        if (!lock) state.SkipWithError("not locked");
    }
}
BENCHMARK(BM_InstanceLockTakeAndRelease)->Unit(benchmark::kMicrosecond);

void BM_ModeChecks(benchmark::State& state) {
    const QString path = databasePath();
    for (auto _ : state) {
        files::makePrivateFolder(folder().path());
        files::createPrivateFile(path);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            files::restrictToOwner(path + QLatin1String(suffix));
    }
}
BENCHMARK(BM_ModeChecks)->Unit(benchmark::kMicrosecond);

// The open as the worker does it, the read-only check included (it reads nothing).
void BM_OpenConnection(benchmark::State& state) {
    {
        db::SqlConnection c(databasePath());
        c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (x)"));
    }
    for (auto _ : state) db::SqlConnection c(databasePath());
}
BENCHMARK(BM_OpenConnection)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
