#pragma once

#include "core/database/table_spec.h"

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace nidora::db {

// Fills a whole row from JSON member values one at a time, for readers that stream a document
// instead of building its tree. It accepts and refuses exactly what TableSpec::valuesFromJson
// does, with the same messages: a later duplicate key wins, unknown keys are ignored.
class RowValuesReader {
public:
    explicit RowValuesReader(const TableSpec& table);

    void reset();
    // The column of a member key; -1 for a key the table does not have.
    int column(std::string_view key);

    void setNull(int column);
    void setText(int column, QString value);
    void setInteger(int column, qint64 value);
    void setUnsigned(int column, quint64 value);
    void setBoolean(int column, bool value);
    // A number with a fraction, an array or an object: never a valid column value.
    void setOther(int column);

    // The first failure in column order, worded as valuesFromJson words it; none for a whole row.
    std::optional<QString> failure() const;
    SqlValues take();

private:
    enum class Slot : quint8 { Missing, Value, Wrong };
    void set(int column, ColumnKind kind, SqlValue value);

    const TableSpec& table_;
    SqlValues values_;
    std::vector<Slot> slots_;
    int next_ = 0;
};

// The two refusals of a whole row read from JSON.
QString missingColumnMessage(const TableSpec& table, const ColumnSpec& column);
QString wrongColumnTypeMessage(const TableSpec& table, const ColumnSpec& column);

} // namespace nidora::db
