#pragma once

#include "core/pdf/document_services.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPagedPaintDevice;
class QPrinter;
class QStackedWidget;

namespace nidora {

// The one preview of every document: the window dimmed behind a 980 × 760 box with a title bar,
// the pages (built by `build`, shown fitted to the width), and "Nyomtatás…" / "Mentés…", each of
// which builds the document again. A click outside the box or the close button closes it.
class PdfPreviewDialog : public QDialog {
    Q_OBJECT
public:
    using BuildOperation = DocumentServices::BuildOperation;
    static constexpr int kBoxWidth = 980;
    static constexpr int kBoxHeight = 760;
    static constexpr int kInset = 24;

    PdfPreviewDialog(BuildOperation build, QString fileName, QString title, QWidget* context);
    ~PdfPreviewDialog() override;

    // Where a test or a platform puts its own choice of printer (false: cancelled). By default the
    // print dialog, opened without a nested loop. The path to save to comes from SaveFileChooser.
    using PrinterChooser = std::function<QCoro::Task<bool>(QWidget* parent, QPrinter& printer)>;
    static void setPrinterChooser(PrinterChooser chooser);

    // Each page of the PDF on its own page of the printer, in its own size and orientation, drawn
    // at min(printer resolution, 300) dpi on white. Throws AppError.
    static void printPdf(const QByteArray& bytes, QPrinter& printer);
    // The same onto any paged device (a printer, or a PDF writer in tests). A device that keeps its
    // layout while printing gets each page whole on the sheet it has, turned when the orientations differ.
    static void printPdfPages(const QByteArray& bytes, QPagedPaintDevice& device);

    QCoro::Task<void> print();
    QCoro::Task<void> save();

    // For tests and screenshots.
    QWidget* box() const { return box_; }
    QPdfView* view() const { return view_; }
    QPdfDocument* document() const { return document_; }
    QString messageText() const;   // the failure shown in place of the pages, or ""
    QString actionMessage() const; // the last print or save failure, or ""
    bool isBuilding() const;
    int builds() const { return builds_; }

Q_SIGNALS:
    void pagesShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    void showMessage(const QString& text);
    void showBytes(const QByteArray& bytes);
    void setActionMessage(const QString& text);
    void placeBox();

    BuildOperation build_;
    QString fileName_;
    QPointer<QWidget> window_;
    QWidget* box_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* actionMessage_ = nullptr;
    QPdfView* view_ = nullptr;
    QPdfDocument* document_ = nullptr;
    int generation_ = 0;
    int builds_ = 0;
};

// Opens the preview over the window of `context` and completes when it closes.
QCoro::Task<void> showPdfPreviewDialog(DocumentServices::BuildOperation build, QWidget* context, QString fileName,
                                       QString title);

} // namespace nidora
