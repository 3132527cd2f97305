/*
 * The tests drive the template editor tab inside a mounted settings screen and compare what its
 * widgets show with the stored settings, the audit log and the files on disk. A test may seed
 * settings first, then calls open(), which waits for the first fill; after that it types, clicks
 * or starts the tab's coroutines directly. Results arrive asynchronously, so settled() waits for
 * the shared settings and waitForSnackbar() for the closing message before anything is checked.
 * File dialogs are answered from chosenFile, which has to be set before the action that opens one.
 */
#include "core/templates/document_template_registry.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/segmented_selector.h"
#include "features/settings/tabs/template_editor_tab.h"
#include "settings_fixture.h"
#include "support/recording_document_services.h"
#include "support/ui/widget_input.h"

#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

using namespace nidora;
using namespace nidora::test;

namespace {

// The template the tab is expected to select by itself on opening; the tests rely on that and edit
// it without clicking its row first.
const QString kMain = QStringLiteral("agreement_main");

class TemplateEditorTest : public SettingsFixture {
protected:
    // Removed with its contents when the fixture is destroyed, so the paths from makeFile() hold
    // for one test only.
    QTemporaryDir files;
    std::optional<QString> chosenFile; // what the open-file dialog answers
    QStringList chooserTitles;

    void SetUp() override {
        SettingsFixture::SetUp();
        // The replacement reads chosenFile when it is called, not when it is installed, so a test
        // can change the answer between two imports. It captures the fixture and must not be
        // called after the test has ended.
        OpenFileChooser::setForTesting(
            [this](QWidget*, QString title, QStringList extensions) -> QCoro::Task<std::optional<QString>> {
                // Title and filter go into one string, such as "Title [docx,txt,md]", so one
                // comparison covers both.
                chooserTitles << title + " [" + extensions.join(',') + "]";
                co_return chosenFile;
            });
    }

    TemplateEditorTab* open() {
        mount(SettingsScreen::Templates);
        auto* tab = qobject_cast<TemplateEditorTab*>(screen->tabWidget(SettingsScreen::Templates));
        EXPECT_NE(tab, nullptr);
        // Loaded settings alone are not enough: the heading must also be filled, or a test could
        // read an empty editor or type before the first fill.
        EXPECT_TRUE(waitUntil([&] { return state->appSettings().hasValue() && heading()->text().size() > 0; }));
        return tab;
    }
    QLineEdit* heading() const { return find<QLineEdit>(QStringLiteral("templateHeading")); }
    QPlainTextEdit* body() const { return find<QPlainTextEdit>(QStringLiteral("templateBody")); }
    QString label(const QString& name) const { return find<QLabel>(name)->text(); }

    // Writes a setting and bumps the tick as another screen would, then waits for the re-read.
    void saveElsewhere(const QString& key, const QString& value) {
        // The write comes before the tick, because the tick triggers the re-read and that has to
        // find the new value.
        setSetting(key, value);
        state->dataRefreshTick().bump();
        settled(key, value);
    }

    // Returns the full path. The file is closed when the local QFile goes out of scope, so its
    // bytes are written out before the caller uses it.
    QString makeFile(const QString& name, const QByteArray& bytes, qint64 size = -1) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // A size beyond the written bytes extends the file without building the content in memory:
        // four bytes of "%PDF" can become a file just over the cap. The default of -1 keeps the
        // length as written.
        if (size >= 0) f.resize(size);
        return f.fileName();
    }
    // Waits until the shared settings hold `value` under `key` and no read is due.
    void settled(const QString& key, const QString& value) {
        // An ASSERT in a helper leaves only the helper. After a timeout the failure is recorded,
        // but the calling test goes on.
        ASSERT_TRUE(waitUntil([&] {
            const auto& s = state->appSettings().value();
            return s && s->value(key) == value && !state->appSettings().isLoading();
        }));
    }
    // Waits for the message, then closes it so that the next one shows at once.
    void waitForSnackbar(const QString& text) {
        // The text must match in full. A test that knows only the start of a message has to do its
        // own waiting.
        EXPECT_TRUE(waitUntil([&] { return snackbar() == text; })) << snackbar().toStdString();
        SnackbarHost::of(screen.get())->dismiss();
    }
};

} // namespace

// The first half saves foreign keys and expects the typed text to stay; the second half saves the
// template's own keys and expects it to be replaced.
TEST_F(TemplateEditorTest, TypingSurvivesAnUnrelatedTickAndAStoredChangeRefills) {
    TemplateEditorTab* tab = open();
    const DocumentTemplateSpec& spec = DocumentTemplateRegistry::byId(kMain);
    EXPECT_EQ(tab->selectedId(), kMain);
    EXPECT_EQ(label("templateEditorTitle"), spec.title);
    EXPECT_EQ(heading()->text(), spec.heading);
    EXPECT_EQ(body()->toPlainText(), spec.defaultBody);

    heading()->setText(QStringLiteral("Saját címsor"));
    body()->setPlainText(QStringLiteral("félig írt szöveg"));
    // Segment 0 is text and segment 1 the attached PDF. The click changes the mode in the editor
    // only; nothing is saved here.
    find<SegmentedSelector>(QStringLiteral("templateModeSelector"))->segment(1)->click();
    ASSERT_EQ(tab->mode(), DocumentTemplateMode::AttachedPdf);

    // Saves of other keys, also another template's: nothing typed is lost, the chosen mode stays.
    saveElsewhere(QStringLiteral("institution_name"), QStringLiteral("Napsugár Bölcsőde"));
    saveElsewhere(DocumentTemplateRegistry::bodyKey(QStringLiteral("annex5_guide")), QStringLiteral("Más sablon"));
    EXPECT_EQ(heading()->text(), QStringLiteral("Saját címsor"));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("félig írt szöveg"));
    EXPECT_EQ(tab->mode(), DocumentTemplateMode::AttachedPdf);

    // A change of any of the selected template's four stored values refills.
    const struct {
        const char* name;
        QString key;
        QString value;
    } cases[] = {{"heading", DocumentTemplateRegistry::titleKey(kMain), QStringLiteral("Tárolt címsor")},
                 {"body", DocumentTemplateRegistry::bodyKey(kMain), QStringLiteral("Tárolt szöveg")},
                 {"mode", DocumentTemplateRegistry::modeKey(kMain), QStringLiteral("text")},
                 {"attached name", DocumentTemplateRegistry::attachedNameKey(kMain), QStringLiteral("a.pdf")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Typed anew in every round: if a save caused no refill, the heading would still read
        // "gépelt" and the check below would fail.
        heading()->setText(QStringLiteral("gépelt"));
        saveElsewhere(c.key, c.value);
        EXPECT_EQ(heading()->text(), QStringLiteral("Tárolt címsor"));
        EXPECT_EQ(body()->toPlainText(), c.key == cases[0].key ? spec.defaultBody : QStringLiteral("Tárolt szöveg"));
    }
    // The test puts no a.pdf in place, so the name shown comes from the setting alone and not from
    // a file.
    EXPECT_EQ(tab->attachedName(), std::optional<QString>(QStringLiteral("a.pdf")));
}

TEST_F(TemplateEditorTest, SelectionRefillsSavingStoresAndTheListFollows) {
    const QString guide = QStringLiteral("annex5_guide");
    // Seeded before open(), so the first read already contains both values and no tick is needed.
    setSetting(DocumentTemplateRegistry::bodyKey(guide), QStringLiteral("Tájékoztató szövege"));
    setSetting(DocumentTemplateRegistry::modeKey(QStringLiteral("annex6_guide")), QStringLiteral("attached_pdf"));
    TemplateEditorTab* tab = open();
    const ColorScheme& colors = AppTheme::light().colors();
    // The part names repeat in each row, so the search starts from the row's own widget. The
    // lookup is repeated on each call, which lets the wait at the end of the test see the current
    // label.
    const auto row = [&](const QString& id, const char* part) {
        return find<QWidget>(QStringLiteral("templateRow_") + id)->findChild<QLabel*>(QLatin1String(part));
    };
    // One row for each look: a stored body gives the primary colour, an attached PDF the error
    // colour and a fixed subtitle in place of the group, and a template with nothing stored the
    // muted colour.
    const struct {
        QString id;
        QString subtitle;
        QColor icon;
    } rows[] = {{guide, DocumentTemplateRegistry::byId(guide).group, colors.primary},
                {QStringLiteral("annex6_guide"), QStringLiteral("Csatolt PDF"), colors.error},
                {kMain, DocumentTemplateRegistry::byId(kMain).group, colors.onSurfaceVariant}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_EQ(row(r.id, "templateRowSubtitle")->text(), r.subtitle);
        EXPECT_EQ(row(r.id, "templateRowIcon")->property("iconColor").value<QColor>(), r.icon);
    }

    // Unsaved text of the previous template is dropped by a selection.
    body()->setPlainText(QStringLiteral("eldobott"));
    click(find<QWidget>(QStringLiteral("templateRow_") + guide));
    EXPECT_EQ(tab->selectedId(), guide);
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("Tájékoztató szövege"));
    EXPECT_EQ(label("templateEditorTitle"), DocumentTemplateRegistry::byId(guide).title);
    click(find<QWidget>(QStringLiteral("templateRow_") + kMain));
    // Coming back shows the default and not "eldobott", so the dropped text was not kept aside for
    // the template either.
    EXPECT_EQ(body()->toPlainText(), DocumentTemplateRegistry::byId(kMain).defaultBody);

    // A blank heading and a body of spaces are stored as typed; the defaults then show.
    heading()->setText(QStringLiteral("   "));
    body()->setPlainText(QStringLiteral("  "));
    // Counted before the save, so the later check proves that exactly one entry was added,
    // whatever the log held before.
    const std::size_t entries = audit().size();
    find<QPushButton>(QStringLiteral("templateSaveButton"))->click();
    waitForSnackbar(QStringLiteral("Sablon mentve."));
    const SettingsMap stored = settings();
    // The fallback "x" tells a missing key from a stored empty string: a missing key would give
    // "x" and fail. The three spaces of the heading end up as an empty string, while the two
    // spaces of the body are kept.
    EXPECT_EQ(stored.value(DocumentTemplateRegistry::titleKey(kMain), "x"), QString());
    EXPECT_EQ(stored.value(DocumentTemplateRegistry::bodyKey(kMain)), QStringLiteral("  "));
    EXPECT_EQ(stored.value(DocumentTemplateRegistry::modeKey(kMain)), QStringLiteral("text"));
    const auto log = audit();
    // An ASSERT, because front() on an empty log would be undefined. The new entry is expected at
    // the front, so the log is read newest first.
    ASSERT_EQ(log.size(), entries + 1);
    EXPECT_EQ(log.front().action, QStringLiteral("SETTINGS_UPDATE"));
    EXPECT_EQ(log.front().details, QStringLiteral("Sablon módosítva és mentve"));
    EXPECT_EQ(log.front().entityType, QStringLiteral("template"));
    EXPECT_EQ(log.front().entityId, std::optional<QString>(kMain));
    EXPECT_EQ(log.front().entityLabel, DocumentTemplateRegistry::byId(kMain).title);
    // The field still holds the typed spaces until the refill after the save, hence the wait. The
    // blank values stay stored; only the display falls back to the defaults.
    EXPECT_TRUE(waitUntil([&] { return heading()->text() == DocumentTemplateRegistry::byId(kMain).heading; }));
    EXPECT_EQ(body()->toPlainText(), DocumentTemplateRegistry::byId(kMain).defaultBody);

    // A reset stores the default texts themselves: the icon turns to the primary colour.
    startDetached(tab->resetToDefault());
    // The reset waits for the user's answer, so it was started detached; awaiting it here would
    // keep the test from ever pressing the button.
    QDialog* confirm = waitForDialog(QStringLiteral("resetTemplateDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(labelTexts(confirm).contains(QStringLiteral("Visszaállítod a(z) \"") +
                                             DocumentTemplateRegistry::byId(kMain).title +
                                             QStringLiteral("\" sablont az alapértelmezett szövegre?")));
    clickDialogButton(confirm, QStringLiteral("resetButton"));
    // The stored body was two spaces until now, so a match can only come from the reset. The list
    // follows later, with the re-read, and gets its own wait.
    ASSERT_TRUE(waitUntil([&] {
        return settings().value(DocumentTemplateRegistry::bodyKey(kMain)) ==
               DocumentTemplateRegistry::byId(kMain).defaultBody;
    }));
    EXPECT_TRUE(waitUntil(
        [&] { return row(kMain, "templateRowIcon")->property("iconColor").value<QColor>() == colors.primary; }));
}

// The chip has two ways to insert: at the end while the body has never had focus, and at the
// cursor, replacing the selection, once it has.
TEST_F(TemplateEditorTest, PlaceholderChipAppendsUntilTheBodyWasFocused) {
    open();
    const QString start = body()->toPlainText();
    auto* chip = find<QPushButton>(QStringLiteral("placeholderChip_gyermek_neve"));
    ASSERT_NE(chip, nullptr);
    chip->click();
    EXPECT_EQ(body()->toPlainText(), start + QStringLiteral("{{gyermek_neve}}"));

    body()->setPlainText(QStringLiteral("Név: XYZ."));
    // The event is sent directly, because real keyboard focus depends on the window system and on
    // the window being active.
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(body(), &focus);
    QTextCursor cursor = body()->textCursor();
    // "Név: " takes positions 0 to 4, so the range from 5 to 8 selects just "XYZ" and leaves the
    // full stop outside.
    cursor.setPosition(5);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    body()->setTextCursor(cursor);
    chip->click();
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("Név: {{gyermek_neve}}."));
    // The placeholder is 16 characters long with its braces, so the cursor goes from 5 to 5 + 16 =
    // 21, between the inserted text and the full stop.
    EXPECT_EQ(body()->textCursor().position(), 21);
}

TEST_F(TemplateEditorTest, ChosenFilesAreCappedAndReadOrRefused) {
    TemplateEditorTab* tab = open();
    const qint64 cap = TemplateEditorTab::kMaxChosenFileBytes;
    const QString tooLarge = QStringLiteral("A fájl túl nagy (legfeljebb 20 MB).");
    const QString original = body()->toPlainText();
    // The first row has an invalid byte after the BOM, which must come out as U+FFFD instead of
    // failing the import. Its literal is split after the BOM, since a hex escape would otherwise
    // swallow the "E" of the next word. The two oversized files are one byte over the cap.
    const struct {
        const char* name;
        QString file;
        bool pdf;
        // Compared as a prefix: the docx row gives only the fixed start of the message, because
        // the reason after it is not pinned down.
        QString snackbar;
        QString body; // after the import; empty: unchanged
    } cases[] = {
        {"text, BOM dropped",
         makeFile("szöveg.txt", "\xEF\xBB\xBF"
                                "Első sor\n\xFF"),
         false, QStringLiteral("Szöveg betöltve innen: szöveg.txt. Kattints a Mentés gombra a rögzítéshez."),
         QStringLiteral("Első sor\n\uFFFD")},
        {"text over the cap",
         makeFile("nagy.txt", "a", cap + 1),
         false,
         QStringLiteral("Hiba a fájl beolvasásakor: ") + tooLarge,
         {}},
        {"docx without its document part",
         makeFile("ures.docx", "PK\x05\x06" + QByteArray(18, '\0')),
         false,
         QStringLiteral("Hiba a fájl beolvasásakor: "),
         {}},
        {"pdf over the cap",
         makeFile("nagy.pdf", "%PDF", cap + 1),
         true,
         QStringLiteral("Hiba a PDF csatolásakor: ") + tooLarge,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back each round, so that a refused file can be checked against a known text and not
        // against the import of an earlier row.
        body()->setPlainText(original);
        chosenFile = c.file;
        startDetached(c.pdf ? tab->attachPdfFile() : tab->importTextFile());
        ASSERT_TRUE(waitUntil([&] { return snackbar().startsWith(c.snackbar); })) << snackbar().toStdString();
        EXPECT_EQ(body()->toPlainText(), c.body.isEmpty() ? original : c.body);
        // Needed between rows: the message of the oversized text file also begins with the prefix
        // the docx row waits for, so if left open it would end that wait too early.
        SnackbarHost::of(screen.get())->dismiss();
    }
    // Nothing of the refused PDF was written.
    EXPECT_FALSE(QFile::exists(*DocumentTemplateRegistry::resolveAttachedPdfFile(kMain)));
    // Tests for the key itself, so even an empty name written by the refused attach would fail.
    EXPECT_FALSE(settings().contains(DocumentTemplateRegistry::attachedNameKey(kMain)));
    EXPECT_EQ(tab->mode(), DocumentTemplateMode::Text);
    // Exactly at the cap is read.
    EXPECT_EQ(TemplateEditorTab::readChosenFile(makeFile("pont.pdf", "%PDF", cap)).size(), cap);
    // Both titles were recorded by the replacement dialog, which shows that the text import and
    // the PDF attach each offer their own extensions.
    EXPECT_TRUE(
        chooserTitles.contains(QStringLiteral("Szöveg betöltése Word (.docx) vagy .txt fájlból [docx,txt,md]")));
    EXPECT_TRUE(chooserTitles.contains(QStringLiteral("Hivatalos PDF nyomtatvány csatolása [pdf]")));
}

// Follows one template through the whole cycle: attach, preview, back to text, save, PDF mode
// again, remove. Each step builds on the state the one before it left.
TEST_F(TemplateEditorTest, AttachSwitchBackAndRemove) {
    TemplateEditorTab* tab = open();
    // Shared with the state, so the test can read the recorded calls afterwards. It is set before
    // the first preview, so both previews are recorded here.
    auto documents = std::make_shared<RecordingDocumentServices>();
    state->setDocumentServices(documents);
    const QString stored = *DocumentTemplateRegistry::resolveAttachedPdfFile(kMain);
    const QByteArray pdf = "%PDF-1.4 hivatalos";
    // The name has an accent, a space and an upper-case extension, and must come back unchanged in
    // the message, the setting, the audit entry and the label.
    chosenFile = makeFile("Hivatalos Űrlap.PDF", pdf);
    body()->setPlainText(QStringLiteral("félkész szöveg"));
    const std::size_t entries = audit().size();
    startDetached(tab->attachPdfFile());
    waitForSnackbar(QStringLiteral("PDF csatolva és aktiválva: Hivatalos Űrlap.PDF"));
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);
    file.close();
    EXPECT_EQ(settings().value(DocumentTemplateRegistry::attachedNameKey(kMain)),
              QStringLiteral("Hivatalos Űrlap.PDF"));
    EXPECT_EQ(settings().value(DocumentTemplateRegistry::modeKey(kMain)), QStringLiteral("attached_pdf"));
    EXPECT_EQ(audit().size(), entries + 1);
    EXPECT_EQ(audit().front().details, QStringLiteral("PDF csatolva: Hivatalos Űrlap.PDF"));
    // settings() and the shared settings are separate reads. The tab's mode and labels are checked
    // only after the shared ones have caught up.
    settled(DocumentTemplateRegistry::modeKey(kMain), QStringLiteral("attached_pdf"));
    EXPECT_EQ(tab->mode(), DocumentTemplateMode::AttachedPdf);
    EXPECT_EQ(label("attachedPdfName"), QStringLiteral("Csatolt PDF fájl: Hivatalos Űrlap.PDF"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("attachPdfButton"))->text(), QStringLiteral("PDF cseréje"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("removeAttachedButton"))->isVisible());

    find<QPushButton>(QStringLiteral("previewAttachedButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !documents->calls.isEmpty(); }));
    EXPECT_EQ(documents->previews.last(),
              QStringLiteral("Hivatalos Űrlap.PDF | Csatolt PDF – ") + DocumentTemplateRegistry::byId(kMain).title);
    // Only the start is compared, since the rest of the recorded call is not fixed by the test.
    EXPECT_TRUE(documents->calls.last().startsWith(QStringLiteral("preview agreement_main attached ")));

    // Back to text and saved: mode "text", the file and its name stay and show again in PDF mode.
    auto* selector = find<SegmentedSelector>(QStringLiteral("templateModeSelector"));
    // The attach changed two of the four values whose change elsewhere refills the editor, the
    // mode and the attached name. The half-written body must survive it all the same.
    selector->segment(0)->click();
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("félkész szöveg")); // the attach's own tick refilled nothing
    heading()->setText(QStringLiteral("Előnézeti címsor"));
    find<QPushButton>(QStringLiteral("templatePreviewButton"))->click();
    // Exactly two calls: the attached preview from before and this one. The heading it carries was
    // typed but not saved, so the preview takes the editor's current text.
    ASSERT_TRUE(waitUntil([&] { return documents->calls.size() == 2; }));
    EXPECT_EQ(documents->calls.last(), QStringLiteral("preview agreement_main text Előnézeti címsor"));
    EXPECT_EQ(documents->previews.last(), QStringLiteral("minta_agreement_main.pdf | Minta előnézet – ") +
                                              DocumentTemplateRegistry::byId(kMain).title);
    find<QPushButton>(QStringLiteral("templateSaveButton"))->click();
    waitForSnackbar(QStringLiteral("Sablon mentve."));
    settled(DocumentTemplateRegistry::modeKey(kMain), QStringLiteral("text"));
    EXPECT_TRUE(QFile::exists(stored));
    // Only the editor's mode changes here. The stored mode is still "text", and the name is shown
    // because saving in text mode did not clear it.
    selector->segment(1)->click();
    EXPECT_EQ(label("attachedPdfName"), QStringLiteral("Csatolt PDF fájl: Hivatalos Űrlap.PDF"));

    // Removing works also when the file is already gone; it writes no audit entry.
    ASSERT_TRUE(QFile::remove(stored));
    const std::size_t before = audit().size();
    find<QPushButton>(QStringLiteral("removeAttachedButton"))->click();
    waitForSnackbar(QStringLiteral("Csatolt PDF eltávolítva, szerkeszthető mód aktív."));
    // The name is stored as an empty string and the key is kept, as the fallback "x" shows. The
    // tab then reports no attached name at all.
    EXPECT_EQ(settings().value(DocumentTemplateRegistry::attachedNameKey(kMain), "x"), QString());
    EXPECT_EQ(settings().value(DocumentTemplateRegistry::modeKey(kMain)), QStringLiteral("text"));
    EXPECT_EQ(audit().size(), before);
    EXPECT_EQ(tab->mode(), DocumentTemplateMode::Text);
    EXPECT_FALSE(tab->attachedName().has_value());
}
