#include "core/import/csv_reader.h"

#include "core/import/import_errors.h"

#include <QStringDecoder>

namespace nidora::import {

QString fileTooLargeMessage() {
    return QStringLiteral("A fájl túl nagy az importáláshoz (legfeljebb 64 MB).");
}

QString decodeBestEffortText(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.size() >= 3 && view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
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
    static const auto table = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = char16_t(i);
        for (const auto& e : cp1250) t[e.byte] = e.letter;
        return t;
    }();
    QString out(view.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < view.size(); ++i) d[i] = QChar(table[static_cast<unsigned char>(view[i])]);
    return out;
}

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
    fields.push_back(buffer.trimmed());
    return fields;
}

namespace {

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

} // namespace

std::vector<TabularRow> readCsvRows(const QString& input) {
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));

    std::vector<TabularRow> rows;
    QChar separator;
    bool separatorKnown = false;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (isBlank(lines[i])) {
            ++i;
            continue;
        }
        if (!separatorKnown) {
            separator = detectSeparator(lines[i].toString());
            separatorKnown = true;
        }
        TabularRow row;
        row.number = int(i + 1);
        QString buffer;
        bool inQuotes = false;
        bool spanning = false; // the open quote began its field, so the field may span lines
        bool fieldStart = true;
        int quoteLine = 0;
        for (;;) {
            const QStringView line = lines[i];
            for (qsizetype k = 0; k < line.size(); ++k) {
                const QChar ch = line[k];
                if (ch == QLatin1Char('"')) {
                    if (inQuotes) {
                        if (k + 1 < line.size() && line[k + 1] == QLatin1Char('"')) {
                            buffer += QLatin1Char('"');
                            ++k;
                        } else {
                            inQuotes = false;
                            spanning = false;
                        }
                    } else {
                        inQuotes = true;
                        spanning = fieldStart;
                        quoteLine = int(i + 1);
                    }
                    fieldStart = false;
                } else if (ch == separator && !inQuotes) {
                    row.cells.push_back(buffer.trimmed());
                    buffer.clear();
                    fieldStart = true;
                } else {
                    buffer += ch;
                    if (!ch.isSpace()) fieldStart = false;
                }
            }
            ++i;
            if (inQuotes && spanning) {
                if (i >= lines.size())
                    throw ImportFormatError(
                        QStringLiteral("A CSV fájl %1. sorában kezdődő idézőjeles mező nincs lezárva.").arg(quoteLine));
                buffer += QLatin1Char('\n');
                continue;
            }
            break; // a quote opened mid-field ends with its line
        }
        row.cells.push_back(buffer.trimmed());
        rows.push_back(std::move(row));
    }
    if (rows.size() < 2) throw ImportFormatError(QStringLiteral("A CSV fájl üres vagy csak fejlécet tartalmaz."));
    return rows;
}

} // namespace nidora::import
