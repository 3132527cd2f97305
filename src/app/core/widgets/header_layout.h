#pragma once

#include <QLayout>
#include <QList>

namespace nidora {

// A page's header row: the titles at the left, the actions (chips, pickers, buttons) at the right.
// When the row runs short the titles give way first (wrapping their text down to `titleFloor`
// pixels); when even that is not enough, the titles take the whole first row and the actions wrap
// onto the rows below it, aligned right. No action is ever narrower than its size hint.
class HeaderLayout : public QLayout {
public:
    explicit HeaderLayout(QWidget* parent = nullptr, int spacing = 12, int titleFloor = 280);
    ~HeaderLayout() override;

    // The titles block (a layout of word-wrapping labels, or a widget); set once, before actions.
    void setTitles(QLayout* titles);
    void setTitles(QWidget* titles);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()) + (titles_ ? 1 : 0); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool apply) const;
    int titleHeight(int width) const;

    QLayoutItem* titles_ = nullptr;
    QList<QLayoutItem*> items_;
    int titleFloor_;
};

} // namespace nidora
