/*
 * Exercises the local repository's lookup calls against a seeded temporary database: settings,
 * nurseries, reason lists, streets, years and the enrollment book. Tests put rows in place through
 * the fixture's helpers or the repository's own save and delete calls, then read back through its
 * getters. Expected lists usually fix the order as well as the content. The restore tests start
 * from the seeded lists, and those that inspect the listener empty it just before restoring, so
 * that what it holds afterwards comes from the restore.
 */
#include "core/database/seed_data.h"
#include "repository_fixture.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

class LookupsRepositoryTest : public RepositoryFixture {
protected:
    // Finds the id by title, since the tests know the seeded reasons by their text. A title that
    // matches nothing is passed over silently, so the caller has to check the outcome.
    void softDeleteReasonTitled(const char* title) {
        for (const auto& r : await(repo.getEnrollmentReasons()))
            if (r.title == QString::fromUtf8(title)) await(repo.softDeleteEnrollmentReason(r.id));
    }
    // Captures by value, so the worker has its own copies of the strings. The values in bindAll
    // must follow the placeholders: id, postal_code, street_name, full_name; the city is fixed in
    // the statement.
    void addStreet(const QString& id, const QString& postal, const QString& name, const QString& fullName) {
        onWorker([=](db::SqlConnection& c) {
            c.prepare(QStringLiteral("INSERT INTO streets (id, postal_code, city, street_name, full_name) "
                                     "VALUES (?, ?, 'Budapest', ?, ?)"))
                .bindAll({id, postal, name, fullName})
                .run();
        });
    }
};

QStringList titlesOf(const std::vector<db::FeeExemptionReason>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.title;
    return out;
}

} // namespace

// --- Settings -----------------------------------------------------------------------------------

TEST_F(LookupsRepositoryTest, SettingsMapKeepsStoredOrderAndSaveReplacesValue) {
    // Building the expected keys from the seed table ties the map's order to that of the seed.
    SettingsMap seeded = await(repo.getSettings());
    QStringList expectedKeys;
    for (const auto& s : db::seed::kDefaultSettings) expectedKeys << QString::fromUtf8(s.key);
    EXPECT_EQ(seeded.keys(), expectedKeys);
    EXPECT_EQ(seeded.value("vat_rate_percent"), QString("27"));

    // One save meets a stored key and one a new key. The first replaces a value in place, the
    // second adds an entry at the end, so the size grows by one and not by two.
    await(repo.saveSetting("vat_rate_percent", "5"));
    await(repo.saveSetting("uj_kulcs", "érték"));
    const SettingsMap after = await(repo.getSettings());
    EXPECT_EQ(after.value("vat_rate_percent"), QString("5"));
    EXPECT_EQ(after.value("uj_kulcs"), QString("érték"));
    EXPECT_EQ(after.size(), seeded.size() + 1);
    EXPECT_EQ(after.keys().last(), QString("uj_kulcs"));
}

// --- Nurseries ----------------------------------------------------------------------------------

TEST_F(LookupsRepositoryTest, NurseriesListUnnumberedFirstAndSkipDeleted) {
    // Béke and Alma share number 2 and are added in reverse, so only a tie-break by name puts Alma
    // first. The nursery without a number precedes both. Number 1 belongs to a deleted row and
    // must not appear.
    addNursery("b", "Béke", 2);
    addNursery("a", "Alma", 2);
    addNursery("x", "Szám nélkül");
    addNursery("d", "Bezárt", 1, /*deleted=*/true);
    QStringList names;
    for (const auto& n : await(repo.getNurseries())) names << n.name;
    EXPECT_EQ(names, (QStringList{"Szám nélkül", "Alma", "Béke"}));
}

TEST_F(LookupsRepositoryTest, NurseryReferencesCountEachLiveEnrollmentOnce) {
    addNursery("n", "Napsugár");
    addNursery("m", "Más");
    addChild({.id = "c1", .name = "Egy"});
    addChild({.id = "c2", .name = "Kettő", .deleted = true});
    addChild({.id = "c3", .name = "Három"});
    addChild({.id = "c4", .name = "Négy"});
    // Names the nursery twice, as assigned place and as choice, yet adds only one to the count.
    addEnrollment({.id = "e1", .childId = "c1", .assignedNurseryId = "n", .choice1NurseryId = "n"});
    addEnrollment({.id = "e2", .childId = "c2", .choice1NurseryId = "n"}); // child deleted: still counts
    // A deleted enrollment drops out, which leaves e1 and e2 and so 2 for "n".
    addEnrollment({.id = "e3", .childId = "c3", .assignedNurseryId = "n", .deleted = true});
    addEnrollment({.id = "e4", .childId = "c4", .assignedNurseryId = "m"});

    EXPECT_EQ(await(repo.countNurseryReferences("n")), 2);
    // Deleting the nursery must not change the count, because the enrollments still hold its id.
    await(repo.softDeleteNursery("n"));
    EXPECT_EQ(await(repo.countNurseryReferences("n")), 2);
    EXPECT_EQ(await(repo.countNurseryReferences("m")), 1);
    EXPECT_EQ(await(repo.countNurseryReferences("semmi")), 0);
}

// --- Restoring the built-in lists ---------------------------------------------------------------

TEST_F(LookupsRepositoryTest, RestoreReasonsSkipsPresentTitlesWhateverTheirCase) {
    // Rewrite every built-in title in capitals with spaces around it.
    for (auto r : await(repo.getEnrollmentReasons())) {
        // Keeps the existing id and numbers, so the save overwrites the reason and the list does
        // not grow.
        db::EnrollmentReasonsCompanion row;
        row.id = r.id;
        row.title = QStringLiteral("  ") + r.title.toUpper() + QStringLiteral(" ");
        row.sortOrder = r.sortOrder;
        row.legacyId = r.legacyId;
        row.createdAt = r.createdAt;
        row.updatedAt = kT2;
        await(repo.saveEnrollmentReason(row));
    }
    // Empties the log after the saves, to watch the restore alone. Titles are compared trimmed and
    // without regard to case, so all 26 count as present and nothing is inserted.
    listener.events.clear();
    await(repo.restoreDefaultEnrollmentReasons());
    EXPECT_EQ(await(repo.getEnrollmentReasons()).size(), 26u);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(LookupsRepositoryTest, RestoreReasonsNumbersAboveTheRemainingList) {
    softDeleteReasonTitled("munkavégzésük miatt"); // number 5; 26 stays the greatest
    listener.events.clear();
    await(repo.restoreDefaultEnrollmentReasons());
    const auto list = await(repo.getEnrollmentReasons());
    ASSERT_EQ(list.size(), 26u);
    // The new number is the greatest remaining one plus one, 26 + 1 = 27. The gap at 5 is not
    // refilled, so the restored reason moves to the end.
    EXPECT_EQ(list.back().title, QString("munkavégzésük miatt"));
    EXPECT_EQ(list.back().sortOrder, 27);
    EXPECT_EQ(list.back().legacyId, 27);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(LookupsRepositoryTest, RestoreReasonsOnAnEmptyListAddsAllFromOne) {
    // The loop runs over a list already fetched, so deleting does not disturb it. Deleted rows
    // must count neither as present titles nor towards the greatest number, or numbering could not
    // start again from 1.
    for (const auto& r : await(repo.getEnrollmentReasons())) await(repo.softDeleteEnrollmentReason(r.id));
    ASSERT_TRUE(await(repo.getEnrollmentReasons()).empty());
    await(repo.restoreDefaultEnrollmentReasons());
    const auto list = await(repo.getEnrollmentReasons());
    ASSERT_EQ(list.size(), 26u);
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].title, QString::fromUtf8(db::seed::kDefaultEnrollmentReasons[i]));
        EXPECT_EQ(list[i].sortOrder, qint64(i + 1));
        EXPECT_EQ(list[i].legacyId, qint64(i + 1));
        EXPECT_EQ(list[i].createdAt, list[0].createdAt); // one timestamp for the whole restore
    }
}

TEST_F(LookupsRepositoryTest, RestoreExemptionsNumbersEachCategoryOnItsOwn) {
    // "3 vagy több gyermekes család" exists in both lists; removing it from "care" only must bring
    // it back to "care" even though "meal" still holds the same title.
    const QString shared = QString::fromUtf8(db::seed::kDefaultCareExemptionReasons[0]);
    for (const auto& r : await(repo.getFeeExemptionReasons("care")))
        if (r.title == shared) await(repo.softDeleteFeeExemptionReason(r.id));
    listener.events.clear();

    await(repo.restoreDefaultFeeExemptions());
    const auto care = await(repo.getFeeExemptionReasons("care"));
    const auto meal = await(repo.getFeeExemptionReasons("meal"));
    // The greatest number left in "care" was 6, so the restored title gets 7. Had the eight
    // entries of "meal" shared the numbering, it would get 9.
    ASSERT_EQ(care.size(), 6u);
    EXPECT_EQ(meal.size(), 8u);
    EXPECT_EQ(care.back().title, shared);
    EXPECT_EQ(care.back().sortOrder, 7);
    EXPECT_EQ(care.back().category, QString("care"));
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(LookupsRepositoryTest, RestoreExemptionsOnEmptyListsStartsEachAtOne) {
    // Both categories must be emptied, because one restore call fills the two of them.
    for (const char* cat : {"meal", "care"})
        for (const auto& r : await(repo.getFeeExemptionReasons(cat))) await(repo.softDeleteFeeExemptionReason(r.id));
    await(repo.restoreDefaultFeeExemptions());
    const auto meal = await(repo.getFeeExemptionReasons("meal"));
    const auto care = await(repo.getFeeExemptionReasons("care"));
    ASSERT_EQ(meal.size(), 8u);
    ASSERT_EQ(care.size(), 6u);
    EXPECT_EQ(meal.front().sortOrder, 1);
    EXPECT_EQ(meal.back().sortOrder, 8);
    EXPECT_EQ(care.front().sortOrder, 1);
    EXPECT_EQ(care.back().sortOrder, 6);
    EXPECT_EQ(meal.front().createdAt, care.front().createdAt);
}

TEST_F(LookupsRepositoryTest, ExemptionsOrderBySortOrderThenTitleAndFilterByExactCategory) {
    for (const auto& r : await(repo.getFeeExemptionReasons("care"))) await(repo.softDeleteFeeExemptionReason(r.id));
    auto add = [&](const char* id, const char* title, qint64 order) {
        auto row = db::FeeExemptionReasonsCompanion::insert(id, "care", title, kT1, kT1);
        row.sortOrder = order;
        await(repo.saveFeeExemptionReason(row));
    };
    // Ids and insertion order both disagree with the expected result: "z" leads through its order
    // of 1, and the two rows with order 2 are settled by title.
    add("1", "b", 2);
    add("2", "a", 2);
    add("3", "z", 1);
    EXPECT_EQ(titlesOf(await(repo.getFeeExemptionReasons("care"))), (QStringList{"z", "a", "b"}));
    EXPECT_TRUE(await(repo.getFeeExemptionReasons("Care")).empty());
}

// --- Streets ------------------------------------------------------------------------------------

TEST_F(LookupsRepositoryTest, StreetSearch) {
    // An empty query gives nothing, whereas the query of blanks further down gives a list, so the
    // two cases must be kept apart.
    EXPECT_TRUE(await(repo.searchStreets("")).empty());
    // Makes s0 to s24 with postal codes 2000 to 2024 and names "Utca 00" to "Utca 24"; the zero
    // padding makes text order follow number order.
    for (int i = 0; i < 25; ++i)
        addStreet(QStringLiteral("s%1").arg(i), QStringLiteral("2%1").arg(i, 3, 10, QChar(u'0')),
                  QStringLiteral("Utca %1").arg(i, 2, 10, QChar(u'0')), QString());
    addStreet("p", "1011", "Fő", "Fő utca");
    addStreet("n", "2999", "Október 10.", "");
    addStreet("f", "2998", "Más", "Kert 10 köz");
    addStreet("x", "3100", "Nem", "Semmi"); // "10" only in the middle of the postal code

    const auto ids = [](const std::vector<db::Street>& rows) {
        QStringList out;
        for (const auto& s : rows) out << s.id;
        std::sort(out.begin(), out.end());
        return out;
    };
    // The grounds differ: p has a postal code starting with 10, n and s10 have it in the name, f
    // only in the full name. The postal code 2010 of s10 would not be enough, as x shows.
    EXPECT_EQ(ids(await(repo.searchStreets("10"))), (QStringList{"f", "n", "p", "s10"}));
    EXPECT_EQ(ids(await(repo.searchStreets(" fő "))), (QStringList{"p"}));
    EXPECT_EQ(ids(await(repo.searchStreets("UTCA 0"))).size(), 10); // ASCII case is ignored

    const auto blank = await(repo.searchStreets("   "));
    // 29 streets were added, so the 20 rows show the default limit. Names are ordered by their
    // UTF-8 bytes, which puts "Fő" ahead of "Más", "Nem" and the "Utca" rows.
    ASSERT_EQ(blank.size(), 20u);
    EXPECT_EQ(blank.front().streetName, QString("Fő"));
    EXPECT_TRUE(std::is_sorted(blank.begin(), blank.end(), [](const auto& a, const auto& b) {
        return a.streetName.toUtf8() < b.streetName.toUtf8();
    }));
    EXPECT_EQ(await(repo.searchStreets("Utca", 5)).size(), 5u);
}

// --- Years --------------------------------------------------------------------------------------

TEST_F(LookupsRepositoryTest, AvailableYearsOnAnEmptyRegisterIsTheCurrentYear) {
    EXPECT_EQ(await(repo.getAvailableYears()), (std::vector<int>{QDate::currentDate().year()}));
}

TEST_F(LookupsRepositoryTest, AvailableYearsTakeDatesFrom2000To2100Descending) {
    const int now = QDate::currentDate().year();
    // 1999 lies just below the accepted range and 2100 on its upper edge. The next child tests the
    // lower edge, 2000, and a text that is no date and is passed over.
    addChild({.id = "a", .name = "A", .registered = "1999-09-01", .endDate = "2100-06-30"});
    addChild({.id = "b", .name = "B", .registered = "2000-01-01", .endDate = "nem dátum"});
    addChild({.id = "gone", .name = "Törölt", .registered = "2005-01-01", .deleted = true});
    // The enrollment's own deletion mark decides, not the child's: 2011 counts although the child
    // is deleted, while 2012 from e2 does not. 2101 is one year past the range.
    addEnrollment({.id = "e1", .childId = "gone", .plannedStart = "2011-09-01", .plannedEnd = "2101-01-01"});
    addEnrollment({.id = "e2", .childId = "a", .plannedStart = "2012-09-01", .deleted = true});
    addEnrollment({.id = "e3", .childId = "b", .plannedEnd = QString::number(now) + "-08-31"});

    EXPECT_EQ(await(repo.getAvailableYears()), (std::vector<int>{2100, now, 2011, 2000}));
}

// --- Enrollment book ----------------------------------------------------------------------------

TEST_F(LookupsRepositoryTest, EnrollmentBookYearAndStatusRules) {
    addChild({.id = "stays", .name = "Marad", .legacyId = 1, .registered = "2023-02-01", .status = "Felvételt nyert"});
    addEnrollment({.id = "e1", .childId = "stays", .plannedStart = "2023-09-01", .plannedEnd = "2025-06-30"});
    addChild({.id = "ends",
              .name = "Távozik",
              .legacyId = 2,
              .registered = "2023-02-01",
              .status = "Befejezte",
              .endDate = "2024-06-30"});
    // The planned end in 2023 yields to the child's own end date of 2024-06-30, so "ends" is still
    // listed in 2024 and gone in 2025.
    addEnrollment({.id = "e2", .childId = "ends", .plannedStart = "2023-09-01", .plannedEnd = "2023-12-31"});
    addChild({.id = "left", .name = "Elment", .legacyId = 3, .registered = "2022-02-01", .status = "Befejezte"});
    addEnrollment({.id = "e3", .childId = "left", .plannedStart = "2022-09-01", .plannedEnd = "2023-06-30"});
    // Waiting and rejected children are left out only when onlyAdmitted is set. The blanks and
    // capitals check that the status is compared trimmed and without regard to case.
    addChild({.id = "waiting", .name = "Vár", .legacyId = 4, .registered = "2023-02-01", .status = "  VÁRÓLISTÁS "});
    addChild(
        {.id = "rejected", .name = "Elutasított", .legacyId = 5, .registered = "2023-02-01", .status = "elutasítva"});
    // A missing status counts as admitted. Without an enrollment the registration date serves as
    // admission, and with no end date the child stays listed in 2024 and 2025.
    addChild({.id = "nostatus", .name = "Üres státusz", .legacyId = 6, .registered = "2023-02-01"});
    addChild({.id = "odd", .name = "Furcsa", .legacyId = 7, .registered = "2022-03-01", .status = "Felvételt nyert"});
    addEnrollment({.id = "e7", .childId = "odd", .plannedStart = "szeptember"});
    // With neither a registration date nor a planned start no year can be derived, so none of the
    // expected lists holds this child.
    addChild({.id = "undated", .name = "Dátum nélkül", .legacyId = 8, .status = "Felvételt nyert"});
    addChild({.id = "gone", .name = "Törölt", .legacyId = 9, .registered = "2020-01-01", .deleted = true});

    const auto ids = [](const std::vector<EnrollmentBookEntry>& book) {
        QStringList out;
        for (const auto& e : book) out << e.child.id;
        return out;
    };
    // Entries are ordered by admission date as text, then by number. For 2023 that gives left
    // (2022-09-01), nostatus (2023-02-01), stays and ends (both 2023-09-01, numbers 1 and 2), then
    // odd, because "szeptember" sorts after digits.
    const struct {
        int year;
        bool onlyAdmitted;
        QStringList expected;
    } cases[] = {
        {2021, true, {}},
        {2022, true, {"left", "odd"}},
        {2023, true, {"left", "nostatus", "stays", "ends", "odd"}},
        {2024, true, {"nostatus", "stays", "ends", "odd"}},
        {2024, false, {"waiting", "rejected", "nostatus", "stays", "ends", "odd"}},
        {2025, true, {"nostatus", "stays", "odd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << (c.onlyAdmitted ? " admitted" : " all"));
        EXPECT_EQ(str(ids(await(repo.listEnrollmentBook(c.year, std::nullopt, c.onlyAdmitted)))), str(c.expected));
    }

    const auto book = await(repo.listEnrollmentBook(2024, std::nullopt, true));
    // Returns a copy of the entry. Throwing on a miss ends the test with the id as message, which
    // is clearer than mismatches on an empty entry.
    const auto find = [&book](const char* id) {
        for (const auto& e : book)
            if (e.child.id == QString::fromUtf8(id)) return e;
        throw std::runtime_error(id);
    };
    EXPECT_EQ(find("odd").admissionDate, QString("szeptember")); // unparseable text kept, year from registration
    EXPECT_EQ(find("ends").admissionDate, QString("2023-09-01"));
    EXPECT_EQ(find("ends").departureDate, QString("2024-06-30")); // end date before the planned end
    EXPECT_EQ(find("stays").departureDate, QString("2025-06-30"));
    EXPECT_EQ(find("nostatus").admissionDate, QString("2023-02-01"));
    EXPECT_EQ(find("nostatus").departureDate, std::nullopt);
}

TEST_F(LookupsRepositoryTest, EnrollmentBookSortsByDateThenNumberThenName) {
    // Has the lowest number but the latest date and is expected last, so date outranks number.
    addChild({.id = "late", .name = "Később", .legacyId = 1, .registered = "2024-02-01"});
    addChild({.id = "n5", .name = "Öt", .legacyId = 5, .registered = "2024-01-10"});
    addChild({.id = "n3", .name = "Három", .legacyId = 3, .registered = "2024-01-10"});
    addChild({.id = "zs", .name = "Zsófi", .registered = "2024-01-10"});
    addChild({.id = "ad", .name = "Ádám", .registered = "2024-01-10"});
    addChild({.id = "ab", .name = "Abigél", .registered = "2024-01-10"});
    // One more than the number that unnumbered children count as, so it comes after the three of
    // them.
    addChild({.id = "big", .name = "Nagy szám", .legacyId = 1000000000, .registered = "2024-01-10"});

    QStringList ids;
    for (const auto& e : await(repo.listEnrollmentBook(2024, std::nullopt, false))) ids << e.child.id;
    // No number counts as 999999999; names compare by code unit, so "Á" comes after "Z".
    EXPECT_EQ(ids, (QStringList{"n3", "n5", "ab", "zs", "ad", "big", "late"}));
}

TEST_F(LookupsRepositoryTest, EnrollmentBookNurseryFilterAndGuardianOrder) {
    addNursery("n1", "Napsugár");
    addNursery("n2", "Bezárt", std::nullopt, true);
    addChild({.id = "a", .name = "A", .registered = "2024-01-01"});
    addEnrollment({.id = "ea", .childId = "a", .assignedNurseryId = "n1"});
    addChild({.id = "b", .name = "B", .registered = "2024-01-01"});
    addEnrollment({.id = "eb", .childId = "b", .assignedNurseryId = "n2"});
    // Has no enrollment, so a nursery filter drops it while the unfiltered book still lists it.
    addChild({.id = "c", .name = "C", .registered = "2024-01-01"});
    // "acting" has the latest creation time and still comes first; the others follow by creation
    // time. "gone" is acting and among the oldest, so it would lead the list if deleted guardians
    // were kept.
    addGuardian("old", "a", "Régi", kT1);
    addGuardian("acting", "a", "Eljáró", kT3, /*acting=*/true);
    addGuardian("mid", "a", "Közép", kT2);
    addGuardian("gone", "a", "Törölt", kT1, true, true);

    const auto onlyN1 = await(repo.listEnrollmentBook(2024, QString("n1"), false));
    ASSERT_EQ(onlyN1.size(), 1u);
    EXPECT_EQ(onlyN1[0].assignedNurseryId, QString("n1"));
    EXPECT_EQ(onlyN1[0].assignedNurseryName, QString("Napsugár"));
    QStringList guardians;
    for (const auto& g : onlyN1[0].guardians) guardians << g.id;
    EXPECT_EQ(guardians, (QStringList{"acting", "old", "mid"}));

    const auto all = await(repo.listEnrollmentBook(2024, QString(), false)); // empty id: no filter
    // Dates are equal and no child has a number, so the name decides and index 1 is child b.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].assignedNurseryId, QString("n2"));
    EXPECT_EQ(all[1].assignedNurseryName, std::nullopt); // deleted nursery shows no name
    // The filter compares the stored id, so the children of a deleted nursery can still be listed.
    EXPECT_EQ(await(repo.listEnrollmentBook(2024, QString("n2"), false)).size(), 1u);
}
