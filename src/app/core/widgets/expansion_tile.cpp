/*
 * Stacks a clickable header over an optional content widget and keeps the content's visibility,
 * the chevron and the expandedChanged signal in step with one flag. The header is a plain frame,
 * so the tile watches it through an event filter and turns clicks and keys into toggle, which ends
 * in setExpanded. Title and subtitle are labels that cache their wrapped heights, and their texts
 * change through the tile's setters.
 */
#include "core/widgets/expansion_tile.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace nidora {

namespace {

// A wrapping text whose height for a width is laid out once per text: a page of many tiles runs
// many layout passes over the same texts.
class TileText : public QLabel {
public:
    explicit TileText(const QString& text, QWidget* parent, bool oneLineHint)
        : QLabel(text, parent), oneLineHint_(oneLineHint) {}
    // Text changes have to come through here: QLabel::setText is not virtual and would leave the
    // old text's heights in the cache. Clearing comes first, so a height asked for during setText
    // is measured anew.
    void setTileText(const QString& text) {
        heights_.clear();
        setText(text);
    }
    // A title asks for its one-line width, so it wraps only when the row is narrower (QLabel's
    // own hint balances the lines and wraps short titles early).
    QSize sizeHint() const override {
        if (!oneLineHint_) return QLabel::sizeHint();
        const QMargins m = contentsMargins();
        // A title 120 px wide without margins asks for 122 px, and its height is then taken at
        // that same width.
        const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2;
        return {width, heightForWidth(width)};
    }
    int heightForWidth(int width) const override {
        if (auto found = heights_.constFind(width); found != heights_.constEnd()) return *found;
        // Resizing can bring in many widths; beyond 64 entries the cache is dropped whole, so it
        // never holds more than 65.
        if (heights_.size() > 64) heights_.clear();
        const int height = QLabel::heightForWidth(width);
        heights_.insert(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // Another font or style can change how the lines break and how tall they are, so the
        // stored heights no longer hold.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    bool oneLineHint_;
    // Height in pixels by width; mutable because heightForWidth is const and fills it.
    mutable QHash<int, int> heights_;
};

} // namespace

ExpansionTile::ExpansionTile(const QString& title, QWidget* parent) : QWidget(parent) {
    const ColorScheme& c = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new QFrame(this);
    header_->setObjectName(QStringLiteral("expansionHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setAttribute(Qt::WA_Hover);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setFocusPolicy(Qt::StrongFocus);
    header_->setStyleSheet(QStringLiteral("QFrame#expansionHeader { border-radius: 8px; background: transparent; }"
                                          "QFrame#expansionHeader:hover { background: %1; }"
                                          "QFrame#expansionHeader:focus { background: %2; }")
                               .arg(cssColor(withOpacity(c.onSurface, 0.06)), cssColor(withOpacity(c.primary, 0.10))));
    header_->installEventFilter(this);

    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    leading_ = new QLabel(header_);
    leading_->setFixedSize(24, 24);
    // A hidden label takes no room in the row, so the texts start at the left until an icon is
    // set.
    leading_->hide();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TileText(title, header_, true);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    subtitle_ = new TileText(QString(), header_, false);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    QPalette muted = subtitle_->palette();
    muted.setColor(QPalette::WindowText, c.onSurfaceVariant);
    subtitle_->setPalette(muted);
    subtitle_->hide();
    titleRow_ = new QHBoxLayout;
    titleRow_->setContentsMargins(0, 0, 0, 0);
    titleRow_->setSpacing(8);
    titleRow_->addWidget(title_);
    // This stretch must stay the last item, as setTitleBadge counts back from the end to place a
    // badge.
    titleRow_->addStretch(1);
    texts->addLayout(titleRow_);
    texts->addWidget(subtitle_);
    chevron_ = new QLabel(header_);
    chevron_->setFixedSize(24, 24);
    headerRow_ = row;
    row->addWidget(leading_, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    layout->addWidget(header_);
    // Draws the collapsed state's chevron, since setExpanded returns early while the flag is
    // unchanged.
    refreshChevron();
}

QString ExpansionTile::title() const {
    return title_->text();
}

void ExpansionTile::setTitle(const QString& title) {
    // The cast holds because the constructor creates title_ as a TileText; the same goes for
    // subtitle_.
    static_cast<TileText*>(title_)->setTileText(title);
}

void ExpansionTile::setSubtitle(const QString& subtitle) {
    static_cast<TileText*>(subtitle_)->setTileText(subtitle);
    // An empty subtitle is hidden, so it leaves no blank line under the title.
    subtitle_->setVisible(!subtitle.isEmpty());
}

void ExpansionTile::setLeadingIcon(const QString& iconName) {
    leading_->setPixmap(Icons::pixmap(iconName, 24, AppTheme::light().colors().primary, devicePixelRatioF()));
    leading_->setVisible(!iconName.isEmpty());
}

void ExpansionTile::setLeadingWidget(QWidget* widget) {
    // Deleting the previous widget also takes it out of the row; null then leaves the place empty.
    delete leadingWidget_;
    leadingWidget_ = widget;
    leading_->hide();
    if (widget == nullptr) return;
    widget->setParent(header_);
    // Index 0 is the hidden icon label, so index 1 puts the widget before the texts, where the
    // icon would stand.
    headerRow_->insertWidget(1, widget, 0, Qt::AlignVCenter);
    // setParent hides a widget, so it has to be shown again.
    widget->show();
}

void ExpansionTile::setTitleBadge(QWidget* badge) {
    badge->setParent(header_);
    // With the title and the stretch in the row, the count is 2 and the first badge goes to index
    // 1; a second one goes to index 2, after the first.
    titleRow_->insertWidget(titleRow_->count() - 1, badge, 0, Qt::AlignVCenter);
    badge->show();
}

void ExpansionTile::setContent(QWidget* content) {
    // Without this test, passing the current content again would delete it and then use it.
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_ == nullptr) return;
    content_->setParent(this);
    // Indented like the header's text, without a leading icon.
    content_->setContentsMargins(12, 4, 12, 12);
    static_cast<QVBoxLayout*>(layout())->addWidget(content_);
    // New content follows the current state: it stays hidden in a collapsed tile and shows at once
    // in an open one.
    content_->setVisible(expanded_);
}

void ExpansionTile::setExpanded(bool expanded) {
    // The signal is sent for real changes alone, so a listener may set the same state again
    // without starting a loop.
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    if (content_ != nullptr) content_->setVisible(expanded_);
    refreshChevron();
    // Sent last, so listeners find the content and the chevron already switched.
    Q_EMIT expandedChanged(expanded_);
}

void ExpansionTile::refreshChevron() {
    chevron_->setPixmap(Icons::pixmap(expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 24,
                                      AppTheme::light().colors().onSurfaceVariant, devicePixelRatioF()));
}

bool ExpansionTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The header keeps receiving the mouse while the button is held, so a release may lie
            // outside it; dragging off before letting go cancels the click.
            if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint())) {
                toggle();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                toggle();
                // Ends the key event here, so Enter on a focused header does not travel on to a
                // dialog and press its default button.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nidora
