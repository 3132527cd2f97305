/*
 * Checks the document template registry in three areas: the fixed specs with their overrides from
 * the settings, the storage of attached PDFs, and the extraction of text from DOCX files. The
 * storage tests point the data root at a temporary directory and reset the registry's static
 * hooks, because that state outlives a single test. The DOCX tests build their archives in memory
 * with libzip. Expected failures are compared by the message of the AppError.
 */
#include "core/templates/document_template_registry.h"
#include "core/utils/app_error.h"
#include "core/utils/document_environment.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

#include <csignal>
#include <sys/resource.h>

using namespace nidora;
using namespace nidora::test;

namespace {

using Registry = DocumentTemplateRegistry;

SettingsMap settingsOf(std::initializer_list<std::pair<QString, QString>> entries) {
    SettingsMap s;
    for (const auto& [k, v] : entries) s.insert(k, v);
    return s;
}

// Turns an expected AppError into its message. An empty string means that the action went through,
// so a match with a message also proves that it failed. Other exceptions pass through and fail the
// test.
QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& e) {
        return e.message();
    }
    return {};
}

// The hooks are static members of the registry, so they are cleared before and after each test: a
// lambda left behind would refer to locals of a finished test.
class RegistryStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        DocumentEnvironment::setDataRoot(data.path());
        clearHooks();
    }
    void TearDown() override {
        DocumentEnvironment::setDataRoot({});
        clearHooks();
    }
    static void clearHooks() {
        Registry::remoteLoadAttachedPdf = {};
        Registry::remoteSaveAttachedPdf = {};
        Registry::remoteDeleteAttachedPdf = {};
    }
    QString templatesDir() const { return data.filePath("templates"); }
    QTemporaryDir data;
};

// A DOCX archive holding word/document.xml (unless `xml` is none) and a second part.
QByteArray docx(const std::optional<QByteArray>& xml) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Takes an extra reference. zip_close gives up the archive's own one, and without this the
    // finished bytes would be gone before they are read.
    zip_source_keep(out);
    zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    auto add = [&](const char* name, const QByteArray& bytes) {
        // libzip reads the data only at zip_close, so each part gets a copy that lives until then.
        // The flag 1 hands the copy over to libzip, which releases it with free, hence malloc. The
        // extra byte avoids a request for zero bytes.
        auto* copy = static_cast<char*>(malloc(std::size_t(bytes.size()) + 1));
        memcpy(copy, bytes.constData(), std::size_t(bytes.size()));
        zip_source_t* s = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), 1);
        zip_file_add(archive, name, s, ZIP_FL_OVERWRITE);
    };
    add("[Content_Types].xml", "<Types/>");
    if (xml) add("word/document.xml", *xml);
    zip_close(archive);
    // The length is the position after seeking to the end; the source is then rewound so that the
    // read starts at byte 0.
    zip_source_open(out);
    zip_source_seek(out, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(out);
    zip_source_seek(out, 0, SEEK_SET);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    zip_source_read(out, bytes.data(), zip_uint64_t(size));
    zip_source_close(out);
    // Drops the reference kept above, which releases the buffer.
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

// Declares the w prefix that the bodies use. The body goes in unescaped, so tests can pass markup
// and broken bytes.
QByteArray wordXml(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>";
}

} // namespace

// --- the thirteen specs and the overrides ---------------------------------------------------------

TEST(DocumentTemplateRegistryTest, ThirteenSpecsInTheirFixedOrder) {
    const QStringList ids{"enrollment_clause",      "enrollment_appendix",   "agreement_main",
                          "agreement_pages_36",     "agreement_declaration", "agreement_modification",
                          "agreement_cancellation", "annex5_income",         "annex5_guide",
                          "annex6_meals",           "annex6_guide",          "free_care_declaration",
                          "annex9_care_place"};
    const auto& specs = Registry::specs();
    ASSERT_EQ(specs.size(), 13u);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(ids[qsizetype(i)].toStdString());
        EXPECT_EQ(specs[i].id, ids[qsizetype(i)]);
        // Embedded are the first and third specs, enrollment_clause and agreement_main, and no
        // others.
        EXPECT_EQ(specs[i].embedded, i == 0 || i == 2);
        EXPECT_FALSE(specs[i].defaultBody.trimmed().isEmpty());
    }
    EXPECT_EQ(specs[4].heading, "N y i l a t k o z a t");
    EXPECT_EQ(specs[0].title, "Felvételi kérelem – záradék / nyilatkozat");
    EXPECT_EQ(specs[12].group, "Mellékletek és nyilatkozatok");
    // An unknown id falls back to the first spec, and since ids are case-sensitive
    // "Agreement_main" is unknown too. The storage calls refuse such ids instead.
    EXPECT_EQ(Registry::byId("").id, "enrollment_clause");
    EXPECT_EQ(Registry::byId("Agreement_main").id, "enrollment_clause");
    EXPECT_EQ(Registry::byId("annex6_guide").id, "annex6_guide");
    EXPECT_EQ(Registry::attachedNameKey("annex5_income"), "tpl_attached_name_annex5_income");
}

TEST(DocumentTemplateRegistryTest, StoredOverridesAndTheirFallbacks) {
    const QString id = "annex6_meals";
    const QString heading = Registry::byId(id).heading;
    const QString body = Registry::byId(id).defaultBody;
    // The same text is stored under all four keys, so each row shows how the getters differ. Blank
    // text counts as absent. Otherwise title and file name are trimmed, the body is kept as
    // stored, and the mode needs an exact match, so "attached_pdf " with a blank behind it still
    // means Text.
    const struct {
        const char* key;
        const char* stored; // nullptr: missing
        QString title, body;
        DocumentTemplateMode mode;
        std::optional<QString> attachedName;
    } cases[] = {
        {"missing", nullptr, heading, body, DocumentTemplateMode::Text, std::nullopt},
        {"blanks", "   ", heading, body, DocumentTemplateMode::Text, std::nullopt},
        {"padded word", "  szó  ", "szó", "  szó  ", DocumentTemplateMode::Text, "szó"},
        {"line break and blanks", "\n  ", heading, body, DocumentTemplateMode::Text, std::nullopt},
        {"empty", "", heading, body, DocumentTemplateMode::Text, std::nullopt},
        {"exact mode", "attached_pdf", "attached_pdf", "attached_pdf", DocumentTemplateMode::AttachedPdf,
         "attached_pdf"},
        {"capital mode", "ATTACHED_PDF", "ATTACHED_PDF", "ATTACHED_PDF", DocumentTemplateMode::Text, "ATTACHED_PDF"},
        {"mode with blank", "attached_pdf ", "attached_pdf", "attached_pdf ", DocumentTemplateMode::Text,
         "attached_pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SettingsMap s;
        if (c.stored)
            for (const QString& key :
                 {Registry::titleKey(id), Registry::bodyKey(id), Registry::modeKey(id), Registry::attachedNameKey(id)})
                s.insert(key, c.stored);
        EXPECT_EQ(Registry::getTitle(s, id), c.title);
        EXPECT_EQ(Registry::getBody(s, id), c.body);
        EXPECT_EQ(Registry::getMode(s, id), c.mode);
        EXPECT_EQ(Registry::getAttachedFileName(s, id), c.attachedName);
    }
}

// --- attached files --------------------------------------------------------------------------------

TEST_F(RegistryStorageTest, LocalFilesAreSavedReplacedLoadedAndDeleted) {
    const QString id = "annex5_income";
    EXPECT_EQ(Registry::resolveAttachedPdfFile(id), QDir(templatesDir()).filePath("annex5_income.pdf"));
    EXPECT_FALSE(runSync(Registry::loadAttachedPdfBytes(id)).has_value());
    runSync(Registry::saveAttachedPdfBytes(id, "%PDF-1 első"));
    runSync(Registry::saveAttachedPdfBytes(id, "%PDF-1 második"));
    EXPECT_EQ(runSync(Registry::loadAttachedPdfBytes(id)), QByteArray("%PDF-1 második"));
    EXPECT_EQ(QDir(templatesDir()).entryList(QDir::Files), QStringList{"annex5_income.pdf"}); // no temp file left
    runSync(Registry::deleteAttachedPdf(id));
    runSync(Registry::deleteAttachedPdf(id)); // nothing to delete is no failure
    EXPECT_FALSE(runSync(Registry::loadAttachedPdfBytes(id)).has_value());
}

TEST_F(RegistryStorageTest, AnInterruptedSaveKeepsTheOldFile) {
    const QString id = "annex6_meals";
    runSync(Registry::saveAttachedPdfBytes(id, "%PDF-1 régi"));
    // A file-size limit makes the write fail part-way, as a full disk would.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit; the hard limit stays, so the old value can be set again. 4096
    // bytes is far below the 200000 to be saved.
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString failure = failureOf([&] { runSync(Registry::saveAttachedPdfBytes(id, QByteArray(200000, 'x'))); });
    // Limit and handler apply to the whole process, so they are put back before the checks and
    // cannot disturb later writes.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(failure.startsWith("A csatolt PDF nem menthető (annex6_meals.pdf)")) << failure.toStdString();
    EXPECT_EQ(runSync(Registry::loadAttachedPdfBytes(id)), QByteArray("%PDF-1 régi"));
    EXPECT_EQ(QDir(templatesDir()).entryList(QDir::Files), QStringList{"annex6_meals.pdf"});
}

TEST_F(RegistryStorageTest, SetHooksDecideAloneAndTheLocalFileIsIgnored) {
    const QString id = "annex9_care_place";
    // No hook is set yet, so this creates the local file that the later calls must leave alone.
    runSync(Registry::saveAttachedPdfBytes(id, "helyi"));
    QStringList calls;
    Registry::remoteLoadAttachedPdf = [&](QString tid) -> QCoro::Task<std::optional<QByteArray>> {
        calls << "load " + tid;
        co_return std::nullopt;
    };
    Registry::remoteSaveAttachedPdf = [&](QString tid, QByteArray bytes) -> QCoro::Task<void> {
        calls << "save " + tid + " " + QString::fromUtf8(bytes);
        co_return;
    };
    Registry::remoteDeleteAttachedPdf = [&](QString tid) -> QCoro::Task<void> {
        calls << "delete " + tid;
        co_return;
    };
    // The hook's empty answer is final, with no fallback to the local "helyi".
    EXPECT_FALSE(runSync(Registry::loadAttachedPdfBytes(id)).has_value()); // the main machine has none
    runSync(Registry::saveAttachedPdfBytes(id, "távoli"));
    runSync(Registry::deleteAttachedPdf(id));
    EXPECT_EQ(calls, (QStringList{"load " + id, "save " + id + " távoli", "delete " + id}));
    // Opened directly, since a load through the registry would go to the hook. The old content
    // shows that neither the remote save nor the remote delete touched the file.
    QFile local(*Registry::resolveAttachedPdfFile(id));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), QByteArray("helyi"));
}

TEST_F(RegistryStorageTest, UnknownIdsReachNoPathAndNoHook) {
    int hookCalls = 0;
    Registry::remoteLoadAttachedPdf = [&](QString) -> QCoro::Task<std::optional<QByteArray>> {
        ++hookCalls;
        co_return QByteArray("x");
    };
    Registry::remoteSaveAttachedPdf = [&](QString, QByteArray) -> QCoro::Task<void> {
        ++hookCalls;
        co_return;
    };
    for (const QString id : {"../../etc/passwd", "", "Annex5_income", "annex5_income.pdf", "a/b", "x?y=1"}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(Registry::resolveAttachedPdfFile(id).has_value());
        EXPECT_FALSE(runSync(Registry::loadAttachedPdfBytes(id)).has_value());
        EXPECT_EQ(failureOf([&] { runSync(Registry::saveAttachedPdfBytes(id, "x")); }), "Ismeretlen sablonazonosító.");
        // The first id is loaded and saved with hooks set, and what follows runs without them, so
        // refusal is checked on the remote and the local route.
        clearHooks();
        EXPECT_EQ(failureOf([&] { runSync(Registry::deleteAttachedPdf(id)); }), "Ismeretlen sablonazonosító.");
    }
    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(QDir(data.path()).entryList(QDir::Files).isEmpty());
}

// --- DOCX text ------------------------------------------------------------------------------------

TEST(DocxTextTest, ParagraphsTabsAndBreaksInsideRuns) {
    // Paragraphs are joined by line breaks, so an empty one leaves a blank line. A w:tab in a run
    // becomes four spaces and a w:br a newline, while a w:tab under w:pPr only defines a stop and
    // gives no text. Blanks around the whole result are removed.
    const struct {
        const char* name;
        QByteArray body;
        QString text;
    } cases[] = {
        {"empty paragraph between two",
         "<w:p><w:r><w:t>Első</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>Második</w:t></w:r></w:p>", "Első\n\nMásodik"},
        {"run, tab, run", "<w:p><w:r><w:t>Név:</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>Érték</w:t></w:r></w:p>",
         "Név:    Érték"},
        {"tab stops are no tabs",
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:leader=\"dot\" w:pos=\"9000\"/></w:tabs></w:pPr>"
         "<w:r><w:t>Aláírás</w:t></w:r></w:p>",
         "Aláírás"},
        {"break inside a run", "<w:p><w:r><w:t>egy</w:t><w:br/><w:t>kettő</w:t></w:r></w:p>", "egy\nkettő"},
        {"table cells and outer blanks",
         "<w:p/><w:tbl><w:tr><w:tc><w:p><w:r><w:t xml:space=\"preserve\"> ŐŰ </w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
         "ŐŰ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Registry::extractTextFromDocx(docx(wordXml(c.body))), c.text);
    }
}

TEST(DocxTextTest, BadInputsFailWithAClearMessage) {
    // The letters alone reach the cap and the tags push the part over it. Such a run compresses
    // well, so the limit has to apply to the unpacked part and not to the archive.
    const QByteArray huge =
        wordXml("<w:p><w:r><w:t>" + QByteArray(Registry::kMaxDocumentXmlBytes, 'a') + "</w:t></w:r></w:p>");
    // The first input starts with PK, which is not enough to be an archive. The bytes 0xff and
    // 0xfe never occur in UTF-8, so that part is reported like broken XML.
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"not a zip", "PK nem igazi", "Érvénytelen .docx fájl (nem ZIP-archívum)."},
        {"empty", QByteArray(), "Érvénytelen .docx fájl (nem ZIP-archívum)."},
        {"no document part", docx(std::nullopt), "Érvénytelen .docx fájl (hiányzik a word/document.xml)."},
        {"bad xml", docx(QByteArray("<w:document><w:p>")), "Érvénytelen .docx fájl (hibás word/document.xml)."},
        {"bad utf-8", docx(wordXml("<w:p><w:r><w:t>\xff\xfe</w:t></w:r></w:p>")),
         "Érvénytelen .docx fájl (hibás word/document.xml)."},
        {"over the cap", docx(huge), "Érvénytelen .docx fájl (a word/document.xml túl nagy)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { Registry::extractTextFromDocx(c.bytes); }), c.message);
    }
}

// The XML takes only about 228 kB: 20000 tag pairs of 11 bytes plus 8000 letters. If every open
// paragraph collected the text again, the output would reach 20000 times 8000, or 160 million
// characters. The input is refused with the message used for an oversized part.
TEST(DocxTextTest, DeeplyNestedParagraphsCannotMultiplyTheText) {
    QByteArray nested;
    for (int i = 0; i < 20000; ++i) nested += "<w:p>";
    nested += "<w:r><w:t>" + QByteArray(8000, 'x') + "</w:t></w:r>";
    for (int i = 0; i < 20000; ++i) nested += "</w:p>";
    EXPECT_EQ(failureOf([&] { Registry::extractTextFromDocx(docx(wordXml(nested))); }),
              "Érvénytelen .docx fájl (a word/document.xml túl nagy).");
}
