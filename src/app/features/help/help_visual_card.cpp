/*
 * Draws the pictures of a chapter as cards and arranges them in a grid. A picture area paints the
 * scaled picture with its badges and turns a click or key press into a signal, which the card
 * passes on and the gallery sends out with the card's index. The gallery has no layout object:
 * arrange computes the grid for a width and either just measures it for heightForWidth or also
 * places the children on a resize. Sharing this one method keeps the height asked for equal to the
 * height used.
 */
#include "features/help/help_visual_card.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "features/help/help_kind_style.h"
#include "features/help/help_pictures.h"
#include "features/help/help_text_label.h"
#include "features/help/logic/help_logic.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace nidora {

namespace {

// The radius is used both in the card's style sheet and in the clip of the picture area, so the
// picture follows the card's corners.
constexpr int kPictureInset = 6;
constexpr int kCardRadius = 12;
const QColor kPictureBackground = QColor::fromRgba(0xFFF1F5F9);

// A rounded badge: icon and text on `background`; returns its width.
int paintBadge(QPainter& painter, QPoint topLeft, bool alignRight, const QString& iconName, const QString& text,
               const QColor& background, const QColor& foreground) {
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int iconSize = 14;
    // Padding, icon, gap, text and padding: a text 50 px wide gives 8 + 14 + 4 + 50 + 9 = 85. The
    // metrics come from the same font that is set on the painter below.
    const int width = 8 + iconSize + 4 + metrics.horizontalAdvance(text) + 9;
    const int height = 22;
    // With alignRight the given point is the bottom right corner, despite the parameter's name,
    // and the badge grows to the left and up from it. A width of 85 and the point (300, 190) put
    // the badge at (215, 168).
    const QRect badge(alignRight ? QPoint(topLeft.x() - width, topLeft.y() - height) : topLeft, QSize(width, height));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(badge, 11, 11);
    Icons::paint(painter, QRect(badge.left() + 8, badge.top() + (height - iconSize) / 2, iconSize, iconSize), iconName,
                 foreground);
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(badge.adjusted(8 + iconSize + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    return width;
}

} // namespace

HelpPictureArea::HelpPictureArea(const HelpVisualItem& visual, QWidget* parent) : QWidget(parent), visual_(visual) {
    setObjectName(QStringLiteral("helpPictureArea"));
    setFixedHeight(kHeight);
    setMinimumWidth(120);
    setCursor(Qt::PointingHandCursor);
    // The area takes focus through the Tab key but not through a click, so the focus frame does
    // not appear for mouse users.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Nagyítás"));
}

// Asks for the size, which can come from the file's header, so the test needs no decoding.
bool HelpPictureArea::hasPicture() const {
    return !HelpPictures::size(visual_.imageAsset).isEmpty();
}

// Paints in layers: background, picture or placeholder icon, the two badges, and the focus frame
// last so that nothing covers it.
void HelpPictureArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Rounded like the card above, square where the texts follow.
    const QRectF area = rect();
    // The rounded shape reaches 12 px below the area, so its lower corners fall outside, and the
    // intersection cuts it back. For an area 200 px high the shape is 212 px high: the top corners
    // are round and the cut at 200 is straight.
    clip.addRoundedRect(area.adjusted(0, 0, 0, kCardRadius), kCardRadius, kCardRadius);
    painter.setClipPath(clip.intersected([&] {
        QPainterPath box;
        box.addRect(area);
        return box;
    }()));
    painter.fillRect(rect(), kPictureBackground);

    const QRect inner = rect().adjusted(kPictureInset, kPictureInset, -kPictureInset, -kPictureInset);
    const QPixmap picture = HelpPictures::fitted(visual_.imageAsset, inner.size(), devicePixelRatioF());
    if (!picture.isNull()) {
        // The pixmap is measured in device pixels, the painter works in logical ones. A copy of
        // 600 × 300 at a ratio of 2 is drawn as 300 × 150.
        const QSize size = (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
        // QRect::center() rounds down because right() is left + width - 1, and the + 1 makes up
        // for it. For inner from x = 6 to 105 the centre is 55; a picture 40 px wide starts at 55
        // - 20 + 1 = 36 and leaves 30 px on both sides.
        painter.drawPixmap(
            QRect(QPoint(inner.center().x() - size.width() / 2 + 1, inner.center().y() - size.height() / 2 + 1), size),
            picture);
    } else {
        Icons::paint(painter, QRect(inner.center() - QPoint(20, 20), QSize(40, 40)),
                     QStringLiteral("image_not_supported"), QColor::fromRgba(0xFFB0BEC5));
    }

    const HelpKindStyle kind = helpKindStyle(visual_.kind);
    paintBadge(painter, QPoint(10, 10), false, kind.iconName, kind.label, kind.color, Qt::white);
    paintBadge(painter, QPoint(width() - 10, height() - 10), true, QStringLiteral("zoom_in"),
               QStringLiteral("Nagyítás"), QColor(15, 23, 42, 0xB3), Qt::white);
    if (hasFocus()) {
        // The frame is a square-cornered rectangle, so the clip would cut off its upper corners.
        painter.setClipping(false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppTheme::light().colors().primary, 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void HelpPictureArea::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the area cancels the click. Other releases go to the base class, which
    // passes them on to the parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HelpPictureArea::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the one on the keypad. Keys not handled here go to the base class, so moving
    // the focus and scrolling keep working.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stacks the picture area over the title, the caption and the numbered notes. The card handles no
// input of its own; activated comes from the picture area alone.
HelpVisualCard::HelpVisualCard(const HelpVisualItem& visual, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("helpVisualCard"));
    setAttribute(Qt::WA_StyledBackground);
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    setStyleSheet(QStringLiteral("#helpVisualCard { background: white; border: 1px solid %1; border-radius: %2px; }")
                      .arg(cssColor(theme.cardBorder()))
                      .arg(kCardRadius));
    const HelpKindStyle kind = helpKindStyle(visual.kind);

    auto* layout = new QVBoxLayout(this);
    // Leaves room for the 1 px border, which the picture area would otherwise paint over.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    picture_ = new HelpPictureArea(visual, this);
    connect(picture_, &HelpPictureArea::clicked, this, &HelpVisualCard::activated);
    layout->addWidget(picture_);

    auto* texts = new QWidget(this);
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(11, 11, 11, 11);
    textLayout->setSpacing(6);
    auto* title = helpLabel(visual.title, Qt::PlainText, texts, 13, QFont::Bold, c.onSurface);
    title->setObjectName(QStringLiteral("helpVisualTitle"));
    textLayout->addWidget(title);
    auto* caption =
        helpLabel(helpPlainHtml(visual.caption, 138), Qt::RichText, texts, 12, QFont::Normal, theme.mutedText());
    caption->setObjectName(QStringLiteral("helpVisualCaption"));
    textLayout->addWidget(caption);

    // Without notes the box is left out, since its padding and coloured edge would show even when
    // empty.
    if (!visual.notes.isEmpty()) {
        auto* notes = new QFrame(texts);
        notes->setObjectName(QStringLiteral("helpVisualNotes"));
        notes->setAttribute(Qt::WA_StyledBackground);
        notes->setStyleSheet(
            QStringLiteral("#helpVisualNotes { background: %1; border: none; border-left: 3px solid %2; "
                           "border-radius: 6px; }")
                .arg(cssColor(withOpacity(kind.color, 0.08)), cssColor(kind.color)));
        auto* notesLayout = new QVBoxLayout(notes);
        notesLayout->setContentsMargins(10, 8, 8, 8);
        notesLayout->setSpacing(6);
        for (int i = 0; i < visual.notes.size(); ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // Notes are counted from 1 for the reader, while the loop index starts at 0.
            auto* number = plainLabel(QString::number(i + 1), notes, 10, QFont::Bold, Qt::white);
            number->setFixedSize(17, 17);
            number->setAlignment(Qt::AlignCenter);
            number->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 8px; color: white;").arg(cssColor(kind.color)));
            auto* text = helpLabel(visual.notes.at(i), Qt::PlainText, notes, 12, QFont::Normal, c.onSurface);
            text->setObjectName(QStringLiteral("helpVisualNote"));
            row->addWidget(number, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            notesLayout->addLayout(row);
        }
        textLayout->addSpacing(2);
        textLayout->addWidget(notes);
    }
    // Cards in one row get the height of the tallest; the spare space of a shorter one collects
    // under its texts instead of spreading between them.
    textLayout->addStretch(1);
    layout->addWidget(texts, 1);
}

HelpVisualGallery::HelpVisualGallery(const std::vector<HelpVisualItem>& visuals, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("helpVisualGallery"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the surrounding layout to ask heightForWidth, because a narrower gallery can need
    // fewer columns and more rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QColor primary = AppTheme::light().colors().primary;

    heading_ = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading_);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(6);
    auto* sparkle = new QLabel(heading_);
    sparkle->setPixmap(Icons::pixmap(QStringLiteral("auto_awesome"), 18, primary, devicePixelRatioF()));
    auto* headingText = helpLabel(QStringLiteral("Képes magyarázatok és képrészletek (kattints a nagyításhoz)"),
                                  Qt::PlainText, heading_, 13, QFont::Bold, primary);
    headingText->setObjectName(QStringLiteral("helpGalleryHeading"));
    headingRow->addWidget(sparkle, 0, Qt::AlignTop);
    headingRow->addWidget(headingText, 1);

    for (int i = 0; i < int(visuals.size()); ++i) {
        auto* card = new HelpVisualCard(visuals[size_t(i)], this);
        // i is captured by value, so each card keeps its own index after the loop has moved on.
        connect(card, &HelpVisualCard::activated, this, [this, i] { Q_EMIT visualActivated(i); });
        cards_.push_back(card);
    }
}

// Computes the grid for a width and returns its total height; with apply it also moves the heading
// and cards. It writes columns_ in both cases, which heightForWidth has to undo after measuring.
int HelpVisualGallery::arrange(int width, bool apply) const {
    // heightForWidth gives a value below zero when the widget has none, and the size hint is used
    // then.
    const int headingHeight =
        heading_->heightForWidth(width) > 0 ? heading_->heightForWidth(width) : heading_->sizeHint().height();
    if (apply) heading_->setGeometry(0, 0, width, headingHeight);
    int y = headingHeight + kHelpGallerySpacing;
    const int columns = helpGalleryColumns(width, int(cards_.size()));
    const int cardWidth = helpGalleryCardWidth(width, columns);
    columns_ = columns;
    // Takes one row at a time and needs at least one column, or first would never advance. Five
    // cards in two columns give the rows 0–1, 2–3 and 4; min() ends the last row early.
    for (size_t first = 0; first < cards_.size(); first += size_t(columns)) {
        const size_t last = std::min(cards_.size(), first + size_t(columns));
        int rowHeight = 0;
        // The row height has to be known before a card is placed, so measuring and placing are two
        // passes.
        for (size_t i = first; i < last; ++i) rowHeight = std::max(rowHeight, cards_[i]->heightForWidth(cardWidth));
        if (apply) {
            for (size_t i = first; i < last; ++i)
                cards_[i]->setGeometry(int(i - first) * (cardWidth + kHelpGallerySpacing), y, cardWidth, rowHeight);
        }
        // Spacing is added between rows but not after the last, so the gallery ends flush with its
        // lowest card.
        y += rowHeight + (last < cards_.size() ? kHelpGallerySpacing : 0);
    }
    return y;
}

int HelpVisualGallery::heightForWidth(int width) const {
    // Layouts ask for the same width many times in a row, and each answer would lay out the texts
    // of all the cards; the last width and height are kept.
    if (width == measuredWidth_) return measuredHeight_;
    const int columns = columns_;
    measuredHeight_ = arrange(width, false);
    measuredWidth_ = width;
    columns_ = columns; // measuring another width changes nothing shown
    return measuredHeight_;
}

// The height depends on the width, so the hint picks a nominal 900 px and gives the height that
// belongs to it.
QSize HelpVisualGallery::sizeHint() const {
    const int width = 900;
    return {width, heightForWidth(width)};
}

// No minimum height is demanded here; the real height comes from heightForWidth at the width the
// layout gives.
QSize HelpVisualGallery::minimumSizeHint() const {
    return {200, 0};
}

// The one place where the children are moved: the final width is known here, and columns_ then
// describes what is on screen.
void HelpVisualGallery::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace nidora
