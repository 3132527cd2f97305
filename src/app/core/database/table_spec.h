/*
 * Derives a table's SQL and C++ forms from one declaration: a column list macro expands into a row
 * struct, a companion struct for partial writes, and the TableSpec both share. Rows and companions
 * turn their fields into SqlValue lists in declaration order, and TableSpec uses those lists for
 * JSON, text and integrity checks without knowing the struct types. That order ties the parts
 * together, since values, column indexes and CREATE TABLE follow it.
 */
#pragma once

#include "core/database/sql_value.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nidora::db {

class Statement;
using Json = nlohmann::ordered_json;

// Column defaults and extras, as written in the table declarations.
namespace dflt {
// Gives no DEFAULT clause; a NOT NULL column declared this way must be supplied on insert.
inline std::optional<SqlValue> none() {
    return std::nullopt;
}
// s is read as UTF-8, and the value becomes a quoted literal in CREATE TABLE, for example DEFAULT
// 'magyar'.
inline std::optional<SqlValue> text(const char* s) {
    return SqlValue(QString::fromUtf8(s));
}
inline std::optional<SqlValue> integer(qint64 v) {
    return SqlValue(v);
}
// Booleans are stored as integers, so true becomes 1, in line with the automatic CHECK.
inline std::optional<SqlValue> boolean(bool v) {
    return SqlValue(qint64(v ? 1 : 0));
}
} // namespace dflt

// NIDORA_COLUMN_SPEC evaluates the extra expression twice, once for each member, so that
// expression must have no side effects.
struct ColumnExtra {
    QString constraint;  // "UNIQUE" or "REFERENCES t (id)"; boolean CHECKs are added automatically
    bool secret = false; // never shown in text forms or error messages
};
namespace extra {
inline ColumnExtra none() {
    return {};
}
inline ColumnExtra unique() {
    return {QStringLiteral("UNIQUE"), false};
}
// Gives REFERENCES children (id) for "children". The table name goes in unquoted, and the target
// column is fixed as id.
inline ColumnExtra references(const char* table) {
    return {QStringLiteral("REFERENCES %1 (id)").arg(QLatin1String(table)), false};
}
// Leaves the constraint empty, so a secret boolean still gets its automatic CHECK.
inline ColumnExtra secret() {
    return {{}, true};
}
} // namespace extra

// One column as the SQL builders and converters see it. NIDORA_COLUMN_SPEC fills it by position,
// so the member order here and in that macro must stay the same; jsonKey comes last because the
// macro leaves it out.
struct ColumnSpec {
    QString sqlName;
    // The C++ member name, which also serves as the JSON key and as the label in failure messages.
    QString fieldName;
    // Decides the SQL type and the alternative the converters expect in a SqlValue: QString for
    // text, qint64 for integer and boolean.
    ColumnKind kind;
    bool nullable;
    // No value means no DEFAULT clause, whereas a contained null SqlValue would produce DEFAULT
    // NULL.
    std::optional<SqlValue> defaultValue;
    QString constraint; // the full constraint text, CHECK included
    bool secret = false;
    std::string jsonKey; // fieldName as UTF-8, filled by TableSpec

    // A nullable column or one with a default can be left to the database: educator_slot (default
    // 1) may be omitted, journal_id may not.
    bool requiredOnInsert() const { return !nullable && !defaultValue; }
    QString definitionSql() const;
};

// Column index (into TableSpec::columns) and the value to write.
using ColumnMap = std::vector<std::pair<int, SqlValue>>;

// Builds the text form of what is written; only called when the write is refused.
using TextForm = std::function<QString()>;

struct IntegrityFailure {
    // The column's fieldName, such as updatedAt, not its SQL name updated_at.
    QString field;
    QString reason; // "nem lehet NULL" or "hiányzik"
    bool operator==(const IntegrityFailure&) const = default;
};

// The description of one table: its columns in CREATE TABLE order and its key.
class TableSpec {
public:
    TableSpec(QString sqlName, QString rowTypeName, std::vector<ColumnSpec> columns,
              QString primaryKey = QStringLiteral("id"));

    const QString& sqlName() const { return sqlName_; }
    // Falls back to the table name, so callers can qualify columns without asking whether an alias
    // is set.
    const QString& aliasedName() const { return alias_.isEmpty() ? sqlName_ : alias_; }
    const QString& rowTypeName() const { return rowTypeName_; }
    const std::vector<ColumnSpec>& columns() const { return columns_; }
    int primaryKeyIndex() const { return primaryKey_; }
    const ColumnSpec& primaryKey() const { return columns_[primaryKey_]; }
    int indexOf(const QString& sqlName) const;
    TableSpec createAlias(const QString& alias) const;

    QString createTableSql() const;
    // "SELECT "a", "b" FROM "t"" — the prefix of every whole-row read.
    const QString& selectSql() const { return selectSql_; }
    // The quoted column list, optionally with a table qualifier.
    QString columnListSql(const QString& qualifier = {}) const;

    std::vector<IntegrityFailure> validateIntegrity(const ColumnMap& map, bool isInserting) const;
    // Throws AppError naming the text form and the failures when the check fails.
    void checkIntegrity(const ColumnMap& map, bool isInserting, const TextForm& textForm) const;

    // Typed conversions of whole rows (values in column order).
    Json valuesToJson(const SqlValues& values) const;
    SqlValues valuesFromJson(const Json& json) const; // throws AppError
    QString valuesToString(const SqlValues& values) const;
    QString columnMapToString(const QString& typeName, const ColumnMap& map) const;
    // Nulls are kept as values to write, apart from a null deleted_at, which is left out.
    ColumnMap wholeRowColumns(const SqlValues& values) const;
    ColumnMap presentColumns(const std::vector<std::optional<SqlValue>>& members) const;

    // Compares names only, not columns: children aliased as "c" differs from plain children, while
    // two specs with equal names match.
    bool operator==(const TableSpec& o) const { return sqlName_ == o.sqlName_ && aliasedName() == o.aliasedName(); }

private:
    QString sqlName_;
    QString alias_;
    QString rowTypeName_;
    std::vector<ColumnSpec> columns_;
    int primaryKey_ = 0;
    // Built once by the constructor, after columns_ is in place, so whole-row reads do not
    // assemble the column list again.
    QString selectSql_;
};

QString quoteIdentifier(const QString& name);
QString sqlLiteral(const SqlValue& v);
QString camelCase(const QString& snake);

// Hash of a row's values in column order; agrees with value equality.
size_t hashValues(const SqlValues& values);

} // namespace nidora::db

// --- Declaring a table ------------------------------------------------------------------------
// A table is declared once as a column list macro:
//   #define NIDORA_NURSERIES_COLUMNS(C)
//     C(id, "id", Text, NotNull, dflt::none(), extra::none())
//     C(name, "name", Text, NotNull, dflt::none(), extra::none()) ...
// From it NIDORA_DECLARE_ROW / NIDORA_DECLARE_COMPANION make the row record and the partial row
// (in the header; extra member declarations such as the insert form may follow the column list)
// and NIDORA_DEFINE_ROW / NIDORA_DEFINE_COMPANION their members (in a .cpp).

#define NIDORA_ROW_FIELD(field, sql, kind, nul, def, ext)                                                              \
    ::nidora::db::FieldType<::nidora::db::ColumnKind::kind, ::nidora::db::nul> field{};
// The nul argument is not used: a companion member has the plain value type wrapped in Column, so
// NOT NULL is checked at run time by validateIntegrity rather than by the type.
#define NIDORA_COMPANION_FIELD(field, sql, kind, nul, def, ext)                                                        \
    ::nidora::db::Column<typename ::nidora::db::KindType<::nidora::db::ColumnKind::kind>::type> field{};
// Stringises the field, so the member and its name in text and JSON cannot drift apart. The
// trailing comma lets the expansions stand side by side in the vector's initialiser list. dflt and
// extra resolve because table() opens nidora::db.
#define NIDORA_COLUMN_SPEC(field, sql, kind, nul, def, ext)                                                            \
    ::nidora::db::ColumnSpec{QStringLiteral(sql),                                                                      \
                             QStringLiteral(#field),                                                                   \
                             ::nidora::db::ColumnKind::kind,                                                           \
                             ::nidora::db::nul,                                                                        \
                             def,                                                                                      \
                             ext.constraint,                                                                           \
                             ext.secret},
#define NIDORA_PUSH_VALUE(field, sql, kind, nul, def, ext) out.push_back(::nidora::db::toSql(field));
// decltype picks the conversion from the member's own type, nullable or not. The index advances
// once per column, so it must start at 0 and values must follow column order.
#define NIDORA_TAKE_VALUE(field, sql, kind, nul, def, ext)                                                             \
    r.field = ::nidora::db::fromSql<decltype(r.field)>(values[i++]);
// Each field takes the next result column, so the query must select the columns in declaration
// order, as selectSql() does.
#define NIDORA_READ_FIELD(field, sql, kind, nul, def, ext) ::nidora::db::readField(st, col++, r.field, table(), sql);
// An absent member becomes nullopt and keeps its slot, so later members still line up with their
// column indexes.
#define NIDORA_PUSH_MEMBER(field, sql, kind, nul, def, ext)                                                            \
    out.push_back(field.isPresent() ? std::optional<::nidora::db::SqlValue>(::nidora::db::toSql(field)) : std::nullopt);

// The text, JSON, hash and save methods go through values(), so a column added to the list reaches
// them without further code. fromJson runs the other way: valuesFromJson checks and orders the
// data, then fromValues fills the fields. Equality compares the fields directly.
#define NIDORA_DECLARE_ROW(Row, COLUMNS)                                                                               \
    struct Row {                                                                                                       \
        COLUMNS(NIDORA_ROW_FIELD)                                                                                      \
        bool operator==(const Row&) const = default;                                                                   \
        static const ::nidora::db::TableSpec& table();                                                                 \
        ::nidora::db::SqlValues values() const;                                                                        \
        static Row fromValues(const ::nidora::db::SqlValues& values);                                                  \
        /* Reads the row from a result whose columns start at `first`, in column order. */                             \
        static Row read(const ::nidora::db::Statement& st, int first = 0);                                             \
        ::nidora::db::Json toJson() const { return table().valuesToJson(values()); }                                   \
        static Row fromJson(const ::nidora::db::Json& j) { return fromValues(table().valuesFromJson(j)); }             \
        QString toString() const { return table().valuesToString(values()); }                                          \
        ::nidora::db::ColumnMap toColumns() const { return table().wholeRowColumns(values()); }                        \
        size_t hash() const { return ::nidora::db::hashValues(values()); }                                             \
    };

// The generated table() holds its TableSpec in a function-local static: it is built on first use,
// once even with several threads, and callers share the reference.
#define NIDORA_DEFINE_ROW(Row, sqlTable, COLUMNS) NIDORA_DEFINE_ROW_KEYED(Row, sqlTable, "id", COLUMNS)

// The same for a table whose primary key is not "id" (app_settings is keyed by "key").
#define NIDORA_DEFINE_ROW_KEYED(Row, sqlTable, keyColumn, COLUMNS)                                                     \
    const ::nidora::db::TableSpec& Row::table() {                                                                      \
        using namespace ::nidora::db;                                                                                  \
        static const TableSpec spec(QStringLiteral(sqlTable), QStringLiteral(#Row),                                    \
                                    std::vector<ColumnSpec>{COLUMNS(NIDORA_COLUMN_SPEC)}, QStringLiteral(keyColumn));  \
        return spec;                                                                                                   \
    }                                                                                                                  \
    ::nidora::db::SqlValues Row::values() const {                                                                      \
        ::nidora::db::SqlValues out;                                                                                   \
        out.reserve(table().columns().size());                                                                         \
        COLUMNS(NIDORA_PUSH_VALUE)                                                                                     \
        return out;                                                                                                    \
    }                                                                                                                  \
    Row Row::fromValues(const ::nidora::db::SqlValues& values) {                                                       \
        Row r;                                                                                                         \
        size_t i = 0;                                                                                                  \
        COLUMNS(NIDORA_TAKE_VALUE)                                                                                     \
        return r;                                                                                                      \
    }                                                                                                                  \
    Row Row::read(const ::nidora::db::Statement& st, int first) {                                                      \
        Row r;                                                                                                         \
        int col = first;                                                                                               \
        COLUMNS(NIDORA_READ_FIELD)                                                                                     \
        return r;                                                                                                      \
    }

// table() forwards to the row, so both structs use one TableSpec and must be given the same column
// list. Arguments after COLUMNS are pasted into the struct body as they stand, which is why an
// insert declaration brings its own semicolon. toColumns() drops absent members but keeps the
// column indexes of the others.
#define NIDORA_DECLARE_COMPANION(Companion, Row, COLUMNS, ...)                                                         \
    struct Companion {                                                                                                 \
        using RowType = Row;                                                                                           \
        COLUMNS(NIDORA_COMPANION_FIELD)                                                                                \
        __VA_ARGS__                                                                                                    \
        bool operator==(const Companion&) const = default;                                                             \
        static const ::nidora::db::TableSpec& table() { return Row::table(); }                                         \
        std::vector<std::optional<::nidora::db::SqlValue>> members() const;                                            \
        ::nidora::db::ColumnMap toColumns() const { return table().presentColumns(members()); }                        \
        QString toString() const { return table().columnMapToString(QStringLiteral(#Companion), toColumns()); }        \
    };

// members() yields one entry per column, present or not; presentColumns() then turns the positions
// into column indexes.
#define NIDORA_DEFINE_COMPANION(Companion, COLUMNS)                                                                    \
    std::vector<std::optional<::nidora::db::SqlValue>> Companion::members() const {                                    \
        std::vector<std::optional<::nidora::db::SqlValue>> out;                                                        \
        out.reserve(table().columns().size());                                                                         \
        COLUMNS(NIDORA_PUSH_MEMBER)                                                                                    \
        return out;                                                                                                    \
    }
