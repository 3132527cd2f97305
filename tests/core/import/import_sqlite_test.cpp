/*
 * Checks that children, nurseries and their related rows can be imported from an SQLite file. A
 * fixture fills a temporary database through the program's own connection type, then parses the
 * file behind it by path, once after closing the database and once with it still open. The last
 * test bypasses the fixture and builds bare databases with the sqlite3 C API, because it needs
 * schemas that lack columns or tables. Rejected files are compared by the start of the text that
 * importFailureText makes from the exception.
 */
#include "core/database/tables.h"
#include "core/import/child_import_service.h"
#include "core/import/import_errors.h"
#include "core/utils/hu_date_utils.h"
#include "support/async_test.h"
#include "support/temp_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <map>
#include <tuple>

using namespace nidora;
using namespace nidora::test;

namespace {

// File name to SHA-256 of every file in the folder.
std::map<QString, QByteArray> folderSums(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(folder).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

class ImportSqliteTest : public ::testing::Test {
protected:
    TempDatabase t;

    template <class F>
    auto onWorker(F f) {
        return runSync(t.db->run(std::move(f)));
    }
    // The name handed over is the same fixed one for every path, so x.db or z.db also arrives
    // under a .sqlite name.
    ImportPreviewBundle parse(const QString& path) {
        return runSync(ChildImportService::parseFile(QStringLiteral("régi.sqlite"), path));
    }
    // Two live children (legacy 9 and 3) and a deleted one, with their related rows.
    void fill() {
        onWorker([](db::SqlConnection& c) {
            const QString now = HuDateUtils::nowUtcIso();
            c.insert(db::NurseriesCompanion::insert("n1", "Napsugár", now, now));
            auto gone = db::NurseriesCompanion::insert("n2", "Bezárt", now, now);
            gone.deletedAt = now;
            c.insert(gone);
            db::EnrollmentReasonsCompanion reason;
            reason.id = QStringLiteral("r1");
            reason.title = QStringLiteral("Teszt indok");
            reason.sortOrder = 99;
            reason.createdAt = now;
            reason.updatedAt = now;
            reason.deletedAt = now; // a link to a deleted reason still comes along
            c.insert(reason);
            // The insertion order 9, 3, 1 differs from the legacy order, so an import that keeps
            // table order fails. The deleted child has the lowest number and would come first if
            // it leaked through. Only the first entry spells out the tuple; the braced ones
            // convert to its type.
            for (const auto& [id, name, legacy, deleted] :
                 {std::tuple{"c1", "Kiss Anna", 9, false}, {"c2", "Nagy Béla", 3, false}, {"c3", "Törölt", 1, true}}) {
                auto child = db::ChildrenCompanion::insert(id, name, now, now);
                child.legacyId = legacy;
                child.birthDate = QStringLiteral("2023-02-30"); // an impossible date becomes absent
                if (deleted) child.deletedAt = now;
                c.insert(child);
                auto e = db::EnrollmentsCompanion::insert(QStringLiteral("e") + id, id, now, now);
                e.assignedNurseryId = QStringLiteral("n1");
                e.choice1NurseryId = QStringLiteral("n2");
                e.plannedStartDate = QStringLiteral("2026-09-01");
                c.insert(e);
                db::LegalGuardiansCompanion g;
                g.id = QStringLiteral("g") + id;
                g.childId = id;
                g.fullName = QStringLiteral("Szülő");
                g.actsInAgreement = true;
                g.createdAt = now;
                g.updatedAt = now;
                c.insert(g);
                db::ChildReasonsCompanion link;
                link.id = QStringLiteral("l") + id;
                link.childId = id;
                link.reasonId = QStringLiteral("r1");
                link.createdAt = now;
                c.insert(link);
            }
            // gc2 is the guardian of child c2, built above as "g" plus the child id; the other
            // guardians stay live.
            c.exec(QStringLiteral("UPDATE legal_guardians SET deleted_at = '2024-01-01' WHERE id = 'gc2'"));
        });
    }
};

} // namespace

TEST_F(ImportSqliteTest, ReadsLiveRowsInLegacyOrderWithRelatedData) {
    fill();
    runSync(t.db->close());
    const ImportPreviewBundle b = parse(t.path());
    EXPECT_EQ(b.sourceLabel, QString("SQLite (.sqlite)"));
    ASSERT_EQ(b.childRecords.size(), 2u);
    const ImportedChildRecord& first = b.childRecords[0];
    EXPECT_EQ(first.fullName, QString("Nagy Béla"));
    EXPECT_EQ(first.legacyId, 3);
    EXPECT_EQ(first.birthDate, std::nullopt);
    EXPECT_TRUE(first.guardians.empty()); // soft-deleted guardian left behind
    EXPECT_EQ(first.reasonTitles, QStringList({"Teszt indok"}));
    EXPECT_EQ(first.assignedNurseryName, QString("Napsugár"));
    EXPECT_EQ(first.choice1NurseryName, std::nullopt); // a deleted nursery
    EXPECT_EQ(first.plannedStartDate, QString("2026-09-01"));
    EXPECT_EQ(b.childRecords[1].fullName, QString("Kiss Anna"));
    ASSERT_EQ(b.childRecords[1].guardians.size(), 1u);
    EXPECT_TRUE(b.childRecords[1].guardians[0].actsInAgreement);
    ASSERT_EQ(b.nurseryRecords.size(), 1u);
    EXPECT_EQ(b.nurseryRecords[0].name, QString("Napsugár"));
}

TEST_F(ImportSqliteTest, LiveFileWithRowsInItsLogIsReadWithoutTouchingTheFolder) {
    fill(); // the database stays open: the rows sit in the "-wal" file
    // Without rows in the log the test would prove nothing about reading them, so this stops it
    // early.
    ASSERT_GT(QFileInfo(t.path() + "-wal").size(), 0);
    const auto before = folderSums(t.dir.path());
    const ImportPreviewBundle b = parse(t.path());
    EXPECT_EQ(b.childRecords.size(), 2u);
    // The sums cover names as well as bytes, so a changed log, a leftover copy or a removed file
    // all fail here.
    EXPECT_EQ(folderSums(t.dir.path()), before);
}

TEST_F(ImportSqliteTest, OldAndForeignFiles) {
    QTemporaryDir dir;
    auto make = [&](const QString& name, const QByteArray& sql) {
        const QString path = dir.filePath(name);
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        return path;
    };
    // The quote, the curly quote, the space and the accent in the name check that the path
    // survives being handed to SQLite. The table has only the four columns used here, so
    // everything else must fall back to defaults.
    const QString legacy =
        make("régi's ’x.db", "CREATE TABLE children (id TEXT, full_name TEXT, legacy_id INTEGER, deleted_at TEXT);"
                             "INSERT INTO children VALUES ('a', ' Zöld Ági ', 2, NULL), ('b', NULL, 1, NULL);");
    const ImportPreviewBundle b = parse(legacy);
    // Row b has no name and is dropped, although its legacy number 1 would put it first.
    ASSERT_EQ(b.childRecords.size(), 1u);
    EXPECT_EQ(b.childRecords[0].fullName, QString("Zöld Ági"));
    EXPECT_EQ(b.childRecords[0].citizenship, QString("magyar"));
    // A file with nothing but a children table gives an empty nursery list, not an error.
    EXPECT_TRUE(b.nurseryRecords.empty());

    const QString noChildren = make("x.db", "CREATE TABLE other (id TEXT);");
    const QString noDeletedAt = make("y.db", "CREATE TABLE children (id TEXT, full_name TEXT, legacy_id INTEGER);");
    const QString textFile = dir.filePath("z.db");
    {
        // Destroyed at the end of this block, which flushes and closes the file before it is
        // parsed.
        QFile f(textFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const struct {
        QString path;
        // The third prefix stops before the detail that follows the colon, while the second
        // includes SQLite's own error text.
        QString prefix;
    } failures[] = {
        {noChildren, "FormatException: A kiválasztott SQLite adatbázis nem tartalmaz \"children\" táblát."},
        {noDeletedAt, "A kiválasztott fájl nem olvasható SQLite adatbázisként: no such column: deleted_at"},
        {textFile, "A kiválasztott fájl nem olvasható SQLite adatbázisként: "},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        try {
            parse(f.path);
            // Reached only when parse returns normally; the catch below takes any exception type
            // and leaves the check to the text.
            ADD_FAILURE() << "read without failure";
        } catch (...) {
            EXPECT_TRUE(importFailureText(std::current_exception()).startsWith(f.prefix))
                << importFailureText(std::current_exception()).toStdString();
        }
    }
}
