/*
 * Shows help pictures one at a time in a frameless dialog laid over its window, with zoom, texts
 * and paging. The dialog holds the current index and zoom: goTo changes the index, and refresh
 * brings picture, texts, dots and arrows into line with it and resets the zoom. The zoom buttons
 * act on the view through setZoom, whereas wheel and pinch change the view first and report back
 * through its interacted signal. A change of size goes to placePanel, which fixes the height of
 * the text band and leaves the rest to the picture. Shortly after a page is shown, its neighbours
 * are decoded ahead.
 */
#include "features/help/help_lightbox_dialog.h"

#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/eliding_label.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "features/help/help_kind_style.h"
#include "features/help/help_pictures.h"
#include "features/help/logic/help_logic.h"

#include <QGestureEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace nidora {

namespace {

// Also fills the view's background and the covered corners of the picture; with differing colours
// the corner pieces would become visible.
const QColor kPanelColor = QColor::fromRgba(0xFF0F172A);
const QColor kBarColor = QColor::fromRgba(0xFF1E293B);
const QColor kSubLineColor = QColor::fromRgba(0xFFCBD5E1);
constexpr int kPanelRadius = 16;
constexpr int kWindowMargin = 24;
constexpr int kPictureSideInset = 56;
constexpr int kPictureTopInset = 14;
constexpr int kTextPanelMaxHeight = 190;
constexpr int kArrowSize = 44;
// Equal height and width make an ordinary dot a circle; the current one is drawn wider, as a pill.
constexpr int kDotHeight = 10;
constexpr int kDotWidth = 10;
constexpr int kCurrentDotWidth = 26;
constexpr int kDotAnimationMs = 160;
constexpr int kPrefetchDelayMs = 40;

// The picture with rounded corners (12 px at scale 1), drawn over the panel's colour: the
// corners are covered rather than clipped, which keeps paging a plain copy of the picture.
class RoundedPixmapItem : public QGraphicsPixmapItem {
public:
    // Draws the picture first and then paints the four corner pieces over it. Without a pixmap
    // there is nothing to cover.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        QGraphicsPixmapItem::paint(painter, option, widget);
        if (pixmap().isNull()) return;
        // Painting happens in item coordinates, so the item's scale has to be divided out: at
        // scale 0.5 the radius is 24 units, which end up as 12. The lower bound avoids a division
        // by zero.
        const double radius = 12.0 / std::max(scale(), 0.01);
        const QRectF bounds = boundingRect();
        QPainterPath corners;
        corners.addRect(bounds);
        QPainterPath rounded;
        rounded.addRoundedRect(bounds, radius, radius);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The rectangle minus the rounded rectangle leaves exactly the corner pieces.
        painter->fillPath(corners.subtracted(rounded), kPanelColor);
        painter->restore();
    }
};

} // namespace

// The dark panel with its slate top bar and text band, one rounded shape painted at once.
class HelpLightboxPanel : public QWidget {
public:
    using QWidget::QWidget;
    // Keeps the two widgets whose areas get the bar colour. They must be direct children of the
    // panel, as their geometry is used in the panel's coordinates, and it is read at each
    // painting, so the bands follow the layout.
    void setBands(QWidget* top, QWidget* bottom) {
        top_ = top;
        bottom_ = bottom;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
        painter.fillPath(shape, kPanelColor);
        // Set before the bands are filled, so that their outer corners follow the rounded shape.
        painter.setClipPath(shape);
        if (top_) painter.fillRect(top_->geometry(), kBarColor);
        if (bottom_) painter.fillRect(bottom_->geometry(), kBarColor);
    }

private:
    QWidget* top_ = nullptr;
    QWidget* bottom_ = nullptr;
};

// The caption: word-wrapped text whose height is measured once per text and width, and whose
// change of text asks for a new layout only when that height changes (paging keeps the panel).
class HelpLightboxCaption : public QWidget {
public:
    explicit HelpLightboxCaption(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
    }
    QString text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_) return;
        // Measured while the old text is still in place, to have something to compare the new
        // height with.
        const int before = heightForWidth(width());
        text_ = text;
        // The cache is keyed by width alone, so heights of the old text must go before the new one
        // is measured.
        heights_.clear();
        if (heightForWidth(width()) != before) updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures the wrapped text in a rectangle so tall that only the width limits it. An empty
    // text needs no height, and a width of zero or less is measured as 1.
    int heightForWidth(int width) const override {
        if (text_.isEmpty()) return 0;
        if (auto found = heights_.constFind(width); found != heights_.constEnd()) return *found;
        const int height = fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 100000), kFlags, text_).height();
        heights_.insert(width, height);
        return height;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {100, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Qt::white);
        painter.drawText(rect(), kFlags, text_);
    }
    void changeEvent(QEvent* event) override {
        // Cached heights hold for one font only.
        if (event->type() == QEvent::FontChange) heights_.clear();
        QWidget::changeEvent(event);
    }

private:
    static constexpr int kFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    QString text_;
    mutable QHash<int, int> heights_;
};

namespace {

// Creates a round arrow button: the corner radius is half of 44, that is 22. It takes no focus, so
// that the arrow keys keep going to the dialog.
QToolButton* arrowButton(const QString& iconName, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(iconName, Qt::white));
    button->setIconSize(QSize(28, 28));
    button->setToolTip(toolTip);
    button->setFixedSize(kArrowSize, kArrowSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(15, 23, 42, 0.72); border: 1px solid "
                                         "rgba(255, 255, 255, 0.25); border-radius: %1px; }"
                                         "QToolButton:hover { background: rgba(51, 65, 85, 0.9); }"
                                         "QToolButton:disabled { background: rgba(15, 23, 42, 0.35); border-color: "
                                         "rgba(255, 255, 255, 0.08); }")
                              .arg(kArrowSize / 2));
    return button;
}

} // namespace

// --- the picture view -----------------------------------------------------------------------------

HelpLightboxView::HelpLightboxView(QWidget* parent) : QGraphicsView(parent) {
    setObjectName(QStringLiteral("helpLightboxView"));
    scene_ = new QGraphicsScene(this);
    item_ = new RoundedPixmapItem;
    item_->setTransformationMode(Qt::SmoothTransformation);
    scene_->addItem(item_);
    setScene(scene_);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(kPanelColor);
    setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
    // The bars are only hidden: they still hold the scroll position, which dragging and zoomBy
    // change.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // zoomBy keeps the point under the pointer in place by itself; an anchor applied by the view
    // would shift the picture a second time.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setAlignment(Qt::AlignCenter);
    // Leaves the keyboard to the dialog, which handles paging and Escape.
    setFocusPolicy(Qt::NoFocus);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // Grabbed on the viewport, because that is where viewportEvent receives the gesture.
    viewport()->grabGesture(Qt::PinchGesture);
}

// Switches to another picture at fitted resolution. The view's transform is left alone, so the
// caller resets the zoom afterwards, as refresh does.
void HelpLightboxView::setPicture(const QString& imageAsset) {
    asset_ = imageAsset;
    pictureSize_ = HelpPictures::size(imageAsset);
    // Set directly and not through useFullResolution, since fitPicture applies the pixmap in any
    // case and a second pass would be wasted.
    fullResolution_ = false;
    fitPicture();
}

// An empty size stands for a picture that could not be found or read, and the dialog then shows
// its placeholder.
bool HelpLightboxView::hasPicture() const {
    return !pictureSize_.isEmpty();
}

// Takes the longer of the transform's two axis vectors. For the plain scalings used here that is
// the factor itself: a scaling by 2 gives hypot(2, 0) = 2.
double HelpLightboxView::currentScale() const {
    const QTransform t = transform();
    return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

// Sets an absolute zoom and centres the picture, so an earlier pan is lost. Above 1.0 the fitted
// copy would look blurred, hence the switch to the full image.
void HelpLightboxView::setScale(double scale) {
    useFullResolution(scale > 1.0);
    setTransform(QTransform::fromScale(scale, scale));
    centerOn(item_->sceneBoundingRect().center());
}

// Sizes the scene to the picture as fitted into the viewport, which makes a view scale of 1.0 mean
// that the whole picture is visible. It runs for each new picture and each resize.
void HelpLightboxView::fitPicture() {
    const QSize area = viewport()->size();
    if (pictureSize_.isEmpty() || area.isEmpty()) {
        // Without a picture or without any area the old pixmap is removed, so that the previous
        // picture does not stay on screen.
        item_->setPixmap(QPixmap());
        scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(area)));
        return;
    }
    fittedSize_ = HelpPictures::fittedSize(pictureSize_, area);
    applyPixmap();
    scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(fittedSize_)));
    centerOn(scene_->sceneRect().center());
}

void HelpLightboxView::useFullResolution(bool full) {
    // Zoom steps on the same side of 1.0 need no new pixmap.
    if (full == fullResolution_) return;
    fullResolution_ = full;
    applyPixmap();
}

// Puts the full or the fitted pixmap into the item. In both cases the item is scaled to the same
// fitted width, so changing the resolution does not move or resize the picture in the scene.
void HelpLightboxView::applyPixmap() {
    if (pictureSize_.isEmpty() || fittedSize_.isEmpty()) return;
    if (fullResolution_) {
        item_->setPixmap(QPixmap::fromImage(HelpPictures::image(asset_)));
        // A picture 1600 wide that is fitted to 800 gets the item scale 0.5.
        item_->setScale(double(fittedSize_.width()) / pictureSize_.width());
        return;
    }
    // Decoded here when the neighbour's prefetch has not prepared it: handing the decoding to a
    // thread of the pool made the picture arrive later, not sooner.
    showFitted(HelpPictures::fitted(asset_, fittedSize_, devicePixelRatioF()));
}

void HelpLightboxView::showFitted(const QPixmap& fitted) {
    item_->setPixmap(fitted);
    // The item measures a pixmap in device-independent units. With a fitted width of 800 and a
    // ratio of 2 the pixmap is 1600 pixels wide, and 800 * 2 / 1600 gives 1. A null pixmap has no
    // width to divide by.
    item_->setScale(fitted.isNull() ? 1.0 : double(fittedSize_.width()) * fitted.devicePixelRatio() / fitted.width());
    viewport()->update();
}

// Prepares a picture with the same size and pixel ratio that applyPixmap asks for, since a copy
// for another size would be of no use there. Pictures without a size are skipped.
void HelpLightboxView::prefetch(const QString& imageAsset) {
    const QSize box = HelpPictures::fittedSize(HelpPictures::size(imageAsset), viewport()->size());
    if (box.isEmpty()) return;
    // The lambda has no captures and takes its arguments by value: it is gone when this function
    // returns, while the detached coroutine goes on with the copies in its own frame.
    auto load = [](QString asset, QSize fitted, qreal ratio) -> QCoro::Task<void> {
        co_await HelpPictures::fittedAsync(asset, fitted, ratio);
    };
    startDetached(load(imageAsset, box, devicePixelRatioF()));
}

// Multiplies the zoom within the limits and keeps the point under the anchor, given in viewport
// coordinates, where it is.
void HelpLightboxView::zoomBy(double factor, QPointF anchor) {
    const double current = currentScale();
    const double target = std::clamp(current * factor, kLightboxMinZoom, kLightboxMaxFreeZoom);
    // At a limit the clamped target equals the current scale, and there is nothing to do.
    if (std::abs(target - current) < 1e-9) return;
    // Must be taken before the transform changes, as it records which point of the scene lies
    // under the anchor.
    const QPointF fixed = mapToScene(anchor.toPoint());
    useFullResolution(target > 1.0);
    setTransform(QTransform::fromScale(target, target));
    // How far that point has moved away. With the scene's left edge at the view's left edge, a
    // point at x 100 lands at 200 when the scale doubles, so the bar moves on by 100 and brings it
    // back.
    const QPointF moved = mapFromScene(fixed) - anchor;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + qRound(moved.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(moved.y()));
}

void HelpLightboxView::wheelEvent(QWheelEvent* event) {
    // A wheel that moves only sideways zooms too.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0) return;
    // The usual notch of 120 gives 1.0015^120, about 1.2, and a notch back about 0.84, so equal
    // turns in both directions cancel out.
    zoomBy(std::pow(1.0015, delta), event->position());
    event->accept();
    Q_EMIT interacted(currentScale());
}

// Handles both kinds of pinch: the recognised gesture of a touch screen and the native zoom of a
// touchpad. Everything else goes on to the base class, including the dragging.
bool HelpLightboxView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // The factor is the change of this step and not of the whole pinch, so it can be
            // multiplied onto the current scale. The centre arrives in screen coordinates.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomBy(pinch->scaleFactor(), viewport()->mapFromGlobal(pinch->centerPoint().toPoint()));
            gestures->accept(pinch);
            Q_EMIT interacted(currentScale());
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() == Qt::ZoomNativeGesture) {
            // The native value is an increment: 0.05 means a factor of 1.05.
            zoomBy(1.0 + native->value(), native->position());
            Q_EMIT interacted(currentScale());
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

void HelpLightboxView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that fitPicture works with the settled viewport.
    QGraphicsView::resizeEvent(event);
    fitPicture();
}

void HelpLightboxView::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    // Sent after every release, even if the scale is unchanged; the dialog ignores a value it
    // already has.
    Q_EMIT interacted(currentScale());
}

// --- the dots -------------------------------------------------------------------------------------

HelpLightboxDot::HelpLightboxDot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("helpLightboxDot"));
    setFixedSize(kDotWidth, kDotHeight);
    setCursor(Qt::PointingHandCursor);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kDotAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // The width is animated as a fixed width, so the row's layout moves the other dots along with
    // each step.
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedWidth(value.toInt()); });
}

// Marks or unmarks the dot. The width moves to its target with or without animation, while a
// repaint is requested only if the state or the colour has changed.
void HelpLightboxDot::setCurrent(bool current, const QColor& color, bool animate) {
    const bool changed = current != current_ || color != color_;
    current_ = current;
    color_ = color;
    const int target = current ? kCurrentDotWidth : kDotWidth;
    // A running animation is stopped first and the new one starts from the actual width, so quick
    // paging turns a half-grown dot around without a jump.
    animation_->stop();
    if (animate && width() != target) {
        animation_->setStartValue(width());
        animation_->setEndValue(target);
        animation_->start();
    } else {
        setFixedWidth(target);
    }
    if (changed) update();
}

void HelpLightboxDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(current_ ? color_ : QColor(255, 255, 255, 0x66));
    painter.drawRoundedRect(QRectF(rect()), kDotHeight / 2.0, kDotHeight / 2.0);
}

void HelpLightboxDot::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the dot cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

// --- the dialog -----------------------------------------------------------------------------------

HelpVisualLightboxDialog::HelpVisualLightboxDialog(std::vector<HelpVisualItem> visuals, int initialIndex, QString title,
                                                   QWidget* context)
    : QDialog(context ? context->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      visuals_(std::move(visuals)), title_(std::move(title)), window_(context ? context->window() : nullptr) {
    setObjectName(QStringLiteral("helpLightbox"));
    // Lets the window below show through the half-transparent black that paintEvent fills in.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(title_);
    setFocusPolicy(Qt::StrongFocus);
    // Clamped before anything is built, as refresh uses the index to access the list.
    index_ = clampLightboxIndex(initialIndex, count());

    auto* panel = new HelpLightboxPanel(this);
    panel_ = panel;
    panel_->setObjectName(QStringLiteral("helpLightboxPanel"));
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    // Top bar: kind, title and position, zoom, close.
    auto* bar = new QWidget(panel_);
    bar->setObjectName(QStringLiteral("helpLightboxBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 10, 10);
    barLayout->setSpacing(12);
    kindChip_ = plainLabel(QString(), bar, 12, QFont::Bold, Qt::white);
    kindChip_->setObjectName(QStringLiteral("helpLightboxKind"));
    barLayout->addWidget(kindChip_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    pictureTitle_ = new ElidingLabel(bar);
    pictureTitle_->setObjectName(QStringLiteral("helpLightboxTitle"));
    stylePlainLabel(pictureTitle_, 15, QFont::Bold, Qt::white);
    // The title's own width is ignored by the layout, so a long title is shortened rather than
    // widening the panel. The line below it does the same.
    pictureTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subLine_ = new ElidingLabel(bar);
    subLine_->setObjectName(QStringLiteral("helpLightboxSubLine"));
    stylePlainLabel(subLine_, 12, QFont::Normal, kSubLineColor);
    subLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(pictureTitle_);
    titles->addWidget(subLine_);
    barLayout->addLayout(titles, 1);

    auto* zoomOut = new IconButton(QStringLiteral("zoom_out"), QStringLiteral("Kicsinyítés"), bar, 22, Qt::white);
    zoomOut->setObjectName(QStringLiteral("helpLightboxZoomOut"));
    zoomLabel_ = plainLabel(QString(), bar, 13, QFont::Bold, Qt::white);
    zoomLabel_->setObjectName(QStringLiteral("helpLightboxZoom"));
    zoomLabel_->setAlignment(Qt::AlignCenter);
    // Room for a three-digit percentage, so that the buttons do not shift as the text changes.
    zoomLabel_->setMinimumWidth(zoomLabel_->fontMetrics().horizontalAdvance(QStringLiteral("400%")) + 8);
    auto* zoomIn = new IconButton(QStringLiteral("zoom_in"), QStringLiteral("Nagyítás"), bar, 22, Qt::white);
    zoomIn->setObjectName(QStringLiteral("helpLightboxZoomIn"));
    auto* original = new IconButton(QStringLiteral("fit_screen"), QStringLiteral("Eredeti méret"), bar, 22, Qt::white);
    original->setObjectName(QStringLiteral("helpLightboxReset"));
    auto* close = new IconButton(QStringLiteral("close"), QStringLiteral("Bezárás (Esc)"), bar, 22, Qt::white);
    close->setObjectName(QStringLiteral("helpLightboxClose"));
    // A focused button would take keys that are meant for the dialog.
    for (QToolButton* button : {static_cast<QToolButton*>(zoomOut), static_cast<QToolButton*>(zoomIn),
                                static_cast<QToolButton*>(original), static_cast<QToolButton*>(close)})
        button->setFocusPolicy(Qt::NoFocus);
    connect(zoomOut, &QToolButton::clicked, this, [this] { setZoom(zoom_ - kLightboxZoomStep); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { setZoom(zoom_ + kLightboxZoomStep); });
    connect(original, &QToolButton::clicked, this, [this] { resetZoom(); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    barLayout->addWidget(zoomOut);
    barLayout->addWidget(zoomLabel_);
    barLayout->addWidget(zoomIn);
    barLayout->addWidget(original);
    barLayout->addSpacing(4);
    barLayout->addWidget(close);
    panelLayout->addWidget(bar);

    // The picture, with the arrows over its edges.
    pictureArea_ = new QWidget(panel_);
    auto* pictureLayout = new QVBoxLayout(pictureArea_);
    pictureLayout->setContentsMargins(kPictureSideInset, kPictureTopInset, kPictureSideInset, kPictureTopInset);
    view_ = new HelpLightboxView(pictureArea_);
    pictureLayout->addWidget(view_);
    // The view has already zoomed here, so only the number and its label follow. Going through
    // setZoom would centre the picture again and lose the point the user zoomed in on.
    connect(view_, &HelpLightboxView::interacted, this, [this](double scale) {
        const double followed = followedLightboxZoom(zoom_, scale);
        if (followed == zoom_) return;
        zoom_ = followed;
        refreshZoom();
    });
    missing_ = new QLabel(pictureArea_);
    missing_->setPixmap(
        Icons::pixmap(QStringLiteral("image_not_supported"), 64, QColor(255, 255, 255, 0x55), devicePixelRatioF()));
    missing_->setAlignment(Qt::AlignCenter);
    // Laid over the whole picture area, so it must let mouse events pass.
    missing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A single picture has no arrows and, further down, no dots. The pointers stay null and the
    // list empty, which refresh and placeArrows allow for.
    if (count() > 1) {
        previous_ = arrowButton(QStringLiteral("chevron_left"), QStringLiteral("Előző"), pictureArea_);
        previous_->setObjectName(QStringLiteral("helpLightboxPrevious"));
        next_ = arrowButton(QStringLiteral("chevron_right"), QStringLiteral("Következő"), pictureArea_);
        next_->setObjectName(QStringLiteral("helpLightboxNext"));
        connect(previous_, &QToolButton::clicked, this, [this] { goTo(index_ - 1); });
        connect(next_, &QToolButton::clicked, this, [this] { goTo(index_ + 1); });
    }
    // The arrows and the placeholder are in no layout; the filter places them whenever this area
    // is resized.
    pictureArea_->installEventFilter(this);
    panelLayout->addWidget(pictureArea_, 1);

    // Texts: caption, numbered notes, position dots.
    textScroll_ = new QScrollArea(panel_);
    textScroll_->setObjectName(QStringLiteral("helpLightboxTexts"));
    textScroll_->setWidgetResizable(true);
    textScroll_->setFrameShape(QFrame::NoFrame);
    textScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textScroll_->setFocusPolicy(Qt::NoFocus);
    textScroll_->setStyleSheet(
        QStringLiteral("QScrollArea#helpLightboxTexts { background: transparent; border: none; }"));
    textScroll_->viewport()->setAutoFillBackground(false);
    textPanel_ = new QWidget;
    textPanel_->setObjectName(QStringLiteral("helpLightboxTextPanel"));
    auto* textLayout = new QVBoxLayout(textPanel_);
    textLayout->setContentsMargins(20, 12, 20, 12);
    textLayout->setSpacing(10);
    caption_ = new HelpLightboxCaption(textPanel_);
    caption_->setObjectName(QStringLiteral("helpLightboxCaption"));
    textLayout->addWidget(caption_);
    notes_ = new QWidget(textPanel_);
    notesLayout_ = new FlowLayout(notes_, 12, 8);
    textLayout->addWidget(notes_);
    if (count() > 1) {
        dotsRow_ = new QWidget(textPanel_);
        auto* dotsLayout = new QHBoxLayout(dotsRow_);
        dotsLayout->setContentsMargins(0, 2, 0, 0);
        dotsLayout->setSpacing(6);
        dotsLayout->addStretch(1);
        for (int i = 0; i < count(); ++i) {
            auto* dot = new HelpLightboxDot(dotsRow_);
            dot->setToolTip(QString::number(i + 1) + QStringLiteral(". kép"));
            connect(dot, &HelpLightboxDot::clicked, this, [this, i] { goTo(i); });
            dotsLayout->addWidget(dot);
            dots_.push_back(dot);
        }
        dotsLayout->addStretch(1);
        textLayout->addWidget(dotsRow_);
    }
    textScroll_->setWidget(textPanel_);
    textPanel_->setAutoFillBackground(false); // the panel paints the band (setWidget turned it on)
    panelLayout->addWidget(textScroll_);
    panel->setBands(bar, textScroll_);

    if (window_) {
        // Watched so that the dialog keeps covering the window when it is moved or resized.
        window_->installEventFilter(this);
        setGeometry(window_->geometry());
    } else {
        resize(1320, 820);
    }
    // The panel gets its size and the text band its height before the first picture is fitted. The
    // dots take their places without animation on this first pass.
    placePanel();
    refresh(false);
}

HelpVisualLightboxDialog::~HelpVisualLightboxDialog() {
    if (window_) window_->removeEventFilter(this);
}

QString HelpVisualLightboxDialog::zoomText() const {
    return zoomLabel_->text();
}

QString HelpVisualLightboxDialog::caption() const {
    return caption_->text();
}

QString HelpVisualLightboxDialog::subLine() const {
    return subLine_->fullText();
}

// Ignores positions outside the list, so paging stops at both ends instead of wrapping around.
void HelpVisualLightboxDialog::goTo(int i) {
    if (i < 0 || i >= count()) return;
    index_ = i;
    refresh(true);
}

// The value is clamped first, so that the view and the label work with the same permitted zoom.
void HelpVisualLightboxDialog::setZoom(double value) {
    zoom_ = clampLightboxZoom(value);
    view_->setScale(zoom_);
    refreshZoom();
}

void HelpVisualLightboxDialog::resetZoom() {
    zoom_ = 1.0;
    view_->setScale(1.0);
    refreshZoom();
}

void HelpVisualLightboxDialog::refreshZoom() {
    zoomLabel_->setText(lightboxZoomText(zoom_));
}

// Brings everything on screen into line with the current index. An empty list leaves the dialog
// without content.
void HelpVisualLightboxDialog::refresh(bool animateDots) {
    if (visuals_.empty()) return;
    const HelpVisualItem& visual = visuals_[size_t(index_)];
    const HelpKindStyle kind = helpKindStyle(visual.kind);
    // Text and colour both follow from the kind, so an equal label means that the style sheet need
    // not be set and parsed again.
    if (kindChip_->text() != kind.label) {
        kindChip_->setText(kind.label);
        kindChip_->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 3px 10px;")
                                     .arg(cssColor(kind.color)));
    }
    pictureTitle_->setFullText(visual.title);
    subLine_->setFullText(lightboxSubLine(title_, index_, count()));

    view_->setPicture(visual.imageAsset);
    missing_->setVisible(!view_->hasPicture());
    // Has to follow setPicture, which keeps the zoom and position of the previous picture.
    resetZoom();

    showTexts(visual);
    for (int d = 0; d < int(dots_.size()); ++d) dots_[size_t(d)]->setCurrent(d == index_, kind.color, animateDots);
    if (previous_) previous_->setEnabled(index_ > 0);
    if (next_) next_->setEnabled(index_ < count() - 1);
    // After this picture is painted, so that the two never compete for the processor.
    QTimer::singleShot(kPrefetchDelayMs, this, [this, shown = index_] {
        // If the user has paged on during the delay, this call is outdated and the later page's
        // own timer does the work.
        if (shown == index_) prefetchNeighbours();
    });
}

void HelpVisualLightboxDialog::prefetchNeighbours() {
    // The pictures a press of Left or Right shows next, decoded while this one is looked at.
    if (!isVisible()) return;
    // The next picture is requested before the previous one.
    for (int i : {index_ + 1, index_ - 1})
        if (i >= 0 && i < count()) view_->prefetch(visuals_[size_t(i)].imageAsset);
}

// Fills caption and notes from the given picture and touches nothing else, because fitTextPanel
// also calls it for pictures that are only being measured.
void HelpVisualLightboxDialog::showTexts(const HelpVisualItem& visual) {
    const HelpKindStyle kind = helpKindStyle(visual.kind);
    caption_->setText(visual.caption);
    caption_->setVisible(!visual.caption.isEmpty());
    while (QLayoutItem* item = notesLayout_->takeAt(0)) {
        // Deleted at once and not later, so that no old chip remains when the layout is measured
        // right afterwards.
        delete item->widget();
        delete item;
    }
    for (int n = 0; n < visual.notes.size(); ++n) {
        auto* chip = new QFrame(notes_);
        chip->setObjectName(QStringLiteral("helpLightboxNote"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(
            QStringLiteral("#helpLightboxNote { background: rgba(255, 255, 255, 0.06); border: 1px solid %1; "
                           "border-radius: 14px; }")
                .arg(cssColor(kind.color)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(5, 4, 12, 4);
        row->setSpacing(8);
        auto* number = plainLabel(QString::number(n + 1), chip, 11, QFont::Bold, Qt::white);
        number->setFixedSize(20, 20);
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssColor(kind.color)));
        auto* text = plainLabel(visual.notes.at(n), chip, 12, QFont::Normal, Qt::white);
        text->setObjectName(QStringLiteral("helpLightboxNoteText"));
        row->addWidget(number);
        row->addWidget(text);
        notesLayout_->addWidget(chip);
    }
    // Hidden when empty, so that it takes up neither height nor spacing; the caption is treated
    // likewise.
    notes_->setVisible(!visual.notes.isEmpty());
}

void HelpVisualLightboxDialog::fitTextPanel() {
    // As tall as the longest texts of the list need, so that paging never resizes the picture
    // (and never scales it twice).
    const int width = std::max(1, panel_->width());
    int wanted = 0;
    for (const HelpVisualItem& visual : visuals_) {
        showTexts(visual);
        // Makes the layout take in the new texts before its height is asked for.
        textPanel_->layout()->activate();
        wanted = std::max(wanted, textPanel_->layout()->hasHeightForWidth()
                                      ? textPanel_->layout()->totalHeightForWidth(width)
                                      : textPanel_->sizeHint().height());
        // The band can grow no further, so the remaining texts need not be measured.
        if (wanted >= kTextPanelMaxHeight) break;
    }
    // The loop has left another picture's texts in place; the current ones are put back.
    if (!visuals_.empty()) showTexts(visuals_[size_t(index_)]);
    // Texts that need 120 get 120; texts that need 240 get 190 and scroll.
    textScroll_->setFixedHeight(std::min(kTextPanelMaxHeight, wanted));
}

// Centres the panel at nine tenths of the dialog, less if the margin of 24 on each side demands
// it. A dialog of 1320 by 820 gives 1188 by 738 at (66, 41); a width of 400 gives 352 and not 360.
// The panel never becomes smaller than 320 by 240.
void HelpVisualLightboxDialog::placePanel() {
    const QSize area = size();
    const QSize box(std::min(int(area.width() * 0.9), area.width() - 2 * kWindowMargin),
                    std::min(int(area.height() * 0.9), area.height() - 2 * kWindowMargin));
    panel_->setGeometry(QRect(QPoint((area.width() - box.width()) / 2, (area.height() - box.height()) / 2),
                              box.expandedTo(QSize(320, 240))));
    // Follows the new geometry, since the height of wrapped text depends on the panel's width.
    fitTextPanel();
}

// Places the placeholder over the whole area and the arrows at half height, 8 from the edges. An
// arrow thus ends at 8 + 44 = 52, within the side inset of 56, and does not cover the picture.
void HelpVisualLightboxDialog::placeArrows() {
    const QRect area = pictureArea_->rect();
    missing_->setGeometry(area);
    if (!previous_) return;
    const int y = area.center().y() - kArrowSize / 2;
    previous_->move(8, y);
    next_->move(area.width() - kArrowSize - 8, y);
    previous_->raise();
    next_->raise();
}

// Left and Right are consumed even at the ends of the list, where they do nothing. Other keys keep
// the usual behaviour of a dialog.
void HelpVisualLightboxDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        if (index_ > 0) goTo(index_ - 1);
        return;
    case Qt::Key_Right:
        if (index_ < count() - 1) goTo(index_ + 1);
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void HelpVisualLightboxDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Darkens the window behind the panel; 0.78 * 255 rounds to an opacity of 199.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.78 * 255)));
}

void HelpVisualLightboxDialog::mousePressEvent(QMouseEvent* event) {
    // A press on the darkened surroundings closes the dialog.
    if (!panel_->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void HelpVisualLightboxDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placePanel();
}

// Prefetching starts here because prefetchNeighbours does nothing while the dialog is hidden, as
// it is during construction. The focus goes to the dialog itself, so the keys work at once.
void HelpVisualLightboxDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    prefetchNeighbours();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// Only observes: the window's moves and resizes are copied to the dialog, and a resized picture
// area gets its arrows placed again. The events then go on to their receivers.
bool HelpVisualLightboxDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setGeometry(window_->geometry());
    if (watched == pictureArea_ && event->type() == QEvent::Resize) placeArrows();
    return QDialog::eventFilter(watched, event);
}

} // namespace nidora
