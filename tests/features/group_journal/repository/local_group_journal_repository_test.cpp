/*
 * Runs LocalGroupJournalRepository against a temporary database and checks what is stored, listed
 * and reported. The fixture opens the database, adds three children and the journal j1, and offers
 * two repositories on the same data: plain for silent set-up and reading, repo for writes whose
 * change events the listener records. Small builders make complete rows, and job runs direct SQL
 * where a test must see or create rows that the repository would hide or merge. The tests cover
 * soft deletion, list order, the replacing of a day's sheet and entries, and events that follow
 * successful writes only.
 */
#include "core/database/sqlite.h"
#include "features/group_journal/repository/local_group_journal_repository.h"
#include "support/async_test.h"
#include "support/recording_change_listener.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <functional>

namespace nidora {
namespace {

using test::RecordedChange;
using test::runSync;

// Pads the second to two digits, so ts(5) ends in "08:00:05.000Z". Without the padding the stamps
// would not sort as text in time order. Keep the argument between 0 and 59.
QString ts(int second) {
    return QStringLiteral("2024-09-02T08:00:%1.000Z").arg(second, 2, 10, QLatin1Char('0'));
}

// The closing date and page count are filled in on purpose: the test that clears them needs
// earlier values to be overwritten.
db::GroupJournal journal(const QString& id, const QString& group = QStringLiteral("Katica"),
                         const QString& year = QStringLiteral("2024/2025")) {
    db::GroupJournal j;
    j.id = id;
    j.groupName = group;
    j.academicYear = year;
    j.educator1Name = QStringLiteral("Kovács Anna");
    j.openedDate = QStringLiteral("2024-09-01");
    j.closedDate = QStringLiteral("2025-06-30");
    j.closedPageCount = 120;
    j.createdAt = j.updatedAt = ts(0);
    return j;
}

// The journal and child ids must belong to stored rows, or saving the entry fails. The adaptation
// fields are filled so that a later save can clear them.
db::GroupJournalChildrenData entry(const QString& id, const QString& journalId, const QString& childId, qint64 slot,
                                   qint64 order) {
    db::GroupJournalChildrenData e;
    e.id = id;
    e.journalId = journalId;
    e.childId = childId;
    e.educatorSlot = slot;
    e.orderNumber = order;
    e.adaptationStartDate = QStringLiteral("2024-09-02");
    e.adaptationMode = QStringLiteral("Fokozatos anyás beszoktatás");
    e.adaptationDays = 10;
    e.specialCodesJson = QStringLiteral("[]");
    e.createdAt = e.updatedAt = ts(0);
    return e;
}

// One stamp serves as both creation and update time; the list tests use it to order versions that
// share an effective date.
db::CareOrderVersion careOrder(const QString& id, const QString& journalId, qint64 slot, const QString& effective,
                               const QString& created) {
    db::CareOrderVersion v;
    v.id = id;
    v.journalId = journalId;
    v.educatorSlot = slot;
    v.effectiveDate = effective;
    v.itemsJson = QStringLiteral("[]");
    v.createdAt = v.updatedAt = created;
    return v;
}

// The season is fixed here, so a test that needs another one changes the returned row.
db::GroupSchedule schedule(const QString& id, const QString& journalId, const QString& created) {
    db::GroupSchedule s;
    s.id = id;
    s.journalId = journalId;
    s.season = QStringLiteral("őszi");
    s.rowsJson = QStringLiteral("[]");
    s.createdAt = s.updatedAt = created;
    return s;
}

db::GroupPeriodicRecord record(const QString& id, const QString& journalId, const QString& section, const QString& date,
                               const QString& created) {
    db::GroupPeriodicRecord r;
    r.id = id;
    r.journalId = journalId;
    r.sectionType = section;
    r.recordDate = date;
    r.createdAt = r.updatedAt = created;
    return r;
}

// The given stamp fills both times. When two sheets meet on one day, this lets a test tell which
// sheet each of the surviving times came from.
db::DailyJournalSheet sheet(const QString& id, const QString& journalId, const QString& date, qint64 slot,
                            const QString& updated) {
    db::DailyJournalSheet s;
    s.id = id;
    s.journalId = journalId;
    s.entryDate = date;
    s.educatorSlot = slot;
    s.workHoursFrom = QStringLiteral("07:00");
    s.workHoursTo = QStringLiteral("15:00");
    s.createdAt = s.updatedAt = updated;
    return s;
}

// The sheet id is only what the caller believes: saveDailySheet may put the entry under another
// sheet that is already stored for that day.
db::DailyChildEntry dailyEntry(const QString& id, const QString& sheetId, const QString& childId,
                               const QString& observations = {}) {
    db::DailyChildEntry e;
    e.id = id;
    e.sheetId = sheetId;
    e.childId = childId;
    e.isPresent = true;
    e.observations = observations;
    e.updatedAt = ts(0);
    return e;
}

// Keeps the order of the rows, so comparing the result checks sorting as well as content. It needs
// rows with an id of their own, which a child view lacks.
QStringList idsOf(const auto& rows) {
    QStringList ids;
    for (const auto& r : rows) ids << r.id;
    return ids;
}

class LocalGroupJournalRepositoryTest : public ::testing::Test {
protected:
    // The children and j1 must exist before a test saves entries that refer to them. The journal
    // is saved through plain, so the listener starts without events.
    void SetUp() override {
        for (const char* id : {"c1", "c2", "c3"}) addChild(QString::fromLatin1(id));
        runSync(plain.saveJournal(journal(QStringLiteral("j1"))));
    }

    // Runs a function on the test's database connection and waits for its result, so the next step
    // of a test sees the finished work.
    template <class F>
    auto job(F f) {
        return runSync(t.db->run(std::move(f)));
    }

    // Writes the register directly, as the repository under test only reads children. A deleted
    // child keeps its row and gets a deletion time one second after its creation.
    void addChild(const QString& id, bool deleted = false) {
        job([id, deleted](db::SqlConnection& c) {
            auto row = db::ChildrenCompanion::insert(id, QStringLiteral("Gyermek ") + id, ts(0), ts(0));
            row.chronicIllness = QStringLiteral("asztma");
            if (deleted) row.deletedAt = ts(1);
            c.insert(row);
        });
    }
    // The creation time also serves as the deletion time, so a deleted guardian can be placed
    // anywhere in the creation order.
    void addGuardian(const QString& id, const QString& childId, const QString& created, bool deleted = false) {
        job([=](db::SqlConnection& c) {
            db::LegalGuardiansCompanion g;
            g.id = id;
            g.childId = childId;
            g.fullName = QStringLiteral("Szülő ") + id;
            g.createdAt = created;
            g.updatedAt = created;
            if (deleted) g.deletedAt = created;
            c.insert(g);
        });
    }
    void addEnrollment(const QString& id, const QString& childId, const QString& created, bool deleted = false) {
        job([=](db::SqlConnection& c) {
            auto e = db::EnrollmentsCompanion::insert(id, childId, created, created);
            if (deleted) e.deletedAt = created;
            c.insert(e);
        });
    }
    // Gives no value both for a live row and for a row that does not exist, so a caller that
    // expects none has to prove by other means that the row is there.
    std::optional<QString> storedDeletedAt(const QString& table, const QString& id) {
        // The table name comes from the test's own fixed list, never from data.
        return job([table, id](db::SqlConnection& c) -> std::optional<QString> {
            // SQL parameters can stand for values but not for table names, so the table goes into
            // the text and the id is bound.
            auto st = c.prepare(QStringLiteral("SELECT \"deleted_at\" FROM \"%1\" WHERE \"id\" = ?").arg(table));
            // Parameters are counted from 1, result columns from 0.
            st.bind(1, id);
            if (!st.step() || st.isNull(0)) return std::nullopt;
            return st.text(0);
        });
    }
    // Reads entries whatever sheet they belong to, so leftovers from a replaced sheet cannot go
    // unnoticed. Sorting by id makes the result comparable.
    std::vector<db::DailyChildEntry> allEntries() {
        return job(
            [](db::SqlConnection& c) { return c.select<db::DailyChildEntry>(QStringLiteral("ORDER BY \"id\"")); });
    }

    // Members are built in this order and destroyed in reverse, so the database and the listener
    // exist before the repositories that use them and outlive them. Keep them above repo and
    // plain.
    test::TempDatabase t;
    test::RecordingChangeListener listener;
    LocalGroupJournalRepository repo{t.db, listener.callback()};
    LocalGroupJournalRepository plain{t.db}; // no callback
};

TEST_F(LocalGroupJournalRepositoryTest, JournalsListAndRemoval) {
    runSync(plain.saveJournal(journal(QStringLiteral("j2"), QStringLiteral("Zebra"), QStringLiteral("2025/2026"))));
    runSync(plain.saveJournal(journal(QStringLiteral("j3"), QStringLiteral("Ábécé"), QStringLiteral("2025/2026"))));
    runSync(plain.saveJournal(journal(QStringLiteral("j4"), QStringLiteral("Alma"), QStringLiteral("2025/2026"))));
    // Has the latest year, so it would head the list if deleted journals were not left out.
    runSync(plain.saveJournal(journal(QStringLiteral("j5"), QStringLiteral("Törölt"), QStringLiteral("2026/2027"))));
    runSync(plain.saveJournalChild(entry(QStringLiteral("e1"), QStringLiteral("j5"), QStringLiteral("c1"), 1, 1)));
    runSync(plain.deleteJournal(QStringLiteral("j5")));

    // Latest academic year first, then by group name. Names are compared by code and not by the
    // Hungarian alphabet, so "Ábécé" comes after "Zebra".
    EXPECT_EQ(idsOf(runSync(plain.listJournals())), (QStringList{"j4", "j2", "j3", "j1"}));
    EXPECT_FALSE(runSync(plain.getJournal(QStringLiteral("j5"))).has_value());
    EXPECT_EQ(runSync(plain.getJournal(QStringLiteral("j2")))->groupName, QStringLiteral("Zebra"));
    // Removing a journal leaves what hangs on it live.
    EXPECT_EQ(runSync(plain.listJournalChildren(QStringLiteral("j5"))).size(), 1u);
    // The line above has shown that the entry exists, so no value here really means that it is not
    // deleted.
    EXPECT_FALSE(storedDeletedAt(QStringLiteral("group_journal_children"), QStringLiteral("e1")).has_value());
}

TEST_F(LocalGroupJournalRepositoryTest, ClearedValuesAreStoredAsNull) {
    db::GroupJournal j = journal(QStringLiteral("j1"));
    j.closedDate = std::nullopt;
    j.closedPageCount = std::nullopt;
    j.openedDate = std::nullopt;
    // Saves over the j1 from SetUp, which has these values. An update that skipped empty optionals
    // would leave the old ones behind, and the comparison below would fail.
    runSync(plain.saveJournal(j));
    EXPECT_EQ(*runSync(plain.getJournal(QStringLiteral("j1"))), j);

    db::GroupJournalChildrenData e = entry(QStringLiteral("e1"), QStringLiteral("j1"), QStringLiteral("c1"), 1, 1);
    runSync(plain.saveJournalChild(e));
    e.adaptationStartDate = std::nullopt;
    e.adaptationDays = std::nullopt;
    // The same check for a journal child: the second save has to replace the stored adaptation
    // values with null.
    runSync(plain.saveJournalChild(e));
    EXPECT_EQ(runSync(plain.listJournalChildren(QStringLiteral("j1"))).at(0).entry, e);
}

// Every whole-row save over a soft-deleted row writes its values and leaves the row deleted.
TEST_F(LocalGroupJournalRepositoryTest, WholeRowSavesNeverUndoASoftDelete) {
    auto& r = plain;
    const QString j = QStringLiteral("j1");
    // Each case brings its own steps for one table, and the loop below runs them in the same
    // order. The row ids are new and the tables start without other rows for j1, apart from the
    // journals, so a non-empty list proves that the case's row is shown.
    const struct {
        const char* table;
        std::function<void()> saveOriginal, remove, saveChanged;
        // listed asks the repository, which hides deleted rows; changedStored reads the table
        // directly, since that is the only way to see the new value in a row that stays deleted.
        std::function<bool()> listed, changedStored;
    } cases[] = {
        {"group_journals", [&] { runSync(r.saveJournal(journal("jx", "Eredeti"))); },
         [&] { runSync(r.deleteJournal("jx")); }, [&] { runSync(r.saveJournal(journal("jx", "Változott"))); },
         [&] { return idsOf(runSync(r.listJournals())).contains("jx"); },
         [&] {
             return job([](db::SqlConnection& c) {
                 return c.selectOne<db::GroupJournal>("WHERE \"id\" = ?", {QStringLiteral("jx")})->groupName ==
                        "Változott";
             });
         }},
        {"group_journal_children", [&] { runSync(r.saveJournalChild(entry("ex", j, "c1", 1, 1))); },
         [&] { runSync(r.removeJournalChild("ex")); }, [&] { runSync(r.saveJournalChild(entry("ex", j, "c1", 1, 7))); },
         [&] { return !runSync(r.listJournalChildren(j)).empty(); },
         [&] {
             return job([](db::SqlConnection& c) {
                 // The first save used order number 1, so 7 can only come from the save after the
                 // removal.
                 return c.selectOne<db::GroupJournalChildrenData>("WHERE \"id\" = ?", {QStringLiteral("ex")})
                            ->orderNumber == 7;
             });
         }},
        {"care_order_versions", [&] { runSync(r.saveCareOrderVersion(careOrder("vx", j, 1, "2024-09-02", ts(1)))); },
         [&] { runSync(r.deleteCareOrderVersion("vx")); },
         [&] { runSync(r.saveCareOrderVersion(careOrder("vx", j, 1, "2024-10-01", ts(1)))); },
         [&] { return !runSync(r.listCareOrderVersions(j)).empty(); },
         [&] {
             return job([](db::SqlConnection& c) {
                 return c.selectOne<db::CareOrderVersion>("WHERE \"id\" = ?", {QStringLiteral("vx")})->effectiveDate ==
                        "2024-10-01";
             });
         }},
        {"group_schedules", [&] { runSync(r.saveSchedule(schedule("sx", j, ts(1)))); },
         [&] { runSync(r.deleteSchedule("sx")); },
         [&] {
             // The builder has no season argument, so the changed row is made in two steps.
             auto s = schedule("sx", j, ts(1));
             s.season = "téli";
             runSync(r.saveSchedule(s));
         },
         [&] { return !runSync(r.listSchedules(j)).empty(); },
         [&] {
             return job([](db::SqlConnection& c) {
                 return c.selectOne<db::GroupSchedule>("WHERE \"id\" = ?", {QStringLiteral("sx")})->season == "téli";
             });
         }},
        {"group_periodic_records",
         [&] { runSync(r.savePeriodicRecord(record("px", j, "meeting", "2024-09-10", ts(1)))); },
         [&] { runSync(r.deletePeriodicRecord("px")); },
         [&] { runSync(r.savePeriodicRecord(record("px", j, "meeting", "2024-09-11", ts(1)))); },
         [&] { return !runSync(r.listPeriodicRecords(j)).empty(); },
         [&] {
             return job([](db::SqlConnection& c) {
                 return c.selectOne<db::GroupPeriodicRecord>("WHERE \"id\" = ?", {QStringLiteral("px")})->recordDate ==
                        "2024-09-11";
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        c.saveOriginal();
        // Without this check a row that was never listed would pass the later checks that it is
        // not listed.
        ASSERT_TRUE(c.listed());
        c.remove();
        const auto deletedAt =
            storedDeletedAt(QString::fromLatin1(c.table), c.table == std::string("group_journals")           ? "jx"
                                                          : c.table == std::string("group_journal_children") ? "ex"
                                                          : c.table == std::string("care_order_versions")    ? "vx"
                                                          : c.table == std::string("group_schedules")        ? "sx"
                                                                                                             : "px");
        ASSERT_TRUE(deletedAt.has_value());
        EXPECT_FALSE(c.listed());
        // The builders leave the deletion time unset, so a save that wrote that column too would
        // bring the row back.
        c.saveChanged();
        EXPECT_FALSE(c.listed());
        // Staying deleted is not enough: a save that ignored the deleted row would pass the check
        // above but fail here.
        EXPECT_TRUE(c.changedStored());
    }
}

TEST_F(LocalGroupJournalRepositoryTest, SoftRemovalStampsBothTimesAndNothingElse) {
    runSync(plain.saveSchedule(schedule(QStringLiteral("s1"), QStringLiteral("j1"), ts(1))));
    runSync(plain.deleteSchedule(QStringLiteral("s1")));
    // Read directly, because the repository no longer lists the row after its removal.
    const auto row = job([](db::SqlConnection& c) {
        return *c.selectOne<db::GroupSchedule>(QStringLiteral("WHERE \"id\" = ?"), {QStringLiteral("s1")});
    });
    ASSERT_TRUE(row.deletedAt.has_value());
    // One clock reading must serve both columns; two separate readings could differ.
    EXPECT_EQ(*row.deletedAt, row.updatedAt);
    EXPECT_EQ(row.createdAt, ts(1));
    EXPECT_EQ(row.season, QStringLiteral("őszi"));
    // An unknown id changes nothing and is no failure.
    EXPECT_NO_THROW(runSync(plain.deleteSchedule(QStringLiteral("no-such"))));
}

TEST_F(LocalGroupJournalRepositoryTest, JournalChildrenJoinTheRegister) {
    addChild(QStringLiteral("c4"), /*deleted=*/true);
    const QString j = QStringLiteral("j1");
    // The ids spell slot and order number, and the rows go in out of order, so insertion order
    // cannot pass for the expected sorting.
    runSync(plain.saveJournalChild(entry("e-2-1", j, "c2", 2, 1)));
    runSync(plain.saveJournalChild(entry("e-1-2", j, "c1", 1, 2)));
    runSync(plain.saveJournalChild(entry("e-1-1", j, "c3", 1, 1)));
    runSync(plain.saveJournalChild(entry("e-2-2", j, "c1", 2, 2))); // the same child in the other slot
    runSync(plain.saveJournalChild(entry("e-1-3", j, "c4", 1, 3))); // deleted in the register
    // Order number 0 would put this entry first in slot 1 if removed entries were still listed.
    runSync(plain.saveJournalChild(entry("e-gone", j, "c2", 1, 0)));
    runSync(plain.removeJournalChild("e-gone"));
    runSync(plain.saveJournal(journal("j2")));
    // Belongs to another journal but to a child that j1 also has, so the list must filter by
    // journal and not by child.
    runSync(plain.saveJournalChild(entry("e-other", "j2", "c3", 1, 1)));

    // The newer guardian goes in first to show that the list sorts by creation time. The deleted
    // one is the oldest and would lead the list if it were not left out.
    addGuardian("g-new", "c1", ts(5));
    addGuardian("g-old", "c1", ts(2));
    addGuardian("g-deleted", "c1", ts(1), true);
    addEnrollment("en-old", "c1", ts(1));
    addEnrollment("en-new", "c1", ts(3));
    // Has the latest time of the three, so it would be picked over en-new if deleted enrollments
    // counted.
    addEnrollment("en-deleted", "c1", ts(9), true);
    // The only enrollment of c3 is deleted, so that child's view must have none.
    addEnrollment("en-c3-deleted", "c3", ts(1), true);

    const auto views = runSync(plain.listJournalChildren(j));
    // The views have no id of their own, so the ids are taken from their entries. The order is
    // slot first, then order number.
    EXPECT_EQ(([&] {
                  QStringList ids;
                  for (const auto& v : views) ids << v.entry.id;
                  return ids;
              })(),
              (QStringList{"e-1-1", "e-1-2", "e-1-3", "e-2-1", "e-2-2"}));
    for (const auto& v : views) EXPECT_EQ(v.child.id, v.entry.childId);

    // Position 1 is e-1-2, the entry of c1: live guardians run from oldest to newest, and the
    // newest live enrollment is chosen.
    const GroupJournalChildView& c1 = views[1];
    EXPECT_EQ(idsOf(c1.guardians), (QStringList{"g-old", "g-new"}));
    ASSERT_TRUE(c1.enrollment.has_value());
    EXPECT_EQ(c1.enrollment->id, QStringLiteral("en-new"));
    // Position 4 is the same child in slot 2, which must get the same guardians and not have them
    // used up by the first entry.
    EXPECT_EQ(idsOf(views[4].guardians), idsOf(c1.guardians));

    const GroupJournalChildView& c3 = views[0];
    EXPECT_TRUE(c3.guardians.empty());
    EXPECT_FALSE(c3.enrollment.has_value());
    // A child deleted in the register stays in the journal, with its deletion time visible to the
    // caller.
    EXPECT_TRUE(views[2].child.deletedAt.has_value());

    EXPECT_TRUE(runSync(plain.listJournalChildren(QStringLiteral("no-such"))).empty());
}

TEST_F(LocalGroupJournalRepositoryTest, CareOrderVersionsBySlotAndDate) {
    const QString j = QStringLiteral("j1");
    runSync(plain.saveCareOrderVersion(careOrder("v1", j, 1, "2024-09-02", ts(1))));
    runSync(plain.saveCareOrderVersion(careOrder("v2", j, 1, "2024-10-01", ts(2))));
    // Shares its effective date with v2 and was created a second later, so it has to come first of
    // the two.
    runSync(plain.saveCareOrderVersion(careOrder("v3", j, 1, "2024-10-01", ts(3))));
    runSync(plain.saveCareOrderVersion(careOrder("v4", j, 2, "2024-09-15", ts(4))));
    runSync(plain.saveCareOrderVersion(careOrder("v5", j, 2, "2024-11-01", ts(5))));
    runSync(plain.deleteCareOrderVersion("v5"));
    // Latest effective date first, then latest creation. Without a slot both slots are mixed,
    // which puts v4 of 15 September between v2 of October and v1 of 2 September. The deleted v5
    // would have led the list.
    EXPECT_EQ(idsOf(runSync(plain.listCareOrderVersions(j))), (QStringList{"v3", "v2", "v4", "v1"}));
    EXPECT_EQ(idsOf(runSync(plain.listCareOrderVersions(j, 1))), (QStringList{"v3", "v2", "v1"}));
    EXPECT_EQ(idsOf(runSync(plain.listCareOrderVersions(j, 2))), (QStringList{"v4"}));
}

TEST_F(LocalGroupJournalRepositoryTest, SchedulesAndPeriodicRecords) {
    const QString j = QStringLiteral("j1");
    runSync(plain.saveSchedule(schedule("s2", j, ts(2))));
    runSync(plain.saveSchedule(schedule("s1", j, ts(1))));
    runSync(plain.saveSchedule(schedule("s3", j, ts(3))));
    runSync(plain.deleteSchedule("s3"));
    // Schedules run from oldest to newest by creation, the reverse of the care order versions.
    EXPECT_EQ(idsOf(runSync(plain.listSchedules(j))), (QStringList{"s1", "s2"}));

    runSync(plain.savePeriodicRecord(record("p1", j, "meeting", "2024-09-10", ts(1))));
    runSync(plain.savePeriodicRecord(record("p2", j, "family_contact", "2024-10-01", ts(2))));
    runSync(plain.savePeriodicRecord(record("p3", j, "meeting", "2024-10-01", ts(3))));
    // Created last but dated first, so it shows that the record date decides before the creation
    // time.
    runSync(plain.savePeriodicRecord(record("p4", j, "official_visit", "2024-08-01", ts(4))));
    // No section and an empty section both mean no filter. A given section has to match exactly,
    // so "Meeting" finds nothing. Within 1 October, p3 precedes p2 because it was created later.
    const struct {
        std::optional<QString> section;
        QStringList expected;
    } cases[] = {
        {std::nullopt, {"p3", "p2", "p1", "p4"}},  {QString(), {"p3", "p2", "p1", "p4"}},
        {QStringLiteral("meeting"), {"p3", "p1"}}, {QStringLiteral("official_visit"), {"p4"}},
        {QStringLiteral("Meeting"), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(runSync(plain.listPeriodicRecords(j, c.section))), c.expected);
}

TEST_F(LocalGroupJournalRepositoryTest, DailySheetEntriesAreReplacedAsASet) {
    const QString j = QStringLiteral("j1");
    // A day without a sheet is an ordinary empty result, not an error.
    EXPECT_FALSE(runSync(plain.getDailySheet(j, "2024-09-02", 1)).has_value());

    const auto s = sheet("s1", j, "2024-09-02", 1, ts(1));
    runSync(plain.saveDailySheet(
        s, {dailyEntry("d1", "s1", "c1"), dailyEntry("d2", "s1", "c2"), dailyEntry("d3", "s1", "c3")}));
    // Leaves out d2, which must therefore disappear, and changes d1 under its existing id. The
    // same save follows once more to show that repeating it does no harm.
    runSync(plain.saveDailySheet(s, {dailyEntry("d1", "s1", "c1", "Jól evett"), dailyEntry("d3", "s1", "c3")}));
    runSync(plain.saveDailySheet(s, {dailyEntry("d1", "s1", "c1", "Jól evett"), dailyEntry("d3", "s1", "c3")}));
    auto got = runSync(plain.getDailySheet(j, "2024-09-02", 1));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->sheet, s);
    // The entries are sorted here so that the checks do not depend on the order in which they are
    // read.
    std::sort(got->entries.begin(), got->entries.end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(idsOf(got->entries), (QStringList{"d1", "d3"}));
    EXPECT_EQ(got->entries[0].observations, QStringLiteral("Jól evett"));
    EXPECT_FALSE(runSync(plain.getDailySheet(j, "2024-09-02", 2)).has_value());
    EXPECT_FALSE(runSync(plain.getDailySheet(j, "2024-09-03", 1)).has_value());

    // An empty set removes the entries but keeps the sheet, so the result still has a value with
    // nothing in it.
    runSync(plain.saveDailySheet(s, {}));
    EXPECT_TRUE(runSync(plain.getDailySheet(j, "2024-09-02", 1))->entries.empty());
}

TEST_F(LocalGroupJournalRepositoryTest, FailedDailySheetSaveChangesNothing) {
    const QString j = QStringLiteral("j1");
    const auto s = sheet("s1", j, "2024-09-02", 1, ts(1));
    runSync(plain.saveDailySheet(s, {dailyEntry("d1", "s1", "c1")}));
    auto changed = s;
    changed.educatorName = QStringLiteral("Helyettes");
    // Empties the record so that the last check sees only what the failing save reports.
    listener.takeEvents();
    EXPECT_THROW(
        runSync(repo.saveDailySheet(changed, {dailyEntry("d1", "s1", "c1"), dailyEntry("d2", "s1", "no-child")})),
        AppError);
    const auto got = runSync(plain.getDailySheet(j, "2024-09-02", 1));
    // Equal to the first version, so the changed educator name was rolled back together with the
    // entries.
    EXPECT_EQ(got->sheet, s);
    EXPECT_EQ(idsOf(got->entries), (QStringList{"d1"}));
    EXPECT_TRUE(listener.takeEvents().empty());
}

// Two workstations opening the same new day each make a sheet id: the second save must land on
// the stored sheet instead of creating a duplicate that makes the day unreadable.
TEST_F(LocalGroupJournalRepositoryTest, SecondNewSheetForTheSameDayIsSavedOverTheStoredOne) {
    const QString j = QStringLiteral("j1");
    runSync(plain.saveDailySheet(sheet("sA", j, "2024-09-02", 1, ts(1)), {dailyEntry("dA", "sA", "c1", "A gépről")}));
    auto b = sheet("sB", j, "2024-09-02", 1, ts(5));
    b.educatorName = QStringLiteral("Második gép");
    // The entries name sB, but sA already holds this journal, date and slot, so sheet and entries
    // must end up under sA. Going through repo records the event.
    runSync(repo.saveDailySheet(b, {dailyEntry("dB1", "sB", "c1", "B gépről"), dailyEntry("dB2", "sB", "c2")}));

    EXPECT_EQ(listener.takeEvents(), (std::vector<RecordedChange>{{"daily_sheet", j}}));
    EXPECT_EQ(idsOf(runSync(plain.listDailySheets(j))), (QStringList{"sA"}));
    const auto got = runSync(plain.getDailySheet(j, "2024-09-02", 1));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->sheet.id, QStringLiteral("sA"));
    // The stored sheet keeps its id and creation time, ts(1), and takes the update time, ts(5),
    // and the other values from the new one.
    EXPECT_EQ(got->sheet.createdAt, ts(1));
    EXPECT_EQ(got->sheet.updatedAt, ts(5));
    EXPECT_EQ(got->sheet.educatorName, QStringLiteral("Második gép"));
    // Reads the whole table and not just the sheet, so an entry still filed under sB would show
    // up. dA is gone because the later save replaces the full set.
    const auto entries = allEntries();
    EXPECT_EQ(idsOf(entries), (QStringList{"dB1", "dB2"}));
    for (const auto& e : entries) EXPECT_EQ(e.sheetId, QStringLiteral("sA"));

    // Another slot or date is another sheet.
    runSync(plain.saveDailySheet(sheet("sC", j, "2024-09-02", 2, ts(6)), {}));
    runSync(plain.saveDailySheet(sheet("sD", j, "2024-09-03", 1, ts(6)), {}));
    // Latest date first, then the lower slot: sD of 3 September, then sA in slot 1 and sC in slot
    // 2.
    EXPECT_EQ(idsOf(runSync(plain.listDailySheets(j))), (QStringList{"sD", "sA", "sC"}));
}

TEST_F(LocalGroupJournalRepositoryTest, StoredDuplicateSheetsReadDeterministically) {
    const QString j = QStringLiteral("j1");
    // An older database may already hold two sheets of one day and slot.
    const auto insertRaw = [&](db::DailyJournalSheet s, QString entryId) {
        // Inserts directly, since saveDailySheet would merge the second sheet into the first and
        // the duplicate would never arise.
        job([s, entryId](db::SqlConnection& c) {
            c.insertWhole(s);
            c.insertWhole(dailyEntry(entryId, s.id, QStringLiteral("c1")));
        });
    };
    // For 2 September the stamps differ and the later one wins, so s-new is read.
    insertRaw(sheet("s-old", j, "2024-09-02", 1, ts(3)), "d-old");
    insertRaw(sheet("s-new", j, "2024-09-02", 1, ts(4)), "d-new");
    // For 3 September the stamps are equal, so the greater id decides and s-b is read.
    insertRaw(sheet("s-a", j, "2024-09-03", 1, ts(4)), "d-a");
    insertRaw(sheet("s-b", j, "2024-09-03", 1, ts(4)), "d-b");

    const struct {
        const char* date;
        const char* sheetId;
        const char* entryId;
    } cases[] = {{"2024-09-02", "s-new", "d-new"}, {"2024-09-03", "s-b", "d-b"}};
    for (const auto& c : cases) {
        // Repeated reads must agree, so that an editor does not switch between duplicates.
        for (int read = 0; read < 3; ++read) {
            const auto got = runSync(plain.getDailySheet(j, c.date, 1));
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->sheet.id, QString::fromLatin1(c.sheetId));
            // Only the chosen sheet's entries are returned; those of its duplicate are not mixed
            // in.
            EXPECT_EQ(idsOf(got->entries), QStringList{QString::fromLatin1(c.entryId)});
        }
    }
    // Saving the sheet that was read keeps it the one read; a fresh id goes to it as well.
    runSync(
        plain.saveDailySheet(sheet("s-fresh", j, "2024-09-02", 1, ts(7)), {dailyEntry("d-fresh", "s-fresh", "c2")}));
    const auto got = runSync(plain.getDailySheet(j, "2024-09-02", 1));
    // Although s-fresh has the latest stamp, its content goes into s-new, the sheet that reads
    // already chose, and d-fresh replaces d-new there.
    EXPECT_EQ(got->sheet.id, QStringLiteral("s-new"));
    EXPECT_EQ(idsOf(got->entries), QStringList{"d-fresh"});
    // The count stays at four: the save neither adds a sheet nor clears away the duplicates.
    EXPECT_EQ(runSync(plain.listDailySheets(j)).size(), 4u);
}

TEST_F(LocalGroupJournalRepositoryTest, ChangeEventsAfterEachWrite) {
    const QString j = QStringLiteral("j1");
    // Saves report the journal's id, while removals report the id they were given. The cases run
    // in order on one database, so each removal finds the row saved before it, and the journal
    // goes last. Removing an unknown id is still reported.
    const struct {
        const char* name;
        std::function<void()> write;
        RecordedChange expected;
    } cases[] = {
        {"saveJournal", [&] { runSync(repo.saveJournal(journal(j))); }, {"group_journal", j}},
        {"saveJournalChild",
         [&] { runSync(repo.saveJournalChild(entry("e1", j, "c1", 1, 1))); },
         {"group_journal_child", j}},
        {"removeJournalChild", [&] { runSync(repo.removeJournalChild("e1")); }, {"group_journal_child", "e1"}},
        {"saveCareOrderVersion",
         [&] { runSync(repo.saveCareOrderVersion(careOrder("v1", j, 1, "2024-09-02", ts(1)))); },
         {"care_order", j}},
        {"deleteCareOrderVersion", [&] { runSync(repo.deleteCareOrderVersion("v1")); }, {"care_order", "v1"}},
        {"saveSchedule", [&] { runSync(repo.saveSchedule(schedule("s1", j, ts(1)))); }, {"group_schedule", j}},
        {"deleteSchedule", [&] { runSync(repo.deleteSchedule("s1")); }, {"group_schedule", "s1"}},
        {"saveDailySheet",
         [&] { runSync(repo.saveDailySheet(sheet("d1", j, "2024-09-02", 1, ts(1)), {})); },
         {"daily_sheet", j}},
        {"savePeriodicRecord",
         [&] { runSync(repo.savePeriodicRecord(record("p1", j, "meeting", "2024-09-02", ts(1)))); },
         {"periodic_record", j}},
        {"deletePeriodicRecord", [&] { runSync(repo.deletePeriodicRecord("p1")); }, {"periodic_record", "p1"}},
        {"removal of an unknown id", [&] { runSync(repo.deleteSchedule("no-such")); }, {"group_schedule", "no-such"}},
        {"deleteJournal", [&] { runSync(repo.deleteJournal(j)); }, {"group_journal", j}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears earlier events, so the comparison below proves that one write sends exactly one
        // event.
        listener.takeEvents();
        c.write();
        EXPECT_EQ(listener.takeEvents(), std::vector<RecordedChange>{c.expected});
    }
}

TEST_F(LocalGroupJournalRepositoryTest, NoEventsFromReadsOrFailures) {
    const QString j = QStringLiteral("j1");
    // Saved through plain, so the sheet read further down exists without having caused an event.
    runSync(plain.saveDailySheet(sheet("d1", j, "2024-09-02", 1, ts(1)), {}));
    listener.takeEvents();
    runSync(repo.listJournals());
    runSync(repo.getJournal(j));
    runSync(repo.listJournalChildren(j));
    runSync(repo.listCareOrderVersions(j, 1));
    runSync(repo.listSchedules(j));
    runSync(repo.getDailySheet(j, "2024-09-02", 1));
    runSync(repo.listDailySheets(j));
    runSync(repo.listPeriodicRecords(j, QStringLiteral("meeting")));
    EXPECT_TRUE(listener.events.empty());

    // Each write refers to a row that does not exist: a journal, a child or a nursery.
    const std::function<void()> failing[] = {
        [&] { runSync(repo.saveJournalChild(entry("e1", "no-journal", "c1", 1, 1))); },
        [&] { runSync(repo.saveJournalChild(entry("e1", j, "no-child", 1, 1))); },
        [&] { runSync(repo.saveSchedule(schedule("s1", "no-journal", ts(1)))); },
        [&] { runSync(repo.saveDailySheet(sheet("d9", "no-journal", "2024-09-02", 1, ts(1)), {})); },
        [&] {
            auto g = journal("j9");
            g.nurseryId = QStringLiteral("no-nursery");
            runSync(repo.saveJournal(g));
        },
    };
    for (const auto& write : failing) EXPECT_THROW(write(), AppError);
    // Events were last cleared before the reads, so this covers the reads and the failed writes
    // together: an event may go out only once its write has succeeded.
    EXPECT_TRUE(listener.events.empty());
}

} // namespace
} // namespace nidora
