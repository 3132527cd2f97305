#include "core/network/network_errors.h"
#include "core/utils/hu_date_utils.h"
#include "repository_fixture.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

QStringList namesOf(const std::vector<ChildSummary>& list) {
    QStringList out;
    for (const ChildSummary& s : list) out << s.child.fullName;
    return out;
}

class ChildrenRepositoryTest : public RepositoryFixture {};

} // namespace

// --- listChildren -------------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, ListsLiveChildrenByNumberDescendingThenNameBytes) {
    addChild({.id = "a", .name = "Zoltán", .legacyId = 5});
    addChild({.id = "b", .name = "Ádám", .legacyId = 5}); // "Á" sorts after "Z" by its UTF-8 bytes
    addChild({.id = "c", .name = "Anna", .legacyId = 9});
    addChild({.id = "d", .name = "Nincs száma"});
    addChild({.id = "e", .name = "Törölt", .legacyId = 99, .deleted = true});

    const auto list = await(repo.listChildren());
    EXPECT_EQ(namesOf(list), (QStringList{"Anna", "Zoltán", "Ádám", "Nincs száma"}));
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ChildrenRepositoryTest, YearFilterKeepsChildrenRegisteredByTheYearAndNotLeftBeforeIt) {
    addChild({.id = "span", .name = "Span", .registered = "2023-05-01"});
    addEnrollment({.id = "e1", .childId = "span", .plannedEnd = "2024-06-30"});
    addChild({.id = "noreg", .name = "NoReg"});
    addEnrollment({.id = "e2", .childId = "noreg", .plannedEnd = "2019-06-30"});
    addChild({.id = "badreg", .name = "BadReg", .registered = "nem dátum"});
    addEnrollment({.id = "e3", .childId = "badreg", .plannedEnd = "2019-06-30"});
    addChild({.id = "open", .name = "Open", .registered = "2023-01-10"}); // no enrollment at all
    addChild({.id = "badend", .name = "BadEnd", .registered = "2023-01-10"});
    addEnrollment({.id = "e4", .childId = "badend", .plannedEnd = "hamarosan"});

    const struct {
        int year;
        QStringList expected; // in list order (all without a number, so by name)
    } cases[] = {
        {2022, {"BadReg", "NoReg"}},
        {2023, {"BadEnd", "BadReg", "NoReg", "Open", "Span"}},
        {2024, {"BadEnd", "BadReg", "NoReg", "Open", "Span"}},
        {2025, {"BadEnd", "BadReg", "NoReg", "Open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(str(namesOf(await(repo.listChildren(ChildListFilter(std::nullopt, c.year))))), str(c.expected));
    }
}

TEST_F(ChildrenRepositoryTest, StatusFilterComparesExactly) {
    addChild({.id = "w", .name = "Waiting", .status = "Várólistás"});
    addChild({.id = "r", .name = "RejectedSpace", .status = "Elutasítva "});
    addChild({.id = "n", .name = "NoStatus"});

    const struct {
        std::optional<QString> status;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("Várólistás"), {"Waiting"}},
        {QStringLiteral("várólistás"), {}},
        {QStringLiteral("Elutasítva"), {}},
        {QStringLiteral("Elutasítva "), {"RejectedSpace"}},
        {QString(), {"NoStatus", "RejectedSpace", "Waiting"}}, // empty: no filter
        {std::nullopt, {"NoStatus", "RejectedSpace", "Waiting"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("<none>").toStdString());
        EXPECT_EQ(str(namesOf(await(repo.listChildren(ChildListFilter(std::nullopt, std::nullopt, c.status))))),
                  str(c.expected));
    }
}

TEST_F(ChildrenRepositoryTest, SearchCoversTheHaystackAndTheCompactTaj) {
    addChild({.id = "kiss",
              .name = "Kiss Anna",
              .legacyId = 42,
              .taj = "123 456 789",
              .birthName = "Nagy Anna",
              .mothersName = "Szabó Éva"});
    addChild({.id = "toth", .name = "tóth bence", .legacyId = 7, .taj = "987-654-321"});
    addGuardian("g1", "toth", "Tóth Gábor", kT1);
    addGuardian("g2", "toth", "Rejtett Rita", kT1, false, /*deleted=*/true);

    const struct {
        const char* needle;
        QStringList expected;
    } cases[] = {
        {"anna", {"Kiss Anna"}},
        {"KISS", {"Kiss Anna"}}, // capitals find small letters and vice versa
        {"TÓTH BENCE", {"tóth bence"}},
        {"nagy", {"Kiss Anna"}},        // birth name
        {"szabó", {"Kiss Anna"}},       // mother's name
        {"tóth gábor", {"tóth bence"}}, // a guardian's name
        {"rejtett", {}},                // a deleted guardian's name
        {"42", {"Kiss Anna"}},          // register number
        {"123456789", {"Kiss Anna"}},   // the compact TAJ is in the haystack
        {"123-456", {"Kiss Anna"}},     // separators of the needle are dropped for the TAJ
        {"654 321", {"tóth bence"}},    // whatever separators the stored TAJ has
        {"987654", {"tóth bence"}},
        {"-- --", {}},                        // compact needle empty: only the haystack counts
        {"   ", {"Kiss Anna", "tóth bence"}}, // blank: everything
        {"senki", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(str(namesOf(await(repo.listChildren(ChildListFilter(QString::fromUtf8(c.needle)))))),
                  str(c.expected));
    }
}

// The search matches on the stored bytes; these texts take the slower ways there, and must match
// exactly as the texts read from the database do.
TEST_F(ChildrenRepositoryTest, SearchMatchesTheTextsAsRead) {
    addChild({.id = "ilona", .name = "İLONA Kiss"}); // U+0130 lower-cases to two characters
    addChild({.id = "mosoly", .name = "Mosoly 😀"});
    addChild({.id = "bad", .name = "placeholder"});
    addGuardian("g1", "bad", "Ősz Ödön", kT1);
    onWorker([](db::SqlConnection& c) {
        // Latin-1 bytes, not UTF-8: the name reads as "Kov\uFFFDcs".
        c.exec(QStringLiteral("UPDATE \"children\" SET \"full_name\" = CAST(X'4B6F76E16373' AS TEXT) "
                              "WHERE \"id\" = 'bad'"));
    });
    const QChar replacement(0xFFFD);
    const QChar highSurrogate(0xD83D);

    const struct {
        QString needle;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("İLONA"), {"İLONA Kiss"}},
        {QStringLiteral("kiss"), {"İLONA Kiss"}},
        {QStringLiteral("kov") + replacement + QStringLiteral("cs"), {QStringLiteral("Kov") + replacement + "cs"}},
        {QStringLiteral("kovacs"), {}},
        {QStringLiteral("ŐSZ ödön"), {QStringLiteral("Kov") + replacement + "cs"}}, // the guardian
        // Not well-formed UTF-16: matches half of the pair, as a search in the text does.
        {QStringLiteral("mosoly ") + highSurrogate, {"Mosoly 😀"}},
        {QString(highSurrogate) + QStringLiteral("x"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle.toStdString());
        EXPECT_EQ(str(namesOf(await(repo.listChildren(ChildListFilter(c.needle))))), str(c.expected));
    }
}

TEST_F(ChildrenRepositoryTest, SummaryCarriesEnrollmentNurseryAndGuardians) {
    addNursery("n1", "Napsugár");
    addNursery("n2", "Bezárt", std::nullopt, /*deleted=*/true);
    addChild({.id = "a", .name = "A", .legacyId = 2});
    addEnrollment({.id = "ea",
                   .childId = "a",
                   .plannedStart = "2024-09-01",
                   .plannedEnd = "2027-08-31",
                   .assignedNurseryId = "n1"});
    addGuardian("g2", "a", "Második", kT2);
    addGuardian("g1", "a", "Első", kT1);
    addChild({.id = "b", .name = "B", .legacyId = 1});
    addEnrollment({.id = "eb", .childId = "b", .assignedNurseryId = "n2"});
    addChild({.id = "c", .name = "C"});

    const auto list = await(repo.listChildren());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].assignedNurseryName, QString("Napsugár"));
    EXPECT_EQ(list[0].plannedStartDate, QString("2024-09-01"));
    EXPECT_EQ(list[0].plannedEndDate, QString("2027-08-31"));
    EXPECT_EQ(list[0].guardianNames, (QStringList{"Második", "Első"})); // order read, not by date
    EXPECT_EQ(list[1].assignedNurseryName, std::nullopt);               // deleted nursery
    EXPECT_EQ(list[2].assignedNurseryName, std::nullopt);
    EXPECT_EQ(list[2].plannedStartDate, std::nullopt);
    EXPECT_TRUE(list[2].guardianNames.isEmpty());
}

TEST_F(ChildrenRepositoryTest, FilteredListsCarryWholeRecords) {
    onWorker([](db::SqlConnection& c) {
        auto row = db::ChildrenCompanion::insert("full", "Teljes Őszike", kT1, kT2);
        row.legacyId = 3;
        row.registeredDate = QStringLiteral("2024-01-05");
        row.status = QStringLiteral("Felvételt nyert");
        row.birthName = QStringLiteral("Születési");
        row.taj = QStringLiteral("123 456 788");
        row.citizenship = QStringLiteral("német");
        row.authorizedPickup = QStringLiteral("Nagymama - Pécs (nagyszülő)");
        row.endDate = QStringLiteral("2026-08-31");
        c.insert(row);
    });
    for (int i = 1; i <= 7; ++i)
        addChild({.id = QStringLiteral("other-%1").arg(i),
                  .name = "Más",
                  .legacyId = 10 + i,
                  .registered = "2025-02-01",
                  .status = "Várólistás"});
    // One kept child of eight is fetched by its rowid, seven of eight by a second scan.
    const auto stored = storedChild("full");
    const ChildListFilter filters[] = {ChildListFilter(QStringLiteral("őszike")), ChildListFilter(std::nullopt, 2024),
                                       ChildListFilter(std::nullopt, std::nullopt, QStringLiteral("Felvételt nyert"))};
    for (const ChildListFilter& filter : filters) {
        const auto list = await(repo.listChildren(filter));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].child, *stored);
    }
    const auto waiting =
        await(repo.listChildren(ChildListFilter(std::nullopt, std::nullopt, QStringLiteral("Várólistás"))));
    QStringList ids;
    for (const auto& s : waiting) ids << s.child.id;
    EXPECT_EQ(ids, (QStringList{"other-7", "other-6", "other-5", "other-4", "other-3", "other-2", "other-1"}));
    EXPECT_EQ(waiting[0].child, *storedChild("other-7"));
}

// --- createEmptyChild ---------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, CreateEmptyChildNumbersFromTheMaximumOfAllRows) {
    const QString first = await(repo.createEmptyChild(std::nullopt));
    auto row = storedChild(first);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->legacyId, 1);
    EXPECT_EQ(row->fullName, QString("Új gyermek"));
    EXPECT_EQ(row->status, QString("Várólistás"));
    EXPECT_EQ(row->citizenship, QString("magyar"));
    EXPECT_EQ(row->registeredDate, HuDateUtils::todayIso());
    EXPECT_EQ(row->modifiedDate, HuDateUtils::todayIso());
    EXPECT_EQ(row->createdAt, row->updatedAt);
    EXPECT_EQ(row->taj, std::nullopt);

    const auto enrollments = onWorker([first](db::SqlConnection& c) {
        return c.select<db::Enrollment>(QStringLiteral("WHERE \"child_id\" = ?"), {first});
    });
    ASSERT_EQ(enrollments.size(), 1u);
    EXPECT_EQ(enrollments[0].createdAt, row->createdAt);
    EXPECT_EQ(enrollments[0].plannedStartDate, std::nullopt);
    EXPECT_EQ(enrollments[0].assignedNurseryId, std::nullopt);

    addChild({.id = "old", .name = "Régi", .legacyId = 40});
    await(repo.softDeleteChild("old"));
    const QString next = await(repo.createEmptyChild(std::nullopt));
    EXPECT_EQ(storedChild(next)->legacyId, 41); // the deleted row still counts
}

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
        SCOPED_TRACE(c.year.value_or(0));
        EXPECT_EQ(storedChild(await(repo.createEmptyChild(c.year)))->registeredDate, c.expected);
    }
}

TEST_F(ChildrenRepositoryTest, CreateEmptyChildCallsStartedTogetherGetDistinctNumbers) {
    auto a = repo.createEmptyChild(std::nullopt);
    auto b = repo.createEmptyChild(std::nullopt);
    const QString idA = await(std::move(a));
    const QString idB = await(std::move(b));
    EXPECT_EQ(storedChild(idA)->legacyId, 1);
    EXPECT_EQ(storedChild(idB)->legacyId, 2);
}

TEST_F(ChildrenRepositoryTest, CreateEmptyChildLeavesNoChildWhenTheEnrollmentInsertFails) {
    onWorker([](db::SqlConnection& c) {
        c.exec(QStringLiteral("CREATE TRIGGER refuse_enrollment BEFORE INSERT ON enrollments "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    EXPECT_THROW(await(repo.createEmptyChild(std::nullopt)), AppError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM children"), 0);
    EXPECT_TRUE(listener.events.empty());
}

// --- saveChild ----------------------------------------------------------------------------------

namespace {
db::ChildrenCompanion edit(const QString& id, const QString& name, const QString& updatedAt) {
    return db::ChildrenCompanion::insert(id, name, kT1, updatedAt);
}
} // namespace

TEST_F(ChildrenRepositoryTest, SaveChildConflictCheck) {
    const struct {
        const char* what;
        bool deleted;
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
        const QString id = QStringLiteral("child-%1").arg(++n);
        addChild({.id = id, .name = "Eredeti", .legacyId = n, .deleted = c.deleted});
        const auto before = storedChild(id);
        listener.events.clear();
        if (c.conflict) {
            try {
                await(repo.saveChild(edit(id, "Új név", kT3), c.expected));
                ADD_FAILURE() << "expected a conflict";
            } catch (const OptimisticConflictException& e) {
                EXPECT_EQ(e.entityType(), QString("child"));
                EXPECT_EQ(e.entityId(), id);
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
    await(repo.saveChild(edit("fresh", "Friss", kT1), kT2));
    EXPECT_EQ(storedChild("fresh")->fullName, QString("Friss"));
}

// --- getChildAggregate --------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, AggregateCollectsLiveRowsInTheirOrders) {
    addChild({.id = "c", .name = "Gyerek"});
    addChild({.id = "other", .name = "Másik"});
    addGuardian("late", "c", "Később", kT3);
    addGuardian("early", "c", "Korábban", kT1);
    addGuardian("gone", "c", "Törölt", kT2, false, true);
    addGuardian("foreign", "other", "Idegen", kT1);
    addEnrollment({.id = "old", .childId = "c", .deleted = true});
    addEnrollment({.id = "live", .childId = "c", .plannedStart = "2024-09-01"});
    onWorker([](db::SqlConnection& c) {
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
        fee("undated", std::nullopt, kT3, false);
        fee("old-date", QStringLiteral("2023-01-01"), kT3, false);
        fee("same-date-early", QStringLiteral("2024-01-01"), kT1, false);
        fee("same-date-late", QStringLiteral("2024-01-01"), kT2, false);
        fee("deleted", QStringLiteral("2025-01-01"), kT1, true);
    });
    const auto reasons = await(repo.getEnrollmentReasons());
    await(repo.setChildReasons("c", {reasons[3].id, reasons[1].id}));

    const auto a = await(repo.getChildAggregate("c"));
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
    EXPECT_THROW(await(repo.getChildAggregate("c")), AppError);
}

// --- setChildReasons ----------------------------------------------------------------------------

TEST_F(ChildrenRepositoryTest, SetChildReasonsReplacesTheSet) {
    addChild({.id = "c", .name = "Gyerek"});
    const auto reasons = await(repo.getEnrollmentReasons());
    const QString a = reasons[0].id, b = reasons[1].id, z = reasons[5].id;

    await(repo.setChildReasons("c", {a, b, a}));
    EXPECT_EQ(await(repo.getChildAggregate("c"))->reasonIds, (QStringList{a, b}));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM child_reasons"), 1);

    // An unknown reason id is refused by the database and the former set stays.
    listener.events.clear();
    EXPECT_THROW(await(repo.setChildReasons("c", {z, "nincs-ilyen"})), AppError);
    EXPECT_EQ(await(repo.getChildAggregate("c"))->reasonIds, (QStringList{a, b}));
    EXPECT_TRUE(listener.events.empty());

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
    reason.id = reasonId;
    reason.title = QStringLiteral("Átnevezett");
    reason.createdAt = kT1;
    reason.updatedAt = kT2;

    const struct {
        const char* what;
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
        listener.events.clear();
        runSync(c.op());
        EXPECT_EQ(listener.events, std::vector<RecordedChange>{c.expected});
    }
}

TEST_F(ChildrenRepositoryTest, FailedWritesReadsAndRestoresReportNothing) {
    addChild({.id = "c", .name = "Gyerek"});
    db::LegalGuardiansCompanion noChild = guardianRow("g", "c", "Szülő", kT1);
    noChild.childId = db::Column<QString>::absent();
    db::FeeRecordsCompanion unknownChild;
    unknownChild.id = QStringLiteral("f");
    unknownChild.childId = QStringLiteral("nincs");
    unknownChild.createdAt = kT1;
    unknownChild.updatedAt = kT1;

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
    EXPECT_EQ(count("SELECT COUNT(*) FROM legal_guardians"), 0);
}

TEST_F(ChildrenRepositoryTest, WorksWithoutListenerAndAfterTheRepositoryIsDropped) {
    auto bare = std::make_unique<LocalNidoraRepository>(t.db);
    auto pending = bare->createEmptyChild(std::nullopt);
    bare.reset(); // the state holder drops repositories while their operations run
    const QString id = await(std::move(pending));
    EXPECT_TRUE(storedChild(id));
}
