/*
 * Paints the dashboard's cards, tiles, rows and header band by hand and turns mouse input into
 * signals. A setter compares the new values with the stored ones and asks for a repaint only when
 * something changed; paintEvent later reads those fields and works out every position from the
 * widget's current size. The clickable widgets take their hover state and clicked() from one
 * shared base. Text is measured with the same font it is drawn in, so a change to a font has to be
 * made for both. The tile grid is the exception: it paints nothing and only rearranges its
 * children when its width changes.
 */
#include "features/dashboard/dashboard_widgets.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "features/dashboard/dashboard_style.h"
#include "features/dashboard/logic/dashboard_palette.h"

#include <QGridLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace nidora {

using namespace dashboard;

namespace {

// Unlike QColor's constructor from a QRgb, fromRgba keeps the alpha byte. A palette value
// therefore has to carry its alpha, as a value without one would come out fully transparent.
QColor rgb(QRgb value) {
    return QColor::fromRgba(value);
}

// The white card every part of the page stands on, with an optional hover tint.
void paintCardSurface(QPainter& p, const QRectF& area, const QColor& fill, const QColor& border) {
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A one-pixel pen is centred on its path. Moving the path in by half a pixel puts the border
    // on whole pixels and keeps it inside the widget, so it is neither blurred nor cut off at the
    // edges.
    p.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), AppTheme::kCardRadius, AppTheme::kCardRadius);
}

// Callers get the width by subtraction, which can fall below zero in a very narrow widget; such a
// width counts as zero.
QString elided(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

} // namespace

// --- ClickableWidget ----------------------------------------------------------------------------

ClickableWidget::ClickableWidget(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget the button went down on, even if the pointer has left it
    // since. The rectangle test lets the user cancel a click by dragging off. The signal goes out
    // before the base handler runs, so a directly connected slot must not delete this widget at
    // once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void ClickableWidget::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // The hover state is only read while painting, so the tint appears or disappears only if a
    // repaint is requested.
    update();
    QWidget::enterEvent(event);
}

void ClickableWidget::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// --- KpiCard ------------------------------------------------------------------------------------

namespace {
constexpr int kKpiPadding = 16;
constexpr int kKpiIconBox = 46;
} // namespace

KpiCard::KpiCard(const QString& label, const QString& iconName, const QColor& accent, QWidget* parent)
    : ClickableWidget(parent), label_(label), iconName_(iconName), accent_(accent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The same height stands in sizeHint() and minimumSizeHint(); the three have to change
    // together.
    setFixedHeight(104);
    setAccessibleName(label);
}

void KpiCard::setValue(const QString& value, const QString& caption) {
    // A refresh that brings the same figures costs no repaint.
    if (value == value_ && caption == caption_) return;
    value_ = value;
    caption_ = caption;
    // The painted caption may be cut, so the tooltip holds it in full.
    setToolTip(caption);
    update();
}

// The extra 4 pixels on the left keep the text clear of the accent line. A card 240 wide and 104
// high gives x 20, y 14, width 240 - 20 - 16 = 204 and height 104 - 32 + 4 = 76.
QRect KpiCard::textArea() const {
    return QRect(kKpiPadding + 4, kKpiPadding - 2, width() - (kKpiPadding + 4) - kKpiPadding,
                 height() - 2 * kKpiPadding + 4);
}

QFont KpiCard::captionFont() const {
    // A long caption (four-digit counts) steps down a little before it is cut.
    const int width = textArea().width();
    for (const double pixels : {11.5, 11.0, 10.5}) {
        const QFont candidate = pageFont(font(), pixels);
        if (QFontMetrics(candidate).horizontalAdvance(caption_) <= width) return candidate;
    }
    // Nothing fitted, so the smallest size is used and shownCaption() cuts the text to the width.
    return pageFont(font(), 10.5);
}

// paintEvent draws exactly this string with the same font and width, so what a caller reads here
// is what the card shows.
QString KpiCard::shownCaption() const {
    return elided(captionFont(), caption_, textArea().width());
}

void KpiCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::light();
    const QRectF area = rect();
    paintCardSurface(p, area, isHovered() ? blend(theme.cardColor(), accent_, 0.04) : theme.cardColor(),
                     theme.cardBorder());
    // The accent line follows the rounded left edge.
    QPainterPath card;
    card.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), AppTheme::kCardRadius, AppTheme::kCardRadius);
    // The clip must end with the accent line; without save and restore it would stay in force for
    // everything painted after it.
    p.save();
    p.setClipPath(card);
    p.fillRect(QRectF(0, 0, 4, height()), accent_);
    p.restore();

    // Label and value beside the icon; the caption below them has the whole width.
    const QRect text = textArea();
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to reach the real edge.
    // In a card 240 wide the text area ends at 224, the icon box starts at 178, and label and
    // value get 178 - 8 - 20 = 150 pixels.
    const QRectF box(text.right() + 1 - kKpiIconBox, text.top(), kKpiIconBox, kKpiIconBox);
    const int besideIcon = int(box.left()) - 8 - text.left();
    const QFont labelFont = pageFont(font(), 12.5, QFont::DemiBold);
    const QFont valueFont = pageFont(font(), 28, QFont::ExtraBold);
    const QFont smallFont = captionFont();
    const int labelHeight = QFontMetrics(labelFont).height();
    const int valueHeight = QFontMetrics(valueFont).height();
    const int captionHeight = QFontMetrics(smallFont).height();
    int y = text.top();
    p.setFont(labelFont);
    p.setPen(rgb(palette::kDarkBlueGrey));
    p.drawText(QRect(text.left(), y, besideIcon, labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elided(labelFont, label_, besideIcon));
    y += labelHeight;
    p.setFont(valueFont);
    p.setPen(accent_);
    p.drawText(QRect(text.left(), y, besideIcon, valueHeight), Qt::AlignLeft | Qt::AlignVCenter, value_);
    p.setFont(smallFont);
    p.setPen(theme.colors().onSurfaceVariant);
    // The caption is placed from the bottom of the text area, not below the value, so it stays on
    // the bottom edge whichever font size captionFont() picked.
    p.drawText(QRect(text.left(), text.bottom() + 1 - captionHeight, text.width(), captionHeight),
               Qt::AlignLeft | Qt::AlignVCenter, shownCaption());

    p.setPen(Qt::NoPen);
    p.setBrush(tinted(accent_, 0.12));
    p.drawRoundedRect(box, 12, 12);
    // An inset of 11 on each side leaves 24 of the box's 46 pixels for the icon.
    Icons::paint(p, box.adjusted(11, 11, -11, -11).toRect(), iconName_, accent_);
}

// --- QuickActionTile ----------------------------------------------------------------------------

QuickActionTile::QuickActionTile(const QString& iconName, const QColor& accent, QWidget* parent)
    : ClickableWidget(parent), iconName_(iconName), accent_(accent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(68);
}

void QuickActionTile::setTexts(const QString& title, const QString& subtitle) {
    if (title == title_ && subtitle == subtitle_) return;
    title_ = title;
    subtitle_ = subtitle;
    setAccessibleName(title);
    // Both lines are cut to the tile's width when painted; the tooltip gives them uncut.
    setToolTip(title + QLatin1Char('\n') + subtitle);
    update();
}

void QuickActionTile::setIconName(const QString& iconName) {
    if (iconName == iconName_) return;
    iconName_ = iconName;
    update();
}

// Icon box and chevron have fixed sizes at the two ends, and the texts share what is left between
// them.
void QuickActionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::light();
    const QColor fill = isHovered() ? blend(theme.scaffoldBackground(), accent_, 0.06) : theme.scaffoldBackground();
    paintCardSurface(p, rect(), fill, tinted(accent_, 0.22));

    const QRectF box(12, (height() - 40) / 2.0, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(tinted(accent_, 0.13));
    p.drawRoundedRect(box, 10, 10);
    Icons::paint(p, box.adjusted(9, 9, -9, -9).toRect(), iconName_, accent_);

    const int chevron = 20;
    const QRect chevronRect(width() - 12 - chevron, (height() - chevron) / 2, chevron, chevron);
    Icons::paint(p, chevronRect, QStringLiteral("chevron_right"), tinted(accent_, 0.7));

    // QRectF::right() is the true edge, so no + 1 is needed here: 12 + 40 + 12 = 64. In a tile 300
    // wide the chevron starts at 268, which leaves 268 - 8 - 64 = 196 pixels for the texts.
    const int left = int(box.right()) + 12;
    const int textWidth = chevronRect.left() - 8 - left;
    const QFont titleFont = pageFont(font(), 13.5, QFont::Bold);
    const QFont subtitleFont = pageFont(font(), 11.5);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = QFontMetrics(subtitleFont).height();
    // Title, a gap of 2 and subtitle are centred as one block.
    const int top = (height() - titleHeight - subtitleHeight - 2) / 2;
    p.setFont(titleFont);
    p.setPen(theme.colors().onSurface);
    p.drawText(QRect(left, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elided(titleFont, title_, textWidth));
    p.setFont(subtitleFont);
    p.setPen(theme.colors().onSurfaceVariant);
    p.drawText(QRect(left, top + titleHeight + 2, textWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elided(subtitleFont, subtitle_, textWidth));
}

// --- QuickActionGrid ----------------------------------------------------------------------------

QuickActionGrid::QuickActionGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(kGap);
    grid_->setVerticalSpacing(kGap);
}

void QuickActionGrid::addTile(QuickActionTile* tile) {
    tiles_.push_back(tile);
    // columns_ is 0 until the first placement, so the first tile takes the column count from the
    // present width and later tiles keep it. If the grid has not got its final width yet,
    // resizeEvent corrects the count.
    place(columns_ ? columns_ : columnsFor(width()));
}

void QuickActionGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wanted = columnsFor(width());
    // Tiles move only when the width crosses the limit, for example from 979 to 980, not on every
    // resize step.
    if (wanted != columns_) place(wanted);
}

// Puts all tiles into the grid again, row by row. The column count must be at least 1, since it is
// a divisor, and at most 3, since no further stretch factors are set.
void QuickActionGrid::place(int columns) {
    // Taking a tile out of the layout does not delete it, and does nothing for a tile that was
    // only just added.
    for (QuickActionTile* tile : tiles_) grid_->removeWidget(tile);
    // Going from three columns to two has to reset the third one's stretch, or the empty column
    // would go on claiming a share of the width.
    for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
    // Tile 4 lands in row 1, column 1 with three columns and in row 2, column 0 with two.
    for (std::size_t i = 0; i < tiles_.size(); ++i) grid_->addWidget(tiles_[i], int(i) / columns, int(i) % columns);
    columns_ = columns;
}

// --- NurseryRow ---------------------------------------------------------------------------------

NurseryRow::NurseryRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("nurseryRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(40);
}

void NurseryRow::setEntry(const QString& name, const QString& countText, double fill) {
    if (name == name_ && countText == countText_ && fill == fill_) return;
    name_ = name;
    countText_ = countText;
    // Keeps the painted bar within its track, whatever share the caller worked out.
    fill_ = std::clamp(fill, 0.0, 1.0);
    setToolTip(name);
    update();
}

void NurseryRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::light();
    const QFont nameFont = pageFont(font(), 13, QFont::Medium);
    const QFont countFont = pageFont(font(), 12.5, QFont::Bold);
    const int lineHeight = std::max(QFontMetrics(nameFont).height(), QFontMetrics(countFont).height());
    // The count is measured first and is never cut; the name gets the remaining width less a gap
    // of 12.
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(countText_);
    p.setFont(countFont);
    p.setPen(theme.colors().onSurface);
    p.drawText(QRect(width() - countWidth, 4, countWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter, countText_);
    const int nameWidth = width() - countWidth - 12;
    p.setFont(nameFont);
    p.setPen(rgb(palette::kDarkBlueGrey));
    p.drawText(QRect(0, 4, nameWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elided(nameFont, name_, nameWidth));

    const QRectF track(0, 4 + lineHeight + 5, width(), 8);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(palette::kBarTrack));
    p.drawRoundedRect(track, 4, 4);
    if (fill_ > 0) {
        p.setBrush(rgb(palette::kAdmitted));
        // The bar is at least 8 pixels wide, the width at which its two corner radii of 4 just
        // meet. A fill of 0.01 on a 320-pixel track would be 3.2 and is drawn as 8; a fill of zero
        // leaves the bare track.
        p.drawRoundedRect(QRectF(track.left(), track.top(), std::max(8.0, track.width() * fill_), track.height()), 4,
                          4);
    }
}

// --- RecentChildRow -----------------------------------------------------------------------------

namespace {
constexpr int kAvatar = 36;
constexpr int kAgreementButton = 32;
} // namespace

RecentChildRow::RecentChildRow(QWidget* parent) : ClickableWidget(parent) {
    setObjectName(QStringLiteral("recentRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);
    agreement_ = new IconButton(QStringLiteral("handshake"), QStringLiteral("Megállapodás megnyitása"), this, 20,
                                rgb(palette::kTeal));
    agreement_->setObjectName(QStringLiteral("recentAgreementButton"));
    agreement_->setFixedSize(kAgreementButton, kAgreementButton);
    // The button is a child widget and receives the clicks on it itself, so they arrive as
    // agreementRequested() and not as the row's clicked().
    connect(agreement_, &QToolButton::clicked, this, &RecentChildRow::agreementRequested);
}

void RecentChildRow::setEntry(const QString& childId, const QString& name, const QString& subline,
                              const QString& status, const QColor& statusColor, const QString& initial) {
    // The id is not painted but is compared as well: another child with the same texts must still
    // replace the stored id, which childId() hands out.
    if (childId == childId_ && name == name_ && subline == subline_ && status == status_ && statusColor == color_ &&
        initial == initial_)
        return;
    childId_ = childId;
    name_ = name;
    subline_ = subline;
    status_ = status;
    color_ = statusColor;
    initial_ = initial;
    setToolTip(name);
    update();
}

void RecentChildRow::resizeEvent(QResizeEvent* event) {
    ClickableWidget::resizeEvent(event);
    // The button is in no layout, so it has to be moved on every resize. paintEvent ends its own
    // content kAgreementButton + 12 from the right edge, which leaves 8 pixels before the button;
    // the two offsets belong together.
    agreement_->move(width() - kAgreementButton - 4, (height() - kAgreementButton) / 2);
}

// Zero means that no chip is drawn, and paintEvent tests for it. Otherwise the chip is its text
// plus 20 pixels, but at most a third of the row, so a long status cannot push out the name.
int RecentChildRow::chipWidth() const {
    if (status_.trimmed().isEmpty()) return 0;
    return std::min(QFontMetrics(pageFont(font(), 11.5, QFont::DemiBold)).horizontalAdvance(status_) + 20,
                    std::max(0, width() / 3));
}

void RecentChildRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::light();
    // Without hover no background is painted, and whatever lies behind the row shows through.
    if (isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(blend(theme.cardColor(), theme.seed(), 0.05));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QRectF avatar(6, (height() - kAvatar) / 2.0, kAvatar, kAvatar);
    p.setPen(Qt::NoPen);
    p.setBrush(tinted(color_, 0.14));
    p.drawEllipse(avatar);
    p.setFont(pageFont(font(), 15, QFont::Bold));
    p.setPen(color_);
    p.drawText(avatar, Qt::AlignCenter, initial_);

    const int right = width() - kAgreementButton - 12;
    const int chip = chipWidth();
    const int left = int(avatar.right()) + 12;
    // The chip and its gap of 10 count only when there is a chip. In a row 360 wide with a chip of
    // 80, the right limit is 316 and the left one 42 + 12 = 54, so the texts get 316 - 90 - 54 =
    // 172 pixels.
    const int textWidth = right - (chip ? chip + 10 : 0) - left;
    const QFont nameFont = pageFont(font(), 13.5, QFont::DemiBold);
    const QFont sublineFont = pageFont(font(), 11.5);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int sublineHeight = QFontMetrics(sublineFont).height();
    const int top = (height() - nameHeight - sublineHeight) / 2;
    p.setFont(nameFont);
    p.setPen(theme.colors().onSurface);
    p.drawText(QRect(left, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elided(nameFont, name_, textWidth));
    p.setFont(sublineFont);
    p.setPen(theme.colors().onSurfaceVariant);
    p.drawText(QRect(left, top + nameHeight, textWidth, sublineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elided(sublineFont, subline_, textWidth));

    if (chip) {
        const QFont chipFont = pageFont(font(), 11.5, QFont::DemiBold);
        const QRectF chipRect(right - chip, (height() - 24) / 2.0, chip, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(tinted(color_, 0.12));
        p.drawRoundedRect(chipRect, 12, 12);
        p.setFont(chipFont);
        p.setPen(color_);
        // A chip at its full width has 20 pixels more than its text, so 16 less still fits it
        // whole; only a chip held to a third of the row has its text cut.
        p.drawText(chipRect, Qt::AlignCenter, elided(chipFont, status_, chip - 16));
    }
}

// --- HeaderBand ---------------------------------------------------------------------------------

HeaderBand::HeaderBand(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("dashboardHeader"));
}

// QFrame's own painting is not called, so frame settings have no effect. The gradient is built
// anew on each paint and so always runs corner to corner of the current size.
void HeaderBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, rgb(palette::kHeaderFrom));
    gradient.setColorAt(1, rgb(palette::kHeaderTo));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(rect()), 18, 18);
}

} // namespace nidora
