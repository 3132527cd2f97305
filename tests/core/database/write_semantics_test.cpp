/*
 * Runs inserts, updates, upserts and whole-row saves against a temporary database and checks what
 * is stored afterwards, in particular that columns left absent keep their old or default value.
 * Tests that need a database make their own TempDatabase and pass a lambda to onWorker(), which
 * waits for its result. The last test works on rows in memory alone.
 */
#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "support/async_test.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::db;
using nidora::test::runSync;
using nidora::test::TempDatabase;

namespace {
// T1 stamps the first write and T2 a later one, so a stored value shows which write it came from.
const QString T1 = QStringLiteral("2024-01-01T10:00:00.000Z");
const QString T2 = QStringLiteral("2024-02-01T10:00:00.000Z");

template <class F>
auto onWorker(TempDatabase& t, F f) {
    // The call returns only when f has finished, so lambdas may capture by reference; an AppError
    // thrown inside f comes out here, which the refusal tests rely on.
    return runSync(t.db->run(std::move(f)));
}

std::optional<Nursery> nursery(SqlConnection& c, const QString& id) {
    return c.selectOne<Nursery>(QStringLiteral("WHERE \"id\" = ?"), {id});
}
} // namespace

TEST(WriteSemantics, InsertWritesPresentColumnsAndDefaults) {
    TempDatabase t;
    auto row = onWorker(t, [](SqlConnection& c) {
        c.insert(NurseriesCompanion::insert(QStringLiteral("n1"), QStringLiteral("Napsugár"), T1, T1));
        return nursery(c, QStringLiteral("n1"));
    });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->address, QString("")); // SQL default
    EXPECT_EQ(row->legacyId, std::nullopt);
    EXPECT_EQ(row->deletedAt, std::nullopt);
}

TEST(WriteSemantics, IntegrityFailuresWriteNothing) {
    TempDatabase t;
    struct Case {
        const char* what;
        NurseriesCompanion row;
        bool insert;
        QString field;
    };
    NurseriesCompanion noName;
    noName.id = QStringLiteral("n2");
    noName.createdAt = T1;
    noName.updatedAt = T1;
    // The {} only fills the parameter; the next line makes name present with the value null, which
    // is refused for another reason than a missing one.
    NurseriesCompanion nullName = NurseriesCompanion::insert(QStringLiteral("n3"), {}, T1, T1);
    nullName.name = nullptr;
    NurseriesCompanion nullOnUpdate;
    nullOnUpdate.updatedAt = nullptr;
    const Case cases[] = {{"missing on insert", noName, true, QStringLiteral("name: hiányzik")},
                          {"null on insert", nullName, true, QStringLiteral("name: nem lehet NULL")},
                          {"null on update", nullOnUpdate, false, QStringLiteral("updatedAt: nem lehet NULL")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            onWorker(t, [&](SqlConnection& conn) {
                // The table is empty, so an UPDATE sent to SQLite would match no row and break no
                // NOT NULL rule; the refusal of the update has to come from the check on the
                // companion.
                if (c.insert)
                    conn.insert(c.row);
                else
                    conn.update(c.row, QStringLiteral("1 = 1"), {});
            });
            ADD_FAILURE() << "expected a refusal";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(c.field)) << e.message().toStdString();
        }
    }
    EXPECT_EQ(
        onWorker(t, [](SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM nurseries")); }), 0);
}

TEST(WriteSemantics, UpsertAndUpdateTouchOnlyPresentColumns) {
    TempDatabase t;
    auto row = onWorker(t, [](SqlConnection& c) {
        NurseriesCompanion first = NurseriesCompanion::insert(QStringLiteral("n1"), QStringLiteral("Napsugár"), T1, T1);
        first.address = QStringLiteral("Fő utca 1.");
        first.legacyId = 7;
        c.insertOrUpdate(first);
        // An upsert of an existing row keeps what it leaves absent (legacyId, address).
        c.insertOrUpdate(NurseriesCompanion::insert(QStringLiteral("n1"), QStringLiteral("Szivárvány"), T1, T2));
        NurseriesCompanion del;
        del.updatedAt = T2;
        del.deletedAt = T2;
        // update() returns the number of rows changed. The empty companion below names no column,
        // so it gives 0 although row n1 exists.
        EXPECT_EQ(c.update(del, QStringLiteral("\"id\" = ?"), {QStringLiteral("n1")}), 1);
        EXPECT_EQ(c.update(NurseriesCompanion{}, QStringLiteral("\"id\" = ?"), {QStringLiteral("n1")}), 0);
        return nursery(c, QStringLiteral("n1"));
    });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, QStringLiteral("Szivárvány"));
    EXPECT_EQ(row->address, QStringLiteral("Fő utca 1."));
    EXPECT_EQ(row->legacyId, 7);
    EXPECT_EQ(row->deletedAt, T2);
    EXPECT_EQ(row->createdAt, T1);
}

TEST(WriteSemantics, WholeJournalRowClearsValuesButNeverTheSoftDelete) {
    TempDatabase t;
    auto stored = onWorker(t, [](SqlConnection& c) {
        GroupJournal j;
        j.id = QStringLiteral("g1");
        j.createdAt = T1;
        j.updatedAt = T1;
        j.closedDate = QStringLiteral("2024-06-30");
        // Fill every NOT NULL text column the declaration has with a value.
        GroupJournal full = GroupJournal::fromValues([&] {
            SqlValues v = j.values();
            const auto& cols = GroupJournal::table().columns();
            // Nullable columns are passed over, so closedDate keeps 2024-06-30 and deletedAt stays
            // null.
            for (size_t i = 0; i < cols.size(); ++i)
                if (!cols[i].nullable && isNull(v[i]))
                    v[i] = cols[i].kind == ColumnKind::Text ? SqlValue(QStringLiteral("x")) : SqlValue(qint64(0));
            return v;
        }());
        c.saveWhole(full);
        c.exec(QStringLiteral("UPDATE group_journals SET deleted_at = '2024-07-01T00:00:00.000Z'"));
        // Both fields are now empty in full, while the row in the table has both set. The second
        // saveWhole() must clear closed_date but leave deleted_at as the direct UPDATE wrote it.
        full.closedDate = std::nullopt;
        full.deletedAt = std::nullopt;
        c.saveWhole(full);
        return c.selectOne<GroupJournal>(QStringLiteral("WHERE \"id\" = 'g1'"));
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->closedDate, std::nullopt);
    EXPECT_EQ(stored->deletedAt, QStringLiteral("2024-07-01T00:00:00.000Z"));
}

TEST(WriteSemantics, ReadingNullFromNotNullColumnFails) {
    TempDatabase t;
    // A foreign file whose table lacks the NOT NULL constraint.
    EXPECT_THROW(onWorker(t,
                          [](SqlConnection& c) {
                              // SQLite looks up an unqualified name in the temp schema first, so
                              // select<Nursery>() reads this table and not the real one.
                              c.exec(QStringLiteral(
                                  "CREATE TEMP TABLE nurseries (id TEXT, legacy_id INTEGER, name TEXT, address TEXT, "
                                  "created_at TEXT, updated_at TEXT, deleted_at TEXT)"));
                              // The columns name and address stay null here; both are NOT NULL in
                              // the declared table, so reading the row has to fail. A null
                              // legacy_id or deleted_at would be accepted.
                              c.exec(QStringLiteral(
                                  "INSERT INTO temp.nurseries (id, created_at, updated_at) VALUES ('n', 'a', 'b')"));
                              return c.select<Nursery>(QStringLiteral("WHERE 1 = 1"));
                          }),
                 AppError);
}

TEST(WriteSemantics, RowEqualityAndHash) {
    Nursery a{QStringLiteral("n1"), std::nullopt, QStringLiteral("Napsugár"), QString(), T1, T1, std::nullopt};
    Nursery b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Only inequality is checked after this change, since unequal rows may still share a hash.
    b.deletedAt = T2;
    EXPECT_NE(a, b);
    // One arg() call replaces both %1 marks. An empty optional prints as null, an empty text as
    // nothing.
    EXPECT_EQ(a.toString(), QStringLiteral("Nursery(id: n1, legacyId: null, name: Napsugár, address: , createdAt: %1, "
                                           "updatedAt: %1, deletedAt: null)")
                                .arg(T1));
}
