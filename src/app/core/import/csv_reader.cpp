/*
 * Turns the raw bytes of a CSV file into numbered rows of trimmed cells. Decoding comes first;
 * readCsvRows then unifies the line ends, takes the separator from the first non-blank line and
 * calls readRecord again and again, each call starting where the previous record ended. The first
 * row kept is the header, and its cell count decides whether a later record that runs over several
 * lines is accepted or read again with its quotes confined to one line.
 */
#include "core/import/csv_reader.h"

#include "core/import/import_errors.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace nidora::import {

// The limit is written out in the sentence, so it has to change together with kMaxImportFileBytes.
QString fileTooLargeMessage() {
    return QStringLiteral("A fájl túl nagy az importáláshoz (legfeljebb 64 MB).");
}

QString decodeBestEffortText(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.size() >= 3 && view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
    // Stateless makes a sequence cut off at the end of the input count as an error too, instead of
    // waiting for more bytes. A single bad sequence anywhere discards this result, and all the
    // bytes are then mapped through the table below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;

    static const struct {
        unsigned char byte;
        char16_t letter;
    } cp1250[] = {
        {138, u'Š'}, {140, u'Ś'}, {141, u'Ť'}, {142, u'Ž'}, {143, u'Ź'}, {154, u'š'}, {156, u'ś'}, {157, u'ť'},
        {158, u'ž'}, {159, u'ź'}, {165, u'Ą'}, {175, u'Ż'}, {185, u'ą'}, {191, u'ż'}, {193, u'Á'}, {201, u'É'},
        {205, u'Í'}, {211, u'Ó'}, {213, u'Ő'}, {214, u'Ö'}, {218, u'Ú'}, {219, u'Ű'}, {220, u'Ü'}, {225, u'á'},
        {233, u'é'}, {237, u'í'}, {243, u'ó'}, {245, u'ő'}, {246, u'ö'}, {250, u'ú'}, {251, u'ű'}, {252, u'ü'},
    };
    // Starts as the identity, so byte 65 stays A, and then overrides the listed bytes: 245 becomes
    // ő rather than the õ of ISO 8859-1. Built once, on the first call that needs it.
    static const auto table = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = char16_t(i);
        for (const auto& e : cp1250) t[e.byte] = e.letter;
        return t;
    }();
    // One byte gives exactly one character, so the loop fills every position of the uninitialised
    // string.
    QString out(view.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < view.size(); ++i) d[i] = QChar(table[static_cast<unsigned char>(view[i])]);
    return out;
}

// With a semicolon as separator, a;"b;c""d" gives the two fields a and b;c"d: the quotes hide the
// inner semicolon and the doubled quote stands for one. A quote left open takes the rest of the
// line into its field.
QStringList splitCsvLine(const QString& line, QChar separator) {
    QStringList fields;
    QString buffer;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch == QLatin1Char('"')) {
            if (inQuotes) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    buffer += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                inQuotes = true;
            }
        } else if (ch == separator && !inQuotes) {
            fields.push_back(buffer.trimmed());
            buffer.clear();
        } else {
            buffer += ch;
        }
    }
    // No separator follows the last field, so it is added here; an empty line therefore gives one
    // empty field, not an empty list.
    fields.push_back(buffer.trimmed());
    return fields;
}

namespace {

// A tab has to outnumber both others, and a comma has to outnumber the semicolon. A tie between
// comma and semicolon, or a header with a single column, ends up as a semicolon.
QChar detectSeparator(const QString& firstLine) {
    const qsizetype tabs = firstLine.count(QLatin1Char('\t'));
    const qsizetype semicolons = firstLine.count(QLatin1Char(';'));
    const qsizetype commas = firstLine.count(QLatin1Char(','));
    if (tabs > semicolons && tabs > commas) return QLatin1Char('\t');
    if (commas > semicolons) return QLatin1Char(',');
    return QLatin1Char(';');
}

bool isBlank(QStringView line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

// One record read from its first line on.
struct CsvRecord {
    TabularRow row;
    qsizetype next = 0; // the first line after it
    // First and last line of each cell that ran across lines.
    std::vector<std::pair<int, int>> spans;
};

// Reads the record starting at `first`. A quote that opens a field runs across line breaks to its
// closing quote, unless `oneLine`: then a quote that would carry its cell into the next line is an
// ordinary character. A quote opened mid-field ends with its line either way.
CsvRecord readRecord(const QList<QStringView>& lines, qsizetype first, QChar separator, bool oneLine) {
    // Positions on the first line whose quote is read as an ordinary character.
    std::vector<qsizetype> literal;
    // Each pass reads the record from scratch. With `oneLine`, "abc;d first opens a quote at
    // position 0 that never closes; the position goes into `literal`, and the second pass gives
    // the cells "abc and d. Every repeat adds a new position, so the loop ends.
    for (;;) {
        CsvRecord record;
        record.row.number = int(first + 1);
        QString buffer;
        bool inQuotes = false;
        bool spanning = false; // the open quote began its field, so the field may span lines
        bool fieldStart = true;
        int quoteLine = 0;
        qsizetype quotePos = -1;
        qsizetype i = first;
        for (;;) {
            const QStringView line = lines[i];
            for (qsizetype k = 0; k < line.size(); ++k) {
                const QChar ch = line[k];
                if (ch == QLatin1Char('"') && i == first &&
                    std::find(literal.begin(), literal.end(), k) != literal.end()) {
                    buffer += ch;
                    fieldStart = false;
                } else if (ch == QLatin1Char('"')) {
                    if (inQuotes) {
                        if (k + 1 < line.size() && line[k + 1] == QLatin1Char('"')) {
                            buffer += QLatin1Char('"');
                            ++k;
                        } else {
                            inQuotes = false;
                            // Only a field that closes on a later line is noted; quotes that open
                            // and close on the same line need no notice.
                            if (spanning && quoteLine != int(i + 1)) record.spans.emplace_back(quoteLine, int(i + 1));
                            spanning = false;
                        }
                    } else {
                        inQuotes = true;
                        // True while the field holds nothing but white space, so a quote after
                        // leading blanks may still span lines, while the one in 5" may not.
                        spanning = fieldStart;
                        quoteLine = int(i + 1);
                        quotePos = k;
                    }
                    fieldStart = false;
                } else if (ch == separator && !inQuotes) {
                    record.row.cells.push_back(buffer.trimmed());
                    buffer.clear();
                    fieldStart = true;
                } else {
                    buffer += ch;
                    if (!ch.isSpace()) fieldStart = false;
                }
            }
            ++i;
            if (inQuotes && spanning && !oneLine) {
                if (i >= lines.size())
                    throw ImportFormatError(
                        QStringLiteral("A CSV fájl %1. sorában kezdődő idézőjeles mező nincs lezárva.").arg(quoteLine));
                // Puts back the line break that splitting the text removed, so the cell keeps its
                // own lines.
                buffer += QLatin1Char('\n');
                continue;
            }
            break;
        }
        if (inQuotes && spanning) {
            // Only on one line: read this quote as a character and the line again.
            literal.push_back(quotePos);
            continue;
        }
        record.row.cells.push_back(buffer.trimmed());
        record.next = i;
        return record;
    }
}

// "a" or "az" before a number, as it is read aloud: az 1., az 5., az 50., az 1000., a 10.
QString articleBefore(int number) {
    // `top` becomes the leading group of up to three digits and `lead` its first digit. 1500 gives
    // top 1, hence "az"; 52 gives lead 5, also "az"; 10 gives top 10 and lead 1, hence "a". That
    // is why 1 is tested on the whole group and 5 on the digit.
    int top = number;
    while (top >= 1000) top /= 1000;
    int lead = top;
    while (lead >= 10) lead /= 10;
    return top == 1 || lead == 5 ? QStringLiteral("az") : QStringLiteral("a");
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

std::vector<TabularRow> readCsvRows(const QString& input, QStringList* notices) {
    QString text = input;
    // CR LF has to go first: replacing the lone CR before it would make two breaks of one and
    // shift the row numbers.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The lines are views into `text`, which must stay alive and unchanged until the last record
    // is read.
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    auto notice = [notices](const QString& line) {
        if (notices) notices->push_back(line);
    };

    std::vector<TabularRow> rows;
    QChar separator;
    bool separatorKnown = false;
    qsizetype i = 0;
    while (i < lines.size()) {
        // Blank lines between records give no row but still advance `i`, so row numbers match the
        // file. Blank lines inside a quoted field never get here, as readRecord consumes them.
        if (isBlank(lines[i])) {
            ++i;
            continue;
        }
        if (!separatorKnown) {
            separator = detectSeparator(lines[i].toString());
            separatorKnown = true;
        }
        CsvRecord record = readRecord(lines, i, separator, false);
        // A stray quote would swallow the lines up to the next quote: a record that spans lines is
        // kept only when it has the header's cells.
        if (!record.spans.empty() && !rows.empty() && record.row.cells.size() != rows.front().cells.size()) {
            const auto [from, to] = record.spans.front();
            notice(QStringLiteral("%1 %2. sorban kezdődő idézőjel %3 %4. sorig tartó mezőt nyitna, de így a sor "
                                  "cellaszáma eltérne a fejlécétől, ezért az idézőjel közönséges karakterként "
                                  "számít, a sorok pedig külön maradnak; ellenőrizd a fájlt.")
                       .arg(capitalised(articleBefore(from)), QString::number(from), articleBefore(to),
                            QString::number(to)));
            record = readRecord(lines, i, separator, true);
        } else {
            for (const auto& [from, to] : record.spans)
                notice(QStringLiteral("%1 %2. sorban kezdődő idézőjeles mező %3 %4. sorig tart; ellenőrizd a fájlt.")
                           .arg(capitalised(articleBefore(from)), QString::number(from), articleBefore(to),
                                QString::number(to)));
        }
        i = record.next;
        rows.push_back(std::move(record.row));
    }
    // Also covers empty input, which splits into one blank line and leaves no rows.
    if (rows.size() < 2) throw ImportFormatError(QStringLiteral("A CSV fájl üres vagy csak fejlécet tartalmaz."));
    return rows;
}

} // namespace nidora::import
