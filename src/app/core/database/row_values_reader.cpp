/*
 * Collects one table row from single JSON members, keeping a value and a state for each column.
 * The caller turns a key into a column index, passes it to a setter, asks failure() after the last
 * member, and only then takes the values. Setters never report errors themselves; they mark the
 * slot, and a later duplicate overwrites both value and mark. After take() the reader needs
 * reset() before the next row.
 */
#include "core/database/row_values_reader.h"

#include <limits>

namespace nidora::db {

QString missingColumnMessage(const TableSpec& table, const ColumnSpec& column) {
    return QStringLiteral("Hibás adat: a(z) %1 rekordból hiányzik a kötelező „%2” mező.")
        .arg(table.rowTypeName(), column.fieldName);
}

QString wrongColumnTypeMessage(const TableSpec& table, const ColumnSpec& column) {
    const char* expected = column.kind == ColumnKind::Text      ? "szöveg"
                           : column.kind == ColumnKind::Integer ? "egész szám"
                                                                : "logikai érték";
    return QStringLiteral("Hibás adat: a(z) %1 rekord „%2” mezőjének típusa nem %3.")
        .arg(table.rowTypeName(), column.fieldName, QString::fromUtf8(expected));
}

RowValuesReader::RowValuesReader(const TableSpec& table) : table_(table) {
    reset();
}

void RowValuesReader::reset() {
    const size_t n = table_.columns().size();
    values_.assign(n, SqlValue());
    slots_.assign(n, Slot::Missing);
    next_ = 0;
}

int RowValuesReader::column(std::string_view key) {
    const auto& columns = table_.columns();
    const int n = int(columns.size());
    // Our own writers send the keys in column order: try the next column first.
    if (next_ < n && columns[size_t(next_)].jsonKey == key) return next_++;
    // A skipped or reordered key costs one full scan, after which the guess continues behind the
    // match. If the second of three keys is left out, the third is found here and next_ becomes 3.
    for (int i = 0; i < n; ++i)
        if (columns[size_t(i)].jsonKey == key) {
            next_ = i + 1;
            return i;
        }
    return -1;
}

void RowValuesReader::set(int column, ColumnKind kind, SqlValue value) {
    // An unknown key arrives as -1 and is dropped here, so callers need not test for it.
    if (column < 0) return;
    const auto c = size_t(column);
    // Kinds must match exactly: the number 1 is refused for a Boolean column, although true is
    // stored as 1.
    if (table_.columns()[c].kind == kind) {
        values_[c] = std::move(value);
        slots_[c] = Slot::Value;
    } else {
        values_[c] = SqlValue();
        slots_[c] = Slot::Wrong;
    }
}

void RowValuesReader::setNull(int column) {
    if (column < 0) return;
    values_[size_t(column)] = SqlValue();
    // Null counts the same as an absent key: fine for a nullable column, reported as missing for
    // others.
    slots_[size_t(column)] = Slot::Missing;
}

void RowValuesReader::setText(int column, QString value) {
    set(column, ColumnKind::Text, std::move(value));
}

void RowValuesReader::setInteger(int column, qint64 value) {
    set(column, ColumnKind::Integer, value);
}

void RowValuesReader::setUnsigned(int column, quint64 value) {
    // 9223372036854775808 is one above the largest qint64; it is marked as wrong instead of
    // turning negative.
    if (value > quint64(std::numeric_limits<qint64>::max()))
        setOther(column);
    else
        set(column, ColumnKind::Integer, qint64(value));
}

void RowValuesReader::setBoolean(int column, bool value) {
    set(column, ColumnKind::Boolean, qint64(value ? 1 : 0));
}

void RowValuesReader::setOther(int column) {
    if (column < 0) return;
    values_[size_t(column)] = SqlValue();
    slots_[size_t(column)] = Slot::Wrong;
}

std::optional<QString> RowValuesReader::failure() const {
    const auto& columns = table_.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (slots_[i] == Slot::Wrong) return wrongColumnTypeMessage(table_, columns[i]);
        if (slots_[i] == Slot::Missing && !columns[i].nullable) return missingColumnMessage(table_, columns[i]);
    }
    return std::nullopt;
}

SqlValues RowValuesReader::take() {
    return std::move(values_);
}

} // namespace nidora::db
