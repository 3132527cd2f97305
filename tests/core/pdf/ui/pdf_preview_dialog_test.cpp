/*
 * Drives the PDF preview dialog through the document services and checks its pages, its ways of
 * closing, its print and save actions, and the routine that prints a PDF onto a device. The
 * fixture starts the preview as a coroutine over a visible parent window and returns the dialog
 * while that coroutine is still waiting; a flag turns true when it ends. The bytes arrive
 * asynchronously, so tests wait for building to stop before they read pages or messages. Static
 * hooks replace the printer and save choosers and are cleared at teardown. The mixed-page test
 * needs no dialog: it prints a hand-made PDF and samples pixels of the result.
 */
#include "core/pdf/ui/pdf_preview_dialog.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/widgets/save_file_chooser.h"
#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/pdf_test_support.h"
#include "support/ui/open_dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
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
        // The box sizes expected in the tests depend on this window size, so a change here moves
        // those numbers too.
        window->setGeometry(10, 10, 1320, 820);
        window->show();
    }
    void TearDown() override {
        // Both hooks are static and outlive the test, while the lambdas put into them refer to its
        // local variables. Left in place, they would dangle in the next test.
        PdfPreviewDialog::setPrinterChooser({});
        SaveFileChooser::setForTesting({});
        window.reset();
        PdfFixture::TearDown();
    }

    // Opens the preview through the service seam; `done` turns true when the awaited task completes.
    PdfPreviewDialog* open(DocumentServices::BuildOperation build, bool& done) {
        DocumentServices services;
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // frame copies parameters but not captures, and this lambda object dies at the end of the
        // statement. `done` stays a reference, so the caller's flag must live until the task ends.
        // The returned task is dropped and keeps running by itself.
        [](DocumentServices services, DocumentServices::BuildOperation build, QWidget* context,
           bool& done) -> QCoro::Task<void> {
            co_await services.showPdfPreview(build, context, "felveteli_konyv_2025.pdf", "Felvételi könyv 2025");
            done = true;
        }(services, build, window.get(), done);
        // The cast gives null for a dialog of another type, which callers can assert on.
        return qobject_cast<PdfPreviewDialog*>(waitForDialog("pdfPreviewDialog"));
    }

    // Twelve children are enough to fill more than one page, which the page-count check relies on.
    // The counter, when given, must outlive the operation, and it counts runs that start, not runs
    // that succeed.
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
    // Until building ends there is no final message or document to look at.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBuilding(); }));
    EXPECT_EQ(dialog->messageText(), "");
    ASSERT_NE(dialog->document(), nullptr);
    EXPECT_GE(dialog->document()->pageCount(), 2);
    EXPECT_GT(dialog->document()->pagePointSize(0).width(), dialog->document()->pagePointSize(0).height());
    EXPECT_EQ(dialog->box()->size(), QSize(980, 760));
    EXPECT_EQ(dialog->findChild<QToolButton*>("pdfPreviewClose")->toolTip(), "Bezárás");
    // Saves a picture of the dialog only when the variable names a folder; otherwise the test goes
    // on without the wait.
    if (const QString keep = qEnvironmentVariable("NIDORA_KEEP_PDF"); !keep.isEmpty()) {
        QTest::qWait(1500); // pages render on a worker thread
        dialog->grab().save(keep + "/preview_dialog.png");
    }

    window->resize(1100, 800); // no rebuild on a resize
    QTest::qWait(20);
    EXPECT_EQ(dialog->builds(), 1);
    // The width stays at 980, but the height now follows the window: 752 is 48 less than 800. At
    // the first height of 820 the same margin would have left 772, yet the box stayed at 760, its
    // upper bound here.
    EXPECT_EQ(dialog->box()->size(), QSize(980, 752));

    // The click goes to the dialog itself at a corner outside the box, and the awaited task must
    // then complete just as it does after the close button.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(PdfPreviewDialogTest, FailuresShowTheirMessageAndTheCloseButtonStillWorks) {
    // The two cases fail at different stages: the first while the bytes are made, so the thrown
    // text is shown as it is, the second when finished bytes can't be opened as a PDF.
    const struct {
        const char* name;
        DocumentServices::BuildOperation build;
        QString shown;
    } cases[] = {
        {"build fails",
         []() -> QCoro::Task<QByteArray> {
             throw AppError("Hiányzik a dokumentum betűkészlete (assets/fonts/roboto-bold.ttf).");
             // Never reached, but a co_return is what makes this lambda a coroutine. Without it
             // the exception would leave the call itself instead of being stored in the task and
             // raised at the await.
             co_return QByteArray();
         },
         "Hiányzik a dokumentum betűkészlete (assets/fonts/roboto-bold.ttf)."},
        {"not a pdf", []() -> QCoro::Task<QByteArray> { co_return QByteArray("nem PDF"); },
         "Unable to display the document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh flag for each case, or the second would count as done from the start.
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
    // Plays the user who accepts the printer dialog: the job goes to a PDF file and true lets
    // printing proceed. Reading the document name here proves that it's set before the chooser
    // runs.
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
    // A4 on its side in points, so the print keeps the landscape form of the source.
    for (const QSizeF& s : sizes) expectSize(s, {842, 595});

    const QString saved = scratch.filePath("mentett.pdf");
    SaveFileChooser::setForTesting([&](QWidget*, QString, QString name) -> QCoro::Task<std::optional<QString>> {
        EXPECT_EQ(name, "felveteli_konyv_2025.pdf");
        co_return saved;
    });
    runSync(dialog->save());
    // One build for the preview, one for the print and one for the save: each action makes its
    // document anew instead of reusing the bytes on display.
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
        // The folders in this path don't exist, so the file can't be created. Only the start of
        // the message is checked below, since the rest is the system's own wording.
        co_return scratch.filePath("nincs/ilyen/mappa/x.pdf");
    });
    runSync(dialog->save());
    EXPECT_TRUE(dialog->actionMessage().startsWith("Mentési hiba: ")) << dialog->actionMessage().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // Three actions have ended without success or by cancelling, and the caller is still waiting
    // for the dialog to close.
    EXPECT_FALSE(done);
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

namespace {

// A PDF device that, like most print engines, keeps its sheet once the job runs.
class FixedSheetWriter : public QPdfWriter {
public:
    using QPdfWriter::QPdfWriter;
    bool setPageLayout(const QPageLayout& layout) override {
        // Refuses only between the painter's begin and end, so the first sheet can still be
        // chosen; false tells the caller that the layout was not taken.
        return !paintingActive() && QPdfWriter::setPageLayout(layout);
    }
};

// QPageLayout wants the size upright and turns it itself, so 842 x 595 is passed as 595 x 842 plus
// Landscape. Exact matching keeps odd sizes such as 1000 x 600 from snapping to a standard format.
QPageLayout layoutOf(const QSizeF& points) {
    const bool landscape = points.width() > points.height();
    return QPageLayout(
        QPageSize(landscape ? points.transposed() : points, QPageSize::Point, QString(), QPageSize::ExactMatch),
        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

// Pages of the given sizes; each landscape one with a band along its top and a square at its
// bottom left, so that a turn and a mirror tell apart.
QByteArray markedPages(const std::vector<QSizeF>& sizes) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots an inch one painter unit is one point, so page sizes can be used directly as
    // coordinates.
    writer.setResolution(72);
    writer.setPageLayout(layoutOf(sizes.front()));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF s = sizes[i];
        if (i > 0) {
            // A layout applies to pages begun after it, so it has to come before newPage; the
            // first page got its own before the painter started.
            writer.setPageLayout(layoutOf(s));
            writer.newPage();
        }
        if (s.width() > s.height()) {
            painter.fillRect(QRectF(0, 0, s.width(), 60), Qt::black);
            painter.fillRect(QRectF(0, s.height() - 100, 100, 100), Qt::black);
        }
    }
    // Finishes the file while `bytes` is still to be returned; without it the trailing parts of
    // the PDF would be missing.
    painter.end();
    return bytes;
}

} // namespace

TEST_F(PdfPreviewDialogTest, MixedPagesPrintWholeOnADeviceThatKeepsItsSheet) {
    // An upright sheet that fits as it is, the same sheet on its side, and a wide page that must
    // also shrink.
    const std::vector<QSizeF> sizes{{595, 842}, {842, 595}, {1000, 600}};
    const QByteArray source = markedPages(sizes);
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "keeps its sheet" : "changes its sheet");
        QByteArray printed;
        {
            // The inner block destroys the device before its buffer, and both before the bytes are
            // read.
            QBuffer buffer(&printed);
            buffer.open(QIODevice::WriteOnly);
            std::unique_ptr<QPdfWriter> device =
                refuses ? std::make_unique<FixedSheetWriter>(&buffer) : std::make_unique<QPdfWriter>(&buffer);
            device->setPageLayout(layoutOf({595, 842}));
            PdfPreviewDialog::printPdfPages(source, *device);
        }
        const auto printedSizes = pageSizes(printed);
        ASSERT_EQ(printedSizes.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i)
            expectSize(printedSizes[i], refuses ? QSizeF(595, 842) : sizes[i]);
        if (!refuses) continue;

        QBuffer readBuffer(&printed);
        readBuffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&readBuffer);
        ASSERT_TRUE(waitUntil([&] { return document.status() != QPdfDocument::Status::Loading; }));
        ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
        // Page 0 is upright and carries no marks, so only the two landscape pages are sampled.
        for (int page : {1, 2}) {
            SCOPED_TRACE(page);
            const QSizeF s = sizes[std::size_t(page)];
            const QImage sheet = document.render(page, QSize(595, 842)); // one pixel a point
            // Turned a quarter to the left, scaled to fit, centred: the top runs down the left edge.
            const qreal k = std::min(595 / s.height(), 842 / s.width());
            // For 842 x 595 the scale is 1 and the offset 0. For 1000 x 600 it is min(0.992,
            // 0.842) = 0.842, so the drawing is 505.2 wide and 842 high, with 44.9 left blank at
            // each side.
            const QPointF offset((595 - s.height() * k) / 2, (842 - s.width() * k) / 2);
            auto dark = [&](QPointF onPage) {
                // A quarter turn left sends (x, y) to (y, width - x). On the 1000 x 600 page (500,
                // 30) becomes (30, 500), scaled to (25.3, 421) and shifted to about pixel (70,
                // 421).
                const QPoint at = (offset + QPointF(onPage.y(), s.width() - onPage.x()) * k).toPoint();
                const QRgb px = sheet.pixel(at);
                // A transparent pixel can have a grey value of 0, so opacity is tested too, or
                // blank paper would pass for ink.
                return qAlpha(px) > 128 && qGray(px) < 80;
            };
            EXPECT_TRUE(dark({s.width() / 2, 30}));                // the band
            EXPECT_TRUE(dark({50, s.height() - 50}));              // the square
            EXPECT_FALSE(dark({s.width() - 50, s.height() - 50})); // no mirror image of it
            EXPECT_FALSE(dark({s.width() / 2, s.height() / 2}));
            // A turn to the right would bring the band here.
            EXPECT_FALSE(dark({s.width() / 2, s.height() - 30}));
            // The page's aspect: the band reaches the ends of the drawn height, the sheet's margins stay blank.
            EXPECT_TRUE(dark({4, 30}));
            EXPECT_TRUE(dark({s.width() - 4, 30}));
            // Only the wide page leaves side margins; its sample lies at x = 22, in the middle of
            // the left one.
            if (offset.x() > 4) {
                const QRgb margin = sheet.pixel(QPoint(int(offset.x() / 2), 421));
                EXPECT_FALSE(qAlpha(margin) > 128 && qGray(margin) < 80);
            }
        }
    }
}

TEST_F(PdfPreviewDialogTest, ClosingWhileTheDocumentIsBuiltIsSafe) {
    // Holds the build open for as long as the test wants, so that the dialog closes in the middle
    // of it.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> future = promise->future();
    bool done = false;
    PdfPreviewDialog* dialog = open([future]() -> QCoro::Task<QByteArray> { co_return co_await future; }, done);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isBuilding());
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    // Objects queued with deleteLater are destroyed now, so the result really arrives after them
    // and not just before.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    promise->addResult(QByteArray("késő"));
    promise->finish();
    QTest::qWait(20); // the late result lands nowhere
}
