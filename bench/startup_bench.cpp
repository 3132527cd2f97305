// Time from the start of a process to the first paint of its window: the real program up to its
// login screen (an existing database, so no first-start dialog) against a bare Qt window made the
// same way. Both run as child processes on the offscreen platform.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString probePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../nidora_startup_probe"));
}

QTemporaryDir& dataHome() {
    static QTemporaryDir dir;
    return dir;
}

bool runProbe(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome().path());
    env.insert(QStringLiteral("NIDORA_INITIAL_ADMIN_PASSWORD"), QStringLiteral("bench-admin-1"));
    p.setProcessEnvironment(env);
    p.start(probePath(), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_StartToFirstPaint(benchmark::State& state, QStringList args) {
    if (!runProbe(args)) { // warm-up; for the program it also creates the database
        state.SkipWithError("the probe did not reach its first paint");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!runProbe(args)) {
            state.SkipWithError("the probe did not reach its first paint");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK_CAPTURE(BM_StartToFirstPaint, bare_window, QStringList{QStringLiteral("--bare")})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_StartToFirstPaint, login_window, QStringList{})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
