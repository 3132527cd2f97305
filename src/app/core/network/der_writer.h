#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <vector>

// The few DER (X.690) structures our certificate and key files need, and their PEM form.
namespace nidora::der {

QByteArray tlv(quint8 tag, const QByteArray& content);
QByteArray sequence(std::initializer_list<QByteArray> items);
QByteArray set(std::initializer_list<QByteArray> items);
// Unsigned big-endian bytes as a non-negative INTEGER (leading zeros dropped, a 00 put in front
// of a set high bit, at least one byte).
QByteArray integerBytes(const QByteArray& unsignedBigEndian);
QByteArray smallInteger(int value);
QByteArray bitString(const QByteArray& bytes, int unusedBits = 0);
QByteArray octetString(const QByteArray& bytes);
QByteArray oid(std::initializer_list<quint32> arcs);
QByteArray utf8String(const QString& text);
QByteArray booleanTrue();
// UTCTime before 2050, GeneralizedTime from 2050 on; to the second, in UTC.
QByteArray time(const QDateTime& when);
// Exactly 32 big-endian bytes: left-padded with zeros, or the low 32 bytes of a longer value.
QByteArray fixed32(const QByteArray& unsignedBigEndian);

// RFC 7468 text: Base64 in lines of 64, every line ending in one line feed.
QString encodePem(const QString& label, const QByteArray& der);
// The Base64 of the lines that are neither blank nor "-----" lines; empty when there are none
// or the Base64 is broken.
QByteArray decodePem(const QString& text);

} // namespace nidora::der
