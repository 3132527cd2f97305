#pragma once

#include <QAbstractButton>
#include <QString>

namespace nidora {

// One entry of a navigation list: an icon and a label in a rounded row, tinted while current and
// under the mouse or the keyboard focus. `index` is the entry's place in its list.
class NavItem : public QAbstractButton {
public:
    NavItem(int index, const QString& label, const QString& iconName, QWidget* parent = nullptr);

    int index() const { return index_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);

    QSize sizeHint() const override { return {200, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    QString icon_;
    bool current_ = false;
};

} // namespace nidora
