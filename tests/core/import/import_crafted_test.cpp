// Files built to exhaust memory, read the way the import tab reads them: each is refused with its
// Hungarian message or read, and what the reader gathered stays under its cap, also when the
// process may not grow past a fixed address space.
#include "core/import/child_import_service.h"
#include "core/import/import_errors.h"
#include "core/import/sqlite_reader.h"
#include "core/import/xlsx_reader.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <iostream>

using namespace nidora;
using namespace nidora::import;
using namespace nidora::test;

namespace {

QByteArray makeZip(const std::vector<std::pair<std::string, QByteArray>>& entries) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("a.zip").toUtf8();
    int error = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(z);
    for (const auto& [name, data] : entries)
        EXPECT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0),
                               ZIP_FL_OVERWRITE),
                  0);
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromUtf8(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Letters that deflate no better than about 2:1, so that only the text built can trip a cap.
QByteArray noise(qsizetype size) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char('a' + x % 26);
    }
    return out;
}

// A workbook whose shared strings are `shared` and whose sheet has the header "Gyermek neve" and
// then `rows` (cells XML).
QByteArray workbook(const QList<QByteArray>& shared, const QByteArray& rows) {
    QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const QByteArray& s : shared) sst += "<si><t xml:space=\"preserve\">" + s + "</t></si>";
    sst += "</sst>";
    const QByteArray sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Gyermek neve</t></is></c></row>" +
        rows + "</sheetData></worksheet>";
    return makeZip({{"xl/sharedStrings.xml", sst}, {"xl/worksheets/sheet1.xml", sheet}});
}

// `count` rows from row 2 on, each one cell in column A referring to shared string 0.
QByteArray references(int count) {
    QByteArray rows;
    for (int r = 2; r < count + 2; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"s\"><v>0</v></c></row>";
    return rows;
}

QString makeSqlite(const QString& path, const QByteArray& sql) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(raw);
    return path;
}

const char* const kChildren = "CREATE TABLE children (id TEXT, legacy_id INTEGER, deleted_at TEXT, full_name TEXT";

struct Crafted {
    std::string name;
    QString fileName;
    QString path;
    QByteArray bytes; // a workbook's, also written to `path`
    QString failure;  // empty: read
    size_t children = 0;
    qint64 tallyCap = 0; // the reader's own count may reach this, no more
};

const QString kSqliteTooBig =
    QStringLiteral("FormatException: A fájl egy mezője vagy a táblái túl nagyok az importáláshoz.");

std::vector<Crafted> craftedSources(const QTemporaryDir& dir) {
    std::vector<Crafted> cases;
    const qint64 sqliteCap = kMaxSqliteGatheredBytes + 2 * kMaxSqliteValueBytes + 4096;
    // 400 MB a row out of a few bytes of schema.
    cases.push_back(
        {"generated 400 MB name",
         "nagy.sqlite",
         makeSqlite(dir.filePath("gen.sqlite"), QByteArray(kChildren) +
                                                    " GENERATED ALWAYS AS (printf('%.*c', 400000000, 'x')) VIRTUAL);"
                                                    "INSERT INTO children (id, legacy_id) VALUES ('a', 1), ('b', 2);"),
         {},
         "FormatException: A kiválasztott SQLite adatbázis \"children\" táblája számított oszlopot "
         "tartalmaz, ilyen fájl nem importálható.",
         0,
         sqliteCap});
    cases.push_back({"stored value over the length limit",
                     "hosszú.sqlite",
                     makeSqlite(dir.filePath("long.sqlite"),
                                QByteArray(kChildren) + ", street TEXT); INSERT INTO children VALUES "
                                                        "('a', 1, NULL, 'Kiss Anna', printf('%.*c', 2000000, 'x'));"),
                     {},
                     kSqliteTooBig,
                     0,
                     sqliteCap});
    // Each value under the length limit, together over the byte bound.
    cases.push_back({"rows over the byte bound",
                     "sok.sqlite",
                     makeSqlite(dir.filePath("rows.sqlite"),
                                QByteArray(kChildren) +
                                    ");WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) "
                                    "INSERT INTO children SELECT i, i, NULL, printf('%.*c', 900000, 'x') FROM n;"),
                     {},
                     kSqliteTooBig,
                     0,
                     sqliteCap});
    cases.push_back(
        {"more rows than the row bound",
         "kapcsolat.sqlite",
         makeSqlite(dir.filePath("links.sqlite"),
                    QByteArray(kChildren) +
                        ");CREATE TABLE child_reasons (child_id INTEGER);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i <= " +
                        QByteArray::number(kMaxSqliteRows) + ") INSERT INTO child_reasons SELECT i FROM n;"),
         {},
         kSqliteTooBig,
         0,
         sqliteCap});
    {
        const QString huge = makeSqlite(dir.filePath("huge.sqlite"), QByteArray(kChildren) + ");");
        QFile f(huge);
        EXPECT_TRUE(f.resize(kMaxSqliteFileBytes + 1)); // sparse: nothing is written
        cases.push_back(
            {"file over 1 GB", "óriás.sqlite", huge, {}, "A fájl túl nagy az importáláshoz (legfeljebb 1 GB).", 0, 0});
    }
    cases.push_back({"ordinary database copy",
                     "régi.sqlite",
                     makeSqlite(dir.filePath("ok.sqlite"),
                                QByteArray(kChildren) +
                                    ", taj TEXT);"
                                    "INSERT INTO children VALUES ('a', 2, NULL, 'Kiss Anna', '123 456 788'),"
                                    "('b', NULL, NULL, 'Nagy Béla', NULL), ('c', 1, '2024-01-01', 'Törölt', NULL);"),
                     {},
                     {},
                     2,
                     sqliteCap});

    const qint64 xlsxCap = kMaxXlsxReadBytes + 2 * kMaxXlsxCellChars + 64 * 1024;
    // One 4 MB string with blanks at both ends, referred to by 3,000 cells.
    cases.push_back({"big shared string referred to 3,000 times",
                     "nagy.xlsx",
                     {},
                     workbook({"  " + noise(4'000'000) + "  "}, references(3000)),
                     "FormatException: Túl hosszú cella az Excel fájl 2. sorában, a(z) A oszlopban (legfeljebb 4096 "
                     "karakter lehet).",
                     0,
                     xlsxCap});
    // Each cell fits, their text together does not.
    cases.push_back({"fitting shared string referred to 20,000 times",
                     "sok.xlsx",
                     {},
                     workbook({" " + noise(3000) + " "}, references(20'000)),
                     "FormatException: Az .xlsx fájl túl nagy vagy gyanúsan tömörített, nem olvasható be.",
                     0,
                     xlsxCap});
    cases.push_back({"over-long inline cell",
                     "hosszú.xlsx",
                     {},
                     workbook({}, "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Kiss Anna</t></is></c></row>"
                                  "<row r=\"3\"><c r=\"AB3\" t=\"inlineStr\"><is><t>" +
                                      noise(kMaxXlsxCellChars + 1) + "</t></is></c></row>"),
                     "FormatException: Túl hosszú cella az Excel fájl 3. sorában, a(z) AB oszlopban (legfeljebb 4096 "
                     "karakter lehet).",
                     0,
                     xlsxCap});
    // A cell of exactly the longest length once trimmed, shared by two rows.
    cases.push_back({"ordinary workbook",
                     "lista.xlsx",
                     {},
                     workbook({"   " + noise(kMaxXlsxCellChars) + "   "}, references(2)),
                     {},
                     2,
                     xlsxCap});
    for (Crafted& c : cases)
        if (!c.bytes.isEmpty()) {
            c.path = dir.filePath(QString::fromStdString(std::to_string(&c - cases.data())) + c.fileName);
            QFile f(c.path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
    return cases;
}

QString failureOf(const Crafted& c) {
    try {
        const ImportPreviewBundle b = runSync(ChildImportService::parseFile(c.fileName, c.path));
        EXPECT_EQ(b.childRecords.size(), c.children);
    } catch (...) {
        return importFailureText(std::current_exception());
    }
    return {};
}

// Every case through ChildImportService, then straight through its reader for the reader's count.
void checkEach(const std::vector<Crafted>& cases) {
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c).toStdString(), c.failure.toStdString());
        if (c.tallyCap == 0) continue;
        ReadTally tally;
        try {
            if (!c.bytes.isEmpty())
                readXlsxRows(c.bytes, &tally);
            else
                readSqliteFile(c.path, c.fileName, &tally);
        } catch (const AppError&) {}
        EXPECT_LE(tally.bytes, c.tallyCap);
        EXPECT_GT(tally.bytes, 0);
        std::cout << "[ tally    ] " << c.name << ": " << tally.rows << " rows, " << tally.bytes << " bytes\n";
    }
}

} // namespace

TEST(ImportCrafted, EachIsRefusedWithItsMessageOrRead) {
    QTemporaryDir dir;
    checkEach(craftedSources(dir));
}

// The same files with the address space capped 1.5 GiB above what the process holds already: the
// files of old ended it for lack of memory (a single one asked for 24 GB).
TEST(ImportCrafted, StayWithinAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
#else
    QTemporaryDir dir;
    const std::vector<Crafted> cases = craftedSources(dir);
    QFile statm("/proc/self/statm");
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    const qint64 held = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
    ASSERT_GT(held, 0);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    rlimit capped = previous;
    capped.rlim_cur = rlim_t(held + 1536LL * 1024 * 1024);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    checkEach(cases);
    setrlimit(RLIMIT_AS, &previous);
    std::cout << "[ limit    ] address space " << capped.rlim_cur / (1024 * 1024) << " MiB, held before "
              << held / (1024 * 1024) << " MiB\n";
#endif
}
