/*
 * Turns a table description into SQL text, checks values before they are written, and converts
 * rows between SqlValues, JSON and readable text. The TableSpec constructor completes its columns
 * and caches the SELECT prefix; the const methods then work from that. Whole-row methods walk
 * columns_ and a value list in step, so position i means column i, while partial writes carry
 * explicit column indexes in a ColumnMap. Malformed JSON rows and refused writes end in an
 * AppError.
 */
#include "core/database/table_spec.h"

#include "core/database/row_values_reader.h"

#include "core/utils/app_error.h"

#include <QHash>
#include <functional>

namespace nidora::db {

// Doubles embedded quotes so the name stays one SQL identifier: a"b becomes "a""b".
QString quoteIdentifier(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Renders a value for the DEFAULT clause of a column definition; quotes inside text are doubled,
// so O'Brien becomes 'O''Brien'.
QString sqlLiteral(const SqlValue& v) {
    if (isNull(v)) return QStringLiteral("NULL");
    if (const auto* i = std::get_if<qint64>(&v)) return QString::number(*i);
    QString s = std::get<QString>(v);
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Drops each underscore and capitalises the character after it: user_full_name gives userFullName.
// A run of underscores acts as one, and a leading one capitalises the first letter.
QString camelCase(const QString& snake) {
    QString out;
    bool upper = false;
    for (QChar c : snake) {
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        out += upper ? c.toUpper() : c;
        upper = false;
    }
    return out;
}

// The parts follow SQL column syntax, for example "educator_slot" INTEGER NOT NULL DEFAULT 1.
// Booleans share the INTEGER type and leave the range to their constraint.
QString ColumnSpec::definitionSql() const {
    QString s = quoteIdentifier(sqlName) + QLatin1Char(' ') +
                (kind == ColumnKind::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER")) +
                (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (defaultValue) s += QStringLiteral(" DEFAULT ") + sqlLiteral(*defaultValue);
    if (!constraint.isEmpty()) s += QLatin1Char(' ') + constraint;
    return s;
}

TableSpec::TableSpec(QString sqlName, QString rowTypeName, std::vector<ColumnSpec> columns, QString primaryKey)
    : sqlName_(std::move(sqlName)), rowTypeName_(std::move(rowTypeName)), columns_(std::move(columns)) {
    for (auto& c : columns_) {
        c.jsonKey = c.fieldName.toStdString();
        if (c.kind == ColumnKind::Boolean && c.constraint.isEmpty())
            c.constraint = QStringLiteral("CHECK (%1 IN (0, 1))").arg(quoteIdentifier(c.sqlName));
    }
    // primaryKey is an SQL name, not a field name. It must match a column, because primaryKey()
    // and createTableSql() index columns_ with the result.
    primaryKey_ = indexOf(primaryKey);
    Q_ASSERT(primaryKey_ >= 0);
    selectSql_ = QStringLiteral("SELECT ") + columnListSql() + QStringLiteral(" FROM ") + quoteIdentifier(sqlName_);
}

int TableSpec::indexOf(const QString& sqlName) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].sqlName == sqlName) return int(i);
    return -1;
}

// The copy keeps sqlName_ and the cached selectSql_; the alias shows in aliasedName() and in
// comparison.
TableSpec TableSpec::createAlias(const QString& alias) const {
    TableSpec copy = *this;
    copy.alias_ = alias;
    return copy;
}

QString TableSpec::columnListSql(const QString& qualifier) const {
    QStringList parts;
    parts.reserve(int(columns_.size()));
    const QString prefix = qualifier.isEmpty() ? QString() : quoteIdentifier(qualifier) + QLatin1Char('.');
    for (const auto& c : columns_) parts << prefix + quoteIdentifier(c.sqlName);
    return parts.join(QStringLiteral(", "));
}

QString TableSpec::createTableSql() const {
    QStringList defs;
    for (const auto& c : columns_) defs << c.definitionSql();
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(sqlName_) + QStringLiteral(" (") +
           defs.join(QStringLiteral(", ")) + QStringLiteral(", PRIMARY KEY (") +
           quoteIdentifier(columns_[primaryKey_].sqlName) + QStringLiteral("));");
}

// A NOT NULL column that is present must hold a value; on insert, one without a default must also
// be present. An update may leave columns out. Inserting a care order version without journal_id
// reports journalId as "hiányzik", while a missing educator_slot passes since it defaults to 1.
std::vector<IntegrityFailure> TableSpec::validateIntegrity(const ColumnMap& map, bool isInserting) const {
    std::vector<IntegrityFailure> failures;
    // Points into map instead of copying; nullptr marks an absent column, and a repeated index
    // keeps its last value. Indexes must lie within columns_.
    std::vector<const SqlValue*> byColumn(columns_.size(), nullptr);
    for (const auto& [idx, value] : map) byColumn[size_t(idx)] = &value;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const auto& c = columns_[i];
        if (byColumn[i]) {
            if (!c.nullable && isNull(*byColumn[i]))
                failures.push_back({c.fieldName, QStringLiteral("nem lehet NULL")});
        } else if (isInserting && c.requiredOnInsert()) {
            failures.push_back({c.fieldName, QStringLiteral("hiányzik")});
        }
    }
    return failures;
}

void TableSpec::checkIntegrity(const ColumnMap& map, bool isInserting, const TextForm& textForm) const {
    const auto failures = validateIntegrity(map, isInserting);
    if (failures.empty()) return;
    QStringList parts;
    for (const auto& f : failures) parts << f.field + QStringLiteral(": ") + f.reason;
    // The three-argument arg() fills the placeholders in one pass, so a %1 inside the row text is
    // not replaced again.
    throw AppError(QStringLiteral("Érvénytelen adat a(z) %1 táblában (%2): %3.")
                       .arg(sqlName_, textForm ? textForm() : QString(), parts.join(QStringLiteral("; "))));
}

// values must hold one entry per column. Nulls become explicit JSON nulls, and keys go in by
// column order, which valuesFromJson uses for its fast path.
Json TableSpec::valuesToJson(const SqlValues& values) const {
    Json j = Json::object();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const auto& c = columns_[i];
        const std::string& key = c.jsonKey;
        const SqlValue& v = values[i];
        if (isNull(v))
            j.emplace(key, nullptr);
        else if (c.kind == ColumnKind::Text)
            j.emplace(key, std::get<QString>(v).toStdString());
        else if (c.kind == ColumnKind::Boolean)
            j.emplace(key, std::get<qint64>(v) != 0);
        else
            j.emplace(key, std::get<qint64>(v));
    }
    return j;
}

// Returns one value per column or throws; unknown keys are ignored. Defaults are not applied, so a
// missing or null NOT NULL column is an error even when it has a DEFAULT.
SqlValues TableSpec::valuesFromJson(const Json& json) const {
    if (!json.is_object())
        throw AppError(QStringLiteral("Hibás adat: a(z) %1 rekord nem JSON objektum.").arg(rowTypeName_));
    SqlValues out;
    out.reserve(columns_.size());
    // Our own JSON has the keys in column order: try the next key first, search only when it differs.
    auto cursor = json.begin();
    for (const auto& c : columns_) {
        // With keys id, extra, name and columns id, name, the cursor stands on extra after id, so
        // name is found by search.
        auto it = cursor != json.end() && cursor.key() == c.jsonKey ? cursor : json.find(c.jsonKey);
        if (it != json.end()) cursor = std::next(it);
        const bool missing = it == json.end() || it->is_null();
        if (missing) {
            if (!c.nullable) throw AppError(missingColumnMessage(*this, c));
            out.emplace_back();
            continue;
        }
        const Json& v = *it;
        bool ok = false;
        switch (c.kind) {
        case ColumnKind::Text:
            if (v.is_string()) {
                const auto& str = v.get_ref<const std::string&>();
                out.emplace_back(QString::fromUtf8(str.data(), qsizetype(str.size())));
                ok = true;
            }
            break;
        case ColumnKind::Integer:
            if (v.is_number_integer()) {
                // nlohmann keeps parsed nonnegative integers as unsigned, so 9223372036854775808
                // must be refused before get<qint64>() changes its value. The break leaves the
                // switch with ok still false.
                if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) break;
                out.emplace_back(v.get<qint64>());
                ok = true;
            }
            break;
        case ColumnKind::Boolean:
            if (v.is_boolean()) {
                out.emplace_back(qint64(v.get<bool>() ? 1 : 0));
                ok = true;
            }
            break;
        }
        if (!ok) throw AppError(wrongColumnTypeMessage(*this, c));
    }
    return out;
}

// Masks a secret before its content can be printed, but a null secret still shows as null.
static QString valueText(const ColumnSpec& c, const SqlValue& v) {
    if (c.secret && !isNull(v)) return QStringLiteral("***");
    if (isNull(v)) return QStringLiteral("null");
    if (c.kind == ColumnKind::Text) return std::get<QString>(v);
    if (c.kind == ColumnKind::Boolean) return std::get<qint64>(v) ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(std::get<qint64>(v));
}

QString TableSpec::valuesToString(const SqlValues& values) const {
    QStringList parts;
    for (size_t i = 0; i < columns_.size(); ++i)
        parts << columns_[i].fieldName + QStringLiteral(": ") + valueText(columns_[i], values[i]);
    return rowTypeName_ + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Lists the columns in table order whatever the order of map. A setting with only its key set
// reads AppSettingsCompanion(key: Value(x), value: Value.absent(), updatedAt: Value.absent()).
QString TableSpec::columnMapToString(const QString& typeName, const ColumnMap& map) const {
    std::vector<const SqlValue*> byColumn(columns_.size(), nullptr);
    for (const auto& [idx, value] : map) byColumn[size_t(idx)] = &value;
    QStringList parts;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const auto& c = columns_[i];
        parts << c.fieldName + QStringLiteral(": ") +
                     (byColumn[i] ? QStringLiteral("Value(%1)").arg(valueText(c, *byColumn[i]))
                                  : QStringLiteral("Value.absent()"));
    }
    return typeName + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

ColumnMap TableSpec::wholeRowColumns(const SqlValues& values) const {
    ColumnMap map;
    map.reserve(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        // A whole-row save never clears a soft delete.
        if (columns_[i].sqlName == QLatin1String("deleted_at") && isNull(values[i])) continue;
        map.emplace_back(int(i), values[i]);
    }
    return map;
}

// nullopt leaves the column out of the write, whereas a null SqlValue stays in and writes NULL.
// Member i must belong to column i.
ColumnMap TableSpec::presentColumns(const std::vector<std::optional<SqlValue>>& members) const {
    ColumnMap map;
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i]) map.emplace_back(int(i), *members[i]);
    return map;
}

size_t hashValues(const SqlValues& values) {
    size_t h = 0x9e3779b97f4a7c15ull;
    for (const auto& v : values) {
        size_t x = v.index();
        if (const auto* i = std::get_if<qint64>(&v))
            x ^= std::hash<qint64>()(*i);
        else if (const auto* s = std::get_if<QString>(&v))
            x ^= qHash(*s);
        // Mixing in the shifted running hash makes the result depend on column order, so the same
        // values in other positions usually hash differently.
        h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
}

} // namespace nidora::db
