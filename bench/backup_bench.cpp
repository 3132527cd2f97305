// The encrypted backup at register scale: a database of about 50 MB (children, guardians, fee rows
// and Hungarian audit entries), backed up to the point where it would go on the network, uploaded to
// a loopback backend, and restored up to the swap; each beside the command-line tools doing the same
// work (gzip -6 | openssl enc -aes-256-ctr with PBKDF2, and back).
#include "../tests/core/backup/fake_backup_backend.h"
#include "bench_support.h"
#include "core/backup/backup_crypto.h"
#include "core/backup/cloud_backup_replies.h"
#include "core/backup/cloud_backup_service.h"
#include "core/backup/database_snapshot.h"
#include "core/backup/key_file_protector.h"
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/utils/file_sync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <optional>

using namespace nidora;
using namespace nidora::db;

namespace {

// One fixed time for all rows, so the content of the database does not depend on when the
// benchmark runs.
const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");
// Encrypts the fixture's container and opens it again in the restore, so both must use this
// constant. It also goes unquoted into shell commands and may therefore hold no character that the
// shell treats specially.
const QString kKey = QStringLiteral("KX7Q-M2PD-9RTV-HBZE");

using bench::runSync;

// Varied text so that the file compresses like real records, not like a repeated line.
QString words(quint32& seed, int count) {
    static const char* pool[] = {"Kovács",   "Nagy",     "Szabó",   "Tóth",    "Horváth",   "Varga",     "Kiss",
                                 "Molnár",   "Németh",   "Farkas",  "Balogh",  "Papp",      "Takács",    "Juhász",
                                 "Lakatos",  "Mészáros", "utca",    "tér",     "Ödön",      "Őszike",    "Zsófia",
                                 "Bence",    "Levente",  "Jázmin",  "lakcím",  "módosítva", "törvényes", "képviselő",
                                 "térítési", "díj",      "étkezés", "gondozás"};
    QString out;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (i) out += QLatin1Char(' ');
        // Uses higher bits because the lowest bits of such a generator repeat after a few steps.
        // Starting from 7, the next seed is 1025555898; shifted by 16 that is 15648, and 15648 %
        // 32 = 0 picks "Kovács". The 32 has to match the length of the pool.
        out += QString::fromUtf8(pool[(seed >> 16) % 32]);
        // The lowest three bits run through all eight values in turn, so exactly one word in eight
        // gets a number below 997 attached.
        if ((seed & 7) == 0) out += QString::number(seed % 997);
    }
    return out;
}

// Writes 22,000 children with two guardians and two fee records each, then 110,000 audit entries,
// all in one transaction. A commit for each of these 220,000 rows would make the set-up very slow.
void fill(SqlConnection& c) {
    quint32 seed = 7;
    c.transaction([&] {
        for (int i = 0; i < 22000; ++i) {
            const QString id = QStringLiteral("child-%1").arg(i);
            ChildrenCompanion ch = ChildrenCompanion::insert(id, words(seed, 3), kNow, kNow);
            ch.legacyId = qint64(i + 1);
            ch.mothersName = words(seed, 2);
            ch.birthPlace = words(seed, 1);
            ch.city = words(seed, 1);
            ch.street = words(seed, 2);
            ch.chronicIllness = words(seed, 8);
            ch.familySituation = words(seed, 12);
            c.insert(ch);
            for (int g = 0; g < 2; ++g) {
                LegalGuardiansCompanion gu;
                gu.id = QStringLiteral("g-%1-%2").arg(i).arg(g);
                // Guardians and fee records refer to the child by its id, so the child's row is
                // inserted before them.
                gu.childId = id;
                gu.fullName = words(seed, 2);
                gu.permanentAddress = words(seed, 5);
                gu.phone = QStringLiteral("+36 30 %1").arg(seed % 10000000);
                gu.createdAt = kNow;
                gu.updatedAt = kNow;
                c.insert(gu);
            }
            for (int f = 0; f < 2; ++f) {
                FeeRecordsCompanion fee;
                fee.id = QStringLiteral("fee-%1-%2").arg(i).arg(f);
                fee.childId = id;
                fee.mealFeeNet = qint64(seed % 900);
                fee.careFee = 0;
                fee.effectiveDate = QStringLiteral("2025-09-01");
                fee.createdAt = kNow;
                fee.updatedAt = kNow;
                c.insert(fee);
            }
        }
        for (int i = 0; i < 110000; ++i) {
            // Time, user and action are the same in every entry; the label and the details carry
            // the varied text.
            auto row =
                AuditLogsCompanion::insert(QStringLiteral("a-%1").arg(i), kNow, QStringLiteral("kata"),
                                           QStringLiteral("clerk"), QStringLiteral("UPDATE"), QStringLiteral("child"));
            row.userFullName = QStringLiteral("Kiss Katalin");
            row.entityLabel = words(seed, 3);
            row.details = QStringLiteral("Adatlap módosítva: ") + words(seed, 10);
            c.insert(row);
        }
    });
}

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    QByteArray container;
    QString containerPath;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("bench-admin")); });
        db->submit([](SqlConnection& c) { fill(c); }).waitForFinished();
        // Called for its effect on the file, not for the image: the next line reads the database
        // file directly and would miss rows that are still in the write-ahead log.
        runSync(DatabaseSnapshot::readImage(db)); // checkpointed
        // The container is made once from the same bytes as the database file, so the restore
        // benchmark can start from it without timing an encryption.
        container = BackupCrypto::encryptNow(fileBytes(db->path()), kKey);
        containerPath = dir.filePath(QStringLiteral("backup.enc"));
        QFile f(containerPath);
        f.open(QIODevice::WriteOnly);
        f.write(container);
    }
    static QByteArray fileBytes(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Built on first use. Benchmarks call this before their timed loop, so filling and encrypting are
// not measured, and a run filtered to the list reply alone never builds the database.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Gives the sizes in units of 1,048,576 bytes beside the times, so that throughput can be worked
// out from the two.
void sizeCounters(benchmark::State& state) {
    state.counters["db_MB"] = double(QFileInfo(fixture().db->path()).size()) / 1048576.0;
    state.counters["container_MB"] = double(fixture().container.size()) / 1048576.0;
}

// Aborts on a non-zero exit status, so that a command that cannot run is not reported as a very
// fast one.
void shell(const QString& command) {
    if (std::system(command.toLocal8Bit().constData()) != 0) std::abort();
}

void BM_BackupUpToTheNetwork(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The image is moved into the next step, which spares a second copy of some 50 MB in each
        // iteration.
        QByteArray image = runSync(DatabaseSnapshot::readImage(f.db));
        benchmark::DoNotOptimize(runSync(BackupCrypto::compressAndEncrypt(std::move(image), kKey)));
    }
    sizeCounters(state);
}
// Three fixed rounds, as for the tools below: a round is long enough to time well, and letting the
// library choose the count would only lengthen the run.
BENCHMARK(BM_BackupUpToTheNetwork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The output goes to /dev/null, as the benchmark above also leaves its result in memory, so
// neither side times the writing of a backup file. Starting the processes and reading the database
// file are included here.
void BM_ToolsGzipThenOpensslCtr(benchmark::State& state) {
    Fixture& f = fixture();
    const QString command = QStringLiteral("gzip -6 -c '%1' | openssl enc -aes-256-ctr -pbkdf2 -iter 100000 -md sha256 "
                                           "-pass pass:%2 > /dev/null")
                                .arg(f.db->path(), kKey);
    for (auto _ : state) shell(command);
}
BENCHMARK(BM_ToolsGzipThenOpensslCtr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Times the complete path through the service: snapshot, compression, encryption and the transfer
// over a local connection. The backend and the key folder are declared before the service and so
// outlive it.
void BM_WholeUploadToLoopbackBackend(benchmark::State& state) {
    Fixture& f = fixture();
    test::FakeBackupBackend backend;
    const QString upload = backend.base() + QStringLiteral("/up?token=t");
    backend.handler = [&](const test::FakeBackupBackend::Request& r) -> test::FakeBackupBackend::Response {
        // A POST is answered with an address on this same backend, and any other request with an
        // empty object. The service thus first asks where to upload and then sends the container
        // there, without leaving the machine.
        if (r.method == "POST") return {200, QByteArray(R"({"signed_url":")") + upload.toUtf8() + R"("})"};
        return {200, "{}"};
    };
    QTemporaryDir keys;
    CloudBackupEnvironment env;
    env.protector = std::make_shared<KeyFileProtector>(keys.filePath(QStringLiteral("k")));
    // The backend brings its own certificate, which no system store knows, so it has to be named
    // here for the connection to be accepted.
    env.extraTrustedCertificates = {backend.certificate()};
    env.loadConfig = [&] {
        CloudBackupConfig c;
        c.endpoint = backend.endpoint();
        c.credentialName = QStringLiteral("k");
        c.credentialValue = QStringLiteral("v");
        c.deviceId = QStringLiteral("d");
        c.deviceName = QStringLiteral("Windows PC");
        return c;
    };
    CloudBackupService service(f.db, std::make_shared<LocalNidoraRepository>(f.db), env);
    for (auto _ : state) benchmark::DoNotOptimize(runSync(service.uploadBackupNow(14, kKey)));
}
BENCHMARK(BM_WholeUploadToLoopbackBackend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Decrypt, gunzip and write the image beside the database, synced: everything of a restore before the
// check and the swap.
void BM_RestoreUpToTheSwap(benchmark::State& state) {
    Fixture& f = fixture();
    const QString temp = f.dir.filePath(QStringLiteral("restored.tmp"));
    for (auto _ : state) {
        const QByteArray image = runSync(BackupCrypto::decryptAndDecompress(f.container, kKey));
        QFile out(temp);
        // Truncate lets every round write the same path from the start, so the folder does not
        // fill with one image per iteration.
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(image);
        // QFile keeps written data in a buffer of its own. It has to reach the system first,
        // because the sync on the descriptor covers only what the system already holds.
        out.flush();
        syncFileDescriptor(out.handle());
    }
    sizeCounters(state);
}
BENCHMARK(BM_RestoreUpToTheSwap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ToolsOpensslCtrThenGunzip(benchmark::State& state) {
    Fixture& f = fixture();
    const QString ctr = f.dir.filePath(QStringLiteral("tools.enc"));
    // The input is prepared once, outside the loop, by openssl itself and with the same options,
    // so that the timed command can read its format. Only decrypting, unpacking and writing are
    // measured.
    shell(QStringLiteral(
              "gzip -6 -c '%1' | openssl enc -aes-256-ctr -pbkdf2 -iter 100000 -md sha256 -pass pass:%2 > '%3'")
              .arg(f.db->path(), kKey, ctr));
    const QString command = QStringLiteral("openssl enc -d -aes-256-ctr -pbkdf2 -iter 100000 -md sha256 -pass pass:%1 "
                                           "-in '%2' | gunzip > '%3'")
                                .arg(kKey, ctr, f.dir.filePath(QStringLiteral("tools.sqlite")));
    for (auto _ : state) shell(command);
}
BENCHMARK(BM_ToolsOpensslCtrThenGunzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QuickCheckOfTheRestoredImage(benchmark::State& state) {
    Fixture& f = fixture();
    // immutable=1 tells SQLite that the file does not change, so it takes no locks and ignores a
    // write-ahead log. This fits because the fixture has brought all rows into the main file.
    // toEncoded() escapes characters in the path that have a meaning in a URI.
    const QByteArray uri = QUrl::fromLocalFile(f.db->path()).toEncoded() + "?immutable=1";
    for (auto _ : state) {
        sqlite3* h = nullptr;
        // SQLITE_OPEN_URI is needed for the string to be read as a URI rather than as a file name.
        // Opening anew in each round means that the connection's page cache starts empty.
        sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_exec(h, "PRAGMA quick_check", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
}
BENCHMARK(BM_QuickCheckOfTheRestoredImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A broken backend's list of 10,000 backups (1.1 MiB, just over the reply's cap), read and cut to the
// first 500.
void BM_ReadAListReplyOf10000Backups(benchmark::State& state) {
    // The reply is put together before the loop, so only reading it is timed. Entry 0 has the name
    // "dev-1/nidora_20260000.sqlite.gz.enc", the path "dev-1/0" and the size 40000; the running
    // number keeps names and paths distinct.
    QByteArray body = R"({"backups":[)";
    for (int i = 0; i < 10000; ++i)
        body += QByteArray(i ? "," : "") + R"({"name":"dev-1/nidora_)" + QByteArray::number(20260000 + i) +
                R"(.sqlite.gz.enc","path":"dev-1/)" + QByteArray::number(i) + R"(","size":)" +
                QByteArray::number(40000 + i) + R"(,"created_at":"2026-11-30T08:15:00Z"})";
    body += "]}";
    for (auto _ : state) benchmark::DoNotOptimize(CloudBackupReplies::readBackupList(body));
    state.counters["reply_kib"] = double(body.size()) / 1024.0;
}
BENCHMARK(BM_ReadAListReplyOf10000Backups)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the benchmarks run, since the tasks and the local backend depend on Qt's
    // event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
