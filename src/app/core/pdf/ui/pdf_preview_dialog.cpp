/*
 * Shows a PDF in a modal dialog over its window and prints or saves it. The constructor lays out
 * the widgets and starts load(), which awaits the build operation and passes the bytes to
 * showBytes() or the failure text to showMessage(). The stack's current page is the state:
 * progress, message or pages. print() and save() first ask for a printer or path, then build the
 * bytes afresh. The dialog can be destroyed while one of these coroutines is suspended, so each
 * holds a QPointer to it and checks that before touching members again.
 */
#include "core/pdf/ui/pdf_preview_dialog.h"

#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/save_file_chooser.h"
#include "dialog_await.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace nidora {

namespace {

// A function-local static is constructed on first use, so a chooser can be set at any point of
// start-up. While it is empty, print() falls back to choosePrinter().
PdfPreviewDialog::PrinterChooser& printerChooser() {
    static PdfPreviewDialog::PrinterChooser chooser;
    return chooser;
}

// The dialog writes the user's choices into the caller's printer, so that printer must stay alive
// until this task completes. print() ensures this by keeping it in its own coroutine frame.
QCoro::Task<bool> choosePrinter(QWidget* parent, QPrinter& printer) {
    auto* dialog = new QPrintDialog(&printer, parent);
    dialog->setWindowTitle(QStringLiteral("Nyomtatás"));
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

// Waits, without a nested event loop in a coroutine, for a document that loads asynchronously.
bool loadSync(QPdfDocument& document, QBuffer& buffer) {
    document.load(&buffer);
    // The load may already be over when load() returns. The loop is entered only while the status
    // is Loading, because otherwise no further change might come to end it.
    if (document.status() == QPdfDocument::Status::Loading) {
        QEventLoop loop;
        // Any status change ends exec(), so the status is tested again after each one and the wait
        // goes on if it is still Loading.
        QObject::connect(&document, &QPdfDocument::statusChanged, &loop, &QEventLoop::quit);
        while (document.status() == QPdfDocument::Status::Loading) loop.exec();
    }
    return document.status() == QPdfDocument::Status::Ready;
}

} // namespace

// Passing an empty chooser brings the default print dialog back.
void PdfPreviewDialog::setPrinterChooser(PrinterChooser chooser) {
    printerChooser() = std::move(chooser);
}

// `context` may be null; the dialog then has no parent and no window to follow, and takes a size
// of its own.
PdfPreviewDialog::PdfPreviewDialog(BuildOperation build, QString fileName, QString title, QWidget* context)
    : QDialog(context ? context->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog), build_(std::move(build)),
      fileName_(std::move(fileName)), window_(context ? context->window() : nullptr) {
    setObjectName(QStringLiteral("pdfPreviewDialog"));
    // Without a translucent window the half-transparent black of paintEvent() would not let the
    // window behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(title);
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& colors = theme.colors();

    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("pdfPreviewBox"));
    box_->setAttribute(Qt::WA_StyledBackground);
    box_->setStyleSheet(
        QStringLiteral("#pdfPreviewBox { background: %1; border-radius: 16px; }").arg(cssColor(colors.surface)));
    auto* boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);

    auto* titleBar = new QWidget(box_);
    titleBar->setObjectName(QStringLiteral("pdfPreviewTitle"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    // Both colours depend on the same test, so the text colour always belongs to the bar it stands
    // on: the container pair if it is set, else the primary pair.
    const QColor barColor = colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
    const QColor onBar = colors.primaryContainer.isValid() ? colors.onPrimaryContainer : colors.onPrimary;
    titleBar->setStyleSheet(QStringLiteral("#pdfPreviewTitle { background: %1; border-top-left-radius: 16px; "
                                           "border-top-right-radius: 16px; }")
                                .arg(cssColor(barColor)));
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(16, 10, 16, 10);
    titleLayout->setSpacing(10);
    auto* icon = new QLabel(titleBar);
    icon->setPixmap(Icons::pixmap(QStringLiteral("picture_as_pdf"), 22, onBar, devicePixelRatioF()));
    titleLayout->addWidget(icon);
    auto* titleLabel = plainLabel(title, titleBar, 16, QFont::DemiBold, onBar);
    titleLabel->setObjectName(QStringLiteral("pdfPreviewTitleText"));
    // An ignored width keeps a long title from forcing the box wider or pushing out the close
    // button; the label just gets the space left over.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLayout->addWidget(titleLabel, 1);
    auto* close = new IconButton(QStringLiteral("close"), QStringLiteral("Bezárás"), titleBar, 20, onBar);
    close->setObjectName(QStringLiteral("pdfPreviewClose"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleLayout->addWidget(close);
    boxLayout->addWidget(titleBar);

    stack_ = new QStackedWidget(box_);
    progress_ = new QWidget(stack_);
    auto* progressLayout = new QVBoxLayout(progress_);
    auto* bar = new QProgressBar(progress_);
    // Equal minimum and maximum make the bar run without a percentage, as the build operation
    // reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(220);
    progressLayout->addStretch();
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    progressLayout->addStretch();
    stack_->addWidget(progress_);
    message_ = plainLabel(QString(), stack_, 14, QFont::Normal, colors.error);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(32, 32, 32, 32);
    stack_->addWidget(message_);
    view_ = new QPdfView(stack_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setPageSpacing(12);
    view_->setDocumentMargins(QMargins(12, 12, 12, 12));
    view_->setStyleSheet(
        QStringLiteral("QPdfView { background: %1; border: none; }").arg(cssColor(colors.surfaceContainer)));
    stack_->addWidget(view_);
    boxLayout->addWidget(stack_, 1);

    auto* actions = new QWidget(box_);
    auto* actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(16, 10, 16, 12);
    actionMessage_ = plainLabel(QString(), actions, 13, QFont::Normal, colors.error);
    actionMessage_->setWordWrap(true);
    actionLayout->addWidget(actionMessage_, 1);
    auto* printButton =
        new Button(QStringLiteral("print"), QStringLiteral("Nyomtatás…"), Button::Variant::Filled, actions);
    printButton->setObjectName(QStringLiteral("pdfPreviewPrint"));
    auto* saveButton =
        new Button(QStringLiteral("save_alt"), QStringLiteral("Mentés…"), Button::Variant::Outlined, actions);
    saveButton->setObjectName(QStringLiteral("pdfPreviewSave"));
    connect(printButton, &QPushButton::clicked, this, [this] { print(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    actionLayout->addWidget(saveButton);
    actionLayout->addWidget(printButton);
    boxLayout->addWidget(actions);

    if (window_) {
        // The dialog is a top-level window and does not move or resize with its parent by itself;
        // eventFilter() copies each change of geometry.
        window_->installEventFilter(this);
        setGeometry(window_->geometry());
    } else {
        // Box plus inset on both sides: 980 + 48 = 1028 wide and 760 + 48 = 808 high.
        resize(kBoxWidth + 2 * kInset, kBoxHeight + 2 * kInset);
    }
    // Qt holds back the resize event of a hidden widget until it is shown, so the box is placed
    // once by hand here.
    placeBox();
    load();
}

PdfPreviewDialog::~PdfPreviewDialog() {
    ++generation_; // a build still running lands nowhere
    // window_ is a QPointer and reads null if the window was destroyed first.
    if (window_) window_->removeEventFilter(this);
}

// The label keeps its text when another page is shown, so the current page decides whether there
// is a failure to report.
QString PdfPreviewDialog::messageText() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

QString PdfPreviewDialog::actionMessage() const {
    return actionMessage_->text();
}

bool PdfPreviewDialog::isBuilding() const {
    return stack_->currentWidget() == progress_;
}

void PdfPreviewDialog::placeBox() {
    // In a 1920 × 1080 window the area is 1872 × 1032 and the box gets its full 980 × 760. A
    // window 300 wide leaves an area of 252, yet the box stays at the minimum of 320 and reaches
    // past the edges.
    const QRect area = rect().adjusted(kInset, kInset, -kInset, -kInset);
    const QSize size(std::min(kBoxWidth, std::max(area.width(), 320)),
                     std::min(kBoxHeight, std::max(area.height(), 240)));
    // QRect::center() rounds down for even sizes, which the + 1 makes up for: at a width of 1920
    // the centre is 959, and 959 - 490 + 1 = 470 leaves 470 on either side.
    box_->setGeometry(
        QRect(QPoint(area.center().x() - size.width() / 2 + 1, area.center().y() - size.height() / 2 + 1), size));
}

void PdfPreviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeBox(); // the box keeps its size; the pages are not built again
}

bool PdfPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    // Moves matter as much as resizes because both geometries are in screen coordinates. The event
    // is only observed; the window still handles it.
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setGeometry(window_->geometry());
    return QDialog::eventFilter(watched, event);
}

void PdfPreviewDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Alpha 0x66 is 102 of 255, so the window behind is darkened by 40 %.
    painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

void PdfPreviewDialog::mousePressEvent(QMouseEvent* event) {
    // Presses that the box's own widgets ignore travel up to the dialog as well, so the position
    // has to tell them from clicks on the dimmed area.
    if (!box_->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

QCoro::Task<void> PdfPreviewDialog::load() {
    // The result counts only while generation_ still equals this number; another load() or the
    // destructor raises it and makes the running build stale.
    const int generation = ++generation_;
    ++builds_;
    stack_->setCurrentWidget(progress_);
    QPointer<PdfPreviewDialog> self(this);
    // The copy lives in the coroutine frame, so the callable and what it captured outlast the
    // dialog if that is destroyed during the await.
    BuildOperation build = build_;
    try {
        QByteArray bytes = co_await build();
        // `self` is tested first, because reading generation_ through a destroyed dialog would be
        // invalid.
        if (!self || generation != self->generation_) co_return;
        showBytes(bytes);
    } catch (...) {
        // The text is taken while the exception is still being handled. Failures of the build and
        // exceptions out of showBytes() both end here.
        const QString message = errorMessage(std::current_exception());
        if (!self || generation != self->generation_) co_return;
        showMessage(message);
    }
}

void PdfPreviewDialog::showMessage(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(message_);
}

void PdfPreviewDialog::showBytes(const QByteArray& bytes) {
    // The buffer is the document's child, so it lives as long as the document reads from it.
    auto* document = new QPdfDocument(this);
    auto* buffer = new QBuffer(document);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    QPdfDocument* previous = document_;
    // Set before loading starts, so that `shown` accepts this document and ignores late signals of
    // the one it replaces.
    document_ = document;
    auto shown = [this, document] {
        if (document_ != document) return;
        // A document that loads but has no pages counts as a failure too, so the view never gets
        // an empty one from here.
        if (document->status() == QPdfDocument::Status::Error || document->pageCount() <= 0) {
            showMessage(QStringLiteral("Unable to display the document"));
            return;
        }
        view_->setDocument(document);
        stack_->setCurrentWidget(view_);
        Q_EMIT pagesShown();
    };
    connect(document, &QPdfDocument::statusChanged, this, [shown](QPdfDocument::Status status) {
        if (status == QPdfDocument::Status::Ready || status == QPdfDocument::Status::Error) shown();
    });
    document->load(buffer);
    // Covers a load that finished inside load(), while the connection covers one that finishes
    // later. `shown` can run more than once for a document, so it must stay repeatable.
    if (document->status() == QPdfDocument::Status::Ready || document->status() == QPdfDocument::Status::Error) shown();
    if (previous) {
        // The view still holds the old document if the new one failed or is still loading; it has
        // to let go before that document is deleted.
        if (view_->document() == previous) view_->setDocument(nullptr);
        previous->deleteLater();
    }
}

void PdfPreviewDialog::setActionMessage(const QString& text) {
    actionMessage_->setText(text);
}

void PdfPreviewDialog::printPdf(const QByteArray& bytes, QPrinter& printer) {
    // Puts the origin at the corner of the paper instead of the printable area, matching the zero
    // margins that printPdfPages() asks for.
    printer.setFullPage(true);
    printPdfPages(bytes, printer);
}

namespace {
// A page drawn onto a sheet whose layout could not change: turned by 90° when the two differ in
// orientation, scaled to fit whole with its aspect kept, centred.
void drawOntoSheet(QPainter& painter, const QImage& page, const QSizeF& points, const QRectF& sheet) {
    // A page of 842 × 595 points on a sheet of 2480 × 3508 pixels is turned: upright it is 595 ×
    // 842, the smaller scale is 3508 / 842 ≈ 4.17, and it is drawn about 3508 × 2479 before the
    // rotation stands it on end.
    const bool turn = (points.width() > points.height()) != (sheet.width() > sheet.height());
    const QSizeF upright = turn ? points.transposed() : points;
    const qreal scale = std::min(sheet.width() / upright.width(), sheet.height() / upright.height());
    const QSizeF drawn = points * scale;
    painter.save();
    // With the origin at the sheet's centre, the rotation turns about that point and a rectangle
    // symmetric around it comes out centred. save() and restore() keep this from carrying over to
    // the next page, which uses the same painter.
    painter.translate(sheet.center());
    if (turn) painter.rotate(-90); // the top of a landscape page along the sheet's left edge
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), page);
    painter.restore();
}
} // namespace

void PdfPreviewDialog::printPdfPages(const QByteArray& bytes, QPagedPaintDevice& device) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document; // destroyed before the buffer it reads
    if (!loadSync(document, buffer) || document.pageCount() <= 0)
        throw AppError(QStringLiteral("A dokumentum nem nyomtatható."));
    QPainter painter;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF points = document.pagePointSize(i);
        const bool landscape = points.width() > points.height();
        // QPageSize takes the portrait form and leaves the turn to the orientation: 842 × 595
        // becomes 595 × 842 with Landscape. Fuzzy matching lets sizes a little off a standard
        // format still count as that format.
        const QPageLayout layout(
            QPageSize(landscape ? points.transposed() : points, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
            landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
        // Most print engines refuse a new layout while the job runs; the page then goes onto the sheet there is.
        const bool laidOut = device.setPageLayout(layout);
        // begin() opens the job together with its first page, so newPage() is called only from the
        // second on. Both come after setPageLayout(), which has to be set before the page it
        // applies to.
        if (i == 0) {
            if (!painter.begin(&device)) throw AppError(QStringLiteral("A nyomtató nem indítható el."));
        } else if (!device.newPage()) {
            throw AppError(QStringLiteral("A nyomtató nem fogadta a következő oldalt."));
        }
        const int resolution = device.logicalDpiX();
        // The cap bounds memory. An A4 page at 300 dpi is 2479 × 3508 pixels, about 35 MB; at 1200
        // dpi it would take about 557 MB.
        const int dpi = std::min(resolution, 300);
        const QSize pixels(qRound(points.width() / 72.0 * dpi), qRound(points.height() / 72.0 * dpi));
        QImage page(pixels, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The inner scope ends this painter before the image is drawn onto the device.
            QPainter onWhite(&page);
            onWhite.drawImage(0, 0, document.render(i, pixels));
        }
        // The target is measured at the device's full resolution, so an image capped at 300 dpi is
        // scaled up to cover the sheet.
        const QRectF sheet(device.pageLayout().fullRectPixels(resolution));
        if (laidOut)
            painter.drawImage(sheet, page);
        else
            drawOntoSheet(painter, page, points, sheet);
    }
    painter.end();
}

QCoro::Task<void> PdfPreviewDialog::print() {
    QPointer<PdfPreviewDialog> self(this);
    setActionMessage({});
    try {
        // Both the dialog and the build run while this printer waits in the coroutine frame, so
        // the settings chosen are still there when printing starts.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(fileName_);
        // The chooser is copied, so replacing it through setPrinterChooser() during the await does
        // not destroy the one in use.
        PrinterChooser chooser = printerChooser() ? printerChooser() : PrinterChooser(&choosePrinter);
        const bool accepted = co_await chooser(this, printer);
        if (!self || !accepted) co_return;
        ++builds_;
        BuildOperation build = build_;
        const QByteArray bytes = co_await build();
        // A dialog destroyed during the build means nothing is printed.
        if (!self) co_return;
        printPdf(bytes, printer);
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        if (self) self->setActionMessage(QStringLiteral("Nyomtatási hiba: ") + message);
    }
}

QCoro::Task<void> PdfPreviewDialog::save() {
    QPointer<PdfPreviewDialog> self(this);
    setActionMessage({});
    try {
        const std::optional<QString> path = co_await SaveFileChooser::choose(this, QStringLiteral("Mentés"), fileName_,
                                                                             QStringLiteral("PDF dokumentum (*.pdf)"));
        // Cancelling gives no path and ends quietly, with no failure shown.
        if (!self || !path || path->isEmpty()) co_return;
        ++builds_;
        BuildOperation build = build_;
        const QByteArray bytes = co_await build();
        if (!self) co_return;
        QSaveFile file(*path);
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed or short write leaves an existing file as it was. The order of the tests makes
        // sure commit() runs only after every byte was accepted.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw AppError(file.errorString());
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        if (self) self->setActionMessage(QStringLiteral("Mentési hiba: ") + message);
    }
}

QCoro::Task<void> showPdfPreviewDialog(DocumentServices::BuildOperation build, QWidget* context, QString fileName,
                                       QString title) {
    auto* dialog = new PdfPreviewDialog(std::move(build), std::move(fileName), std::move(title), context);
    co_await awaitDialog(dialog);
}

namespace {
// The core services reach the dialog through this registration, so they need no widget code.
const bool presenterRegistered = [] {
    // This runs during static initialisation, and only if the linker keeps this object file;
    // nothing else here refers to the constant.
    DocumentServices::setPreviewPresenter(&showPdfPreviewDialog);
    return true;
}();
} // namespace

} // namespace nidora
