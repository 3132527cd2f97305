/*
 * Checks the child list of the repository: its order, its year, status and search filters, the
 * data each summary carries, and the rows kept between calls. The first group of tests writes a
 * few children through the fixture, lists them and compares names or whole records. The snapshot
 * tests use readChildSummaries as the reference, since it reads the tables directly, and require
 * listChildren to give the same answer before and after writes, failed transactions and changes of
 * filter. Database work outside the repository's own methods goes through onWorker.
 */
#include "core/repositories/child_list_query.h"
#include "repository_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

using namespace nidora;
using namespace nidora::test;

namespace {

// Keeps the order of the list, so comparing names also checks the sorting.
QStringList namesOf(const std::vector<ChildSummary>& list) {
    QStringList out;
    for (const ChildSummary& s : list) out << s.child.fullName;
    return out;
}

class ChildListQueryTest : public RepositoryFixture {};

} // namespace

// --- listChildren -------------------------------------------------------------------------------

TEST_F(ChildListQueryTest, ListsLiveChildrenByNumberDescendingThenNameBytes) {
    addChild({.id = "a", .name = "Zoltán", .legacyId = 5});
    addChild({.id = "b", .name = "Ádám", .legacyId = 5}); // "Á" sorts after "Z" by its UTF-8 bytes
    addChild({.id = "c", .name = "Anna", .legacyId = 9});
    // Has no register number and therefore comes after all the numbered children.
    addChild({.id = "d", .name = "Nincs száma"});
    // Its number is the highest, so if deleted children were listed this one would stand first.
    addChild({.id = "e", .name = "Törölt", .legacyId = 99, .deleted = true});

    const auto list = await(repo.listChildren());
    EXPECT_EQ(namesOf(list), (QStringList{"Anna", "Zoltán", "Ádám", "Nincs száma"}));
    // Listing is a pure read and must not announce a change.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ChildListQueryTest, YearFilterKeepsChildrenRegisteredByTheYearAndNotLeftBeforeIt) {
    addChild({.id = "span", .name = "Span", .registered = "2023-05-01"});
    addEnrollment({.id = "e1", .childId = "span", .plannedEnd = "2024-06-30"});
    // Without a readable registration date a child is kept in every year, whatever its planned
    // end. This one and BadReg end in 2019 and are still expected in 2022 to 2025.
    addChild({.id = "noreg", .name = "NoReg"});
    addEnrollment({.id = "e2", .childId = "noreg", .plannedEnd = "2019-06-30"});
    addChild({.id = "badreg", .name = "BadReg", .registered = "nem dátum"});
    addEnrollment({.id = "e3", .childId = "badreg", .plannedEnd = "2019-06-30"});
    addChild({.id = "open", .name = "Open", .registered = "2023-01-10"}); // no enrollment at all
    addChild({.id = "badend", .name = "BadEnd", .registered = "2023-01-10"});
    // An end date that cannot be read counts as no end, so this child stays in the list for 2025,
    // just as Open does without an enrollment.
    addEnrollment({.id = "e4", .childId = "badend", .plannedEnd = "hamarosan"});

    // Span shows both limits. It is registered in 2023 and ends in 2024, so it is missing in 2022,
    // present in 2023 and 2024 because the year of leaving still counts, and gone in 2025.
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

TEST_F(ChildListQueryTest, StatusFilterComparesExactly) {
    addChild({.id = "w", .name = "Waiting", .status = "Várólistás"});
    // The trailing space is part of the stored status. Neither side is trimmed, so only a filter
    // with the same space finds it.
    addChild({.id = "r", .name = "RejectedSpace", .status = "Elutasítva "});
    addChild({.id = "n", .name = "NoStatus"});

    // A difference in case or in one space is enough to miss. The child without a status appears
    // only when there is no filter, and an empty status text means the same as none.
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
        // Keeps the case without a status apart from the one with an empty status in a failure
        // message.
        SCOPED_TRACE(c.status.value_or("<none>").toStdString());
        EXPECT_EQ(str(namesOf(await(repo.listChildren(ChildListFilter(std::nullopt, std::nullopt, c.status))))),
                  str(c.expected));
    }
}

TEST_F(ChildListQueryTest, SearchCoversTheHaystackAndTheCompactTaj) {
    // The two children store their TAJ with different separators, spaces here and hyphens below,
    // so the needles can show that neither form matters.
    addChild({.id = "kiss",
              .name = "Kiss Anna",
              .legacyId = 42,
              .taj = "123 456 789",
              .birthName = "Nagy Anna",
              .mothersName = "Szabó Éva"});
    addChild({.id = "toth", .name = "tóth bence", .legacyId = 7, .taj = "987-654-321"});
    addGuardian("g1", "toth", "Tóth Gábor", kT1);
    // Belongs to a child that is itself live, so only the guardian's own deletion can keep this
    // name out of the search.
    addGuardian("g2", "toth", "Rejtett Rita", kT1, false, /*deleted=*/true);

    // A needle is tried as typed against the haystack and, with its separators dropped, against
    // the compact TAJ. For example, \"654 321\" becomes 654321, which is found inside 987654321.
    // When nothing is left, as with \"-- --\", the TAJ comparison must be skipped, because an
    // empty text is contained in every number. Where both children match, 42 comes before 7.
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
TEST_F(ChildListQueryTest, SearchMatchesTheTextsAsRead) {
    addChild({.id = "ilona", .name = "İLONA Kiss"}); // U+0130 lower-cases to two characters
    addChild({.id = "mosoly", .name = "Mosoly 😀"});
    // The name is only a placeholder until the raw update below replaces it; the guardian stays
    // well formed, so the child can be found by that name too.
    addChild({.id = "bad", .name = "placeholder"});
    addGuardian("g1", "bad", "Ősz Ödön", kT1);
    // Written as SQL because a QString parameter would be encoded as valid UTF-8 and could not
    // leave malformed bytes in the column.
    onWorker([](db::SqlConnection& c) {
        // Latin-1 bytes, not UTF-8: the name reads as "Kov\uFFFDcs".
        c.exec(QStringLiteral("UPDATE \"children\" SET \"full_name\" = CAST(X'4B6F76E16373' AS TEXT) "
                              "WHERE \"id\" = 'bad'"));
    });
    const QChar replacement(0xFFFD);
    // The first half of the surrogate pair that forms the emoji in the name above. A lone half has
    // no UTF-8 form, so a comparison of stored bytes cannot find it and the text itself has to be
    // searched.
    const QChar highSurrogate(0xD83D);

    // The malformed byte reads as the replacement character, so a needle containing that character
    // matches while \"kovacs\" does not. In the last case the half pair is followed by x, but in
    // the name its other half follows, so nothing is found.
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

TEST_F(ChildListQueryTest, SummaryCarriesEnrollmentNurseryAndGuardians) {
    addNursery("n1", "Napsugár");
    addNursery("n2", "Bezárt", std::nullopt, /*deleted=*/true);
    // The numbers 2, 1 and none fix the positions: A is list[0], B is list[1] and C is list[2].
    addChild({.id = "a", .name = "A", .legacyId = 2});
    addEnrollment({.id = "ea",
                   .childId = "a",
                   .plannedStart = "2024-09-01",
                   .plannedEnd = "2027-08-31",
                   .assignedNurseryId = "n1"});
    // Added before g1 although its id and its date are later, so the expected order can come
    // neither from sorting by id nor by date.
    addGuardian("g2", "a", "Második", kT2);
    addGuardian("g1", "a", "Első", kT1);
    addChild({.id = "b", .name = "B", .legacyId = 1});
    // The enrollment exists but points to the deleted nursery, which must give no name. C below
    // has no enrollment at all and must give none either.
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

TEST_F(ChildListQueryTest, FilteredListsCarryWholeRecords) {
    // Fills columns that none of the filters below looks at. A list that returned only the columns
    // needed for filtering would differ from the stored record.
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
    // None of these seven passes any of the three filters below: another name, registered in 2025
    // and so too late for 2024, and another status.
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
        // Has to stop the test on failure, since the next line reads the first element.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].child, *stored);
    }
    const auto waiting =
        await(repo.listChildren(ChildListFilter(std::nullopt, std::nullopt, QStringLiteral("Várólistás"))));
    QStringList ids;
    for (const auto& s : waiting) ids << s.child.id;
    // The register numbers run from 11 to 17, and the list is in descending order.
    EXPECT_EQ(ids, (QStringList{"other-7", "other-6", "other-5", "other-4", "other-3", "other-2", "other-1"}));
    EXPECT_EQ(waiting[0].child, *storedChild("other-7"));
}

// --- Kept rows ----------------------------------------------------------------------------------

namespace {

// Everything a summary carries, as one text, so that two lists compare field by field.
std::string describe(const std::vector<ChildSummary>& list) {
    std::string out;
    // A missing value is written as a dash, so it stays distinct from an empty text. Each child
    // ends with a line break, and an empty list gives an empty string.
    for (const ChildSummary& s : list)
        out +=
            (s.child.toString() + QStringLiteral(" | ") + s.assignedNurseryName.value_or("-") + QStringLiteral(" | ") +
             s.plannedStartDate.value_or("-") + QStringLiteral(" | ") + s.plannedEndDate.value_or("-") +
             QStringLiteral(" | ") + s.guardianNames.join(QStringLiteral(", ")) + QStringLiteral("\n"))
                .toStdString();
    return out;
}

class ChildListSnapshotTest : public ChildListQueryTest {
protected:
    // A small register that every filter below sees part of.
    void SetUp() override {
        // Kiss has a nursery, an enrollment and a TAJ, Tóth has a guardian, and Nagy has no
        // enrollment, so the filters reach their rows through different tables. The year 2025
        // keeps all three at the start; \"anna\" finds Kiss and Nagy.
        addNursery("n1", "Napsugár");
        addChild({.id = "kiss",
                  .name = "Kiss Anna",
                  .legacyId = 3,
                  .registered = "2023-03-01",
                  .status = "Felvételt nyert",
                  .taj = "123 456 789"});
        addEnrollment({.id = "e-kiss", .childId = "kiss", .plannedEnd = "2026-08-31", .assignedNurseryId = "n1"});
        addChild({.id = "toth",
                  .name = "Tóth Bence",
                  .legacyId = 2,
                  .registered = "2024-01-10",
                  .status = "Várólistás",
                  .taj = "987-654-321"});
        addEnrollment({.id = "e-toth", .childId = "toth", .plannedEnd = "2027-08-31"});
        addGuardian("g-toth", "toth", "Tóth Gábor", kT1);
        addChild(
            {.id = "nagy", .name = "Nagy Anna", .legacyId = 1, .registered = "2022-09-01", .status = "Várólistás"});
    }

    // The reference answer: reads the tables on the worker without going through the repository's
    // listChildren. The filter is captured by value for the job.
    std::vector<ChildSummary> fresh(const ChildListFilter& filter) {
        return onWorker([filter](db::SqlConnection& c) { return readChildSummaries(c, filter); });
    }
};

// One filter for each kind of data a list can depend on. Failure messages name them by index, with
// 0 being the unfiltered list. The TAJ fragment 456-78 is compared as 45678, which lies inside
// 123456789.
const ChildListFilter kFilters[] = {
    ChildListFilter(),
    ChildListFilter(QStringLiteral("anna")),       // by name
    ChildListFilter(QStringLiteral("456-78")),     // by a TAJ fragment
    ChildListFilter(QStringLiteral("tóth gábor")), // by a guardian's name
    ChildListFilter(std::nullopt, 2025),           // by year
    ChildListFilter(std::nullopt, std::nullopt, QStringLiteral("Várólistás")),
};

} // namespace

// Each write is followed by every filter, answered once from rows read before it and then again;
// every answer must equal a fresh read of the tables.
TEST_F(ChildListSnapshotTest, AnswersEqualAFreshReadAroundEveryKindOfWrite) {
    db::FeeRecordsCompanion fee;
    fee.id = QStringLiteral("f");
    fee.childId = QStringLiteral("kiss");
    fee.createdAt = kT1;
    fee.updatedAt = kT1;
    // Uses the id of the existing enrollment, so it replaces that one. The new end in 2024 takes
    // Kiss out of the 2025 list, and the explicit null removes the nursery name from the summary.
    db::EnrollmentsCompanion movedOut = db::EnrollmentsCompanion::insert("e-kiss", "kiss", kT1, kT2);
    movedOut.plannedEndDate = QStringLiteral("2024-08-31");
    movedOut.assignedNurseryId = db::Column<QString>::null();

    // The cases build on each other: each one starts from the tables as the previous one left
    // them, so their order matters. The last field says whether at least one filter must give a
    // different answer afterwards.
    const struct {
        const char* what;
        std::function<void()> write;
        bool changesTheList;
    } cases[] = {
        {"child save",
         [&] { await(repo.saveChild(db::ChildrenCompanion::insert("nagy", "Nagy Annamária", kT1, kT2))); }, true},
        {"guardian save", [&] { await(repo.saveGuardian(guardianRow("g-kiss", "kiss", "Kovács Anna", kT2))); }, true},
        {"enrollment save", [&] { await(repo.saveEnrollment(movedOut)); }, true},
        {"fee save", [&] { await(repo.saveFeeRecord(fee)); }, false},
        {"soft delete", [&] { await(repo.softDeleteChild("toth")); }, true},
        {"write refused by a trigger",
         [&] {
             // Makes the database refuse the rename, so the save has to fail and the lists must
             // stay as they were.
             onWorker([](db::SqlConnection& c) {
                 c.exec(QStringLiteral("CREATE TRIGGER refuse_rename BEFORE UPDATE OF full_name ON children "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
             });
             EXPECT_THROW(await(repo.saveChild(db::ChildrenCompanion::insert("kiss", "Más Név", kT1, kT3))), AppError);
             // The trigger has to go again, or the rename of the same child in the next case would
             // be refused as well.
             onWorker([](db::SqlConnection& c) { c.exec(QStringLiteral("DROP TRIGGER refuse_rename")); });
         },
         false},
        {"write through a second connection",
         [&] {
             // This commit bypasses the repository and its connection, so the kept rows must
             // notice it from the database itself. The new status also brings Kiss into the status
             // filter.
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(t.path().toUtf8().constData(), &other), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(other,
                                    "UPDATE children SET full_name = 'Kiss Annabella', status = 'Várólistás' "
                                    "WHERE id = 'kiss'",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(other);
         },
         true},
        {"another file copied in by the backup API",
         [&] {
             // The copy is taken from the current state and then loses one child, so copying it
             // back must remove Nagy from the lists.
             const QString copy = t.dir.filePath(QStringLiteral("copy.sqlite"));
             onWorker([copy](db::SqlConnection& c) { c.exec(QStringLiteral("VACUUM INTO '%1'").arg(copy)); });
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &other), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(other, "DELETE FROM children WHERE id = 'nagy'", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             onWorker([other](db::SqlConnection& c) {
                 // The destination comes first and the source second, so the altered copy
                 // overwrites the live database. It replaces whole pages without running an
                 // insert, update or delete on the live connection, and a check that counts
                 // changed rows would miss it.
                 sqlite3_backup* backup = sqlite3_backup_init(c.handle(), "main", other, "main");
                 ASSERT_TRUE(backup);
                 // A page count of -1 copies everything in one step, so anything but SQLITE_DONE
                 // is a failure.
                 EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
                 // Must come before the source is closed, because SQLite refuses to close a
                 // connection with an unfinished backup.
                 sqlite3_backup_finish(backup);
             });
             sqlite3_close(other);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before;
        for (const ChildListFilter& filter : kFilters) {
            // Listing before the write also makes sure that there are kept rows which the write
            // can make stale.
            const auto kept = await(repo.listChildren(filter));
            EXPECT_EQ(describe(kept), describe(fresh(filter)));
            before.push_back(describe(kept));
        }
        c.write();
        bool changed = false;
        for (std::size_t i = 0; i < std::size(kFilters); ++i) {
            const std::string expected = describe(fresh(kFilters[i]));
            // The first answer after the write has to notice the change; the second may come from
            // the rows kept by the first and must be equally correct.
            EXPECT_EQ(describe(await(repo.listChildren(kFilters[i]))), expected) << "filter " << i;
            EXPECT_EQ(describe(await(repo.listChildren(kFilters[i]))), expected) << "filter " << i << ", again";
            changed = changed || expected != before[i];
        }
        // Guards the cases themselves: a write that silently did nothing would pass all the
        // comparisons above.
        EXPECT_EQ(changed, c.changesTheList);
    }
}

// A list read inside a transaction sees its uncommitted rows; once the transaction fails, no list
// may show them.
TEST_F(ChildListSnapshotTest, AFailedTransactionLeavesNoStaleRowsBehind) {
    const ChildListFilter byName(QStringLiteral("anna"));
    // Finds Kiss Anna and Nagy Anna, and leaves kept rows behind from before the transaction.
    const std::string before = describe(await(repo.listChildren(byName)));
    // In the first case rows are read while the rename is uncommitted, in the second only the
    // older rows exist. Both must be right after the rollback.
    const struct {
        const char* what;
        bool listInside;
    } cases[] = {{"listed inside the transaction", true}, {"not listed inside it", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool listInside = c.listInside;
        EXPECT_THROW(onWorker([byName, listInside](db::SqlConnection& conn) {
                         conn.transaction([&] {
                             conn.exec(
                                 QStringLiteral("UPDATE children SET full_name = 'Kiss Borbála' WHERE id = 'kiss'"));
                             if (listInside) {
                                 // Asks the kept rows of this connection directly, since the code
                                 // already runs on the worker. The rename is visible here, so Kiss
                                 // no longer matches \"anna\" and one child is left.
                                 const auto inside = conn.cache<ChildListSnapshot>().list(conn, byName);
                                 EXPECT_EQ(inside.size(), 1u); // Nagy Anna alone
                             }
                             // An id alone does not make a valid row, so the insert throws and
                             // takes the rename before it down with the whole transaction.
                             conn.exec(QStringLiteral("INSERT INTO children (id) VALUES ('no-name')")); // fails
                         });
                     }),
                     AppError);
        // Compared with the list from before the transaction as well as with a fresh read. The
        // tables are back in their first state, so the second case starts like the first.
        EXPECT_EQ(describe(await(repo.listChildren(byName))), before);
        EXPECT_EQ(describe(await(repo.listChildren(byName))), describe(fresh(byName)));
    }
}

// The rows keep only the columns of the filters met so far and read the others when a later
// filter needs them: whichever filter reads first, every later answer equals a fresh read.
TEST_F(ChildListSnapshotTest, AnyFilterMayReadFirst) {
    // Gives every round a different setting value, so each save stores something new.
    int n = 0;
    for (std::size_t first = 0; first < std::size(kFilters); ++first) {
        SCOPED_TRACE(first);
        await(repo.saveSetting("institution_name", QString::number(++n))); // the next list reads afresh
        EXPECT_EQ(describe(await(repo.listChildren(kFilters[first]))), describe(fresh(kFilters[first])));
        // Goes through all the filters, the first one included, so it is also asked again after
        // the others have added their columns.
        for (std::size_t i = 0; i < std::size(kFilters); ++i)
            EXPECT_EQ(describe(await(repo.listChildren(kFilters[i]))), describe(fresh(kFilters[i]))) << "filter " << i;
    }
}
