/*
 * Checks the enrollment application, the enrollment book, the audit log and the templated
 * documents by the text they paint and by the finished bytes. A test hands build() a callable that
 * starts the service call; build() installs a text capture, runs the task to its end and refreshes
 * the fixture's strings, first-page strings and page count. Each build overwrites those members,
 * so checks must follow directly after the build they belong to. Template behaviour is steered by
 * settings keys for body, title and mode, and by PDF bytes attached under a template id. The
 * expected texts have 2025-09-01 written in as the current date.
 */
#include "core/pdf/nidora_pdf_service.h"
#include "core/utils/app_error.h"
#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/pdf_test_support.h"

#include <ctime>

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

class DocumentsTest : public PdfFixture {
protected:
    // Takes the call, not its task: a task starts running as soon as it is made.
    template <class Make>
    QByteArray build(Make make) {
        // The capture must be in place before make() is called, otherwise strings painted as the
        // task starts would be missed. The callable may capture locals by reference, because
        // runSync() finishes the task before this function returns.
        TextCapture capture;
        QByteArray bytes = runSync(make());
        texts.clear();
        for (const PaintedText& t : capture.texts()) texts << t.text;
        pages = capture.lastPageCount();
        pageOneTexts = capture.pageTexts(1);
        return bytes;
    }
    QString failure(QCoro::Task<QByteArray> task) {
        try {
            runSync(std::move(task));
        } catch (const AppError& e) {
            return e.message();
        }
        return {};
    }
    void attach(const QString& id, const QByteArray& bytes) {
        runSync(DocumentTemplateRegistry::saveAttachedPdfBytes(id, bytes));
    }
    QStringList texts, pageOneTexts;
    int pages = 0;
};

// The number sits in the middle of each name, which makes every entry findable by one exact
// string. Entries 0, 5, 10 and so on have left; the others have no departure date, so both forms
// of the row occur.
std::vector<EnrollmentBookEntry> bookEntries(int count, int guardians = 2) {
    std::vector<EnrollmentBookEntry> out;
    for (int i = 0; i < count; ++i) {
        ChildAggregate a = sampleChild(guardians);
        EnrollmentBookEntry e;
        e.child = a.child;
        e.child.fullName = QString("Gyermek %1 Ősz").arg(i + 1);
        e.guardians = a.guardians;
        e.admissionDate = "2025-09-01";
        e.departureDate = i % 5 == 0 ? std::optional<QString>("2026-08-31") : std::nullopt;
        out.push_back(e);
    }
    return out;
}

// The timestamp doubles as the id, so rows made with equal timestamps share an id. The default
// details text equals the column's heading, which matters when a test looks for that heading.
db::AuditLog auditRow(const QString& timestamp, const QString& action, const QString& details = "Részletek") {
    db::AuditLog r;
    r.id = timestamp;
    r.timestamp = timestamp;
    r.username = "kovacs.anna";
    r.userFullName = "Kovács Anna";
    r.userRole = "clerk";
    r.action = action;
    r.entityType = "child";
    r.entityLabel = "Kis Péter (#12)";
    r.details = details;
    return r;
}

} // namespace

// --- enrollment application -----------------------------------------------------------------------

TEST_F(DocumentsTest, ApplicationPrintsTheDataSheetThenTheDeclarationOnItsOwnPage) {
    const QByteArray bytes = build([&] {
        return NidoraPdfService::buildEnrollmentApplicationPdf(sampleChild(), sampleReasons(), sampleNurseries(),
                                                               sampleSettings());
    });
    EXPECT_EQ(pages, 2);
    // The first count comes from the painter and this one from the finished bytes, so the two ways
    // of counting pages have to agree.
    EXPECT_EQ(pageCount(bytes), 2);
    for (const char* expected :
         {"1 / 2. oldal", "2 / 2. oldal", "BÖLCSŐDEI FELVÉTELI KÉRELEM", "Nyilv. sz.: 37",
          "Kovácsné Szűts Ágnes (édesanya)", "Kovács Ödön (édesapa)", "123 456 788",
          "Csillagvirág Bölcsőde (4026 Debrecen, Mester utca 5.)", "Napraforgó Bölcsőde ()",
          "• a család lakhelye közel esik a bölcsődéhez", "Debrecen, 2024. 02. 29.", "+36 30 555 1234  ödön@example.hu",
          "Kelt, ............................................",
          "Bölcsődevezető megjegyzése:", "Kelt: ...................., 2025. 09. 01."})
        EXPECT_TRUE(texts.contains(expected)) << expected;
    // Page one is checked separately because the full list cannot tell where a string was painted.
    // The single occurrence checked next then places the declaration's title on page two.
    EXPECT_FALSE(pageOneTexts.contains("Nyilatkozat és adatkezelési tájékoztatás")); // it starts page 2
    EXPECT_EQ(texts.count("Nyilatkozat és adatkezelési tájékoztatás"), 1);
    EXPECT_EQ(texts.count("–"), 4); // no temporary address, permit rows absent, 3rd choice unknown, ...
    // Reads the text back out of the finished PDF rather than from the capture, so a sentence is
    // matched as it stands in the document.
    const QString page2 = pageText(bytes, 2);
    EXPECT_TRUE(page2.contains("Debreceni Egyesített Bölcsődei Intézmény a bölcsődei")) << page2.toStdString();
}

TEST_F(DocumentsTest, ApplicationEdgeCases) {
    const struct {
        const char* name;
        std::function<void(ChildAggregate&, SettingsMap&)> change;
        QStringList present, absent;
    } cases[] = {
        {"permit number without title",
         [](ChildAggregate& a, SettingsMap&) { a.child.residencePermitNumber = "AB123"; },
         {"Tartózkodás jogcíme:", "Tartózkodásra jogosító okirat:", "AB123"},
         {}},
        {"pickup of blanks and other reason of blanks",
         [](ChildAggregate& a, SettingsMap&) {
             // The two blank fields are treated differently: a blank pickup list drops its whole
             // row, while a blank other reason still prints its label.
             a.child.authorizedPickup = "   ";
             a.child.otherEnrollmentReason = "  ";
         },
         {"Egyéb ok:"},
         {"Átvételre jogosultak (név, lakhely):"}},
        {"declaration starting with a heading band",
         [](ChildAggregate&, SettingsMap& s) { s.insert("tpl_body_enrollment_clause", "  \n# Saját cím\nszöveg"); },
         {"Saját cím"},
         {"Nyilatkozat és adatkezelési tájékoztatás"}},
        {"declaration starting with a subheading",
         [](ChildAggregate&, SettingsMap& s) { s.insert("tpl_body_enrollment_clause", "## Alcím\nszöveg"); },
         {"Nyilatkozat és adatkezelési tájékoztatás", "Alcím"},
         {}},
        {"no register number, no guardians, no enrollment, stored title",
         [](ChildAggregate& a, SettingsMap& s) {
             // Every optional part is taken away at once: the register number disappears, while
             // missing guardians and reasons are replaced by a sentence. The stored title is
             // trimmed and takes the place of the default; as matching is exact, "KÉRELEM" is not
             // found inside the longer default title.
             a.child.legacyId.reset();
             a.guardians.clear();
             a.enrollment.reset();
             a.reasonIds.clear();
             s.insert("tpl_title_enrollment_clause", "  KÉRELEM  ");
         },
         {"Nincs rögzített törvényes képviselő.", "Nincs megjelölt indok.", "KÉRELEM"},
         {"Nyilv. sz.: 37", "BÖLCSŐDEI FELVÉTELI KÉRELEM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh samples, so changes made by one do not carry over to the
        // next.
        ChildAggregate a = sampleChild();
        SettingsMap s = sampleSettings();
        c.change(a, s);
        build(
            [&] { return NidoraPdfService::buildEnrollmentApplicationPdf(a, sampleReasons(), sampleNurseries(), s); });
        for (const QString& p : c.present) EXPECT_TRUE(texts.contains(p)) << p.toStdString();
        for (const QString& p : c.absent) EXPECT_FALSE(texts.contains(p)) << p.toStdString();
    }
}

TEST_F(DocumentsTest, AttachedFormsAreReturnedByteForByteAndAMissingFileFallsBack) {
    // Only the opening marker looks like a PDF and the last byte is not valid UTF-8, so equality
    // holds only if the service passes the bytes through without parsing or converting them.
    const QByteArray attached = "%PDF-1.4 saját űrlap \x01\x02\xff";
    SettingsMap s = sampleSettings();
    s.insert("tpl_mode_enrollment_clause", "attached_pdf");
    s.insert("tpl_mode_annex5_guide", "attached_pdf");
    // No file yet: the data sheet and the text document.
    EXPECT_EQ(pageCount(runSync(NidoraPdfService::buildEnrollmentApplicationPdf(sampleChild(), {}, {}, s))), 2);
    EXPECT_GE(pageCount(runSync(NidoraPdfService::buildTemplatedDocumentPdf(sampleChild(), {}, s, "annex5_guide"))), 1);
    attach("enrollment_clause", attached);
    attach("annex5_guide", attached);
    EXPECT_EQ(runSync(NidoraPdfService::buildEnrollmentApplicationPdf(sampleChild(), {}, {}, s)), attached);
    EXPECT_EQ(runSync(NidoraPdfService::buildTemplatedDocumentPdf(sampleChild(), {}, s, "annex5_guide")), attached);
    // In attached mode the preview ignores the body it is given, here "x", and returns the saved
    // file for the template id.
    EXPECT_EQ(runSync(NidoraPdfService::buildTemplatePreviewPdf("x", DocumentTemplateMode::AttachedPdf, s,
                                                                "annex5_guide", "")),
              attached);
}

// --- enrollment book ------------------------------------------------------------------------------

TEST_F(DocumentsTest, BookRepeatsItsBandOnEveryPageAndClosesWithTheCount) {
    // 37 entries with three guardians each are enough to pass two pages, so the band is seen on
    // first, middle and last pages.
    const QByteArray bytes = build([&] {
        return NidoraPdfService::buildEnrollmentBookPdf(bookEntries(37, 3), QString("Csillagvirág"), sampleSettings(),
                                                        2025);
    });
    ASSERT_GT(pages, 2);
    for (const QSizeF& s : pageSizes(bytes)) expectSize(s, {842, 595});
    EXPECT_TRUE(texts.contains("A(z) 2025. évi felvételi könyv lezárva: 1 – 37. sorszámig (összesen 37 fő)."));
    // The title, the column heading and the footer are each expected exactly once per page, so a
    // page without its band or with a doubled one fails.
    EXPECT_EQ(texts.count("Felvételi könyv – 2025  (Csillagvirág)"), pages);
    EXPECT_EQ(texts.count("Törvényes képviselők"), pages);
    EXPECT_EQ(texts.count("Felvételi könyv – 2025  •  Debreceni Egyesített Bölcsődei Intézmény"), pages);
    EXPECT_TRUE(texts.contains(QString("1 / %1 oldal").arg(pages)));
    EXPECT_TRUE(texts.contains("Debrecen, ............................................"));
    EXPECT_TRUE(texts.contains("Dr. Fehér Zsófia – intézményvezető / bölcsődevezető aláírása"));
    for (int i = 1; i <= 37; ++i) EXPECT_EQ(texts.count(QString("Gyermek %1 Ősz").arg(i)), 1) << i;
    // One hit per entry shows that the third guardian is neither dropped nor repeated when rows
    // move to a new page.
    EXPECT_EQ(texts.count("Szűts Irén"), 37);
}

TEST_F(DocumentsTest, BookEdgeCases) {
    const struct {
        const char* name;
        int entries;
        std::optional<QString> nursery;
        const char* address;
        const char* director;
        QStringList present;
    } cases[] = {
        {"empty",
         0,
         std::nullopt,
         "4025 Debrecen, Petőfi tér 10.",
         "",
         {"A(z) 2025. évben nincs nyilvántartott gyermek.", "A(z) 2025. évi felvételi könyv lezárva (0 fő).",
          "Törvényes képviselők", "Felvételi könyv – 2025", "intézményvezető / bölcsődevezető aláírása"}},
        {"no postal code",
         1,
         QString(""),
         "Debrecen, Petőfi tér 10.",
         "Igazgató",
         {"Kelt, ............................................", "Felvételi könyv – 2025"}},
        {"nursery name of blanks", 1, QString("  "), "", "", {"Felvételi könyv – 2025  (  )", "1 / 1 oldal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsMap s;
        s.insert("institution_address", c.address);
        s.insert("institution_director", c.director);
        build([&] { return NidoraPdfService::buildEnrollmentBookPdf(bookEntries(c.entries), c.nursery, s, 2025); });
        for (const QString& p : c.present) EXPECT_TRUE(texts.contains(p)) << p.toStdString();
        // No case sets institution_name, so each one must show the placeholder institution.
        EXPECT_TRUE(texts.contains("DEMÓ intézmény"));
    }
}

// --- audit log ------------------------------------------------------------------------------------

TEST_F(DocumentsTest, AuditLogInLocalTimeWithLabelsAndTheHeaderRowOnEveryPage) {
    qputenv("TZ", "Europe/Budapest");
    tzset();
    // The two UTC times cross midnight in opposite seasons. Budapest adds one hour in winter, so
    // this becomes 2026. 01. 01. 00:30, and two in summer, so 2025-06-30 23:30 becomes 2025. 07.
    // 01. 01:30. A timestamp that cannot be parsed is printed unchanged.
    db::AuditLog system = auditRow("2025-12-31T23:30:00.000Z", "BACKUP");
    system.userFullName = "Rendszer";
    system.username = "system";
    system.userRole = "system";
    std::vector<db::AuditLog> rows{auditRow("2025-06-30T23:30:00.000Z", "PRINT"), auditRow("nem idő", "ARCHIVE"),
                                   system};
    QString longDetails;
    // Sixty separate words make a details cell that has to wrap over many lines, yet the log of
    // four rows must still fit on one page.
    for (int i = 0; i < 60; ++i) longDetails += QString("részlet%1 ").arg(i);
    rows.push_back(auditRow("2025-01-02T08:00:00Z", "UPDATE", longDetails));
    writePdf(build([&] { return NidoraPdfService::buildAuditLogPdf(rows, sampleSettings()); }), "long_details.pdf");
    // The rows carry only the roles clerk and system, so "Csak olvasó" is the label shown for
    // system. An action without a label, such as ARCHIVE, is printed by its code.
    for (const char* expected : {"2025. 07. 01. 01:30", "nem idő", "ARCHIVE", "Nyomtatás / PDF", "2026. 01. 01. 00:30",
                                 "Rendszer (system)", "Csak olvasó", "Ügyintéző", "Audit napló – 1 / 1. oldal",
                                 "Készült: 2025. 09. 01. • 4 bejegyzés", "AUDIT NAPLÓ (ESEMÉNYNAPLÓ)"})
        EXPECT_TRUE(texts.contains(expected)) << expected;
    qunsetenv("TZ");
    tzset();

    const QByteArray empty = build([&] { return NidoraPdfService::buildAuditLogPdf({}, {}); });
    EXPECT_TRUE(texts.contains("Készült: 2025. 09. 01. • 0 bejegyzés"));
    // With no rows this string can only be the column heading, so an empty log still prints its
    // header row.
    EXPECT_TRUE(texts.contains("Részletek"));
    expectSize(pageSizes(empty).front(), {842, 595});

    std::vector<db::AuditLog> many;
    // The minutes repeat every 60 rows, so timestamps and ids are not unique. The name count of
    // 3000 below shows that such rows are all kept and that none is lost or doubled at a page
    // break.
    for (int i = 0; i < 3000; ++i)
        many.push_back(auditRow(QString("2025-03-01T10:%1:00Z").arg(i % 60, 2, 10, QChar('0')), "LOGIN"));
    const QByteArray big = build([&] { return NidoraPdfService::buildAuditLogPdf(many, {}); });
    EXPECT_GT(pages, 50);
    EXPECT_EQ(texts.count("Időpont"), pages);
    EXPECT_EQ(texts.count("Kovács Anna (kovacs.anna)"), 3000);
    EXPECT_TRUE(texts.contains(QString("Audit napló – %1 / %1. oldal").arg(pages)));
    EXPECT_EQ(pageCount(big), pages);
}

// --- templated documents --------------------------------------------------------------------------

TEST_F(DocumentsTest, DispatchDecision) {
    enum Body { None, Blanks, Text };
    enum Mode { TextMode, AttachedWithFile, AttachedWithoutFile };
    // These ids have a built-in layout that applies only while no usable body is stored. The list
    // is written out here so that the expectation does not come from the code under test.
    const QStringList fixed{"annex5_income",     "annex6_meals",           "free_care_declaration",
                            "annex9_care_place", "agreement_modification", "agreement_cancellation"};
    QStringList ids;
    for (const DocumentTemplateSpec& spec : DocumentTemplateRegistry::specs()) ids << spec.id;
    // An id the registry does not know goes through the same combinations and ends as generic text
    // unless a file is attached.
    ids << "ismeretlen"
        << "";
    for (const QString& id : ids)
        for (Body body : {None, Blanks, Text})
            for (Mode mode : {TextMode, AttachedWithFile, AttachedWithoutFile}) {
                SCOPED_TRACE((id + QString(" body %1 mode %2").arg(body).arg(mode)).toStdString());
                SettingsMap s;
                if (body == Blanks) s.insert(DocumentTemplateRegistry::bodyKey(id), " \n\t ");
                if (body == Text) s.insert(DocumentTemplateRegistry::bodyKey(id), "Saját szöveg");
                if (mode != TextMode) s.insert(DocumentTemplateRegistry::modeKey(id), "attached_pdf");
                TemplatedDocumentKind expected = TemplatedDocumentKind::GenericText;
                // The order of the branches is the rule: a present file wins over everything, then
                // the declaration keeps its own layout whatever the body, then a fixed form
                // applies if the body is missing or blank. For example, annex6_meals with blanks
                // and no file stays a fixed form, but with text it becomes generic.
                if (mode == AttachedWithFile)
                    expected = TemplatedDocumentKind::AttachedFile;
                else if (id == "agreement_declaration")
                    expected = TemplatedDocumentKind::PhotoVideoDeclaration;
                else if (body != Text && fixed.contains(id))
                    expected = TemplatedDocumentKind::FixedForm;
                EXPECT_EQ(NidoraPdfService::decideTemplatedDocument(s, id, mode == AttachedWithFile), expected);
            }
}

TEST_F(DocumentsTest, TemplatedTextDocumentsAndPreviews) {
    SettingsMap s = sampleSettings();
    build([&] {
        return NidoraPdfService::buildTemplatedDocumentPdf(sampleChild(), sampleNurseries(), s, "enrollment_appendix",
                                                           sampleReasons());
    });
    EXPECT_TRUE(texts.contains("FELVÉTELI KÉRELEM MELLÉKLET"));
    EXPECT_TRUE(texts.contains("Gyermek neve: Kovács Őrs Ürmös (Nyilv. sz.: 37)"));
    EXPECT_TRUE(texts.contains("Nyilv. sz.: 37"));
    EXPECT_FALSE(texts.contains("törvényes képviselő aláírása"));

    // These settings pile up through the rest of the test, but each key names one template, so a
    // body stored for one does not alter another. Here the stored text replaces the fixed form and
    // its placeholder is filled with the nursery's name.
    s.insert("tpl_body_annex6_meals", "Saját {{bolcsode_neve}} szöveg");
    ChildAggregate noNumber = sampleChild();
    noNumber.child.legacyId.reset();
    build([&] { return NidoraPdfService::buildTemplatedDocumentPdf(noNumber, sampleNurseries(), s, "annex6_meals"); });
    EXPECT_TRUE(texts.contains("Saját Csillagvirág Bölcsőde szöveg"));
    EXPECT_TRUE(texts.contains("törvényes képviselő aláírása"));
    // A prefix test is used because an exact lookup would miss the label if it were printed with
    // some other number.
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Nyilv. sz."); }));

    // A blank stored body is no body: the fixed form is laid out.
    s.insert("tpl_body_annex5_income", "   ");
    build([&] { return NidoraPdfService::buildTemplatedDocumentPdf(sampleChild(), {}, s, "annex5_income"); });
    EXPECT_TRUE(texts.contains("JÖVEDELEMNYILATKOZAT A SZEMÉLYI TÉRÍTÉSI DÍJ MEGÁLLAPÍTÁSÁHOZ"));
    // A stored photo/video body is still laid out as the declaration, never as a text document.
    s.insert("tpl_body_agreement_declaration", "Saját nyilatkozat");
    build([&] { return NidoraPdfService::buildTemplatedDocumentPdf(sampleChild(), {}, s, "agreement_declaration"); });
    EXPECT_TRUE(texts.contains("Saját nyilatkozat"));
    EXPECT_TRUE(texts.contains("N y i l a t k o z a t"));
    EXPECT_EQ(pages, 2);
    build([&] { return NidoraPdfService::buildAgreementPdf(sampleChild(), {}, s); });
    EXPECT_TRUE(texts.contains("szociális szolgáltatás igénybevételéről"));

    const QByteArray guide = build([&] {
        // A preview takes no child, so a sample register number appears instead of a real one. The
        // title of blanks falls back to the template's own, while the padded title in the next
        // preview is trimmed and used.
        return NidoraPdfService::buildTemplatePreviewPdf(DocumentTemplateRegistry::byId("annex5_guide").defaultBody,
                                                         DocumentTemplateMode::Text, s, "annex5_guide", "  ");
    });
    EXPECT_TRUE(texts.contains("Nyilv. sz.: MINTA-101"));
    EXPECT_TRUE(texts.contains("Tájékoztató a jövedelemnyilatkozat kitöltéséhez"));
    EXPECT_FALSE(texts.contains("törvényes képviselő aláírása"));
    writePdf(guide, "annex5_guide.pdf");
    const QByteArray preview = build([&] {
        return NidoraPdfService::buildTemplatePreviewPdf(
            DocumentTemplateRegistry::byId("agreement_modification").defaultBody, DocumentTemplateMode::Text, s,
            "agreement_modification", " Saját cím ");
    });
    EXPECT_TRUE(texts.contains("Saját cím"));
    EXPECT_TRUE(texts.contains("Összesen fizetendő: 556,26 Ft/fő/nap"));
    EXPECT_TRUE(texts.contains("Kelt: ...................., 2025. 09. 01."));
    writePdf(preview, "preview.pdf");
}
