/*
 * Turns SQLite rows straight into record structs, and supplies the text ordering and year parsing
 * for stored values. A read goes from readChildren, readChildrenIf or readGuardians into readAll,
 * which prepares the table's own SELECT plus the caller's tail, steps it and passes the kept rows
 * to a reader generated from the table's column list. Nothing is held between calls. The count
 * hints run a query of their own, so they are taken before the read whose capacity they set.
 */
#include "core/repositories/row_reader.h"

#include "core/utils/hu_date_utils.h"

#include <algorithm>

namespace nidora::repo_detail {

namespace {

using db::Statement;

[[noreturn]] void missingValue(const db::TableSpec& table, const char* column) {
    // The query layer's own wording for the same failure.
    throw AppError(QStringLiteral("Adatbázishiba: a(z) %1 tábla „%2” oszlopa üres, pedig kötelező.")
                       .arg(table.sqlName(), QLatin1String(column)));
}

// The overload is picked by the type of the record's field, so the handling of NULL follows from
// that declaration: a plain type throws, an optional one becomes empty.
void readField(const Statement& st, int col, QString& out, const db::TableSpec& t, const char* name) {
    if (st.isNull(col)) missingValue(t, name);
    out = st.text(col);
}
void readField(const Statement& st, int col, std::optional<QString>& out, const db::TableSpec&, const char*) {
    if (st.isNull(col)) out.reset();
    else out = st.text(col);
}
void readField(const Statement& st, int col, qint64& out, const db::TableSpec& t, const char* name) {
    if (st.isNull(col)) missingValue(t, name);
    out = st.integer(col);
}
void readField(const Statement& st, int col, std::optional<qint64>& out, const db::TableSpec&, const char*) {
    if (st.isNull(col)) out.reset();
    else out = st.integer(col);
}
void readField(const Statement& st, int col, bool& out, const db::TableSpec& t, const char* name) {
    if (st.isNull(col)) missingValue(t, name);
    out = st.integer(col) != 0;
}
void readField(const Statement& st, int col, std::optional<bool>& out, const db::TableSpec&, const char*) {
    if (st.isNull(col)) out.reset();
    else out = st.integer(col) != 0;
}

// Expanded once per column by the column-list macros. It works on the local names st, col, r and
// table, and col++ ties fields to positions, so the list must run in the order of the columns in
// selectSql().
#define NIDORA_REPO_READ_FIELD(field, sql, kind, nul, def, ext) readField(st, col++, r.field, table, sql);

template <class Row, class ReadOne, class Keep>
std::vector<Row> readAll(db::SqlConnection& c, const QString& tail, const db::SqlValues& binds, ReadOne readOne,
                         Keep keep, std::size_t reserve) {
    const db::TableSpec& table = Row::table();
    // The tail follows a complete SELECT, so it can hold WHERE, ORDER BY or LIMIT but no further
    // columns.
    Statement st = c.prepare(tail.isEmpty() ? table.selectSql() : table.selectSql() + QLatin1Char(' ') + tail);
    st.bindAll(binds);
    std::vector<Row> rows;
    rows.reserve(reserve);
    while (st.step())
        if (keep(st)) rows.push_back(readOne(st, table));
    return rows;
}

constexpr auto keepAll = [](const Statement&) { return true; };

db::ChildrenData readChild(const Statement& st, const db::TableSpec& table) {
    db::ChildrenData r;
    int col = 0;
    NIDORA_CHILDREN_COLUMNS(NIDORA_REPO_READ_FIELD)
    return r;
}

bool isLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must already be within 1 to 12, since m - 1 indexes the array. February has 29 days in
    // 2000 and 28 in 1900.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool isDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }

} // namespace

std::vector<db::ChildrenData> readChildren(db::SqlConnection& c, const QString& tail, const db::SqlValues& binds,
                                           std::size_t reserve) {
    return readAll<db::ChildrenData>(c, tail, binds, readChild, keepAll, reserve);
}

std::vector<db::ChildrenData> readChildrenIf(db::SqlConnection& c, const QString& tail,
                                             const std::function<bool(const db::Statement&)>& keep,
                                             std::size_t reserve) {
    return readAll<db::ChildrenData>(c, tail, {}, readChild, keep, reserve);
}

namespace {
// After deletions the greatest rowid can far exceed the number of rows, so the cap of 262,144
// bounds what is reserved. A larger table is still read in full; the vector then grows by itself.
constexpr qint64 kMaxHint = 1 << 18;
std::size_t hint(qint64 maxRowid) { return std::size_t(std::clamp<qint64>(maxRowid, 0, kMaxHint)); }
} // namespace

std::size_t childrenCountHint(db::SqlConnection& c) {
    return hint(c.scalarInt(QStringLiteral("SELECT MAX(rowid) FROM \"children\"")));
}
std::size_t guardiansCountHint(db::SqlConnection& c) {
    return hint(c.scalarInt(QStringLiteral("SELECT MAX(rowid) FROM \"legal_guardians\"")));
}

int childColumn(const char* sqlName) {
    const int index = db::ChildrenData::table().indexOf(QLatin1String(sqlName));
    Q_ASSERT(index >= 0);
    return index;
}

std::vector<db::LegalGuardian> readGuardians(db::SqlConnection& c, const QString& tail, const db::SqlValues& binds,
                                             std::size_t reserve) {
    return readAll<db::LegalGuardian>(c, tail, binds, [](const Statement& st, const db::TableSpec& table) {
        db::LegalGuardian r;
        int col = 0;
        NIDORA_LEGAL_GUARDIANS_COLUMNS(NIDORA_REPO_READ_FIELD)
        return r;
    }, keepAll, reserve);
}

#undef NIDORA_REPO_READ_FIELD

int compareUtf8Order(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = pa[i], y = pb[i];
        if (x == y) continue;
        // Surrogates (U+D800..DFFF) stand for code points above U+FFFF, so they sort after U+E000..FFFF.
        if (x >= 0xD800 && y >= 0xD800) {
            // Swaps the two ranges: E000..FFFF moves down to D800..F7FF and the surrogates move up
            // to F800..FFFF. U+E000 against U+10000 thus compares D800 with F800 and comes first,
            // as in UTF-8.
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    // One text is a prefix of the other here, so the shorter one sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::optional<int> extractYear(const std::optional<QString>& text) {
    if (text && text->size() == 10) {
        const QString& t = *text;
        bool shape = t[4] == u'-' && t[7] == u'-';
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) shape = shape && isDigit(t[i]);
        if (shape) {
            const auto num = [&t](int from, int len) {
                int v = 0;
                for (int i = from; i < from + len; ++i) v = v * 10 + (t[i].unicode() - u'0');
                return v;
            };
            const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
            // The month is tested first because daysInMonth indexes by it. 2023-02-29 has the
            // right shape but no such day, so it gives nothing and does not go on to the general
            // parser.
            if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
            return year;
        }
    }
    return HuDateUtils::extractYear(text);
}

} // namespace nidora::repo_detail
