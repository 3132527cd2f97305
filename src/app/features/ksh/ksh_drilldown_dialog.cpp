/*
 * Copies the rows or summaries into one entry list and shows it in a list view whose lines are
 * painted, not built from widgets. The model and the delegate read that list through a pointer, so
 * it is filled before they are created and not changed afterwards. buttonRectIn places the button
 * for both painting and pointer hits, which keeps the two in agreement. A press reaches openEntry
 * through pressOpenButtons; it closes the dialog and then calls the callback with the child's id.
 */
#include "features/ksh/ksh_drilldown_dialog.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "features/ksh/ksh_open_buttons.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace nidora {

namespace {

constexpr int kEntryHeight = 58;
constexpr int kButtonWidth = 104;
constexpr int kButtonHeight = 32;

// A missing value and an empty one look the same to the reader: both become a dash.
QString orDash(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : QStringLiteral("–");
}

// Holds a pointer to the dialog's entries, not a copy. The delegate paints from the entries
// directly; the text given here serves whatever asks the model itself, such as the view's keyboard
// search.
class EntryModel final : public QAbstractListModel {
public:
    explicit EntryModel(const std::vector<KshDrilldownDialog::Entry>* entries, QObject* parent)
        : QAbstractListModel(parent), entries_(entries) {}
    // A list has no nested rows, so a valid parent reports 0.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(entries_->size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return KshDrilldownDialog::titleLine((*entries_)[std::size_t(index.row())]);
    }

private:
    const std::vector<KshDrilldownDialog::Entry>* entries_;
};

// QRect::right() is the last pixel inside, one less than left plus width. For an item 720 wide and
// 58 high at (0, 0) the button starts at 719 - 104 - 8 = 607 and 13 px down. The result is in the
// same coordinates as the item passed in.
QRect buttonRectIn(const QRect& item) {
    return QRect(item.right() - kButtonWidth - 8, item.top() + (item.height() - kButtonHeight) / 2, kButtonWidth,
                 kButtonHeight);
}

// Badge, two lines and the "Adatlap" text button, painted (ksh_open_buttons.h).
class EntryDelegate final : public QStyledItemDelegate {
public:
    EntryDelegate(const std::vector<KshDrilldownDialog::Entry>* entries, QObject* parent)
        : QStyledItemDelegate(parent), entries_(entries) {}

    // Every line has the same height whatever its text, which is what setUniformItemSizes(true) on
    // the list relies on. Both text lines must fit in it: the second ends at 30 + 18 = 48 of 58.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kEntryHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppTheme& theme = AppTheme::light();
        const ColorScheme& c = theme.colors();
        const KshDrilldownDialog::Entry& e = (*entries_)[std::size_t(index.row())];
        const QRect r = option.rect;
        // The view uses the same painter for the other lines, so pen, brush, font and hints are
        // put back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, withOpacity(c.primary, 0.04));
        // Thin divider between entries.
        if (index.row() > 0) p->fillRect(QRect(r.left() + 12, r.top(), r.width() - 24, 1), c.outlineVariant);

        const QRect badge(r.left() + 12, r.top() + (r.height() - 30) / 2, 30, 30);
        p->setPen(Qt::NoPen);
        p->setBrush(c.primaryContainer);
        p->drawEllipse(badge);
        QFont font = option.font;
        font.setPixelSize(12);
        font.setWeight(QFont::Bold);
        p->setFont(font);
        p->setPen(c.onPrimaryContainer);
        p->drawText(badge, Qt::AlignCenter, QString::number(index.row() + 1));

        const QRect button = buttonRectIn(r);
        const int textLeft = badge.right() + 12;
        // The text gets what lies between badge and button. In a 720 px line the badge ends at 41,
        // text starts at 53 and the button at 607, leaving 607 - 8 - 53 = 546 px; longer text is
        // elided so it can't run under the button.
        const int textWidth = button.left() - 8 - textLeft;
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        p->setFont(font);
        p->setPen(c.onSurface);
        // Metrics copy the font at construction, so they are made after its size and weight are
        // set, and again for the smaller line below.
        const QFontMetrics titleMetrics(font);
        p->drawText(QRect(textLeft, r.top() + 8, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(KshDrilldownDialog::titleLine(e), Qt::ElideRight, textWidth));
        font.setPixelSize(12);
        font.setWeight(QFont::Normal);
        p->setFont(font);
        p->setPen(theme.mutedText());
        const QFontMetrics detailMetrics(font);
        p->drawText(QRect(textLeft, r.top() + 30, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    detailMetrics.elidedText(KshDrilldownDialog::detailLine(e), Qt::ElideRight, textWidth));

        // The text button.
        paintOpenButtonFocus(p, option, button);
        // Icon and label are drawn after the focus frame, so its tinted fill lies beneath them.
        // The icon takes 10 to 28 px from the button's left edge and the label starts at 34.
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        p->setFont(font);
        p->setPen(c.primary);
        const QRect icon(button.left() + 10, button.top() + (button.height() - 18) / 2, 18, 18);
        Icons::paint(*p, icon, QStringLiteral("open_in_new"), c.primary);
        p->drawText(button.adjusted(34, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Adatlap"));
        p->restore();
    }

private:
    const std::vector<KshDrilldownDialog::Entry>* entries_;
};

} // namespace

KshDrilldownDialog::KshDrilldownDialog(const QString& title, const QString& subtitle, const KshSummaryList& summaries,
                                       const std::optional<KshRowList>& rows,
                                       std::function<void(const QString&)> openChild, QWidget* parent)
    : QDialog(parent), openChild_(std::move(openChild)) {
    setObjectName(QStringLiteral("kshDrilldownDialog"));
    setWindowTitle(title);
    // The presence of the row list decides, not its length: an empty one still wins over the
    // summaries and leads to the "0 gyermek" text. Ages exist only on this branch.
    if (rows) {
        entries_.reserve(rows->size());
        for (const KshChildRow& row : *rows) entries_.push_back({row.summaryRef, row.ageFormatted()});
    } else {
        entries_.reserve(summaries.size());
        for (const KshSummaryRef& s : summaries) entries_.push_back({s, std::nullopt});
    }

    const AppTheme& theme = AppTheme::light();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(6);
    QLabel* heading = plainLabel(title, this, 18, QFont::Bold, theme.colors().onSurface);
    heading->setObjectName(QStringLiteral("drilldownTitle"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the subtitle is
    // not taken for the count.
    QLabel* sub = plainLabel(QStringLiteral("%1 (%2 fő)").arg(subtitle, QString::number(entries_.size())), this, 12,
                             QFont::Normal, theme.mutedText());
    sub->setObjectName(QStringLiteral("drilldownSubtitle"));
    sub->setWordWrap(true);
    layout->addWidget(sub);
    layout->addSpacing(8);

    auto* content = new QStackedWidget(this);
    // One fixed size for both cases, so the dialog doesn't shrink when there is nothing to list.
    content->setFixedSize(720, 440);
    if (entries_.empty()) {
        QLabel* empty = plainLabel(QStringLiteral("Ebben a cellában 0 gyermek szerepel."), content, 14, QFont::Normal,
                                   theme.mutedText());
        empty->setObjectName(QStringLiteral("drilldownEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        content->addWidget(empty);
    } else {
        // Created only when there are entries; otherwise list_ stays null, and openButtonRect
        // answers with an empty rectangle.
        list_ = new QListView(content);
        list_->setObjectName(QStringLiteral("drilldownList"));
        // The model must be set before pressOpenButtons, which connects to the list's model. The
        // list is parent to both model and delegate and deletes them with itself.
        list_->setModel(new EntryModel(&entries_, list_));
        list_->setItemDelegate(new EntryDelegate(&entries_, list_));
        list_->setUniformItemSizes(true);
        // Without selection the list still has a current line that the arrow keys move, and that
        // is the line Enter or Space presses.
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        list_->setMouseTracking(true);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        pressOpenButtons(
            list_, [this](int row) { return openButtonRect(row); }, [this](int row) { openEntry(row); });
        content->addWidget(list_);
    }
    layout->addWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new Button(QStringLiteral("Bezárás"), Button::Variant::Filled, this);
    close->setObjectName(QStringLiteral("drilldownClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addSpacing(8);
    layout->addLayout(buttons);
}

// visualRect follows scrolling, so the rectangle must be asked for afresh at each use and not
// kept.
QRect KshDrilldownDialog::openButtonRect(int index) const {
    if (!list_) return {};
    return buttonRectIn(list_->visualRect(list_->model()->index(index, 0)));
}

void KshDrilldownDialog::openEntry(int index) {
    if (index < 0 || index >= entryCount()) return;
    // The id and the callback are copied to locals because closing may lead the dialog's owner to
    // delete it; nothing after accept() reads a member.
    const QString id = entries_[std::size_t(index)].summary->child.id;
    auto open = openChild_;
    // Closed first, so the record page shows with nothing above it.
    accept();
    // Calling an empty std::function would throw, so a dialog opened without a callback just
    // closes.
    if (open) open(id);
}

// A legacy id of 12 gives "(#12)"; without one the place shows "(#-)".
QString KshDrilldownDialog::titleLine(const Entry& e) {
    const db::ChildrenData& c = e.summary->child;
    return QStringLiteral("%1  (#%2)").arg(c.fullName, c.legacyId ? QString::number(*c.legacyId) : QStringLiteral("-"));
}

// The age part is left out entirely when the entry has none, while a missing gender, nursery or
// status keeps its label and shows a dash.
QString KshDrilldownDialog::detailLine(const Entry& e) {
    const db::ChildrenData& c = e.summary->child;
    QStringList parts;
    parts << QStringLiteral("Szül.: ") + HuDateUtils::formatHu(c.birthDate);
    if (e.ageFormatted) parts << QStringLiteral("Életkor: ") + *e.ageFormatted;
    parts << QStringLiteral("Nem: ") + orDash(c.gender);
    parts << QStringLiteral("Bölcsőde: ") + orDash(e.summary->assignedNurseryName);
    parts << QStringLiteral("Státusz: ") + orDash(c.status);
    return parts.join(QStringLiteral(" • "));
}

} // namespace nidora
