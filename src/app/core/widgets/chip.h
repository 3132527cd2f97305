#pragma once

#include <QPushButton>

namespace nidora {

// A compact choice or filter. Checkable by default; a checked chip is tinted and shows a check
// mark in place of its icon.
class Chip : public QPushButton {
    Q_OBJECT

public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);
    Chip(const QString& iconName, const QString& text, QWidget* parent = nullptr);

    void setIconName(const QString& iconName);
    QString iconName() const { return iconName_; }

private:
    void refreshIcon();

    QString iconName_;
};

} // namespace nidora
