/*
 * Builds the agreement and benefit documents from sample data and checks what is painted on each
 * page. build() runs a builder's task to completion under a TextCapture, then replaces painted,
 * texts, pageTexts and pages, so these describe the latest document alone and must be checked or
 * copied before the next build. The wrappers around it pick the service entry point; a test alters
 * a sample child or a settings map, calls one of them and looks up exact strings. The returned
 * bytes serve the checks on the finished PDF itself: page count, extracted text, fonts and
 * equality with an attached file.
 */
#include "core/pdf/agreement_pdf_builders.h"
#include "core/pdf/nidora_pdf_service.h"
#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/pdf_test_support.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

const QString kNbsp = QString(QChar(0x00A0));

// "1 270" with the no-break group separator the amounts print with.
QString hu(QString line) {
    // Matches a blank only between a digit and three digits, so "1 270" and "1 286,51" change
    // while "2025. 09. 01." stays as it is, because a full stop precedes its blanks. Expected
    // strings can therefore be typed with ordinary blanks and converted just before the
    // comparison.
    static const QRegularExpression group("(\\d) (\\d{3})");
    return line.replace(group, "\\1" + kNbsp + "\\2");
}

// States of the guardian list that decide who a document speaks for. TwoUnmarked is a case of its
// own because, with nobody marked as acting, the documents treat both guardians as acting.
enum class Guardians { None, TwoUnmarked, SecondOfTwoMarked, TwoMarked };

ChildAggregate childWith(Guardians which) {
    // None yields an empty guardian list, so the indexing below has to stay behind its conditions.
    ChildAggregate a = sampleChild(which == Guardians::None ? 0 : 2);
    if (which == Guardians::SecondOfTwoMarked) a.guardians[1].actsInAgreement = true;
    if (which == Guardians::TwoMarked) a.guardians[0].actsInAgreement = a.guardians[1].actsInAgreement = true;
    // The second guardian gets an address of their own, so that a page printing the first
    // guardian's address for both can be told apart.
    if (a.guardians.size() == 2) a.guardians[1].permanentAddress = "4032 Debrecen, Egyetem tér 1.";
    return a;
}

class AgreementDocumentsTest : public PdfFixture {
protected:
    // Make is a callable that returns the task, not a finished task, so that the builder starts
    // only once the capture exists. The wrappers capture their arguments by reference, which holds
    // because runSync() finishes before build() returns.
    template <class Make>
    QByteArray build(Make make) {
        TextCapture capture;
        QByteArray bytes = runSync(make());
        // The capture dies with this call, so everything the tests read later is copied out of it
        // into the fixture's members.
        painted = capture.texts();
        texts.clear();
        for (const PaintedText& t : painted) texts << t.text;
        pages = capture.lastPageCount();
        pageTexts.clear();
        // Page numbers start at 1 in the capture, while pageTexts starts at 0; onPage() makes the
        // same shift.
        for (int p = 1; p <= pages; ++p) pageTexts.push_back(capture.pageTexts(p));
        return bytes;
    }
    QByteArray templated(const ChildAggregate& a, const SettingsMap& s, const QString& id) {
        return build([&] { return NidoraPdfService::buildTemplatedDocumentPdf(a, sampleNurseries(), s, id); });
    }
    QByteArray pages12(const ChildAggregate& a, const SettingsMap& s) {
        return build([&] { return NidoraPdfService::buildAgreementPdf(a, sampleNurseries(), s); });
    }
    QByteArray pages36(const ChildAggregate& a, const SettingsMap& s) {
        return build([&] { return NidoraPdfService::buildAgreementPages36Pdf(a, sampleNurseries(), s); });
    }
    // Matches a whole painted string, not a part of one: a label with a suffix is not found by its
    // beginning. Because at() throws for a page that was not captured, tests assert the page count
    // first where it could vary.
    bool onPage(int page, const QString& t) const { return pageTexts.at(page - 1).contains(t); }
    // Gives the position in painting order across all pages, or -1 when the string was not
    // painted. A check that something comes before a position must therefore also demand a result
    // of at least 0.
    qsizetype indexOf(const QString& t) const { return texts.indexOf(t); }

    std::vector<PaintedText> painted;
    QStringList texts;
    std::vector<QStringList> pageTexts;
    int pages = 0;
};

// Makes a body of numbered paragraphs joined by line breaks, long enough to push a document onto
// further pages. The page counts expected for 40, 60 and 70 paragraphs depend on the length of
// this sentence, so changing it can shift them.
QString longBody(int paragraphs) {
    QStringList lines;
    for (int i = 0; i < paragraphs; ++i)
        lines << QString("Bekezdés %1: az Intézmény és az Igénybe vevő a bölcsődei ellátás részleteiről ebben a "
                         "pontban állapodik meg, a mindenkor hatályos jogszabályok szerint.")
                     .arg(i + 1);
    return lines.join('\n');
}

} // namespace

TEST_F(AgreementDocumentsTest, FeesOfTheAgreementAndOfTheModification) {
    // Each case gives the net meal fee, the VAT rate setting and the care fee, then the lines
    // expected from them in the agreement and in the modification. For 1013 at 27% with a care fee
    // of 3, VAT is 273,51 and gross 1 286,51, which rounds to 1285; the total adds 3 to the
    // unrounded gross, giving 1 289,51, which rounds to 1290.
    struct Case {
        qint64 net;
        // No value means that the setting is left out altogether, which must give 27%. The values
        // "5.5" and "abc" also end at 27%, while "5" is used as it is, so a rate that is not a
        // whole number is not applied.
        std::optional<QString> rate;
        qint64 care;
        QString feeLine, totalLine, modFeeLine, modTotalLine;
    };
    const Case cases[] = {
        {1000, std::nullopt, 0, "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz 1 270 Ft/nap    kerekítve:  1270 Ft/nap",
         "1 270 Ft/fő/nap    kerekítve:  1270 Ft/fő/nap",
         "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz bruttó 1 270 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 270 Ft    kerekítve:  1270 Ft/fő/nap"},
        {1013, "27", 0, "1013 Ft/nap + 273,51 Ft (27% mértékű) ÁFA, azaz 1 286,51 Ft/nap    kerekítve:  1285 Ft/nap",
         "1 286,51 Ft/fő/nap    kerekítve:  1285 Ft/fő/nap",
         "1013 Ft/nap + 273,51 Ft (27% mértékű) ÁFA, azaz bruttó 1 286,51 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 286,51 Ft    kerekítve:  1285 Ft/fő/nap"},
        {1013, "27", 3, "1013 Ft/nap + 273,51 Ft (27% mértékű) ÁFA, azaz 1 286,51 Ft/nap    kerekítve:  1285 Ft/nap",
         "1 289,51 Ft/fő/nap    kerekítve:  1290 Ft/fő/nap",
         "1013 Ft/nap + 273,51 Ft (27% mértékű) ÁFA, azaz bruttó 1 286,51 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 289,51 Ft    kerekítve:  1290 Ft/fő/nap"},
        {1000, "27", 500, "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz 1 270 Ft/nap    kerekítve:  1270 Ft/nap",
         "1 770 Ft/fő/nap    kerekítve:  1770 Ft/fő/nap",
         "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz bruttó 1 270 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 770 Ft    kerekítve:  1770 Ft/fő/nap"},
        {1000, "5", 0, "1000 Ft/nap + 50 Ft (5% mértékű) ÁFA, azaz 1 050 Ft/nap    kerekítve:  1050 Ft/nap",
         "1 050 Ft/fő/nap    kerekítve:  1050 Ft/fő/nap",
         "1000 Ft/nap + 50 Ft (5% mértékű) ÁFA, azaz bruttó 1 050 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 050 Ft    kerekítve:  1050 Ft/fő/nap"},
        {1000, "5.5", 0, "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz 1 270 Ft/nap    kerekítve:  1270 Ft/nap",
         "1 270 Ft/fő/nap    kerekítve:  1270 Ft/fő/nap",
         "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz bruttó 1 270 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 270 Ft    kerekítve:  1270 Ft/fő/nap"},
        {1000, "abc", 0, "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz 1 270 Ft/nap    kerekítve:  1270 Ft/nap",
         "1 270 Ft/fő/nap    kerekítve:  1270 Ft/fő/nap",
         "1000 Ft/nap + 270 Ft (27% mértékű) ÁFA, azaz bruttó 1 270 Ft/nap",
         "2025. 09. 01. napjától mindösszesen 1 270 Ft    kerekítve:  1270 Ft/fő/nap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 / %2 / %3").arg(c.net).arg(c.rate.value_or("–")).arg(c.care).toStdString());
        ChildAggregate a = sampleChild();
        a.feeRecords.front().mealFeeNet = c.net;
        a.feeRecords.front().careFee = c.care;
        SettingsMap s = sampleSettings();
        if (c.rate) s.insert("vat_rate_percent", *c.rate);
        pages12(a, s);
        EXPECT_TRUE(texts.contains(hu(c.feeLine)));
        EXPECT_TRUE(texts.contains(hu(c.totalLine)));
        // The care fee has a line of its own, printed even when it is 0.
        EXPECT_TRUE(texts.contains(QString::number(c.care) + " Ft/nap"));
        templated(a, s, "agreement_modification");
        EXPECT_TRUE(texts.contains(hu(c.modFeeLine)));
        EXPECT_TRUE(texts.contains(hu(c.modTotalLine)));
        // Looks for the four blanks that precede the rounded amount on the agreement's fee line.
        // The modification's total line also carries a rounded amount, but there the blanks follow
        // a plain "Ft", so it does not trip this check.
        EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("Ft/nap    "); }))
            << "the modification prints no rounded gross";
    }
    // Without a fee record every amount is 0 and the effective date is a dotted blank.
    ChildAggregate none = sampleChild();
    none.feeRecords.clear();
    none.enrollment.reset();
    // With neither a fee record nor an enrollment the document must still be laid out. The VAT
    // rate is a setting and not part of the fee record, so 27% is still printed beside the zero
    // amounts.
    templated(none, sampleSettings(), "agreement_modification");
    EXPECT_TRUE(texts.contains("0 Ft/nap + 0 Ft (27% mértékű) ÁFA, azaz bruttó 0 Ft/nap"));
    EXPECT_TRUE(texts.contains("........................ napjától mindösszesen 0 Ft    kerekítve:  0 Ft/fő/nap"));
    EXPECT_TRUE(texts.contains("1./ Felek egyezően rögzítik, hogy  ............................  napján megállapodást "
                               "kötöttek egymással bölcsődei ellátás biztosítása tárgyában."));
    EXPECT_TRUE(texts.contains("2.3. A bölcsődei ellátás határozott ideje módosul, a határozott idő  "
                               "............................  napjáig tart."));
}

TEST_F(AgreementDocumentsTest, PageFootersAndForcedBreaks) {
    SettingsMap s = sampleSettings();
    pages12(sampleChild(), s);
    // Stops the test here if the count differs, since the lookups on page 2 would otherwise ask
    // for a page that may not exist.
    ASSERT_EQ(pages, 2);
    EXPECT_TRUE(onPage(1, "Debreceni Egyesített Bölcsődei Intézmény"));
    EXPECT_TRUE(onPage(2, "4025 Debrecen, Petőfi tér 10."));
    EXPECT_TRUE(onPage(2, "2. A bölcsődei ellátás kezdetének időpontja:  2025. 09. 01."));
    EXPECT_TRUE(onPage(2, "A bölcsődei ellátás helye:  Csillagvirág Bölcsőde, 4026 Debrecen, Mester utca 5."));
    EXPECT_TRUE(onPage(2, "Az ellátás határozott időtartamra szól, -ig tart."));

    // The long body replaces the default one through its settings key and makes the first half
    // spill from two pages onto a third.
    s.insert("tpl_body_agreement_main", longBody(40));
    pages12(sampleChild(), s);
    ASSERT_EQ(pages, 3);

    pages36(sampleChild(), sampleSettings());
    // Kept in a local because the next build overwrites pages. It serves as the last page here,
    // where the notes and signatures must stand, and as the baseline that the longer body has to
    // exceed.
    const int n = pages;
    ASSERT_GE(n, 2);
    EXPECT_TRUE(onPage(n, "Megállapodással kapcsolatos feljegyzések:"));
    EXPECT_TRUE(onPage(n, "szülők / törvényes képviselő / gyám aláírása"));
    EXPECT_TRUE(onPage(n, "Debreceni Egyesített Bölcsődei Intézmény /\nIgazgató aláírása"));
    // Starts again from the sample settings so that the long main body set above does not carry
    // over into this build.
    s = sampleSettings();
    s.insert("tpl_body_agreement_pages_36", longBody(70));
    pages36(sampleChild(), s);
    EXPECT_GT(pages, n);

    // The modification always starts its second page with the VAT note.
    templated(sampleChild(), sampleSettings(), "agreement_modification");
    ASSERT_EQ(pages, 2);
    const auto note = std::find_if(texts.begin(), texts.end(),
                                   [](const QString& t) { return t.startsWith("(a gondozási személyi térítési díj"); });
    // Must stop the test when the note is missing, because the iterator is dereferenced right
    // below.
    ASSERT_NE(note, texts.end());
    EXPECT_FALSE(pageTexts[0].contains(*note));
    EXPECT_TRUE(pageTexts[1].contains(*note));
    EXPECT_TRUE(onPage(2, "2. oldal, összesen: 2"));
}

TEST_F(AgreementDocumentsTest, BothHalvesPrintTheTotalOfTheTwo) {
    // An attached PDF of its own page count, as a clerk would upload it.
    auto attachedOf = [](int count) {
        // The buffer writes straight into this array, so the finished PDF is in it once painting
        // has ended.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        // Beginning to paint already opens the first page, so only count - 1 pages are added: for
        // 3 the loop runs twice.
        for (int i = 1; i < count; ++i) writer.newPage();
        // Ending the painter completes the PDF, so it has to happen before the bytes are handed
        // back.
        painter.end();
        return bytes;
    };
    // The two page counts are what each half should have, whether laid out or attached, and their
    // sum is the total that the footers of both halves must show. With main attached at 3 pages
    // and the rest laid out on 3, the rest is numbered from 4 to 6 with a total of 6.
    const struct {
        const char* name;
        QString mainBody, restBody; // empty: the default
        int attachedMain = 0, attachedRest = 0;
        int pages12, pages36;
    } cases[] = {
        {"default bodies", {}, {}, 0, 0, 2, 3},
        {"3-6 of four pages", {}, longBody(60), 0, 0, 2, 4},
        {"1-2 overflowing", longBody(40), {}, 0, 0, 3, 3},
        {"1-2 attached", {}, {}, 3, 0, 3, 3},
        {"3-6 attached", {}, {}, 0, 5, 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so an attached mode set in one round does not leak into the
        // next. The last case relies on this: it expects the main half laid out on two pages
        // although the case before saved a file for it.
        SettingsMap s = sampleSettings();
        if (!c.mainBody.isEmpty()) s.insert("tpl_body_agreement_main", c.mainBody);
        if (!c.restBody.isEmpty()) s.insert("tpl_body_agreement_pages_36", c.restBody);
        for (const auto& [id, count] :
             {std::pair{"agreement_main", c.attachedMain}, {"agreement_pages_36", c.attachedRest}}) {
            // Zero means that this half is laid out, so neither the mode nor a file is set for it.
            if (count == 0) continue;
            s.insert(QString("tpl_mode_") + id, "attached_pdf");
            // The mode setting and the stored bytes belong together: the setting selects the
            // attachment, and without stored bytes the document would be laid out instead.
            runSync(DocumentTemplateRegistry::saveAttachedPdfBytes(id, attachedOf(count)));
        }
        const int total = c.pages12 + c.pages36;
        static const QRegularExpression footer("(\\d+)\\. oldal, összesen: (\\d+)");
        // The footers of a laid-out half, as pdftotext reads them: page by page, numbered on from `first`.
        auto expectFooters = [&](const QByteArray& bytes, int first, int count) {
            // A failed ASSERT leaves only this lambda, so the other half is still checked.
            ASSERT_EQ(pageCount(bytes), count);
            for (int p = 1; p <= count; ++p) {
                const auto m = footer.match(pageText(bytes, p));
                ASSERT_TRUE(m.hasMatch()) << p;
                EXPECT_EQ(m.captured(1).toInt(), first + p - 1);
                EXPECT_EQ(m.captured(2).toInt(), total);
            }
        };
        const QByteArray main = pages12(sampleChild(), s);
        const QByteArray rest = pages36(sampleChild(), s);
        // Only laid-out halves are checked for footers, since an attached file is returned as it
        // is and its blank pages carry none. Its page count still shows in the other half through
        // the total and, for the main half, through the first page number.
        if (c.attachedMain == 0) expectFooters(main, 1, c.pages12);
        if (c.attachedRest == 0) expectFooters(rest, c.pages12 + 1, c.pages36);
    }
}

// The start date line is painted between the two parts of the main body, so it marks where the cut
// fell. The body is cut at the first line that begins with point 3, and later lines with the same
// number stay in the second part.
TEST_F(AgreementDocumentsTest, MainBodyIsCutBeforeItsPointThree) {
    const QString startLine = "2. A bölcsődei ellátás kezdetének időpontja:  2025. 09. 01.";
    struct Case {
        QString body;
        // Lines expected ahead of the start date line and lines expected behind it. When there is
        // no point 3, or nothing but a line break stands ahead of it, the body stays whole and all
        // of it comes before.
        QStringList before, after;
    };
    const Case cases[] = {
        {"Első pont\n3. Harmadik pont", {"Első pont"}, {"3. Harmadik pont"}},
        {"Első pont\nMásodik sor", {"Első pont", "Második sor"}, {}},
        {"\n3. Rögtön a hármas\nTovább", {"3. Rögtön a hármas", "Tovább"}, {}},
        {"Első\n3. Egyik\n3. Másik", {"Első"}, {"3. Egyik", "3. Másik"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        SettingsMap s = sampleSettings();
        s.insert("tpl_body_agreement_main", c.body);
        pages12(sampleChild(), s);
        const qsizetype start = indexOf(startLine);
        ASSERT_GE(start, 0);
        // Both conditions are needed, because a missing line has index -1 and would pass as being
        // before the start line.
        for (const QString& t : c.before) EXPECT_TRUE(indexOf(t) >= 0 && indexOf(t) < start) << t.toStdString();
        // A missing line fails here without a separate check, since -1 cannot exceed a start index
        // of at least 0.
        for (const QString& t : c.after) EXPECT_GT(indexOf(t), start) << t.toStdString();
    }
    // The default body: the legal basis before, the services (point 3) after.
    pages12(sampleChild(), sampleSettings());
    const qsizetype start = indexOf(startLine);
    const auto three = std::find_if(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("3. "); });
    ASSERT_NE(three, texts.end());
    EXPECT_GT(three - texts.begin(), start);
}

// Checks one rule in three documents: the marked guardians act, and if none is marked, all of them
// do. The agreement lists them together on its first page, while the cancellation and the
// declaration print one page for each.
TEST_F(AgreementDocumentsTest, ActingGuardiansAcrossTheDocuments) {
    struct Case {
        Guardians which;
        QStringList names;
    };
    const Case cases[] = {
        {Guardians::None, {}},
        {Guardians::TwoUnmarked, {"Kovácsné Szűts Ágnes", "Kovács Ödön"}},
        {Guardians::SecondOfTwoMarked, {"Kovács Ödön"}},
        {Guardians::TwoMarked, {"Kovácsné Szűts Ágnes", "Kovács Ödön"}},
    };
    const QString dots42 = "..........................................";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(", ").toStdString());
        const ChildAggregate a = childWith(c.which);
        // Without guardians the per-guardian documents still produce a single page, with dots in
        // place of the name, so the expected list must never be empty.
        const QStringList shown = c.names.isEmpty() ? QStringList{dots42} : c.names;

        pages12(a, sampleSettings());
        EXPECT_EQ(onPage(1, "Nincs megjelölt törvényes képviselő."), c.names.isEmpty());
        // Each listed guardian prints their mother's name once.
        EXPECT_EQ(pageTexts[0].count("Szabó Ilona"), c.names.size());
        EXPECT_EQ(onPage(1, "Kovács Ödön"), c.names.contains("Kovács Ödön"));

        templated(a, sampleSettings(), "agreement_cancellation");
        ASSERT_EQ(pages, int(shown.size()));
        for (int p = 0; p < pages; ++p)
            EXPECT_TRUE(onPage(p + 1, "Alulírott  " + shown[p] +
                                          "  kijelentem, hogy  Kovács Őrs Ürmös  nevű gyermekem bölcsődei ellátására "
                                          ".....................................................-tól nem tartok "
                                          "igényt."));

        templated(a, sampleSettings(), "agreement_declaration");
        ASSERT_EQ(pages, int(shown.size()));
        for (int p = 0; p < pages; ++p) {
            EXPECT_TRUE(onPage(p + 1, "N y i l a t k o z a t"));
            const QStringList& onThis = pageTexts[p];
            // The name may sit inside a longer sentence of the declaration, so this searches
            // within the painted strings, which onPage() does not do.
            EXPECT_TRUE(std::any_of(onThis.begin(), onThis.end(), [&](const QString& t) {
                return t.contains(shown[p]);
            })) << shown[p].toStdString();
            EXPECT_TRUE(onPage(p + 1, "Debrecen, ............................................"));
            EXPECT_TRUE(onPage(p + 1, "aláírás"));
        }
    }
}

// Separates the placeholders that follow the page from the one that does not: name, title,
// address, phone and e-mail change with the guardian of the page, while {{kepviselok_lista}}
// prints everybody on every page.
TEST_F(AgreementDocumentsTest, EachDeclarationPagePrintsItsOwnGuardiansData) {
    SettingsMap s = sampleSettings();
    s.insert("tpl_body_agreement_declaration",
             "{{kepviselo_neve}} ({{kepviselo_jogcime}}), {{kepviselo_lakcim}}, {{kepviselo_tel}}, "
             "{{kepviselo_email}}\nMind: {{kepviselok_lista}}");
    templated(childWith(Guardians::TwoUnmarked), s, "agreement_declaration");
    ASSERT_EQ(pages, 2);
    const QString all = "Mind: Kovácsné Szűts Ágnes (édesanya), Kovács Ödön (édesapa)";
    EXPECT_TRUE(onPage(1, "Kovácsné Szűts Ágnes (édesanya), 4026 Debrecen, Kossuth Lajos utca 112. II. emelet 4. ajtó, "
                          "+36 30 555 1234, ágnes@example.hu"));
    EXPECT_TRUE(onPage(2, "Kovács Ödön (édesapa), 4032 Debrecen, Egyetem tér 1., +36 30 555 1234, ödön@example.hu"));
    EXPECT_TRUE(onPage(1, all));
    EXPECT_TRUE(onPage(2, all));

    templated(childWith(Guardians::None), s, "agreement_declaration");
    ASSERT_EQ(pages, 1);
    // With no guardian the blanks differ by field: dots for the name, a general title, and a dash
    // for each of the address, phone and e-mail.
    EXPECT_TRUE(onPage(1, ".......................................... (törvényes képviselő), –, –, –"));
}

// A mark works only when a blank and some text follow it. A lone "#" or "-" and the joined "#Cím"
// are printed as ordinary text with their signs kept, which shows in the plain size of 9.3.
TEST_F(AgreementDocumentsTest, ClauseMarkupNeedsItsBlank) {
    SettingsMap s = sampleSettings();
    s.insert("tpl_body_agreement_declaration",
             "# Fejezet\n## Alpont\n- első\n• második\n#\n##\n-\n•\n#Cím\n-    \nSima bekezdés");
    // One guardian gives one copy of the declaration, which the count of bullet signs at the end
    // depends on.
    templated(sampleChild(1), s, "agreement_declaration");
    struct Case {
        QString text;
        qreal size;
        bool bold;
    };
    const Case cases[] = {
        {"Fejezet", 10, true},   {"Alpont", 9.5, true}, {"–  ", 9.2, false},          {"első", 9.2, false},
        {"második", 9.2, false}, {"#", 9.3, false},     {"##", 9.3, false},           {"-", 9.3, false},
        {"•", 9.3, false},       {"#Cím", 9.3, false},  {"Sima bekezdés", 9.3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Finds the first string with exactly this text and reads its size and weight, which tell
        // the kinds of line apart: 10 and 9.5 bold for the two heading levels, 9.2 for list items
        // and 9.3 for plain text.
        const auto it =
            std::find_if(painted.begin(), painted.end(), [&](const PaintedText& t) { return t.text == c.text; });
        ASSERT_NE(it, painted.end());
        EXPECT_DOUBLE_EQ(it->size, c.size);
        EXPECT_EQ(it->bold, c.bold);
    }
    // Both "-" and "•" are printed as the same dash. Two of them means that just the two items
    // with text became list items and that the dash followed only by blanks did not.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "–  "), 2);
}

// The town is taken from the address only when it follows a leading postal code, up to the comma
// or the end, and the number of blanks between does not matter: "1051   Budapest" gives
// "Budapest,". An address with the town last, or no address, gives the neutral "Kelt,".
TEST_F(AgreementDocumentsTest, PlacePrefix) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {"4025 Debrecen, Petőfi tér 10.", "Debrecen,"},
        {"1051   Budapest", "Budapest,"},
        {"Petőfi tér 10., Debrecen", "Kelt,"},
        {std::nullopt, "Kelt,"},
    };
    for (const auto& [address, prefix] : cases) {
        SCOPED_TRACE(address.value_or("(nincs)").toStdString());
        SettingsMap s;
        if (address) s.insert("institution_address", *address);
        EXPECT_EQ(AgreementPdfBuilders::_cityPrefix(s), prefix);
    }
    // The captions fall back without the institution's name.
    pages36(sampleChild(), SettingsMap{});
    EXPECT_TRUE(texts.contains("Intézmény /\nIgazgató aláírása"));
    EXPECT_TRUE(texts.contains("DEMÓ intézmény"));
    EXPECT_TRUE(texts.contains("Kelt, ............................................"));
}

TEST_F(AgreementDocumentsTest, AttachedFilesAreReturnedUnchangedAndAMissingOneIsLaidOut) {
    // Has a PDF header but no document behind it, and ends in bytes that are not text, so equality
    // shows that the content is passed through without being parsed or rewritten.
    const QByteArray attached = "%PDF-1.4 csatolt megállapodás \x01\xff";
    const QString ids[] = {"agreement_main",         "agreement_pages_36",     "agreement_declaration",
                           "agreement_modification", "agreement_cancellation", "annex6_meals",
                           "free_care_declaration",  "annex9_care_place"};
    SettingsMap s = sampleSettings();
    // Every document is switched to attached mode before a file is stored for any of them, so the
    // first build of each one meets a missing file.
    for (const QString& id : ids) s.insert("tpl_mode_" + id, "attached_pdf");
    auto buildId = [&](const QString& id) {
        if (id == "agreement_main") return pages12(sampleChild(), s);
        if (id == "agreement_pages_36") return pages36(sampleChild(), s);
        return templated(sampleChild(), s, id);
    };
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        // This build has to come before the save, as it covers the fallback to layout. For
        // agreement_pages_36 the main half is already stored as the bytes above, and the rest must
        // still be laid out on at least one page.
        EXPECT_NE(buildId(id), attached);
        EXPECT_GE(pages, 1);
        runSync(DocumentTemplateRegistry::saveAttachedPdfBytes(id, attached));
        EXPECT_EQ(buildId(id), attached);
        // The builders keep the rule when called directly.
        if (id == "agreement_modification") {
            auto theme = runSync(NidoraPdfService::_loadTheme());
            EXPECT_EQ(runSync(AgreementPdfBuilders::buildAgreementModificationPdf(sampleChild(), s, theme)), attached);
        }
    }
}

TEST_F(AgreementDocumentsTest, AMissingAttachedFileIsLookedUpOnce) {
    QStringList asked;
    // Answers each request with no file and records the id. The id is taken by value, so the
    // coroutine owns it for as long as it runs.
    DocumentTemplateRegistry::remoteLoadAttachedPdf = [&](QString id) -> QCoro::Task<std::optional<QByteArray>> {
        asked << id;
        co_return std::nullopt;
    };
    const QString ids[] = {"agreement_declaration", "agreement_modification", "agreement_cancellation",
                           "annex5_income",         "annex6_meals",           "free_care_declaration",
                           "annex9_care_place",     "enrollment_appendix"};
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        SettingsMap s = sampleSettings();
        s.insert("tpl_mode_" + id, "attached_pdf");
        // Cleared for each document so that the comparison sees the requests of a single build.
        asked.clear();
        templated(sampleChild(), s, id);
        // Compares the whole list, so a second lookup fails the test just as a lookup under
        // another id does.
        EXPECT_EQ(asked, QStringList{id});
        EXPECT_GE(pages, 1);
    }
}

// Reads the finished files back instead of the captured strings, which shows that the accented
// text can be extracted and which fonts the file names.
TEST_F(AgreementDocumentsTest, DocumentsAreSearchableWithTheirOwnFaces) {
    const QByteArray bytes = pages12(childWith(Guardians::TwoMarked), sampleSettings());
    writePdf(bytes, "pages12.pdf");
    const QString page2 = pageText(bytes, 2);
    // Extracted text has a single blank after the colon, where the painted string has two, so
    // painted strings cannot be reused here unchanged.
    EXPECT_TRUE(page2.contains("kerekítve: 555 Ft/nap")) << page2.toStdString();
    for (const QString& font : fontLines(bytes)) EXPECT_TRUE(font.contains("Roboto")) << font.toStdString();
    for (const QString id :
         {"agreement_pages_36", "agreement_declaration", "agreement_modification", "agreement_cancellation",
          "annex5_income", "annex6_meals", "free_care_declaration", "annex9_care_place"}) {
        const QByteArray doc = id == "agreement_pages_36"
                                   ? pages36(childWith(Guardians::TwoMarked), sampleSettings())
                                   : templated(childWith(Guardians::TwoMarked), sampleSettings(), id);
        // Compares the page count of the file with the count captured while it was painted; pages
        // belongs to this document because doc was built just above.
        EXPECT_EQ(pageCount(doc), pages) << id.toStdString();
        writePdf(doc, id + ".pdf");
    }
    const QString all = allText(templated(childWith(Guardians::TwoMarked), sampleSettings(), "agreement_cancellation"));
    EXPECT_TRUE(all.contains("NYILATKOZAT"));
    EXPECT_TRUE(all.contains("Kovács Ödön"));
}

TEST_F(AgreementDocumentsTest, BenefitDeclarationsPerGuardian) {
    struct Case {
        // The number of declarations follows the acting guardians, with one left blank for filling
        // in by hand when there are none. Each takes two pages, so declaration d, counted from 0,
        // has pages 2d + 1 and 2d + 2: the second one stands on pages 3 and 4.
        Guardians which;
        int declarations;
    };
    const Case cases[] = {{Guardians::None, 1},
                          {Guardians::TwoUnmarked, 2},
                          {Guardians::SecondOfTwoMarked, 1},
                          {Guardians::TwoMarked, 2}};
    const QString freeFootnote = "** A megfelelő pont jelölendő!";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations);
        const ChildAggregate a = childWith(c.which);
        templated(a, sampleSettings(), "annex6_meals");
        ASSERT_EQ(pages, 2 * c.declarations);
        for (int d = 0; d < c.declarations; ++d) {
            EXPECT_TRUE(onPage(2 * d + 1, "6. melléklet a 328/2011. (XII. 29.) Korm. rendelethez *"));
            EXPECT_TRUE(onPage(2 * d + 2, "1a.* Az étkeztetés biztosítását"));
        }
        templated(a, sampleSettings(), "free_care_declaration");
        ASSERT_EQ(pages, 2 * c.declarations);
        for (int d = 0; d < c.declarations; ++d) {
            EXPECT_TRUE(onPage(2 * d + 1, "Nyilatkozat térítésmentes bölcsődei gondozás igénybevételéhez"));
            // The footnotes stand alone on the page after each declaration.
            EXPECT_TRUE(onPage(2 * d + 2, freeFootnote));
            // The date line belongs to the declaration itself, so its absence here shows that
            // nothing of the declaration ran over onto the footnote page.
            EXPECT_FALSE(onPage(2 * d + 2, "Dátum: ...................................................."));
        }
    }
}

TEST_F(AgreementDocumentsTest, ClaimantParagraphBlanks) {
    const QString rest = " szám alatti lakos, mint a";
    struct Case {
        const char* name;
        // Changes the sample child before the build, so that each case names just the fields in
        // which it differs.
        std::function<void(ChildAggregate&)> change;
        QString claimant, childLine;
    };
    const QString childLine = "1.1. Kovács Őrs Ürmös nevű gyermek (születési hely, idő: Debrecen, 2024. 02. 29., "
                              "anyja neve: Kovácsné Szűts Ágnes),";
    // The whole claimant paragraph is one painted string, line breaks included, so every blank in
    // it counts. A guardian without birth place and date leaves just the comma between them, while
    // a missing mother's name or address becomes dots. On the child's line a missing mother's name
    // is a dash instead.
    const Case cases[] = {
        {"teljes", [](ChildAggregate&) {},
         "1. Alulírott, Kovácsné Szűts Ágnes   (születési név: Kovácsné Szűts Ágnes,\nszületési hely, idő: Debrecen, "
         "1990. 03. 14.   anyja neve: Szabó Ilona)\n4026 Debrecen, Kossuth Lajos utca 112. II. emelet 4. ajtó" +
             rest,
         childLine},
        {"hiányos",
         [](ChildAggregate& a) {
             a.guardians[0].birthName = "Szűts Ágnes";
             a.guardians[0].birthPlace.reset();
             a.guardians[0].birthDate.reset();
             a.guardians[0].mothersName.reset();
             a.guardians[0].permanentAddress.reset();
             a.child.mothersName.reset();
         },
         "1. Alulírott, Kovácsné Szűts Ágnes   (születési név: Szűts Ágnes,\nszületési hely, idő: ,    anyja neve: "
         "..................................)\n......................................................" +
             rest,
         "1.1. Kovács Őrs Ürmös nevű gyermek (születési hely, idő: Debrecen, 2024. 02. 29., anyja neve: –),"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildAggregate a = sampleChild(1);
        c.change(a);
        templated(a, sampleSettings(), "free_care_declaration");
        EXPECT_TRUE(texts.contains(c.claimant)) << texts.filter("Alulírott").join("|").toStdString();
        EXPECT_TRUE(texts.contains(c.childLine));
    }
    // With no guardian at all the birth data becomes one run of dots, unlike the bare comma
    // printed for a guardian who exists but lacks both values.
    templated(childWith(Guardians::None), sampleSettings(), "annex6_meals");
    EXPECT_TRUE(
        texts.contains("1. Alulírott, ..........................................   (születési név: "
                       "..................................,\nszületési hely, idő: "
                       "........................................   anyja neve: "
                       "..................................)\n......................................................" +
                       rest));
}

// A value that is absent becomes a dotted blank, while one stored as empty is printed as it is and
// leaves nothing before its label. The full name is the exception among these fields, since
// clearing it is enough to get the dots.
TEST_F(AgreementDocumentsTest, CareCertificateMissingAgainstEmptyValues) {
    const QString tail = " (anyja neve), ";
    struct Case {
        const char* name;
        std::function<void(ChildAggregate&)> change;
        QString opening;
    };
    const Case cases[] = {
        {"kitöltve", [](ChildAggregate&) {},
         "1. Igazolom, hogy Kovács Őrs Ürmös (gyermek neve), Debrecen (születési helye), 2024. 02. 29. (születési "
         "ideje), Kovácsné Szűts Ágnes (anyja neve), "},
        {"hiányzó",
         [](ChildAggregate& a) {
             a.child.fullName.clear();
             a.child.birthPlace.reset();
             a.child.birthDate.reset();
             a.child.mothersName.reset();
         },
         "1. Igazolom, hogy ........................................................ (gyermek neve), "
         "........................ (születési helye), ........ év ............ hó ...... nap (születési ideje), "
         ".......................................... (anyja neve), "},
        {"üresen tárolt",
         [](ChildAggregate& a) {
             a.child.birthPlace = "";
             a.child.mothersName = "";
             // Not a full date, so it cannot be put into the usual form and is expected to be
             // printed exactly as stored.
             a.child.birthDate = "2024.13";
         },
         "1. Igazolom, hogy Kovács Őrs Ürmös (gyermek neve),  (születési helye), 2024.13 (születési ideje),  (anyja "
         "neve), "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildAggregate a = sampleChild();
        c.change(a);
        templated(a, sampleSettings(), "annex9_care_place");
        // Compares only the beginning, because the paragraph goes on after the mother's name.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(c.opening); }))
            << texts.filter("Igazolom").join("|").toStdString();
        EXPECT_EQ(texts.filter("Igazolom").size(), 2);
        EXPECT_TRUE(texts.contains(QString("1. oldal, összesen: %1").arg(pages)));
    }
}

TEST_F(AgreementDocumentsTest, IncomeStatement) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> guardians; // name, relationship
        bool onlyMotherActs;
        QString father;
    };
    // The father is the first guardian in list order whose relationship contains "apa" in any
    // letter case, so "Apa", "édesapa" and also "nagyapa" match. Marking only the mother as acting
    // does not change the result, because this search ignores the mark.
    const Case cases[] = {
        {"anya és Apa", {{"Kiss Anna", "anya"}, {"Kiss Béla", "Apa"}}, false, "Kiss Béla"},
        {"nagyapa is talál",
         {{"Kiss Anna", "anya"}, {"Nagy Géza", "nagyapa"}, {"Kiss Béla", "édesapa"}},
         false,
         "Nagy Géza"},
        {"csak az anya jár el", {{"Kiss Anna", "anya"}, {"Kiss Béla", "édesapa"}}, true, "Kiss Béla"},
        {"nincs apa", {{"Kiss Anna", "anya"}, {"Tóth Irén", "gyám"}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildAggregate a = sampleChild(0);
        for (const auto& [name, rel] : c.guardians)
            a.guardians.push_back(sampleGuardian(QString("g%1").arg(a.guardians.size()), name, rel));
        if (c.onlyMotherActs) a.guardians[0].actsInAgreement = true;
        // No match gives no value, which is compared here as an empty string.
        EXPECT_EQ(AgreementPdfBuilders::_fatherName(a).value_or(""), c.father);
    }

    ChildAggregate a = sampleChild();
    a.child.birthName.reset();
    a.child.legacyId.reset();
    templated(a, sampleSettings(), "annex5_income");
    ASSERT_EQ(pages, 2);
    EXPECT_TRUE(texts.contains("Kovács Őrs Ürmös"));
    // Two occurrences are needed: one for the full name and one for the birth name that takes its
    // value from it.
    EXPECT_EQ(texts.count("Kovács Őrs Ürmös"), 2) << "the birth name falls back to the full name";
    EXPECT_TRUE(texts.contains("Kovács Ödön"));
    // The old identifier is left out when it is missing. The last build of this test keeps it and
    // expects it on page 1, so this check cannot pass merely because the number is never printed.
    EXPECT_FALSE(texts.contains("37"));
    EXPECT_TRUE(onPage(1, "Egyéb jövedelem (pl. ösztöndíj, bérbeadás)"));
    EXPECT_TRUE(onPage(2, "Kiskorú igénybe vevő esetén a családban élőkre vonatkozó (nettó) jövedelmi adatok:"));
    EXPECT_TRUE(onPage(2, "A család létszáma:\n.............. fő *"));
    EXPECT_TRUE(onPage(2, "5)"));
    // The label appears on page 1 only with its bracketed examples; as onPage() compares whole
    // strings, this excludes the short form without clashing with the long one.
    EXPECT_FALSE(onPage(1, "Egyéb jövedelem"));
    templated(sampleChild(), sampleSettings(), "annex5_income");
    EXPECT_TRUE(onPage(1, "37"));
}
