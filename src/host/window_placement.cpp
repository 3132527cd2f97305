#include "window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace nidora::host {
namespace {

QMargins frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

QRect availableFor(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize minimumOf(const QWidget& window) {
    return window.minimumSize().expandedTo(window.minimumSizeHint());
}

WindowPlacement currentPlacement(const QWidget& window) {
    return {window.frameGeometry().topLeft(), window.size()};
}

void apply(QWidget& window, const WindowPlacement& placement) {
    window.resize(placement.size);
    window.move(placement.framePosition);
}

// Mends the placement once the window manager has framed the window; gone after a few seconds.
class FramedPlacement : public QObject {
public:
    explicit FramedPlacement(QWidget& window) : QObject(&window), window_(&window) {
        window.installEventFilter(this);
        QTimer::singleShot(3000, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // No event says that the frame arrived (under X11 it comes after the window is mapped): look
        // at every event of the window until it is there.
        if (watched == window_ && window_->isVisible()) {
            const QMargins frame = frameOf(*window_);
            if (!frame.isNull()) {
                window_->removeEventFilter(this);
                // Not from inside the window's own event.
                QTimer::singleShot(0, this, [this, frame] {
                    const QRect available = availableFor(*window_);
                    const WindowPlacement wanted = firstWindowPlacement(available, minimumOf(*window_), frame);
                    if (!available.contains(window_->frameGeometry()) && wanted != currentPlacement(*window_))
                        apply(*window_, wanted);
                    deleteLater();
                });
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

// Keeps the title bar on the screen when the window grows to a larger minimum (the shell after
// sign-in needs more than the sign-in screen): the close and maximise buttons stay in reach.
class TitleBarKeeper : public QObject {
public:
    explicit TitleBarKeeper(QWidget& window) : QObject(&window), window_(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize && !window_->isMaximized() &&
            !window_->isFullScreen())
            QTimer::singleShot(0, this, [this] {
                const QRect available = availableFor(*window_);
                const QRect framed = window_->frameGeometry();
                if (window_->isVisible() && !available.isEmpty() && framed.top() < available.top())
                    window_->move(framed.left(), available.top());
            });
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

WindowPlacement firstWindowPlacement(const QRect& available, const QSize& minimum, const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect preferred(kFirstWindowPosition, kFirstWindowSize + frameSize);
    if (available.isEmpty() || available.contains(preferred)) return {kFirstWindowPosition, kFirstWindowSize};
    const QSize room = (available.size() - frameSize).expandedTo(QSize(0, 0));
    return {available.topLeft(), kFirstWindowSize.boundedTo(room).expandedTo(minimum)};
}

void placeFirstWindow(QWidget& window) {
    apply(window, firstWindowPlacement(availableFor(window), minimumOf(window), frameOf(window)));
    new FramedPlacement(window);
    new TitleBarKeeper(window);
}

} // namespace nidora::host
