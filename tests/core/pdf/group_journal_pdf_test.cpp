/*
 * Builds complete group journals through the PDF service and checks both the texts captured while
 * painting and the finished bytes. sampleInput() supplies a full journal that the tests use as it
 * is or alter before the build. The fixture's build() runs the service and refills the painted
 * texts, the texts per page and the page count, which footer() and pagesOf() then read, so it has
 * to run before them. Most expectations compare a whole painted block, line breaks included;
 * allText() and pageText() are used where the text must be readable from the PDF itself.
 */
#include "core/pdf/group_journal_pdf_service.h"
#include "features/group_journal/models/care_order_item.h"
#include "features/group_journal/models/schedule_row_item.h"
#include "support/async_test.h"
#include "support/pdf_test_support.h"

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

// The group name and the year repeat those in sampleInput(), so changing them there breaks the
// footer checks. footer() adds the page part to this head.
const QString kFooterHead = "Ormela – Csoportnapló (Katica, 2025/2026) • ";

// The arguments of buildFullGroupJournalPdf held together, so that a test can change one of them
// and leave the rest as sampled.
struct JournalInput {
    std::vector<db::CareOrderVersion> careOrders;
    std::vector<GroupJournalChildView> children;
    db::GroupJournal journal;
    QString nurseryName = "Csillagvirág Bölcsőde";
    std::vector<db::GroupPeriodicRecord> records;
    std::vector<db::GroupSchedule> schedules;
    SettingsMap settings;
};

// The texts that identify a child come from n, so a row can be found by its number:
// journalChild(3, 1) gives id "c3", "Gyermek 3 Ödön", guardian "Szülő 3" and order number 3 under
// educator slot 1. All other values are the same for every child.
GroupJournalChildView journalChild(int n, qint64 slot) {
    GroupJournalChildView v;
    v.child.id = QString("c%1").arg(n);
    v.child.fullName = QString("Gyermek %1 Ödön").arg(n);
    v.child.birthPlace = "Debrecen";
    v.child.birthDate = "2023-05-17";
    v.entry.childId = v.child.id;
    v.entry.educatorSlot = slot;
    v.entry.orderNumber = n;
    v.entry.symbol = "maci";
    v.entry.adaptationAgeMonths = 27;
    v.entry.adaptationStartDate = "2025-09-01";
    v.entry.adaptationMode = "fokozatos, anyás";
    v.entry.adaptationDays = 10;
    // A JSON list in a string; the table is expected to show it as "SNI, 2H".
    v.entry.specialCodesJson = R"(["SNI","2H"])";
    db::LegalGuardian g;
    g.fullName = QString("Szülő %1").arg(n);
    g.relationship = "anya";
    // Written with plain blanks here. The cover test expects no-break spaces (U+00A0) between the
    // groups of digits once it is painted.
    g.phone = "+36 30 123 4567";
    v.guardians = {g};
    return v;
}

db::CareOrderVersion careOrder(qint64 slot, const QString& name, const QString& itemsJson) {
    db::CareOrderVersion v;
    v.id = "v" + QString::number(slot);
    v.educatorSlot = slot;
    v.educatorName = name;
    v.effectiveDate = "2025-09-01";
    v.itemsJson = itemsJson;
    return v;
}

// Only the section, date and description vary. The section decides which of the fixed fields is
// shown beside the description: a family contact puts titleOrParticipants on the line above it, an
// official visit puts the category in brackets before it.
db::GroupPeriodicRecord record(const QString& section, const QString& date, const QString& text) {
    db::GroupPeriodicRecord r;
    r.sectionType = section;
    r.recordDate = date;
    r.category = "Szülői értekezlet";
    r.titleOrParticipants = "Kiss Anna és szülei";
    r.topicsOrDescription = text;
    r.tasksOrNotes = "Beszoktatás folytatása";
    r.responsible = "Tóth Réka";
    return r;
}

// A realistic small year: both educators, two care orders, two schedules, a record of each kind.
JournalInput sampleInput() {
    JournalInput in;
    in.journal.id = "j1";
    in.journal.groupName = "Katica";
    in.journal.academicYear = "2025/2026";
    in.journal.educator1Name = "Tóth Réka";
    in.journal.educator2Name = "Kiss Éva";
    in.journal.nannyName = "Varga Mária";
    in.journal.openedPlace = "Debrecen";
    in.journal.openedDate = "2025-09-01";
    in.journal.startupDate = "2025-08-28";
    in.journal.startupParticipants = "Tóth Réka, Kiss Éva";
    in.journal.closingSummary = "A csoport jól beilleszkedett.";
    // Children 1 to 6 belong to slot 1 and 7 to 12 to slot 2, which is where "(6 fő)" in both
    // educators' headings comes from.
    for (int i = 1; i <= 12; ++i) in.children.push_back(journalChild(i, i <= 6 ? 1 : 2));
    // Child 3 gets its end date from the enrollment and child 4, below, from the journal entry, so
    // both sources of the end date column are covered. Indexes are one less than the child's
    // number.
    in.children[2].enrollment = db::Enrollment{};
    in.children[2].enrollment->plannedEndDate = "2026-08-31";
    in.children[3].entry.terminationDate = "2026-01-15";
    // The blanks around the reason are deliberate: the cell is expected to read "2026. 01.
    // 15.\nköltözés", with the reason trimmed.
    in.children[3].entry.terminationReason = " költözés ";
    // The first version has a named educator and an item without a reason. The second has no name
    // and a single item whose order is 12, so "12." shows that the stored order is printed and not
    // the row's position.
    in.careOrders = {careOrder(1, "Tóth Réka",
                               R"([{"order":1,"childName":"Gyermek 1 Ödön","reason":"legfiatalabb"},)"
                               R"({"order":2,"childName":"Gyermek 2 Ödön","reason":""}])"),
                     careOrder(2, "", R"([{"order":12,"childName":"Gyermek 12 Ödön","reason":"alvásigény"}])")};
    // Only this version has a reason for the change, which is printed on a line of its own.
    in.careOrders[0].changeReason = "Új gyermek érkezett.";
    db::GroupSchedule autumn;
    autumn.season = "őszi";
    autumn.yearLabel = "2025";
    autumn.monthsLabel = "szeptember–november";
    autumn.rowsJson =
        ScheduleRowItem::encodeList({{"07:00 – 08:30", "Érkezés, szabad játék"}, {"08:30 – 09:00", "Reggeli"}});
    db::GroupSchedule infant;
    // An infant schedule is titled with the child's name and the months, where an ordinary one is
    // titled with its season, so the season stays unset here.
    infant.isInfantTemplate = true;
    infant.childName = "Gyermek 5 Ödön";
    infant.yearLabel = "2025";
    infant.monthsLabel = "október";
    infant.rowsJson = ScheduleRowItem::encodeList({{"09:00 – 11:00", "Alvás"}});
    in.schedules = {autumn, infant};
    // One record for each of the three section types, so none of those sections falls back to its
    // "Nincs rögzített" line.
    in.records = {record("meeting", "2025-10-03", "Beszoktatás tapasztalatai"),
                  record("family_contact", "2025-10-10", "Családlátogatás"),
                  record("official_visit", "2025-11-05", "Szakmai ellenőrzés")};
    // The cover is expected to show this name in capitals, accents included: "ORMELAI BÖLCSŐDÉK".
    in.settings.insert("institution_name", "Ormelai Bölcsődék");
    in.settings.insert("institution_director", "Dr. Fehér Zsófia");
    return in;
}

// Keeps the results of the last build for the tests to query, and makes sure that no theme is
// carried from one test to another.
class GroupJournalPdfTest : public PdfFixture {
protected:
    void SetUp() override {
        PdfFixture::SetUp();
        // Done after the base set-up, so that the next build loads its theme within this test's
        // own environment.
        GroupJournalPdfService::_forgetTheme();
    }
    void TearDown() override {
        // Done before the base tear-down, the reverse of the order in SetUp().
        GroupJournalPdfService::_forgetTheme();
        PdfFixture::TearDown();
    }
    // Runs one build to its end and replaces all the recorded results, so a test may call it
    // repeatedly and see only the latest document. The returned bytes are needed just for the
    // checks that read the PDF back.
    QByteArray build(const JournalInput& in) {
        // Has to exist before the service runs, since it records what is painted during the build.
        TextCapture capture;
        QByteArray bytes = runSync(GroupJournalPdfService::buildFullGroupJournalPdf(
            in.careOrders, in.children, in.journal, in.nurseryName, in.records, in.schedules, in.settings));
        painted = capture.texts();
        texts.clear();
        for (const PaintedText& t : painted) texts << t.text;
        pages = capture.lastPageCount();
        // Cleared because a test may build more than once. Page p is stored at index p - 1.
        pageTexts.clear();
        for (int p = 1; p <= pages; ++p) pageTexts.push_back(capture.pageTexts(p));
        return bytes;
    }
    // Uses the page count of the last build: footer(2) for a nine-page journal ends in "2 / 9.
    // oldal".
    QString footer(int page) const { return kFooterHead + QString("%1 / %2. oldal").arg(page).arg(pages); }
    // The pages on which a text was painted.
    std::vector<int> pagesOf(const QString& t) const {
        // Matching is on a whole painted text, not on a part of it. A block that runs over a page
        // break counts on both of its pages, which the test of the long summary depends on.
        std::vector<int> out;
        for (int p = 1; p <= pages; ++p)
            if (pageTexts[std::size_t(p - 1)].contains(t)) out.push_back(p);
        return out;
    }

    std::vector<PaintedText> painted;
    // The texts of `painted` in the same order. The order matters where a test checks what follows
    // a table's header.
    QStringList texts;
    std::vector<QStringList> pageTexts;
    int pages = 0;
};

} // namespace

// The unchanged sample, checked for page sizes, footers, formatted values and line wrapping.
TEST_F(GroupJournalPdfTest, CoverLandscapeChildrenAndPortraitSections) {
    const QByteArray bytes = build(sampleInput());
    writePdf(bytes, "journal.pdf");
    const std::vector<QSizeF> sizes = pageSizes(bytes);
    // The bytes and the capture must agree on the number of pages first, because the checks below
    // use both with the same page numbers.
    ASSERT_EQ(int(sizes.size()), pages);
    ASSERT_GE(pages, 3);
    expectSize(sizes[0], PageGroup::a4Portrait());
    // The children's table is the landscape part, between the portrait cover and the portrait
    // sections that end the journal.
    expectSize(sizes[1], PageGroup::a4Landscape());
    expectSize(sizes.back(), PageGroup::a4Portrait());

    // The cover has no footer; the first landscape page is page 2.
    for (const QString& t : pageTexts[0]) EXPECT_FALSE(t.startsWith(kFooterHead)) << t.toStdString();
    EXPECT_TRUE(pageTexts[1].contains(footer(2)));
    EXPECT_TRUE(pageTexts.back().contains(footer(pages)));

    struct Case {
        int page; // 0: any page
        QString text;
    };
    // A page is given only where the layout fixes it: the cover is 1 and the first educator's
    // table starts on 2. The later sections move with the length of the content, so they are
    // looked for on any page.
    const Case cases[] = {
        {1, "ORMELAI BÖLCSŐDÉK"},
        {1, "2025/2026. nevelési év"},
        {1, "Tóth Réka, Kiss Éva"},
        {1, "Helyszín, dátum: Debrecen, 2025. 09. 01."},
        {1, "Helyszín, dátum: .................., "},
        {1, "Lezárt oldalszám: .......... oldal"},
        {1, "Dr. Fehér Zsófia\nbölcsődevezető"},
        {2, "I. A gyermekek személyes adatai"},
        {2, "Kisgyermeknevelő: Tóth Réka (6 fő)"},
        {0, "Kisgyermeknevelő: Kiss Éva (6 fő)"},
        {2, "Gyermek 1 Ödön\nDebrecen, 2023. 05. 17."},
        {2, "Szülő 1 (anya) – +36\u00a030\u00a0123\u00a04567"}, // the number never breaks
        {2, "27 hó, 2025. 09. 01., fokozatos, anyás, 10 nap"},
        {2, "2026. 08. 31."},           // the enrollment's planned end
        {2, "2026. 01. 15.\nköltözés"}, // the entry's own termination
        {2, "SNI, 2H"},
        {0, "Kisgyermeknevelő: Tóth Réka  •  Érvényesség: 2025. 09. 01."},
        {0, "Változás / indoklás: Új gyermek érkezett."},
        {0, "Kisgyermeknevelő: 2. nevelő  •  Érvényesség: 2025. 09. 01."},
        {0, "12."},
        {0, "ŐSZI napirend (2025 szeptember–november)"},
        {0, "12 hónapnál fiatalabb gyermek egyéni napirendje – Gyermek 5 Ödön (2025 október)"},
        {0, "Dátum: 2025. 08. 28.  |  Résztvevők: Tóth Réka, Kiss Éva"},
        {0, "VI. Csoportmegbeszélések havonta"},
        {0, "Kiss Anna és szülei\nCsaládlátogatás"},
        {0, "[Szülői értekezlet] Szakmai ellenőrzés"},
        {0, "A csoport jól beilleszkedett."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.page == 0)
            EXPECT_TRUE(texts.contains(c.text));
        else
            EXPECT_TRUE(pageTexts[std::size_t(c.page - 1)].contains(c.text));
    }

    // Dates, "Ssz." and order numbers stay on one line in their columns.
    static const QRegularExpression oneLine(R"(^(Ssz\.|\d+\.|\d{4}\. \d{2}\. \d{2}\.)$)");
    // Counts the texts that matched, so that the loop cannot pass by finding nothing to check.
    int checked = 0;
    for (const PaintedText& t : painted) {
        if (!oneLine.match(t.text).hasMatch()) continue;
        ++checked;
        // A single line is lower than 1.7 times its font size and a second line would take it past
        // that: at size 8 the limit is 13.6 points.
        EXPECT_LT(t.rect.height(), t.size * 1.7) << t.text.toStdString() << " wraps on page " << t.page;
    }
    EXPECT_GE(checked, 20);
    // The captured texts show what was painted; this reads the bytes, so it also proves that the
    // accented letters can be extracted.
    EXPECT_TRUE(allText(bytes).contains("Gyermek 12 Ödön")) << "searchable text";
}

// Each case alters a fresh sample and lists the blocks that must and must not be painted. Together
// they fix the fallbacks for missing names, the wording for a mini nursery and the order in which
// the director's name is looked up.
TEST_F(GroupJournalPdfTest, EducatorGroupsMiniNurseryAndFallbacks) {
    struct Case {
        const char* name;
        std::function<void(JournalInput&)> change;
        QStringList present;
        QStringList absent;
    };
    // Leaves children 1 to 6, all in slot 1. Two cases share it: without a name the second
    // educator's heading disappears, with a name it stays and shows "(0 fő)".
    const auto onlyFirstEducator = [](JournalInput& in) {
        std::erase_if(in.children, [](const GroupJournalChildView& v) { return v.entry.educatorSlot == 2; });
    };
    const Case cases[] = {
        {"második nevelő név és gyermek nélkül",
         [&](JournalInput& in) {
             onlyFirstEducator(in);
             in.journal.educator2Name = "  ";
         },
         {"Kisgyermeknevelő: Tóth Réka (6 fő)"},
         {"Kisgyermeknevelő: 2. kisgyermeknevelő (0 fő)", "Kisgyermeknevelő:   (0 fő)"}},
        {"második nevelő névvel, gyermek nélkül", onlyFirstEducator, {"Kisgyermeknevelő: Kiss Éva (0 fő)"}, {}},
        {"nevek nélkül",
         [](JournalInput& in) { in.journal.educator1Name = in.journal.educator2Name = ""; },
         {"Kisgyermeknevelő: 1. kisgyermeknevelő (6 fő)", "Kisgyermeknevelő: 2. kisgyermeknevelő (6 fő)"},
         {}},
        {"csak szóközből álló nevek",
         [](JournalInput& in) {
             in.journal.educator1Name = "   ";
             in.journal.educator2Name = "\t ";
             in.careOrders[0].educatorName = "  ";
         },
         {"Kisgyermeknevelő: 1. kisgyermeknevelő (6 fő)", "Kisgyermeknevelő: 2. kisgyermeknevelő (6 fő)",
          "Kisgyermeknevelő: 1. nevelő  •  Érvényesség: 2025. 09. 01."},
         {"Kisgyermeknevelő:    (6 fő)"}},
        {"mini bölcsőde",
         [](JournalInput& in) { in.journal.isMiniNursery = true; },
         {"Mini bölcsődei csoportnapló – 2025/2026. nevelési év", "VI. Kisgyermeknevelői önreflexió (mini bölcsőde)",
          "BÖLCSŐDEI CSOPORTNAPLÓ", "VII. Család és a bölcsőde kapcsolata"},
         {"2025/2026. nevelési év", "VI. Csoportmegbeszélések havonta"}},
        {"vezető szóközökkel: a beállítás",
         [](JournalInput& in) { in.journal.directorName = "   "; },
         {"Dr. Fehér Zsófia"},
         {}},
        {"vezető a naplóból, beállítás nélkül",
         [](JournalInput& in) {
             // The journal's own director is used and trimmed. The emptied settings also turn the
             // institution's name into "DEMÓ INTÉZMÉNY", and the closing fields replace the dotted
             // lines of the cover.
             in.journal.directorName = " Nagy Ilona ";
             in.settings = SettingsMap();
             in.journal.closedPlace = "Debrecen";
             in.journal.closedDate = "2026-08-31";
             in.journal.closedPageCount = 48;
         },
         {"Nagy Ilona", "Nagy Ilona\nbölcsődevezető", "DEMÓ INTÉZMÉNY", "Helyszín, dátum: Debrecen, 2026. 08. 31.",
          "Lezárt oldalszám: 48 oldal"},
         {"Dr. Fehér Zsófia"}},
        {"vezető sehol",
         [](JournalInput& in) { in.settings = SettingsMap(); },
         {"bölcsődevezető"},
         {"\nbölcsődevezető"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that one change cannot reach the next.
        JournalInput in = sampleInput();
        c.change(in);
        build(in);
        for (const QString& t : c.present) EXPECT_TRUE(texts.contains(t)) << t.toStdString();
        // Whole blocks are compared, so "2025/2026. nevelési év" counts as absent although the
        // longer title of the mini nursery ends with it.
        for (const QString& t : c.absent) EXPECT_FALSE(texts.contains(t)) << t.toStdString();
        // Whatever the variant, the cover title is painted once.
        EXPECT_EQ(texts.count("BÖLCSŐDEI CSOPORTNAPLÓ"), 1);
    }
}

// Empty values become dashes or a "nothing recorded" line, and JSON that does not parse gives no
// rows instead of making the build fail.
TEST_F(GroupJournalPdfTest, EmptyListsAndUnreadableJsonLeaveHeadersAlone) {
    JournalInput in = sampleInput();
    in.journal.educator2Name = "";
    in.journal.closingSummary = " \n ";
    in.journal.startupParticipants = "";
    in.children = {journalChild(1, 1)};
    // Cannot be parsed, so the codes are left out.
    in.children[0].entry.specialCodesJson = "[nem json";
    in.children[0].entry.symbol = "";
    in.children[0].entry.adaptationAgeMonths.reset();
    in.children[0].entry.adaptationStartDate.reset();
    in.children[0].entry.adaptationMode = " ";
    in.children[0].entry.adaptationDays.reset();
    in.children[0].guardians.clear();
    // The version itself exists and only its items are unreadable, so its table is still drawn,
    // without rows. Removing the version altogether is the other case, built at the end of the
    // test.
    in.careOrders = {careOrder(1, "Tóth Réka", "{hibás")};
    // Keeps only the autumn schedule, so that a single table stands between the header checked
    // below and the next section.
    in.schedules.resize(1);
    in.schedules[0].rowsJson = "[{]";
    in.records.clear();
    build(in);

    // Six empty cells of the child's row and the four empty start-up fields; the unreadable codes give none.
    EXPECT_EQ(texts.count("–"), 10) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("SNI, 2H"));
    // The care order and schedule tables show their header row alone.
    const qsizetype orderHead = texts.indexOf("Indoklás");
    ASSERT_GE(orderHead, 0);
    // "Indoklás" is the last header cell and the texts are in painting order, so the next
    // section's title coming straight after it proves that no row was painted. The schedule table
    // is checked in the same way.
    EXPECT_EQ(texts.at(orderHead + 1), "III. A gyermekek napirendje");
    const qsizetype scheduleHead = texts.indexOf("Tevékenység");
    ASSERT_GE(scheduleHead, 0);
    EXPECT_EQ(texts.at(scheduleHead + 1), "IV. Csoportindító beszélgetés");
    for (const char* line : {"Nincs rögzített bejegyzés.", "Nincs rögzített kapcsolattartási esemény.",
                             "Nincs rögzített hivatalos látogatás.", "Nincs még kitöltött záró összefoglaló.",
                             "Dátum: 2025. 08. 28.  |  Résztvevők: –"})
        EXPECT_TRUE(texts.contains(line)) << line;

    // With no version and no schedule at all, a line of text takes the table's place.
    in.careOrders.clear();
    in.schedules.clear();
    build(in);
    EXPECT_TRUE(texts.contains("Nincs rögzített gondozási sorrend."));
    EXPECT_TRUE(texts.contains("Nincs rögzített napirend."));
}

// Sixty children and a long closing summary force page breaks inside a table and inside a box,
// where rows or lines could be lost or painted twice.
TEST_F(GroupJournalPdfTest, LongListsFlowWithTheHeaderRepeated) {
    JournalInput in = sampleInput();
    in.children.clear();
    // All in slot 1, so they form one table; the second educator's name is emptied to keep a table
    // of no children out.
    for (int i = 1; i <= 60; ++i) in.children.push_back(journalChild(i, 1));
    in.journal.educator2Name = "";
    in.careOrders.clear(); // their order numbers would count too
    // Official visits enough to end section VIII in the middle of a page.
    for (int i = 0; i < 30; ++i) in.records.push_back(record("official_visit", "2026-03-02", "Szakmai nap"));
    // The sentence with its final blank has 55 characters, so 55 copies make 3025, or 3024 after
    // trimming, just over the length asserted next.
    in.journal.closingSummary = QString("A csoport fejlődése egész évben kiegyensúlyozott volt. ").repeated(55);
    ASSERT_GE(in.journal.closingSummary.trimmed().size(), 3000);
    const QByteArray bytes = build(in);
    const std::vector<QSizeF> sizes = pageSizes(bytes);

    // The title of a column, so the pages where it is found are the pages on which the header row
    // was painted.
    const std::vector<int> headerPages = pagesOf("1. Gyermek neve (becenév), szül. helye, ideje");
    ASSERT_GE(headerPages.size(), 3u);
    for (int p : headerPages) {
        SCOPED_TRACE(p);
        expectSize(sizes[std::size_t(p - 1)], PageGroup::a4Landscape());
        EXPECT_TRUE(pageTexts[std::size_t(p - 1)].contains("Ssz."));
        EXPECT_TRUE(pageTexts[std::size_t(p - 1)].contains(footer(p)));
    }
    // Exactly one of each number: a 0 would mean a row lost at a page break, a 2 a row painted
    // again.
    for (int i = 1; i <= 60; ++i) EXPECT_EQ(texts.count(QString("%1.").arg(i)), 1) << i;
    // The summary continues on the next page, the box split with it.
    const std::vector<int> summaryPages = pagesOf(in.journal.closingSummary.trimmed());
    // The capture gives the whole summary for each page it touches, so two pages here mean one
    // break.
    ASSERT_EQ(summaryPages.size(), 2u);
    EXPECT_EQ(summaryPages[1], summaryPages[0] + 1);
    EXPECT_EQ(summaryPages[1], pages);
    // Since the captured text is the same on both pages, only the bytes can show that the end of
    // the summary is really printed on the last one.
    const QString lastPage = pageText(bytes, pages);
    EXPECT_TRUE(lastPage.contains("kiegyensúlyozott volt.")) << lastPage.toStdString();
}
