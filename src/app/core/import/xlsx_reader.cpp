/*
 * Turns the bytes of an .xlsx file into numbered rows of trimmed cell texts, taken from a single
 * worksheet. readXlsxRows opens an Archive over the bytes, inflates and parses the shared strings
 * first, because cells refer to them by index, and then streams through the sheet. Archive and
 * both parsers charge one Budget, which writes to the caller's tally, so inflated bytes and built
 * text count together. Damaged content or a passed cap throws ImportFormatError, and no rows are
 * returned.
 */
#include "core/import/xlsx_reader.h"

#include "core/import/import_errors.h"

#include <QXmlStreamReader>
#include <zip.h>

#include <map>
#include <memory>

namespace nidora::import {

namespace {

const QString kMainNamespace = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

ImportFormatError damaged(const QString& detail) {
    return ImportFormatError(QStringLiteral("Az .xlsx fájl sérült vagy nem Excel munkafüzet: ") + detail);
}
ImportFormatError tooLarge() {
    return ImportFormatError(QStringLiteral("Az .xlsx fájl túl nagy vagy gyanúsan tömörített, nem olvasható be."));
}

ImportFormatError cellTooLong(int rowNumber, int col) {
    return ImportFormatError(QStringLiteral("Túl hosszú cella az Excel fájl %1. sorában, a(z) %2 oszlopban "
                                            "(legfeljebb %3 karakter lehet).")
                                 .arg(rowNumber)
                                 .arg(excelColumnName(col))
                                 .arg(kMaxXlsxCellChars));
}

// Everything one reading inflates and builds, against one cap.
class Budget {
public:
    explicit Budget(ReadTally& tally) : tally_(tally) {}
    void charge(qint64 bytes) {
        tally_.bytes += bytes;
        if (tally_.bytes > kMaxXlsxReadBytes) throw tooLarge();
    }
    // Text costs 2 bytes a character on top of the inflated bytes it came from: 10 characters add
    // 20.
    void chargeText(qsizetype chars) { charge(qint64(chars) * qint64(sizeof(QChar))); }
    void countRow() { ++tally_.rows; }

private:
    ReadTally& tally_;
};

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Archive {
public:
    Archive(const QByteArray& bytes, Budget& budget) : budget_(budget) {
        // Shorter than an end-of-central-directory record: libzip would read it as an empty archive.
        if (bytes.size() < 22) throw damaged(QStringLiteral("nem ZIP-archívum"));
        zip_error_t error;
        zip_error_init(&error);
        // The 0 leaves the buffer with the caller and libzip reads it in place, so `bytes` must
        // outlive the Archive.
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            throw damaged(QStringLiteral("nem ZIP-archívum"));
        }
        archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        const int code = zip_error_code_zip(&error);
        const QString detail = code == ZIP_ER_NOZIP    ? QStringLiteral("nem ZIP-archívum")
                               : code == ZIP_ER_INCONS ? QStringLiteral("ellentmondásos tartalomjegyzék")
                                                       : QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (!archive_) {
            // An archive that opened owns the source; after a failed open it is still ours to
            // free.
            zip_source_free(source);
            throw damaged(detail);
        }
        const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
        if (n < 0) throw damaged(QStringLiteral("olvashatatlan tartalomjegyzék"));
        if (n > kMaxXlsxEntries) throw tooLarge();
        entries_ = n;
    }

    zip_int64_t entries() const { return entries_; }
    QString nameAt(zip_int64_t i) const {
        const char* name = zip_get_name(archive_.get(), zip_uint64_t(i), 0);
        return name ? QString::fromUtf8(name) : QString();
    }
    zip_int64_t locate(const char* name) const { return zip_name_locate(archive_.get(), name, 0); }

    // The entry inflated, counting what is really produced against the caps.
    QByteArray read(zip_int64_t index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) != 0)
            throw damaged(QStringLiteral("olvashatatlan bejegyzés"));
        const qint64 compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
        // An entry may grow to a fixed multiple of its compressed size. Small entries get the
        // floor instead, as does one whose compressed size the directory does not give.
        const qint64 allowance = std::max(compressed * kMaxXlsxRatio, kXlsxRatioFloorBytes);
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
        if (!file) throw damaged(QString::fromUtf8(zip_strerror(archive_.get())));
        QByteArray out;
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
            if (n < 0) throw damaged(QString::fromUtf8(zip_file_strerror(file.get())));
            if (n == 0) break;
            // Both checks run on each chunk before the append, so an entry is stopped at most 64
            // KB past its allowance, whatever inflated size the directory states.
            budget_.charge(n);
            if (out.size() + n > allowance) throw tooLarge();
            out.append(chunk, qsizetype(n));
        }
        return out;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> archive_;
    zip_int64_t entries_ = 0;
    Budget& budget_;
};

// SpreadsheetML elements by local name, prefixed (x:row) or not.
bool isElement(const QXmlStreamReader& xml, QStringView localName) {
    if (xml.name() != localName) return false;
    const QStringView ns = xml.namespaceUri();
    return ns.isEmpty() || ns == kMainNamespace;
}

// QXmlStreamReader's atEnd() is also true after an error, so a parsing loop ends the same way on a
// broken part as on a whole one; this call after the loop tells them apart.
void failOnXmlError(const QXmlStreamReader& xml, const QString& part) {
    if (xml.hasError())
        throw damaged(
            QStringLiteral("%1 (%2. sor): %3").arg(part, QString::number(xml.lineNumber()), xml.errorString()));
}

// Each string trimmed once here, so that every cell referring to it shares the one copy.
QStringList readSharedStrings(const QByteArray& bytes, Budget& budget) {
    QStringList strings;
    QXmlStreamReader xml(bytes);
    // One si is one string and may hold several t runs, which are joined: "An" and "na" give
    // "Anna". Text outside a t, such as indentation, is ignored.
    int siDepth = 0, tDepth = 0;
    QString current;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (isElement(xml, u"si")) {
                if (siDepth++ == 0) current.clear();
            } else if (siDepth > 0 && isElement(xml, u"t")) {
                ++tDepth;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (isElement(xml, u"si") && siDepth > 0) {
                // An si without text still adds an empty string, as leaving it out would shift the
                // index of all later ones.
                if (--siDepth == 0) {
                    QString text = std::move(current).trimmed();
                    text.squeeze();
                    budget.charge(qint64(sizeof(QString)));
                    strings.push_back(std::move(text));
                    current = QString();
                }
            } else if (isElement(xml, u"t") && tDepth > 0) {
                --tDepth;
            }
            break;
        case QXmlStreamReader::Characters:
            if (tDepth > 0) {
                budget.chargeText(xml.text().size());
                current += xml.text();
            }
            break;
        default:
            break;
        }
    }
    failOnXmlError(xml, QStringLiteral("xl/sharedStrings.xml"));
    return strings;
}

// Nests three loops over one reader: rows, the cells of a row, the content of a cell. Each inner
// loop reads past its element's end tag before the outer one goes on. Rows without text are
// dropped but still count in the numbering.
std::vector<TabularRow> readSheet(const QByteArray& bytes, const QStringList& shared, const QString& part,
                                  Budget& budget) {
    std::vector<TabularRow> rows;
    QXmlStreamReader xml(bytes);
    qint64 cells = 0;
    int lastRowNumber = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || !isElement(xml, u"row")) continue;
        bool numbered = false;
        const int r = xml.attributes().value(QStringLiteral("r")).toInt(&numbered);
        // A row without a usable number follows the one before: after r="5" comes 6.
        const int rowNumber = numbered && r > 0 ? r : lastRowNumber + 1;
        lastRowNumber = rowNumber;
        std::map<int, QString> values;
        int largest = -1;
        // The cells of this row, up to its end tag.
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && isElement(xml, u"row")) break;
            if (token != QXmlStreamReader::StartElement || !isElement(xml, u"c")) continue;
            const QXmlStreamAttributes attrs = xml.attributes();
            int col = excelRefToColIndex(attrs.value(QStringLiteral("r")));
            // A cell without a usable reference goes right after the rightmost one so far: after C
            // it lands in D, and at the start of a row in A.
            if (col < 0) col = largest + 1;
            const QString type = attrs.value(QStringLiteral("t")).toString();
            QString v, inlineText;
            bool haveV = false;
            // `depth` is 1 inside the c element itself, so a v counts at depth 2, as a direct
            // child, and just the first one. A t counts at any depth, since inline text may sit in
            // nested runs.
            int depth = 1, vDepth = 0, tDepth = 0;
            while (depth > 0 && !xml.atEnd()) {
                switch (xml.readNext()) {
                case QXmlStreamReader::StartElement:
                    ++depth;
                    if (depth == 2 && !haveV && isElement(xml, u"v"))
                        vDepth = depth;
                    else if (isElement(xml, u"t"))
                        ++tDepth;
                    break;
                case QXmlStreamReader::EndElement:
                    if (vDepth == depth) {
                        vDepth = 0;
                        haveV = true;
                    } else if (tDepth > 0 && isElement(xml, u"t")) {
                        --tDepth;
                    }
                    --depth;
                    break;
                case QXmlStreamReader::Characters:
                    if (vDepth) {
                        budget.chargeText(xml.text().size());
                        v += xml.text();
                    } else if (tDepth > 0) {
                        budget.chargeText(xml.text().size());
                        inlineText += xml.text();
                    }
                    break;
                default:
                    break;
                }
            }
            if (col > kMaxXlsxColumn) continue; // beyond the last column a workbook can have
            QString value;
            if (type == QLatin1String("s")) {
                bool ok = false;
                // An index that is no number or points past the list leaves the cell empty instead
                // of failing the file.
                const qint64 index = v.trimmed().toLongLong(&ok);
                if (ok && index >= 0 && index < shared.size()) {
                    value = shared[index]; // trimmed already; shared, not copied
                    // Charged in full although it is shared, so a long string costs its length
                    // again in each cell that uses it.
                    budget.chargeText(value.size());
                }
            } else {
                // Other types keep the stored text of v: a boolean stays "1" or "0", and a date
                // kept as a number stays that number.
                value = (type == QLatin1String("inlineStr") ? std::move(inlineText) : std::move(v)).trimmed();
            }
            if (value.size() > kMaxXlsxCellChars) throw cellTooLong(rowNumber, col);
            values[col] = std::move(value);
            largest = std::max(largest, col);
        }
        failOnXmlError(xml, part);
        if (values.empty()) continue;
        bool allEmpty = true;
        for (const auto& [c, text] : values)
            if (!text.isEmpty()) allEmpty = false;
        if (allEmpty) continue;
        // Counts the width up to the last cell and not the filled cells, since the row gets a slot
        // for each: a lone cell in Z makes 26. This and the charge come before the resize, so a
        // refused row is never allocated.
        cells += largest + 1;
        if (cells > kMaxXlsxCells) throw tooLarge();
        budget.charge(qint64(largest + 1) * qint64(sizeof(QString)));
        budget.countRow();
        TabularRow row;
        row.number = rowNumber;
        row.cells.resize(largest + 1);
        for (auto& [c, text] : values) row.cells[c] = std::move(text);
        rows.push_back(std::move(row));
    }
    failOnXmlError(xml, part);
    return rows;
}

} // namespace

// Reads the letters as a base-26 number with A as 1 and stops at the first other character: "BC12"
// gives 2 * 26 + 3 = 55, so index 54. Small letters count as capitals, and a reference without
// leading letters gives -1.
int excelRefToColIndex(QStringView ref) {
    qint64 index = 0;
    qsizetype letters = 0;
    for (QChar ch : ref) {
        const char16_t u = ch.toUpper().unicode();
        if (u < u'A' || u > u'Z') break;
        index = index * 26 + (u - u'A' + 1);
        ++letters;
        // Stops before a long run of letters can overflow; the result is one past the last column,
        // which readSheet drops.
        if (index > kMaxXlsxColumn + 1) return kMaxXlsxColumn + 1;
    }
    if (letters == 0) return -1;
    return int(index - 1);
}

QString excelColumnName(int index) {
    QString name;
    // There is no zero digit, hence the n - 1 at each step: index 54 starts with n = 55 and gives
    // C (54 % 26 = 2), then n = 2 gives B, and the name is "BC".
    for (int n = index + 1; n > 0; n = (n - 1) / 26) name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

std::vector<TabularRow> readXlsxRows(const QByteArray& bytes, ReadTally* tally) {
    ReadTally own;
    Budget budget(tally ? *tally : own);
    Archive archive(bytes, budget);
    QStringList shared;
    if (const zip_int64_t s = archive.locate("xl/sharedStrings.xml"); s >= 0)
        shared = readSharedStrings(archive.read(s), budget);
    zip_int64_t sheet = archive.locate("xl/worksheets/sheet1.xml");
    // Without a sheet1.xml the first entry in archive order that is named like a sheet is taken.
    if (sheet < 0)
        for (zip_int64_t i = 0; i < archive.entries(); ++i) {
            const QString name = archive.nameAt(i);
            if (name.startsWith(QLatin1String("xl/worksheets/sheet")) && name.endsWith(QLatin1String(".xml"))) {
                sheet = i;
                break;
            }
        }
    if (sheet < 0)
        throw ImportFormatError(QStringLiteral("Nem található munkalap az .xlsx fájlban (xl/worksheets/sheet1.xml)."));
    std::vector<TabularRow> rows = readSheet(archive.read(sheet), shared, archive.nameAt(sheet), budget);
    // The header needs at least one row below it; blank rows do not count, since readSheet has
    // dropped them.
    if (rows.size() < 2) throw ImportFormatError(QStringLiteral("Az Excel fájl üres vagy csak fejlécet tartalmaz."));
    return rows;
}

} // namespace nidora::import
