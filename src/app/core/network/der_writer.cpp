/*
 * Builds DER values from the inside out: an element helper turns its input into content bytes and
 * hands them to tlv, which puts the tag and length in front, so one finished value can serve as
 * content of the next. Nothing is kept between calls. The PEM pair at the end turns finished bytes
 * into Base64 text and back.
 */
#include "core/network/der_writer.h"

#include <QStringList>

namespace nidora::der {

QByteArray tlv(quint8 tag, const QByteArray& content) {
    QByteArray out;
    out.append(char(tag));
    const qsizetype n = content.size();
    if (n < 128) {
        out.append(char(n));
    } else {
        // The long form: the length in big-endian bytes without leading zeros, after a byte that
        // holds their number with the high bit set. 300 content bytes give 82 01 2C.
        QByteArray len;
        for (qsizetype v = n; v > 0; v >>= 8) len.prepend(char(v & 0xFF));
        out.append(char(0x80 | len.size()));
        out.append(len);
    }
    out.append(content);
    return out;
}

QByteArray sequence(std::initializer_list<QByteArray> items) {
    QByteArray content;
    for (const QByteArray& i : items) content.append(i);
    return tlv(0x30, content);
}

QByteArray set(std::initializer_list<QByteArray> items) {
    QByteArray content;
    for (const QByteArray& i : items) content.append(i);
    return tlv(0x31, content);
}

QByteArray integerBytes(const QByteArray& value) {
    // Stops at the last byte, so a value of nothing but zeros keeps one of them.
    qsizetype start = 0;
    while (start < value.size() - 1 && value[start] == 0) ++start;
    QByteArray content = value.isEmpty() ? QByteArray(1, '\0') : value.mid(start);
    // A set high bit would make the number negative: 80 is written as 00 80.
    if (quint8(content[0]) & 0x80) content.prepend('\0');
    return tlv(0x02, content);
}

QByteArray smallInteger(int value) {
    QByteArray bytes;
    // Zero leaves this empty, and integerBytes then writes a single 00.
    for (int v = value; v > 0; v >>= 8) bytes.prepend(char(v & 0xFF));
    return integerBytes(bytes);
}

QByteArray bitString(const QByteArray& bytes, int unusedBits) {
    return tlv(0x03, QByteArray(1, char(unusedBits)) + bytes);
}

QByteArray octetString(const QByteArray& bytes) {
    return tlv(0x04, bytes);
}

QByteArray oid(std::initializer_list<quint32> arcs) {
    QByteArray content;
    auto it = arcs.begin();
    // The list must hold at least two arcs, as both are read before the end is tested.
    const quint32 first = *it++;
    const quint32 second = *it++;
    auto appendArc = [&content](quint32 arc) {
        // Base 128, most significant group first, with the high bit on every byte but the last:
        // 840 becomes 86 48.
        QByteArray groups(1, char(arc & 0x7F));
        for (arc >>= 7; arc > 0; arc >>= 7) groups.prepend(char(0x80 | (arc & 0x7F)));
        content.append(groups);
    };
    // The first two arcs share one number: 1.2 becomes 42.
    appendArc(40 * first + second);
    for (; it != arcs.end(); ++it) appendArc(*it);
    return tlv(0x06, content);
}

QByteArray utf8String(const QString& text) {
    return tlv(0x0C, text.toUtf8());
}

QByteArray booleanTrue() {
    return tlv(0x01, QByteArray(1, char(0xFF)));
}

QByteArray time(const QDateTime& when) {
    const QDateTime utc = when.toUTC();
    // The year is judged after the conversion to UTC, so a local time just into 2050 can still
    // take the two-digit form.
    if (utc.date().year() < 2050) return tlv(0x17, utc.toString(QStringLiteral("yyMMddHHmmss'Z'")).toLatin1());
    return tlv(0x18, utc.toString(QStringLiteral("yyyyMMddHHmmss'Z'")).toLatin1());
}

QByteArray fixed32(const QByteArray& value) {
    if (value.size() >= 32) return value.right(32);
    return QByteArray(32 - value.size(), '\0') + value;
}

QString encodePem(const QString& label, const QByteArray& der) {
    const QByteArray b64 = der.toBase64();
    QString out = QStringLiteral("-----BEGIN %1-----\n").arg(label);
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        out += QString::fromLatin1(b64.mid(i, 64));
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("-----END %1-----\n").arg(label);
    return out;
}

QByteArray decodePem(const QString& text) {
    QByteArray joined;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The strict decoding below would reject the carriage returns of a CRLF file.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(QLatin1String("-----")) || line.trimmed().isEmpty()) continue;
        joined.append(line.toLatin1());
    }
    if (joined.isEmpty()) return {};
    auto result = QByteArray::fromBase64Encoding(joined, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return {};
    return *result;
}

} // namespace nidora::der
