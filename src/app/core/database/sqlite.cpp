/*
 * Wraps SQLite's C interface, reusing prepared statements and reporting errors as exceptions with
 * Hungarian messages. A connection hands out a statement from its cache, the caller binds and
 * steps it, and the statement's destructor resets it and gives it back, so a statement must not
 * outlive its connection. Writes check the column map first, then build SQL from the table
 * description and bind the values in the map's order. Nested transactions share one depth counter,
 * which chooses between a real transaction and a numbered savepoint.
 */
#include "core/database/sqlite.h"

#include <QDir>
#include <QStringList>
#include <sqlite3.h>

namespace nidora::db {

namespace {
// Without a handle there is no connection to ask, so the generic text of the code is used.
QString sqliteMessage(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
}

struct Meaning {
    const char* cause;
    const char* advice;
};

// What the failures a user meets mean for the person in front of the screen, and what to do.
const Meaning* meaningOf(int code) {
    // Static, so the returned pointers stay valid after the call.
    static const Meaning busy{"az adatbázist egy másik program használja",
                              "Várj néhány másodpercet, és próbáld újra; ha a hiba megmarad, zárd be a program "
                              "többi példányát."};
    static const Meaning readOnly{"nincs írási jogosultság az adatbázisfájlhoz",
                                  "Kérd meg a rendszergazdát, hogy adjon írási jogot a fájlra és a mappájára, majd "
                                  "indítsd újra a programot."};
    static const Meaning full{"betelt a lemez",
                              "Szabadíts fel helyet a lemezen (például régi, már nem kellő fájlok törlésével), majd "
                              "próbáld újra."};
    static const Meaning ioError{"a lemez olvasása vagy írása nem sikerült",
                                 "Ellenőrizd, hogy a lemez vagy a hálózati meghajtó elérhető-e, majd indítsd újra a "
                                 "programot; ha a hiba megmarad, kérj segítséget a rendszergazdától."};
    static const Meaning corrupt{"az adatbázisfájl megsérült",
                                 "Ne dolgozz tovább vele: állítsd vissza a legutóbbi mentésből, vagy kérj "
                                 "segítséget a rendszergazdától."};
    static const Meaning notADatabase{"a fájl nem a program adatbázisa, vagy megsérült",
                                      "Állítsd vissza a legutóbbi mentésből, vagy kérj segítséget a "
                                      "rendszergazdától."};
    static const Meaning cantOpen{"a fájl nem nyitható meg (nincs hozzá jogosultság, vagy egy mappa áll a helyén)",
                                  "Kérd meg a rendszergazdát, hogy ellenőrizze a fájlt és a hozzáférési jogokat."};
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, which is SQLITE_IOERR. Masking lets one case cover the whole family.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return &busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return &readOnly;
    case SQLITE_FULL:
        return &full;
    case SQLITE_IOERR:
        return &ioError;
    case SQLITE_CORRUPT:
        return &corrupt;
    case SQLITE_NOTADB:
        return &notADatabase;
    case SQLITE_CANTOPEN:
        return &cantOpen;
    default:
        return nullptr;
    }
}

// Runs while the base class is initialized, before the constructor moves details into its member,
// so the text is still intact here. Details enter the message only for codes without a sentence.
QString defaultMessage(int code, const QString& details, const QString& context) {
    const QString sentence = SqlError::sentence(code);
    if (!sentence.isEmpty()) return sentence;
    if (context.isEmpty()) return QStringLiteral("Adatbázishiba: %1").arg(details);
    return QStringLiteral("Adatbázishiba (%1): %2").arg(context, details);
}
} // namespace

// --- SqlError ----------------------------------------------------------------------------------

SqlError::SqlError(int code, QString details, const QString& context)
    : AppError(defaultMessage(code, details, context)), code_(code), details_(std::move(details)) {}

// Uses the caller's message as it is, even when the code has a sentence of its own.
SqlError::SqlError(QString message, int code, QString details)
    : AppError(std::move(message)), code_(code), details_(std::move(details)) {}

QString SqlError::cause(int code) {
    const Meaning* m = meaningOf(code);
    return m ? QString::fromUtf8(m->cause) : QString();
}

QString SqlError::advice(int code) {
    const Meaning* m = meaningOf(code);
    return m ? QString::fromUtf8(m->advice) : QString();
}

QString SqlError::sentence(int code) {
    const Meaning* m = meaningOf(code);
    if (!m) return {};
    QString cause = QString::fromUtf8(m->cause);
    // Causes start in lower case so that they can stand inside another sentence; here "betelt a
    // lemez" becomes "Betelt a lemez". A cause must not be empty, since its first character is
    // accessed unchecked.
    cause[0] = cause[0].toUpper();
    return cause + QStringLiteral(". ") + QString::fromUtf8(m->advice);
}

// --- Statement ---------------------------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, SqlConnection* cacheOwner, QString cacheKey)
    : stmt_(stmt), cacheOwner_(cacheOwner), cacheKey_(std::move(cacheKey)) {}

// Clearing the source pointer keeps the moved-from destructor from releasing the same statement a
// second time.
Statement::Statement(Statement&& o) noexcept
    : stmt_(o.stmt_), cacheOwner_(o.cacheOwner_), cacheKey_(std::move(o.cacheKey_)) {
    o.stmt_ = nullptr;
}

// Runs during exception unwinding too, so a statement returns to the cache or is finalized on
// every way out of the caller's scope.
Statement::~Statement() {
    if (!stmt_) return;
    if (cacheOwner_)
        cacheOwner_->release(cacheKey_, stmt_);
    else
        sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const SqlValue& v) {
    int rc;
    // Qualified because the member isNull(int) hides the namespace function of the same name.
    if (db::isNull(v))
        rc = sqlite3_bind_null(stmt_, index);
    else if (const auto* i = std::get_if<qint64>(&v))
        rc = sqlite3_bind_int64(stmt_, index, *i);
    else {
        const QByteArray utf8 = std::get<QString>(v).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // at the end of this block.
        rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // An index beyond the placeholders ends here with SQLITE_RANGE; that code has no sentence, so
    // the message reads "Adatbázishiba (a paraméter nem köthető): ...".
    if (rc != SQLITE_OK)
        throw SqlError(rc, sqliteMessage(sqlite3_db_handle(stmt_), rc), QStringLiteral("a paraméter nem köthető"));
    return *this;
}

// Value i goes to placeholder first + i, so with first = 4 the values land on 4, 5, 6 and so on.
Statement& Statement::bindAll(const SqlValues& values, int first) {
    for (size_t i = 0; i < values.size(); ++i) bind(first + int(i), values[i]);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(stmt_);
    // The message is copied before the reset, as later calls on the connection may replace it.
    const QString msg = sqliteMessage(db, rc);
    sqlite3_reset(stmt_);
    // A statement that fails inside an open transaction moves the counter read caches compare, so
    // they do not take the state for unchanged. If SQLite has already ended the transaction
    // itself, autocommit is on again and nothing is counted here.
    if (cacheOwner_ && !sqlite3_get_autocommit(db)) ++cacheOwner_->rollbacks_;
    throw SqlError(sqlite3_extended_errcode(db), msg);
}

void Statement::run() {
    while (step()) {}
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}
bool Statement::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

QString Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The length must be asked after the text: sqlite3_column_text may convert the value, and the
    // byte count then refers to the converted UTF-8.
    const int n = sqlite3_column_bytes(stmt_, col);
    return p ? QString::fromUtf8(p, n) : QString();
}

QByteArrayView Statement::utf8(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    return p ? QByteArrayView(p, n) : QByteArrayView();
}

qint64 Statement::integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

// The type is read before any text is fetched, because SQLite leaves it undefined after a
// conversion. Types other than NULL and integer come back as text, so a stored real 1.5 gives
// "1.5".
SqlValue Statement::value(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return integer(col);
    default:
        return text(col);
    }
}

QString Statement::columnName(int col) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, col));
}

void failNullColumn(const TableSpec& table, const char* sqlName) {
    throw AppError(QStringLiteral("Adatbázishiba: a(z) %1 tábla „%2” oszlopa üres, pedig kötelező.")
                       .arg(table.sqlName(), QLatin1String(sqlName)));
}

// Result column first + i belongs to table column i, so the query must list the columns in the
// table's order. Booleans stay integers here; fromSql<bool> converts them later.
SqlValues Statement::readRow(const TableSpec& table, int first) const {
    const auto& cols = table.columns();
    SqlValues out;
    out.reserve(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        const int col = first + int(i);
        if (isNull(col)) {
            if (!cols[i].nullable) failNullColumn(table, cols[i].sqlName.toUtf8().constData());
            out.emplace_back();
        } else if (cols[i].kind == ColumnKind::Text) {
            out.emplace_back(text(col));
        } else {
            out.emplace_back(integer(col));
        }
    }
    return out;
}

// --- SqlConnection -----------------------------------------------------------------------------

void SqlConnection::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

SqlConnection::SqlConnection(const QString& path) {
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &opened,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // This also hands the handle to db_ before anything can throw, so the closer runs even though
    // the destructor does not run for a half-built object.
    db_.reset(opened); // also on failure: SQLite hands out a handle that must be closed
    if (rc != SQLITE_OK)
        throw SqlError(rc, sqliteMessage(db_.get(), rc) + QStringLiteral(" (") + path + QLatin1Char(')'),
                       QStringLiteral("megnyitás"));
    // SQLite falls back to read-only when the file may not be written. Nothing has been read yet,
    // so stopping here leaves no -wal or -shm file behind.
    if (sqlite3_db_readonly(db_.get(), "main") == 1)
        throw SqlError(QStringLiteral("Az adatbázisfájl nem írható: %1").arg(QDir::toNativeSeparators(path)),
                       SQLITE_READONLY, QStringLiteral("the file could only be opened read-only"));
    // Until this call SQLite reports only primary codes, so an open failure above carries no
    // extended detail.
    sqlite3_extended_result_codes(db_.get(), 1);
    // Waits up to 5000 ms for another connection's lock before a call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_.get(), 5000);
    // Only the worker thread uses the connection (hence no mutex). Reading through a memory map
    // and a larger page cache keep whole-table reads of a big register fast.
    exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    // A negative cache_size counts KiB rather than pages: 32768 KiB is 32 MiB. The map size above
    // is in bytes, 256 MiB.
    exec(QStringLiteral("PRAGMA cache_size = -32768"));
}

SqlConnection::~SqlConnection() {
    // Cached statements are finalized here because db_ closes the connection only after this body;
    // sqlite3_close_v2 would otherwise keep the connection alive until they are gone.
    for (sqlite3_stmt* s : std::as_const(cache_)) sqlite3_finalize(s);
    cache_.clear();
}

void SqlConnection::fail(int rc, const QString& what) const {
    throw SqlError(sqlite3_extended_errcode(db_.get()), sqliteMessage(db_.get(), rc), what);
}

// Runs several statements separated by semicolons if given, which rollback() relies on.
void SqlConnection::exec(const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
        // SQLite allocated the text, so it has to be freed with sqlite3_free, and only after the
        // copy above.
        sqlite3_free(err);
        throw SqlError(rc, msg);
    }
}

Statement SqlConnection::prepareUncached(const QString& sql) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db_.get(), utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("előkészítés"));
    return Statement(stmt);
}

Statement SqlConnection::prepare(const QString& sql) {
    // take() removes the statement from the cache while it is in use, so a second prepare of the
    // same SQL in the meantime gets its own statement instead of resetting the first.
    if (sqlite3_stmt* cached = cache_.take(sql)) return Statement(cached, this, sql);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v3(db_.get(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("előkészítés"));
    return Statement(stmt, this, sql);
}

// Bindings survive a reset, so they are cleared separately; otherwise a later user that binds
// fewer values would run with old ones.
void SqlConnection::release(const QString& key, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // If the same SQL was prepared twice at once, the first to come back is kept and the second
    // finalized. The size test runs before the insert, so the cache holds at most 257 statements.
    if (!db_ || cache_.contains(key) || cache_.size() > 256) {
        sqlite3_finalize(stmt);
        return;
    }
    cache_.insert(key, stmt);
}

qint64 SqlConnection::scalarInt(const QString& sql, const SqlValues& binds) {
    Statement st = prepare(sql);
    st.bindAll(binds);
    // No row and a NULL result both give 0, so callers cannot tell them from a real zero.
    if (!st.step() || st.isNull(0)) return 0;
    return st.integer(0);
}

// Covers the latest completed INSERT, UPDATE or DELETE only, so read it before the next write.
int SqlConnection::changes() const {
    return sqlite3_changes(db_.get());
}
bool SqlConnection::inTransaction() const {
    return depth_ > 0;
}

qint64 SqlConnection::totalChanges() const {
    return sqlite3_total_changes64(db_.get());
}

qint64 SqlConnection::dataVersion() {
    return scalarInt(QStringLiteral("PRAGMA data_version"));
}

quint32 SqlConnection::fileDataVersion() const {
    unsigned int version = 0;
    const int rc = sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("adatverzió"));
    return version;
}

void SqlConnection::begin() {
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database shows here and not halfway
    // through the work. At depth 1 a nested call opens sp1, at depth 2 sp2.
    if (depth_ == 0)
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    else
        exec(QStringLiteral("SAVEPOINT sp%1").arg(depth_));
    // Counted only after the SQL succeeded; a failed begin leaves the depth as it was, and
    // transaction() calls begin() outside its try block.
    ++depth_;
}

void SqlConnection::commit() {
    // Decrementing first gives back the number begin() used: a savepoint opened at depth 1 is
    // released as sp1.
    --depth_;
    if (depth_ == 0)
        exec(QStringLiteral("COMMIT"));
    else
        exec(QStringLiteral("RELEASE sp%1").arg(depth_));
}

void SqlConnection::rollback() {
    --depth_;
    // Counted before the SQL runs, so read caches see a change even if the rollback itself fails.
    ++rollbacks_;
    try {
        if (depth_ == 0) {
            // SQLite ends the transaction by itself after some errors, such as a full disk; a
            // ROLLBACK would then fail for lack of a transaction.
            if (!sqlite3_get_autocommit(db_.get())) exec(QStringLiteral("ROLLBACK"));
        } else {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be
            // released as well.
            exec(QStringLiteral("ROLLBACK TO sp%1; RELEASE sp%1").arg(depth_));
        }
    } catch (...) {
        // The original failure matters more than a failed rollback.
    }
}

namespace {
// Columns a and b give "INSERT INTO t (a, b) VALUES (?, ?)", names quoted. An empty map needs the
// DEFAULT VALUES form, as SQLite accepts no empty column list.
QString insertSql(const TableSpec& table, const ColumnMap& map) {
    QStringList cols, marks;
    for (const auto& [idx, v] : map) {
        cols << quoteIdentifier(table.columns()[size_t(idx)].sqlName);
        marks << QStringLiteral("?");
    }
    if (cols.isEmpty()) return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table.sqlName()));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoteIdentifier(table.sqlName()), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// Walks the map in the same order as the SQL builders, which is what matches each value to its
// placeholder.
SqlValues mapValues(const ColumnMap& map) {
    SqlValues v;
    v.reserve(map.size());
    for (const auto& [idx, value] : map) v.push_back(value);
    return v;
}
} // namespace

void SqlConnection::insert(const TableSpec& table, const ColumnMap& map, const TextForm& textForm) {
    table.checkIntegrity(map, true, textForm);
    Statement st = prepare(insertSql(table, map));
    st.bindAll(mapValues(map));
    st.run();
}

// On a key conflict only the columns in the map are overwritten; the others keep their stored
// values. A clash on a different unique column still fails, since the conflict clause names only
// the primary key.
void SqlConnection::insertOrUpdate(const TableSpec& table, const ColumnMap& map, const TextForm& textForm) {
    table.checkIntegrity(map, true, textForm);
    const QString key = quoteIdentifier(table.primaryKey().sqlName);
    QStringList sets;
    for (const auto& [idx, v] : map) {
        if (idx == table.primaryKeyIndex()) continue;
        const QString c = quoteIdentifier(table.columns()[size_t(idx)].sqlName);
        sets << c + QStringLiteral(" = excluded.") + c;
    }
    QString sql = insertSql(table, map) + QStringLiteral(" ON CONFLICT (") + key + QStringLiteral(") DO ");
    // With nothing but the key in the map there is nothing to set, so an existing row is left as
    // it is.
    sql += sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", "));
    Statement st = prepare(sql);
    st.bindAll(mapValues(map));
    st.run();
}

int SqlConnection::update(const TableSpec& table, const ColumnMap& map, const QString& whereSql, const SqlValues& binds,
                          const TextForm& textForm) {
    if (map.empty()) return 0;
    table.checkIntegrity(map, false, textForm);
    QStringList sets;
    for (const auto& [idx, v] : map)
        sets << quoteIdentifier(table.columns()[size_t(idx)].sqlName) + QStringLiteral(" = ?");
    QString sql =
        QStringLiteral("UPDATE %1 SET %2").arg(quoteIdentifier(table.sqlName()), sets.join(QStringLiteral(", ")));
    // An empty condition updates every row of the table.
    if (!whereSql.isEmpty()) sql += QStringLiteral(" WHERE ") + whereSql;
    Statement st = prepare(sql);
    st.bindAll(mapValues(map));
    // The condition's values follow the SET values: with 3 columns in the map they start at
    // placeholder 4. whereSql should therefore use plain "?" marks, because ?1 would refer to the
    // first SET value.
    st.bindAll(binds, int(map.size()) + 1);
    st.run();
    return changes();
}

// Returns the number of rows deleted, 0 if none matched. As in update(), an empty condition covers
// the whole table.
int SqlConnection::deleteWhere(const TableSpec& table, const QString& whereSql, const SqlValues& binds) {
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(table.sqlName()));
    if (!whereSql.isEmpty()) sql += QStringLiteral(" WHERE ") + whereSql;
    Statement st = prepare(sql);
    st.bindAll(binds);
    st.run();
    return changes();
}

} // namespace nidora::db
