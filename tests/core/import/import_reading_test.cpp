/*
 * Checks the reading half of the import, from raw bytes to an ImportPreviewBundle, without writing
 * to a database. Tests of file handling go through FileFixture and parseFile, which picks a reader
 * by extension; the others call parseCsvBytes directly or exercise a single stage, such as
 * decodeBestEffortText, readCsvRows, cleanStr, cleanInt or normalizeDate. Expected failures are
 * compared as the text importFailureText makes of the caught exception, while rows or cells that
 * can be passed over show up as notices in the bundle. Messages, column names and default values
 * are pinned literally in Hungarian, so rewording them means editing these tables.
 */
#include "core/import/child_import_service.h"
#include "core/import/csv_reader.h"
#include "core/import/import_errors.h"
#include "core/import/import_mapping.h"
#include "core/utils/taj_validator.h"
#include "support/async_test.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::import;
using namespace nidora::test;

namespace {

// Keeps an absent value apart from an empty string and printable in a failure message.
std::string str(const std::optional<QString>& v) {
    return v ? v->toStdString() : std::string("<absent>");
}

// Writes `bytes` as `name` in a temporary folder and reads it through parseFile.
struct FileFixture {
    QTemporaryDir dir;
    // f is closed when it goes out of scope, so the bytes are on disk before anyone opens the
    // returned path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    ImportPreviewBundle parse(const QString& name, const QByteArray& bytes) {
        // name is both the reported file name and the name on disk; its extension decides how the
        // bytes are read.
        return runSync(ChildImportService::parseFile(name, write(name, bytes)));
    }
    // The failure's text as the import tab shows it; empty when the reading succeeds.
    QString failure(const QString& name, const QByteArray& bytes) {
        try {
            parse(name, bytes);
        } catch (...) {
            return importFailureText(std::current_exception());
        }
        return {};
    }
};

const QByteArray kMinimalCsv = QByteArray("Gyermek neve;TAJ\r\nKiss Ödön;123 456 788\r\n");

} // namespace

// The bytes are the same in each case, so the name alone decides the outcome. A .txt file is read
// as CSV although the message does not list it, and a name without an extension is reported as a
// bare dot.
TEST(ImportDispatch, ExtensionPicksTheReaderCaseInsensitively) {
    FileFixture files;
    const struct {
        const char* name;
        const char* failure; // empty: read as CSV
    } cases[] = {
        {"lista.CSV", ""},
        {"lista.txt", ""},
        {"adatok.json",
         "FormatException: Nem támogatott fájlformátum: .json (támogatott: accdb, mdb, xlsx, csv, sqlite, db)"},
        {"adatok", "FormatException: Nem támogatott fájlformátum: . (támogatott: accdb, mdb, xlsx, csv, sqlite, db)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(files.failure(name, kMinimalCsv).toStdString(), std::string(c.failure));
        if (!*c.failure) {
            const ImportPreviewBundle b = files.parse(name, kMinimalCsv);
            EXPECT_EQ(b.sourceLabel, QString("CSV"));
            EXPECT_EQ(b.fileName, name);
            ASSERT_EQ(b.childRecords.size(), 1u);
            EXPECT_EQ(b.childRecords[0].fullName, QString("Kiss Ödön"));
        }
    }
}

TEST(ImportDispatch, OversizedFileIsRefusedUnread) {
    FileFixture files;
    const QString path = files.write("nagy.csv", kMinimalCsv);
    QFile f(path);
    // One byte past the limit is the smallest size that must be refused. The file still begins
    // with a valid CSV, so a reader that ignored the size would not report this message.
    ASSERT_TRUE(f.resize(kMaxImportFileBytes + 1)); // sparse: costs no disk
    try {
        runSync(ChildImportService::parseFile("nagy.csv", path));
        // FAIL records the failure and returns without throwing, so the handler below sees just
        // what parseFile threw.
        FAIL() << "an oversized file was read";
    } catch (...) {
        EXPECT_EQ(importFailureText(std::current_exception()),
                  QString("A fájl túl nagy az importáláshoz (legfeljebb 64 MB)."));
    }
}

TEST(ImportCleaning, StringsAndIntegers) {
    // Each input goes through both cleaners. Text is trimmed, with no-break and em spaces treated
    // as blanks, and becomes absent when nothing is left; a whole double such as 7632.0 loses its
    // fraction. Numbers in text may use a decimal comma or point, and halves round away from zero,
    // so 12.5 gives 13 and -12.5 gives -13. Values beyond qint64, infinity and booleans give no
    // integer, though their text is kept.
    const struct {
        ImportSourceValue in;
        std::optional<QString> str;
        std::optional<qint64> integer;
    } cases[] = {
        {std::monostate{}, std::nullopt, std::nullopt},
        {QString("  Kiss\u00A0Anna\u2003 "), QString("Kiss Anna"), std::nullopt},
        {QString("\u00A0 \u2003"), std::nullopt, std::nullopt},
        {7632.0, QString("7632"), 7632},
        {0.1, QString("0.1"), 0},
        {12500.25, QString("12500.25"), 12500},
        {qint64(42), QString("42"), 42},
        {true, QString("true"), std::nullopt},
        {QString("12,6"), QString("12,6"), 13},
        {QString("12.5"), QString("12.5"), 13},
        {QString("-12.5"), QString("-12.5"), -13},
        {QString(" 17 "), QString("17"), 17},
        {QString("abc"), QString("abc"), std::nullopt},
        {QString("99999999999999999999"), QString("99999999999999999999"), std::nullopt},
        {QString("1e30"), QString("1e30"), std::nullopt},
        {1e30, QString("1e+30"), std::nullopt},
        {QString("inf"), QString("inf"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sourceText(c.in).toStdString());
        EXPECT_EQ(cleanStr(c.in), c.str);
        EXPECT_EQ(cleanInt(c.in), c.integer);
    }
}

TEST(ImportCleaning, Dates) {
    // Year-first dates are accepted with dots, dashes, blanks or a trailing time and come out
    // zero-padded. Plain numbers are spreadsheet day counts from 1899-12-30, so 45000 is
    // 2023-03-15 and the half day in 45000.5 is dropped; 20000 and 80000 fall outside the accepted
    // range. A day-or-month-first form is refused, not guessed, and the calendar is checked:
    // 2024-02-29 passes, 2023-02-30 does not.
    const struct {
        ImportSourceValue in;
        std::optional<QString> out;
    } cases[] = {
        {QString("2024. 5. 3."), QString("2024-05-03")},
        {QString("2024-5-3"), QString("2024-05-03")},
        {QString("2024.05.03"), QString("2024-05-03")},
        {QString("2024-05-03 10:30:00"), QString("2024-05-03")},
        {QString("45000"), QString("2023-03-15")},
        {45000.5, QString("2023-03-15")},
        {qint64(45000), QString("2023-03-15")},
        {QString("20000"), std::nullopt},
        {QString("80000"), std::nullopt},
        {QString("03/05/2024"), std::nullopt},
        {QString("2024-13-45"), std::nullopt},
        {QString("2023-02-30"), std::nullopt},
        {QString("2024-02-29"), QString("2024-02-29")},
        {QString("  "), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sourceText(c.in).toStdString());
        EXPECT_EQ(str(normalizeDate(c.in)), str(c.out));
    }
}

TEST(ImportMapping, HeaderLookup) {
    // Headers match regardless of case, accents and outer blanks. Exact matches must be tried
    // before partial ones, or "Szülő neve" would be taken for the child's name. A guardian without
    // a relationship column becomes édesanya. When "Képviselő jogcíme" is the sole guardian column
    // it supplies both values, which is why Nagy Péter appears as name and relationship.
    const struct {
        const char* header; // the header line, ";"-separated
        const char* row;
        const char* child;
        const char* guardian;     // empty: no guardian
        const char* relationship; // of the guardian
    } cases[] = {
        {"Név", "Kiss Anna", "Kiss Anna", "", ""},
        {"NÉV ", "Kiss Anna", "Kiss Anna", "", ""},
        {"nev", "Kiss Anna", "Kiss Anna", "", ""},
        // An exact match of an earlier alias beats a column standing before it.
        {"Név;Gyermek neve", "Rossz;Jó Gyermek", "Jó Gyermek", "", ""},
        // "Gyermek" matches exactly although "Szülő neve" contains "nev".
        {"Szülő neve;Gyermek", "Kiss Éva;Kiss Ábel", "Kiss Ábel", "Kiss Éva", "édesanya"},
        {"Gyermek neve;Képviselő jogcíme", "Kiss Ábel;Nagy Péter", "Kiss Ábel", "Nagy Péter", "Nagy Péter"},
        {"Gyermek neve;Törvényes képviselő;Jogcím", "Kiss Ábel;Kiss Béla;édesapa", "Kiss Ábel", "Kiss Béla", "édesapa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const QByteArray csv = QByteArray(c.header) + "\n" + c.row + "\n";
        const ImportPreviewBundle b = ChildImportService::parseCsvBytes(csv, "x.csv");
        ASSERT_EQ(b.childRecords.size(), 1u);
        const ImportedChildRecord& r = b.childRecords[0];
        EXPECT_EQ(r.fullName, QString::fromUtf8(c.child));
        if (!*c.guardian) {
            EXPECT_TRUE(r.guardians.empty());
            continue;
        }
        ASSERT_EQ(r.guardians.size(), 1u);
        EXPECT_EQ(r.guardians[0].fullName, QString::fromUtf8(c.guardian));
        EXPECT_EQ(r.guardians[0].relationship, QString::fromUtf8(c.relationship));
        EXPECT_TRUE(r.guardians[0].actsInAgreement);
    }
}

TEST(ImportMapping, MissingNameColumnFails) {
    try {
        ChildImportService::parseCsvBytes("TAJ;Város\n1;Pécs\n", "x.csv");
        FAIL();
    } catch (...) {
        EXPECT_EQ(importFailureText(std::current_exception()),
                  QString("FormatException: Nem található \"Gyermek neve\" (vagy \"Gy_neve\" / \"Név\") oszlop a "
                          "fejlécben."));
    }
}

TEST(ImportMapping, SkippedRowsAndBadDatesLeaveNumberedNotices) {
    const QByteArray csv = "Gyermek neve;Születési idő;Tervezett kezdés\n"
                           "Kiss Anna;2024-05-12;\n"
                           "\n"
                           "\xC2\xA0 ;2024-01-01;\n"
                           "Nagy Béla;2023-02-30;tavasszal\n"
                           "Tóth Ede\n";
    const ImportPreviewBundle b = ChildImportService::parseCsvBytes(csv, "x.csv");
    ASSERT_EQ(b.childRecords.size(), 3u);
    EXPECT_EQ(b.childRecords[1].birthDate, std::nullopt);
    EXPECT_EQ(b.childRecords[2].fullName, QString("Tóth Ede")); // a short row reaches no other column
    EXPECT_EQ(b.childRecords[2].status, QString("Várólistás"));
    EXPECT_EQ(b.childRecords[2].citizenship, QString("magyar"));
    EXPECT_EQ(b.notices, QStringList({
                             "4. sor: hiányzik a gyermek neve, a sor kimarad.",
                             "5. sor: a(z) „Születési idő” oszlop értéke („2023-02-30”) nem dátum, üresen marad.",
                             "5. sor: a(z) „Tervezett kezdés” oszlop értéke („tavasszal”) nem dátum, üresen marad.",
                         }));

    // Rows exist but none has a name. This gives an empty result, unlike a file with nothing after
    // its header, which throws.
    const ImportPreviewBundle empty = ChildImportService::parseCsvBytes("Gyermek neve;TAJ\n;1\n ;2\n", "x.csv");
    EXPECT_TRUE(empty.childRecords.empty());
}

TEST(ImportCsv, OneRegisterInThreeEncodingsReadsAlike) {
    // The letters ő and ű in both cases are the point of this text: Latin-1 lacks them, so a wrong
    // fallback decoding would change the names.
    const QString text = QStringLiteral("Gyermek neve;Anyja neve;Város\r\nŐri Űrsula;Kőműves Ágnes;Győr\r\n"
                                        "Szőke Ödön;Fürj Éva;Újfehértó\r\n");
    QProcess iconv;
    iconv.start("iconv", {"-f", "UTF-8", "-t", "WINDOWS-1250"});
    iconv.write(text.toUtf8());
    // iconv reads until end of input, so without closing the channel it would not finish and the
    // wait below would time out.
    iconv.closeWriteChannel();
    ASSERT_TRUE(iconv.waitForFinished());
    const QByteArray cp1250 = iconv.readAllStandardOutput();
    ASSERT_FALSE(cp1250.isEmpty());

    const ImportPreviewBundle expected = ChildImportService::parseCsvBytes(text.toUtf8(), "x.csv");
    ASSERT_EQ(expected.childRecords.size(), 2u);
    EXPECT_EQ(expected.childRecords[0].fullName, QString("Őri Űrsula"));
    EXPECT_EQ(expected.childRecords[1].city, QString("Újfehértó"));
    // Whole bundles are compared, so a leftover byte order mark in the first header or one wrongly
    // decoded letter in any field breaks equality.
    EXPECT_EQ(ChildImportService::parseCsvBytes("\xEF\xBB\xBF" + text.toUtf8(), "x.csv"), expected);
    EXPECT_EQ(ChildImportService::parseCsvBytes(cp1250, "x.csv"), expected);
}

TEST(ImportCsv, PerByteTableForNonUtf8) {
    // These bytes are not valid UTF-8, so the per-byte table applies. It is not plain
    // Windows-1250: D5, FB and 8A become Ő, ű and Š as there, but 80 and C8 keep their own code
    // points instead of becoming € and Č.
    const QByteArray bytes("\x80\xC8\xD5\xFB\x8A", 5);
    EXPECT_EQ(decodeBestEffortText(bytes), QString::fromUtf16(u"\u0080\u00C8ŐűŠ"));
    EXPECT_EQ(decodeBestEffortText("\xEF\xBB\xBF"), QString());
}

TEST(ImportCsv, SeparatorsQuotesAndLines) {
    // The separator is chosen from the header: four tabs beat three semicolons, but at three each
    // the semicolon wins. A quote that opens a field may carry it over line ends, which are stored
    // as \n even when the file has \r\n. A quote inside a field that began without one is dropped
    // and cannot reach past its line.
    const struct {
        const char* name;
        QByteArray csv;
        QList<QStringList> rows; // the records after the header
    } cases[] = {
        {"comma and semicolon: semicolon", "Gyermek neve;A,B\nX;1,2\n", {{"X", "1,2"}}},
        {"three tabs, three semicolons: semicolon", "Gyermek neve\ta;b\tc;d\te;f\nX\t1;2\n", {{"X\t1", "2"}}},
        {"four tabs, three semicolons: tab", "Gyermek neve\ta;b\tc;d\te;f\tg\nX\t1;2\n", {{"X", "1;2"}}},
        {"commas", "Gyermek neve,Város\n\"Kiss, Anna\",Pécs\n", {{"Kiss, Anna", "Pécs"}}},
        {"doubled quote and empty last field",
         "Gyermek neve;Megj;Z\n\"Kis \"\"Pötyi\"\" Anna\";x;\n",
         {{"Kis \"Pötyi\" Anna", "x", ""}}},
        {"multi-line cell",
         "Gyermek neve;Megj\n\"Kiss\r\nAnna\";\"első\n\nharmadik\"\nNagy Béla;x\n",
         {{"Kiss\nAnna", "első\n\nharmadik"}, {"Nagy Béla", "x"}}},
        {"quote opened mid-field ends at its line",
         "Gyermek neve;Megj\nKiss Anna;5\" hó\nNagy Béla;x\n",
         {{"Kiss Anna", "5 hó"}, {"Nagy Béla", "x"}}},
        {"CR only", "Gyermek neve;Megj\rA;1\rB;2", {{"A", "1"}, {"B", "2"}}},
        {"mixed line ends and blank lines", "Gyermek neve;Megj\r\n\r\n   \nA;1\n\rB;2\r\n", {{"A", "1"}, {"B", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TabularRow> rows = readCsvRows(decodeBestEffortText(c.csv));
        ASSERT_EQ(rows.size(), size_t(c.rows.size() + 1));
        // rows[0] is the header, hence the offset of one here and in the size check.
        for (qsizetype i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows[i + 1].cells, c.rows[i]);
    }
    // Records are numbered by the line they start on.
    const auto rows = readCsvRows("Gyermek neve;Megj\n\"A\nB\";1\n\nC;2\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[2].number, 5);
}

TEST(ImportCsv, AQuotedCellSpansLinesOnlyWhenItsRecordFitsTheHeader) {
    const struct {
        const char* name;
        QByteArray csv;
        QStringList names;
        QStringList cities;
        QStringList notices;
    } cases[] = {
        {"stray quote in a middle line; a real two-line cell after it",
         "Gyermek neve;Születési idő;Város\n"
         "Kiss Anna;2023-01-01;Pécs\n"
         "\"Nagy Béla;2023-02-02;Győr\n"
         "Tóth Ede;2023-03-03;Eger\n"
         "Szabó Éva;2023-04-04;\"Vác\n"
         "Deákvár\"\n"
         "Kovács Ádám;2023-05-05;Ózd\n",
         {"Kiss Anna", "\"Nagy Béla", "Tóth Ede", "Szabó Éva", "Kovács Ádám"},
         {"Pécs", "Győr", "Eger", "Vác\nDeákvár", "Ózd"},
         {"A 3. sorban kezdődő idézőjel az 5. sorig tartó mezőt nyitna, de így a sor cellaszáma eltérne a "
          "fejlécétől, ezért az idézőjel közönséges karakterként számít, a sorok pedig külön maradnak; "
          "ellenőrizd a fájlt.",
          "Az 5. sorban kezdődő idézőjeles mező a 6. sorig tart; ellenőrizd a fájlt."}},
        {"two-line address cell",
         "Gyermek neve;Város;Utca\r\nKiss Anna;Pécs;\"Fő utca 1.\r\nII. emelet\"\r\nNagy Béla;Győr;Kossuth u. 2.\r\n",
         {"Kiss Anna", "Nagy Béla"},
         {"Pécs", "Győr"},
         {"A 2. sorban kezdődő idézőjeles mező a 3. sorig tart; ellenőrizd a fájlt."}},
        {"quotes inside unquoted fields stay on their line",
         "Gyermek neve;Város;Megj\nKis \"Pötyi\" Anna;Pécs;5\" hó\nNagy Béla;Győr;\n",
         {"Kis Pötyi Anna", "Nagy Béla"},
         {"Pécs", "Győr"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportPreviewBundle b = ChildImportService::parseCsvBytes(c.csv, "x.csv");
        QStringList names;
        QStringList cities;
        for (const ImportedChildRecord& r : b.childRecords) {
            names << r.fullName;
            cities << r.city.value_or(QString());
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(cities, c.cities);
        EXPECT_EQ(b.notices, c.notices);
    }
}

TEST(ImportCsv, StructuralFailures) {
    const struct {
        QByteArray csv;
        const char* failure;
    } cases[] = {
        {"Gyermek neve;TAJ\r\n", "FormatException: A CSV fájl üres vagy csak fejlécet tartalmaz."},
        {"\n  \n", "FormatException: A CSV fájl üres vagy csak fejlécet tartalmaz."},
        {"", "FormatException: A CSV fájl üres vagy csak fejlécet tartalmaz."},
        {"Gyermek neve;Megj\nA;1\n\nB;\"nyitva\nmarad\n",
         "FormatException: A CSV fájl 4. sorában kezdődő idézőjeles mező nincs lezárva."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv.toStdString());
        try {
            ChildImportService::parseCsvBytes(c.csv, "x.csv");
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << "read without failure";
        } catch (...) {
            EXPECT_EQ(importFailureText(std::current_exception()).toStdString(), std::string(c.failure));
        }
    }
}

TEST(ImportSample, IsByteExactAndReadsBackAsOneFullChild) {
    const QByteArray sample = ChildImportService::buildSampleCsvBytes();
    EXPECT_TRUE(sample.startsWith("\xEF\xBB\xBFGyermek neve;Születési neve;Neme;"));
    EXPECT_TRUE(sample.endsWith(";Minta Katalin;édesanya;+36 30 123 4567;minta.katalin@example.com\r\n"));
    // Two line ends mean the header and one child, the last line being terminated as well. No cell
    // needs quoting.
    EXPECT_EQ(sample.count("\r\n"), 2);
    EXPECT_EQ(sample.count('"'), 0);

    FileFixture files;
    const ImportPreviewBundle b = files.parse("minta.csv", sample);
    ASSERT_EQ(b.childRecords.size(), 1u);
    EXPECT_TRUE(b.notices.isEmpty());
    const ImportedChildRecord& r = b.childRecords[0];
    // The comparison covers the whole record, so fields not set here must come back at their
    // defaults. A column added to the sample has to be added here too.
    ImportedChildRecord expected;
    expected.fullName = "Minta Bence";
    expected.birthName = "Minta Bence";
    expected.gender = "fiú";
    expected.mothersName = "Minta Katalin";
    expected.taj = "123 456 788";
    expected.birthPlace = "Pécs";
    expected.birthDate = "2024-05-12";
    expected.postalCode = "7632";
    expected.city = "Pécs";
    expected.street = "Fő utca";
    expected.houseNumber = "1";
    expected.temporaryAddress = "7632 Pécs, Fő utca 1.";
    expected.citizenship = "magyar";
    expected.status = "Várólistás";
    expected.registeredDate = "2026-09-01";
    expected.plannedStartDate = "2026-09-15";
    expected.assignedNurseryName = "Napsugár Bölcsőde";
    ImportedGuardian g;
    g.fullName = "Minta Katalin";
    g.relationship = "édesanya";
    g.phone = "+36 30 123 4567";
    g.email = "minta.katalin@example.com";
    g.actsInAgreement = true;
    expected.guardians = {g};
    EXPECT_EQ(r, expected);
    // The sample number fits the TAJ check rule: 3 × (1+3+5+7) + 7 × (2+4+6+8) = 188, which ends
    // in the ninth digit, 8.
    EXPECT_TRUE(TajValidator::isValidNonEmpty(*r.taj));
}
