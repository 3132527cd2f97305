/*
 * Each top-level window gets one message frame, created on first use and found again through any
 * widget inside it. A request enters a queue; if nothing is on display it is shown at once,
 * otherwise it waits until a timeout or the close button ends the current message. Showing one
 * means restyling for its kind, setting the text, placing the frame, then starting the timer. The
 * current entry doubles as the busy flag, so it must be cleared before the next one can start. All
 * of this relies on the window's resize events to keep the frame at the bottom centre.
 */
#include "core/widgets/snackbar.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace nidora {
namespace {

constexpr int kMargin = 24;
constexpr int kMinWidth = 344;
constexpr int kMaxWidth = 640;

struct KindLook {
    QColor background;
    QColor foreground;
    const char* icon;
};

KindLook lookOf(SnackbarKind kind) {
    const ColorScheme& c = AppTheme::light().colors();
    switch (kind) {
    case SnackbarKind::Info:
        return {c.inverseSurface, c.onInverseSurface, "info"};
    case SnackbarKind::Success:
        return {c.success, c.onSuccess, "check_circle"};
    case SnackbarKind::Warning:
        return {c.warning, c.onWarning, "warning"};
    case SnackbarKind::Error:
        return {c.error, c.onError, "error"};
    }
    // Reached only by a value outside the enumerators, which then looks like Info.
    return {c.inverseSurface, c.onInverseSurface, "info"};
}

} // namespace

void Snackbar::show(QWidget* anchor, const QString& message, SnackbarKind kind) {
    if (SnackbarHost* host = SnackbarHost::of(anchor)) host->enqueue(message, kind);
}

// Looks by type among the window's direct children, where the constructor puts the host, so
// repeated calls share one queue.
SnackbarHost* SnackbarHost::of(QWidget* anchor) {
    if (anchor == nullptr) return nullptr;
    QWidget* window = anchor->window();
    if (auto* existing = window->findChild<SnackbarHost*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new SnackbarHost(window);
}

SnackbarHost::SnackbarHost(QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("snackbar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 6, 6);
    layout->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setFixedSize(20, 20);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setMinimumHeight(36);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The message lets every click through to what it covers, which stays usable while it shows;
    // only its close button takes clicks. That button is therefore the window's child, laid over
    // the room kept for it at the right end.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Created and sized before the layout is filled, because the spacing reserved below is read
    // from its width.
    close_ = new IconButton(QStringLiteral("close"), QStringLiteral("Bezárás"), window, 18);
    close_->setObjectName(QStringLiteral("snackbarClose"));
    close_->setFixedSize(36, 36);
    close_->hide();
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 1);
    layout->addSpacing(close_->width());
    connect(close_, &QToolButton::clicked, this, &SnackbarHost::dismiss);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(withOpacity(AppTheme::light().colors().shadow, 0.275));
    setGraphicsEffect(shadow);

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SnackbarHost::dismiss);
    // The parent's resizes are not reported to a child, so the host watches the window itself.
    window->installEventFilter(this);
    // Without this the empty frame would appear together with the window when that is first shown.
    hide();
}

std::optional<SnackbarKind> SnackbarHost::currentKind() const {
    if (!current_) return std::nullopt;
    return current_->kind;
}

int SnackbarHost::durationMs(SnackbarKind kind) {
    return kind == SnackbarKind::Error ? kErrorDurationMs : kDurationMs;
}

// The entry is queued even when idle, so both paths go through showNext and arrival order is kept.
void SnackbarHost::enqueue(const QString& message, SnackbarKind kind) {
    queue_.push_back({message, kind});
    if (!current_) showNext();
}

// The button belongs to the window, so it would outlive the host. If the window has already
// deleted it, the QPointer is null and the delete does nothing.
SnackbarHost::~SnackbarHost() {
    delete close_;
}

// Serves both the timeout and the click, which may come early, hence the stop. With an empty queue
// current_ stays unset, and the next enqueue shows its message immediately.
void SnackbarHost::dismiss() {
    timer_.stop();
    current_.reset();
    hide();
    if (close_) close_->hide();
    showNext();
}

void SnackbarHost::showNext() {
    if (queue_.empty()) return;
    current_ = queue_.front();
    queue_.pop_front();

    const KindLook look = lookOf(current_->kind);
    setStyleSheet(QStringLiteral("QFrame#snackbar { background: %1; border-radius: 8px; }"
                                 "QFrame#snackbar QLabel { color: %2; background: transparent; }")
                      .arg(cssColor(look.background), cssColor(look.foreground)));
    icon_->setPixmap(Icons::pixmap(QString::fromLatin1(look.icon), 20, look.foreground, devicePixelRatioF()));
    close_->setIconName(QStringLiteral("close"), look.foreground);
    text_->setText(current_->message);
    // Placed after the text is set, since width and height are computed from it.
    place();
    show();
    raise();
    close_->show();
    // Raised after the frame; in the other order the frame would cover the button.
    close_->raise();
    timer_.start(durationMs(current_->kind));
    // Emitted last, when the message is visible and current_ is set, so a slot that enqueues
    // another one only adds to the queue.
    Q_EMIT messageShown(current_->message);
}

void SnackbarHost::place() {
    QWidget* window = parentWidget();
    if (window == nullptr) return;
    // As wide as the message on one line needs, within Material's bounds; longer ones wrap.
    const QMargins margins = layout()->contentsMargins();
    // 16 + 6 + 20 + 36 + 2 * 12 = 102 pixels beside the text.
    const int chrome = margins.left() + margins.right() + icon_->width() + close_->width() + 2 * layout()->spacing();
    const int wanted = text_->fontMetrics().horizontalAdvance(text_->text()) + chrome + 2;
    const int available = qMax(120, window->width() - 2 * kMargin);
    // The window's limit wins over the minimum. Text of 300 pixels wants 404 and gets it in a
    // window 1000 wide; a window 300 wide leaves 252, below kMinWidth.
    const int width = qMin(available, qBound(kMinWidth, wanted, kMaxWidth));
    const int height = qMax(minimumSizeHint().height(), heightForWidth(width));
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
    // QRect::right() is one less than the true edge, hence the + 1. A frame at x 298 and 404 wide
    // ends at 702, which puts the button at 660.
    if (close_)
        close_->move(geometry().right() + 1 - margins.right() - close_->width(),
                     geometry().top() + (height - close_->height()) / 2);
}

bool SnackbarHost::eventFilter(QObject* watched, QEvent* event) {
    // A hidden frame needs no update, as showNext places it again before showing.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QFrame::eventFilter(watched, event);
}

} // namespace nidora
