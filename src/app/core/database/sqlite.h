#pragma once

#include "core/database/sql_value.h"
#include "core/database/table_spec.h"
#include "core/utils/app_error.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <algorithm>
#include <memory>
#include <typeindex>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace nidora::db {

// A failed SQLite call. For the failures a user meets (the file busy, read-only, damaged or not
// to be opened, no permission, a full disk, a disk error) the message is a Hungarian sentence that
// says what to do; SQLite's own English text is kept apart in details(), never in the message.
class SqlError : public AppError {
public:
    // The message follows from the code; other codes read "Adatbázishiba (<context>): <details>".
    SqlError(int code, QString details, const QString& context = {});
    // A message of the caller's own.
    SqlError(QString message, int code, QString details = {});
    int code() const { return code_; } // the extended result code
    const QString& details() const { return details_; }

    // The short Hungarian cause of a code ("betelt a lemez"), empty for codes without one.
    static QString cause(int code);
    // What to do about it, a sentence; empty for codes without a cause.
    static QString advice(int code);
    // The sentence of a code: its cause and what to do about it; empty for codes without one.
    static QString sentence(int code);

private:
    int code_;
    QString details_;
};

class SqlConnection;

class Statement {
public:
    // With a connection and key, the statement goes back to that connection's cache when released.
    Statement(sqlite3_stmt* stmt, SqlConnection* cacheOwner = nullptr, QString cacheKey = {});
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, const SqlValue& v); // 1-based
    Statement& bindAll(const SqlValues& values, int first = 1);
    bool step(); // true while a row is available
    void run();  // steps to the end
    int columnCount() const;
    bool isNull(int col) const;
    QString text(int col) const;
    // The column's UTF-8 bytes as SQLite holds them, without a copy; valid until the next step.
    // A null view for NULL.
    QByteArrayView utf8(int col) const;
    qint64 integer(int col) const;
    SqlValue value(int col) const;
    QString columnName(int col) const;
    // Reads the table's columns starting at `first`; fails on NULL in a NOT NULL column.
    SqlValues readRow(const TableSpec& table, int first = 0) const;

private:
    sqlite3_stmt* stmt_;
    SqlConnection* cacheOwner_;
    QString cacheKey_;
};

// Typed reads of one result column into a row field; NULL in a NOT NULL column fails.
[[noreturn]] void failNullColumn(const TableSpec& table, const char* sqlName);
inline void readField(const Statement& st, int col, QString& out, const TableSpec& t, const char* sql) {
    if (st.isNull(col)) failNullColumn(t, sql);
    out = st.text(col);
}
inline void readField(const Statement& st, int col, qint64& out, const TableSpec& t, const char* sql) {
    if (st.isNull(col)) failNullColumn(t, sql);
    out = st.integer(col);
}
inline void readField(const Statement& st, int col, bool& out, const TableSpec& t, const char* sql) {
    if (st.isNull(col)) failNullColumn(t, sql);
    out = st.integer(col) != 0;
}
template <class T>
void readField(const Statement& st, int col, std::optional<T>& out, const TableSpec& t, const char* sql) {
    if (st.isNull(col)) {
        out.reset();
        return;
    }
    T v{};
    readField(st, col, v, t, sql);
    out = std::move(v);
}

// One connection, used only on the database worker thread.
class SqlConnection {
public:
    // Opens for reading and writing, creating a missing file; a file that could only be opened
    // read-only is refused (SQLITE_READONLY) before anything is read from it.
    explicit SqlConnection(const QString& path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    void exec(const QString& sql);         // fixed text only, no values
    Statement prepare(const QString& sql); // cached, reset on release
    Statement prepareUncached(const QString& sql);
    qint64 scalarInt(const QString& sql, const SqlValues& binds = {});
    int changes() const;
    bool inTransaction() const;

    // What a read cache compares to know that nothing changed since it read: the rows changed
    // through this connection, the commits of every other connection to the file (PRAGMA
    // data_version), the main file's own change counter, which also moves when the backup API
    // copies pages in (read it after dataVersion, which brings it up to date), and the rollbacks
    // and statements failed inside a transaction here.
    qint64 totalChanges() const;
    qint64 dataVersion();
    quint32 fileDataVersion() const;
    quint64 rollbackCount() const { return rollbacks_; }

    // A read cache that lives and dies with this connection, one per type, made on first use.
    template <class T>
    T& cache() {
        std::shared_ptr<void>& slot = caches_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // Writes (values travel as bound parameters; the integrity check runs first).
    void insert(const TableSpec& table, const ColumnMap& map, const TextForm& textForm);
    void insertOrUpdate(const TableSpec& table, const ColumnMap& map, const TextForm& textForm);
    int update(const TableSpec& table, const ColumnMap& map, const QString& whereSql, const SqlValues& binds,
               const TextForm& textForm);
    int deleteWhere(const TableSpec& table, const QString& whereSql, const SqlValues& binds);

    template <class Companion>
    void insert(const Companion& c) {
        insert(Companion::table(), c.toColumns(), [&c] { return c.toString(); });
    }
    template <class Companion>
    void insertOrUpdate(const Companion& c) {
        insertOrUpdate(Companion::table(), c.toColumns(), [&c] { return c.toString(); });
    }
    template <class Companion>
    int update(const Companion& c, const QString& whereSql, const SqlValues& binds) {
        return update(Companion::table(), c.toColumns(), whereSql, binds, [&c] { return c.toString(); });
    }
    // Whole-row save of a journal row (deleted_at left out while null).
    template <class Row>
    void saveWhole(const Row& r) {
        insertOrUpdate(Row::table(), r.toColumns(), [&r] { return r.toString(); });
    }
    template <class Row>
    void insertWhole(const Row& r) {
        insert(Row::table(), r.toColumns(), [&r] { return r.toString(); });
    }

    // Reads whole rows: `tail` follows "SELECT cols FROM table" (e.g. "WHERE ... ORDER BY ...").
    template <class Row>
    std::vector<Row> select(const QString& tail = {}, const SqlValues& binds = {}) {
        const TableSpec& t = Row::table();
        const QString sql = tail.isEmpty() ? t.selectSql() : t.selectSql() + QLatin1Char(' ') + tail;
        Statement st = prepare(sql);
        st.bindAll(binds);
        std::vector<Row> rows;
        // Lists are read again and again: start at the size the last run of this statement had.
        size_t& hint = sizeHints_[sql];
        rows.reserve(hint);
        while (st.step()) rows.push_back(Row::read(st));
        hint = std::max(hint, rows.size());
        return rows;
    }
    template <class Row>
    std::optional<Row> selectOne(const QString& tail, const SqlValues& binds = {}) {
        auto rows = select<Row>(tail, binds);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    }

    // Runs f inside a transaction (a savepoint when nested); rolls back on any exception.
    template <class F>
    auto transaction(F&& f) -> decltype(f()) {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                commit();
            } else {
                auto result = f();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    sqlite3* handle() const { return db_.get(); }

private:
    friend class Statement;
    void release(const QString& key, sqlite3_stmt* stmt);
    void begin();
    void commit();
    void rollback();
    [[noreturn]] void fail(int rc, const QString& what) const;

    struct Closer {
        void operator()(sqlite3* db) const;
    };
    // Owned from the first line of the constructor, so a failure there still closes it.
    std::unique_ptr<sqlite3, Closer> db_;
    QHash<QString, sqlite3_stmt*> cache_;
    QHash<QString, size_t> sizeHints_;
    int depth_ = 0;
    quint64 rollbacks_ = 0;
    std::unordered_map<std::type_index, std::shared_ptr<void>> caches_;
};

} // namespace nidora::db
