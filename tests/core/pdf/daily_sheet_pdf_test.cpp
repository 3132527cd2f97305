/*
 * Checks the printed daily sheet of a group journal through the strings painted on its pages.
 * Small builders make the children, their attendance entries, the journal and an unsigned sheet.
 * The tests pass these to the fixture's build(), which runs the asynchronous service call to its
 * end and leaves the painted strings and the page count in the fixture's members. Those members
 * describe the latest build only, so a test has to check them before it builds again.
 */
#include "core/pdf/group_journal_pdf_service.h"
#include "support/async_test.h"
#include "support/pdf_test_support.h"

#include <ctime>

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

// The same id goes into the child and its entry so that the two halves agree. The full name
// belongs to the child and the nickname to the entry; a row title joins them as "name (nickname)".
GroupJournalChildView journalChild(const QString& id, const QString& name, const QString& nickname = {}) {
    GroupJournalChildView v;
    v.child.id = id;
    v.child.fullName = name;
    v.entry.childId = id;
    v.entry.nickname = nickname;
    return v;
}

// The childId ties an entry to its row, and the sheetId matches the id set in sampleSheet(). A
// test fills in the remaining fields it needs.
db::DailyChildEntry entry(const QString& childId, bool present) {
    db::DailyChildEntry e;
    e.id = "e-" + childId;
    e.sheetId = "s1";
    e.childId = childId;
    e.isPresent = present;
    return e;
}

db::GroupJournal sampleJournal() {
    db::GroupJournal j;
    j.id = "j1";
    j.groupName = "Katica";
    j.academicYear = "2025/2026";
    return j;
}

db::DailyJournalSheet sampleSheet() {
    db::DailyJournalSheet s;
    s.id = "s1";
    s.journalId = "j1";
    s.entryDate = "2025-10-06";
    s.educatorSlot = 1;
    s.educatorName = "Tóth Réka";
    s.workHoursFrom = "07:00";
    s.workHoursTo = "15:00";
    // The padding is deliberate: the sheet is expected to print "45 perc", so the value must be
    // trimmed before the unit is added.
    s.outdoorMinutes = " 45 ";
    return s;
}

class DailySheetTest : public PdfFixture {
protected:
    void SetUp() override {
        PdfFixture::SetUp();
        // The theme is dropped through a static call, so what it clears is shared by all tests in
        // the process. Doing it on both sides of a test keeps one test's settings from colouring
        // the next.
        GroupJournalPdfService::_forgetTheme();
    }
    void TearDown() override {
        GroupJournalPdfService::_forgetTheme();
        PdfFixture::TearDown();
    }
    QByteArray build(const std::vector<GroupJournalChildView>& children,
                     const std::vector<db::DailyChildEntry>& entries, const db::DailyJournalSheet& sheet) {
        // The capture has to exist before the service is called, because painting happens while
        // the task runs. Its results are copied into members since it dies with this function.
        TextCapture capture;
        SettingsMap settings;
        settings.insert("institution_name", "Ormelai Bölcsődék");
        QByteArray bytes = runSync(GroupJournalPdfService::buildDailySheetPdf(
            children, entries, sampleJournal(), "Csillagvirág Bölcsőde", settings, sheet));
        texts.clear();
        painted = capture.texts();
        for (const PaintedText& t : painted) texts << t.text;
        pages = capture.lastPageCount();
        return bytes;
    }
    std::vector<PaintedText> painted;
    QStringList texts;
    int pages = 0;
};

} // namespace

TEST_F(DailySheetTest, AttendanceRowsAndTheirTexts) {
    std::vector<GroupJournalChildView> children{journalChild("a", "Kiss Anna", "Panni"),
                                                journalChild("b", "Nagy Bence"), journalChild("c", "Tóth Csaba"),
                                                journalChild("d", "Varga Dóra"), journalChild("e", "Szabó Emma")};
    db::DailyChildEntry anna = entry("a", true);
    anna.observations = "Sokat játszott a homokozóban.";
    anna.stoolCode = " N ";
    anna.stoolNote = " ";
    anna.mealCancelled = true;
    // Notes made of blanks count as no note: the stool cell becomes plain "N" and the cancelled
    // meal gets no parentheses, whereas the next child's real note is trimmed and put inside them.
    anna.mealCancelNote = "  ";
    anna.parentNotes = " Korábban viszik. ";
    db::DailyChildEntry bence = entry("b", false);
    bence.absenceReason = " betegség ";
    bence.stoolCode = "N";
    bence.mealCancelled = true;
    bence.mealCancelNote = " orvosi igazolás ";
    db::DailyChildEntry stale = entry("c", false); // overridden by the later entry of the same child
    db::DailyChildEntry csaba = entry("c", true);
    csaba.stoolCode = "H";
    csaba.stoolNote = "híg";
    db::DailyChildEntry dora = entry("d", false);
    // Emma has no entry: present, with "–" for stool and an empty last cell.
    const QByteArray bytes = build(children, {anna, bence, stale, csaba, dora}, sampleSheet());

    struct Case {
        QString text;
    };
    // The totals count children, not entries: a and c are present, and e is too because it has no
    // entry, which makes 3; b and d make 2 absent. The replaced entry of c adds nothing.
    const Case present[] = {{"Jelen: 3 fő  |  Hiányzik: 2 fő"},
                            {"2025. 10. 06. (hétfő)"},
                            {"Tóth Réka"},
                            {"07:00 – 15:00"},
                            {"45 perc"},
                            {"1. Kiss Anna (Panni)"},
                            {"N"},
                            {"Étkezés lemondva | Korábban viszik."},
                            {"2. Nagy Bence – HIÁNYZIK"},
                            {"Ok: betegség | Étkezés lemondva (orvosi igazolás)"},
                            {"3. Tóth Csaba"},
                            {"H híg"},
                            {"4. Varga Dóra – HIÁNYZIK"},
                            {"5. Szabó Emma"},
                            {"Nincs még hitelesítve."},
                            {"______________________________________"},
                            {"Tóth Réka aláírása"},
                            {"Ormela – Csoportnapló • V. Napi események (Katica, 2025. 10. 06.) • 1 / 1. oldal"},
                            {"ORMELAI BÖLCSŐDÉK"},
                            {"Csillagvirág Bölcsőde  •  Katica (2025/2026)"}};
    // QStringList::contains compares whole strings, so each expected text must equal one complete
    // painted piece, including its spaces and separators.
    for (const Case& c : present) EXPECT_TRUE(texts.contains(c.text)) << c.text.toStdString();
    // An absent child's stool is always "–": Bence's, Dóra's and Emma's (no entry).
    EXPECT_EQ(texts.count("–"), 3) << "Bence's, Dóra's and Emma's stool cells";
    EXPECT_TRUE(texts.contains("Szervezés, előkészítés: –"));
    writePdf(bytes, "daily.pdf");
    EXPECT_FALSE(texts.contains("3. Tóth Csaba – HIÁNYZIK"));
    EXPECT_EQ(pages, 1);
    const QSizeF size = pageSizes(bytes).at(0);
    EXPECT_GT(size.width(), size.height());
}

TEST_F(DailySheetTest, EducatorSignatureAndDates) {
    // Signing times are stored in UTC but printed as local dates, so the zone is pinned. tzset()
    // makes the C library reread TZ, and both steps are repeated at the end to drop the setting.
    qputenv("TZ", "Europe/Budapest");
    tzset();
    struct Case {
        const char* name;
        std::function<void(db::DailyJournalSheet&)> change;
        QStringList expected;
    };
    const Case cases[] = {
        {"helyettes, aláírva éjfél után",
         [](db::DailyJournalSheet& s) {
             s.isSubstitute = true;
             s.signedBy = "Tóth Réka";
             // Budapest is two hours ahead of UTC in early October, so 22:30 on the 6th is 00:30
             // on the 7th, and the printed date must be the later one.
             s.signedAt = "2025-10-06T22:30:00.000Z";
         },
         {"Tóth Réka  [H – Helyettesítő]", "Digitálisan hitelesítette: Tóth Réka (2025. 10. 07.)"}},
        {"név nélkül, olvashatatlan időpont",
         [](db::DailyJournalSheet& s) {
             // Without a name the slot number stands in, giving "2. kisgyermeknevelő", and the
             // signature line keeps only the job title. A signing time that cannot be parsed is
             // printed as stored.
             s.educatorName = "";
             s.educatorSlot = 2;
             s.outdoorMinutes = "  ";
             s.signedBy = "Kiss Éva";
             s.signedAt = "tegnap";
         },
         {"2. kisgyermeknevelő", "–", "kisgyermeknevelő aláírása", "Digitálisan hitelesítette: Kiss Éva (tegnap)"}},
        {"olvashatatlan dátum",
         [](db::DailyJournalSheet& s) { s.entryDate = "2025.10.xx"; },
         {"2025.10.xx", "Ormela – Csoportnapló • V. Napi események (Katica, 2025.10.xx) • 1 / 1. oldal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::DailyJournalSheet sheet = sampleSheet();
        c.change(sheet);
        build({journalChild("a", "Kiss Anna")}, {}, sheet);
        for (const QString& t : c.expected) EXPECT_TRUE(texts.contains(t)) << t.toStdString();
    }
    qunsetenv("TZ");
    tzset();
}

TEST_F(DailySheetTest, LongListsFlowOverPagesWithTheHeaderRepeated) {
    std::vector<GroupJournalChildView> children;
    std::vector<db::DailyChildEntry> entries;
    for (int i = 0; i < 40; ++i) {
        children.push_back(journalChild(QString::number(i), QString("Gyermek %1").arg(i + 1)));
        // Every seventh child from index 3 on is absent (3, 10, 17, 24, 31, 38), so the long list
        // mixes both kinds of row.
        db::DailyChildEntry e = entry(QString::number(i), i % 7 != 3);
        e.observations = QString("Megfigyelés ").repeated(12);
        entries.push_back(e);
    }
    build(children, entries, sampleSheet());
    ASSERT_GT(pages, 1);
    EXPECT_GE(texts.count("1. A gyermek neve"), 2);
    // One arg() call replaces both %1 markers, so this looks for the last page's footer, such as
    // "3 / 3. oldal" when there are three pages.
    EXPECT_TRUE(texts.contains(
        QString("Ormela – Csoportnapló • V. Napi események (Katica, 2025. 10. 06.) • %1 / %1. oldal").arg(pages)));
}
