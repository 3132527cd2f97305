/*
 * Turns a legacy Access database into an import preview in two steps: an exporter produces one
 * JSON object with a member per table, and bundleFromAccessExport maps that object to records.
 * Both exporters start outside programs through runTool, under a deadline and an output cap. One
 * lists the tables with mdb-tables and then calls mdb-json for those it knows; the other has a
 * PowerShell script drive Access and write the JSON to a temporary file. readAccessFile joins the
 * steps and adds a notice for each table that broke off. Table and member names must agree between
 * kExportTables, the script and the mapping.
 */
#include "core/import/access_reader.h"

#include "core/import/import_errors.h"
#include "core/import/import_mapping.h"
#include "core/import/platform/windows_process.h"

#include <QCoroProcess>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace nidora::import {

using nlohmann::ordered_json;

// Details are trimmed first, so a tool that fails with only a line break on its error output gives
// the bare message, without an empty "Részletek: " line.
QString accessReadFailureMessage(const QString& details) {
    QString message = QStringLiteral(
        "Nem sikerült kiolvasni az Access (.accdb) adatbázist. Az .accdb közvetlen olvasásához Microsoft Access "
        "szükséges ezen a gépen (alternatívaként mentsd ki a táblát Excel .xlsx vagy .csv fájlba!). ");
    const QString trimmed = details.trimmed();
    if (!trimmed.isEmpty()) message += QStringLiteral("\nRészletek: ") + trimmed;
    return message;
}

QString incompleteTableNotice(const QString& table) {
    return QStringLiteral("A(z) %1 tábla nem olvasható végig; a beolvasott adatok hiányosak lehetnek.").arg(table);
}

namespace {

// The deadline is cast to whole seconds for the text: 120,000 ms reads as 120, and a fraction of a
// second would be dropped.
QString timeoutMessage() {
    return accessReadFailureMessage(
        QStringLiteral("Az Access adatbázis kiolvasása %1 másodperc alatt sem fejeződött be.")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(kAccessReadDeadline).count()));
}

// Gives a JSON value the type that the shared clean-up functions take. Null, arrays and objects
// become monostate, which is also what RowView::at returns for a missing column, so the mapping
// treats both alike.
ImportSourceValue toSource(const ordered_json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>();
    // is_number_integer is true for unsigned numbers too, so the range test stands inside this
    // branch. 9223372036854775807 still fits qint64; 9223372036854775808 does not and is passed on
    // as a double.
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return double(v.get<std::uint64_t>());
        return qint64(v.get<std::int64_t>());
    }
    if (v.is_number_float()) return v.get<double>();
    return std::monostate{};
}

// A member as a list of rows: objects only; one object is a list of one.
std::vector<const ordered_json*> rowsOf(const ordered_json& root, const char* member) {
    // The result points into root instead of copying the rows, so it holds only while root lives
    // unchanged. A member that is absent, or is neither object nor array, gives an empty list.
    std::vector<const ordered_json*> rows;
    const auto it = root.find(member);
    if (it == root.end()) return rows;
    if (it->is_object()) {
        rows.push_back(&*it);
    } else if (it->is_array()) {
        for (const ordered_json& r : *it)
            if (r.is_object()) rows.push_back(&r);
    }
    return rows;
}

// Reads one row by column name. It holds a reference, so the JSON must outlive it. A missing
// column gives an empty value and no error, which lets a table lacking some columns still be
// mapped.
struct RowView {
    const ordered_json& row;
    ImportSourceValue at(const char* column) const {
        const auto it = row.find(column);
        return it == row.end() ? ImportSourceValue{} : toSource(*it);
    }
    std::optional<QString> text(const char* c) const { return cleanStr(at(c)); }
    std::optional<qint64> number(const char* c) const { return cleanInt(at(c)); }
    std::optional<QString> date(const char* c) const { return normalizeDate(at(c)); }
};

// Reads a yes/no column in whichever type the exporter delivered it. Numbers count as true unless
// zero, so both 1 and -1 mean yes; empty text and "0" mean no, and other text means yes.
bool truthOf(const ImportSourceValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return false;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<qint64>(&v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    const QString& s = std::get<QString>(v);
    return !(s.isEmpty() || s == QLatin1String("0"));
}

// The reason for a fee exemption, without the dash that may stand before it: "- három gyermek"
// gives "három gyermek", and a lone "-" gives no reason at all. A dash further inside the text is
// kept.
std::optional<QString> exemption(const RowView& r, const char* column) {
    std::optional<QString> t = r.text(column);
    if (!t) return std::nullopt;
    if (t->startsWith(QLatin1Char('-'))) {
        QString rest = t->mid(1).trimmed();
        if (rest.isEmpty()) return std::nullopt;
        return rest;
    }
    return t;
}

} // namespace

// The order of the loops matters. Nurseries and reasons first become lookups from number to name;
// guardians, enrollments, reason titles and fees are then gathered by the child's number; the
// children come last and collect their share by Gy_ID. A missing member only means no rows, so an
// export lacking a table still maps.
ImportPreviewBundle bundleFromAccessExport(const ordered_json& root, const QString& fileName) {
    if (!root.is_object()) throw AppError(QStringLiteral("Az Access adatbázis kiolvasott adatai hibásak."));
    ImportPreviewBundle bundle;
    bundle.fileName = fileName;
    bundle.sourceLabel = QStringLiteral("Microsoft Access (.accdb)");

    QHash<qint64, QString> nurseries;
    for (const ordered_json* raw : rowsOf(root, "nurseries")) {
        const RowView r{*raw};
        const std::optional<QString> name = r.text("Nev");
        if (!name) continue;
        const std::optional<qint64> number = r.number("B_ID");
        // A nursery without a number is still listed in the preview, but no enrollment can refer
        // to it. If a number occurs twice, both records are kept and the later name answers for
        // the number.
        if (number) nurseries.insert(*number, *name);
        bundle.nurseryRecords.push_back({number, *name, r.text("Cim").value_or(QString())});
    }
    QHash<qint64, QString> reasons;
    for (const ordered_json* raw : rowsOf(root, "reasons")) {
        const RowView r{*raw};
        const auto number = r.number("IN_ID");
        const auto title = r.text("IN_megnevezese");
        if (number && title) reasons.insert(*number, *title);
    }
    QHash<qint64, std::vector<ImportedGuardian>> guardians;
    for (const ordered_json* raw : rowsOf(root, "guardians")) {
        const RowView r{*raw};
        const auto child = r.number("TK_GY_ID");
        const auto name = r.text("TK_neve");
        // Without a child's number the guardian could not be attached to anyone, and the name is
        // required too; such rows are passed over.
        if (!child || !name) continue;
        ImportedGuardian g;
        g.legacyId = r.number("TK_ID");
        g.fullName = *name;
        g.birthName = r.text("TK_szülnev");
        g.birthPlace = r.text("TK_szülhely");
        g.birthDate = r.date("TK_szülidő");
        g.relationship = r.text("TK_jogc");
        g.maritalStatus = r.text("TK_Csaláll");
        g.citizenship = r.text("TK_Államp");
        g.residenceTitle = r.text("TK_Államp_J");
        g.mothersName = r.text("TK_Anyja");
        g.taxId = r.text("TK_adosz");
        g.permanentAddress = r.text("TK_Lakh");
        g.temporaryAddress = r.text("TK_Tarthely");
        g.employmentStartDate = r.date("TK_mkezd");
        g.workplace = r.text("TK_Mh");
        g.occupation = r.text("TK_fogl");
        g.phone = r.text("TK_tel");
        g.email = r.text("TK_email");
        g.gyesWorkHours = r.number("TK_gyesmidő");
        g.gyesSince = r.date("TK_gyesóta");
        g.otherDateFrom = r.date("TK_egytól");
        g.notes = r.text("TK_egyéb");
        g.actsInAgreement = truthOf(r.at("TK_Megall"));
        guardians[*child].push_back(std::move(g));
    }
    // Keeps one enrollment row per child. insert overwrites, so when a TF_ID is repeated the last
    // row wins. The pointers stay valid because root is not changed while the function runs.
    QHash<qint64, const ordered_json*> enrollments;
    for (const ordered_json* raw : rowsOf(root, "enrollments"))
        if (const auto key = RowView{*raw}.number("TF_ID")) enrollments.insert(*key, raw);
    QHash<qint64, QStringList> childReasons;
    for (const ordered_json* raw : rowsOf(root, "child_reasons")) {
        const RowView r{*raw};
        const auto child = r.number("IN_GY_ID");
        const auto reason = r.number("IND_TIP");
        if (!child || !reason) continue;
        // A code that is not among the reasons leaves no trace: with codes 3 and 9 on a child and
        // only 3 known, the child gets one title.
        if (const auto it = reasons.constFind(*reason); it != reasons.constEnd()) childReasons[*child].push_back(*it);
    }
    QHash<qint64, std::vector<ImportedFee>> fees;
    for (const ordered_json* raw : rowsOf(root, "fees")) {
        const RowView r{*raw};
        const auto child = r.number("TD_GY_ID");
        if (!child) continue;
        // Missing amounts count as 0, while a missing date or exemption reason stays empty. The
        // values are given by position, so their order must follow that of ImportedFee.
        fees[*child].push_back({r.number("TD_ID"), r.number("Etkezes").value_or(0), r.number("Gondozas").value_or(0),
                                r.date("Gy_BFideje"), exemption(r, "Edij_ind"), exemption(r, "Gdij_ind")});
    }

    for (const ordered_json* raw : rowsOf(root, "children")) {
        const RowView r{*raw};
        const std::optional<QString> name = r.text("Gy_neve");
        if (!name) continue;
        const std::optional<qint64> number = r.number("Gy_ID");
        ImportedChildRecord c;
        c.legacyId = number;
        c.fullName = *name;
        c.birthName = r.text("Gy_szülNev");
        c.gender = r.text("Gy_neme");
        c.mothersName = r.text("Gy_Anyja");
        c.taj = r.text("Gy_TAJ");
        c.birthPlace = r.text("Gy_szülhely");
        c.birthDate = r.date("Gy_szülidő");
        c.postalCode = r.text("Gy_Irsz");
        c.city = r.text("Gy_Helység");
        c.street = r.text("Gy_Utca");
        c.houseNumber = r.text("Gy_Házszám");
        c.temporaryAddress = r.text("Gy_Tarthely");
        // A child without a citizenship is taken as "magyar"; the other columns of the child stay
        // empty when they are missing.
        c.citizenship = r.text("Gy_Államp").value_or(QStringLiteral("magyar"));
        c.residencePermitTitle = r.text("Gy_tartJogc");
        c.residencePermitNumber = r.text("Gy_JogOkiratSz");
        c.familySituation = r.text("Gy_család");
        c.chronicIllness = r.text("Gy_krbet");
        c.otherEnrollmentReason = r.text("Gy_FelvEgyebIndok");
        c.registeredDate = r.date("NyIdő");
        c.modifiedDate = r.date("MIdő");
        c.endDate = r.date("Gy_Vege");
        c.status = r.text("G_statusz");
        c.serviceType = r.text("Sz_tip");
        // The related tables are tied to the child only by this number. A child without one is
        // still imported, with its own columns and no enrollment, guardians, reasons or fees.
        if (number) {
            if (const auto e = enrollments.constFind(*number); e != enrollments.constEnd()) {
                const RowView er{**e};
                // Follows a choice column to the nursery's name. An empty column and a number with
                // no named nursery both give no value, so a dangling reference does not stop the
                // import.
                auto nursery = [&](const char* column) -> std::optional<QString> {
                    const auto id = er.number(column);
                    if (!id) return std::nullopt;
                    const auto it = nurseries.constFind(*id);
                    if (it == nurseries.constEnd()) return std::nullopt;
                    return *it;
                };
                c.plannedStartDate = er.date("TervF_Ido");
                c.plannedEndDate = er.date("TervVeg_ido");
                c.choice1NurseryName = nursery("VB1_ID");
                c.choice2NurseryName = nursery("VB2_ID");
                c.choice3NurseryName = nursery("VB3_ID");
                c.assignedNurseryName = nursery("VB_OK_ID");
            }
            // value() gives an empty list for a child that has no entry. It copies and leaves the
            // lookup intact, so two rows with the same Gy_ID both get the full lists.
            c.guardians = guardians.value(*number);
            c.reasonTitles = childReasons.value(*number);
            c.fees = fees.value(*number);
        }
        bundle.childRecords.push_back(std::move(c));
    }
    return bundle;
}

namespace {

// The most a tool may write before it is stopped: far beyond any nursery's register.
constexpr qint64 kMaxToolOutputBytes = 256LL * 1024 * 1024;

// Both exporters test finished together with exitCode, since the exit code of a crashed process
// says nothing about its work.
struct ToolRun {
    bool finished = false; // exited normally (not timed out, not crashed)
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// `onTimeout` gets the output so far, before the timeout failure is raised.
QCoro::Task<ToolRun> runTool(QString program, QStringList args, QProcessEnvironment env, QDeadlineTimer deadline,
                             std::function<void(const QByteArray&)> onTimeout = {}) {
    // Declared before the process, so that they outlive any signal its destructor emits.
    ToolRun run;
    bool overflow = false;
    QByteArray& out = run.out;
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    QProcess* p = process.get();
    // Output is collected as it arrives so that the cap applies while the tool is still writing.
    // The overflow flag keeps kill() to a single call, as the signal may come again with what is
    // left in the pipe.
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [p, &out, &overflow] {
        out += p->readAllStandardOutput();
        if (out.size() > kMaxToolOutputBytes && !overflow) {
            overflow = true;
            p->kill();
        }
    });
    process->start(program, args, QIODevice::ReadOnly);
    // Both waits draw on the same deadline, so time spent on starting is taken from the run. At
    // least 1 ms is passed on, because QProcess reads a negative limit as waiting forever.
    const bool started = co_await qCoro(*p).waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())));
    if (!started) {
        // A start that used up the time is reported as a timeout. Other failures to start, such as
        // a program that is not on the search path, name the program and the system's reason.
        if (deadline.hasExpired()) throw ImportReadError(timeoutMessage());
        throw AppError(QStringLiteral("A(z) %1 program nem indítható: %2").arg(program, p->errorString()));
    }
    const bool done = co_await qCoro(*p).waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())));
    if (!done) {
        // The pipe is drained before the kill, so that onTimeout also sees lines no signal has
        // delivered yet; the PowerShell exporter looks for its ACCESS_PID line there. The killed
        // process gets up to 2 seconds to end before the callback runs.
        out += p->readAllStandardOutput();
        p->kill();
        p->waitForFinished(2000);
        if (onTimeout) onTimeout(out);
        throw ImportReadError(timeoutMessage());
    }
    // Takes what no signal has announced, then cuts the connections so that nothing more is added
    // to out while the result is handed over.
    out += p->readAllStandardOutput();
    QObject::disconnect(p, nullptr, p, nullptr);
    // A tool killed for writing too much also arrives here as ended. This test has to come before
    // the exit status, which would show only a crash and hide the cause.
    if (overflow) throw ImportReadError(accessReadFailureMessage(QStringLiteral("túl sok kiolvasott adat")));
    run.finished = p->exitStatus() == QProcess::NormalExit;
    run.exitCode = p->exitCode();
    run.err = QString::fromUtf8(p->readAllStandardError());
    co_return run;
}

// member is the key that bundleFromAccessExport looks up, and table is the name inside the
// database.
struct ExportTable {
    const char* member;
    const char* table;
    const char* sortKey; // empty: kept in file order
};
// Drives the mdbtools export and filters the table names that the PowerShell script reports. The
// script has its own list of queries, so a new table needs an entry here, a query there and a loop
// in the mapping.
constexpr ExportTable kExportTables[] = {
    {"nurseries", "00_Bolcsodek", "B_ID"},  {"reasons", "00_Indokok", "IN_ID"},
    {"children", "Gyermek_torzs", "Gy_ID"}, {"guardians", "TorvKepv_torzs", ""},
    {"enrollments", "Felvetel_torzs", ""},  {"child_reasons", "Indok_torzs", ""},
    {"fees", "Teritesdij_torzs", ""},
};

// One object per line; a bad line (a half-written last one too) ends the table with the rows
// before it, and `whole` tells whether every line was read.
ordered_json parseJsonLines(const QByteArray& out, bool* whole) {
    ordered_json rows = ordered_json::array();
    *whole = true;
    for (const QByteArray& line : out.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        // The last two arguments give no callback and turn exceptions off, so bad text yields a
        // discarded value, tested below, instead of a throw that would lose the rows already read.
        ordered_json row = ordered_json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
        if (row.is_discarded() || !row.is_object()) {
            *whole = false;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives the mdbtools rows the order that the script gets from ORDER BY, so the preview lists
// records alike on both ways. Ids are compared as numbers: 12, none, 3 comes out as none, 3, 12,
// where text order would put 12 before 3.
void sortById(ordered_json& rows, const char* key) {
    auto idOf = [key](const ordered_json& row) -> std::optional<qint64> {
        const auto it = row.find(key);
        if (it == row.end()) return std::nullopt;
        return cleanInt(toSource(*it));
    };
    std::vector<std::pair<std::optional<qint64>, ordered_json>> keyed;
    keyed.reserve(rows.size());
    // std::move only makes a reference here. The row is emptied inside emplace_back, after idOf
    // has read its id.
    for (ordered_json& r : rows) keyed.emplace_back(idOf(r), std::move(r));
    // Missing ids first (nullopt orders before every value), equal ids keep their order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows = ordered_json::array();
    for (auto& [id, r] : keyed) rows.push_back(std::move(r));
}

} // namespace

QCoro::Task<AccessExport> MdbToolsExporter::exportTables(QString path, std::chrono::milliseconds limit) {
    // One deadline covers the listing and up to seven table runs, each getting what is left. With
    // a limit of 120 seconds and 20 spent on the first runs, the next may take at most 100.
    const QDeadlineTimer deadline(limit.count());
    const QString file = QFileInfo(path).absoluteFilePath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList listArgs{QStringLiteral("-1"), file};
    const ToolRun listed = co_await runTool(QStringLiteral("mdb-tables"), listArgs, env, deadline);
    QStringList tables;
    for (const QByteArray& line : listed.out.split('\n'))
        if (const QString t = QString::fromUtf8(line).trimmed(); !t.isEmpty()) tables.push_back(t);
    // An empty list counts as failure even with exit code 0, since otherwise a file in which no
    // table was found would give an empty preview without a word.
    if (!listed.finished || listed.exitCode != 0 || tables.isEmpty())
        throw ImportReadError(accessReadFailureMessage(listed.err));

    // The legacy program wrote its texts in the Central European code page.
    env.insert(QStringLiteral("MDB_JET3_CHARSET"), QStringLiteral("CP1250"));
    AccessExport result{ordered_json::object(), {}};
    for (const ExportTable& t : kExportTables) {
        // A table that the database does not have keeps this empty array. It is not reported as
        // incomplete, because nothing in it was cut short.
        ordered_json rows = ordered_json::array();
        const QString table = QString::fromLatin1(t.table);
        if (tables.contains(table)) {
            // -D and -T set the same pattern for dates and for dates with a time, so both arrive
            // like 2024-05-12, the form that the script writes as well.
            const QStringList args{QStringLiteral("-D"),
                                   QStringLiteral("%Y-%m-%d"),
                                   QStringLiteral("-T"),
                                   QStringLiteral("%Y-%m-%d"),
                                   file,
                                   table};
            const ToolRun run = co_await runTool(QStringLiteral("mdb-json"), args, env, deadline);
            // A run that fails or breaks off keeps the rows it wrote, and the preview says so.
            bool whole = true;
            rows = parseJsonLines(run.out, &whole);
            if (!whole || !run.finished || run.exitCode != 0) result.incompleteTables.push_back(table);
            // An empty sort key starts with its terminating zero, so the test is false for the
            // four tables kept in file order.
            if (*t.sortKey) sortById(rows, t.sortKey);
        }
        result.root[t.member] = std::move(rows);
    }
    co_return result;
}

namespace {

// Constant: both paths arrive in environment variables, so no file name can become code.
const char* const kExportScript = R"PS($ErrorActionPreference = 'Stop'
$source = $env:NIDORA_ACCDB_SOURCE
$target = $env:NIDORA_ACCDB_TARGET
function Read-ComTable($db, $table, $sql) {
  $rows = New-Object System.Collections.ArrayList
  $rs = $null
  try {
    $rs = $db.OpenRecordset($sql)
    while (-not $rs.EOF) {
      $row = [ordered]@{}
      for ($i = 0; $i -lt $rs.Fields.Count; $i++) {
        $f = $rs.Fields.Item($i)
        $v = $f.Value
        if ($null -eq $v -or $v -is [System.DBNull]) { $v = $null }
        elseif ($v -is [datetime]) { $v = $v.ToString('yyyy-MM-dd') }
        $row[$f.Name] = $v
      }
      [void]$rows.Add($row)
      $rs.MoveNext()
    }
  } catch {
    $exists = $null -ne $rs
    if (-not $exists) { try { $null = $db.TableDefs.Item($table); $exists = $true } catch {} }
    if ($exists) { [Console]::Out.WriteLine('INCOMPLETE_TABLE=' + $table); [Console]::Out.Flush() }
  } finally {
    if ($null -ne $rs) { try { $rs.Close() } catch {} }
  }
  return ,$rows.ToArray()
}
$access = $null
try {
  $access = New-Object -ComObject Access.Application
  try {
    $hwnd = $access.hWndAccessApp()
    $proc = Get-Process -Name MSACCESS -ErrorAction SilentlyContinue | Where-Object { $_.MainWindowHandle -eq $hwnd } | Select-Object -First 1
    if ($null -eq $proc) { $proc = Get-Process -Name MSACCESS -ErrorAction SilentlyContinue | Sort-Object StartTime -Descending | Select-Object -First 1 }
    if ($null -ne $proc) { [Console]::Out.WriteLine('ACCESS_PID=' + $proc.Id); [Console]::Out.Flush() }
  } catch {}
  $access.Visible = $false
  $access.AutomationSecurity = 3
  $access.OpenCurrentDatabase($source, $false)
  $db = $access.CurrentDb()
  $export = [ordered]@{
    nurseries = Read-ComTable $db '00_Bolcsodek' 'SELECT * FROM 00_Bolcsodek ORDER BY B_ID'
    reasons = Read-ComTable $db '00_Indokok' 'SELECT * FROM 00_Indokok ORDER BY IN_ID'
    children = Read-ComTable $db 'Gyermek_torzs' 'SELECT * FROM Gyermek_torzs ORDER BY Gy_ID'
    guardians = Read-ComTable $db 'TorvKepv_torzs' 'SELECT * FROM TorvKepv_torzs'
    enrollments = Read-ComTable $db 'Felvetel_torzs' 'SELECT * FROM Felvetel_torzs'
    child_reasons = Read-ComTable $db 'Indok_torzs' 'SELECT * FROM Indok_torzs'
    fees = Read-ComTable $db 'Teritesdij_torzs' 'SELECT * FROM Teritesdij_torzs'
  }
  $json = ConvertTo-Json -InputObject $export -Depth 6 -Compress
  [System.IO.File]::WriteAllText($target, $json, (New-Object System.Text.UTF8Encoding($false)))
} finally {
  if ($null -ne $access) {
    try { $access.CloseCurrentDatabase() } catch {}
    try { $access.Quit() } catch {}
    try { [void][System.Runtime.InteropServices.Marshal]::ReleaseComObject($access) } catch {}
  }
}
)PS";

} // namespace

// The script answers on two channels: the JSON goes to the target file, while standard output
// carries the ACCESS_PID= and INCOMPLETE_TABLE= lines. exportTables cuts these markers off by
// length, so a change to one must be made on both sides.
QString PowerShellAccessExporter::script() {
    return QString::fromUtf8(kExportScript);
}

// PowerShell's -EncodedCommand takes this form, which spares the script any quoting on the command
// line. The low byte goes first whatever the machine's own byte order: the opening "$Er" becomes
// 24 00 45 00 72 00, in Base64 "JABFAHIA".
QString PowerShellAccessExporter::encodedCommand() {
    const QString text = script();
    QByteArray utf16le;
    utf16le.reserve(text.size() * 2);
    for (QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    return QString::fromLatin1(utf16le.toBase64());
}

// A system folder C:\Windows\System32 gives
// C:/Windows/System32/WindowsPowerShell/v1.0/powershell.exe. The full path keeps the search path
// from choosing another program of that name.
QString PowerShellAccessExporter::defaultProgram() {
    const QString folder = QString::fromStdString(platform::systemFolder());
    if (folder.isEmpty()) return {};
    return QDir(QDir::fromNativeSeparators(folder)).filePath(QStringLiteral("WindowsPowerShell/v1.0/powershell.exe"));
}

QCoro::Task<AccessExport> PowerShellAccessExporter::exportTables(QString path, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit.count());
    // Tested before any file or process exists, so there is nothing to clean up on this way out.
    if (program_.isEmpty()) throw AppError(QStringLiteral("A Windows PowerShell nem található a rendszermappában."));
    // The random part of the name keeps two readings at the same time from writing to one file.
    const QString target = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("nidora_accdb_") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json"));
    // Deleted however the reading ends.
    struct Remove {
        QString path;
        // If the script never got as far as writing the file, remove() just returns false.
        ~Remove() { QFile::remove(path); }
    } remove{target};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Made absolute so that the path does not depend on the working folder of the process that
    // opens it.
    env.insert(QStringLiteral("NIDORA_ACCDB_SOURCE"), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    env.insert(QStringLiteral("NIDORA_ACCDB_TARGET"), QDir::toNativeSeparators(target));
    const QStringList args{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                           QStringLiteral("-EncodedCommand"), encodedCommand()};
    // On expiry Access is ended too: it outlives the ended PowerShell otherwise.
    auto endAccess = [](const QByteArray& out) {
        for (const QByteArray& line : out.split('\n')) {
            const QByteArray t = line.trimmed();
            if (!t.startsWith("ACCESS_PID=")) continue;
            bool ok = false;
            // 11 is the length of "ACCESS_PID=". From "ACCESS_PID=4312" the number 4312 is left,
            // and text that is no number ends nothing. The script flushes this line before it
            // opens the database, so it is normally there even when the reading hangs.
            const qlonglong pid = t.mid(11).toLongLong(&ok);
            if (ok) platform::endProcessById(pid);
        }
    };
    const ToolRun run = co_await runTool(program_, args, env, deadline, endAccess);
    QFile file(target);
    // The script writes the file as its last step after the tables, so a missing file means the
    // export did not get through, whatever the exit code says.
    if (!run.finished || run.exitCode != 0 || !file.exists()) throw ImportReadError(accessReadFailureMessage(run.err));
    // The cap in runTool sees only standard output. The JSON goes through a file, so its size is
    // checked here, before it is read into memory.
    if (file.size() > kMaxToolOutputBytes)
        throw ImportReadError(accessReadFailureMessage(QStringLiteral("túl sok kiolvasott adat")));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Az Access adatbázis kiolvasott adatai nem olvashatók."));
    const QByteArray bytes = file.readAll();
    ordered_json root = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw AppError(QStringLiteral("Az Access adatbázis kiolvasott adatai hibásak."));
    // The script names each existing table it could not read to the end; only ours are taken.
    AccessExport result{std::move(root), {}};
    for (const QByteArray& line : run.out.split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.startsWith("INCOMPLETE_TABLE=")) continue;
        // 17 is the length of "INCOMPLETE_TABLE=".
        const QString table = QString::fromUtf8(t.mid(17));
        const bool known = std::any_of(std::begin(kExportTables), std::end(kExportTables),
                                       [&](const ExportTable& e) { return table == QLatin1String(e.table); });
        // A table reported twice gives one notice.
        if (known && !result.incompleteTables.contains(table)) result.incompleteTables.push_back(table);
    }
    co_return result;
}

QCoro::Task<ImportPreviewBundle> readAccessFile(QString path, QString fileName,
                                                std::unique_ptr<AccessExporter> exporter,
                                                std::chrono::milliseconds deadline) {
    // The coroutine owns the exporter through its parameter, so the exporter stays alive while the
    // reading is suspended.
    const AccessExport exported = co_await exporter->exportTables(path, deadline);
    ImportPreviewBundle bundle = bundleFromAccessExport(exported.root, fileName);
    QStringList notices;
    for (const QString& table : exported.incompleteTables) notices.push_back(incompleteTableNotice(table));
    // Notices about incomplete tables come before those of the mapping, as they concern the whole
    // preview.
    bundle.notices = notices + bundle.notices;
    co_return bundle;
}

} // namespace nidora::import
