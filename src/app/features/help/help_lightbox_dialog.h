#pragma once

#include "core/help/help_content.h"

#include <QCoroTask>
#include <QDialog>
#include <QGraphicsView>
#include <QPointer>

#include <vector>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace nidora {

class ElidingLabel;
class FlowLayout;
class HelpLightboxCaption;
class IconButton;

// The zoomable, pannable picture of the lightbox (wheel, pinch, drag). At scale 1 the picture is
// fitted inside the view; the view's own transformation is the zoom on top of that, up to 4.
class HelpLightboxView : public QGraphicsView {
    Q_OBJECT

public:
    explicit HelpLightboxView(QWidget* parent = nullptr);

    // Shows the picture of `imageAsset`; a missing one leaves the view empty.
    void setPicture(const QString& imageAsset);
    bool hasPicture() const;
    // Decodes and scales a picture for this view in the background, for paging to it.
    void prefetch(const QString& imageAsset);
    // The largest axis scale of the view's transformation.
    double currentScale() const;
    // A pure scaling by `scale` around the picture's centre.
    void setScale(double scale);

Q_SIGNALS:
    // After each wheel, pinch or drag step, with the scale then shown.
    void interacted(double scale);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitPicture();
    // Above scale 1 the picture is drawn from its full resolution, at 1 from its fitted copy.
    void useFullResolution(bool full);
    void applyPixmap();
    void showFitted(const QPixmap& fitted);
    // Multiplies the scale by `factor` within 1 … 4, keeping the point under `anchor` in place.
    void zoomBy(double factor, QPointF anchor);

    QGraphicsScene* scene_ = nullptr;
    QGraphicsPixmapItem* item_ = nullptr;
    QString asset_;
    QSize pictureSize_;
    QSize fittedSize_;
    bool fullResolution_ = false;
};

// One position dot: its width follows the current picture over 160 ms.
class HelpLightboxDot : public QWidget {
    Q_OBJECT

public:
    explicit HelpLightboxDot(QWidget* parent = nullptr);
    void setCurrent(bool current, const QColor& color, bool animate);
    bool isCurrent() const { return current_; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool current_ = false;
    QColor color_;
    QVariantAnimation* animation_ = nullptr;
};

// The help's pictures shown large, one at a time, with their texts: paged with the arrows, the
// dots and the Left and Right keys, zoomed with the buttons (1.0 … 3.5 in steps of 0.5) or freely.
// Frameless over the whole window, dimmed; a click beside the panel closes it.
class HelpVisualLightboxDialog : public QDialog {
    Q_OBJECT

public:
    HelpVisualLightboxDialog(std::vector<HelpVisualItem> visuals, int initialIndex, QString title, QWidget* context);
    ~HelpVisualLightboxDialog() override;

    int index() const { return index_; }
    double zoom() const { return zoom_; }
    int count() const { return int(visuals_.size()); }
    QString zoomText() const;
    QString subLine() const;
    QString caption() const;
    HelpLightboxView* view() const { return view_; }

    // Shows picture i; any i outside the list is ignored.
    void goTo(int i);
    void setZoom(double value);
    void resetZoom();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placePanel();
    void placeArrows();
    void refresh(bool animateDots);
    void refreshZoom();
    void fitTextPanel();
    void showTexts(const HelpVisualItem& visual);
    void prefetchNeighbours();

    std::vector<HelpVisualItem> visuals_;
    QString title_;
    int index_ = 0;
    double zoom_ = 1.0;
    QPointer<QWidget> window_;

    QWidget* panel_ = nullptr;
    QLabel* kindChip_ = nullptr;
    ElidingLabel* pictureTitle_ = nullptr;
    ElidingLabel* subLine_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QWidget* pictureArea_ = nullptr;
    HelpLightboxView* view_ = nullptr;
    QLabel* missing_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QScrollArea* textScroll_ = nullptr;
    QWidget* textPanel_ = nullptr;
    HelpLightboxCaption* caption_ = nullptr;
    QWidget* notes_ = nullptr;
    FlowLayout* notesLayout_ = nullptr;
    QWidget* dotsRow_ = nullptr;
    std::vector<HelpLightboxDot*> dots_;
};

} // namespace nidora
