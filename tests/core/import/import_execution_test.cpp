/*
 * Runs ChildImportService::executeImport against a temporary database and checks both the figures
 * it returns and the rows it leaves. The fixture seeds rows through store or onWorker, run wraps
 * records in a bundle and waits for the import, and count, counts or direct selects then read the
 * tables back. The helpers go through t.db, which lets table-driven tests swap in a fresh database
 * per case. The last test bypasses run, because it needs the import still pending while another
 * write is queued.
 */
#include "core/database/tables.h"
#include "core/import/child_import_service.h"
#include "core/utils/hu_date_utils.h"
#include "support/async_test.h"
#include "support/temp_database.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// A child put into the database before the import starts. The cases fill it by position, so the
// order of the fields matters: name, TAJ, birth date, and last the legacy number, such as 40.
struct Stored {
    QString name;
    std::optional<QString> taj;
    std::optional<QString> birthDate;
    std::optional<qint64> legacyId;
};

ImportedChildRecord record(const QString& name, std::optional<QString> taj = std::nullopt,
                           std::optional<QString> birthDate = std::nullopt) {
    ImportedChildRecord r;
    r.fullName = name;
    r.taj = std::move(taj);
    r.birthDate = std::move(birthDate);
    return r;
}

class ImportExecutionTest : public ::testing::Test {
protected:
    TempDatabase t;

    // Blocks until f has run on the database, so its result can be used at once by the test.
    template <class F>
    auto onWorker(F f) {
        return runSync(t.db->run(std::move(f)));
    }
    void store(const Stored& s) {
        onWorker([s](db::SqlConnection& c) {
            const QString now = HuDateUtils::nowUtcIso();
            auto row =
                db::ChildrenCompanion::insert(QUuid::createUuid().toString(QUuid::WithoutBraces), s.name, now, now);
            row.taj = s.taj;
            row.birthDate = s.birthDate;
            row.legacyId = s.legacyId;
            c.insert(row);
        });
    }
    qint64 count(const QString& table) {
        return onWorker(
            [table](db::SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM ") + table); });
    }
    // The position of each table matters: the rollback test raises index 5, nurseries, by one.
    // Append new tables at the end or change that index too.
    std::vector<qint64> counts() {
        std::vector<qint64> out;
        for (const char* table :
             {"children", "enrollments", "legal_guardians", "child_reasons", "fee_records", "nurseries"})
            out.push_back(count(QString::fromLatin1(table)));
        return out;
    }
    // max and skip stand here in the opposite order to executeImport's parameters; mind this when
    // editing the final call.
    ImportExecutionResult run(std::vector<ImportedChildRecord> records, bool skip = true,
                              std::optional<int> max = std::nullopt, std::vector<ImportedNursery> nurseries = {}) {
        ImportPreviewBundle b;
        b.fileName = "x.csv";
        b.sourceLabel = "CSV";
        b.childRecords = std::move(records);
        b.nurseryRecords = std::move(nurseries);
        return runSync(ChildImportService::executeImport(b, t.db, max, skip));
    }
};

} // namespace

TEST_F(ImportExecutionTest, DuplicatesByTajAndByNameAndBirthDate) {
    // Blanks in a TAJ are ignored but dashes are not, so 123 456 788 misses 123-456-788; name with
    // birth date is then the second chance to match. Two absent birth dates agree, as with őszi
    // Ödön, while an absent one against 2024-01-01 does not. Records also duplicate each other
    // within one file.
    const struct {
        const char* name;
        std::vector<Stored> stored;
        std::vector<ImportedChildRecord> records;
        bool skip;
        int imported;
        int skipped;
    } cases[] = {
        {"TAJ differing only in blanks, within one file",
         {},
         {record("A", "123456788"), record("B", "123 456 788")},
         true,
         1,
         1},
        {"dashes stay: no TAJ match, no name match",
         {{"Kiss Anna", "123-456-788", "2024-01-01"}},
         {record("Kiss Anna", "123 456 788", "2024-02-02")},
         true,
         1,
         0},
        {"dashes stay, but name and birth date agree",
         {{"Kiss Anna", "123-456-788", "2024-01-01"}},
         {record("Kiss Anna", "123 456 788", "2024-01-01")},
         true,
         0,
         1},
        {"name differing in case, same birth date",
         {{"Kiss Anna", std::nullopt, "2024-01-01"}},
         {record(" kiss ANNA ", std::nullopt, "2024-01-01")},
         true,
         0,
         1},
        {"accented capitals compare lower-cased", {{"őszi Ödön"}}, {record("ŐSZI ÖDÖN")}, true, 0, 1},
        {"different birth date",
         {{"Kiss Anna", std::nullopt, "2024-01-01"}},
         {record("Kiss Anna", std::nullopt, "2024-01-02")},
         true,
         1,
         0},
        {"birth date on one side only", {{"Kiss Anna", std::nullopt, "2024-01-01"}}, {record("Kiss Anna")}, true, 1, 0},
        {"skipping off imports equal records",
         {{"Kiss Anna", "123456788", "2024-01-01"}},
         {record("Kiss Anna", "123456788", "2024-01-01"), record("Kiss Anna", "123456788", "2024-01-01")},
         false,
         2,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase fresh;
        // store, run and count all use t.db, so the swap points them at a new database and no case
        // sees another's children.
        std::swap(t.db, fresh.db);
        for (const Stored& s : c.stored) store(s);
        const ImportExecutionResult r = run(c.records, c.skip);
        EXPECT_EQ(r.childrenImported, c.imported);
        EXPECT_EQ(r.duplicatesSkipped, c.skipped);
        EXPECT_EQ(count("children"), qint64(c.stored.size()) + c.imported);
        // Hands each TempDatabase its own database back before fresh is destroyed at the end of
        // the iteration.
        std::swap(t.db, fresh.db);
    }
}

TEST_F(ImportExecutionTest, LimitOfChildren) {
    const struct {
        // Absent, 0 and -1 mean no limit, 3 cuts the ten records to three, and 50 exceeds the ten
        // available.
        std::optional<int> max;
        int imported;
    } cases[] = {{std::nullopt, 10}, {0, 10}, {-1, 10}, {3, 3}, {50, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max.value_or(-99));
        TempDatabase fresh;
        std::swap(t.db, fresh.db);
        std::vector<ImportedChildRecord> records;
        for (int i = 0; i < 10; ++i) records.push_back(record(QString("Gyermek %1").arg(i)));
        EXPECT_EQ(run(records, true, c.max).childrenImported, c.imported);
        std::swap(t.db, fresh.db);
    }
}

TEST_F(ImportExecutionTest, LegacyNumbersDefaultsAndRelatedRows) {
    store({"Régi", std::nullopt, std::nullopt, 40});
    const QString storedNursery = onWorker([](db::SqlConnection& c) {
        const QString now = HuDateUtils::nowUtcIso();
        c.insert(db::NurseriesCompanion::insert("n1", "Napsugár Bölcsőde", now, now));
        db::EnrollmentReasonsCompanion reason;
        reason.id = QStringLiteral("r1");
        reason.title = QStringLiteral("Teszt indok");
        reason.sortOrder = 99;
        reason.createdAt = now;
        reason.updatedAt = now;
        c.insert(reason);
        return QStringLiteral("n1");
    });

    ImportedChildRecord a = record("A");
    a.legacyId = 5;
    // Differs from the stored nursery in case and outer blanks, yet must resolve to n1 instead of
    // creating a second one.
    a.assignedNurseryName = "  napsugár BÖLCSŐDE ";
    a.choice1NurseryName = "Új Bölcsőde";
    // The first two name the same stored reason and must give one link; the third matches none and
    // is dropped without failing the import.
    a.reasonTitles = {"teszt INDOK", "Teszt indok", "Nincs ilyen"};
    ImportedGuardian g;
    g.fullName = "Anya";
    g.actsInAgreement = true;
    a.guardians = {g, g};
    ImportedFee fee;
    fee.mealFeeNet = 12500;
    fee.mealExemptionReason = "Rendszeres gyermekvédelmi kedvezmény";
    a.fees = {fee};
    ImportedChildRecord b = record("B");
    b.choice2NurseryName = "új bölcsőde";
    ImportedChildRecord dup = record("A"); // a duplicate's related rows are never written
    dup.choice3NurseryName = "Sosem Bölcsőde";
    dup.guardians = {g};
    dup.fees = {fee};

    const ImportExecutionResult r = run({a, b, dup}, true, std::nullopt, {{7, "Forrás Bölcsőde", "Pécs"}});
    // A and B are written and dup is skipped as a second A; the closing 2 counts the new
    // nurseries, one from the bundle and one from A's first choice.
    EXPECT_EQ(r, (ImportExecutionResult{2, 1, 2, 1, 2}));

    const auto children = onWorker([](db::SqlConnection& c) {
        return c.select<db::ChildrenData>(QStringLiteral("WHERE full_name IN ('A', 'B') ORDER BY full_name"));
    });
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].legacyId, 5);
    // B brings no number of its own. Counting goes on from the stored 40, and A takes up a step
    // although it keeps its 5, so B gets 42, not 41.
    EXPECT_EQ(children[1].legacyId, 42);
    EXPECT_EQ(children[1].registeredDate, HuDateUtils::todayIso());
    EXPECT_EQ(children[1].modifiedDate, HuDateUtils::todayIso());
    EXPECT_EQ(children[1].status, QString("Várólistás"));
    EXPECT_EQ(children[0].createdAt, children[1].updatedAt); // one time stamp for the whole import

    const auto enrollment = onWorker([id = children[0].id](db::SqlConnection& c) {
        return c.selectOne<db::Enrollment>(QStringLiteral("WHERE child_id = ?"), {id});
    });
    ASSERT_TRUE(enrollment);
    EXPECT_EQ(enrollment->assignedNurseryId, storedNursery);
    EXPECT_EQ(count("child_reasons"), 1);
    const auto nurseries = onWorker(
        [](db::SqlConnection& c) { return c.select<db::Nursery>(QStringLiteral("WHERE id <> 'n1' ORDER BY name")); });
    // With n1 filtered out, two rows also show that Új Bölcsőde was created once for A and B, and
    // Sosem Bölcsőde not at all.
    ASSERT_EQ(nurseries.size(), 2u);
    EXPECT_EQ(nurseries[0].name, QString("Forrás Bölcsőde"));
    EXPECT_EQ(nurseries[0].address, QString("Pécs"));
    EXPECT_EQ(nurseries[0].legacyId, 7);
    EXPECT_EQ(nurseries[1].name, QString("Új Bölcsőde"));
    EXPECT_EQ(nurseries[1].address, QString(""));
    EXPECT_EQ(nurseries[1].legacyId, std::nullopt);
}

TEST_F(ImportExecutionTest, BundleNurseriesAreWrittenWhenEveryChildIsADuplicate) {
    store({"Kiss Anna"});
    const ImportExecutionResult r = run({record("Kiss Anna")}, true, std::nullopt, {{1, "Forrás", ""}});
    EXPECT_EQ(r, (ImportExecutionResult{0, 1, 0, 0, 1}));
}

TEST_F(ImportExecutionTest, FailureLeavesNothingAndQueuedWritesStayWhole) {
    store({"Meglévő"});
    onWorker([](db::SqlConnection& c) {
        // The trigger counts guardian inserts and aborts the third. Each child has one guardian,
        // so the import fails midway, after two guardians were written, and the rollback has
        // something to undo.
        c.exec(QStringLiteral("CREATE TABLE guardian_count (n INTEGER); INSERT INTO guardian_count VALUES (0);"
                              "CREATE TRIGGER third_guardian BEFORE INSERT ON legal_guardians BEGIN "
                              "UPDATE guardian_count SET n = n + 1; "
                              "SELECT RAISE(ABORT, 'teszt') WHERE (SELECT n FROM guardian_count) >= 3; END;"));
    });
    const std::vector<qint64> before = counts();

    std::vector<ImportedChildRecord> records;
    for (int i = 0; i < 5; ++i) {
        ImportedChildRecord r = record(QString("Gyermek %1").arg(i));
        // A different nursery per child makes the import create nurseries too, so counts would
        // reveal one left behind.
        r.assignedNurseryName = QString("Bölcsőde %1").arg(i);
        ImportedGuardian g;
        g.fullName = "Szülő";
        r.guardians = {g};
        records.push_back(r);
    }
    ImportPreviewBundle bundle;
    bundle.childRecords = records;
    bundle.nurseryRecords = {{1, "Forrás", ""}};

    // A write queued while the import runs lands wholly after it and survives its rollback.
    auto import = ChildImportService::executeImport(bundle, t.db, std::nullopt, true);
    // Queued before the import is awaited, otherwise nothing could interleave. inTransaction must
    // come back false: a write caught inside the import's transaction would be undone with it.
    auto write = t.db->run([](db::SqlConnection& c) {
        const QString now = HuDateUtils::nowUtcIso();
        c.insert(db::NurseriesCompanion::insert("queued", "Közben felvett", now, now));
        return c.inTransaction();
    });
    EXPECT_THROW(runSync(std::move(import)), std::exception);
    EXPECT_FALSE(runSync(std::move(write)));

    std::vector<qint64> expected = before;
    expected[5] += 1; // the queued nursery
    EXPECT_EQ(counts(), expected);
}
