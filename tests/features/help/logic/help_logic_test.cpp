/*
 * Checks the help page's search, text markup, gallery layout, picture counts and lightbox limits.
 * Search cases send typed text through normalizedHelpQuery and filterHelpSections over the texts
 * from helpSectionSearchText, then compare chapter ids in content order. The remaining cases are
 * mostly small tables of inputs on both sides of a limit. Expectations that use helpSections() or
 * helpPresentationSlides() depend on the real help content and must follow when that content is
 * edited.
 */
#include "features/help/logic/help_logic.h"

#include <gtest/gtest.h>

using namespace nidora;

namespace {

QStringList shownIds(const QString& typed) {
    std::vector<QString> texts;
    // filterHelpSections answers with positions in this list, so a section skipped here would
    // shift the ids looked up below.
    for (const HelpSection& section : helpSections()) texts.push_back(helpSectionSearchText(section));
    QStringList ids;
    for (int i : filterHelpSections(texts, normalizedHelpQuery(typed))) ids << helpSections()[size_t(i)].id;
    return ids;
}

QStringList allIds() {
    QStringList ids;
    for (const HelpSection& section : helpSections()) ids << section.id;
    return ids;
}

} // namespace

// Blank input, with or without spaces, shows the full list. Other input is trimmed and
// lower-cased, accents included, before it is matched as plain text.
TEST(HelpLogicTest, QueriesArePlainCaseFreeSubstringsOfTheChapterTexts) {
    const struct {
        const char* typed;
        QStringList ids;
    } cases[] = {
        {"", allIds()},
        {"   ", allIds()},
        // Also inside longer words and in picture texts.
        {"TAJ", {"search", "enrollment", "agreement"}},
        // The kind label is searchable: every chapter with a detail crop.
        {"képrészlet", {"dashboard", "enrollment", "agreement", "books_ksh", "network_lan"}},
        {"  KéPRÉSZLET ", {"dashboard", "enrollment", "agreement", "books_ksh", "network_lan"}},
        {"1203", {"dashboard", "books_ksh"}},
        // No pattern language: nothing contains these characters.
        {".*(", {}},
        {"\"Törlés\" vagy", {"faq"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(shownIds(QString::fromUtf8(c.typed)), c.ids);
    }
}

TEST(HelpLogicTest, SearchTextHoldsPictureTextsAndKindLabels) {
    HelpSection section;
    section.title = QStringLiteral("1. Cím");
    section.summary = QStringLiteral("Összegzés");
    section.paragraphs = {QStringLiteral("Első bekezdés")};
    section.tips = {QStringLiteral("Tipp: Ügyes")};
    section.visuals.push_back({QStringLiteral("assets/help/x.png"),
                               HelpVisualKind::detailCrop,
                               QStringLiteral("Kép címe"),
                               QStringLiteral("Felirat"),
                               {QStringLiteral("Első Jegyzet")}});
    // The order is title, summary, paragraphs, tips, then the picture's title, caption, kind label
    // and notes, joined by single blanks in lower case. The asset path stays out, so a file name
    // is not a hit.
    EXPECT_EQ(helpSectionSearchText(section),
              QStringLiteral("1. cím összegzés első bekezdés tipp: ügyes kép címe felirat képrészlet első jegyzet"));
}

// The length runs from the bullet through the colon, so it is the colon's index plus one: bullet
// and blank take two characters, 65 more put the colon at 67, and the head is 68 long. Zero means
// no bold head.
TEST(HelpLogicTest, BoldHeadNeedsTheBulletAndTheFirstColonAtIndexThreeToSixtySeven) {
    const QString bullet = QStringLiteral("• ");
    const struct {
        const char* name;
        QString text;
        int head;
    } cases[] = {
        {"quoted head", QStringLiteral("• Szűrők: az évek és a státusz"), 9},
        {"colon at 3", bullet + QStringLiteral("A: b"), 4},
        {"colon at 2", bullet + QStringLiteral(": b"), 0},
        {"colon at 67", bullet + QString(65, QLatin1Char('x')) + QStringLiteral(": b"), 68},
        {"colon at 68", bullet + QString(66, QLatin1Char('x')) + QStringLiteral(": b"), 0},
        {"first colon counts", bullet + QString(70, QLatin1Char('x')) + QStringLiteral(": b: c"), 0},
        {"no bullet", QStringLiteral("Szűrők: az évek"), 0},
        {"bullet without blank", QStringLiteral("•Szűrők: az évek"), 0},
        {"no colon", QStringLiteral("• Hol tárolja a program az adatbázist?"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(helpBoldHeadLength(c.text), c.head);
    }
}

// Markup characters in the content come out escaped, so the bold head and the line break are the
// function's own tags. The two blanks that indent the second line survive.
TEST(HelpLogicTest, ParagraphMarkupShowsLiterally) {
    const QString html = helpParagraphHtml(QStringLiteral("• <i>Fej</i> & \"x\": <b>nem félkövér</b>\n  – sor"), 150);
    EXPECT_TRUE(html.contains(QStringLiteral("<b>• &lt;i&gt;Fej&lt;/i&gt; &amp; &quot;x&quot;:</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral(" &lt;b&gt;nem félkövér&lt;/b&gt;<br>  – sor")));
}

// A second column starts at 680 and a third at 1120, but there are no more columns than pictures.
// Cards share what 12-pixel gaps leave, rounded down: (1120 - 24) / 3 gives 365 and (1119 - 12) /
// 2 gives 553.
TEST(HelpLogicTest, GalleryColumnsFollowTheWidthAndTheNumberOfPictures) {
    const struct {
        int width, visuals, columns, cardWidth;
    } cases[] = {
        {679, 7, 1, 679},  {680, 7, 2, 334},   {1119, 7, 2, 553}, {1120, 7, 3, 365}, {1120, 3, 3, 365},
        {1120, 2, 2, 554}, {1600, 1, 1, 1600}, {679, 2, 1, 679},  {680, 2, 2, 334},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::number(c.width) + " px, " + QString::number(c.visuals)).toStdString());
        const int columns = helpGalleryColumns(c.width, c.visuals);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(helpGalleryCardWidth(c.width, columns), c.cardWidth);
    }
}

TEST(HelpLogicTest, BannerCountsComeFromTheContent) {
    const HelpVisualCounts counts = helpVisualCounts(helpSections(), helpPresentationSlides());
    EXPECT_EQ(counts.slides, 12);
    EXPECT_EQ(counts.screenshots, 22);
    EXPECT_EQ(counts.detailCrops, 6);

    // A picture listed in two chapters counts in both.
    std::vector<HelpSection> twice(2);
    const HelpVisualItem shot{QStringLiteral("assets/help/a.png"), HelpVisualKind::screenshot, {}, {}, {}};
    twice[0].visuals = {shot};
    twice[1].visuals = {shot, {QStringLiteral("assets/help/slide_02.jpg"), HelpVisualKind::slide, {}, {}, {}}};
    // With an empty presentation list the slide count must be 0, although the second chapter lists
    // a slide.
    const HelpVisualCounts own = helpVisualCounts(twice, {});
    EXPECT_EQ(own.screenshots, 2);
    EXPECT_EQ(own.detailCrops, 0);
    EXPECT_EQ(own.slides, 0); // the chapters' slides are not the presentation
}

// An index outside the list goes to its nearest end, and an empty list gives 0 rather than -1.
TEST(HelpLogicTest, LightboxIndexAndZoomLimits) {
    const struct {
        int index, count, shown;
    } indexes[] = {{-3, 12, 0}, {0, 12, 0}, {11, 12, 11}, {12, 12, 11}, {500, 12, 11}, {4, 1, 0}, {3, 0, 0}};
    for (const auto& c : indexes) {
        SCOPED_TRACE((QString::number(c.index) + " of " + QString::number(c.count)).toStdString());
        EXPECT_EQ(clampLightboxIndex(c.index, c.count), c.shown);
    }
    const struct {
        double stored, view, followed;
    } follows[] = {{1.0, 1.019, 1.0}, {1.0, 1.021, 1.021}, {2.0, 1.985, 2.0}, {3.5, 4.0, 4.0}, {4.0, 1.0, 1.0}};
    // The stored zoom ignores differences below about 0.02: 1.019 leaves 1.0 in place, while 1.021
    // is taken over. A followed value is not clamped here, as 4.0 shows.
    for (const auto& c : follows) {
        SCOPED_TRACE((QString::number(c.stored) + " -> " + QString::number(c.view)).toStdString());
        EXPECT_DOUBLE_EQ(followedLightboxZoom(c.stored, c.view), c.followed);
    }
    // The clamp keeps the zoom between 1.0 and 3.5, and the text is a whole percentage.
    EXPECT_EQ(lightboxZoomText(clampLightboxZoom(4.5)), QStringLiteral("350%"));
    EXPECT_EQ(lightboxZoomText(clampLightboxZoom(0.5)), QStringLiteral("100%"));
    EXPECT_EQ(lightboxZoomText(1.234), QStringLiteral("123%"));
}
