#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace nidora {

// White surface with a thin outline and rounded corners; screens group their content in it.
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);
    // With a heading line above the content.
    explicit Card(const QString& title, QWidget* parent = nullptr);

    // Content goes here: 16 px padding, 12 px between items.
    QVBoxLayout* contentLayout() const { return layout_; }
    QLabel* titleLabel() const { return title_; }

private:
    QVBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
};

} // namespace nidora
