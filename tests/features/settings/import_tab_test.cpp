#include "core/import/child_import_service.h"
#include "core/utils/detached_task.h"
#include "core/widgets/chip.h"
#include "features/settings/tabs/import_tab.h"
#include "settings_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace nidora;
using namespace nidora::test;

namespace {

class FakeDialogs : public ImportFileDialogs {
public:
    std::optional<Chosen> open;
    std::optional<QString> save;
    QCoro::Task<std::optional<Chosen>> openFile(QWidget*, QString, QStringList) override { co_return open; }
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, QString, QString) override { co_return save; }
};

class ImportTabTest : public SettingsFixture {
protected:
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    QTemporaryDir files;
    std::unique_ptr<ImportTab> tab;

    void makeTab() {
        tab = std::make_unique<ImportTab>(*state, nullptr, dialogs);
        tab->resize(1320, 820);
        tab->show();
    }
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString text(const char* objectName) { return tab->findChild<QLabel*>(QString::fromLatin1(objectName))->text(); }
    // Runs the import and answers its question; returns the question's text.
    QString importAnswering(const QString& button) {
        startDetached(tab->runImport());
        QDialog* dialog = waitForDialog(QStringLiteral("importConfirmDialog"));
        if (!dialog) return {};
        const QString question = dialog->findChild<QLabel*>(QStringLiteral("importConfirmText"))->text();
        clickDialogButton(dialog, button);
        flushDeletions();
        return question;
    }
};

} // namespace

TEST_F(ImportTabTest, SampleFileImportsOnceAndThenOnlySkips) {
    makeTab();
    dialogs->open =
        ImportFileDialogs::Chosen{"minta.csv", write("minta.csv", ChildImportService::buildSampleCsvBytes())};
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
    EXPECT_TRUE(question.startsWith("Biztosan beimportálsz legfeljebb 1 gyermeket innen: \"minta.csv\" (CSV)?\n\n"
                                    "A már meglévő"))
        << question.toStdString();
    ASSERT_TRUE(waitUntil([&] { return tab->result().has_value() && !tab->isBusy(); }, 10000));
    EXPECT_EQ(*tab->result(), (ImportExecutionResult{1, 0, 1, 0, 1}));
    EXPECT_TRUE(text("importResultBox").startsWith("Sikeres importálás!\n• Új gyermekek: 1 fő"));
    const auto entries = audit();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().action, QString("CREATE"));
    EXPECT_EQ(entries.front().entityType, QString("import"));
    EXPECT_EQ(entries.front().entityLabel, QString("minta.csv"));

    importAnswering(QStringLiteral("importConfirmRun"));
    ASSERT_TRUE(waitUntil([&] { return tab->result()->duplicatesSkipped == 1 && !tab->isBusy(); }, 10000));
    EXPECT_EQ(*tab->result(), (ImportExecutionResult{0, 1, 0, 0, 0}));
}

TEST_F(ImportTabTest, DialogsCancelledOrUnusable) {
    makeTab();
    runSync(tab->pickAndParseFile()); // cancelled
    EXPECT_FALSE(tab->preview());
    EXPECT_EQ(tab->errorText(), QString());

    dialogs->open = ImportFileDialogs::Chosen{"távoli.csv", QString()};
    runSync(tab->pickAndParseFile());
    EXPECT_EQ(tab->errorText(), QString("A kiválasztott fájl helyi elérési útja nem olvasható."));

    dialogs->open = ImportFileDialogs::Chosen{"adatok.json", write("adatok.json", "{}")};
    runSync(tab->pickAndParseFile());
    EXPECT_TRUE(tab->errorText().startsWith("FormatException: Nem támogatott fájlformátum: .json"));
    EXPECT_FALSE(tab->preview());

    dialogs->save = files.filePath("nincs/ilyen/mappa/minta.csv");
    runSync(tab->downloadSampleCsv());
    EXPECT_TRUE(tab->errorText().startsWith("A minta sablon nem menthető: ")) << tab->errorText().toStdString();
    dialogs->save = files.filePath("minta.csv");
    runSync(tab->downloadSampleCsv());
    QFile saved(files.filePath("minta.csv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), ChildImportService::buildSampleCsvBytes());
}

TEST_F(ImportTabTest, LargePreviewShowsFifteenRowsAndTheFirstTwentyNotices) {
    makeTab();
    QByteArray csv = "Gyermek neve;Születési idő;TAJ;Város;Bölcsőde\n";
    for (int i = 0; i < 200; ++i)
        csv += QStringLiteral("Kovács Őrs %1;%2;;%3;\n")
                   .arg(i)
                   .arg(i % 8 == 0 ? QStringLiteral("2023-02-30") : QStringLiteral("2024-05-12"))
                   .arg(i % 2 ? QStringLiteral("Pécs") : QString())
                   .toUtf8();
    csv += ";2024-01-01;;;\n";
    dialogs->open = ImportFileDialogs::Chosen{"lista.csv", write("lista.csv", csv)};
    runSync(tab->pickAndParseFile());
    ASSERT_TRUE(tab->preview());
    EXPECT_EQ(tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"))->rowCount(), 15);
    QStringList chips;
    for (auto* chip : tab->findChildren<Chip*>()) chips << chip->text();
    EXPECT_EQ(chips, QStringList({"200 gyermek"}));
    const QString warnings = text("importWarningBox");
    EXPECT_TRUE(
        warnings.startsWith("Figyelmeztetések (26):\n2. sor: a(z) „Születési idő” oszlop értéke („2023-02-30”)"))
        << warnings.toStdString();
    EXPECT_TRUE(warnings.endsWith("\n… és további 6.")) << warnings.toStdString();
    auto* table = tab->findChild<QTableWidget*>(QStringLiteral("importPreviewTable"));
    EXPECT_EQ(table->item(0, 2)->text(), QString("–"));
    EXPECT_EQ(table->item(0, 4)->text(), QString("–"));
    EXPECT_EQ(table->item(0, 5)->text(), QString("–"));
    if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) {
        waitUntil([] { return false; }, 300); // let the layouts settle
        tab->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath("import_preview.png"));
    }
}
