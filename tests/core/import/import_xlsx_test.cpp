/*
 * Tests the Excel import on workbooks built from hand-written XML, so each oddity of the format
 * can be placed exactly. makeZip packs the entries, sheet wraps row markup in a worksheet, and the
 * bytes then go to readXlsxRows for the raw table or to ChildImportService::parseXlsxBytes for
 * finished child records. failureOf turns an exception into its text, which the last test compares
 * with the expected message.
 */
#include "core/import/child_import_service.h"
#include "core/import/import_errors.h"
#include "core/import/xlsx_reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <map>

using namespace nidora;
using namespace nidora::import;

namespace {

using Entries = std::vector<std::pair<std::string, QByteArray>>;

// A ZIP archive of the entries, in order, made with libzip.
QByteArray makeZip(const Entries& entries) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("a.zip").toUtf8();
    int error = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(z);
    for (const auto& [name, data] : entries) {
        // The final 0 leaves ownership with the caller: libzip keeps the pointer and reads it in
        // zip_close, so the entries must live until then.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromUtf8(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QByteArray sheet(const QByteArray& rows, const QByteArray& prefix = "") {
    // With prefix x the tags become x:worksheet and x:sheetData and the namespace is declared as
    // xmlns:x; without one it is the default namespace and the tags stay bare.
    const QByteArray p = prefix.isEmpty() ? "" : prefix + ":";
    const QByteArray ns = prefix.isEmpty() ? "xmlns" : "xmlns:" + prefix;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + "worksheet " + ns +
           "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + p + "sheetData>" + rows + "</" + p +
           "sheetData></" + p + "worksheet>";
}

// Cells refer to these strings by zero-based index. Index 1 is split into two formatted runs that
// must be joined to form the heading.
const QByteArray kShared = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<si><t>Gyermek neve</t></si><si><r><t>Szül</t></r><r><rPr/><t>etési "
                           "idő</t></r></si><si><t>Őri Űrsula</t></si></sst>";

QString failureOf(const QByteArray& bytes) {
    try {
        ChildImportService::parseXlsxBytes(bytes, "x.xlsx");
    } catch (...) {
        return importFailureText(std::current_exception());
    }
    // An empty text means no failure, so a case that wrongly succeeds cannot match an expected
    // message.
    return {};
}

} // namespace

TEST(ImportXlsx, ColumnReferences) {
    // Letters count in base 26 with A as 1, less one at the end: AA is 26 + 1 - 1 = 26, and XFD is
    // 24 * 676 + 6 * 26 + 4 - 1 = 16383, the last Excel column. The very long reference is capped
    // at 16384 instead of overflowing, and a reference without letters gives -1.
    const struct {
        const char* ref;
        int index;
    } cases[] = {{"A1", 0},  {"Z9", 25}, {"AA3", 26},     {"ab10", 27},
                 {"12", -1}, {"", -1},   {"XFD1", 16383}, {"ZZZZZZZZZZZZZZ1", 16384}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(excelRefToColIndex(QString::fromLatin1(c.ref)), c.index);
    }
}

TEST(ImportXlsx, CellsSharedInlineAndSerials) {
    // Column C is skipped and must appear as an empty cell. Row 4 has no cell references, so its
    // cells go by position. Row 3 is empty, and row 5 holds only a shared index out of range and a
    // blank; both vanish, leaving three rows.
    const QByteArray rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
        "<c r=\"D1\" t=\"inlineStr\"><is><t>Tervezett </t><r><t>kezdés</t></r></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><v>45000</v></c><c r=\"D2\"><v>45000.5</v></c></row>"
        "<row r=\"3\"/>"
        "<row r=\"4\"><c t=\"inlineStr\"><is><t>Kiss Anna</t></is></c><c><v>2024-05-12</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>99</v></c><c r=\"B5\"><v> </v></c></row>";
    const QByteArray plain = makeZip({{"xl/sharedStrings.xml", kShared}, {"xl/worksheets/sheet1.xml", sheet(rows)}});

    QByteArray prefixedRows = rows;
    // The character after the tag is part of each pattern, so r does not also catch row.
    for (const char* tag : {"row", "c", "v", "is", "t", "r"}) {
        prefixedRows.replace("<" + QByteArray(tag) + ">", "<x:" + QByteArray(tag) + ">");
        prefixedRows.replace("<" + QByteArray(tag) + " ", "<x:" + QByteArray(tag) + " ");
        prefixedRows.replace("</" + QByteArray(tag) + ">", "</x:" + QByteArray(tag) + ">");
        prefixedRows.replace("<" + QByteArray(tag) + "/>", "<x:" + QByteArray(tag) + "/>");
    }
    QByteArray prefixedShared = kShared;
    prefixedShared.replace("<sst xmlns=", "<x:sst xmlns:x=").replace("</sst>", "</x:sst>");
    for (const char* tag : {"si", "t", "r"}) {
        prefixedShared.replace("<" + QByteArray(tag) + ">", "<x:" + QByteArray(tag) + ">");
        prefixedShared.replace("</" + QByteArray(tag) + ">", "</x:" + QByteArray(tag) + ">");
    }
    prefixedShared.replace("<rPr/>", "<x:rPr/>");
    const QByteArray prefixed =
        makeZip({{"xl/sharedStrings.xml", prefixedShared}, {"xl/worksheets/sheet1.xml", sheet(prefixedRows, "x")}});
    // Only the second sheet's entry: it is read all the same.
    const QByteArray sheet2 = makeZip({{"xl/sharedStrings.xml", kShared}, {"xl/worksheets/sheet2.xml", sheet(rows)}});

    for (const auto& [name, bytes] : {std::pair{"plain", plain}, {"x: prefix", prefixed}, {"sheet2 only", sheet2}}) {
        SCOPED_TRACE(name);
        const std::vector<TabularRow> table = readXlsxRows(bytes);
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table[0].cells, QStringList({"Gyermek neve", "Születési idő", "", "Tervezett kezdés"}));
        EXPECT_EQ(table[1].cells, QStringList({"Őri Űrsula", "45000", "", "45000.5"}));
        EXPECT_EQ(table[2].cells, QStringList({"Kiss Anna", "2024-05-12"}));
        // The sheet's own row number survives although the empty row 3 was dropped.
        EXPECT_EQ(table[2].number, 4);
        const ImportPreviewBundle b = ChildImportService::parseXlsxBytes(bytes, "x.xlsx");
        EXPECT_EQ(b.sourceLabel, QString("Excel (.xlsx)"));
        ASSERT_EQ(b.childRecords.size(), 2u);
        // Serial 45000 is 2023-03-15, and the half day in 45000.5 is cut off. The raw table above
        // still holds the numbers as text.
        EXPECT_EQ(b.childRecords[0].birthDate, QString("2023-03-15"));
        EXPECT_EQ(b.childRecords[0].plannedStartDate, QString("2023-03-15"));
        EXPECT_EQ(b.childRecords[1].birthDate, QString("2024-05-12"));
    }
}

TEST(ImportXlsx, StructuralFailures) {
    Entries manyEntries;
    // The <= makes one entry more than the limit.
    for (int i = 0; i <= kMaxXlsxEntries; ++i) manyEntries.push_back({"e" + std::to_string(i), "x"});
    QByteArray wideRows;
    // Each row has one cell in the last column, so 150 short rows stand for 150 * 16384 =
    // 2,457,600 cells once padded.
    for (int r = 1; r <= 150; ++r)
        wideRows += "<row><c r=\"XFD" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    const QString tooLarge = "FormatException: Az .xlsx fájl túl nagy vagy gyanúsan tömörített, nem olvasható be.";
    const struct {
        const char* name;
        QByteArray bytes;
        QString failure;
    } cases[] = {
        {"no sheet", makeZip({{"xl/workbook.xml", "<workbook/>"}}),
         "FormatException: Nem található munkalap az .xlsx fájlban (xl/worksheets/sheet1.xml)."},
        {"header only",
         makeZip({{"xl/worksheets/sheet1.xml", sheet("<row><c t=\"inlineStr\"><is><t>Név</t></is></c></row>")}}),
         "FormatException: Az Excel fájl üres vagy csak fejlécet tartalmaz."},
        {"not a ZIP", QByteArray("Gyermek neve;TAJ\nKiss Anna;1\n"),
         "FormatException: Az .xlsx fájl sérült vagy nem Excel munkafüzet: nem ZIP-archívum"},
        {"zero bomb", makeZip({{"xl/worksheets/sheet1.xml", QByteArray(40 * 1024 * 1024, ' ')}}), tooLarge},
        {"too many entries", makeZip(manyEntries), tooLarge},
        {"rows padded to the last column", makeZip({{"xl/worksheets/sheet1.xml", sheet(wideRows)}}), tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.bytes).toStdString(), c.failure.toStdString());
    }
    // Only the start is compared, so the detail after the colon is left open.
    const QString broken = failureOf(makeZip({{"xl/worksheets/sheet1.xml", "<worksheet><row><c>"}}));
    EXPECT_TRUE(broken.startsWith("FormatException: Az .xlsx fájl sérült vagy nem Excel munkafüzet: "))
        << broken.toStdString();
}
