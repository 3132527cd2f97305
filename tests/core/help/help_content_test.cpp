/*
 * Pins the built-in help content: the chapters with their texts and pictures, and the separate
 * series of presentation slides. The tests read two sources, helpSections() and
 * helpPresentationSlides(), and share no state, so they can run in any order. Several totals
 * depend on each other and have to change together: the visuals per chapter in the first test add
 * up to 39, which the counts per kind split into 22, 6 and 11.
 */
#include "core/help/help_content.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace nidora;

namespace {

// Counts appearances in the chapters, so a picture shown twice counts twice. The presentation
// series is not visited, which is why the slide count below is 11 while the series itself holds
// 12.
int count(HelpVisualKind kind) {
    int n = 0;
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals) n += visual.kind == kind ? 1 : 0;
    return n;
}

// The help screen's bold head rule: "• " and the first ":" at index 3 to 67.
bool hasBoldHead(const QString& paragraph) {
    if (!paragraph.startsWith(QStringLiteral("• "))) return false;
    // indexOf gives -1 when there is no colon, which the lower bound rejects too. The bullet and
    // its blank take indexes 0 and 1, so "• : x" has its colon at 2 and fails for want of a head.
    const qsizetype colon = paragraph.indexOf(QLatin1Char(':'));
    return colon >= 3 && colon <= 67;
}

} // namespace

TEST(HelpContentTest, ChaptersInOrderWithTheirShape) {
    const struct {
        const char* id;
        int paragraphs;
        int tips;
        int visuals;
        std::vector<int> headless; // paragraphs without a bold head
    } cases[] = {
        {"getting_started", 3, 0, 2, {0}},   {"dashboard", 5, 1, 4, {0}},       {"search", 5, 0, 2, {0}},
        {"enrollment", 6, 1, 3, {0}},        {"agreement", 4, 0, 5, {0}},       {"books_ksh", 4, 0, 7, {}},
        {"settings_templates", 4, 0, 4, {}}, {"cloud_backup", 4, 1, 2, {0, 1}}, {"users_audit", 2, 0, 3, {}},
        {"network_lan", 4, 2, 2, {0}},       {"group_journal", 5, 1, 5, {4}},   {"faq", 4, 0, 0, {0, 1, 2, 3}},
    };
    const auto& sections = helpSections();
    // Has to stop the test on a mismatch, because the loop uses positions in sections to index
    // cases.
    ASSERT_EQ(sections.size(), std::size(cases));
    for (size_t i = 0; i < sections.size(); ++i) {
        const auto& c = cases[i];
        const auto& s = sections[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(s.id, QString::fromLatin1(c.id));
        // Ties the printed number to the position: the section at index 3 must start with "4. ",
        // so moving a chapter means renumbering the titles after it.
        EXPECT_TRUE(s.title.startsWith(QString::number(i + 1) + QStringLiteral(". "))) << s.title.toStdString();
        EXPECT_FALSE(s.summary.trimmed().isEmpty());
        EXPECT_EQ(s.paragraphs.size(), c.paragraphs);
        EXPECT_EQ(s.tips.size(), c.tips);
        EXPECT_EQ(int(s.visuals.size()), c.visuals);
        for (int p = 0; p < s.paragraphs.size(); ++p) {
            SCOPED_TRACE(p);
            const bool headless = std::find(c.headless.begin(), c.headless.end(), p) != c.headless.end();
            // Fails in both directions: when an unlisted paragraph loses its head, and when a
            // listed one gains it.
            EXPECT_EQ(hasBoldHead(s.paragraphs[p]), !headless) << s.paragraphs[p].toStdString();
            EXPECT_EQ(s.paragraphs[p], s.paragraphs[p].trimmed());
        }
        for (const QString& tip : s.tips)
            EXPECT_TRUE(tip.startsWith(QStringLiteral("Tipp: ")) || tip.startsWith(QStringLiteral("FONTOS: ")))
                << tip.toStdString();
        for (const auto& v : s.visuals) {
            EXPECT_FALSE(v.title.isEmpty());
            EXPECT_TRUE(v.caption.endsWith(QLatin1Char('.'))) << v.caption.toStdString();
        }
    }
}

TEST(HelpContentTest, FaqAnswersFollowTheirQuestionOnAnIndentedLine) {
    // Taken by position; the chapter order test is what ties the last place to the id "faq".
    const auto& faq = helpSections().back();
    for (const QString& p : faq.paragraphs) {
        SCOPED_TRACE(p.toStdString());
        const QStringList lines = p.split(QLatin1Char('\n'));
        // Guards the access to lines[1] below, so a paragraph without a line break ends the test
        // here.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("• ")) && lines[0].endsWith(QLatin1Char('?')));
        // Exactly two blanks: the second condition rejects a deeper indent.
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  ")) && !lines[1].startsWith(QStringLiteral("   ")));
    }
}

TEST(HelpContentTest, CountsShownByTheBannerDeriveFromTheContent) {
    EXPECT_EQ(helpPresentationSlides().size(), 12u);
    EXPECT_EQ(count(HelpVisualKind::screenshot), 22);
    EXPECT_EQ(count(HelpVisualKind::detailCrop), 6);
    EXPECT_EQ(count(HelpVisualKind::slide), 11);
}

TEST(HelpContentTest, PresentationSlidesAreNumberedTitleCardsWithoutNotes) {
    // The total is part of the pattern, so adding a slide means changing it here and in each
    // title. The dash is an en dash, and a plain hyphen does not match.
    const QRegularExpression form(QStringLiteral("^(\\d+)/12 – \\S.*$"));
    const auto& slides = helpPresentationSlides();
    for (size_t i = 0; i < slides.size(); ++i) {
        const auto& slide = slides[i];
        SCOPED_TRACE(slide.title.toStdString());
        const auto m = form.match(slide.title);
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(m.captured(1).toInt(), int(i + 1));
        EXPECT_EQ(slide.kind, HelpVisualKind::slide);
        // Width 2, base 10, filled with zeros: index 0 gives slide_01.jpg and index 11 gives
        // slide_12.jpg.
        EXPECT_EQ(slide.imageAsset, QStringLiteral("assets/help/slide_%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        EXPECT_TRUE(slide.notes.isEmpty());
        EXPECT_FALSE(slide.caption.isEmpty());
    }
    EXPECT_EQ(slides.front().title, QStringLiteral("1/12 – ORMELA"));
}

TEST(HelpContentTest, ChapterSlidesAreThePresentationSlidesOfTheirSubject) {
    // Slide 1 is missing because no chapter shows it. Chapters without a slide have no key, since
    // actual gains one only when a slide is appended. The order of the entries is free, but the
    // order inside a list counts: 8 before 7 would fail.
    const QMap<QString, QList<int>> expected = {
        {"getting_started", {2}},    {"dashboard", {3}},     {"search", {4}},
        {"enrollment", {5}},         {"agreement", {6}},     {"books_ksh", {7, 8}},
        {"settings_templates", {9}}, {"cloud_backup", {10}}, {"users_audit", {11}},
        {"group_journal", {12}},
    };
    const auto& slides = helpPresentationSlides();
    QMap<QString, QList<int>> actual;
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals) {
            if (visual.kind != HelpVisualKind::slide) continue;
            // The picture path is what links a chapter visual to the series; titles are not
            // compared.
            const auto at = std::find_if(slides.begin(), slides.end(),
                                         [&](const HelpVisualItem& s) { return s.imageAsset == visual.imageAsset; });
            ASSERT_NE(at, slides.end()) << visual.imageAsset.toStdString();
            // Turns the zero-based position into the slide number, so a match at index 6 is
            // recorded as 7.
            actual[section.id] << int(at - slides.begin()) + 1;
            EXPECT_TRUE(visual.notes.isEmpty());
        }
    EXPECT_EQ(actual, expected);
}

TEST(HelpContentTest, PicturesAreNamedByKindAndOnlyOneIsShared) {
    QMap<QString, QStringList> users; // asset → titles of the visuals showing it
    int notes = 0;
    for (const auto& section : helpSections())
        for (const auto& v : section.visuals) {
            SCOPED_TRACE(v.title.toStdString());
            EXPECT_TRUE(v.imageAsset.startsWith(QStringLiteral("assets/help/")));
            // Comparing two conditions for equality checks both ways: a slide must be a .jpg, and
            // a .jpg must be a slide. The next line does the same for .png and the other kinds.
            EXPECT_EQ(v.imageAsset.endsWith(QStringLiteral(".jpg")), v.kind == HelpVisualKind::slide);
            EXPECT_EQ(v.imageAsset.endsWith(QStringLiteral(".png")), v.kind != HelpVisualKind::slide);
            EXPECT_LE(v.notes.size(), 3);
            notes += int(v.notes.size());
            if (v.kind != HelpVisualKind::slide) users[v.imageAsset] << v.title;
        }
    EXPECT_EQ(notes, 20);
    QStringList shared;
    for (auto it = users.begin(); it != users.end(); ++it)
        if (it->size() > 1) shared << it.key();
    EXPECT_EQ(shared, QStringList{QStringLiteral("assets/help/settings_general.png")});
    // value(0) gives an empty string when nothing is shared, so the lookup yields an empty list
    // and the check fails without reading out of range.
    EXPECT_EQ(users.value(shared.value(0)).size(), 2);
    EXPECT_EQ(users.size(), 27); // 28 screenshots and crops, one file shown twice
}

TEST(HelpContentTest, KindLabels) {
    EXPECT_EQ(helpVisualKindLabel(HelpVisualKind::slide), QStringLiteral("Infografika"));
    EXPECT_EQ(helpVisualKindLabel(HelpVisualKind::screenshot), QStringLiteral("Képernyőkép"));
    EXPECT_EQ(helpVisualKindLabel(HelpVisualKind::detailCrop), QStringLiteral("Képrészlet"));
    EXPECT_EQ(helpAssetResourcePath(QStringLiteral("assets/help/slide_01.jpg")),
              QStringLiteral(":/assets/help/slide_01.jpg"));
}
