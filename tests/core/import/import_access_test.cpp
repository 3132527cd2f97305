/*
 * Checks how a legacy Access database becomes an ImportPreviewBundle, from ready export JSON up to
 * whole runs of the external tools. The mapping test calls bundleFromAccessExport directly; the
 * others run an exporter, mostly against shell scripts standing in for mdb-tables, mdb-json or
 * PowerShell, and compare the rows, notices and failure texts that come back. Environment
 * variables belong to the whole process, so a test that changes one has to put it back before the
 * next starts. The fakes need a POSIX shell, and the deadline test reads /proc.
 */
#include "core/import/access_reader.h"
#include "core/import/child_import_service.h"
#include "core/import/import_errors.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::import;
using namespace nidora::test;
using nlohmann::ordered_json;

namespace {

// The export of a small legacy register, as the export script writes it.
const char* kExport = R"({
 "nurseries": [{"B_ID": 1, "Nev": "Napsugár", "Cim": "Pécs, Fő u. 1."}, {"B_ID": 2, "Nev": null}, {"B_ID": 3, "Nev": "Szivárvány"}],
 "reasons": [{"IN_ID": 1, "IN_megnevezese": "Munkába állás"}],
 "children": [
   {"Gy_ID": 1, "Gy_neve": " Kiss Ödön ", "Gy_szülidő": "2023-02-30", "NyIdő": "2024-01-15", "Gy_Államp": null},
   {"Gy_ID": 2, "Gy_neve": "Nagy Ábel", "Gy_TAJ": "123 456 788"},
   {"Gy_neve": "Számtalan"},
   {"Gy_ID": 4, "Gy_neve": null}],
 "guardians": [
   {"TK_ID": 10, "TK_GY_ID": 1, "TK_neve": "Kiss Éva", "TK_Megall": 1, "TK_gyesmidő": "4"},
   {"TK_ID": 11, "TK_GY_ID": 1, "TK_neve": "Kiss Béla", "TK_Megall": "0"},
   {"TK_ID": 12, "TK_GY_ID": 99, "TK_neve": "Senkié"},
   {"TK_ID": 13, "TK_GY_ID": 2}],
 "enrollments": [{"TF_ID": 1, "TervF_Ido": "2026-09-01", "VB1_ID": 3, "VB_OK_ID": 1, "VB2_ID": 2}],
 "child_reasons": [{"IN_GY_ID": 1, "IND_TIP": 1}, {"IN_GY_ID": 1, "IND_TIP": 1}, {"IN_GY_ID": 1, "IND_TIP": 7}],
 "fees": [{"TD_ID": 5, "TD_GY_ID": 1, "Etkezes": "12500.0000", "Gondozas": null, "Edij_ind": "- ", "Gdij_ind": "- Rendszeres"}]
})";

// Puts a directory of fakes in front of PATH for one scope and restores the old value at its end.
// The old PATH stays behind it, so the fakes themselves still find tools such as sleep. Declare it
// after the QTemporaryDir it points to: destruction runs in reverse, so PATH is restored before
// the directory goes.
class PathGuard {
public:
    // old_ is initialized before the body runs, so it holds the value from before the change.
    explicit PathGuard(const QString& first) : old_(qgetenv("PATH")) { qputenv("PATH", first.toUtf8() + ":" + old_); }
    ~PathGuard() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};

// Opening with WriteOnly truncates, so a second call for the same path replaces the fake, which
// lets a test change a tool's behaviour between runs. A failed ASSERT in here only leaves this
// helper; the calling test goes on.
void writeScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    // Closed before anyone runs it: the close flushes the body, and Linux refuses to execute a
    // file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Runs the task to its end and returns the text the user would get for its exception. An empty
// result means that the read succeeded; its bundle is discarded.
QString failureOf(QCoro::Task<ImportPreviewBundle> task) {
    try {
        runSync(std::move(task));
    } catch (...) {
        return importFailureText(std::current_exception());
    }
    return {};
}

} // namespace

TEST(ImportAccess, MapsTheExport) {
    const ImportPreviewBundle b = bundleFromAccessExport(ordered_json::parse(kExport), "régi.accdb");
    EXPECT_EQ(b.sourceLabel, QString("Microsoft Access (.accdb)"));
    // Three nurseries go in and two come out, as the one with a null name is dropped. The fourth
    // child is dropped for the same reason, which leaves three of four below.
    ASSERT_EQ(b.nurseryRecords.size(), 2u);
    EXPECT_EQ(b.nurseryRecords[0], (ImportedNursery{1, "Napsugár", "Pécs, Fő u. 1."}));
    EXPECT_EQ(b.nurseryRecords[1], (ImportedNursery{3, "Szivárvány", ""}));
    ASSERT_EQ(b.childRecords.size(), 3u);

    const ImportedChildRecord& kiss = b.childRecords[0];
    EXPECT_EQ(kiss.fullName, QString("Kiss Ödön"));
    EXPECT_EQ(kiss.legacyId, 1);
    // The 30th of February is no date, so the field stays empty while the child is kept.
    EXPECT_EQ(kiss.birthDate, std::nullopt);
    EXPECT_EQ(kiss.registeredDate, QString("2024-01-15"));
    // The export has null here; the mapping fills in this default.
    EXPECT_EQ(kiss.citizenship, QString("magyar"));
    EXPECT_EQ(kiss.plannedStartDate, QString("2026-09-01"));
    // The enrollment row holds nursery ids, which are resolved to names: VB1_ID 3 becomes
    // "Szivárvány" and VB_OK_ID 1 becomes "Napsugár".
    EXPECT_EQ(kiss.choice1NurseryName, QString("Szivárvány"));
    EXPECT_EQ(kiss.choice2NurseryName, std::nullopt); // the nameless nursery
    EXPECT_EQ(kiss.assignedNurseryName, QString("Napsugár"));
    // The guardian row that points to child 99 has no child to join and does not show up here.
    ASSERT_EQ(kiss.guardians.size(), 2u);
    // Flags and numbers may arrive as JSON numbers or as text: 1 counts as true, "0" as false, and
    // "4" becomes 4 hours.
    EXPECT_TRUE(kiss.guardians[0].actsInAgreement);
    EXPECT_EQ(kiss.guardians[0].gyesWorkHours, 4);
    EXPECT_FALSE(kiss.guardians[1].actsInAgreement);
    // Repeated rows are kept as they are, while type 7, which has no entry under reasons, is left
    // out.
    EXPECT_EQ(kiss.reasonTitles, QStringList({"Munkába állás", "Munkába állás"}));
    ASSERT_EQ(kiss.fees.size(), 1u);
    // The text "12500.0000" becomes 12500 and a null amount becomes 0. A leading "- " is cut from
    // the labels, so "- Rendszeres" gives "Rendszeres" and a bare "- " gives no value.
    EXPECT_EQ(kiss.fees[0], (ImportedFee{5, 12500, 0, std::nullopt, std::nullopt, QString("Rendszeres")}));

    EXPECT_TRUE(b.childRecords[1].guardians.empty()); // a guardian without name is dropped
    EXPECT_EQ(b.childRecords[1].taj, QString("123 456 788"));
    const ImportedChildRecord& numberless = b.childRecords[2];
    // A child without Gy_ID is still imported, but no guardian, fee or reason can refer to it.
    EXPECT_EQ(numberless.legacyId, std::nullopt);
    EXPECT_TRUE(numberless.guardians.empty() && numberless.fees.empty() && numberless.reasonTitles.isEmpty());

    // Odd members: one object counts as one row, anything else as none.
    const ImportPreviewBundle odd = bundleFromAccessExport(
        ordered_json::parse(R"({"children": {"Gy_ID": 1, "Gy_neve": "Egy"}, "nurseries": 5, "fees": [1, "x"]})"), "x");
    ASSERT_EQ(odd.childRecords.size(), 1u);
    EXPECT_TRUE(odd.nurseryRecords.empty());
}

TEST(ImportAccess, MdbToolsFakesReplayRecordedOutput) {
    // Holds the fakes and their log. Each fake appends its arguments to the log, which the end of
    // the test compares with the expected calls.
    QTemporaryDir bin;
    const QString log = bin.filePath("log");
    writeScript(bin.filePath("mdb-tables"),
                "echo \"tables $*\" >> '" + log.toUtf8() +
                    "'\n"
                    "printf '00_Bolcsodek\\nGyermek_torzs\\nTorvKepv_torzs\\nTeritesdij_torzs\\nFelvetel_torzs\\n'\n");
    // Unsorted children with a missing id, 1/0 flags, money as text, omitted nulls, a failing
    // table and a bad line that ends its table.
    writeScript(
        bin.filePath("mdb-json"),
        "echo \"json $1 $2 $3 $4 $6 charset=$MDB_JET3_CHARSET\" >> '" + log.toUtf8() +
            "'\n"
            "case \"$6\" in\n"
            "00_Bolcsodek) echo '{\"B_ID\":2,\"Nev\":\"Szivárvány\"}'; echo '{\"B_ID\":1,\"Nev\":\"Napsugár\"}';;\n"
            "Gyermek_torzs) echo '{\"Gy_ID\":3,\"Gy_neve\":\"Harmadik\"}'; echo '{\"Gy_neve\":\"Szám nélkül\"}';"
            " echo '{\"Gy_ID\":1,\"Gy_neve\":\"Első\"}'; echo '{\"Gy_ID\":1,\"Gy_neve\":\"Első bis\"}';;\n"
            "TorvKepv_torzs) echo '{\"TK_GY_ID\":1,\"TK_neve\":\"Anya\",\"TK_Megall\":1}';"
            " echo '{\"TK_GY_ID\":3,\"TK_neve\":\"Apa\",\"TK_Megall\":0}'; echo '{nem json'; "
            "echo '{\"TK_GY_ID\":3,\"TK_neve\":\"Elveszett\"}';;\n"
            "Teritesdij_torzs) echo '{\"TD_GY_ID\":1,\"Etkezes\":\"12500.0000\"}'; exit 3;;\n"
            "*) exit 1;;\n"
            "esac\n");
    PathGuard path(bin.path());
    QTemporaryDir data;
    // The blank in the name matters: were the path split into two arguments, the table name would
    // no longer be $6 and the fake would answer for the wrong table.
    const QString file = data.filePath("régi adatok.mdb");
    // An empty file will do, since the fakes answer without opening it.
    QFile(file).open(QIODevice::WriteOnly);

    // The tables are read through the fakes, then ordered: children by Gy_ID, with the missing id
    // first and equal ids in the order they arrived.
    const ImportPreviewBundle b = runSync(ChildImportService::parseFile("régi adatok.mdb", file));
    const ordered_json expectedExport = ordered_json::parse(R"({
      "nurseries": [{"B_ID":1,"Nev":"Napsugár"}, {"B_ID":2,"Nev":"Szivárvány"}],
      "reasons": [],
      "children": [{"Gy_neve":"Szám nélkül"}, {"Gy_ID":1,"Gy_neve":"Első"}, {"Gy_ID":1,"Gy_neve":"Első bis"},
                   {"Gy_ID":3,"Gy_neve":"Harmadik"}],
      "guardians": [{"TK_GY_ID":1,"TK_neve":"Anya","TK_Megall":1}, {"TK_GY_ID":3,"TK_neve":"Apa","TK_Megall":0}],
      "enrollments": [], "child_reasons": [],
      "fees": [{"TD_GY_ID":1,"Etkezes":"12500.0000"}]})");
    // Built with the same mapping, so this test judges only what was read and in which order, not
    // how fields are mapped. The guardian after the bad line is absent, while the fee printed
    // before exit 3 is kept.
    ImportPreviewBundle expected = bundleFromAccessExport(expectedExport, "régi adatok.mdb");
    // The bad line, the listed table whose run fails at once, and the run that fails after a row.
    expected.notices = QStringList{incompleteTableNotice("TorvKepv_torzs"), incompleteTableNotice("Felvetel_torzs"),
                                   incompleteTableNotice("Teritesdij_torzs")};
    // The notices are part of the comparison, including their order. They follow the order of the
    // export's members (guardians, enrollments, fees), not that of the mdb-tables listing, where
    // Teritesdij_torzs comes before Felvetel_torzs.
    EXPECT_EQ(b, expected);
    EXPECT_EQ(b.childRecords[1].fees.size(), 1u);
    EXPECT_EQ(b.childRecords[1].fees[0].mealFeeNet, 12500);

    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(logFile.readAll()).split('\n', Qt::SkipEmptyParts);
    // One listing and one mdb-json run for each of the five listed tables. The reason tables are
    // not listed, so they are not run and cause no notice.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "tables -1 " + file);
    // The fake leaves out $5, the database path, when it logs.
    EXPECT_EQ(lines[1], "json -D %Y-%m-%d -T %Y-%m-%d 00_Bolcsodek charset=CP1250");
    EXPECT_EQ(lines[2], "json -D %Y-%m-%d -T %Y-%m-%d Gyermek_torzs charset=CP1250");
}

TEST(ImportAccess, ARunThatBreaksOffKeepsItsRowsAndNamesItsTable) {
    const QByteArray twoChildren = "echo '{\"Gy_ID\":1,\"Gy_neve\":\"Kiss Anna\"}'\n"
                                   "echo '{\"Gy_ID\":2,\"Gy_neve\":\"Nagy Béla\"}'\n";
    // Each case swaps only what mdb-json does for the children; the nursery table always succeeds.
    // Rows that were complete before the break must survive, and only a broken run may add a
    // notice. The half-written line shows that an exit code of 0 is not enough, and the last case
    // that a missing final line break alone is no sign of damage.
    const struct {
        const char* name;
        QByteArray children; // what mdb-json does for Gyermek_torzs
        int rows;
        bool whole;
    } cases[] = {
        {"killed by a signal", twoChildren + "kill -9 $$\n", 2, false},
        {"half-written last line", twoChildren + "printf '{\"Gy_ID\":3,\"Gy_ne'\n", 2, false},
        {"failure exit code", twoChildren + "exit 1\n", 2, false},
        {"whole run", twoChildren, 2, true},
        {"whole run without a final line break", "printf '{\"Gy_ID\":1,\"Gy_neve\":\"Kiss Anna\"}'\n", 1, true},
    };
    QTemporaryDir bin;
    PathGuard path(bin.path());
    writeScript(bin.filePath("mdb-tables"), "printf '00_Bolcsodek\\nGyermek_torzs\\n'\n");
    QTemporaryDir data;
    const QString file = data.filePath("régi.accdb");
    QFile(file).open(QIODevice::WriteOnly);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeScript(bin.filePath("mdb-json"), "case \"$6\" in\n"
                                              "00_Bolcsodek) echo '{\"B_ID\":1,\"Nev\":\"Napsugár\"}';;\n"
                                              "Gyermek_torzs)\n" +
                                                  c.children + ";;\nesac\n");
        const ImportPreviewBundle b = runSync(ChildImportService::parseFile("régi.accdb", file));
        EXPECT_EQ(b.childRecords.size(), size_t(c.rows));
        EXPECT_EQ(b.nurseryRecords.size(), 1u);
        // Spelled out instead of calling incompleteTableNotice, so this is where the wording
        // itself is pinned.
        EXPECT_EQ(b.notices, c.whole ? QStringList()
                                     : QStringList{"A(z) Gyermek_torzs tábla nem olvasható végig; a beolvasott adatok "
                                                   "hiányosak lehetnek."});
    }
}

TEST(ImportAccess, PowerShellNamesTheTablesItCouldNotReadToTheEnd) {
    // The exporter is given the program's full path, so this test needs no PathGuard.
    QTemporaryDir bin;
    const QString program = bin.filePath("powershell.exe");
    // Reports two tables, one of them not ours, and writes the rows it read.
    writeScript(program, "echo 'ACCESS_PID=1'\necho 'INCOMPLETE_TABLE=Teritesdij_torzs'\n"
                         "echo 'INCOMPLETE_TABLE=MSysObjects'\necho 'INCOMPLETE_TABLE=Teritesdij_torzs'\n"
                         "printf '%s' '{\"children\":[{\"Gy_ID\":1,\"Gy_neve\":\"Kiss Ödön\"}],"
                         "\"fees\":[{\"TD_GY_ID\":1,\"Etkezes\":100}]}' > \"$NIDORA_ACCDB_TARGET\"\n");
    QTemporaryDir data;
    const QString source = data.filePath("a.accdb");
    QFile(source).open(QIODevice::WriteOnly);
    const ImportPreviewBundle b =
        runSync(readAccessFile(source, "a.accdb", std::make_unique<PowerShellAccessExporter>(program)));
    ASSERT_EQ(b.childRecords.size(), 1u);
    EXPECT_EQ(b.childRecords[0].fees.size(), 1u);
    // The table reported twice gives one notice, and the name that is not among the imported
    // tables gives none.
    EXPECT_EQ(b.notices, QStringList{incompleteTableNotice("Teritesdij_torzs")});
    // Ties the fake to the real script: both have to print the same marker for the reader to
    // recognise it.
    EXPECT_TRUE(PowerShellAccessExporter::script().contains("'INCOMPLETE_TABLE=' + $table"));
}

TEST(ImportAccess, ReadFailures) {
    QTemporaryDir data;
    const QString notAccess = data.filePath("lista.mdb");
    {
        QFile f(notAccess);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Gyermek neve;TAJ\nKiss Anna;1\n");
    }
    // The message without details. When the tool explains itself, "\nRészletek: " and its text
    // follow, so the cases below differ only in what comes after this prefix.
    const QString prefix = "Exception: " + accessReadFailureMessage({});
    // The real mdb-tables on a file that is no Access database.
    const QString real = failureOf(ChildImportService::parseFile("lista.mdb", notAccess));
    EXPECT_TRUE(real.startsWith(prefix + "\nRészletek: ")) << real.toStdString();

    QTemporaryDir bin;
    // Set only now, because the call above has to reach the installed mdb-tables.
    PathGuard path(bin.path());
    // Prints a table and then hangs, so output alone must not count as success.
    writeScript(bin.filePath("mdb-tables"), "echo 'Tábla' \nsleep 30\n");
    const QString slow = failureOf(
        readAccessFile(notAccess, "lista.mdb", std::make_unique<MdbToolsExporter>(), std::chrono::milliseconds(300)));
    // The 120 seconds are fixed wording; the limit in force here is the 300 ms passed above.
    EXPECT_EQ(slow, prefix + "\nRészletek: Az Access adatbázis kiolvasása 120 másodperc alatt sem fejeződött be.");

    // A tool that succeeds but lists no tables is a failure too, this time without details.
    writeScript(bin.filePath("mdb-tables"), "exit 0\n");
    EXPECT_EQ(failureOf(ChildImportService::parseFile("lista.mdb", notAccess)), prefix);
}

TEST(ImportAccess, PowerShellGetsAConstantScriptAndThePathsInItsEnvironment) {
    QTemporaryDir bin;
    const QString program = bin.filePath("powershell.exe");
    const QString decoded = bin.filePath("script.ps1");
    const QString envLog = bin.filePath("env");
    // Checks the four arguments, keeps the decoded script and the two paths, then writes the export.
    writeScript(program, "[ $# -eq 4 ] && [ \"$1\" = -NoProfile ] && [ \"$2\" = -NonInteractive ] && "
                         "[ \"$3\" = -EncodedCommand ] || { echo 'rossz argumentumok' >&2; exit 9; }\n"
                         "printf '%s' \"$4\" | base64 -d | iconv -f UTF-16LE -t UTF-8 > '" +
                             decoded.toUtf8() +
                             "'\n"
                             "printf '%s\\n%s\\n' \"$NIDORA_ACCDB_SOURCE\" \"$NIDORA_ACCDB_TARGET\" > '" +
                             envLog.toUtf8() +
                             "'\n"
                             "if [ -n \"$FAKE_FAIL\" ]; then echo 'Access nincs telepítve' >&2; exit 1; fi\n"
                             "printf '%s' '{\"children\":[{\"Gy_ID\":1,\"Gy_neve\":\"Kiss Ödön\"}]}' > "
                             "\"$NIDORA_ACCDB_TARGET\"\n");
    QTemporaryDir data;
    // The name mixes the plain apostrophe with typographic quotes, which PowerShell also accepts
    // as string delimiters. Pasted into the script, any of them could end a literal early.
    const QString source = data.filePath("a'b’c ‚d‛.accdb");
    QFile(source).open(QIODevice::WriteOnly);
    // The temp directory is shared with other programs, so the listing is compared with an earlier
    // one instead of with an empty list.
    auto leftovers = [] { return QDir(QDir::tempPath()).entryList({"nidora_accdb_*"}, QDir::Files); };
    const QStringList before = leftovers();

    const ImportPreviewBundle b =
        runSync(readAccessFile(source, "régi.accdb", std::make_unique<PowerShellAccessExporter>(program)));
    ASSERT_EQ(b.childRecords.size(), 1u);
    EXPECT_EQ(b.childRecords[0].fullName, QString("Kiss Ödön"));

    QFile script(decoded);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    // Equal to the constant although the source path differs in each run, so nothing from the user
    // gets into the code PowerShell executes.
    EXPECT_EQ(text, PowerShellAccessExporter::script());
    EXPECT_FALSE(text.contains("accdb'")) << "no path in the script";
    EXPECT_FALSE(text.contains(QDir::tempPath()));
    const qsizetype security = text.indexOf("AutomationSecurity = 3");
    ASSERT_GE(security, 0);
    // The setting has to be in force before the database opens. If the open call were missing,
    // indexOf would give -1 and this check would fail as well.
    EXPECT_LT(security, text.indexOf("OpenCurrentDatabase("));
    QFile env(envLog);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    const QStringList paths = QString::fromUtf8(env.readAll()).split('\n');
    ASSERT_GE(paths.size(), 2);
    EXPECT_EQ(paths[0], source); // quotes of every kind arrive intact
    EXPECT_TRUE(QFileInfo(paths[1]).fileName().startsWith("nidora_accdb_"));

    // Child processes inherit this variable, which makes the same fake stop after logging and
    // before writing its target. failureOf catches the exception, so the variable is always unset
    // again.
    qputenv("FAKE_FAIL", "1");
    const QString failure =
        failureOf(readAccessFile(source, "régi.accdb", std::make_unique<PowerShellAccessExporter>(program)));
    qunsetenv("FAKE_FAIL");
    EXPECT_EQ(failure, "Exception: " + accessReadFailureMessage("Access nincs telepítve"));
    // Holds after one successful and one failed run, so the temporary target is removed on both
    // paths.
    EXPECT_EQ(leftovers(), before);
}

TEST(ImportAccess, PowerShellPastTheDeadlineEndsAccessToo) {
    QTemporaryDir bin;
    const QString program = bin.filePath("powershell.exe");
    const QString pidFile = bin.filePath("pid");
    // The background sleep plays Access, a process that ending the script alone would leave
    // running. The fake announces its pid on standard output, where the exporter can learn it, and
    // writes it to a file for the test; then it hangs past the 500 ms limit.
    writeScript(program, "sleep 30 &\necho \"ACCESS_PID=$!\"\necho $! > '" + pidFile.toUtf8() + "'\nsleep 30\n");
    QTemporaryDir data;
    const QString source = data.filePath("a.accdb");
    QFile(source).open(QIODevice::WriteOnly);
    const QString failure = failureOf(readAccessFile(
        source, "a.accdb", std::make_unique<PowerShellAccessExporter>(program), std::chrono::milliseconds(500)));
    EXPECT_EQ(failure, "Exception: " + accessReadFailureMessage(
                                           "Az Access adatbázis kiolvasása 120 másodperc alatt sem fejeződött be."));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pid = f.readAll().trimmed();
    // An empty pid would turn the path below into /proc//stat, which is the statistics of the
    // whole system and says nothing about the process.
    ASSERT_FALSE(pid.isEmpty());
    // The ended stand-in for Access is gone (a zombie at most, which /proc shows as "Z").
    EXPECT_TRUE(waitUntil([&] {
        QFile stat("/proc/" + QString::fromLatin1(pid) + "/stat");
        // No entry under /proc means that the process has ended and been reaped.
        if (!stat.open(QIODevice::ReadOnly)) return true;
        // The line reads like "123 (sleep) S 1", so the state is field 2. Splitting at blanks
        // works because the command name has none.
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return fields.size() > 2 && fields[2] == "Z";
    }));
}
