/*
 * Runs the repository's operations on children, guardians, enrollments, fees, reasons, nurseries
 * and settings against a database, and checks both the rows left behind and the change events
 * sent. A test seeds rows through the fixture's helpers or direct statements in onWorker, awaits a
 * repository call, then reads the result back with storedChild, count or getChildAggregate. The
 * fixture's listener gathers events across calls, so a test that seeds or writes first clears it
 * just before the operation whose events it compares. The cases of a table run in order on one
 * database, so a later case may rely on rows an earlier one wrote.
 */
#include "core/network/network_errors.h"
#include "core/utils/hu_date_utils.h"
#include "repository_fixture.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

class ChildrenRepositoryTest : public RepositoryFixture {};

} // namespace

// --- createEmptyChild ---------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, CreateEmptyChildNumbersFromTheMaximumOfAllRows) {
    // No child is stored yet, so there is no maximum to add to and numbering has to begin at 1.
    const QString first = await(repo.createEmptyChild(std::nullopt));
    auto row = storedChild(first);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->legacyId, 1);
    EXPECT_EQ(row->fullName, QString("Új gyermek"));
    EXPECT_EQ(row->status, QString("Várólistás"));
    EXPECT_EQ(row->citizenship, QString("magyar"));
    EXPECT_EQ(row->registeredDate, HuDateUtils::todayIso());
    EXPECT_EQ(row->modifiedDate, HuDateUtils::todayIso());
    // Equal stamps mean one instant serves both columns. The enrollment's createdAt is compared
    // with the same value further down.
    EXPECT_EQ(row->createdAt, row->updatedAt);
    EXPECT_EQ(row->taj, std::nullopt);

    // Creating a child also writes one enrollment that has no planned start and no nursery. It is
    // selected directly by child_id, so the check does not depend on the aggregate query.
    const auto enrollments = onWorker([first](db::SqlConnection& c) {
        return c.select<db::Enrollment>(QStringLiteral("WHERE \"child_id\" = ?"), {first});
    });
    ASSERT_EQ(enrollments.size(), 1u);
    EXPECT_EQ(enrollments[0].createdAt, row->createdAt);
    EXPECT_EQ(enrollments[0].plannedStartDate, std::nullopt);
    EXPECT_EQ(enrollments[0].assignedNurseryId, std::nullopt);

    // The table now holds the numbers 1 and 40, and 40 is then soft-deleted. The next number is 40
    // + 1 = 41; a maximum over live rows alone would give 2.
    addChild({.id = "old", .name = "Régi", .legacyId = 40});
    await(repo.softDeleteChild("old"));
    const QString next = await(repo.createEmptyChild(std::nullopt));
    EXPECT_EQ(storedChild(next)->legacyId, 41); // the deleted row still counts
}

// No year, or the current one, gives today's date. Another year, past or future, gives its first
// of January: with 2025 as the current year, 2023 gives 2023-01-01 and 2026 gives 2026-01-01.
TEST_F(ChildrenRepositoryTest, CreateEmptyChildRegistrationDateFollowsTheYear) {
    const int now = QDate::currentDate().year();
    const struct {
        std::optional<int> year;
        QString expected;
    } cases[] = {
        {std::nullopt, HuDateUtils::todayIso()},
        {now, HuDateUtils::todayIso()},
        {now - 2, QString::number(now - 2) + "-01-01"},
        {now + 1, QString::number(now + 1) + "-01-01"},
    };
    for (const auto& c : cases) {
        // An absent year appears as 0 in a failure message.
        SCOPED_TRACE(c.year.value_or(0));
        EXPECT_EQ(storedChild(await(repo.createEmptyChild(c.year)))->registeredDate, c.expected);
    }
}

TEST_F(ChildrenRepositoryTest, CreateEmptyChildCallsStartedTogetherGetDistinctNumbers) {
    // Both calls are made before either is awaited. If reading the maximum and inserting the row
    // could interleave between them, both would see an empty table and take the number 1. The
    // expected 1 and 2 also fix that numbers follow the order of the calls.
    auto a = repo.createEmptyChild(std::nullopt);
    auto b = repo.createEmptyChild(std::nullopt);
    const QString idA = await(std::move(a));
    const QString idB = await(std::move(b));
    EXPECT_EQ(storedChild(idA)->legacyId, 1);
    EXPECT_EQ(storedChild(idB)->legacyId, 2);
}

TEST_F(ChildrenRepositoryTest, CreateEmptyChildLeavesNoChildWhenTheEnrollmentInsertFails) {
    // SQLite's ABORT undoes just the statement that failed and keeps earlier ones of the same
    // transaction. A child row inserted before the enrollment would therefore stay unless the
    // repository rolls the whole transaction back, which the count of 0 checks.
    onWorker([](db::SqlConnection& c) {
        c.exec(QStringLiteral("CREATE TRIGGER refuse_enrollment BEFORE INSERT ON enrollments "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    EXPECT_THROW(await(repo.createEmptyChild(std::nullopt)), AppError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM children"), 0);
    // An event here would announce a child that does not exist, so reporting has to wait until the
    // write has succeeded.
    EXPECT_TRUE(listener.events.empty());
}

// --- saveChild ----------------------------------------------------------------------------------

namespace {
// Sets just the id, the name and the two time stamps. The other columns stay absent, which lets
// the tests see that a save leaves them alone. The updatedAt given here is the new stamp to store,
// not the expected one used for the conflict check.
db::ChildrenCompanion edit(const QString& id, const QString& name, const QString& updatedAt) {
    return db::ChildrenCompanion::insert(id, name, kT1, updatedAt);
}
} // namespace

TEST_F(ChildrenRepositoryTest, SaveChildConflictCheck) {
    const struct {
        const char* what;
        bool deleted;
        // The updatedAt the caller believes is stored. Without a value the check is skipped, so
        // the save goes through even on a deleted child.
        std::optional<QString> expected;
        bool conflict;
    } cases[] = {
        {"matching value writes", false, kT1, false},
        {"stale value conflicts", false, QStringLiteral("2023-12-31T10:00:00.000Z"), true},
        {"no expected value writes", false, std::nullopt, false},
        {"stale save of a deleted child conflicts", true, QStringLiteral("2023-12-31T10:00:00.000Z"), true},
        {"unchecked save of a deleted child writes", true, std::nullopt, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own child, from child-1 with number 1 to child-5 with number 5,
        // so a write in one case cannot change the stamp another compares.
        const QString id = QStringLiteral("child-%1").arg(++n);
        addChild({.id = id, .name = "Eredeti", .legacyId = n, .deleted = c.deleted});
        // Taken after seeding, so the conflict branch can compare the entire row and notice a
        // change in any column.
        const auto before = storedChild(id);
        listener.events.clear();
        if (c.conflict) {
            // A try block is used instead of EXPECT_THROW because the fields of the exception are
            // checked too. The failure line is reached only if the save returns normally; an
            // exception of another type escapes the handler and fails the test.
            try {
                await(repo.saveChild(edit(id, "Új név", kT3), c.expected));
                ADD_FAILURE() << "expected a conflict";
            } catch (const OptimisticConflictException& e) {
                EXPECT_EQ(e.entityType(), QString("child"));
                EXPECT_EQ(e.entityId(), id);
                // The exception carries the stamp found in the database, not the stale one the
                // caller passed in.
                EXPECT_EQ(e.serverUpdatedAt(), kT1);
                EXPECT_EQ(e.message(), QString("Időközben egy másik gépen már módosították ezt az adatlapot."));
            }
            EXPECT_EQ(storedChild(id), before);
            EXPECT_TRUE(listener.events.empty());
        } else {
            await(repo.saveChild(edit(id, "Új név", kT3), c.expected));
            const auto after = storedChild(id);
            EXPECT_EQ(after->fullName, QString("Új név"));
            EXPECT_EQ(after->updatedAt, kT3);
            EXPECT_EQ(after->legacyId, n);                  // absent columns keep their values
            EXPECT_EQ(after->deletedAt, before->deletedAt); // a save never revives a deleted row
            EXPECT_EQ(listener.events, (std::vector<RecordedChange>{{"child", id}}));
        }
    }
}

TEST_F(ChildrenRepositoryTest, SaveChildWithExpectedValueInsertsANewRow) {
    // There is no stored row to compare kT2 with, so the save is an insert and not a conflict. The
    // new row's own stamp is kT1, which shows that the expected value is not held against the
    // incoming row either.
    await(repo.saveChild(edit("fresh", "Friss", kT1), kT2));
    EXPECT_EQ(storedChild("fresh")->fullName, QString("Friss"));
}

// --- getChildAggregate --------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, AggregateCollectsLiveRowsInTheirOrders) {
    addChild({.id = "c", .name = "Gyerek"});
    addChild({.id = "other", .name = "Másik"});
    // The later guardian is inserted first, so returning rows in insertion order would fail. The
    // deleted guardian and the one of the other child must both be left out.
    addGuardian("late", "c", "Később", kT3);
    addGuardian("early", "c", "Korábban", kT1);
    addGuardian("gone", "c", "Törölt", kT2, false, true);
    addGuardian("foreign", "other", "Idegen", kT1);
    // If the deleted enrollment were counted, the child would have two, and the aggregate refuses
    // two live ones with an error.
    addEnrollment({.id = "old", .childId = "c", .deleted = true});
    addEnrollment({.id = "live", .childId = "c", .plannedStart = "2024-09-01"});
    onWorker([](db::SqlConnection& c) {
        // Uses one stamp for creation, update and, when asked, deletion, so a fee's place in the
        // order depends on just its effective date and creation time.
        const auto fee = [&c](const char* id, std::optional<QString> date, const QString& created, bool deleted) {
            db::FeeRecordsCompanion f;
            f.id = QString::fromUtf8(id);
            f.childId = QStringLiteral("c");
            f.effectiveDate = date;
            f.createdAt = created;
            f.updatedAt = created;
            if (deleted) f.deletedAt = created;
            c.insert(f);
        };
        // The expected order is newest effective date first, then newest creation, with undated
        // fees last. The two fees of 2024-01-01 come before 2023-01-01, and of those two the one
        // created at kT2 precedes kT1. The undated fee is last although its creation stamp is kT3.
        // The deleted fee has the newest date, so it would show up at the front if it were not
        // filtered out.
        fee("undated", std::nullopt, kT3, false);
        fee("old-date", QStringLiteral("2023-01-01"), kT3, false);
        fee("same-date-early", QStringLiteral("2024-01-01"), kT1, false);
        fee("same-date-late", QStringLiteral("2024-01-01"), kT2, false);
        fee("deleted", QStringLiteral("2025-01-01"), kT1, true);
    });
    const auto reasons = await(repo.getEnrollmentReasons());
    // The ids are passed against the order of the reasons list, and the aggregate must give them
    // back as they were passed.
    await(repo.setChildReasons("c", {reasons[3].id, reasons[1].id}));

    const auto a = await(repo.getChildAggregate("c"));
    // The assertion ends the test here when there is no aggregate, so the lines below never
    // dereference an empty optional.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->child.fullName, QString("Gyerek"));
    ASSERT_EQ(a->guardians.size(), 2u);
    EXPECT_EQ(a->guardians[0].id, QString("early"));
    EXPECT_EQ(a->guardians[1].id, QString("late"));
    ASSERT_TRUE(a->enrollment);
    EXPECT_EQ(a->enrollment->id, QString("live"));
    EXPECT_EQ(a->reasonIds, (QStringList{reasons[3].id, reasons[1].id}));
    QStringList fees;
    for (const auto& f : a->feeRecords) fees << f.id;
    EXPECT_EQ(fees, (QStringList{"same-date-late", "same-date-early", "old-date", "undated"}));
}

TEST_F(ChildrenRepositoryTest, AggregateOfMissingDeletedOrBareChild) {
    addChild({.id = "bare", .name = "Üres"});
    addChild({.id = "gone", .name = "Törölt", .deleted = true});
    // An unknown id and a soft-deleted child both give an empty optional, not an error. A live
    // child with no related rows still gives an aggregate, with its parts empty.
    EXPECT_FALSE(await(repo.getChildAggregate("nincs")));
    EXPECT_FALSE(await(repo.getChildAggregate("gone")));
    const auto bare = await(repo.getChildAggregate("bare"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->guardians.empty());
    EXPECT_FALSE(bare->enrollment);
    EXPECT_TRUE(bare->reasonIds.isEmpty());
    EXPECT_TRUE(bare->feeRecords.empty());
}

TEST_F(ChildrenRepositoryTest, AggregateRefusesTwoLiveEnrollments) {
    addChild({.id = "c", .name = "Kettős"});
    addEnrollment({.id = "e1", .childId = "c"});
    addEnrollment({.id = "e2", .childId = "c"});
    // With two live enrollments there is no single right one to return, so the read fails with an
    // AppError instead of picking one. Both rows are stored through the fixture beforehand, so it
    // is the read that enforces the limit.
    EXPECT_THROW(await(repo.getChildAggregate("c")), AppError);
}

// --- setChildReasons ----------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, SetChildReasonsReplacesTheSet) {
    addChild({.id = "c", .name = "Gyerek"});
    const auto reasons = await(repo.getEnrollmentReasons());
    // Index 5 needs at least six reasons in a fresh database.
    const QString a = reasons[0].id, b = reasons[1].id, z = reasons[5].id;

    // The repeated id is dropped and keeps its first place, so a, b, a is stored as a, b. Storing
    // it twice would show up in the list compared next.
    await(repo.setChildReasons("c", {a, b, a}));
    EXPECT_EQ(await(repo.getChildAggregate("c"))->reasonIds, (QStringList{a, b}));
    // The rows of one call share a single creation stamp, so the order in which the ids come back
    // cannot rest on that column.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM child_reasons"), 1);

    // An unknown reason id is refused by the database and the former set stays.
    listener.events.clear();
    // The known id z stands before the unknown one, so by the time the database refuses, the old
    // set may be gone and z already written. Finding a and b afterwards shows that the replacement
    // is all or nothing.
    EXPECT_THROW(await(repo.setChildReasons("c", {z, "nincs-ilyen"})), AppError);
    EXPECT_EQ(await(repo.getChildAggregate("c"))->reasonIds, (QStringList{a, b}));
    EXPECT_TRUE(listener.events.empty());

    // An empty list is a valid set: it removes the reasons and still counts as a change. The
    // listener was cleared before the refused call, which reported nothing, so this is the one
    // event left.
    await(repo.setChildReasons("c", {}));
    EXPECT_TRUE(await(repo.getChildAggregate("c"))->reasonIds.isEmpty());
    EXPECT_EQ(listener.events, (std::vector<RecordedChange>{{"child_reasons", QString("c")}}));
}

// --- Change events ------------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, WritesReportTheirKindAndIdOnce) {
    addChild({.id = "c", .name = "Gyerek"});
    addNursery("n", "Napsugár");
    const QString reasonId = await(repo.getEnrollmentReasons())[0].id;
    const QString exemptionId = await(repo.getFeeExemptionReasons("meal"))[0].id;

    db::FeeRecordsCompanion fee;
    fee.id = QStringLiteral("f");
    fee.childId = QStringLiteral("c");
    fee.createdAt = kT1;
    fee.updatedAt = kT1;
    db::EnrollmentReasonsCompanion reason;
    // Reuses the id of a stored reason, so saving it is a rename and not a new entry.
    reason.id = reasonId;
    reason.title = QStringLiteral("Átnevezett");
    reason.createdAt = kT1;
    reason.updatedAt = kT2;

    // Saving a guardian, enrollment, fee or set of reasons reports the id of the child, while
    // soft-deleting a guardian or fee reports the id of the row itself, the one id that call is
    // given. Listeners must expect both forms under the same kind. The order matters: guardian g
    // and fee f are saved before they are deleted, and the saves after softDeleteChild work
    // because the child's row is still there.
    const struct {
        const char* what;
        // Holds a function that makes the task, not the task itself. A QCoro task starts running
        // as soon as it is created, so ready-made tasks would all run while the table is being
        // built.
        std::function<QCoro::Task<void>()> op;
        RecordedChange expected;
    } cases[] = {
        {"saveChild", [&] { return repo.saveChild(edit("c", "Más", kT2)); }, {"child", "c"}},
        {"softDeleteChild", [&] { return repo.softDeleteChild("c"); }, {"child", "c"}},
        {"saveGuardian", [&] { return repo.saveGuardian(guardianRow("g", "c", "Szülő", kT1)); }, {"guardian", "c"}},
        {"softDeleteGuardian", [&] { return repo.softDeleteGuardian("g"); }, {"guardian", "g"}},
        {"saveEnrollment",
         [&] { return repo.saveEnrollment(db::EnrollmentsCompanion::insert("e", "c", kT1, kT1)); },
         {"enrollment", "c"}},
        {"saveFeeRecord", [&] { return repo.saveFeeRecord(fee); }, {"fee", "c"}},
        {"softDeleteFeeRecord", [&] { return repo.softDeleteFeeRecord("f"); }, {"fee", "f"}},
        {"setChildReasons", [&] { return repo.setChildReasons("c", {reasonId}); }, {"child_reasons", "c"}},
        {"saveNursery",
         [&] { return repo.saveNursery(db::NurseriesCompanion::insert("n", "Új név", kT1, kT2)); },
         {"nursery", "n"}},
        {"softDeleteNursery", [&] { return repo.softDeleteNursery("n"); }, {"nursery", "n"}},
        {"saveEnrollmentReason", [&] { return repo.saveEnrollmentReason(reason); }, {"reason", reasonId}},
        {"softDeleteEnrollmentReason", [&] { return repo.softDeleteEnrollmentReason(reasonId); }, {"reason", reasonId}},
        {"saveFeeExemptionReason",
         [&] {
             return repo.saveFeeExemptionReason(
                 db::FeeExemptionReasonsCompanion::insert("x", "care", "Új ok", kT1, kT1));
         },
         {"exemption", "x"}},
        {"softDeleteFeeExemptionReason",
         [&] { return repo.softDeleteFeeExemptionReason(exemptionId); },
         {"exemption", exemptionId}},
        {"saveSetting",
         [&] { return repo.saveSetting("institution_name", "Próba"); },
         {"settings", "institution_name"}},
        {"soft delete of an unknown id still reports",
         [&] { return repo.softDeleteGuardian("nincs"); },
         {"guardian", "nincs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before c.op(), because the call itself starts the operation and may already
        // report.
        listener.events.clear();
        runSync(c.op());
        // Comparing the whole vector catches a missing event, a doubled one and an extra one of
        // another kind.
        EXPECT_EQ(listener.events, std::vector<RecordedChange>{c.expected});
    }
}

// The agreement's acting tick sends only its own columns: the guardian's other columns, which another
// user may have just saved, stay as stored. A partial row of an unknown guardian is refused.
TEST_F(ChildrenRepositoryTest, APartialGuardianRowChangesOnlyItsColumns) {
    addChild({.id = "c", .name = "Gyerek"});
    db::LegalGuardiansCompanion stored = guardianRow("g", "c", "Szülő", kT1);
    // The phone is set here and absent from the later partial row, so it shows whether a save
    // blanks the columns it was not given.
    stored.phone = QStringLiteral("+36 70 999 8888");
    await(repo.saveGuardian(stored));
    db::LegalGuardiansCompanion tick;
    tick.id = QStringLiteral("g");
    tick.actsInAgreement = true;
    tick.updatedAt = kT2;
    await(repo.saveGuardian(tick));
    // The guardian is copied out because the aggregate is a temporary that ends with this
    // statement; a reference into it would dangle. An empty list makes at(0) throw instead of
    // reading past the end.
    const db::LegalGuardian g = await(repo.getChildAggregate("c"))->guardians.at(0);
    EXPECT_TRUE(g.actsInAgreement);
    EXPECT_EQ(g.phone, "+36 70 999 8888");
    EXPECT_EQ(g.fullName, "Szülő");
    EXPECT_EQ(g.createdAt, kT1);
    EXPECT_EQ(g.updatedAt, kT2);

    // The same partial row under an unknown id would have to become an insert, but it has no child
    // id, name or creation time to insert.
    tick.id = QStringLiteral("nincs");
    EXPECT_THROW(await(repo.saveGuardian(tick)), AppError);
    EXPECT_EQ(await(repo.getChildAggregate("c"))->guardians.size(), 1u);
}

TEST_F(ChildrenRepositoryTest, FailedWritesReadsAndRestoresReportNothing) {
    addChild({.id = "c", .name = "Gyerek"});
    db::LegalGuardiansCompanion noChild = guardianRow("g", "c", "Szülő", kT1);
    // Takes back the child id that the helper had filled in, leaving a new guardian that belongs
    // to no child.
    noChild.childId = db::Column<QString>::absent();
    db::FeeRecordsCompanion unknownChild;
    unknownChild.id = QStringLiteral("f");
    unknownChild.childId = QStringLiteral("nincs");
    unknownChild.createdAt = kT1;
    unknownChild.updatedAt = kT1;

    // The first three cases must throw and the others must succeed, yet none may report. Restoring
    // the default reasons or exemptions is thus a write that sends no event, so a caller cannot
    // wait for one.
    const struct {
        const char* what;
        std::function<QCoro::Task<void>()> op;
        bool fails;
    } cases[] = {
        {"guardian without child id", [&] { return repo.saveGuardian(noChild); }, true},
        {"fee record of an unknown child", [&] { return repo.saveFeeRecord(unknownChild); }, true},
        {"nursery without name",
         [&] {
             db::NurseriesCompanion n;
             n.id = QStringLiteral("n");
             n.createdAt = kT1;
             n.updatedAt = kT1;
             return repo.saveNursery(n);
         },
         true},
        {"restore reasons", [&] { return repo.restoreDefaultEnrollmentReasons(); }, false},
        {"restore exemptions", [&] { return repo.restoreDefaultFeeExemptions(); }, false},
        {"reads",
         [&]() -> QCoro::Task<void> {
             // This lambda is itself a coroutine and reaches its captures through the closure
             // object while it runs. The closure lives in the cases array, which outlasts runSync.
             // The reads share one case, so an event from any of them fails it.
             co_await repo.listChildren();
             co_await repo.getChildAggregate("c");
             co_await repo.getSettings();
             co_await repo.getNurseries();
             co_await repo.getAvailableYears();
             co_await repo.listEnrollmentBook(2024, std::nullopt, true);
             co_await repo.searchStreets("x");
             co_await repo.countNurseryReferences("n");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listener.events.clear();
        if (c.fails)
            EXPECT_THROW(runSync(c.op()), AppError);
        else
            runSync(c.op());
        EXPECT_TRUE(listener.events.empty());
    }
    // The refused guardian must leave no row at all; the count takes in soft-deleted rows too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM legal_guardians"), 0);
}

TEST_F(ChildrenRepositoryTest, WorksWithoutListenerAndAfterTheRepositoryIsDropped) {
    // Built from the database alone, with no listener attached, so the write also takes the path
    // where there is nobody to tell.
    auto bare = std::make_unique<LocalNidoraRepository>(t.db);
    // The task is held while its repository is destroyed, so whatever it still needs must be kept
    // alive by the task itself and not reached through the repository object.
    auto pending = bare->createEmptyChild(std::nullopt);
    bare.reset(); // the state holder drops repositories while their operations run
    const QString id = await(std::move(pending));
    EXPECT_TRUE(storedChild(id));
}
