#include "core/pdf/ui/pdf_preview_dialog.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/widgets/save_file_chooser.h"
#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/pdf_test_support.h"
#include "support/ui/open_dialogs.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrinter>
#include <QPromise>
#include <QTest>
#include <QToolButton>

using namespace nidora;
using namespace nidora::test;

namespace {

class PdfPreviewDialogTest : public PdfFixture {
protected:
    void SetUp() override {
        PdfFixture::SetUp();
        AppTheme::install(*qApp);
        window = std::make_unique<QWidget>();
        window->setGeometry(10, 10, 1320, 820);
        window->show();
    }
    void TearDown() override {
        PdfPreviewDialog::setPrinterChooser({});
        SaveFileChooser::setForTesting({});
        window.reset();
        PdfFixture::TearDown();
    }

    // Opens the preview through the service seam; `done` turns true when the awaited task completes.
    PdfPreviewDialog* open(DocumentServices::BuildOperation build, bool& done) {
        DocumentServices services;
        [](DocumentServices services, DocumentServices::BuildOperation build, QWidget* context,
           bool& done) -> QCoro::Task<void> {
            co_await services.showPdfPreview(build, context, "felveteli_konyv_2025.pdf", "Felvételi könyv 2025");
            done = true;
        }(services, build, window.get(), done);
        return qobject_cast<PdfPreviewDialog*>(waitForDialog("pdfPreviewDialog"));
    }

    static DocumentServices::BuildOperation bookBuild(int* calls = nullptr) {
        return [calls]() -> QCoro::Task<QByteArray> {
            if (calls) ++*calls;
            std::vector<EnrollmentBookEntry> entries;
            for (int i = 0; i < 12; ++i) {
                ChildAggregate a = sampleChild(2);
                EnrollmentBookEntry e;
                e.child = a.child;
                e.guardians = a.guardians;
                e.admissionDate = "2025-09-01";
                entries.push_back(e);
            }
            co_return co_await NidoraPdfService::buildEnrollmentBookPdf(entries, std::nullopt, sampleSettings(), 2025);
        };
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(PdfPreviewDialogTest, ShowsTheLandscapePagesAndLetsTheOutsideClickClose) {
    bool done = false;
    PdfPreviewDialog* dialog = open(bookBuild(), done);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBuilding(); }));
    EXPECT_EQ(dialog->messageText(), "");
    ASSERT_NE(dialog->document(), nullptr);
    EXPECT_GE(dialog->document()->pageCount(), 2);
    EXPECT_GT(dialog->document()->pagePointSize(0).width(), dialog->document()->pagePointSize(0).height());
    EXPECT_EQ(dialog->box()->size(), QSize(980, 760));
    EXPECT_EQ(dialog->findChild<QToolButton*>("pdfPreviewClose")->toolTip(), "Bezárás");
    if (const QString keep = qEnvironmentVariable("NIDORA_KEEP_PDF"); !keep.isEmpty()) {
        QTest::qWait(1500); // pages render on a worker thread
        dialog->grab().save(keep + "/preview_dialog.png");
    }

    window->resize(1100, 800); // no rebuild on a resize
    QTest::qWait(20);
    EXPECT_EQ(dialog->builds(), 1);
    EXPECT_EQ(dialog->box()->size(), QSize(980, 752));

    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(PdfPreviewDialogTest, FailuresShowTheirMessageAndTheCloseButtonStillWorks) {
    const struct {
        const char* name;
        DocumentServices::BuildOperation build;
        QString shown;
    } cases[] = {
        {"build fails",
         []() -> QCoro::Task<QByteArray> {
             throw AppError("Hiányzik a dokumentum betűkészlete (assets/fonts/roboto-bold.ttf).");
             co_return QByteArray();
         },
         "Hiányzik a dokumentum betűkészlete (assets/fonts/roboto-bold.ttf)."},
        {"not a pdf", []() -> QCoro::Task<QByteArray> { co_return QByteArray("nem PDF"); },
         "Unable to display the document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool done = false;
        PdfPreviewDialog* dialog = open(c.build, done);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBuilding(); }));
        EXPECT_EQ(dialog->messageText(), c.shown);
        dialog->findChild<QToolButton*>("pdfPreviewClose")->click();
        EXPECT_TRUE(waitUntil([&] { return done; }));
    }
}

TEST_F(PdfPreviewDialogTest, PrintAndSaveBuildAgainAndReportTheirFailures) {
    int calls = 0;
    bool done = false;
    PdfPreviewDialog* dialog = open(bookBuild(&calls), done);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBuilding(); }));
    const QString printed = scratch.filePath("printed.pdf");
    QString jobName;
    PdfPreviewDialog::setPrinterChooser([&](QWidget*, QPrinter& printer) -> QCoro::Task<bool> {
        jobName = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        co_return true;
    });
    runSync(dialog->print());
    EXPECT_EQ(jobName, "felveteli_konyv_2025.pdf");
    EXPECT_EQ(dialog->actionMessage(), "");
    QFile printedFile(printed);
    ASSERT_TRUE(printedFile.open(QIODevice::ReadOnly));
    const auto sizes = pageSizes(printedFile.readAll());
    ASSERT_FALSE(sizes.empty());
    for (const QSizeF& s : sizes) expectSize(s, {842, 595});

    const QString saved = scratch.filePath("mentett.pdf");
    SaveFileChooser::setForTesting([&](QWidget*, QString, QString name) -> QCoro::Task<std::optional<QString>> {
        EXPECT_EQ(name, "felveteli_konyv_2025.pdf");
        co_return saved;
    });
    runSync(dialog->save());
    EXPECT_EQ(calls, 3);
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(savedFile.readAll().startsWith("%PDF"));

    // Cancelling is no failure; a failure is shown and the dialog stays open.
    SaveFileChooser::setForTesting(
        [](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    runSync(dialog->save());
    EXPECT_EQ(dialog->actionMessage(), "");
    PdfPreviewDialog::setPrinterChooser([](QWidget*, QPrinter&) -> QCoro::Task<bool> {
        throw AppError("A nyomtató nem érhető el.");
        co_return false;
    });
    runSync(dialog->print());
    EXPECT_EQ(dialog->actionMessage(), "Nyomtatási hiba: A nyomtató nem érhető el.");
    SaveFileChooser::setForTesting([&](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> {
        co_return scratch.filePath("nincs/ilyen/mappa/x.pdf");
    });
    runSync(dialog->save());
    EXPECT_TRUE(dialog->actionMessage().startsWith("Mentési hiba: ")) << dialog->actionMessage().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(done);
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(PdfPreviewDialogTest, ClosingWhileTheDocumentIsBuiltIsSafe) {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> future = promise->future();
    bool done = false;
    PdfPreviewDialog* dialog = open([future]() -> QCoro::Task<QByteArray> { co_return co_await future; }, done);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isBuilding());
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    promise->addResult(QByteArray("késő"));
    promise->finish();
    QTest::qWait(20); // the late result lands nowhere
}
