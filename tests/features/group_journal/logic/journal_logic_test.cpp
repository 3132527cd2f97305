/*
 * Checks the journal's logic functions without a screen or a database, from plain values built by
 * the helpers below. The tests cover file names and texts, the children offered and added to a
 * journal, the daily sheet, and the cover form. The sheet tests deal with loading by load(),
 * turning a row into an entry by toEntry() and putting the sheet together again by build(); the
 * cover tests start from of() and go on to merge() or toJournal(). Ids and times are passed in, so
 * the results can be compared exactly.
 */
#include "features/group_journal/logic/cover_form.h"
#include "features/group_journal/logic/daily_sheet_model.h"
#include "features/group_journal/logic/journal_child_logic.h"
#include "features/group_journal/logic/journal_texts.h"

#include <gtest/gtest.h>

using namespace nidora;

namespace {

GroupJournalChildView child(const QString& id, qint64 slot) {
    // Entry and child share the id, so child("c1", 1) gives entry e-c1 of child c1, and tests tell
    // rows apart by it.
    GroupJournalChildView v;
    v.entry.id = QStringLiteral("e-") + id;
    v.entry.childId = id;
    v.entry.educatorSlot = slot;
    v.child.id = id;
    v.child.fullName = QStringLiteral("Gyermek ") + id;
    return v;
}

db::GroupJournal journal(const QString& educator1 = {}, const QString& educator2 = {}) {
    db::GroupJournal j;
    j.id = QStringLiteral("j1");
    j.groupName = QStringLiteral("Katica csoport");
    j.academicYear = QStringLiteral("2025/2026");
    j.educator1Name = educator1;
    j.educator2Name = educator2;
    return j;
}

std::function<QString()> counter() {
    // Shared, so copies of the returned function go on with the same count: new-1, new-2 and so
    // on.
    auto n = std::make_shared<int>(0);
    return [n] { return QStringLiteral("new-%1").arg(++*n); };
}

} // namespace

TEST(JournalTexts, FileNamesAreSafeForEveryFileSystem) {
    struct Case {
        const char* group;
        const char* year;
        const char* expected;
    };
    // In these cases each forbidden or blank character becomes one underscore, so ?" gives two;
    // dots and accented letters stay. In the year the slash turns into a dash instead: "2025 / 26"
    // becomes 2025_-_26.
    const Case cases[] = {
        {"Katica csoport", "2025/2026", "csoportnaplo_Katica_csoport_2025-2026.pdf"},
        {"Maci/..\\..", "2025/2026", "csoportnaplo_Maci_.._.._2025-2026.pdf"},
        {"A:B*C?\"D\"<E>|F", "2025/2026", "csoportnaplo_A_B_C__D__E__F_2025-2026.pdf"},
        {"Sor\ntörés\tjel", "2025 / 26", "csoportnaplo_Sor_törés_jel_2025_-_26.pdf"},
        {"Őzike", "2026/2027", "csoportnaplo_Őzike_2026-2027.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(journal_texts::fullJournalFileName(QString::fromUtf8(c.group), QString::fromUtf8(c.year)),
                  QString::fromUtf8(c.expected));
    }
    // The slot number ends the file name, so the two educators' sheets of one day get different
    // files, while the title turns the date into the form with dots.
    EXPECT_EQ(journal_texts::dailySheetFileName(QStringLiteral("2025-10-06"), 2),
              QStringLiteral("napi_jelenleti_2025-10-06_nevelo2.pdf"));
    EXPECT_EQ(journal_texts::dailySheetTitle(QStringLiteral("Katica"), QStringLiteral("2025-10-06")),
              QStringLiteral("V. Napi jelenléti – Katica (2025. 10. 06.)"));
}

TEST(JournalTexts, PickerLabelNamesTheNurseryOnlyWhenFound) {
    db::GroupJournal j = journal();
    // Names by nursery id. A journal without a nursery and one whose id is not in the table look
    // alike: no suffix in the label and a dash as the name.
    const QHash<QString, QString> names{{QStringLiteral("n1"), QStringLiteral("Napsugár Bölcsőde")}};
    EXPECT_EQ(journal_texts::pickerLabel(j, names), QStringLiteral("Katica csoport (2025/2026)"));
    EXPECT_EQ(journal_texts::nurseryName(j, names), QStringLiteral("–"));
    j.nurseryId = QStringLiteral("n1");
    EXPECT_EQ(journal_texts::pickerLabel(j, names), QStringLiteral("Katica csoport (2025/2026) – Napsugár Bölcsőde"));
    j.nurseryId = QStringLiteral("deleted");
    EXPECT_EQ(journal_texts::pickerLabel(j, names), QStringLiteral("Katica csoport (2025/2026)"));
    EXPECT_EQ(journal_texts::nurseryName(j, names), QStringLiteral("–"));
}

TEST(JournalTexts, NewJournalFromTheDialog) {
    struct Case {
        const char* name;
        const char* group;
        const char* year;
        const char* educator1;
        const char* educator2;
        bool created;
        const char* storedYear;
        const char* participants;
    };
    // Here a blank group name alone prevents the journal. A blank year falls back to the year
    // passed as the last argument, 2030/2031. Educator names are trimmed and blank ones left out
    // of the participants, so "  " and " Éva " give "Éva".
    const Case cases[] = {
        {"blank name", "   ", "2025/2026", "Anna", "Éva", false, "", ""},
        {"blank year", " Katica ", "  ", "Anna", "Éva", true, "2030/2031", "Anna, Éva"},
        {"only educator 2", "Katica", "2025/2026", "  ", " Éva ", true, "2025/2026", "Éva"},
        {"no educator", "Katica", "2025/2026", "", "", true, "2025/2026", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_texts::NewJournalInput input;
        input.groupName = QString::fromUtf8(c.group);
        input.academicYear = QString::fromUtf8(c.year);
        input.educator1Name = QString::fromUtf8(c.educator1);
        input.educator2Name = QString::fromUtf8(c.educator2);
        const auto j = journal_texts::buildNewJournal(input, QStringLiteral("Dr. Vezető"), QStringLiteral("id"),
                                                      QStringLiteral("now"), QStringLiteral("2030-10-01"),
                                                      QStringLiteral("2030/2031"));
        ASSERT_EQ(j.has_value(), c.created);
        if (!j) continue;
        EXPECT_EQ(j->groupName, QStringLiteral("Katica"));
        EXPECT_EQ(j->academicYear, QString::fromUtf8(c.storedYear));
        EXPECT_EQ(j->startupParticipants, QString::fromUtf8(c.participants));
        EXPECT_EQ(j->directorName, QStringLiteral("Dr. Vezető"));
        EXPECT_EQ(j->openedDate, QStringLiteral("2030-10-01"));
        EXPECT_FALSE(j->nurseryId.has_value());
        EXPECT_FALSE(j->closedDate || j->closedPageCount || j->startupDate || j->closingDate || j->deletedAt);
    }
}

TEST(JournalChildren, MonthsBetweenBirthAndStart) {
    struct Case {
        std::optional<QString> birth;
        std::optional<QString> start;
        std::optional<int> months;
    };
    // Whole months are counted: from 2023-05-20 to 2025-09-01 there are 28 month steps, less one
    // because day 1 comes before day 20, so 27. In the third case day 28 comes before day 31, so
    // 0. The count stops at 120, though 2014-01-01 to 2025-09-01 is 140 months. A missing or
    // unreadable date, or a birth after the start, gives no number rather than 0. A time part
    // after the date is ignored.
    const Case cases[] = {
        {QStringLiteral("2023-05-20"), QStringLiteral("2025-09-01"), 27},
        {QStringLiteral("2024-03-10"), QStringLiteral("2025-03-10"), 12},
        {QStringLiteral("2023-01-31"), QStringLiteral("2023-02-28"), 0},
        {QStringLiteral("2014-01-01"), QStringLiteral("2025-09-01"), 120},
        {QStringLiteral("2025-10-01"), QStringLiteral("2025-09-01"), std::nullopt},
        {std::nullopt, QStringLiteral("2025-09-01"), std::nullopt},
        {QStringLiteral("2023-05-20"), std::nullopt, std::nullopt},
        {QStringLiteral("nem dátum"), QStringLiteral("2025-09-01"), std::nullopt},
        {QStringLiteral("2023-05-20"), QStringLiteral("2025-09-01T10:00:00Z"), 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.birth.value_or("-") + " → " + c.start.value_or("-")).toStdString());
        EXPECT_EQ(journal_children::monthsBetween(c.birth, c.start), c.months);
    }
}

TEST(JournalChildren, CandidatesAndSearch) {
    std::vector<ChildSummary> all(3);
    all[0].child.id = QStringLiteral("c1");
    all[0].child.fullName = QStringLiteral("Őri Ödön");
    all[0].child.taj = QStringLiteral("123 456 789");
    all[1].child.id = QStringLiteral("c2");
    all[1].child.fullName = QStringLiteral("Kiss Péter");
    all[1].assignedNurseryName = QStringLiteral("Napsugár Bölcsőde");
    all[2].child.id = QStringLiteral("c3");
    all[2].child.fullName = QStringLiteral("Már Bent");
    const std::vector<GroupJournalChildView> inJournal{child(QStringLiteral("c3"), 2)};
    const auto candidates = journal_children::candidates(all, inJournal);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0]->child.id, QStringLiteral("c1"));

    struct Case {
        const char* query;
        bool first;
        bool second;
    };
    // The query is trimmed and compared without regard to case, also for letters such as Ő. It may
    // match part of the name, the nursery name or the taj. The taj is compared as stored, with its
    // spaces: "123 456" is found in "123 456 789" but "456789" is not. An empty query matches both
    // children.
    const Case cases[] = {
        {"", true, true},         {"  ŐRI ", true, false},  {"napsugár", false, true},    {"123", true, false},
        {"456789", false, false}, {"123 456", true, false}, {"nincs ilyen", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(journal_children::matches(all[0], QString::fromUtf8(c.query)), c.first);
        EXPECT_EQ(journal_children::matches(all[1], QString::fromUtf8(c.query)), c.second);
    }
}

TEST(JournalChildren, NewEntryCountsTheChosenSlot) {
    ChildSummary s;
    s.child.id = QStringLiteral("c9");
    s.child.birthDate = QStringLiteral("2023-05-20");
    s.child.chronicIllness = QStringLiteral("asztma");
    s.plannedStartDate = QStringLiteral("2025-09-01");
    s.plannedEndDate = QStringLiteral("2026-08-31");
    // Slot 2 has three entries, so the new one is number 4; the entry in slot 1 doesn't count.
    const std::vector<GroupJournalChildView> inJournal{child("a", 2), child("b", 2), child("c", 2), child("d", 1)};
    const auto e =
        journal_children::newEntry(s, QStringLiteral("j1"), 2, inJournal, QStringLiteral("id"), QStringLiteral("now"));
    EXPECT_EQ(e.orderNumber, 4);
    EXPECT_EQ(e.adaptationAgeMonths, 27);
    // The input holds neither days nor mode, so these are the defaults of a new entry. The
    // termination date, in contrast, comes from the planned end and the diet text from the chronic
    // illness.
    EXPECT_EQ(e.adaptationDays, 10);
    EXPECT_EQ(e.adaptationMode, QStringLiteral("Fokozatos anyás beszoktatás"));
    EXPECT_EQ(e.terminationDate, QStringLiteral("2026-08-31"));
    EXPECT_EQ(e.allergiesDiet, QStringLiteral("asztma"));
    EXPECT_EQ(e.specialCodesJson, QStringLiteral("[]"));
    s.child.birthDate = QStringLiteral("2025-10-01"); // born after the planned start
    EXPECT_FALSE(journal_children::newEntry(s, QStringLiteral("j1"), 1, inJournal, {}, {}).adaptationAgeMonths);
}

TEST(DailySheet, DefaultsAndTheEntryMapping) {
    // Slot 1 has c1 and c3, so the sheet for slot 1 gets two rows and leaves out c2 and gone.
    const std::vector<GroupJournalChildView> children{child("c1", 1), child("c2", 2), child("c3", 1), child("gone", 2)};
    // Nothing stored: the journal's name, the working hours, everyone present with fresh ids.
    const auto fresh = daily_sheet::load({QStringLiteral("j1"), QStringLiteral("2025-10-06"), 1}, journal(), children,
                                         std::nullopt, counter());
    // The journal names no educator, so the text is made from the slot number.
    EXPECT_EQ(fresh.header.educatorName, QStringLiteral("1. kisgyermeknevelő"));
    EXPECT_EQ(fresh.header.workHoursFrom, QStringLiteral("07:00"));
    EXPECT_EQ(fresh.header.workHoursTo, QStringLiteral("15:00"));
    ASSERT_EQ(fresh.rows.size(), 2u);
    EXPECT_EQ(fresh.rows[0].entryId, QStringLiteral("new-1"));
    EXPECT_EQ(fresh.rows[1].childId, QStringLiteral("c3"));
    EXPECT_TRUE(fresh.rows[0].present && fresh.rows[1].present);
    EXPECT_FALSE(fresh.sheetId || fresh.signedBy);

    struct Case {
        const char* name;
        bool present;
        const char* stool;
        const char* stoolNote;
        const char* reason;
        bool meal;
        const char* mealNote;
        const char* savedStool;
        const char* savedStoolNote;
        const char* savedReason;
    };
    // What is saved depends on presence. Present: the stool code and the trimmed note are kept and
    // the reason is emptied. Absent: the code becomes "-", the note is emptied and the reason is
    // kept as it stands. The meal note is trimmed in both.
    const Case cases[] = {
        {"present keeps stool, drops reason", true, "II", " puha ", "beteg", false, " holnaptól ", "II", "puha", ""},
        {"absent gets '-' and no stool note", false, "II", "puha", "beteg", true, "egész héten", "-", "", "beteg"},
        {"unknown reason written back", false, "", "", "kirándulás", false, "", "-", "", "kirándulás"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyRowState row;
        row.entryId = QStringLiteral("e1");
        row.childId = QStringLiteral("c1");
        row.present = c.present;
        row.stoolCode = QString::fromUtf8(c.stool);
        row.stoolNote = QString::fromUtf8(c.stoolNote);
        row.absenceReason = QString::fromUtf8(c.reason);
        row.mealCancelled = c.meal;
        row.mealCancelNote = QString::fromUtf8(c.mealNote);
        const db::DailyChildEntry e = row.toEntry(QStringLiteral("s1"), QStringLiteral("now"));
        EXPECT_EQ(e.stoolCode, QString::fromUtf8(c.savedStool));
        EXPECT_EQ(e.stoolNote, QString::fromUtf8(c.savedStoolNote));
        EXPECT_EQ(e.absenceReason, QString::fromUtf8(c.savedReason));
        EXPECT_EQ(e.mealCancelled, c.meal);
        EXPECT_EQ(e.mealCancelNote, QString::fromUtf8(c.mealNote).trimmed()); // kept also when unticked
        // The row itself keeps everything for a switch back before the next load.
        EXPECT_EQ(row.stoolNote, QString::fromUtf8(c.stoolNote));
    }
}

TEST(DailySheet, StoredSheetAndEntriesOfChildrenNoLongerOnIt) {
    DailySheetAggregate stored;
    stored.sheet.id = QStringLiteral("s1");
    stored.sheet.educatorName = QString();
    stored.sheet.createdAt = QStringLiteral("created");
    stored.sheet.signedBy = QStringLiteral("Kovács Anna");
    db::DailyChildEntry kept;
    kept.id = QStringLiteral("old-c1");
    kept.childId = QStringLiteral("c1");
    kept.isPresent = false;
    kept.absenceReason = QStringLiteral("beteg");
    db::DailyChildEntry moved = kept;
    moved.id = QStringLiteral("old-moved");
    moved.childId = QStringLiteral("moved");
    stored.entries = {kept, moved};
    // The stored sheet is loaded for slot 1, but the child moved now belongs to slot 2. It gets no
    // row, yet its stored entry must not be lost on saving. c2 has no stored entry and still gets
    // a row.
    const std::vector<GroupJournalChildView> children{child("c1", 1), child("c2", 1), child("moved", 2)};
    const auto loaded = daily_sheet::load({QStringLiteral("j1"), QStringLiteral("2025-10-06"), 1},
                                          journal(QStringLiteral("Kovács Anna")), children, stored, counter());
    EXPECT_EQ(loaded.header.educatorName, QStringLiteral("Kovács Anna")); // an empty stored name shows the default
    ASSERT_EQ(loaded.rows.size(), 2u);
    EXPECT_EQ(loaded.rows[0].entryId, QStringLiteral("old-c1"));
    EXPECT_FALSE(loaded.rows[0].present);

    // The id passed here must not replace s1, since the loaded sheet already has one; its creation
    // time is kept as well. The entries come out as the two rows first, then the carried-over one,
    // so three.
    const auto built = daily_sheet::build(loaded, loaded.header, loaded.rows, loaded.signedBy, loaded.signedAt,
                                          QStringLiteral("unused"), QStringLiteral("now"));
    EXPECT_EQ(built.sheet.id, QStringLiteral("s1"));
    EXPECT_EQ(built.sheet.createdAt, QStringLiteral("created"));
    EXPECT_EQ(built.sheet.signedBy, QStringLiteral("Kovács Anna"));
    ASSERT_EQ(built.entries.size(), 3u);
    EXPECT_EQ(built.entries[2].id, QStringLiteral("old-moved")); // the moved child's entry goes along unchanged
    EXPECT_EQ(built.entries[2].absenceReason, QStringLiteral("beteg"));
}

TEST(DailySheet, WhoSigns) {
    AuthenticatedUser user;
    user.fullName = QStringLiteral("Kiss Katalin");
    // Signed in but without a full name, which must count like no user at all.
    AuthenticatedUser nameless;
    struct Case {
        const char* educator;
        std::optional<AuthenticatedUser> user;
        const char* signer;
    };
    // The trimmed educator name comes first, then the full name of the user, then the general
    // title. A name of blanks counts as missing.
    const Case cases[] = {{"  Kovács Anna ", user, "Kovács Anna"},
                          {"   ", user, "Kiss Katalin"},
                          {"", std::nullopt, "Kisgyermeknevelő"},
                          {"", nameless, "Kisgyermeknevelő"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signer);
        EXPECT_EQ(daily_sheet::signer(QString::fromUtf8(c.educator), c.user), QString::fromUtf8(c.signer));
    }
}

TEST(CoverForm, MergeKeepsOnlyWhatTheUserChanged) {
    db::GroupJournal stored = journal(QStringLiteral("Anna"));
    stored.closedPageCount = 12;
    // Three states meet in the merge: copied is what the form was filled from, incoming is the
    // record as changed elsewhere, and current is what the form holds now.
    const cover_form::Values copied = cover_form::of(stored);
    db::GroupJournal elsewhere = stored;
    elsewhere.educator1Name = QStringLiteral("Anna (máshol)");
    elsewhere.nannyName = QStringLiteral("Dajka Dóra");
    const cover_form::Values incoming = cover_form::of(elsewhere);

    struct Case {
        const char* name;
        cover_form::Field edited; // FieldCount: nothing edited
        bool kept;
    };
    // A field counts as edited when current differs from copied; then the local value wins,
    // otherwise the incoming one. For educator 1, copied is "Anna" and incoming "Anna (máshol)":
    // editing it to "saját" gives "saját", while editing the closing summary gives "Anna
    // (máshol)".
    const Case cases[] = {{"same record, clean form", cover_form::FieldCount, false},
                          {"edit of a field changed elsewhere wins locally", cover_form::Educator1Name, true},
                          {"edit of another field stays", cover_form::ClosingSummary, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cover_form::Values current = copied;
        if (c.edited != cover_form::FieldCount) current[c.edited] = QStringLiteral("saját");
        const auto merged = cover_form::merge(current, copied, incoming);
        // Tells whether a local edit survived, not whether something came in from elsewhere; the
        // clean form takes in both changes and still reports false.
        EXPECT_EQ(merged.keptEdits, c.kept);
        EXPECT_EQ(merged.values[cover_form::NannyName], QStringLiteral("Dajka Dóra"));
        EXPECT_EQ(merged.values[cover_form::Educator1Name],
                  c.edited == cover_form::Educator1Name ? QStringLiteral("saját") : QStringLiteral("Anna (máshol)"));
    }
}

TEST(CoverForm, SaveKeepsStoredNameYearAndUnlistedNursery) {
    db::GroupJournal stored = journal();
    // toJournal() gets no nursery list, so it can't look this id up and must carry it through.
    stored.nurseryId = QStringLiteral("deleted-nursery");
    cover_form::Values v = cover_form::of(stored);
    // A blank group name or year isn't saved; the stored one stays.
    v[cover_form::GroupName] = QStringLiteral("  ");
    v[cover_form::AcademicYear] = QString();
    // The text must be a number as a whole: "12 oldal" gives no count rather than 12, while " 48 "
    // further down is trimmed and gives 48.
    v[cover_form::ClosedPageCount] = QStringLiteral("12 oldal");
    v[cover_form::OpenedDate] = std::nullopt;
    const db::GroupJournal saved = cover_form::toJournal(v, stored, QStringLiteral("now"));
    EXPECT_EQ(saved.groupName, QStringLiteral("Katica csoport"));
    EXPECT_EQ(saved.academicYear, QStringLiteral("2025/2026"));
    EXPECT_EQ(saved.nurseryId, QStringLiteral("deleted-nursery"));
    EXPECT_FALSE(saved.closedPageCount.has_value());
    EXPECT_FALSE(saved.openedDate.has_value());
    EXPECT_EQ(saved.updatedAt, QStringLiteral("now"));
    v[cover_form::ClosedPageCount] = QStringLiteral(" 48 ");
    EXPECT_EQ(cover_form::toJournal(v, stored, QStringLiteral("now")).closedPageCount, 48);
}
