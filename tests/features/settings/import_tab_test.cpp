/*
 * Takes the import tab from choosing a file through preview and confirmation to the records in the
 * database, with CSV, Excel, SQLite and Access input made on the spot. ImportTabTest shows the tab
 * alone and answers the open dialog from chosenFile, while ImportThroughFileDialogsTest removes
 * that shortcut and operates Qt's own dialogs inside the settings page. An import is started
 * detached, its question is answered, and the test then waits for a result and an idle tab. The
 * outcome is judged by that result, the number of live children, the audit entries and the refresh
 * tick. Where an import has to stay in flight, a job parked on the database worker holds it back.
 */
#include "core/database/tables.h"
#include "core/import/child_import_service.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/chip.h"
#include "core/widgets/file_dialog_result.h"
#include "features/settings/tabs/import_tab.h"
#include "settings_fixture.h"
#include "support/ui/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <zip.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// A workbook of one sheet of inline strings, zipped with libzip.
QByteArray xlsxOf(const QList<QStringList>& rows) {
    // The archive will hold this sheet alone, with no workbook part and no shared strings, so the
    // text of each cell must stand in the sheet itself.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                     "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (const QStringList& row : rows) {
        xml += "<row>";
        // Escaping keeps a cell with an ampersand or an angle bracket from breaking the XML.
        for (const QString& cell : row)
            xml += "<c t=\"inlineStr\"><is><t>" + cell.toHtmlEscaped().toUtf8() + "</t></is></c>";
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("w.xlsx").toUtf8();
    int error = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(z);
    // The last argument leaves ownership with the caller: libzip reads from xml without freeing
    // it, so xml must stay alive and unchanged until the archive is closed.
    zip_source_t* src = zip_source_buffer(z, xml.constData(), zip_uint64_t(xml.size()), 0);
    EXPECT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE), 0);
    // libzip writes the file only when the archive is closed, so it can be read back only after
    // this call. The folder disappears on return, by which time the bytes have been read.
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromUtf8(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Another installation's database file: two children, one with a guardian, in one nursery.
QByteArray sqliteCopy() {
    TempDatabase other;
    runSync(other.db->run([](db::SqlConnection& c) {
        const QString now = HuDateUtils::nowUtcIso();
        c.insert(db::NurseriesCompanion::insert("n9", "Pitypang Bölcsőde", now, now));
        for (const auto& [id, name, taj] : {std::tuple{"s1", "Szabó Lili", "111 111 110"}, {"s2", "Tóth Ábel", ""}}) {
            auto child = db::ChildrenCompanion::insert(id, name, now, now);
            // An empty string leaves the field unset instead of storing empty text, so the second
            // child has no value here at all.
            if (*taj) child.taj = QString::fromUtf8(taj);
            child.birthDate = QStringLiteral("2024-03-01");
            c.insert(child);
            // Enrollment ids are made from the child's id, giving es1 and es2, and both point to
            // the nursery inserted above.
            auto e = db::EnrollmentsCompanion::insert(QStringLiteral("e") + id, id, now, now);
            e.assignedNurseryId = QStringLiteral("n9");
            c.insert(e);
        }
        db::LegalGuardiansCompanion g;
        g.id = QStringLiteral("g1");
        g.childId = QStringLiteral("s1");
        g.fullName = QStringLiteral("Szabó Éva");
        g.actsInAgreement = true;
        g.createdAt = now;
        g.updatedAt = now;
        c.insert(g);
    }));
    // Closed before the file is read, so the bytes are those of a finished database and not of one
    // still in use.
    runSync(other.db->close());
    QFile f(other.path());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Holds the database worker inside a job until released, so an import queued behind it stays
// in flight.
struct WorkerGate {
    // The two semaphores work in opposite directions: the job signals entered when it has the
    // worker, and the test signals release to let it go on.
    QSemaphore entered;
    QSemaphore release;
};
// Returns only when the job is running, so work queued afterwards is certain to wait behind it.
// The gate is shared because the job and the test both use it and either may finish last. The test
// must release it once, or the worker stays blocked and later database calls do not return.
std::shared_ptr<WorkerGate> holdWorker(AppDatabase& database) {
    auto gate = std::make_shared<WorkerGate>();
    startDetached(database.run([gate](db::SqlConnection&) {
        gate->entered.release();
        gate->release.acquire();
    }));
    gate->entered.acquire();
    return gate;
}

class ImportTabTest : public SettingsFixture {
protected:
    QTemporaryDir files;
    // Has two kinds of empty: no value means that the dialog was cancelled, while a null string
    // means that a file was chosen which has no local path.
    std::optional<QString> chosenFile; // what the open dialog answers
    std::unique_ptr<ImportTab> tab;

    void SetUp() override {
        SettingsFixture::SetUp();
        // The answer is read from the member at the moment the dialog would open, so a test can
        // change it between two picks.
        OpenFileChooser::setForTesting(
            [this](QWidget*, QString, QStringList) -> QCoro::Task<std::optional<QString>> { co_return chosenFile; });
    }
    void makeTab() {
        tab = std::make_unique<ImportTab>(*state);
        tab->resize(1320, 820);
        tab->show();
    }
    // Returns the full path, ready for chosenFile. The file is closed when the function ends, so
    // whoever opens it next finds all the bytes.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString text(const char* objectName) { return tab->findChild<QLabel*>(QString::fromLatin1(objectName))->text(); }
    // Rows marked as deleted are left out. The query runs on the database worker, so it must not
    // be called while a gate holds that worker.
    qint64 liveChildren() {
        return runSync(temp.db->run([](db::SqlConnection& c) {
            return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM children WHERE deleted_at IS NULL"));
        }));
    }
    // Accepts null, so the result of a failed dialog wait can be passed on without a check.
    void grab(QWidget* w, const char* name) {
        if (!qEnvironmentVariableIsSet("NIDORA_GRAB_DIR") || !w) return;
        waitUntil([] { return false; }, 300); // let the layouts settle
        w->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath(QString::fromLatin1(name)));
    }
    // Runs the import and answers its question; returns the question's text.
    QString importAnswering(const QString& button) {
        // The import stops at its question, so it runs detached while the dialog is answered here.
        // The function returns once the button is clicked, not when the import is done; callers
        // wait for the result themselves. If no dialog comes, the text is empty.
        startDetached(tab->runImport());
        QDialog* dialog = waitForDialog(QStringLiteral("importConfirmDialog"));
        if (!dialog) return {};
        const QString question = dialog->findChild<QLabel*>(QStringLiteral("importConfirmText"))->text();
        clickDialogButton(dialog, button);
        // Removes the answered dialog, so that a second import in the same test does not find this
        // one by its name.
        flushDeletions();
        return question;
    }
};

// The tab inside the settings page, its file dialogs Qt's own, answered by typing as a user does.
class ImportThroughFileDialogsTest : public ImportTabTest {
protected:
    void SetUp() override {
        ImportTabTest::SetUp();
        // The base class has just installed its replacement, so this must come after its SetUp. An
        // empty function brings Qt's own dialogs back.
        OpenFileChooser::setForTesting({});
        SaveFileChooser::setForTesting({});
        if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) AppTheme::install(*qApp); // the look a user sees
    }
    template <class W>
    W* part(const char* name) {
        return screen->findChild<W*>(QString::fromLatin1(name));
    }
    // Gives null when no dialog appears, so tests that look into the dialog check it first.
    QFileDialog* clickForFileDialog(const char* button) {
        click(part<QPushButton>(button));
        return waitForFileDialog();
    }
    // Like importAnswering, it leaves while the import may still be running.
    void importConfirmed() {
        click(part<QPushButton>("importRunButton"));
        clickDialogButton(waitForDialog(QStringLiteral("importConfirmDialog")), QStringLiteral("importConfirmRun"));
        flushDeletions();
    }
};

} // namespace

TEST_F(ImportThroughFileDialogsTest, ChosenFileIsPreviewedImportedOnceAndThenSkipped) {
    // The last column is empty in every row, so on the second pass the children can be recognised
    // only by name and birth date.
    QByteArray csv = "Gyermek neve;Születési idő;TAJ\n";
    for (const char* row : {"Kovács Anna;2024-01-10;", "Nagy Bence;2023-11-02;", "Szabó Csenge;2024-03-15;",
                            "Tóth Dániel;2023-09-30;", "Varga Emese;2024-06-01;"})
        csv += QByteArray(row) + "\n";
    // The accented file name also goes through the typed path of the dialog.
    const QString path = write("öt_gyermek.csv", csv);
    mount(SettingsScreen::Import);
    screen->resize(1366, 768);
    auto* table = part<QTableWidget>("importPreviewTable");
    auto* result = part<QLabel>("importResultBox");

    QFileDialog* dialog = clickForFileDialog("importPickButton");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(fileDialogStartFolder()).absolutePath());
    grab(dialog, "import_file_dialog.png");
    ASSERT_TRUE(acceptFileDialog(dialog, path));
    ASSERT_TRUE(waitUntil([&] { return table->isVisible() && table->rowCount() == 5; }, 10000));
    // Rows count from zero, so row 4 is the fifth and last child of the file.
    EXPECT_EQ(table->item(4, 1)->text(), QString("Varga Emese"));
    EXPECT_FALSE(part<QLabel>("importErrorBox")->isVisible());
    grab(screen.get(), "import_file_chosen.png");

    importConfirmed();
    ASSERT_TRUE(waitUntil([&] { return result->isVisible() && result->text().contains("Új gyermekek: 5 fő"); }, 10000))
        << result->text().toStdString();
    EXPECT_EQ(liveChildren(), 5);

    // The same file again: every child is already there.
    ASSERT_TRUE(acceptFileDialog(clickForFileDialog("importPickButton"), path));
    // The old result has to vanish first. Otherwise the checks would pass on what the first import
    // left on screen.
    ASSERT_TRUE(waitUntil([&] { return !result->isVisible() && table->isVisible(); }, 10000));
    EXPECT_EQ(table->rowCount(), 5);
    importConfirmed();
    // Waits for the duplicate count and not just for a visible box, as that line is what tells
    // this run from the first.
    ASSERT_TRUE(waitUntil([&] { return result->isVisible() && result->text().contains("duplikátumok: 5 fő"); }, 10000))
        << result->text().toStdString();
    EXPECT_EQ(liveChildren(), 5);

    // A cancelled dialog leaves the preview, the result and the records as they were.
    ASSERT_TRUE(cancelFileDialog(clickForFileDialog("importPickButton")));
    flushDeletions();
    // With a limit of zero this does not wait: it only looks whether a dialog is still open.
    EXPECT_EQ(waitForFileDialog(0), nullptr);
    EXPECT_TRUE(table->isVisible());
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_FALSE(part<QLabel>("importErrorBox")->isVisible());
    EXPECT_EQ(liveChildren(), 5);
}

TEST_F(ImportThroughFileDialogsTest, SampleIsSavedWhereTheNameIsTyped) {
    mount(SettingsScreen::Import);
    QFileDialog* dialog = clickForFileDialog("importSampleButton");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(fileDialogStartFolder()).absolutePath());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
              QString("nidora_gyermek_import_minta.csv"));
    // Typed without its extension: the suggested one is added.
    ASSERT_TRUE(acceptFileDialog(dialog, files.filePath("sablon")));
    const QString saved = files.filePath("sablon.csv");
    // The message names the path with the extension added, so the user learns where the file
    // really is, not what was typed.
    ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("Minta sablon elmentve: ") + saved; }))
        << snackbar().toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ChildImportService::buildSampleCsvBytes());
}

TEST_F(ImportTabTest, SampleFileImportsOnceAndThenOnlySkips) {
    makeTab();
    chosenFile = write("minta.csv", ChildImportService::buildSampleCsvBytes());
    // Nothing has to be answered here, because the replaced dialog returns at once, so the whole
    // pick can run to its end.
    runSync(tab->pickAndParseFile());
    ASSERT_TRUE(tab->preview());
    EXPECT_EQ(text("importErrorBox"), QString());
    auto* table = tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), QString("2024. 05. 12."));
    EXPECT_EQ(table->item(0, 4)->text(), QString("7632 Pécs Fő utca 1"));
    if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR"))
        tab->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath("import_result.png"));

    const QString question = importAnswering(QStringLiteral("importConfirmRun"));
    // The question says at most, because children already in the database are skipped and the
    // final number may be lower.
    EXPECT_TRUE(question.startsWith("Biztosan beimportálsz legfeljebb 1 gyermeket innen: \"minta.csv\" (CSV)?\n\n"
                                    "A már meglévő"))
        << question.toStdString();
    ASSERT_TRUE(waitUntil([&] { return tab->result().has_value() && !tab->isBusy(); }, 10000));
    // The first number is the new children and the second the skipped duplicates. One child was
    // added and none skipped; the repeat below turns this into 0 and 1, with nothing else created.
    EXPECT_EQ(*tab->result(), (ImportExecutionResult{1, 0, 1, 0, 1}));
    EXPECT_TRUE(text("importResultBox").startsWith("Sikeres importálás!\n• Új gyermekek: 1 fő"));
    const auto entries = audit();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().action, QString("CREATE"));
    EXPECT_EQ(entries.front().entityType, QString("import"));
    EXPECT_EQ(entries.front().entityLabel, QString("minta.csv"));

    importAnswering(QStringLiteral("importConfirmRun"));
    // A result from the first run is already there, so waiting for any result would end at once;
    // the count of skipped children tells the two runs apart.
    ASSERT_TRUE(waitUntil([&] { return tab->result()->duplicatesSkipped == 1 && !tab->isBusy(); }, 10000));
    EXPECT_EQ(*tab->result(), (ImportExecutionResult{0, 1, 0, 0, 0}));
}

TEST_F(ImportTabTest, DialogsCancelledOrUnusable) {
    makeTab();
    runSync(tab->pickAndParseFile()); // cancelled
    EXPECT_FALSE(tab->preview());
    EXPECT_EQ(tab->errorText(), QString());

    chosenFile = QString(); // a chosen file without a local path
    runSync(tab->pickAndParseFile());
    EXPECT_EQ(tab->errorText(), QString("A kiválasztott fájl helyi elérési útja nem olvasható."));

    // The suffix alone decides here: a .json file is refused with its extension named in the
    // message, and no preview appears.
    chosenFile = write("adatok.json", "{}");
    runSync(tab->pickAndParseFile());
    EXPECT_TRUE(tab->errorText().startsWith("FormatException: Nem támogatott fájlformátum: .json"));
    EXPECT_FALSE(tab->preview());

    // The save goes to a folder that does not exist. The failure must be reported in the tab, and
    // the same action must work again with a usable path right after.
    chosenPath = files.filePath("nincs/ilyen/mappa/minta.csv");
    runSync(tab->downloadSampleCsv());
    EXPECT_TRUE(tab->errorText().startsWith("A minta sablon nem menthető: ")) << tab->errorText().toStdString();
    chosenPath = files.filePath("minta.csv");
    runSync(tab->downloadSampleCsv());
    QFile saved(files.filePath("minta.csv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), ChildImportService::buildSampleCsvBytes());
}

TEST_F(ImportTabTest, LargePreviewShowsFifteenRowsAndTheFirstTwentyNotices) {
    makeTab();
    QByteArray csv = "Gyermek neve;Születési idő;TAJ;Város;Bölcsőde\n";
    // Every eighth row, starting with the first, has 30 February as its birth date: 25 of the 200.
    // The row without a name after the loop brings the number of warnings to 26.
    for (int i = 0; i < 200; ++i)
        csv += QStringLiteral("Kovács Őrs %1;%2;;%3;\n")
                   .arg(i)
                   .arg(i % 8 == 0 ? QStringLiteral("2023-02-30") : QStringLiteral("2024-05-12"))
                   .arg(i % 2 ? QStringLiteral("Pécs") : QString())
                   .toUtf8();
    csv += ";2024-01-01;;;\n";
    chosenFile = write("lista.csv", csv);
    runSync(tab->pickAndParseFile());
    ASSERT_TRUE(tab->preview());
    EXPECT_EQ(tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"))->rowCount(), 15);
    QStringList chips;
    for (auto* chip : tab->findChildren<Chip*>()) chips << chip->text();
    // The nameless row is reported but not counted as a child.
    EXPECT_EQ(chips, QStringList({"200 gyermek"}));
    const QString warnings = text("importWarningBox");
    // Rows are numbered as in the file, where the header is row 1, so the first child with a bad
    // date is in row 2.
    EXPECT_TRUE(
        warnings.startsWith("Figyelmeztetések (26):\n2. sor: a(z) „Születési idő” oszlop értéke („2023-02-30”)"))
        << warnings.toStdString();
    // The first 20 of the 26 warnings are listed in full, which leaves 6 for the closing line.
    EXPECT_TRUE(warnings.endsWith("\n… és további 6.")) << warnings.toStdString();
    auto* table = tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"));
    // The first child has an impossible date, no city and no nursery, so all three columns show a
    // dash; the rejected date is not displayed as if it were valid.
    EXPECT_EQ(table->item(0, 2)->text(), QString("–"));
    EXPECT_EQ(table->item(0, 4)->text(), QString("–"));
    EXPECT_EQ(table->item(0, 5)->text(), QString("–"));
    if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) {
        waitUntil([] { return false; }, 300); // let the layouts settle
        tab->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath("import_preview.png"));
    }
}

TEST_F(ImportTabTest, AStrayQuoteKeepsTheRowsApartAndIsNamedBeforeTheImport) {
    makeTab();
    // The quote that opens row 3 would find its partner only in row 6, before Kis. Read as one
    // quoted field, it would swallow the children in rows 4 and 5, so keeping it as an ordinary
    // character is what leaves five rows.
    const QByteArray csv = "Gyermek neve;Születési idő;Város\n"
                           "Kiss Anna;2023-01-01;Pécs\n"
                           "\"Nagy Béla;2023-02-02;Győr\n"
                           "Tóth Ede;2023-03-03;Eger\n"
                           "Szabó Éva;2023-04-04;Vác\n"
                           "Kovács \"Kis\" Ádám;2023-05-05;Ózd\n";
    chosenFile = write("lista.csv", csv);
    tab->findChild<QPushButton*>(QStringLiteral("importPickButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return tab->preview().has_value() && !tab->isBusy(); }));
    EXPECT_EQ(tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"))->rowCount(), 5);
    EXPECT_EQ(text("importWarningBox"),
              QStringLiteral("Figyelmeztetések (1):\nA 3. sorban kezdődő idézőjel a 6. sorig tartó mezőt nyitna, de "
                             "így a sor cellaszáma eltérne a fejlécétől, ezért az idézőjel közönséges karakterként "
                             "számít, a sorok pedig külön maradnak; ellenőrizd a fájlt."));
    EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("importWarningBox"))->isVisible());
    // Choosing a file only reads it; the database stays empty until the question is answered.
    EXPECT_EQ(liveChildren(), 0);
    grab(tab.get(), "import_stray_quote.png");
}

TEST_F(ImportTabTest, AnAccessTableReadInPartIsNamedBeforeTheImport) {
    // Stand-ins for mdbtools: the children's reading dies by a signal after two rows.
    QTemporaryDir bin;
    auto script = [&](const char* name, const QByteArray& body) {
        QFile f(bin.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        // Closed before it is run: the script must be complete on disk, and Linux refuses to
        // execute a file that is still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    script("mdb-tables", "printf 'Gyermek_torzs\\nTorvKepv_torzs\\n'\n");
    // The table's name is expected as the sixth argument. For the children two records are printed
    // before the script kills itself, so the reader has usable output together with an abnormal
    // end; the guardians' table ends normally.
    script("mdb-json", "case \"$6\" in\n"
                       "Gyermek_torzs) echo '{\"Gy_ID\":1,\"Gy_neve\":\"Kiss Anna\"}'; "
                       "echo '{\"Gy_ID\":2,\"Gy_neve\":\"Nagy Béla\"}'; kill -9 $$;;\n"
                       "TorvKepv_torzs) echo '{\"TK_GY_ID\":1,\"TK_neve\":\"Kiss Éva\"}';;\n"
                       "esac\n");
    const QByteArray oldPath = qgetenv("PATH");
    // The folder is put in front, so these scripts win over installed tools of the same name,
    // while the shell's other commands can still be found.
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    makeTab();
    // The file itself is empty, because all the data comes from the scripts.
    chosenFile = write("régi.accdb", "");
    tab->findChild<QPushButton*>(QStringLiteral("importPickButton"))->click();
    // The outcome is kept in a variable so that PATH can be put back before the assertion. A
    // failed assertion leaves the test at once, and later tests in the same process would inherit
    // the changed path.
    const bool read = waitUntil([&] { return tab->preview().has_value() && !tab->isBusy(); });
    qputenv("PATH", oldPath);
    ASSERT_TRUE(read) << text("importErrorBox").toStdString();
    QStringList chips;
    for (auto* chip : tab->findChildren<Chip*>()) chips << chip->text();
    // The two children read before the break are kept, and so is the guardian from the other
    // table.
    EXPECT_EQ(chips, QStringList({"2 gyermek", "1 képviselő"}));
    EXPECT_EQ(text("importWarningBox"), QStringLiteral("Figyelmeztetések (1):\nA(z) Gyermek_torzs tábla nem olvasható "
                                                       "végig; a beolvasott adatok hiányosak lehetnek."));
    EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("importWarningBox"))->isVisible());
    // An incomplete reading is a warning, not an error: the user is told and may still import what
    // was read.
    EXPECT_TRUE(tab->findChild<QPushButton*>(QStringLiteral("importRunButton"))->isEnabled());
    EXPECT_EQ(liveChildren(), 0);
    grab(tab.get(), "import_access_incomplete.png");
}

TEST_F(ImportTabTest, WorkbookWithAnOverlongCellShowsItsRowAndColumnAndNoPreview) {
    makeTab();
    // The long cell has 5,000 characters against a limit of 4,096. It is in the second column of
    // the third row, counting the header, which is the B and the 3 in the message. The readable
    // row before it is not offered as a partial preview.
    chosenFile = write("lista.xlsx", xlsxOf({{"Gyermek neve", "Megjegyzés"},
                                             {"Kiss Anna", "rövid"},
                                             {"Nagy Béla", QString(5000, QLatin1Char('x'))}}));
    runSync(tab->pickAndParseFile());
    EXPECT_FALSE(tab->preview());
    EXPECT_EQ(text("importErrorBox"), QStringLiteral("FormatException: Túl hosszú cella az Excel fájl 3. sorában, a(z) "
                                                     "B oszlopban (legfeljebb 4096 karakter lehet)."));
    EXPECT_EQ(liveChildren(), 0);
    grab(tab.get(), "import_overlong_cell.png");
}

TEST_F(ImportTabTest, WorkbookAndDatabaseCopyImportOnceThenOnlySkip) {
    struct Case {
        const char* fileName;
        // A function and not the bytes themselves, so each input is built only when its turn
        // comes.
        std::function<QByteArray()> bytes;
        const char* firstName; // of the preview's first row
        ImportExecutionResult first;
        ImportExecutionResult again;
    };
    // Both inputs describe two children, one guardian and one nursery, so they give the same
    // numbers on the first import, and on the second just the two skipped children.
    const Case cases[] = {
        {"gyermekek.xlsx",
         [] {
             return xlsxOf({{"Gyermek neve", "Születési idő", "TAJ", "Törvényes képviselő", "Bölcsőde"},
                            {"Őri Űrsula", "2024-01-15", "123 456 788", "Őri Ágnes", "Napsugár Bölcsőde"},
                            {"Kiss Ábel", "2023-11-02", "", "", "Napsugár Bölcsőde"}});
         },
         "Őri Űrsula",
         {2, 0, 1, 0, 1},
         {0, 2, 0, 0, 0}},
        {"masik_intezmeny.sqlite", sqliteCopy, "Szabó Lili", {2, 0, 1, 0, 1}, {0, 2, 0, 0, 0}},
    };
    makeTab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The cases import into the same database, so the second starts with the two children of
        // the first and ends with four. The count is therefore compared with this starting value.
        const qint64 before = liveChildren();
        chosenFile = write(QString::fromUtf8(c.fileName), c.bytes());
        runSync(tab->pickAndParseFile());
        ASSERT_TRUE(tab->preview()) << tab->errorText().toStdString();
        EXPECT_EQ(tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"))->item(0, 1)->text(),
                  QString::fromUtf8(c.firstName));
        // Read before the import, because only the change matters: a higher tick tells the rest of
        // the program to reload its data.
        const int tick = state->dataRefreshTick().value();
        importAnswering(QStringLiteral("importConfirmRun"));
        ASSERT_TRUE(waitUntil([&] { return tab->result().has_value() && !tab->isBusy(); }, 10000));
        EXPECT_EQ(*tab->result(), c.first);
        EXPECT_EQ(liveChildren(), before + c.first.childrenImported);
        EXPECT_GT(state->dataRefreshTick().value(), tick);
        EXPECT_EQ(tab->errorText(), QString());

        // The preview is still loaded after the import, so the second run needs no new choice of
        // file.
        importAnswering(QStringLiteral("importConfirmRun"));
        // The first result would satisfy a simple check for a value, so the wait is for the exact
        // numbers of the repeat.
        ASSERT_TRUE(waitUntil([&] { return *tab->result() == c.again && !tab->isBusy(); }, 10000))
            << tab->result()->duplicatesSkipped;
        EXPECT_EQ(liveChildren(), before + c.first.childrenImported);
    }
    grab(tab.get(), "import_done.png");
}

// The import is committed before its audit entry is written: a failing entry must not hide it.
TEST_F(ImportTabTest, AuditFailureAfterTheCommitStillShowsTheResult) {
    makeTab();
    chosenFile = write("minta.csv", ChildImportService::buildSampleCsvBytes());
    runSync(tab->pickAndParseFile());
    ASSERT_TRUE(tab->preview());
    // The trigger makes every insert into the audit table fail, while the tables the import itself
    // writes to remain usable.
    runSync(temp.db->run([](db::SqlConnection& c) {
        c.exec(QStringLiteral("CREATE TRIGGER fail_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, "
                              "'A lemez megtelt, a naplófájl nem bővíthető.'); END;"));
    }));
    const int tick = state->dataRefreshTick().value();
    importAnswering(QStringLiteral("importConfirmRun"));
    ASSERT_TRUE(waitUntil([&] { return tab->result().has_value() && !tab->isBusy(); }, 10000));
    // The result and the error are shown side by side. If only the failure appeared, the user
    // would take the import for lost and run it again.
    EXPECT_EQ(*tab->result(), (ImportExecutionResult{1, 0, 1, 0, 1}));
    EXPECT_EQ(liveChildren(), 1);
    EXPECT_GT(state->dataRefreshTick().value(), tick);
    EXPECT_TRUE(text("importResultBox").startsWith("Sikeres importálás!"));
    const QString error = text("importErrorBox");
    EXPECT_TRUE(error.startsWith("Az importálás megtörtént, de a naplóbejegyzés nem írható: ")) << error.toStdString();
    EXPECT_TRUE(error.contains("A lemez megtelt")) << error.toStdString();
    EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("importErrorBox"))->isVisible());
    grab(tab.get(), "import_audit_failure.png");
}

TEST_F(ImportTabTest, BusyTabTakesNoSecondImportNorAnotherFile) {
    makeTab();
    chosenFile = write("minta.csv", ChildImportService::buildSampleCsvBytes());
    runSync(tab->pickAndParseFile());
    ASSERT_TRUE(tab->preview());

    // The worker is blocked after the file was parsed and before the import starts. The question
    // still appears, and the confirmed import then waits behind the gate with the tab busy.
    auto gate = holdWorker(*temp.db);
    startDetached(tab->runImport());
    QDialog* confirm = waitForDialog(QStringLiteral("importConfirmDialog"));
    grab(confirm, "import_confirm.png");
    clickDialogButton(confirm, QStringLiteral("importConfirmRun"));
    flushDeletions();
    ASSERT_TRUE(tab->isBusy());
    EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("importRunButton"))->isEnabled());
    EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("importPickButton"))->isEnabled());

    // Neither reaches a dialog of its own nor changes what is shown while the first one runs.
    startDetached(tab->runImport());
    chosenFile = write("masik.csv", "Gyermek neve\nNagy Emma\n");
    startDetached(tab->pickAndParseFile());
    flushDeletions();
    EXPECT_EQ(openDialog(QStringLiteral("importConfirmDialog")), nullptr);
    // A different file was set as the answer, so the old name proves that the second pick did not
    // replace the preview.
    EXPECT_EQ(tab->preview()->fileName, QString("minta.csv"));
    EXPECT_TRUE(tab->isBusy());

    // One release for the one job on the worker; the waiting import runs next.
    gate->release.release();
    ASSERT_TRUE(waitUntil([&] { return tab->result().has_value() && !tab->isBusy(); }, 10000));
    EXPECT_EQ(tab->result()->childrenImported, 1);
    // Exactly one child shows that the refused second call was dropped and not queued for later.
    EXPECT_EQ(liveChildren(), 1);
    EXPECT_EQ(audit().front().entityLabel, QString("minta.csv"));
}

TEST_F(ImportTabTest, TabClosedDuringTheImportStillRecordsAndRefreshes) {
    makeTab();
    chosenFile = write("minta.csv", ChildImportService::buildSampleCsvBytes());
    runSync(tab->pickAndParseFile());
    ASSERT_TRUE(tab->preview());
    auto gate = holdWorker(*temp.db);
    startDetached(tab->runImport());
    clickDialogButton(waitForDialog(QStringLiteral("importConfirmDialog")), QStringLiteral("importConfirmRun"));
    flushDeletions();
    ASSERT_TRUE(tab->isBusy());
    // Taken while the import is still held back, so any later rise must come from its completion.
    const int tick = state->dataRefreshTick().value();
    // Destroys the tab with its import pending. The import must go on without touching the tab,
    // and the test can now follow it only through the state and the database.
    tab.reset();
    gate->release.release();

    ASSERT_TRUE(waitUntil([&] { return state->dataRefreshTick().value() > tick; }, 10000));
    EXPECT_EQ(liveChildren(), 1);
    const auto entries = audit();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().entityType, QString("import"));
}

TEST_F(ImportTabTest, UnreadableAccessFileShowsTheWholeFailureAndFreesTheTab) {
    makeTab();
    // The suffix sends the file to the Access reader, but its content is no database, so reading
    // it fails.
    chosenFile = write("régi.accdb", QByteArray(4096, 'x'));
    runSync(tab->pickAndParseFile());
    EXPECT_FALSE(tab->preview());
    // A failed reading must end the busy state too, or the user could not choose another file
    // without reopening the page.
    EXPECT_FALSE(tab->isBusy());
    EXPECT_TRUE(tab->findChild<QPushButton*>(QStringLiteral("importPickButton"))->isEnabled());
    const QString error = text("importErrorBox");
    EXPECT_TRUE(error.startsWith("Exception: Nem sikerült kiolvasni az Access (.accdb) adatbázist."))
        << error.toStdString();
    // The message begins with a plain sentence and gives the technical details on a line of their
    // own, and the box shows both.
    EXPECT_TRUE(error.contains("\nRészletek: ")) << error.toStdString();
    grab(tab.get(), "import_long_error.png");
}
