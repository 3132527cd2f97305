/*
 * Builds what the four report tabs show: three tables painted by KshGridTable and a roster of
 * children on a QTableView. The build functions read a finished KshReportData and return a new
 * page without a parent, which the caller puts into its tab. A clickable cell carries a closure
 * with a shared copy of the rows behind its number, so a click needs neither the report nor the
 * page's builder. Clicks leave through KshTabActions: the tables ask for a drill-down, the roster
 * opens a child or chooses an age group. The tables are made anew for each report, while
 * KshRosterTab stays and is filled again through setReport().
 */
#include "features/ksh/ksh_report_tabs.h"

#include "core/theme/app_theme.h"
#include "core/widgets/chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace nidora {

namespace {

const ColorScheme& colors() {
    return AppTheme::light().colors();
}
QColor accent() {
    return colors().primary;
}
QColor tint(const QColor& color, double opacity = 0.10) {
    return blend(colors().surface, color, opacity);
}
QColor muted() {
    return AppTheme::light().mutedText();
}
// Line 01 and the institution total.
QColor infoBackground() {
    return blend(colors().surface, colors().secondary, 0.10);
}

using CellStyle = KshCellStyle;

using Cell = KshGridTable::Cell;

Cell& addCell(KshGridTable* table, int row, int column, const QString& text, const CellStyle& style) {
    return table->addCell(row, column, text, style);
}

// A heading over a small second line, both on the heading tint.
void addTwoLineHeader(KshGridTable* table, int row, int column, const QString& top, const QString& bottom,
                      const QColor& topColor, QFont::Weight topWeight) {
    // The initialiser follows the order background, colour, weight, pixel size, alignment. A
    // non-empty subText makes layoutCells() add a second line's height, which raises the whole
    // heading row.
    CellStyle style{tint(accent(), 0.12), topColor, topWeight, 13, Qt::AlignRight | Qt::AlignVCenter};
    style.subText = bottom;
    style.subColor = colors().onSurfaceVariant;
    addCell(table, row, column, top, style);
}

void addHeader(KshGridTable* table, int row, int column, const QString& text, bool numeric) {
    // Number columns get a right-aligned heading, so it stands over the right-aligned figures
    // below it.
    addCell(table, row, column, text,
            {tint(accent(), 0.12), colors().onSurfaceVariant, QFont::DemiBold, 13,
             (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter});
}

KshGridTable* newTable(QWidget* parent, const QString& objectName) {
    auto* table = new KshGridTable(parent);
    table->setObjectName(objectName);
    return table;
}

// The scrolling page of a tab: its content stays at its natural width, left-aligned.
QWidget* scrollingPage(QWidget* content, const QString& objectName) {
    // Made without a parent: the tab widget it is put into becomes its owner, and deleting the
    // area deletes the holder and the content with it.
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    // Lets the holder grow to the viewport; the stretch beside the content then takes the spare
    // width, and a content wider than the viewport scrolls.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 16, 16, 16);
    row->addWidget(content, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addStretch(1);
    area->setWidget(holder);
    return area;
}

QLabel* hint(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, 12, QFont::Normal, muted());
    label->setWordWrap(true);
    return label;
}

QWidget* kpiRow(QWidget* parent, const std::vector<KshKpiCard*>& cards) {
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(row, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (KshKpiCard* card : cards) {
        // The cards arrive without a parent, and from here on the row owns them.
        card->setParent(row);
        flow->addWidget(card);
    }
    return row;
}

QString persons(std::size_t n) {
    return QStringLiteral("%1 fő").arg(n);
}

} // namespace

// ---- KshKpiCard ----

KshKpiCard::KshKpiCard(const QString& caption, const QString& value, const QString& iconName, const QColor& accentColor,
                       QWidget* parent)
    : QFrame(parent), caption_(caption), value_(value) {
    setObjectName(QStringLiteral("kshKpiCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(195);
    // The object name in the selector matters: QLabel is a QFrame too, so a bare QFrame rule would
    // draw the border round each label inside the card as well.
    setStyleSheet(QStringLiteral("QFrame#kshKpiCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(cssColor(tint(accentColor, 0.08)), cssColor(withOpacity(accentColor, 0.45))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(iconName, 26, accentColor, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Made empty first, because the elision below has to measure with the font the label really
    // uses.
    QLabel* captionLabel = plainLabel(QString(), this, 12, QFont::Normal, muted());
    captionLabel->setObjectName(QStringLiteral("kpiCaption"));
    // The room left for the caption: 195 less the side margins (24), the icon (26), the gap (10)
    // and 2 more gives 133 px. These numbers repeat the fixed width, margins, icon size and
    // spacing set above and have to change with them. The full caption stays in the tooltip.
    const int width = 195 - 24 - 26 - 10 - 2;
    captionLabel->setText(captionLabel->fontMetrics().elidedText(caption, Qt::ElideRight, width));
    captionLabel->setToolTip(caption);
    QLabel* valueLabel = plainLabel(value, this, 20, QFont::Bold, accentColor);
    valueLabel->setObjectName(QStringLiteral("kpiValue"));
    texts->addWidget(captionLabel);
    texts->addWidget(valueLabel);
    row->addLayout(texts, 1);
}

// ---- KshGridTable ----

namespace {

// Used both for measuring in layoutCells() and for drawing in paintEvent(); if the two used
// different fonts, texts would no longer fit their columns.
QFont cellFont(const QFont& base, const KshCellStyle& style) {
    QFont f = base;
    f.setPixelSize(style.pixelSize);
    f.setWeight(style.weight);
    return f;
}

QFont subFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    return f;
}

// Space around the text of a cell, added in layoutCells() and taken off again in paintEvent(). The
// separator line is painted in the lowest pixel row of the cell, inside the bottom padding.
constexpr int kPadX = 12;
constexpr int kPadTop = 7;
constexpr int kPadBottom = 8;

} // namespace

KshGridTable::KshGridTable(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not follow the pointer.
    setMouseTracking(true);
    // The size hint is the upper limit, so a layout with room to spare does not stretch the table
    // beyond its cells.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

KshGridTable::Cell& KshGridTable::addCell(int row, int column, const QString& text, const KshCellStyle& style) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.text = text;
    cell.style = style;
    cells_.push_back(std::move(cell));
    // Only marks the layout as stale; the next sizeHint(), cellRect() or paint measures once for
    // all the cells added. Kind, key and action may be set later through the returned reference,
    // since they do not affect sizes. A text or style changed that way would not cause a new
    // measurement.
    laidOut_ = false;
    updateGeometry();
    return cells_.back();
}

int KshGridTable::find(const QString& kind, const QString& key) const {
    // Returns the first match in the order the cells were added, or -1. The result can go straight
    // to click(), which ignores -1.
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].kind == kind && cells_[i].key == key) return int(i);
    return -1;
}

void KshGridTable::layoutCells() const {
    // Runs from const methods and does its work once until addCell() clears the flag.
    if (laidOut_) return;
    // The table's size follows from the highest row and column in use, so cells may be added in
    // any order and positions may stay empty.
    int columns = 0, rows = 0;
    for (const Cell& c : cells_) {
        columns = std::max(columns, c.column + 1);
        rows = std::max(rows, c.row + 1);
    }
    std::vector<int> widths(std::size_t(columns), 0), heights(std::size_t(rows), 0);
    const QFontMetrics sub(subFont(font()));
    for (const Cell& c : cells_) {
        const QFontMetrics main(cellFont(font(), c.style));
        int w = main.horizontalAdvance(c.text);
        int h = main.height();
        // A second line widens the cell only if it is longer than the first, but its height is
        // added in full.
        if (!c.style.subText.isEmpty()) {
            w = std::max(w, sub.horizontalAdvance(c.style.subText));
            h += sub.height();
        }
        // A column is as wide as its widest cell and a row as high as its highest. Texts of 40 and
        // 65 px in one column give 65 + 2 * 12 = 89 px.
        widths[std::size_t(c.column)] = std::max(widths[std::size_t(c.column)], w + 2 * kPadX);
        heights[std::size_t(c.row)] = std::max(heights[std::size_t(c.row)], h + kPadTop + kPadBottom);
    }
    // Each list holds one edge more than there are columns or rows, so cell i lies between entries
    // i and i + 1. Widths of 50 and 80 give the edges 1, 51 and 131. A table without cells still
    // has the entry 1, so back() is valid.
    columnLeft_.assign(1, 1); // inside the 1 px frame
    for (int w : widths) columnLeft_.push_back(columnLeft_.back() + w);
    rowTop_.assign(1, 1);
    for (int h : heights) rowTop_.push_back(rowTop_.back() + h);
    laidOut_ = true;
}

QSize KshGridTable::sizeHint() const {
    layoutCells();
    // The last edge plus the closing pixel of the frame: edges 1, 51 and 131 make the table 132 px
    // wide.
    return QSize(columnLeft_.back() + 1, rowTop_.back() + 1);
}

QRect KshGridTable::cellRect(int index) const {
    // The index has to be within the cells; it is not tested here. The callers pass a loop counter
    // that stays inside the range.
    layoutCells();
    const Cell& c = cells_[std::size_t(index)];
    const int left = columnLeft_[std::size_t(c.column)];
    const int top = rowTop_[std::size_t(c.row)];
    return QRect(left, top, columnLeft_[std::size_t(c.column) + 1] - left, rowTop_[std::size_t(c.row) + 1] - top);
}

int KshGridTable::cellAt(const QPoint& at) const {
    // A point on the frame, in a position without a cell or beyond the table matches nothing and
    // gives -1.
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cellRect(int(i)).contains(at)) return int(i);
    return -1;
}

void KshGridTable::click(int index) {
    // Accepts any index, so the -1 of find() or cellAt() does nothing. A cell without an action is
    // passed over in the same way.
    if (index < 0 || index >= cellCount()) return;
    // A copy: the action may rebuild the view this table belongs to.
    const auto action = cells_[std::size_t(index)].action;
    if (action) action();
}

void KshGridTable::paintEvent(QPaintEvent*) {
    layoutCells();
    QPainter p(this);
    const ColorScheme& c = colors();
    // The same extent as sizeHint(), so the frame closes round the cells even if the widget is
    // given more room.
    const QRect frame(0, 0, columnLeft_.back() + 1, rowTop_.back() + 1);
    p.fillRect(frame, c.surface);
    const QFont sub = subFont(font());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const Cell& cell = cells_[i];
        const QRect r = cellRect(int(i));
        // An invalid colour means no background of its own, and the surface colour filled above
        // stays visible.
        if (cell.style.background.isValid()) p.fillRect(r, cell.style.background);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c.outlineVariant);
        const QRect inner = r.adjusted(kPadX, kPadTop, -kPadX, -kPadBottom);
        const QFont main = cellFont(font(), cell.style);
        p.setFont(main);
        p.setPen(cell.style.color.isValid() ? cell.style.color : c.onSurface);
        // A single line uses the whole inner area with the cell's own alignment. Two lines keep
        // only the horizontal part of it, since their vertical places are fixed below.
        if (cell.style.subText.isEmpty()) {
            p.drawText(inner, int(cell.style.align), cell.text);
            continue;
        }
        // The first line takes its font's height and the second the rest. With heights of 16 and
        // 13 the cell is 16 + 13 + 15 = 44 px high, the inner area 29, and 13 remain for the
        // second line. In a row made higher by another cell, the spare space falls below it.
        const int top = QFontMetrics(main).height();
        const Qt::Alignment horizontal = cell.style.align & Qt::AlignHorizontal_Mask;
        p.drawText(QRect(inner.left(), inner.top(), inner.width(), top), int(horizontal | Qt::AlignVCenter), cell.text);
        p.setFont(sub);
        p.setPen(cell.style.subColor.isValid() ? cell.style.subColor : c.onSurfaceVariant);
        p.drawText(QRect(inner.left(), inner.top() + top, inner.width(), inner.height() - top),
                   int(horizontal | Qt::AlignTop), cell.style.subText);
    }
    p.setPen(c.outlineVariant);
    p.setBrush(Qt::NoBrush);
    // An unfilled rectangle drawn with a 1 px pen reaches one pixel past its width and height, so
    // both are reduced by one to keep the right and bottom edges inside the widget.
    p.drawRect(frame.adjusted(0, 0, -1, -1));
}

void KshGridTable::mouseMoveEvent(QMouseEvent* event) {
    const int index = cellAt(event->position().toPoint());
    // The hand appears only over cells with an action, so headings and plain figures do not look
    // clickable.
    setCursor(index >= 0 && cells_[std::size_t(index)].action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void KshGridTable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int index = cellAt(event->position().toPoint());
        if (index >= 0 && cells_[std::size_t(index)].action) {
            // Returns straight after the action and touches no member again, because the action
            // may have replaced the view this table is in. Releases that hit no action go on to
            // the base class.
            click(index);
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- tab 1 ----

QWidget* buildOsapMatrixTab(const KshReportData& report, const KshTabActions& actions) {
    const ColorScheme& c = colors();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("kshMatrixContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Letter of the last age-group column, used wherever a text names the range from a to it.
    const QString L = report.lastColumnLetter();
    const QString tableLabel = osapTableLabel(report.serviceType);

    std::vector<KshKpiCard*> cards = {
        new KshKpiCard(QStringLiteral("Aktív beíratott (máj. 31.)"), persons(report.rows.size()),
                       QStringLiteral("groups"), accent()),
        new KshKpiCard(QStringLiteral("OSAP besorolt (a–%1)").arg(L), persons(report.classifiedTotal()),
                       QStringLiteral("fact_check"), accent()),
        new KshKpiCard(QStringLiteral("Fiúk"), persons(report.classifiedBoys()), QStringLiteral("boy"), accent()),
        new KshKpiCard(QStringLiteral("Lányok"), persons(report.classifiedGirls()), QStringLiteral("girl"), accent()),
    };
    // The anomaly card is added only when there is something to report, so the row holds four
    // cards otherwise.
    if (report.anomalyTotal() > 0)
        cards.push_back(new KshKpiCard(QStringLiteral("Anomália (ki nem sorolt)"), persons(report.anomalyTotal()),
                                       QStringLiteral("warning"), c.error));
    layout->addWidget(kpiRow(page, cards));
    layout->addWidget(hint(QStringLiteral("Kattints bármelyik számra az adott OSAP cellába tartozó gyermekek "
                                          "névsorának megtekintéséhez!"),
                           page));

    KshGridTable* grid = newTable(page, QStringLiteral("kshOsapMatrix"));
    KshGridTable* table = grid;
    addHeader(grid, 0, 0, QStringLiteral("Sor"), false);
    addHeader(grid, 0, 1, QStringLiteral("OSAP 1203 megnevezés"), false);
    // Columns 0 and 1 hold the line code and its name, so the groups start at 2 and the total
    // takes the column after the last group. The headings come from report.columns and the figures
    // below from report.columnBuckets, so the two lists have to keep the same order and length.
    int column = 2;
    for (KshAgeGroup g : report.columns)
        addTwoLineHeader(grid, 0, column++, kshColumn(g) + QStringLiteral(")"), kshShortLabel(g), accent(),
                         QFont::Bold);
    addTwoLineHeader(grid, 0, column, QStringLiteral("Összesen"), QStringLiteral("(a–%1)").arg(L), c.onSurface,
                     QFont::ExtraBold);

    // A tappable number; every cell, zero ones too, opens the children behind it.
    auto clickableCell = [&](int row, int col, int count, const QString& dialogTitle, const QString& dialogSubtitle,
                             const KshRowList& rows, bool bold, const QColor& lineBackground, const QColor& bgColor) {
        CellStyle style;
        style.align = Qt::AlignRight | Qt::AlignVCenter;
        // A count above zero is tinted and coloured as clickable; a zero keeps the line's
        // background and is muted, though it opens its empty list too. A valid bgColor replaces
        // the usual tint for non-zero counts only.
        if (count > 0) {
            style.background = bgColor.isValid() ? bgColor : tint(accent(), 0.10);
            style.color = accent();
            style.weight = QFont::Bold;
        } else {
            style.background = lineBackground;
            style.color = muted();
            style.weight = bold ? QFont::Bold : QFont::Normal;
        }
        Cell& cell = addCell(grid, row, col, QString::number(count), style);
        // The dialog title doubles as the key, so find() can locate a cell by the matrix kind and
        // the title it would open.
        cell.kind = QStringLiteral("matrix");
        cell.key = dialogTitle;
        // Copied, because actions is a reference and the cell's closure outlives this function.
        // For the same reason the action below captures by value.
        auto drilldown = actions.drilldown;
        auto shared = std::make_shared<const KshRowList>(rows); // one copy per cell, however often it is tapped
        cell.action = [drilldown, dialogTitle, dialogSubtitle, shared] {
            if (drilldown) drilldown(dialogTitle, dialogSubtitle, {}, *shared);
        };
    };

    // One line of the matrix. list is a pointer to a member that picks one gender's rows from each
    // bucket, and null stands for allRows(). total is the figure shown in the last column and is
    // taken from the report, not from the lists.
    struct Line {
        QString code, text, subtitle, titleSuffix, totalTitle;
        const KshRowList KshGroupBucket::*list; // none for line 01
        int total;
        QColor background;
        bool bold;
    };
    std::vector<Line> lines = {
        {QStringLiteral("01"), QStringLiteral("Beíratott gyermekek összesen"),
         tableLabel + QStringLiteral(" • 01. sor"), QStringLiteral("Összesen"),
         QStringLiteral("Összes besorolt gyermek (a–%1)").arg(L), nullptr, report.classifiedTotal(), infoBackground(),
         true},
        {QStringLiteral("02"), QStringLiteral("ebből: fiú"), tableLabel + QStringLiteral(" • 02. sor"),
         QStringLiteral("Fiúk"), QStringLiteral("Összes fiú (a–%1)").arg(L), &KshGroupBucket::boys,
         report.classifiedBoys(), QColor(), false},
        {QStringLiteral("03"), QStringLiteral("ebből: lány"), tableLabel + QStringLiteral(" • 03. sor"),
         QStringLiteral("Lányok"), QStringLiteral("Összes lány (a–%1)").arg(L), &KshGroupBucket::girls,
         report.classifiedGirls(), QColor(), false},
    };
    // A report where nobody classified lacks a gender keeps the three fixed lines; otherwise this
    // fourth line opens the children whose record has to be completed.
    if (report.classifiedUnspecified() > 0)
        lines.push_back({QStringLiteral("–"), QStringLiteral("nem nincs megadva (javítandó)"),
                         QStringLiteral("Hiányzó nem mező"), QStringLiteral("Nem nincs megadva"),
                         QStringLiteral("Nem nincs megadva (összesen)"), &KshGroupBucket::unspecifiedGender,
                         report.classifiedUnspecified(), c.warningContainer, false});
    int row = 1;
    for (const Line& line : lines) {
        CellStyle text{line.background, c.onSurface, line.bold ? QFont::Bold : QFont::Normal};
        CellStyle code = text;
        code.weight = line.code == u"01" ? QFont::Bold : QFont::DemiBold;
        addCell(grid, row, 0, line.code, code);
        addCell(grid, row, 1, line.text, text);
        int col = 2;
        for (const KshGroupBucket& b : report.columnBuckets) {
            // The figure is the size of this same list, so the number in a group cell and the
            // children it opens cannot differ.
            const KshRowList rows = line.list ? b.*line.list : b.allRows();
            clickableCell(row, col++, int(rows.size()),
                          QStringLiteral("%1) %2 – %3").arg(kshColumn(b.group), kshLabel(b.group), line.titleSuffix),
                          line.subtitle, rows, line.bold, line.background, QColor());
        }
        // The total cell opens one list: the buckets' rows in column order, chosen by the same
        // rule as the cells before it.
        KshRowList all;
        for (const KshGroupBucket& b : report.columnBuckets) {
            const KshRowList rows = line.list ? b.*line.list : b.allRows();
            all.insert(all.end(), rows.begin(), rows.end());
        }
        clickableCell(row, col, line.total, line.totalTitle, line.subtitle, all, true, line.background,
                      line.list ? QColor() : tint(accent(), 0.22));
        ++row;
    }
    // Left alignment keeps the table at its own width under the full-width cards and hint.
    layout->addWidget(table, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return scrollingPage(page, QStringLiteral("kshMatrixTab"));
}

// ---- tab 2 ----

QWidget* buildFlow13Tab(const KshReportData& report, const KshTabActions& actions) {
    const ColorScheme& c = colors();
    const Osap13FlowData& flow = report.flow;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("kshFlowContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* period = new QFrame(page);
    period->setObjectName(QStringLiteral("kshPeriodBox"));
    period->setAttribute(Qt::WA_StyledBackground);
    // Named selector for the same reason as in KshKpiCard: the icon and text labels inside are
    // frames too.
    period->setStyleSheet(QStringLiteral("QFrame#kshPeriodBox { background: %1; border: 1px solid %2; border-radius: "
                                         "8px; }")
                              .arg(cssColor(tint(accent(), 0.06)), cssColor(withOpacity(accent(), 0.35))));
    auto* periodRow = new QHBoxLayout(period);
    periodRow->setContentsMargins(12, 8, 12, 8);
    auto* calendar = new QLabel(period);
    calendar->setPixmap(Icons::pixmap(QStringLiteral("calendar_month"), 20, accent(), page->devicePixelRatioF()));
    periodRow->addWidget(calendar);
    QLabel* periodText = plainLabel(QStringLiteral("1.3. tábla időszaka: %1  •  Az újonnan felvettek életkora a "
                                                   "felvétel TÉNYLEGES napjára számítva!")
                                        .arg(flow.periodLabel()),
                                    period, 13, QFont::DemiBold, c.onSurface);
    periodText->setObjectName(QStringLiteral("kshPeriodText"));
    periodText->setWordWrap(true);
    periodRow->addWidget(periodText, 1);
    layout->addWidget(period);

    // Admissions at 24 months and over and the doubtful admissions have no card; they appear only
    // as lines of the table below.
    layout->addWidget(
        kpiRow(page, {new KshKpiCard(QStringLiteral("Újonnan felvett (össz.)"), persons(flow.admitted.size()),
                                     QStringLiteral("person_add"), accent()),
                      new KshKpiCard(QStringLiteral("20h–11 hó korban felvett"), persons(flow.admittedUnder12m.size()),
                                     QStringLiteral("child_care"), accent()),
                      new KshKpiCard(QStringLiteral("12–23 hó korban felvett"), persons(flow.admitted12To23m.size()),
                                     QStringLiteral("child_friendly"), accent()),
                      new KshKpiCard(QStringLiteral("Elutasított kérelem"), persons(flow.rejected.size()),
                                     QStringLiteral("block"), c.error),
                      new KshKpiCard(QStringLiteral("Véglegesen távozó"), persons(flow.departed.size()),
                                     QStringLiteral("logout"), c.warning),
                      new KshKpiCard(QStringLiteral("Sikertelen beszoktatás"), persons(flow.failedAdaptation.size()),
                                     QStringLiteral("sentiment_dissatisfied"), accent())}));
    layout->addWidget(
        hint(QStringLiteral("Kattints bármelyik sorra a hozzátartozó gyermekek névsorának megnyitásához:"), page));

    KshGridTable* grid = newTable(page, QStringLiteral("kshFlowTable"));
    KshGridTable* table = grid;
    addHeader(grid, 0, 0, QStringLiteral("Kód"), false);
    addHeader(grid, 0, 1, QStringLiteral("OSAP 1203 – 1.3. tábla mutató"), false);
    addHeader(grid, 0, 2, QStringLiteral("Létszám"), true);
    // Captured by reference and advanced by each flowRow() call, so the order of the calls is the
    // order of the lines, and an optional line leaves no gap.
    int row = 1;
    const QString periodLabel = flow.periodLabel();
    // Adds one line whose three cells all open the same drill-down. Admissions come as report
    // rows, the other figures as child summaries. The kind that does not apply is passed as
    // nullopt or an empty list, and the drill-down receives both.
    auto flowRow = [&](const QString& code, const QString& label, int count, bool highlight,
                       const std::optional<KshRowList>& kshRows, const KshSummaryList& summaries) {
        const QColor background = highlight ? tint(accent(), 0.07) : QColor();
        // Pointers to the first cells are held while the next ones are added, which relies on
        // push_back() in KshGridTable leaving earlier elements in place.
        Cell* cells[] = {
            &addCell(grid, row, 0, code, {background, highlight ? accent() : c.onSurface, QFont::Bold}),
            &addCell(grid, row, 1, label, {background, c.onSurface, highlight ? QFont::Bold : QFont::Normal}),
            &addCell(grid, row, 2, persons(std::size_t(count)),
                     {background, count == 0 ? muted() : accent(), QFont::Bold, 13, Qt::AlignRight | Qt::AlignVCenter}),
        };
        auto drilldown = actions.drilldown;
        const QString title = code + QStringLiteral(" – ") + label;
        // The list parameters end with the call, so they are copied once into shared storage that
        // the three closures use together, not once per cell.
        auto rows = std::make_shared<const std::optional<KshRowList>>(kshRows);
        auto people = std::make_shared<const KshSummaryList>(summaries);
        for (Cell* cell : cells) {
            cell->kind = QStringLiteral("flow");
            // All three cells carry the line's code, so find() with the flow kind and 1.3.1
            // returns the first of them, the code cell.
            cell->key = code;
            cell->action = [drilldown, title, periodLabel, rows, people] {
                if (drilldown) drilldown(title, periodLabel, *people, *rows);
            };
        }
        ++row;
    };
    flowRow(QStringLiteral("1.3.1"), QStringLiteral("Nevelési évben újonnan felvett gyermekek összesen"),
            int(flow.admitted.size()), true, flow.admitted, {});
    flowRow(QStringLiteral("1.3.1a"),
            QStringLiteral("ebből: 20 hetes – 11 hónapos korban felvett gyermekek (felvétel napjára számítva)"),
            int(flow.admittedUnder12m.size()), true, flow.admittedUnder12m, {});
    flowRow(QStringLiteral("1.3.1b"),
            QStringLiteral("ebből: 12–23 hónapos korban felvett gyermekek (felvétel napjára számítva)"),
            int(flow.admitted12To23m.size()), true, flow.admitted12To23m, {});
    flowRow(QStringLiteral("1.3.1c"), QStringLiteral("ebből: 24 hónapos és idősebb korban felvett gyermekek"),
            int(flow.admitted24mPlus.size()), false, flow.admitted24mPlus, {});
    // This line appears only when such admissions exist, so its code cannot be counted on to be in
    // the table.
    if (!flow.admittedAnomalies.empty())
        flowRow(QStringLiteral("1.3.1!"),
                QStringLiteral("ebből: hiányzó születési dátumú vagy < 20 hetes felvett (ellenőrizendő)"),
                int(flow.admittedAnomalies.size()), false, flow.admittedAnomalies, {});
    // From this line on the figures count summaries, so the row list is nullopt.
    flowRow(QStringLiteral("1.3.2"), QStringLiteral("Időszakban elutasított felvételi kérelmek"),
            int(flow.rejected.size()), false, std::nullopt, flow.rejected);
    flowRow(QStringLiteral("1.3.3"), QStringLiteral("Időszakban véglegesen távozó gyermekek"),
            int(flow.departed.size()), false, std::nullopt, flow.departed);
    flowRow(QStringLiteral("1.3.4"), QStringLiteral("Időszakban sikertelen beszoktatások"),
            int(flow.failedAdaptation.size()), false, std::nullopt, flow.failedAdaptation);
    layout->addWidget(table, 0, Qt::AlignLeft);

    // With fewer than two sites there is nothing to compare, and the second table is left out.
    if (flow.nurseries.size() >= 2) {
        QLabel* heading =
            plainLabel(QStringLiteral("1.3. tábla telephelyi bontásban"), page, 15, QFont::Bold, c.onSurface);
        heading->setObjectName(QStringLiteral("kshFlowSitesHeading"));
        layout->addSpacing(8);
        layout->addWidget(heading);
        KshGridTable* sites = newTable(page, QStringLiteral("kshFlowSites"));
        KshGridTable* siteTable = sites;
        const QString headings[] = {QStringLiteral("Telephely"),       QStringLiteral("Új felvett"),
                                    QStringLiteral("20h–11 hó"),       QStringLiteral("12–23 hó"),
                                    QStringLiteral("Elutasított"),     QStringLiteral("Távozó"),
                                    QStringLiteral("Sikertelen besz.")};
        // Seven headings for the cells added as columns 0 to 6 below, so a new figure needs an
        // entry in both. All but the site name are right-aligned.
        for (int i = 0; i < 7; ++i) addHeader(sites, 0, i, headings[i], i > 0);
        int r = 1;
        for (const Osap13NurseryFlow& site : flow.nurseries) {
            // These cells get no kind, key or action: the site figures are for reading and do not
            // open a list.
            const CellStyle number{QColor(), c.onSurface, QFont::Normal, 13, Qt::AlignRight | Qt::AlignVCenter};
            CellStyle bold = number;
            bold.weight = QFont::Bold;
            addCell(sites, r, 0, site.nurseryName, {QColor(), c.onSurface, QFont::Normal});
            addCell(sites, r, 1, QString::number(site.admitted.size()), bold);
            addCell(sites, r, 2, QString::number(site.admittedUnder12m.size()), number);
            addCell(sites, r, 3, QString::number(site.admitted12To23m.size()), number);
            addCell(sites, r, 4, QString::number(site.rejected.size()), number);
            addCell(sites, r, 5, QString::number(site.departed.size()), number);
            addCell(sites, r, 6, QString::number(site.failedAdaptation.size()), number);
            ++r;
        }
        layout->addWidget(siteTable, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    return scrollingPage(page, QStringLiteral("kshFlowTab"));
}

// ---- tab 3 ----

QWidget* buildNurseryMatrixTab(const KshReportData& report, const KshTabActions& actions) {
    const ColorScheme& c = colors();
    // Without any site the tab is a single centred text, returned without a parent just as the
    // scrolling page is, so the caller treats both alike.
    if (report.nurseryBreakdowns.empty()) {
        QLabel* empty =
            plainLabel(QStringLiteral("Nincs megjeleníthető telephelyi adat."), nullptr, 14, QFont::Normal, muted());
        empty->setObjectName(QStringLiteral("kshNurseryEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("kshNurseryContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString L = report.lastColumnLetter();
    const QString tableLabel = osapTableLabel(report.serviceType);
    // Decided once from the whole report and used for the heading, the site lines and the total
    // line, so all rows end at the same column. A site without anomalies then shows 0 there.
    const bool withAnomalies = report.anomalyTotal() > 0;

    KshGridTable* grid = newTable(page, QStringLiteral("kshNurseryMatrix"));
    KshGridTable* table = grid;
    addHeader(grid, 0, 0, QStringLiteral("Bölcsődei telephely"), false);
    // The same count runs through every row: with three age groups the name is column 0, the
    // groups 1 to 3, the total 4 and the anomalies 5.
    int col = 1;
    for (KshAgeGroup g : report.columns)
        addHeader(grid, 0, col++, kshColumn(g) + QStringLiteral(") ") + kshShortLabel(g), true);
    addHeader(grid, 0, col++, QStringLiteral("Összesen (a–%1)").arg(L), true);
    if (withAnomalies) addHeader(grid, 0, col, QStringLiteral("Anomália"), true);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    auto drilldown = actions.drilldown;
    int row = 1;
    for (const KshNurseryBreakdown& site : report.nurseryBreakdowns) {
        addCell(grid, row, 0, site.nurseryName, {QColor(), c.onSurface, QFont::Medium});
        col = 1;
        for (KshAgeGroup g : report.columns) {
            // Refers to the rows held for the site, so they are copied into shared storage below
            // before the closure keeps them.
            const KshRowList& rows = site.rowsFor(g);
            const int n = int(rows.size());
            Cell& cell =
                addCell(grid, row, col++, QString::number(n),
                        {QColor(), n > 0 ? accent() : muted(), n > 0 ? QFont::Bold : QFont::Normal, 13, right});
            cell.kind = QStringLiteral("site");
            const QString title = QStringLiteral("%1 – %2) %3").arg(site.nurseryName, kshColumn(g), kshLabel(g));
            auto shared = std::make_shared<const KshRowList>(rows);
            // The title names the site, the column letter and the group, which keeps cells of the
            // same group apart from site to site.
            cell.key = title;
            cell.action = [drilldown, title, tableLabel, shared] {
                if (drilldown) drilldown(title, tableLabel, {}, *shared);
            };
        }
        Cell& total = addCell(grid, row, col++, QString::number(site.classifiedTotal()),
                              {QColor(), c.onSurface, QFont::Bold, 13, right});
        // Its own kind separates the total from the group cells of the same site when find() is
        // used.
        total.kind = QStringLiteral("siteTotal");
        const QString title = site.nurseryName + QStringLiteral(" – Összesen");
        auto all = std::make_shared<const KshRowList>(site.allRows());
        total.key = title;
        total.action = [drilldown, title, tableLabel, all] {
            if (drilldown) drilldown(title, tableLabel, {}, *all);
        };
        // The anomaly figure has no action; the rows behind it are reached through the roster's
        // anomaly chips.
        if (withAnomalies) {
            const int n = int(site.anomalies.size());
            addCell(grid, row, col, QString::number(n), {QColor(), n > 0 ? c.error : muted(), QFont::Bold, 13, right});
        }
        ++row;
    }
    // The closing line takes its figures from the report's own buckets and totals and does not add
    // up the lines above. It is not clickable.
    const QColor info = infoBackground();
    addCell(grid, row, 0, QStringLiteral("INTÉZMÉNYI ÖSSZESEN"), {info, c.onSurface, QFont::Bold});
    col = 1;
    for (const KshGroupBucket& b : report.columnBuckets)
        addCell(grid, row, col++, QString::number(b.total()), {info, c.onSurface, QFont::Bold, 13, right});
    addCell(grid, row, col++, QString::number(report.classifiedTotal()), {info, c.onSurface, QFont::Bold, 13, right});
    if (withAnomalies)
        addCell(grid, row, col, QString::number(report.anomalyTotal()), {info, c.error, QFont::Bold, 13, right});
    layout->addWidget(table, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return scrollingPage(page, QStringLiteral("kshNurseryTab"));
}

// ---- roster ----

namespace {
// The order of these columns is shared by the titles in headerData(), the widths in KshRosterTab
// and the cases in data(), so a new column needs an entry in each. Count has to stay last: it is
// the number of columns, now 11.
enum RosterColumn { Position, Legacy, Name, Gender, Birth, Age, Group, Admission, Departure, Site, Status, Count };

QString dashIfEmpty(const std::optional<QString>& text) {
    // A missing text and an empty one both give the dash, so the cell is not left blank.
    return text && !text->isEmpty() ? *text : QStringLiteral("–");
}
} // namespace

KshRosterModel::KshRosterModel(QObject* parent) : QAbstractTableModel(parent) {}

void KshRosterModel::setRows(KshRowList rows) {
    // The reset pair tells the view to drop its indexes before the rows change under it; without
    // it the table would go on showing the old count.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int KshRosterModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}
int KshRosterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant KshRosterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headings and other roles, such as font or alignment, are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {
        "Ssz.",        "Ny.sz.",   "Gyermek neve", "Nem",      "Születési idő", "Életkor (hét / hó)",
        "OSAP oszlop", "Felvétel", "Távozás",      "Bölcsőde", "Státusz"};
    return section >= 0 && section < Count ? QString::fromUtf8(titles[section]) : QVariant();
}

QVariant KshRosterModel::data(const QModelIndex& index, int role) const {
    // An index left over from a longer list gives an empty value instead of reading past the rows.
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const KshChildRow& row = rows_[std::size_t(index.row())];
    const db::ChildrenData& c = row.child();
    const bool anomaly = isKshAnomaly(row.ageGroup);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Position:
            // Counted from the position in the shown list, not stored with the child, so a
            // filtered roster starts again at 1.
            return QStringLiteral("%1.").arg(index.row() + 1);
        case Legacy:
            return c.legacyId ? QString::number(*c.legacyId) : QString();
        case Name:
            return c.fullName;
        case Gender:
            return c.gender ? *c.gender : QStringLiteral("–");
        case Birth:
            return HuDateUtils::formatHu(c.birthDate);
        case Age:
            return row.ageFormatted();
        case Group:
            return kshColumn(row.ageGroup) + QStringLiteral(") ") + kshShortLabel(row.ageGroup);
        case Admission:
            return row.admissionDate ? kshDisplayDate(*row.admissionDate) : QStringLiteral("–");
        case Departure:
            return row.departureDate ? kshDisplayDate(*row.departureDate) : QStringLiteral("–");
        case Site:
            return dashIfEmpty(row.summary().assignedNurseryName);
        case Status:
            return c.status ? *c.status : QStringLiteral("–");
        }
        return {};
    case Qt::FontRole:
        if (index.column() == Name || index.column() == Group) {
            // The model has no view to ask for a font, so it starts from the theme's font and
            // changes only the weight.
            QFont font = AppTheme::light().font();
            font.setWeight(index.column() == Name ? QFont::DemiBold : QFont::Bold);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() == Group) return anomaly ? colors().error : accent();
        return {};
    case Qt::BackgroundRole:
        // The column is not looked at here, so an anomaly tints its whole line, while the
        // foreground above changes only in the group column.
        if (anomaly) return tint(colors().error, 0.08);
        return {};
    case Qt::UserRole:
        // The child's id is given for every column, so a click works from whichever cell was hit.
        return c.id;
    default:
        return {};
    }
}

KshRosterTab::KshRosterTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kshRosterTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("kshRosterChips"));
    auto* flow = new FlowLayout(chips_, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chips_);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(colors().outlineVariant)));
    layout->addWidget(divider);

    auto* stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("kshRosterStack"));
    empty_ = plainLabel(QStringLiteral("Nincs gyermek ebben a szűrésben."), stack, 14, QFont::Normal, muted());
    empty_->setObjectName(QStringLiteral("kshRosterEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    stack->addWidget(empty_);
    table_ = new QTableView(stack);
    table_->setObjectName(QStringLiteral("kshRosterTable"));
    model_ = new KshRosterModel(table_);
    table_->setModel(model_);
    // A click opens the child and leaves nothing selected, so the table shows no selection.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(30);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setCursor(Qt::PointingHandCursor);
    // One width per roster column, in the order of RosterColumn. The last one gives way to the
    // stretch set above when there is room to fill.
    const int widths[] = {52, 60, 190, 56, 108, 150, 110, 100, 100, 150, 140};
    for (int i = 0; i < int(std::size(widths)); ++i) table_->setColumnWidth(i, widths[i]);
    // The view's index goes straight to model_, because no proxy stands between them; with a
    // sorting proxy it would first have to be mapped.
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const QString id = model_->data(index, Qt::UserRole).toString();
        // actions_ is empty until the first setReport(), and a row without an id has nothing to
        // open.
        if (!id.isEmpty() && actions_.openChild) actions_.openChild(id);
    });
    stack->addWidget(table_);
    layout->addWidget(stack, 1);
}

bool KshRosterTab::showsEmptyText() const {
    // isVisibleTo() asks whether the text would show if this tab did, so the answer holds while
    // another tab is in front. It is true before the first report as well, since the text is the
    // stack's first page and the model is empty.
    return empty_->isVisibleTo(this) && model_->rowCount() == 0;
}

void KshRosterTab::setReport(const KshReportData& report, const KshRowList& rosterRows,
                             std::optional<KshAgeGroup> selected, const KshTabActions& actions) {
    // Stored in the tab because the row click and the chips read actions_ when they are clicked,
    // not when they are made.
    actions_ = actions;
    // Chips afresh: their counts change with every report.
    QLayout* flow = chips_->layout();
    // takeAt() shortens the layout each time, so index 0 is asked until nothing is left.
    while (QLayoutItem* item = flow->takeAt(0)) {
        // A chip's own click brings us here: it goes once its signal has returned.
        if (QWidget* chip = item->widget()) {
            // Taking the parent away removes the old chip from view at once, although the object
            // lives until the event loop deletes it; otherwise old and new chips could show
            // together.
            chip->setParent(nullptr);
            chip->deleteLater();
        }
        // The layout item belongs to the caller after takeAt(), and deleting it does not delete
        // the chip.
        delete item;
    }
    auto addChip = [&](const QString& text, bool checked, std::optional<KshAgeGroup> group, const QColor& tintColor) {
        auto* chip = new Chip(text, chips_);
        chip->setObjectName(QStringLiteral("kshRosterChip"));
        // Lets a chip be told from the others by its group; -1 marks the one that shows everybody.
        chip->setProperty("ageGroup", group ? int(*group) : -1);
        chip->setChecked(checked);
        // A namespace separator is written as two dashes in a Qt style sheet, so this selects
        // nidora::Chip. The checked chip gets no sheet and keeps its own look.
        if (tintColor.isValid() && !checked)
            chip->setStyleSheet(QStringLiteral("nidora--Chip { background: %1; }").arg(cssColor(tintColor)));
        // selected is captured as it was when the chips were made, which holds because each change
        // of it makes new chips. With group A selected, clicking A passes nullopt and clicking B
        // passes B; the chip without a group passes nullopt in any case.
        connect(chip, &QPushButton::clicked, this, [this, group, selected] {
            // Tapping the selected group's chip clears the filter.
            const std::optional<KshAgeGroup> next = group && selected == group ? std::nullopt : group;
            // The page stores the choice and calls setReport() again, which detaches the very chip
            // that was clicked, so nothing follows this call.
            if (actions_.selectAgeGroup) actions_.selectAgeGroup(next);
        });
        flow->addWidget(chip);
    };
    // Counts the report's rows, not rosterRows, so the number stays the same while a group is
    // selected.
    addChip(QStringLiteral("Összes (%1)").arg(report.rows.size()), !selected, std::nullopt, QColor());
    // Groups without children get no chip. If a new report empties the selected group, no chip is
    // checked and the table gives way to the empty text; the chip for all still clears the filter.
    auto addBuckets = [&](const std::vector<KshGroupBucket>& buckets, const QColor& tintColor) {
        for (const KshGroupBucket& b : buckets)
            if (b.total() > 0)
                addChip(QStringLiteral("%1) %2: %3").arg(kshColumn(b.group), kshShortLabel(b.group)).arg(b.total()),
                        selected == b.group, b.group, tintColor);
    };
    // Ordinary groups come first in the accent tint and anomalies after them in the error tint,
    // each in the order the report lists them.
    addBuckets(report.columnBuckets, tint(accent(), 0.08));
    addBuckets(report.anomalyBuckets, tint(colors().error, 0.10));

    model_->setRows(rosterRows);
    // The table's parent is the stack made in the constructor, as QStackedWidget holds its pages
    // as children. Wrapping the table in another widget would make this cast wrong.
    auto* stack = static_cast<QStackedWidget*>(table_->parentWidget());
    stack->setCurrentWidget(rosterRows.empty() ? static_cast<QWidget*>(empty_) : table_);
}

} // namespace nidora
