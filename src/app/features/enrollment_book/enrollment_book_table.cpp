/*
 * Shows enrollment entries as a read-only table and works out how tall each row must be. The same
 * static functions supply a cell's text for measuring, painting and tooltips, so the height
 * reserved for a row matches what is drawn in it. Setting a book measures all its entries, hands
 * them to the model and then resizes the rows that differ from the most common height. Painting
 * reads the entry straight from the model and fits its lines into the height already set. Fonts
 * and their metrics are shared statics, which metricsOf tells apart by address.
 */
#include "features/enrollment_book/enrollment_book_table.h"

#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <tuple>

namespace nidora {

namespace {

// Both paddings enter the measuring as well as the painting: kPaddingX narrows the wrap width,
// kPaddingY is added to the row height. Changing them in one place only would make measured
// heights and drawn text disagree.
constexpr int kPaddingX = 10;
constexpr int kPaddingY = 8;
constexpr int kFontSize = 13;

// Fixed widths, in column order; the guardians' column takes what the window has to spare.
constexpr int kWidths[EnrollmentBookModel::ColumnCount] = {60,  110, 190, 150, 380, EnrollmentBookTable::kPickupWidth,
                                                           120, 170};

// The order of the texts has to follow EnrollmentBookModel::Column. There is no bounds check here;
// headerData rejects other sections before calling.
const QString& headerText(int column) {
    static const QString texts[] = {
        QStringLiteral("Ssz."),
        QStringLiteral("Felv. kelte"),
        QStringLiteral("Gyermek neve"),
        QStringLiteral("Szül. hely, idő"),
        QStringLiteral("Törvényes képviselők (név / munkahely / tel.)"),
        QStringLiteral("Átvételre jogosultak (név, lakhely)"),
        QStringLiteral("Végleges távozás"),
        QStringLiteral("Bölcsőde"),
    };
    return texts[column];
}

QFont makeFont(QFont::Weight weight) {
    QFont font = AppTheme::light().font();
    font.setPixelSize(kFontSize);
    font.setWeight(weight);
    return font;
}

// Made once: every row is measured when a book is set, and a page of rows painted per scroll step.
const QFont& cellFont(QFont::Weight weight = QFont::Normal) {
    // Function-local statics are built on the first call rather than during static initialization.
    // Their addresses also serve as identity for metricsOf, so callers should pass the returned
    // reference on and not a copy.
    static const QFont normal = makeFont(QFont::Normal);
    static const QFont semiBold = makeFont(QFont::DemiBold);
    static const QFont bold = makeFont(QFont::Bold);
    return weight == QFont::Bold ? bold : weight == QFont::DemiBold ? semiBold : normal;
}

// Picks the cached metrics by comparing addresses, not font properties. A font that is not one of
// the cellFont objects, even an equal copy of the bold one, gets the normal metrics.
const QFontMetrics& metricsOf(const QFont& font) {
    static const QFontMetrics normal(cellFont(QFont::Normal));
    static const QFontMetrics semiBold(cellFont(QFont::DemiBold));
    static const QFontMetrics bold(cellFont(QFont::Bold));
    return &font == &cellFont(QFont::Bold) ? bold : &font == &cellFont(QFont::DemiBold) ? semiBold : normal;
}

// Text of nothing but whitespace counts as missing, just like an absent value.
QString trimmedOr(const std::optional<QString>& text, const QString& fallback) {
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// The lines of `text` wrapped to `width`, at most `maxLines`; the last ends in an ellipsis when
// text is left over.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    const QFontMetrics& metrics = metricsOf(font);
    // Most of the cost lies in the text layout below, so a single line that already fits skips it
    // and is returned untrimmed.
    if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= width) return QStringList{text};
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // The lines are used up but another paragraph follows. The " …" is appended by hand
        // because elidedText leaves a text that fits unchanged, which would hide that something
        // was cut.
        if (lines.size() >= maxLines) {
            lines.last() = metrics.elidedText(lines.last() + QStringLiteral(" …"), Qt::ElideRight, width);
            break;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks between words where possible, and inside a word that is wider than the column on
        // its own.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int consumed = 0;
        bool any = false;
        while (lines.size() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The line gets its extent only here, so textStart and textLength have to be read
            // after this call.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            consumed = line.textStart() + line.textLength();
            any = true;
        }
        layout.endLayout();
        // A paragraph that yielded no line still takes up a blank one, which also keeps the result
        // from being empty.
        if (!any) lines << QString();
        // The limit was reached inside this paragraph. The unplaced rest is joined to the last
        // line, so that eliding fills the width and ends in an ellipsis.
        if (consumed < paragraph.size() && !lines.isEmpty()) {
            lines.last() = metrics.elidedText(lines.last() + paragraph.mid(consumed), Qt::ElideRight, width);
            break;
        }
    }
    return lines;
}

// Takes the largest of three needs: two lines at least, as the birth cell holds place and date,
// one line per guardian, and the wrapped pickup text. Three guardians with a two-line pickup text
// give 3. The row number passed to cellText is irrelevant here, since only the Number column uses
// it.
int lineCountFor(const EnrollmentBookEntry& entry) {
    const QFont& font = cellFont();
    const int pickup = int(wrapped(EnrollmentBookModel::cellText(entry, 0, EnrollmentBookModel::Pickup), font,
                                   EnrollmentBookTable::kPickupWidth - 2 * kPaddingX, 3)
                               .size());
    return std::max({2, int(std::max<std::size_t>(1, entry.guardians.size())), pickup});
}

} // namespace

// ---- model ----

void EnrollmentBookModel::setEntries(std::vector<EnrollmentBookEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int EnrollmentBookModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

int EnrollmentBookModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EnrollmentBookModel::data(const QModelIndex& index, int role) const {
    // Guards entry(), which indexes without a check.
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return cellText(entry(index.row()), index.row(), index.column());
}

QVariant EnrollmentBookModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return headerText(section);
    return {};
}

QString EnrollmentBookModel::guardianLine(const db::LegalGuardian& guardian) {
    QString line = guardian.fullName;
    const QString workplace = guardian.workplace.value_or(QString()).trimmed();
    const QString phone = guardian.phone.value_or(QString()).trimmed();
    if (!workplace.isEmpty()) line += QStringLiteral(" • ") + workplace;
    if (!phone.isEmpty()) line += QStringLiteral(" • ") + phone;
    return line;
}

QString EnrollmentBookModel::cellText(const EnrollmentBookEntry& entry, int row, int column) {
    switch (column) {
    case Number:
        return QString::number(row + 1) + QLatin1Char('.');
    case Admission:
        return HuDateUtils::formatHu(entry.admissionDate);
    case Name:
        return entry.child.fullName;
    case Birth:
        // The line break is added even without a birth place, so the date stays on the second
        // line.
        return entry.child.birthPlace.value_or(QString()) + QLatin1Char('\n') +
               HuDateUtils::formatHu(entry.child.birthDate);
    case Guardians: {
        if (entry.guardians.empty()) return QStringLiteral("–");
        QStringList lines;
        for (const db::LegalGuardian& guardian : entry.guardians) lines << guardianLine(guardian);
        return lines.join(QLatin1Char('\n'));
    }
    case Pickup:
        return trimmedOr(entry.child.authorizedPickup, QStringLiteral("–"));
    case Departure:
        return HuDateUtils::formatHu(entry.departureDate);
    case Nursery:
        return trimmedOr(entry.assignedNurseryName, QStringLiteral("–"));
    }
    return {};
}

// ---- delegate ----

QSize EnrollmentBookDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const EnrollmentBookModel*>(index.model());
    const int height =
        model ? EnrollmentBookTable::rowHeightFor(model->entry(index.row())) : EnrollmentBookTable::kMinRowHeight;
    // The column is clamped to stay inside the width table. The guardians' width given here is its
    // minimum; layoutColumns sets the real one.
    return QSize(kWidths[std::clamp(index.column(), 0, EnrollmentBookModel::ColumnCount - 1)], height);
}

void EnrollmentBookDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const EnrollmentBookModel*>(index.model());
    if (!model) return;
    const EnrollmentBookEntry& entry = model->entry(index.row());
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const QRect cell = option.rect;
    const QRect content = cell.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);

    p->save();
    // Shades every second row, starting with the one numbered 2.
    if (index.row() % 2 == 1) p->fillRect(cell, c.surfaceContainerLow);
    // The same pixels as a one-pixel line, without the raster engine's line path per cell.
    p->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), withOpacity(c.outlineVariant, 0.8));

    const int column = index.column();
    const QFont& font = cellFont(column == EnrollmentBookModel::Number ? QFont::Bold
                                 : column == EnrollmentBookModel::Name ? QFont::DemiBold
                                                                       : QFont::Normal);
    const QString text = EnrollmentBookModel::cellText(entry, index.row(), column);
    const int maxLines = column == EnrollmentBookModel::Pickup ? 3 : 8;
    // Only these three columns wrap. The others keep the line breaks of their text, and a line
    // that is too wide is elided when drawn.
    const QStringList lines = column == EnrollmentBookModel::Pickup || column == EnrollmentBookModel::Name ||
                                      column == EnrollmentBookModel::Nursery
                                  ? wrapped(text, font, content.width(), column == EnrollmentBookModel::Pickup ? 3 : 2)
                                  : text.split(QLatin1Char('\n')).mid(0, maxLines);
    const QFontMetrics& metrics = metricsOf(font);
    const int lineHeight = metrics.height();
    // Lines that do not fit the height are left out; the tooltip still has the full text. At a
    // line height of 16, an 84-pixel row has 68 pixels of content and shows 4 lines. At least one
    // line is drawn, which is why the list must not be empty.
    const int visible = std::max(1, std::min(int(lines.size()), content.height() / std::max(1, lineHeight)));
    // Centres the block of lines: one 16-pixel line in the 32 pixels of a 48-pixel row starts 8
    // pixels down.
    int top = content.top() + std::max(0, (content.height() - visible * lineHeight) / 2);
    p->setFont(font);
    p->setPen(text == QStringLiteral("–") ? theme.mutedText() : c.onSurface);
    for (int i = 0; i < visible; ++i) {
        // A baseline point instead of a formatted rectangle: the cheaper path of the text engine.
        const QString& line = lines[i];
        p->drawText(QPoint(content.left(), top + metrics.ascent()),
                    metrics.horizontalAdvance(line) <= content.width()
                        ? line
                        : metrics.elidedText(line, Qt::ElideRight, content.width()));
        top += lineHeight;
    }
    p->restore();
}

// ---- view ----

EnrollmentBookTable::EnrollmentBookTable(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("enrollmentBookTable"));
    model_ = new EnrollmentBookModel(this);
    setModel(model_);
    // The view does not take ownership of a delegate, so the table is made its parent.
    setItemDelegate(new EnrollmentBookDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QStringLiteral("QTableView { border: none; border-radius: 0; }"));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header refuses sections smaller than this, in line with the lower bound in rowHeightFor.
    verticalHeader()->setMinimumSectionSize(kMinRowHeight);
    verticalHeader()->setDefaultSectionSize(kMinRowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The word-wrap flag is not an alignment flag and has to pass through int. It lets a long
    // title use the header's height for a second line.
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | int(Qt::TextWordWrap)));
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFixedHeight(52);
    // Has to come after setModel, as the header has no columns to resize before that.
    layoutColumns();
}

int EnrollmentBookTable::rowHeightFor(const EnrollmentBookEntry& entry) {
    const int lineHeight = metricsOf(cellFont()).height();
    // With 16-pixel lines, two need 2 * 16 + 16 = 48 pixels and four need 80; five would need 96
    // and are held at 84.
    return std::clamp(lineCountFor(entry) * lineHeight + 2 * kPaddingY, kMinRowHeight, kMaxRowHeight);
}

void EnrollmentBookTable::setEntries(std::vector<EnrollmentBookEntry> entries) {
    // A re-read of the same book (a tick) keeps the place the user scrolled to.
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    std::vector<int> heights;
    heights.reserve(entries.size());
    std::map<int, int> counts;
    // Measures before the entries are moved into the model below. emplace_back returns the stored
    // height, which is then the key to count under.
    for (const EnrollmentBookEntry& entry : entries) ++counts[heights.emplace_back(rowHeightFor(entry))];
    // The most common height is the default, so only the other rows are resized one by one.
    int common = kMinRowHeight;
    // The map runs from low to high and only a larger count replaces the choice, so a tie goes to
    // the lower height. Heights 48, 64, 64 give 64; an empty book keeps the minimum.
    int most = 0;
    for (const auto& [height, count] : counts)
        if (count > most) std::tie(common, most) = std::pair(height, count);
    QHeaderView* rows = verticalHeader();
    // Set before the model is refilled: existing rows drop their old individual heights and new
    // rows start at the common one. The exceptions can only be resized once the rows exist.
    rows->setDefaultSectionSize(common);
    model_->setEntries(std::move(entries));
    for (int row = 0; row < int(heights.size()); ++row)
        if (heights[std::size_t(row)] != common) rows->resizeSection(row, heights[std::size_t(row)]);
    // Brings the scroll bar ranges up to date first, because setValue clamps to the range. In a
    // shorter book the old position thus ends up at the new end.
    updateGeometries();
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
}

void EnrollmentBookTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // The viewport width has changed, so the spare width for the guardians is worked out again.
    layoutColumns();
}

void EnrollmentBookTable::layoutColumns() {
    int fixed = 0;
    for (int column = 0; column < EnrollmentBookModel::ColumnCount; ++column)
        if (column != EnrollmentBookModel::Guardians) fixed += kWidths[column];
    // The other columns add up to 1010 pixels. A 1500-pixel viewport leaves 490 for the guardians;
    // below 1390 the column stays at 380 and the table scrolls sideways.
    const int guardians = std::max(kWidths[EnrollmentBookModel::Guardians], viewport()->width() - fixed);
    for (int column = 0; column < EnrollmentBookModel::ColumnCount; ++column)
        horizontalHeader()->resizeSection(column,
                                          column == EnrollmentBookModel::Guardians ? guardians : kWidths[column]);
}

} // namespace nidora
