/*
 * Checks the help page as a user meets it: searching, opening and closing chapters, the contents
 * of the cards, the gallery's column layout, and the ways into the lightbox and the manual. The
 * expected ids, counts and titles come partly from helpSections() and partly from fixed texts, so
 * editing the help content can require changes here. The gallery and missing-picture tests build
 * their widgets directly and never mount the page.
 */
#include "core/widgets/expansion_tile.h"
#include "features/help/help_pictures.h"
#include "features/help/help_visual_card.h"
#include "help_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nidora;
using namespace nidora::test;

namespace {

class HelpScreenTest : public HelpFixture {};

// Keeps the order of helpSections(), which the comparisons with shownIds() and openIds() depend
// on.
QStringList allIds() {
    QStringList ids;
    for (const HelpSection& section : helpSections()) ids << section.id;
    return ids;
}

} // namespace

TEST_F(HelpScreenTest, TypingFiltersTheChaptersAndOpensWhatIsFound) {
    mount();
    const QString banner = QStringLiteral("12 infografika  •  22 képernyőkép  •  6 kinagyított képrészlet");
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("helpBannerCounts"))->text(), banner);
    // bannerShown also stands for "no query": where it is true only the first chapter is expected
    // open, otherwise every chapter found. The last case is not a valid regular expression; it is
    // expected to find nothing and bring up the no-results label.
    const struct {
        QString typed;
        QStringList ids;
        bool bannerShown;
    } cases[] = {
        {QString(), allIds(), true},
        // Blanks are no query: the banner stays and only the first chapter is open.
        {QStringLiteral("   "), allIds(), true},
        {QStringLiteral("TAJ"), {"search", "enrollment", "agreement"}, false},
        {QStringLiteral("képrészlet"), {"dashboard", "enrollment", "agreement", "books_ksh", "network_lan"}, false},
        {QStringLiteral("1203"), {"dashboard", "books_ksh"}, false},
        {QStringLiteral(".*("), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        search(c.typed);
        EXPECT_EQ(shownIds(), c.ids);
        EXPECT_EQ(screen->banner()->isVisible(), c.bannerShown);
        EXPECT_EQ(openIds(), c.bannerShown ? QStringList{"getting_started"} : c.ids);
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("helpNoResults"))->isVisible(), c.ids.isEmpty());
    }
    // The last case left the page without results, so this also shows that emptying the field
    // brings back the banner and the starting state.
    screen->searchField()->clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen->banner()->isVisible());
    EXPECT_EQ(openIds(), QStringList{"getting_started"});
}

TEST_F(HelpScreenTest, OpeningAndClosingByHandSurvivesTypingUntilTheQueryEnds) {
    mount();
    search(QStringLiteral("ta"));
    // Both chapters have to match "ta" already, so that the next letter narrows a running query
    // and does not bring them in anew.
    ASSERT_TRUE(shownIds().contains("search") && shownIds().contains("enrollment"));
    card("search")->tile()->setExpanded(false);
    // Typed straight into the field, making "taj". search() would clear it first, which ends the
    // query and with it the state set by hand.
    typeText(screen->searchField(), QStringLiteral("j"));
    EXPECT_FALSE(card("search")->isExpanded());
    EXPECT_TRUE(card("enrollment")->isExpanded());

    // Ends the query, so the chapter opened next is opened on the unfiltered page.
    screen->searchField()->clear();
    ASSERT_NE(card("faq"), nullptr);
    card("faq")->tile()->setExpanded(true);
    // search() clears the field and types a blank, yet neither counts as a query, so the chapter
    // opened by hand must stay open.
    search(QStringLiteral(" "));
    EXPECT_TRUE(card("faq")->isExpanded()); // still no query
}

TEST_F(HelpScreenTest, ExpandAllOpensEveryChapterAndCollapseLeavesTheFirst) {
    mount();
    auto* button = screen->findChild<QPushButton*>(QStringLiteral("helpExpandAll"));
    EXPECT_EQ(button->text(), QStringLiteral("Összes kinyitása"));
    click(button);
    EXPECT_EQ(openIds(), allIds());
    EXPECT_EQ(button->text(), QStringLiteral("Összecsukás"));
    // The same button now collapses. It does not close everything: the first chapter stays open,
    // as on a freshly mounted page.
    click(button);
    EXPECT_EQ(openIds(), QStringList{"getting_started"});
    EXPECT_EQ(button->text(), QStringLiteral("Összes kinyitása"));
}

TEST_F(HelpScreenTest, ChapterCardsShowTheirPictureCountAndBoldHeads) {
    mount();
    click(screen->findChild<QPushButton*>(QStringLiteral("helpExpandAll")));
    for (HelpSectionCard* c : screen->sectionCards()) {
        SCOPED_TRACE(c->section().id.toStdString());
        auto* count = c->findChild<QLabel*>(QStringLiteral("helpVisualCount"));
        // A chapter without pictures has neither a count label nor a gallery, so a null pointer is
        // the expected result and not a label reading "0 ábra".
        if (c->section().visuals.empty()) {
            EXPECT_EQ(count, nullptr);
            EXPECT_EQ(c->gallery(), nullptr);
        } else {
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(count->text(), QString::number(c->section().visuals.size()) + " ábra");
            ASSERT_NE(c->gallery(), nullptr);
            EXPECT_EQ(c->gallery()->cards().size(), c->section().visuals.size());
        }
        EXPECT_EQ(c->findChildren<QLabel*>(QStringLiteral("helpParagraph")).size(), c->section().paragraphs.size());
        EXPECT_EQ(c->findChildren<QFrame*>(QStringLiteral("helpTip")).size(), c->section().tips.size());
    }
    // Takes the first bold run of each paragraph: the first section() drops everything up to
    // "<b>", the second cuts at "</b>". "<b>• Szűrők:</b> text" gives "• Szűrők:". Paragraphs
    // without bold text are skipped.
    QStringList heads;
    for (QLabel* p : card("search")->findChildren<QLabel*>(QStringLiteral("helpParagraph")))
        if (p->text().contains("<b>")) heads << p->text().section("<b>", 1).section("</b>", 0, 0);
    EXPECT_EQ(heads,
              (QStringList{"• Azonnali keresés:", "• Szűrők:", "• Gyors műveletek:", "• Új gyermek felvétele:"}));
}

TEST_F(HelpScreenTest, GalleryColumnsFollowItsWidth) {
    const HelpSection* books = nullptr;
    for (const HelpSection& s : helpSections())
        if (s.id == "books_ksh") books = &s;
    ASSERT_NE(books, nullptr);
    // Seven pictures fill more than one row at each column count tested, for example 3 + 3 + 1, so
    // the row checks below have something to measure.
    ASSERT_EQ(books->visuals.size(), 7u);
    const std::vector<HelpVisualItem> two(books->visuals.begin(), books->visuals.begin() + 2);
    const std::vector<HelpVisualItem> one(books->visuals.begin(), books->visuals.begin() + 1);
    // The widths sit on both sides of the steps at 680 and 1120. A card gets the width less the
    // 12-pixel gaps, divided by the columns and rounded down: 1120 in three columns is (1120 - 24)
    // / 3 = 365. There are no more columns than pictures, so two pictures at 1120 get (1120 - 12)
    // / 2 = 554 each.
    const struct {
        const std::vector<HelpVisualItem>* visuals;
        int width, columns, cardWidth;
    } cases[] = {
        {&books->visuals, 679, 1, 679},  {&books->visuals, 680, 2, 334}, {&books->visuals, 1119, 2, 553},
        {&books->visuals, 1120, 3, 365}, {&two, 1120, 2, 554},           {&one, 1120, 1, 1120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::number(c.visuals->size()) + " at " + QString::number(c.width)).toStdString());
        HelpVisualGallery gallery(*c.visuals);
        // The gallery gets exactly the height it asks for at this width, so the last check in the
        // loop fails if heightForWidth() comes out too small for the rows.
        gallery.resize(c.width, gallery.heightForWidth(c.width));
        gallery.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(gallery.columns(), c.columns);
        const auto& cards = gallery.cards();
        EXPECT_EQ(cards[0]->width(), c.cardWidth);
        if (c.columns > 1) {
            EXPECT_EQ(cards[1]->x(), c.cardWidth + 12);
            EXPECT_EQ(cards[1]->y(), cards[0]->y());
        }
        // The card at index columns is the first of the second row. QRect::bottom() is the last
        // pixel inside the card, so 1 is added to reach its edge and 12 for the gap.
        if (cards.size() > size_t(c.columns)) {
            EXPECT_EQ(cards[size_t(c.columns)]->x(), 0);
            EXPECT_EQ(cards[size_t(c.columns)]->y(), cards[0]->geometry().bottom() + 1 + 12);
        }
        EXPECT_LE(cards.back()->geometry().bottom() + 1, gallery.height());
    }
}

TEST_F(HelpScreenTest, BannerAndCardsOpenTheLightboxWithTheirTitles) {
    mount();
    click(screen->findChild<QWidget*>(QStringLiteral("helpBannerThumbnail")));
    HelpVisualLightboxDialog* box = waitForLightbox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->subLine(),
              QStringLiteral("ORMELA – Vizuális Kalandtúra (12 dia)  •  1 / 12  (← / → billentyűkkel is lapozható)"));
    // Closed before the next click; otherwise waitForLightbox() could return this dialog instead
    // of the new one.
    closeLightboxes();

    click(screen->findChild<QPushButton*>(QStringLiteral("helpStartTour")));
    box = waitForLightbox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->subLine(),
              QStringLiteral("NIDORA – Vizuális Kalandtúra (12 dia)  •  1 / 12  (← / → billentyűkkel is lapozható)"));
    EXPECT_EQ(box->count(), 12);
    closeLightboxes();

    HelpSectionCard* agreement = card("agreement");
    ASSERT_NE(agreement, nullptr);
    // The chapter is opened and its events processed before the click, so that the picture is laid
    // out and can be hit.
    agreement->setExpanded(true);
    QCoreApplication::processEvents();
    click(agreement->gallery()->cards()[1]->pictureArea());
    box = waitForLightbox();
    ASSERT_NE(box, nullptr);
    // The second card opens index 1, shown as "2 / 5" because the sub line counts from one. The
    // list holds only this chapter's pictures, not the twelve slides.
    EXPECT_EQ(box->index(), 1);
    EXPECT_EQ(box->count(), 5);
    EXPECT_EQ(box->subLine(), agreement->section().title + "  •  2 / 5  (← / → billentyűkkel is lapozható)");
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("helpLightboxTitle"))->toolTip(),
              agreement->section().visuals[1].title);
}

TEST_F(HelpScreenTest, ManualGoesToTheDocumentsWithItsTitleAndFileAndNoAuditEntry) {
    mount();
    // Waits for the settings to load, since the expected institution name is read from value()
    // further down.
    runSync(state->appSettings().result());
    // Counted after signing in and before the click, so only entries caused by opening the manual
    // would change the number.
    const size_t auditBefore = runSync(state->authRepository()->listAuditLogs()).size();
    click(screen->findChild<QPushButton*>(QStringLiteral("helpManualButton")));
    // The request reaches the document service some time after the click, so the test waits for
    // the recorded call before comparing what was passed.
    ASSERT_TRUE(waitUntil([&] { return !documents->calls.isEmpty(); }, 5000));
    EXPECT_EQ(documents->previews,
              QStringList{"ormela_felhasznaloi_kezikonyv.pdf | ORMELA – Képes Felhasználói Kézikönyv"});
    EXPECT_EQ(documents->calls,
              QStringList{"manual " + state->appSettings().value()->value(QStringLiteral("institution_name"))});
    EXPECT_EQ(runSync(state->authRepository()->listAuditLogs()).size(), auditBefore);
}

TEST_F(HelpScreenTest, AMissingPictureLeavesTheTexts) {
    // Guards front() below, which must not be called on an empty list.
    ASSERT_FALSE(helpPresentationSlides().empty());
    HelpPictures::clear();
    const HelpVisualItem missing{QStringLiteral("assets/help/nincs_ilyen.png"),
                                 HelpVisualKind::detailCrop,
                                 QStringLiteral("Hiányzó kép"),
                                 QStringLiteral("A felirat marad."),
                                 {QStringLiteral("Első jegyzet")}};
    HelpVisualCard cardWidget(missing);
    cardWidget.resize(360, cardWidget.heightForWidth(360));
    cardWidget.show();
    EXPECT_FALSE(cardWidget.pictureArea()->hasPicture());
    // grab() paints the card into a pixmap, so the drawing code runs without a picture too.
    EXPECT_FALSE(cardWidget.grab().isNull());
    const QStringList texts = labelTexts(&cardWidget);
    EXPECT_TRUE(texts.contains("Hiányzó kép"));
    EXPECT_TRUE(texts.contains("Első jegyzet"));

    // The missing picture comes first and a real one second, which shows that hasPicture() follows
    // the current slide: a failed load does not stop the next picture from appearing.
    HelpVisualLightboxDialog box({missing, helpPresentationSlides().front()}, 0, QStringLiteral("Próba"), nullptr);
    box.show();
    EXPECT_FALSE(box.view()->hasPicture());
    EXPECT_EQ(box.caption(), "A felirat marad.");
    box.goTo(1);
    EXPECT_TRUE(box.view()->hasPicture());
}
