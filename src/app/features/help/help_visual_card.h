#pragma once

#include "core/help/help_content.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QLabel;

namespace nidora {

// The picture area of a help card: the picture fitted inside with 6 px around, the kind badge at
// the top left and "Nagyítás" at the bottom right. The whole area is the card's button.
class HelpPictureArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 190;

    explicit HelpPictureArea(const HelpVisualItem& visual, QWidget* parent = nullptr);
    // Whether the picture could be read (a missing one leaves the area empty).
    bool hasPicture() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    HelpVisualItem visual_;
};

// One picture of a chapter: the picture area, then its title, caption and numbered notes.
class HelpVisualCard : public QFrame {
    Q_OBJECT

public:
    explicit HelpVisualCard(const HelpVisualItem& visual, QWidget* parent = nullptr);

    HelpPictureArea* pictureArea() const { return picture_; }

Q_SIGNALS:
    void activated();

private:
    HelpPictureArea* picture_ = nullptr;
};

// The chapter's pictures under their heading, in 1, 2 or 3 columns by the width it gets.
class HelpVisualGallery : public QWidget {
    Q_OBJECT

public:
    explicit HelpVisualGallery(const std::vector<HelpVisualItem>& visuals, QWidget* parent = nullptr);

    int columns() const { return columns_; }
    const std::vector<HelpVisualCard*>& cards() const { return cards_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void visualActivated(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the cards for `width`, or only measures; returns the height they take.
    int arrange(int width, bool apply) const;

    QWidget* heading_ = nullptr;
    std::vector<HelpVisualCard*> cards_;
    mutable int columns_ = 1;
    // The texts never change, so the height measured for a width stays right.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

} // namespace nidora
