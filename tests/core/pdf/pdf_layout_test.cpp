/*
 * Puts together small documents from layout blocks, renders them and checks how they are split,
 * placed and stored. A test gives page groups to a PdfDocument, calls render(), and then either
 * reads the bytes back with command-line PDF tools or looks at the texts and rectangles the
 * document recorded. The recorded texts and the page count belong to a rendered document, so
 * render() comes first. Between them the tests cover breaking over pages, headings, widths,
 * justified text, fonts and pictures.
 */
#include "core/pdf/pdf_layout.h"
#include "support/async_test.h"
#include "support/pdf_test_support.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

class PdfLayoutTest : public PdfFixture {
protected:
    // Waits for the service's real theme, so the widths and line heights measured here are those
    // of the fonts used in the documents.
    std::shared_ptr<const DocumentTheme> theme() { return runSync(NidoraPdfService::_loadTheme()); }

    // Called for each page with its number and the total of the whole document, so the third of
    // three pages gets "3 / 3".
    static PageBlocks pageFooter() {
        return [](int page, int total) {
            return std::vector<BlockPtr>{text(QString("%1 / %2").arg(page).arg(total), {.size = 8}, Align::Right)};
        };
    }
};

// Every row has a text of its own: row 7 holds "R7" and "Tétel 7 szövege". The two columns share
// the width 1 to 4.
TableSpec numberedTable(int rows) {
    TableSpec t;
    t.columns = {1, 4};
    t.grid = Line{0.5, Qt::black};
    t.headerRows.push_back({{CellSpec{text("Sorszám", {.bold = true})}, CellSpec{text("Tétel", {.bold = true})}}});
    for (int i = 1; i <= rows; ++i)
        t.rows.push_back({{CellSpec{text(QString("R%1").arg(i))}, CellSpec{text(QString("Tétel %1 szövege").arg(i))}}});
    return t;
}

} // namespace

TEST_F(PdfLayoutTest, TablesFlowOverPagesWithTheHeaderAndPageNumbersOnEveryPage) {
    const struct {
        int rows;
        int pages;
    } cases[] = {{1, 1}, {40, 1}, {150, 0 /* more than one */}};
    // A page count of 0 stands for "not fixed", and then only more than two pages are asked for.
    // The case of 40 rows shows that a table that still fits is not split.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        PdfDocument doc(theme());
        PageGroup group;
        group.footer = pageFooter();
        group.body = {text("Lista", {.size = 13, .bold = true}), table(numberedTable(c.rows))};
        doc.addGroup(group);
        const QByteArray bytes = doc.render();
        const int pages = pageCount(bytes);
        if (c.pages > 0)
            EXPECT_EQ(pages, c.pages);
        else
            EXPECT_GT(pages, 2);
        QString all;
        for (int p = 1; p <= pages; ++p) {
            const QString t = pageText(bytes, p);
            EXPECT_TRUE(t.contains("Sorszám")) << "header row missing on page " << p;
            // The blanks are removed first, so the check does not depend on how the extraction
            // spaces the parts of "2 / 4".
            EXPECT_TRUE(QString(t).remove(' ').contains(QString("%1/%2").arg(p).arg(pages))) << p;
            all += t;
        }
        for (const QSizeF& s : pageSizes(bytes)) expectSize(s, {595, 842});
        // Each row must be found once: none dropped at a break and none repeated with the header.
        for (int i = 1; i <= c.rows; ++i)
            EXPECT_EQ(all.count(QRegularExpression(QString("\\bTétel %1 szövege\\b").arg(i))), 1) << i;
    }
}

// A block higher than a page has to be split between its lines, whether it stands alone or inside
// a table cell.
TEST_F(PdfLayoutTest, LongParagraphsAndCellsSplitByLinesWithoutLosingAny) {
    QStringList words;
    // Numbered words make every one of them traceable after the split.
    for (int i = 1; i <= 900; ++i) words << QString("szó%1").arg(i);
    const QString longText = words.join(' ');
    const struct {
        const char* name;
        BlockPtr block;
    } cases[] = {
        {"paragraph", text(longText, {.size = 11, .lineSpacing = 1.8}, Align::Justify)},
        {"table cell",
         table({{1, 3}, {}, {{{CellSpec{text("bal")}, CellSpec{text(longText, {.size = 11})}}}}, Line{1, Qt::black}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfDocument doc(theme());
        PageGroup group;
        group.body = {c.block};
        doc.addGroup(group);
        const QByteArray bytes = doc.render();
        // Without a page break the count below would prove nothing.
        EXPECT_GT(pageCount(bytes), 1);
        const QString all = allText(bytes);
        // The closing \b keeps "szó1" from also matching the start of "szó10" or "szó100".
        for (int i = 1; i <= 900; ++i) EXPECT_EQ(all.count(QRegularExpression(QString("\\bszó%1\\b").arg(i))), 1) << i;
    }
}

// Each group brings its own page size, while the numbering goes on from one group to the next.
TEST_F(PdfLayoutTest, PageGroupsKeepTheirOwnSizeAndNumbersRunOverTheDocument) {
    PdfDocument doc(theme());
    PageGroup portrait;
    portrait.footer = pageFooter();
    portrait.body = {text("Álló oldal")};
    PageGroup landscape;
    landscape.size = PageGroup::a4Landscape();
    landscape.footer = pageFooter();
    // The break starts a new page within the same group, so the third page is landscape again.
    landscape.body = {text("Fekvő oldal"), pageBreak(), text("Második fekvő oldal")};
    doc.addGroup(portrait);
    doc.addGroup(landscape);
    const QByteArray bytes = doc.render();
    const auto sizes = pageSizes(bytes);
    ASSERT_EQ(sizes.size(), 3u);
    expectSize(sizes[0], {595, 842});
    expectSize(sizes[1], {842, 595});
    expectSize(sizes[2], {842, 595});
    EXPECT_TRUE(pageText(bytes, 3).remove(' ').contains("3/3"));
}

TEST_F(PdfLayoutTest, FlexibleSpacePushesTheRestToTheBottomOfAFixedPage) {
    PdfDocument doc(theme());
    PageGroup group;
    group.margins = {40, 40, 40, 40};
    // On a fixed page the height is known, so flexSpace() can take up all that the two texts
    // leave.
    group.fixedPage = true;
    group.body = {text("Fent"), flexSpace(), text("Lent")};
    doc.addGroup(group);
    doc.render();
    const auto& painted = doc.paintedTexts();
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(doc.pageCount(), 1);
    // The last line ends at the bottom margin, 40 points above the page's edge, and the first one
    // starts at the top margin.
    EXPECT_NEAR(painted[1].rect.bottom(), kA4Height - 40, 0.5);
    EXPECT_NEAR(painted[0].rect.top(), 40, 0.5);
}

// A heading must not stay alone at the foot of a page. The test checks it before an ordinary
// paragraph and before a block that may not be split.
TEST_F(PdfLayoutTest, AHeadingMovesToTheNextPageRatherThanEndingAPage) {
    PdfDocument doc(theme());
    PageGroup group;
    group.margins = {40, 40, 40, 40};
    // Fill the page so that only the heading itself would still fit.
    std::vector<BlockPtr> body{gap(kA4Height - 80 - 16)};
    // The gap leaves 16 points of the body: room for one line at size 10, but not for the line
    // after it. The heading must therefore give up its place and move along with the paragraph.
    body.push_back(keepWithNext(text("Fejezetcím", {.size = 10, .bold = true})));
    body.push_back(text("A fejezet első sora.", {}));
    group.body = body;
    doc.addGroup(group);
    doc.render();
    // The gap paints no text, so every recorded text belongs on page 2.
    for (const PaintedText& t : doc.paintedTexts()) EXPECT_EQ(t.page, 2) << t.text.toStdString();

    // Before a block kept together, the heading needs room for all of it.
    PdfDocument kept(theme());
    // Here 40 points are left, enough for the heading and a line or so but not for four. As the
    // box cannot be split it goes to the next page, and the heading has to follow it.
    BoxSpec together;
    together.keepTogether = true;
    group.body = {gap(kA4Height - 80 - 40), keepWithNext(text("Fejezetcím", {.size = 10, .bold = true})),
                  box(column({text("egy"), text("kettő"), text("három"), text("négy")}), together)};
    kept.addGroup(group);
    kept.render();
    for (const PaintedText& t : kept.paintedTexts()) EXPECT_EQ(t.page, 2) << t.text.toStdString();
}

// Checks that each style comes from a real font face and that text copied out of the PDF is the
// text that was put in.
TEST_F(PdfLayoutTest, OnlyTheFourFacesAreEmbeddedAndHungarianTextExtractsExactly) {
    const QString sample = "Árvíztűrő tükörfúrógép ŐŰ díjfizetési";
    std::vector<BlockPtr> body;
    // The four combinations of bold and italic use one face each.
    for (bool bold : {false, true})
        for (bool italic : {false, true}) body.push_back(text(sample, {.size = 11, .bold = bold, .italic = italic}));
    // Mixed styles within a paragraph, underlining included, must not bring in a fifth font.
    body.push_back(
        richText({{"félkövér ", {.bold = true}}, {"dőlt ", {.italic = true}}, {"aláhúzott", {.underline = true}}}));
    PdfDocument doc(theme());
    PageGroup group;
    group.body = body;
    doc.addGroup(group);
    const QByteArray bytes = doc.render();

    const QStringList fonts = fontLines(bytes);
    ASSERT_EQ(fonts.size(), 4) << fonts.join('\n').toStdString();
    for (const QString& line : fonts) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.contains("Roboto"));
        const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
        // name type encoding emb sub uni object ID: the three flags before the object number
        ASSERT_GE(cols.size(), 6);
        // Columns are counted from the end, because the type and encoding in front of them can
        // contain blanks. The last two are the object's number and generation, so the three flags
        // are the fifth, fourth and third from the end.
        EXPECT_EQ(cols[cols.size() - 5], "yes"); // embedded
        EXPECT_EQ(cols[cols.size() - 3], "yes"); // unicode map
    }
    const QString all = allText(bytes);
    EXPECT_EQ(all.count(sample), 4);
    // The code points of the ligatures fi, fl, ffi and ffl, and the replacement character.
    // "díjfizetési" contains "fi", so a ligature put there by the font would show up here and make
    // a search for the word fail.
    for (char32_t bad : {0xFB01u, 0xFB02u, 0xFB03u, 0xFB04u, 0xFFFDu})
        EXPECT_FALSE(all.contains(QString::fromUcs4(&bad, 1))) << int(bad);
}

TEST_F(PdfLayoutTest, DatesAndAmountsStayOnOneLineInNarrowCells) {
    PdfDocument doc(theme());
    PageGroup group;
    // At 62 points the sentence has to wrap, but not inside the date or the amount.
    group.body = {row({RowChild::fixed(text("Kelt: 2025. 09. 01. és 12 345 Ft"), 62)})};
    doc.addGroup(group);
    const QString t = allText(doc.render());
    EXPECT_TRUE(t.contains("2025. 09. 01.")) << t.toStdString();
    EXPECT_TRUE(t.contains("12 345 Ft")) << t.toStdString();
}

// Justifying may widen the blanks between words but not those inside a date. Each paragraph is
// laid out twice, left-aligned and justified, and the word positions in the two PDFs are compared.
TEST_F(PdfLayoutTest, JustifiedLinesStretchOnlyTheOrdinaryBlanks) {
    // Where pdftotext places the words of a paragraph in a box of `width`.
    struct Words {
        QStringList texts;
        // Positions in points from the left edge of the page; -1 means that no such word was
        // found.
        qreal dateLeft = -1, dateRight = -1, firstLineRight = -1;
    };
    auto wordsOf = [&](const QString& paragraph, const TextStyle& style, qreal width, Align align) {
        PdfDocument doc(theme());
        PageGroup group;
        group.margins = {40, 40, 40, 40};
        // With a left margin of 40 the box ends at 40 + width, the edge the justified line is
        // measured against.
        group.body = {box(text(paragraph, style, align), BoxSpec{.fixedWidth = width})};
        doc.addGroup(group);
        const QString html = run("pdftotext", {"-bbox", writePdf(doc.render()), "-"});
        // The groups are the left edge, the top, the right edge and the word itself.
        static const QRegularExpression word(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)</word>");
        Words out;
        qreal firstLineTop = -1;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const qreal top = m.captured(2).toDouble();
            // The first word found sets the height of the first line.
            if (firstLineTop < 0) firstLineTop = top;
            const QString w = m.captured(4);
            out.texts << w;
            // The extraction splits the date at its blanks, so "2026." gives its left edge and
            // "01." its right one.
            if (w.startsWith("2026.")) out.dateLeft = m.captured(1).toDouble();
            if (w.endsWith("01.")) out.dateRight = m.captured(3).toDouble();
            // Each later word on the same line overwrites the value, so the right edge of the last
            // one remains. Tops less than a point apart count as one line.
            if (std::abs(top - firstLineTop) < 1) out.firstLineRight = m.captured(3).toDouble();
        }
        return out;
    };
    const struct {
        const char* name;
        QString paragraph;
        TextStyle style;
        qreal width;
    } cases[] = {
        {"a date on a justified line",
         "A gondozás kezdete 2026. 09. 01. napja, a szerződő felek a megállapodás minden pontját elfogadják, és "
         "aláírásukkal igazolják, hogy annak tartalmát megértették.",
         {.size = 11},
         300},
        {"an italic note whose first line is nearly full",
         "(Az intézményi és személyi térítési díjat a 328/2011. (XII. 29.) Kormányrendelet 5. § (2) bekezdés "
         "értelmében, az 1 és 2 forintos címletű érmék bevonása miatt szükséges a kerekítés szabályairól szóló 2008. "
         "évi III. törvény 2. §-ának megfelelő módon kerekítve meghatározni.)",
         {.size = 8.5, .italic = true, .lineSpacing = 1.4},
         507.28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Words left = wordsOf(c.paragraph, c.style, c.width, Align::Left);
        const Words justified = wordsOf(c.paragraph, c.style, c.width, Align::Justify);
        // Filled out to the box's edge, broken where the left-aligned text breaks: no word cut.
        EXPECT_NEAR(justified.firstLineRight, 40 + c.width, 0.6);
        // The same words in the same order: a word cut at a line end would appear as two.
        EXPECT_EQ(justified.texts, left.texts);
        // The second paragraph has no such date, so only the line's edge and the words are checked
        // for it.
        if (left.dateLeft < 0) continue;
        // The date keeps its natural width; the blanks before it took the room.
        EXPECT_LT(left.firstLineRight, 40 + c.width - 10);
        // The date is as wide as before but starts further right, so the added room went to the
        // blanks in front of it.
        EXPECT_NEAR(justified.dateRight - justified.dateLeft, left.dateRight - left.dateLeft, 0.2);
        EXPECT_GT(justified.dateLeft, left.dateLeft + 2);
    }
}

TEST_F(PdfLayoutTest, PicturesAreStoredLosslesslyAtAbout200DpiOfTheirBox) {
    // 2400 pixels over 2 inches would be 1200 dpi, six times what is wanted, so the picture has to
    // be scaled down before it is stored.
    QImage picture(2400, 1200, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), Qt::white);
    painter.fillRect(0, 0, 1200, 1200, QColor(0x0E, 0x74, 0x90));
    // The painter must be finished before the picture is handed on.
    painter.end();
    PdfDocument doc(theme());
    PageGroup group;
    group.body = {image(picture, 144, 72)}; // 2 × 1 inch
    doc.addGroup(group);
    const QString list = run("pdfimages", {"-list", writePdf(doc.render())});
    // The first two lines of the list are the column titles and the rule under them.
    const QStringList lines = list.split('\n', Qt::SkipEmptyParts).mid(2);
    // One entry only: an extra mask stored beside the picture would add a line.
    ASSERT_EQ(lines.size(), 1) << list.toStdString();
    const QStringList cols = lines[0].split(' ', Qt::SkipEmptyParts);
    // At 200 dpi the 2 × 1 inch box holds 400 by 200 pixels.
    EXPECT_LE(cols[3].toInt(), 400); // width in pixels
    EXPECT_LE(cols[4].toInt(), 200);
    EXPECT_EQ(cols[8], "image"); // Flate, not "jpeg"
}

// Two long texts at their natural width do not fit side by side, so both must give way and wrap.
TEST_F(PdfLayoutTest, ChildrenAtNaturalWidthShareARowThatIsTooNarrowForThem) {
    const QString longName = "Debreceni Egyesített Bölcsődei Intézmény és Módszertani Központ Hajdú-Bihar megye";
    const QString longAddress = "4025 Debrecen, Petőfi tér 10. II. emelet, a Kossuth utcai bejárat felől";
    PdfDocument doc(theme());
    PageGroup group;
    group.margins = {200, 40, 200, 40}; // a 195-point body
    group.body = {row({RowChild::natural(text(longName)), RowChild::natural(text(longAddress))}, Spread::Between)};
    doc.addGroup(group);
    doc.render();
    // Each child is recorded as one text, however many lines it takes.
    ASSERT_EQ(doc.paintedTexts().size(), 2u);
    for (const PaintedText& t : doc.paintedTexts()) {
        SCOPED_TRACE(t.text.toStdString());
        // Of the 195 points each text must get more than 60, and the height limit shows that
        // neither was left with a column of many short lines.
        EXPECT_GT(t.rect.width(), 60); // neither is squeezed to a letter per line
        EXPECT_LT(t.rect.height(), 60);
    }
}
