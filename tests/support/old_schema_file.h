/*
 * Creates SQLite files with the table set and user_version of a chosen schema version and reads
 * them back with plain SQL. The table definitions come from the current TableSpec objects, cut
 * back where the chosen version had less, so buildOldFile decides which tables exist and
 * childrenV1Sql which columns. RawFile owns one connection for its lifetime and reports failing
 * statements to the running test.
 */
#pragma once

// Database files as older program versions left them, built with the raw SQLite API.

#include "core/database/schema.h"
#include "core/database/tables.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace nidora::test {

// Direct access to a file, independent of AppDatabase, for building fixtures and checking results.
struct RawFile {
    sqlite3* db = nullptr;
    explicit RawFile(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db); }
    // Closing succeeds only with no statement left open, which is why scalar and tables finalize
    // theirs on the way out.
    ~RawFile() { sqlite3_close(db); }
    // A failing statement marks the test as failed but does not throw or stop, so the caller's
    // next statements still run.
    void exec(const QString& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << " in " << sql.toStdString();
            sqlite3_free(err);
        }
    }
    // Returns the first column of the first row, or -1 when the SQL does not compile or gives no
    // row; an SQL NULL reads as 0.
    qint64 scalar(const QString& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
        qint64 v = -1;
        if (st && sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    QSet<QString> tables() {
        QSet<QString> names;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            names.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
        return names;
    }
    // A missing table yields no rows, so the count is 0 and the answer false. Both names are
    // pasted between quotes and must not contain one themselves.
    bool hasColumn(const QString& table, const QString& column) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name = '%2'")
                          .arg(table, column)) == 1;
    }
};

inline QString childrenV1Sql() {
    const db::TableSpec& current = db::ChildrenData::table();
    std::vector<db::ColumnSpec> cols;
    for (const auto& c : current.columns())
        if (c.sqlName != QLatin1String("authorized_pickup")) cols.push_back(c);
    return db::TableSpec(QStringLiteral("children"), QStringLiteral("ChildrenData"), cols).createTableSql();
}

// Builds a file as an older program version left it, with one child and one custom setting.
inline void buildOldFile(const QString& path, int version) {
    RawFile f(path);
    const auto& all = db::allSchemaTables();
    // Tables 0 to 9 exist in each version; only children differs, lacking authorized_pickup below
    // version 3.
    for (int i = 0; i < 10; ++i) {
        if (all[size_t(i)]->sqlName() == QLatin1String("children") && version < 3)
            f.exec(childrenV1Sql());
        else
            f.exec(all[size_t(i)]->createTableSql());
    }
    if (version >= 2) {
        f.exec(db::User::table().createTableSql());
        f.exec(db::AuditLog::table().createTableSql());
    }
    // Indexes 10 and 11 are left out by both loops, as the users and audit log tables are created
    // by name above.
    if (version >= 4)
        for (size_t i = 12; i < all.size(); ++i) f.exec(all[i]->createTableSql());
    f.exec(QStringLiteral(
        "INSERT INTO children (id, full_name, citizenship, created_at, updated_at) "
        "VALUES ('c1', 'Kiss Péter', 'magyar', '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z')"));
    f.exec(QStringLiteral(
        "INSERT INTO app_settings (key, value, updated_at) VALUES ('institution_name', 'Régi bölcsőde', 'x')"));
    f.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

} // namespace nidora::test
