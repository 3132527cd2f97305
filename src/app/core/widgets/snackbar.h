#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>

class QLabel;

namespace nidora {

class IconButton;

enum class SnackbarKind { Info, Success, Warning, Error };

// Short messages at the bottom of a window, one at a time: later ones wait in a queue and follow
// when the current one hides (after its time, or when the user closes it). A message never blocks
// what it covers: clicks pass through it, except on its close button.
class Snackbar {
public:
    Snackbar() = delete;
    // anchor: any widget of the window that should show the message.
    static void show(QWidget* anchor, const QString& message, SnackbarKind kind = SnackbarKind::Info);
};

// The window's snackbar: a child of the top-level window, created on first use.
class SnackbarHost : public QFrame {
    Q_OBJECT

public:
    static constexpr int kDurationMs = 4000;
    static constexpr int kErrorDurationMs = 6000;

    // The host of anchor's window; null only for a null anchor.
    static SnackbarHost* of(QWidget* anchor);
    ~SnackbarHost() override;

    void enqueue(const QString& message, SnackbarKind kind);
    // Hides the current message; the next queued one shows at once.
    void dismiss();

    bool isShowingMessage() const { return current_.has_value(); }
    QString currentMessage() const { return current_ ? current_->message : QString(); }
    std::optional<SnackbarKind> currentKind() const;
    int pendingCount() const { return int(queue_.size()); }
    // How long a message of this kind stays.
    static int durationMs(SnackbarKind kind);

Q_SIGNALS:
    void messageShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackbarHost(QWidget* window);
    void showNext();
    void place();

    struct Entry {
        QString message;
        SnackbarKind kind;
    };
    std::deque<Entry> queue_;
    std::optional<Entry> current_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QPointer<IconButton> close_; // a child of the window, over the message

    QTimer timer_;
};

} // namespace nidora
