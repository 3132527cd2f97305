/*
 * Shows the children as a table whose cells are painted by hand. ChildrenTable owns the model and
 * the delegate; setRows() fills the model, and its static text functions supply the strings both
 * to data() and to the delegate's paint(), so the two agree. The delegate derives the button
 * rectangles from the cell alone and uses them for drawing and for hit testing. A click or Enter
 * leaves the table as openRequested with the child's id and a page number. Fonts, metrics and
 * finished label pictures sit in function statics shared by the tables of the process.
 */
#include "features/search/children_table.h"

#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "features/search/search_screen.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStaticText>
#include <QTextLayout>

#include <functional>

#include <algorithm>

namespace nidora {

namespace {

constexpr int kCellPadding = 10;
constexpr int kButtonHeight = 32;
constexpr int kButtonGap = 6;
constexpr int kPillHeight = 24;

const QString& headerText(int column) {
    // The order has to follow the model's column enum, which is used as the index. Nothing is
    // checked here; headerData() tests the range first.
    static const QString texts[] = {
        QStringLiteral("Ny.sz."),
        QStringLiteral("Gyermek neve & Szül. idő"),
        QStringLiteral("Törvényes képviselők"),
        QStringLiteral("Kijelölt bölcsőde"),
        QStringLiteral("Státusz"),
        QStringLiteral("Műveletek"),
    };
    return texts[column];
}

QFont withSize(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The fonts, their metrics and the fixed texts of a row, made once: a page of rows is painted
// for every scroll step.
struct RowStyle {
    // Members are initialised in the order of declaration: the metrics read the fonts, and the
    // widths read buttonMetrics and the texts. Moving a declaration up could make it read
    // something not yet built.
    QFont number, name, detail, body, pill, button;
    QFontMetrics numberMetrics, nameMetrics, detailMetrics, bodyMetrics, pillMetrics, buttonMetrics;
    QStaticText application, agreement;
    // Text width plus 28, 14 on each side; paint() starts the text at x = 14 to match. A text 60
    // pixels wide gives a button of 88.
    int applicationWidth, agreementWidth;

    RowStyle()
        : number(withSize(AppTheme::light().font(), 13, QFont::Bold)),
          name(withSize(AppTheme::light().font(), 14, QFont::Bold)),
          detail(withSize(AppTheme::light().font(), 12, QFont::Normal)),
          body(withSize(AppTheme::light().font(), 13, QFont::Normal)),
          pill(withSize(AppTheme::light().font(), 12, QFont::DemiBold)),
          button(withSize(AppTheme::light().font(), 13, QFont::DemiBold)), numberMetrics(number), nameMetrics(name),
          detailMetrics(detail), bodyMetrics(body), pillMetrics(pill), buttonMetrics(button),
          application(QStringLiteral("Kérelem")), agreement(QStringLiteral("Megállapodás")),
          applicationWidth(buttonMetrics.horizontalAdvance(application.text()) + 28),
          agreementWidth(buttonMetrics.horizontalAdvance(agreement.text()) + 28) {
        // Lays the text out now for this font. Drawing with another font makes Qt repeat the
        // layout, and the size() used in paint() to centre the text rests on it too.
        application.prepare(QTransform(), button);
        agreement.prepare(QTransform(), button);
    }
};

// Built at the first call and not at program start, because fonts and metrics need a running
// QGuiApplication. It keeps the theme's font of that moment.
const RowStyle& rowStyle() {
    static const RowStyle style;
    return style;
}

// One line from `top`, elided to `width`.
void drawLine(QPainter* p, int left, int top, int width, const QFontMetrics& metrics, const QString& text) {
    // drawText() with a point expects the baseline, hence the ascent added to top. The painter's
    // font has to be the one metrics was made from, or the text is cut at the wrong width.
    p->drawText(QPoint(left, top + metrics.ascent()), metrics.elidedText(text, Qt::ElideRight, width));
}

// The status labels and the two buttons look the same on every row: each look is drawn once per
// device pixel ratio and then copied, which costs a fraction of drawing the rounded shape and its
// text again.
const QPixmap& cachedLook(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    // key must name everything that alters the picture apart from the ratio, since size and draw
    // are ignored on a hit. The returned reference points into the table and may be invalid after
    // the next call, so it has to be drawn before another look is requested.
    static QHash<QString, QPixmap> cache;
    const QString fullKey = key + QLatin1Char('|') + QString::number(ratio);
    if (const auto found = cache.constFind(fullKey); found != cache.constEnd()) return *found;
    // Tested before inserting: at 256 entries one more still goes in, and the next miss at 257
    // empties the table and starts again with one.
    if (cache.size() > 256) cache.clear(); // statuses are free text in imported registers
    // The pixmap is made in device pixels, while draw works in logical ones. A button of 88 by 32
    // at ratio 1.5 gets 132 by 48 pixels.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // The painter has to release the pixmap first; copying one that is still being painted on
    // forces a full copy of its pixels.
    painter.end();
    return *cache.insert(fullKey, pixmap);
}

// Up to `maxLines` wrapped lines of `text`, centred in `rect`; the last one shown ends in an
// ellipsis when text is left over.
void paintWrapped(QPainter* p, const QRect& rect, const QString& text, const QFont& font, const QFontMetrics& metrics,
                  int maxLines) {
    QStringList lines;
    // Text that fits needs no layout at all, which spares the costlier branch for short cells.
    const bool fits = metrics.horizontalAdvance(text) <= rect.width();
    if (fits) {
        lines << text;
    } else {
        QTextLayout layout(text, font);
        QTextOption option;
        // Prefers to break between words, but splits a word that is wider than the cell instead of
        // letting it run into the next column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int consumed = 0;
        while (lines.size() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(rect.width());
            lines << text.mid(line.textStart(), line.textLength());
            // Counts the characters placed so far. With 50 characters and two lines of 20 and 18
            // it ends at 38; the remaining 12 are joined to the second line again, and eliding
            // that makes the ellipsis appear.
            consumed = line.textStart() + line.textLength();
        }
        layout.endLayout();
        if (consumed < text.size() && !lines.isEmpty())
            lines.last() = metrics.elidedText(lines.last() + text.mid(consumed), Qt::ElideRight, rect.width());
        // A wrapped line keeps the space it was broken at. Trimming comes last because the offsets
        // above refer to the untrimmed text.
        for (QString& line : lines) line = line.trimmed();
    }
    const int lineHeight = metrics.height();
    // If the lines are taller than the cell, the text starts at its top edge and not above it in
    // the row before.
    int top = rect.top() + std::max(0, (rect.height() - lineHeight * int(lines.size())) / 2);
    p->setFont(font);
    for (const QString& line : lines) {
        // A line that fits (or was elided above) is drawn as it is.
        p->drawText(QPoint(rect.left(), top + metrics.ascent()), line);
        top += lineHeight;
    }
}

// Painting and hit testing both start from this inset, so a change of the padding moves the
// buttons and their click areas together.
QRect contentRect(const QRect& cell) {
    return cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
}

} // namespace

// ---- model ----

void ChildrenTableModel::setRows(std::vector<ChildSummary> rows) {
    // The swap has to lie between the two reset calls: views then drop their indexes, which could
    // point past the end of a shorter list. References obtained from row() are invalid afterwards.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ChildrenTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a question about children of a cell; a flat table has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ChildrenTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChildrenTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const ChildSummary& r = row(index.row());
    // The id is given for any column, so mouse and keyboard handling can ask whichever cell they
    // have.
    if (role == Qt::UserRole) return r.child.id;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case Number:
        return numberText(r);
    // The tooltip shows only the full name, while the display text adds the details on a second
    // line. paint() does not read either; it takes the row straight from the model.
    case Name:
        return role == Qt::ToolTipRole ? r.child.fullName : r.child.fullName + QLatin1Char('\n') + detailText(r);
    case Guardians:
        return guardiansText(r);
    case Nursery:
        return nurseryText(r);
    case Status:
        return statusText(r);
    case Actions:
        return role == Qt::ToolTipRole ? QVariant() : QVariant(QStringLiteral("Kérelem | Megállapodás"));
    }
    return {};
}

QVariant ChildrenTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range test matters because headerText() indexes its array without one.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return headerText(section);
}

QString ChildrenTableModel::numberText(const ChildSummary& row) {
    // Register number 1234 gives "#1234"; a child without one gets "#-".
    return row.child.legacyId ? QStringLiteral("#%1").arg(*row.child.legacyId) : QStringLiteral("#-");
}

QString ChildrenTableModel::detailText(const ChildSummary& row) {
    const QString taj = row.child.taj.value_or(QString());
    // paint() searches for this " • TAJ: " text to split the details over two lines, so the
    // wording has to change in both places. A missing and an empty number both show as a dash.
    return row.child.birthPlace.value_or(QString()) + QLatin1Char(' ') + HuDateUtils::formatHu(row.child.birthDate) +
           QStringLiteral(" • TAJ: ") + (taj.isEmpty() ? QStringLiteral("–") : taj);
}

QString ChildrenTableModel::guardiansText(const ChildSummary& row) {
    return row.guardianNames.isEmpty() ? QStringLiteral("–") : row.guardianNames.join(QStringLiteral(", "));
}

QString ChildrenTableModel::nurseryText(const ChildSummary& row) {
    return row.assignedNurseryName.value_or(QStringLiteral("–"));
}

QString ChildrenTableModel::statusText(const ChildSummary& row) {
    const QString status = row.child.status.value_or(QString());
    // A missing status and an empty one read the same here.
    return status.isEmpty() ? QStringLiteral("Nincs") : status;
}

// ---- delegate ----

QRect ChildrenRowDelegate::applicationButtonRect(const QRect& cell) {
    const QRect content = contentRect(cell);
    // Centred in the height of the cell: in one 72 high, the button of 32 starts 20 below the top.
    const int top = cell.top() + (cell.height() - kButtonHeight) / 2;
    return QRect(content.left(), top, rowStyle().applicationWidth, kButtonHeight);
}

QRect ChildrenRowDelegate::agreementButtonRect(const QRect& cell) {
    const QRect first = applicationButtonRect(cell);
    // QRect::right() is the last pixel inside, hence the + 1 before the gap. A first button at 10
    // with a width of 88 has right() 97, so the second starts at 104.
    return QRect(first.right() + 1 + kButtonGap, first.top(), rowStyle().agreementWidth, kButtonHeight);
}

int ChildrenRowDelegate::pageAt(int column, const QRect& cell, const QPoint& pos) {
    // Page 3 belongs to the agreement button alone. The application button, the space around the
    // buttons and every other column lead to page 2.
    return column == ChildrenTableModel::Actions && agreementButtonRect(cell).contains(pos) ? 3 : 2;
}

QSize ChildrenRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(100, kRowHeight);
}

void ChildrenRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ChildrenTableModel*>(index.model());
    // The cast succeeds only if the view shows this model directly; with a proxy model in between
    // nothing would be drawn.
    if (!model) return;
    const ChildSummary& row = model->row(index.row());
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const QRect cell = option.rect;
    const QRect content = contentRect(cell);

    // The view paints many cells with the same painter, so pen, font and render hint must be put
    // back for the next one.
    p->save();
    const auto* view = qobject_cast<const ChildrenTable*>(option.widget);
    // Each cell fills only its own part; together they form the band across the hovered row.
    if (view && view->hoveredRow() == index.row()) p->fillRect(cell, withOpacity(c.primary, 0.05));
    p->setPen(withOpacity(c.outlineVariant, 0.8));
    // Drawn before antialiasing is turned on, which keeps the separator a sharp line.
    p->drawLine(cell.bottomLeft(), cell.bottomRight());
    p->setRenderHint(QPainter::Antialiasing);

    const RowStyle& st = rowStyle();
    switch (index.column()) {
    case ChildrenTableModel::Number: {
        // Five-digit register numbers fit the narrow column.
        const QRect number = cell.adjusted(8, 0, -2, 0);
        p->setPen(c.onSurface);
        p->setFont(st.number);
        drawLine(p, number.left(), cell.top() + (cell.height() - st.numberMetrics.height()) / 2, number.width(),
                 st.numberMetrics, ChildrenTableModel::numberText(row));
        break;
    }
    case ChildrenTableModel::Name: {
        // The details take a second line, from the TAJ on, when one line is too narrow for them.
        QStringList details{ChildrenTableModel::detailText(row)};
        if (st.detailMetrics.horizontalAdvance(details.front()) > content.width()) {
            // Searches from the end, so the same characters inside a birth place do not move the
            // cut. + 3 skips the space, bullet and space, and the second line starts with "TAJ: ".
            const qsizetype cut = details.front().lastIndexOf(QStringLiteral(" • TAJ: "));
            if (cut >= 0) details = QStringList{details.front().left(cut), details.front().mid(cut + 3)};
        }
        // Name, a gap of 2 and one or two detail lines are centred as one block, so the name moves
        // up when the details take a second line.
        const int total = st.nameMetrics.height() + 2 + st.detailMetrics.height() * int(details.size());
        int top = cell.top() + (cell.height() - total) / 2;
        p->setPen(c.onSurface);
        p->setFont(st.name);
        drawLine(p, content.left(), top, content.width(), st.nameMetrics, row.child.fullName);
        top += st.nameMetrics.height() + 2;
        p->setPen(theme.mutedText());
        p->setFont(st.detail);
        for (const QString& line : details) {
            drawLine(p, content.left(), top, content.width(), st.detailMetrics, line);
            top += st.detailMetrics.height();
        }
        break;
    }
    case ChildrenTableModel::Guardians:
        p->setPen(c.onSurface);
        paintWrapped(p, content, ChildrenTableModel::guardiansText(row), st.body, st.bodyMetrics, 2);
        break;
    case ChildrenTableModel::Nursery:
        p->setPen(c.onSurface);
        paintWrapped(p, content, ChildrenTableModel::nurseryText(row), st.body, st.bodyMetrics, 2);
        break;
    case ChildrenTableModel::Status: {
        const QString status = ChildrenTableModel::statusText(row);
        // 20 is the inner margin of the label, 10 on each side; the same 20 is added back to the
        // text width for its size.
        const int room = content.width() - 20;
        const QColor color = SearchScreen::statusColor(row.child.status);
        const QFontMetrics& metrics = st.pillMetrics;
        // A status too long for one line ("Sikertelen beszoktatás") wraps inside a taller label.
        QStringList lines{status};
        int textWidth = metrics.horizontalAdvance(status);
        if (textWidth > room) {
            const qsizetype space = status.indexOf(QLatin1Char(' '));
            // Splits at the first space only, so there are at most two lines, each elided on its
            // own. A single long word stays on one line and is shortened.
            if (space > 0) lines = QStringList{status.left(space), status.mid(space + 1)};
            textWidth = 0;
            for (QString& line : lines) {
                line = metrics.elidedText(line, Qt::ElideRight, room);
                textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
            }
        }
        // With a line height of 15, a two-line label is 2 * 15 + 8 = 38 high.
        const QSize size(std::min(content.width(), textWidth + 20),
                         lines.size() == 1 ? kPillHeight : 2 * metrics.height() + 8);
        // room is part of the key because it decides about wrapping and eliding: the same status
        // in a column of another width needs another picture. Size and lines follow from these
        // three values.
        const QPixmap& look = cachedLook(
            QStringLiteral("pill|%1|%2|%3").arg(status, QString::number(color.rgba()), QString::number(room)), size,
            p->device()->devicePixelRatioF(), [&](QPainter& painter) {
                // 12, half the height, gives a one-line label round ends; a taller one gets
                // moderate corners of 10.
                const qreal radius = lines.size() == 1 ? kPillHeight / 2.0 : 10.0;
                painter.setPen(Qt::NoPen);
                painter.setBrush(withOpacity(color, 0.12));
                painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
                painter.setPen(color);
                painter.setFont(st.pill);
                int top = (size.height() - metrics.height() * int(lines.size())) / 2;
                for (const QString& line : lines) {
                    painter.drawText(
                        QPoint((size.width() - metrics.horizontalAdvance(line)) / 2, top + metrics.ascent()), line);
                    top += metrics.height();
                }
            });
        p->drawPixmap(content.left(), cell.top() + (cell.height() - size.height()) / 2, look);
        break;
    }
    case ChildrenTableModel::Actions: {
        const qreal ratio = p->device()->devicePixelRatioF();
        const QRect first = applicationButtonRect(cell);
        const QRect second = agreementButtonRect(cell);
        // The returned function takes tonal and width by value because this lambda has ended by
        // the time it runs. The rest are references to objects that outlive the call, and
        // cachedLook() runs it before returning.
        const auto button = [&](const QStaticText& text, bool tonal) {
            return [&st, &c, &text, tonal, width = tonal ? second.width() : first.width()](QPainter& painter) {
                const QRectF shape(0, 0, width, kButtonHeight);
                painter.setPen(tonal ? QPen(Qt::NoPen) : QPen(c.outline, 1));
                painter.setBrush(tonal ? QBrush(c.secondaryContainer) : QBrush(Qt::NoBrush));
                // A pen of width 1 lies half outside the shape it follows. Moving the outline in
                // by 0.5 keeps it whole within the pixmap.
                painter.drawRoundedRect(tonal ? shape : shape.adjusted(0.5, 0.5, -0.5, -0.5), kButtonHeight / 2.0,
                                        kButtonHeight / 2.0);
                painter.setFont(st.button);
                painter.setPen(tonal ? c.onSecondaryContainer : c.primary);
                painter.drawStaticText(QPointF(14, (kButtonHeight - text.size().height()) / 2), text);
            };
        };
        // A plain name is enough as key here, since text, font and width of the buttons stay fixed
        // once rowStyle() is built.
        p->drawPixmap(first.topLeft(),
                      cachedLook(QStringLiteral("application"), first.size(), ratio, button(st.application, false)));
        p->drawPixmap(second.topLeft(),
                      cachedLook(QStringLiteral("agreement"), second.size(), ratio, button(st.agreement, true)));
        break;
    }
    default:
        break;
    }
    p->restore();
}

bool ChildrenRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    // The view offers mouse events to the delegate even with editing switched off. Reacting to the
    // left button's release alone gives one signal per click; other events return false and stay
    // with the view.
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QString id = model->data(index, Qt::UserRole).toString();
    Q_EMIT openRequested(id, pageAt(index.column(), option.rect, mouse->position().toPoint()));
    return true;
}

// ---- view ----

ChildrenTable::ChildrenTable(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("childrenTable"));
    // Model and delegate are children of the table and are deleted with it.
    model_ = new ChildrenTableModel(this);
    delegate_ = new ChildrenRowDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    connect(delegate_, &ChildrenRowDelegate::openRequested, this, &ChildrenTable::openRequested);

    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover band would
    // not follow the pointer.
    setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QTableView { border: none; border-radius: 0; }"));

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(ChildrenRowDelegate::kRowHeight);
    verticalHeader()->setMinimumSectionSize(ChildrenRowDelegate::kRowHeight);
    // Fixed stops the user from dragging the borders; layoutColumns() can still set the widths.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setFixedHeight(40);
    // Has to come after setModel(), because the header has no sections to resize before that.
    layoutColumns();
}

void ChildrenTable::setRows(std::vector<ChildSummary> rows, bool keepPosition) {
    // Read before the model is reset, since the reset changes the scroll range.
    const int top = keepPosition ? verticalScrollBar()->value() : 0;
    // Set directly and not through setHoveredRow(): the reset repaints the view anyway, and the
    // old row number may not exist in the new list.
    hoveredRow_ = -1;
    model_->setRows(std::move(rows));
    // Brings the scroll range up to date now. Otherwise setValue() would be limited by the range
    // of the old list; with a shorter new list the position ends at its last rows.
    updateGeometries();
    verticalScrollBar()->setValue(top);
}

void ChildrenTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    layoutColumns();
}

void ChildrenTable::layoutColumns() {
    // The width left over by the three fixed columns, but not less than kMinSharedWidth; in a
    // narrower window the table scrolls sideways.
    const int shared = std::max(kMinSharedWidth, viewport()->width() - kNumberWidth - kStatusWidth - kActionsWidth);
    const int name = shared * 3 / 8;
    const int guardians = shared * 3 / 8;
    QHeaderView* header = horizontalHeader();
    header->resizeSection(ChildrenTableModel::Number, kNumberWidth);
    header->resizeSection(ChildrenTableModel::Name, name);
    header->resizeSection(ChildrenTableModel::Guardians, guardians);
    // Takes the remainder and not 2/8, so rounding leaves no gap: 805 splits into 301, 301 and
    // 203.
    header->resizeSection(ChildrenTableModel::Nursery, shared - name - guardians);
    header->resizeSection(ChildrenTableModel::Status, kStatusWidth);
    header->resizeSection(ChildrenTableModel::Actions, kActionsWidth);
}

void ChildrenTable::keyPressEvent(QKeyEvent* event) {
    // Enter opens the current row on page 2, like a click outside the agreement button. Without a
    // current cell the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT openRequested(model_->data(currentIndex(), Qt::UserRole).toString(), 2);
        return;
    }
    QTableView::keyPressEvent(event);
}

bool ChildrenTable::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        // rowAt() gives -1 below the last row, which clears the hover just as leaving the table
        // does.
        setHoveredRow(rowAt(static_cast<QMouseEvent*>(event)->position().toPoint().y()));
        break;
    case QEvent::Leave:
        setHoveredRow(-1);
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

void ChildrenTable::setHoveredRow(int row) {
    // Moves within one row end here, so they cause no repainting.
    if (row == hoveredRow_) return;
    const int before = hoveredRow_;
    hoveredRow_ = row;
    const auto repaintRow = [this](int r) {
        if (r < 0) return;
        // Repaints the row that loses the band and the one that gains it, not the whole table.
        // update() only schedules this, so paint() already sees the new hoveredRow_.
        viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
    };
    repaintRow(before);
    repaintRow(row);
}

} // namespace nidora
