#pragma once

// The document layout kit: blocks measured in PDF points, laid out into pages and painted with
// QPdfWriter. Documents are built as a list of page groups, each a flow of blocks:
//
//   pdf::PdfDocument doc(theme);
//   pdf::PageGroup group;                       // A4 portrait unless told otherwise
//   group.margins = {36, 30, 36, 30};
//   group.footer = [](int page, int total) { return std::vector{pdf::text(...)}; };
//   group.body = {pdf::text("Cím", {.size = 13.5, .bold = true}, pdf::Align::Center), pdf::gap(12), ...};
//   doc.addGroup(std::move(group));
//   QByteArray bytes = doc.render();
//
// Text is shaped once with QTextLayout at the writer's resolution and that same layout is drawn.
// Pages break between blocks, between the lines of a text and between the rows of a table; a block
// marked keepWithNext (headings) never ends a page alone; table header rows repeat on continued pages.

#include "core/pdf/pdf_theme.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nidora::pdf {

inline constexpr qreal kA4Width = 595.28;
inline constexpr qreal kA4Height = 841.89;

// How a piece of text looks. lineSpacing is extra space in points between two lines of one text.
struct TextStyle {
    qreal size = 9.5;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    qreal lineSpacing = 0;
};

// One run of a paragraph; its size and line spacing are the paragraph's.
struct TextRun {
    QString text;
    TextStyle style;
};

enum class Align { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };
// How a row places children that leave width over: from the left, the first and last at the ends
// with equal space between, or equal space around and between.
enum class Spread { Start, Between, Evenly };
enum class LineStyle { Solid, Dashed, Dotted };

struct Line {
    qreal width = 0; // 0: no line
    QColor color = Qt::black;
    LineStyle style = LineStyle::Solid;
    qreal dash = 3; // dash and gap length for dashed and dotted lines
};

struct Borders {
    Line top, right, bottom, left;
    static Borders all(const Line& line) { return {line, line, line, line}; }
};

class Block;
using BlockPtr = std::shared_ptr<const Block>;

// ---- blocks -------------------------------------------------------------------------------------

// Vertical space.
BlockPtr gap(qreal height);
// A text of one style; "\n" starts a new line. Dates ("2025. 09. 01.") and grouped amounts never break.
BlockPtr text(const QString& text, const TextStyle& style = {}, Align align = Align::Left);
BlockPtr richText(std::vector<TextRun> runs, const TextStyle& paragraph = {}, Align align = Align::Left);
// A horizontal line across the width, centred in a band of `band` points.
BlockPtr rule(const Line& line, qreal band = 0, qreal length = 0 /* 0: full width */);

struct BoxSpec {
    QMarginsF padding;
    QMarginsF margin; // outside the border and fill
    QColor fill;      // invalid: none
    Borders borders;
    qreal radius = 0;
    qreal minHeight = 0;
    qreal fixedWidth = 0;        // 0: the available width
    VAlign valign = VAlign::Top; // where the child sits when minHeight leaves room
    bool keepTogether = false;   // split over two pages only when it is taller than a page
};
BlockPtr box(BlockPtr child, const BoxSpec& spec);
// An empty box (a writing line, a signature line).
BlockPtr strip(qreal width, qreal height, const Borders& borders);

struct RowChild {
    enum Kind { Natural, Fixed, Flex };
    BlockPtr block;
    Kind kind = Flex;
    qreal value = 1; // width for Fixed, proportion for Flex
    static RowChild natural(BlockPtr b) { return {std::move(b), Natural, 0}; }
    static RowChild fixed(BlockPtr b, qreal width) { return {std::move(b), Fixed, width}; }
    static RowChild flex(BlockPtr b, qreal proportion = 1) { return {std::move(b), Flex, proportion}; }
};
BlockPtr row(std::vector<RowChild> children, Spread spread = Spread::Start, VAlign valign = VAlign::Top);
// Children one under the other; `align` places children narrower than the column.
BlockPtr column(std::vector<BlockPtr> children, Align align = Align::Left);
// Keeps the block on the page of the block after it (a heading).
BlockPtr keepWithNext(BlockPtr block);

struct CellSpec {
    BlockPtr content;
    QMarginsF padding{3, 2, 3, 2};
    VAlign valign = VAlign::Top;
    QColor fill;
    int span = 1;
};
struct TableRowSpec {
    std::vector<CellSpec> cells;
    QColor fill;
    qreal minHeight = 0;
};
struct TableSpec {
    std::vector<qreal> columns;           // proportions of the table's width
    std::vector<TableRowSpec> headerRows; // repeated at the top of every page the table continues on
    std::vector<TableRowSpec> rows;
    Line grid; // drawn around and between all cells
};
BlockPtr table(TableSpec spec);

// The text-table shorthand: a header row and rows of texts, per-column alignment, the 1-point black grid.
struct TextTableSpec {
    QStringList headers;
    std::vector<QStringList> rows;
    std::vector<qreal> columns; // empty: equal columns
    std::vector<Align> aligns;  // per column; missing ones left
    TextStyle headerStyle{.size = 8, .bold = true};
    QColor headerFill;
    TextStyle cellStyle{.size = 7.5};
    QMarginsF padding{4, 3, 4, 3};
};
BlockPtr textTable(const TextTableSpec& spec);

// A picture fitted into width × height points (aspect kept), stored at about 200 dpi of that box, losslessly.
BlockPtr image(const QImage& picture, qreal width, qreal height, Align align = Align::Left);
BlockPtr pageBreak();
// On a fixed page: takes its share of the height the other blocks leave.
BlockPtr flexSpace(qreal weight = 1);

// ---- document -----------------------------------------------------------------------------------

using PageBlocks = std::function<std::vector<BlockPtr>(int page, int total)>;

struct PageGroup {
    QSizeF size{kA4Width, kA4Height}; // points; landscape = the two swapped
    QMarginsF margins{36, 36, 36, 36};
    // On every page of the group, from the page number and the document's total. Measured once
    // with (1, 1): a header or footer keeps its height whatever the numbers.
    PageBlocks header;
    PageBlocks footer;
    std::vector<BlockPtr> body;
    // One page: flexible spaces share what the blocks leave. A body that does not fit flows on.
    bool fixedPage = false;

    static QSizeF a4Portrait() { return {kA4Width, kA4Height}; }
    static QSizeF a4Landscape() { return {kA4Height, kA4Width}; }
};

// A text painted on a page, as laid out (before any protection of dates against breaking).
struct PaintedText {
    int page = 0; // from 1
    QString text;
    bool bold = false;
    bool italic = false;
    qreal size = 0;
    QRectF rect; // points
};

class PdfDocument {
public:
    explicit PdfDocument(std::shared_ptr<const DocumentTheme> theme);
    ~PdfDocument();

    void addGroup(PageGroup group);
    // Lays out and paints every group; page numbers run over the whole document. Throws AppError.
    QByteArray render();
    // The first pass of render alone: lays out and cuts the pages, paints nothing; the page count.
    int paginate();

    // What the last render painted, page by page (for tests and the text capture below).
    const std::vector<PaintedText>& paintedTexts() const;
    int pageCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// While one lives, every document rendered on this thread appends its painted texts here.
class TextCapture {
public:
    TextCapture();
    ~TextCapture();
    TextCapture(const TextCapture&) = delete;
    TextCapture& operator=(const TextCapture&) = delete;

    const std::vector<PaintedText>& texts() const { return texts_; }
    // The texts of one page (from 1) of the last document, in paint order.
    QStringList pageTexts(int page) const;
    int lastPageCount() const { return lastPageCount_; }
    void clear() { texts_.clear(); }

    static TextCapture* current();
    void record(const std::vector<PaintedText>& texts, int pageCount);

private:
    std::vector<PaintedText> texts_;
    std::vector<PaintedText> lastDocument_;
    int lastPageCount_ = 0;
    TextCapture* previous_ = nullptr;
};

} // namespace nidora::pdf
