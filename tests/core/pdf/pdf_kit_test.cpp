/*
 * Checks the building blocks of the PDF service on small standalone documents: the body markup,
 * the institution header, page numbers and signatures, the address line and the loading of fonts.
 * paint() builds a document titled "Cím", returns its painted texts and keeps the bytes in
 * lastBytes, so a test can look at style and position or read the PDF back. The rules that need no
 * document are called directly.
 */
#include "core/pdf/nidora_pdf_service.h"
#include "core/utils/app_error.h"
#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/pdf_test_support.h"

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

class PdfKitTest : public PdfFixture {
protected:
    // The painted texts of a standalone document of `body` (page 1 unless told).
    std::vector<PaintedText> paint(const QString& body, const SettingsMap& settings = {},
                                   std::optional<QString> number = std::nullopt, bool signatures = false) {
        // Started before the build so that it sees all the painting. The number and the signatures
        // are off by default, which leaves a header, the title and the body.
        TextCapture capture;
        lastBytes = runSync(NidoraPdfService::_buildStandaloneTextPdf(body, number, signatures, settings, "Cím"));
        return capture.texts();
    }
    static QStringList textsOf(const std::vector<PaintedText>& painted) {
        QStringList out;
        for (const PaintedText& t : painted) out << t.text;
        return out;
    }
    // Returns a pointer into the given list, so the list must outlive it. A temporary list is only
    // good for a comparison with nullptr in the same expression.
    static const PaintedText* find(const std::vector<PaintedText>& painted, const QString& text) {
        for (const PaintedText& t : painted)
            if (t.text == text) return &t;
        return nullptr;
    }
    // The bytes of the latest paint() call; the next call replaces them.
    QByteArray lastBytes;
};

} // namespace

// A marker counts only with the blank that follows it. "# " gives a bold line at size 10 and "## "
// a bold one at 9.5, while "#szó", "###" and a lone "#" or "-" stay plain text with all their
// characters.
TEST_F(PdfKitTest, BodyMarkupTakesOnlyTheExactPrefixes) {
    const struct {
        const char* line;
        const char* shown; // the text painted for the line
        bool bold;
        qreal size;
    } cases[] = {
        {"  ## szó  ", "szó", true, 9.5},
        {"# Fejezet", "Fejezet", true, 10},
        {"#szó", "#szó", false, 9.5},
        {"##szó", "##szó", false, 9.5},
        {"### három", "### három", false, 9.5},
        {"#", "#", false, 9.5},
        {"-", "-", false, 9.5},
        {"- pont", "pont", false, 9.5},
        {"• pont", "pont", false, 9.5},
        {"3. Számozott bekezdés", "3. Számozott bekezdés", false, 9.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Kept in a variable because `t` points into it until the end of the loop body.
        const auto painted = paint(c.line);
        const PaintedText* t = find(painted, c.shown);
        ASSERT_NE(t, nullptr) << textsOf(painted).join(" | ").toStdString();
        EXPECT_EQ(t->bold, c.bold);
        EXPECT_DOUBLE_EQ(t->size, c.size);
    }
    // The bullet is painted as a text of its own, which is why the cases above find "pont" without
    // it.
    EXPECT_TRUE(textsOf(paint("- pont")).contains("•  "));
    // An empty line makes a block too: "a", the empty line and "b" are 3, and a second empty line
    // makes it 4.
    EXPECT_EQ(NidoraPdfService::_renderRichBody("a\n\nb").size(), 3u);
    EXPECT_EQ(NidoraPdfService::_renderRichBody("a\n\n\nb").size(), 4u);
    // Windows line ends must give the same texts, with no carriage return left on a line.
    EXPECT_EQ(textsOf(paint("# A\r\nszöveg\r\n\r\n- b")), textsOf(paint("# A\nszöveg\n\n- b")));
}

// A blank address, a missing tax number and an empty document number print no line at all. The
// name always has its line, even when that is empty.
TEST_F(PdfKitTest, InstitutionHeaderShowsOnlyWhatIsThere) {
    const struct {
        const char* name;
        SettingsMap settings;
        std::optional<QString> number;
        QStringList expected; // the header's texts before the title
    } cases[] = {
        {"everything",
         sampleSettings(),
         QString("37"),
         {"Debreceni Egyesített Bölcsődei Intézmény", "4025 Debrecen, Petőfi tér 10.", "Adószám: 15372611-2-09",
          "Nyilv. sz.: 37"}},
        {"empty number, no address",
         [] {
             SettingsMap s;
             // The name is printed with its outer blanks, while the address below, blanks only, is
             // dropped.
             s.insert("institution_name", "  Név kötőjellel  ");
             s.insert("institution_address", "  ");
             return s;
         }(),
         QString(""),
         {"  Név kötőjellel  "}},
        {"missing name", {}, std::nullopt, {"DEMÓ intézmény"}},
        {"empty name",
         [] {
             SettingsMap s;
             s.insert("institution_name", "");
             return s;
         }(),
         std::nullopt,
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList texts = textsOf(paint("x", c.settings, c.number));
        // The header is painted before the title, so the texts in front of "Cím" are exactly the
        // header's.
        const qsizetype title = texts.indexOf("Cím");
        ASSERT_GE(title, 0);
        EXPECT_EQ(texts.mid(0, title), c.expected);
    }
}

TEST_F(PdfKitTest, StandaloneDocumentNumbersItsPagesAndSignsWhenAsked) {
    QStringList body;
    // Eighty one-line paragraphs are what brings the document to three pages; a change in line
    // height or margins may change that count.
    for (int i = 0; i < 80; ++i) body << QString("%1. bekezdés, amely a harmadik oldalig tölti a dokumentumot.").arg(i);
    const auto painted = paint(body.join("\n"), sampleSettings(), std::nullopt, true);
    EXPECT_EQ(pageCount(lastBytes), 3);
    EXPECT_NE(find(painted, "1. oldal, összesen: 3"), nullptr);
    EXPECT_NE(find(painted, "3. oldal, összesen: 3"), nullptr);
    EXPECT_NE(find(painted, "Kelt: ...................., 2025. 09. 01."), nullptr);
    EXPECT_NE(find(painted, "törvényes képviselő aláírása"), nullptr);
    // The institution header is repeated on each page, not just the first.
    for (int p = 1; p <= 3; ++p) EXPECT_TRUE(pageText(lastBytes, p).contains("Debreceni Egyesített")) << p;
    EXPECT_EQ(find(paint("x"), "törvényes képviselő aláírása"), nullptr);
}

TEST_F(PdfKitTest, SignatureRuleAndAddressLine) {
    // Unknown ids are signed by default. "x_guide" shows that the ending "_guide" is enough to
    // leave the signatures out, and "enrollment_appendix" is left out without it.
    const std::pair<const char*, bool> ids[] = {{"annex5_guide", false},        {"annex6_guide", false},
                                                {"enrollment_appendix", false}, {"agreement_cancellation", true},
                                                {"nem_sablon", true},           {"x_guide", false}};
    for (const auto& [id, signs] : ids) EXPECT_EQ(NidoraPdfService::_shouldIncludeSignatures(id), signs) << id;

    const struct {
        std::optional<QString> postal, city, street, house;
        QString line;
    } addresses[] = {
        {std::nullopt, "Szeged", std::nullopt, std::nullopt, "Szeged"},
        {"6720", " Szeged", "  ", "3/a", "6720  Szeged 3/a"},
        {"", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& a : addresses) {
        db::ChildrenData c;
        c.postalCode = a.postal, c.city = a.city, c.street = a.street, c.houseNumber = a.house;
        EXPECT_EQ(NidoraPdfService::_formatAddress(c), a.line);
    }
}

// A failed load must not be remembered, and a successful one must be.
TEST_F(PdfKitTest, AMissingFaceFailsWithItsPathAndTheNextGoodBuildWorks) {
    const QString face = assets.filePath("assets/fonts/roboto-bolditalic.ttf");
    // Renamed and not deleted, so that the same file can be put back for the second build.
    ASSERT_TRUE(QFile::rename(face, face + ".el"));
    try {
        runSync(NidoraPdfService::_buildStandaloneTextPdf("x", std::nullopt, false, {}, "Cím"));
        FAIL() << "no failure";
    } catch (const AppError& e) {
        // The message names the path relative to the assets, not the temporary folder of the test.
        EXPECT_EQ(e.message(), "Hiányzik a dokumentum betűkészlete (assets/fonts/roboto-bolditalic.ttf).");
    }
    ASSERT_TRUE(QFile::rename(face + ".el", face));
    // Works only if the failure before it left no half-loaded theme behind.
    const QByteArray bytes = runSync(NidoraPdfService::_buildStandaloneTextPdf("x", std::nullopt, false, {}, "Cím"));
    EXPECT_EQ(pageCount(bytes), 1);
    // Cached now: the faces are not read again.
    ASSERT_TRUE(QFile::remove(face));
    EXPECT_NO_THROW(runSync(NidoraPdfService::_loadTheme()));
}
