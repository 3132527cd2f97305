#include "features/search/children_table.h"

#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "features/search/search_screen.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace nidora {

namespace {

constexpr int kCellPadding = 10;
constexpr int kButtonHeight = 32;
constexpr int kButtonGap = 6;
constexpr int kPillHeight = 24;

const QString& headerText(int column) {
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

QFont buttonFont(const QFont& base) {
    return withSize(base, 13, QFont::DemiBold);
}

// Up to `maxLines` wrapped lines of `text` from the top of `rect`; the last one shown ends in an
// ellipsis when text is left over.
void paintWrapped(QPainter* p, const QRect& rect, const QString& text, const QFont& font, int maxLines) {
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        lines << text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (consumed < text.size() && !lines.isEmpty())
        lines.last() = metrics.elidedText(lines.last() + text.mid(consumed), Qt::ElideRight, rect.width());
    for (QString& line : lines) line = line.trimmed();
    const int lineHeight = metrics.height();
    int top = rect.top() + std::max(0, (rect.height() - lineHeight * int(lines.size())) / 2);
    p->setFont(font);
    for (const QString& line : lines) {
        p->drawText(QRect(rect.left(), top, rect.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

QRect contentRect(const QRect& cell) {
    return cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
}

int buttonWidth(const QString& text) {
    return QFontMetrics(buttonFont(AppTheme::light().font())).horizontalAdvance(text) + 28;
}

} // namespace

// ---- model ----

void ChildrenTableModel::setRows(std::vector<ChildSummary> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ChildrenTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int ChildrenTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChildrenTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const ChildSummary& r = row(index.row());
    if (role == Qt::UserRole) return r.child.id;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case Number:
        return numberText(r);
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
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return headerText(section);
}

QString ChildrenTableModel::numberText(const ChildSummary& row) {
    return row.child.legacyId ? QStringLiteral("#%1").arg(*row.child.legacyId) : QStringLiteral("#-");
}

QString ChildrenTableModel::detailText(const ChildSummary& row) {
    const QString taj = row.child.taj.value_or(QString());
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
    return status.isEmpty() ? QStringLiteral("Nincs") : status;
}

// ---- delegate ----

QRect ChildrenRowDelegate::applicationButtonRect(const QRect& cell) {
    const QRect content = contentRect(cell);
    const int top = cell.top() + (cell.height() - kButtonHeight) / 2;
    return QRect(content.left(), top, buttonWidth(QStringLiteral("Kérelem")), kButtonHeight);
}

QRect ChildrenRowDelegate::agreementButtonRect(const QRect& cell) {
    const QRect first = applicationButtonRect(cell);
    return QRect(first.right() + 1 + kButtonGap, first.top(), buttonWidth(QStringLiteral("Megállapodás")),
                 kButtonHeight);
}

int ChildrenRowDelegate::pageAt(int column, const QRect& cell, const QPoint& pos) {
    return column == ChildrenTableModel::Actions && agreementButtonRect(cell).contains(pos) ? 3 : 2;
}

QSize ChildrenRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(100, kRowHeight);
}

void ChildrenRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ChildrenTableModel*>(index.model());
    if (!model) return;
    const ChildSummary& row = model->row(index.row());
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const QRect cell = option.rect;
    const QRect content = contentRect(cell);

    p->save();
    const auto* view = qobject_cast<const ChildrenTable*>(option.widget);
    if (view && view->hoveredRow() == index.row()) p->fillRect(cell, withOpacity(c.primary, 0.05));
    p->setPen(withOpacity(c.outlineVariant, 0.8));
    p->drawLine(cell.bottomLeft(), cell.bottomRight());
    p->setRenderHint(QPainter::Antialiasing);

    const QFont base = theme.font();
    switch (index.column()) {
    case ChildrenTableModel::Number: {
        // Five-digit register numbers fit the narrow column.
        const QFont font = withSize(base, 13, QFont::Bold);
        const QRect number = cell.adjusted(8, 0, -2, 0);
        p->setPen(c.onSurface);
        p->setFont(font);
        p->drawText(number, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(ChildrenTableModel::numberText(row), Qt::ElideRight, number.width()));
        break;
    }
    case ChildrenTableModel::Name: {
        const QFont nameFont = withSize(base, 14, QFont::Bold);
        const QFont detailFont = withSize(base, 12, QFont::Normal);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics detailMetrics(detailFont);
        // The details take a second line, from the TAJ on, when one line is too narrow for them.
        QStringList details{ChildrenTableModel::detailText(row)};
        if (detailMetrics.horizontalAdvance(details.front()) > content.width()) {
            const qsizetype cut = details.front().lastIndexOf(QStringLiteral(" • TAJ: "));
            if (cut >= 0) details = QStringList{details.front().left(cut), details.front().mid(cut + 3)};
        }
        const int total = nameMetrics.height() + 2 + detailMetrics.height() * int(details.size());
        int top = cell.top() + (cell.height() - total) / 2;
        p->setPen(c.onSurface);
        p->setFont(nameFont);
        p->drawText(QRect(content.left(), top, content.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(row.child.fullName, Qt::ElideRight, content.width()));
        top += nameMetrics.height() + 2;
        p->setPen(theme.mutedText());
        p->setFont(detailFont);
        for (const QString& line : details) {
            p->drawText(QRect(content.left(), top, content.width(), detailMetrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        detailMetrics.elidedText(line, Qt::ElideRight, content.width()));
            top += detailMetrics.height();
        }
        break;
    }
    case ChildrenTableModel::Guardians:
        p->setPen(c.onSurface);
        paintWrapped(p, content, ChildrenTableModel::guardiansText(row), withSize(base, 13, QFont::Normal), 2);
        break;
    case ChildrenTableModel::Nursery:
        p->setPen(c.onSurface);
        paintWrapped(p, content, ChildrenTableModel::nurseryText(row), withSize(base, 13, QFont::Normal), 2);
        break;
    case ChildrenTableModel::Status: {
        const QColor color = SearchScreen::statusColor(row.child.status);
        const QFont font = withSize(base, 12, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const QString status = ChildrenTableModel::statusText(row);
        const int room = content.width() - 20;
        // A status too long for one line ("Sikertelen beszoktatás") wraps inside a taller label.
        QStringList lines{status};
        if (metrics.horizontalAdvance(status) > room) {
            const qsizetype space = status.indexOf(QLatin1Char(' '));
            if (space > 0) lines = QStringList{status.left(space), status.mid(space + 1)};
        }
        int textWidth = 0;
        for (QString& line : lines) {
            line = metrics.elidedText(line, Qt::ElideRight, room);
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        }
        const int height = lines.size() == 1 ? kPillHeight : 2 * metrics.height() + 8;
        const QRect pill(content.left(), cell.top() + (cell.height() - height) / 2,
                         std::min(content.width(), textWidth + 20), height);
        const qreal radius = lines.size() == 1 ? kPillHeight / 2.0 : 10.0;
        QPainterPath path;
        path.addRoundedRect(QRectF(pill), radius, radius);
        p->fillPath(path, withOpacity(color, 0.12));
        p->setPen(color);
        p->setFont(font);
        p->drawText(pill, Qt::AlignCenter, lines.join(QLatin1Char('\n')));
        break;
    }
    case ChildrenTableModel::Actions: {
        const QFont font = buttonFont(base);
        p->setFont(font);
        const QRect first = applicationButtonRect(cell);
        QPainterPath outlined;
        outlined.addRoundedRect(QRectF(first).adjusted(0.5, 0.5, -0.5, -0.5), kButtonHeight / 2.0, kButtonHeight / 2.0);
        p->setPen(QPen(c.outline, 1));
        p->setBrush(Qt::NoBrush);
        p->drawPath(outlined);
        p->setPen(c.primary);
        p->drawText(first, Qt::AlignCenter, QStringLiteral("Kérelem"));
        const QRect second = agreementButtonRect(cell);
        QPainterPath tonal;
        tonal.addRoundedRect(QRectF(second), kButtonHeight / 2.0, kButtonHeight / 2.0);
        p->fillPath(tonal, c.secondaryContainer);
        p->setPen(c.onSecondaryContainer);
        p->drawText(second, Qt::AlignCenter, QStringLiteral("Megállapodás"));
        break;
    }
    default:
        break;
    }
    p->restore();
}

bool ChildrenRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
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
    setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QTableView { border: none; border-radius: 0; }"));

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(ChildrenRowDelegate::kRowHeight);
    verticalHeader()->setMinimumSectionSize(ChildrenRowDelegate::kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setFixedHeight(40);
    layoutColumns();
}

void ChildrenTable::setRows(std::vector<ChildSummary> rows) {
    hoveredRow_ = -1;
    model_->setRows(std::move(rows));
}

void ChildrenTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    layoutColumns();
}

void ChildrenTable::layoutColumns() {
    const int shared = std::max(kMinSharedWidth, viewport()->width() - kNumberWidth - kStatusWidth - kActionsWidth);
    const int name = shared * 3 / 8;
    const int guardians = shared * 3 / 8;
    QHeaderView* header = horizontalHeader();
    header->resizeSection(ChildrenTableModel::Number, kNumberWidth);
    header->resizeSection(ChildrenTableModel::Name, name);
    header->resizeSection(ChildrenTableModel::Guardians, guardians);
    header->resizeSection(ChildrenTableModel::Nursery, shared - name - guardians);
    header->resizeSection(ChildrenTableModel::Status, kStatusWidth);
    header->resizeSection(ChildrenTableModel::Actions, kActionsWidth);
}

void ChildrenTable::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT openRequested(model_->data(currentIndex(), Qt::UserRole).toString(), 2);
        return;
    }
    QTableView::keyPressEvent(event);
}

bool ChildrenTable::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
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
    if (row == hoveredRow_) return;
    const int before = hoveredRow_;
    hoveredRow_ = row;
    const auto repaintRow = [this](int r) {
        if (r < 0) return;
        viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
    };
    repaintRow(before);
    repaintRow(row);
}

} // namespace nidora
