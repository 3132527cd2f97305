#pragma once

#include <QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QFrame;

namespace nidora {

class Button;

// Asks which year's book to print: a box over the dimmed window; a click beside the box, Escape
// or "Mégse" closes it without a year. Accepted only with a year chosen.
class BookYearDialog : public QDialog {
    Q_OBJECT

public:
    // years: newest first; the newest is preset.
    BookYearDialog(const std::vector<int>& years, QWidget* context);

    std::optional<int> selectedYear() const;
    QComboBox* yearBox() const { return year_; }
    Button* printButton() const { return print_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void cover();

    QWidget* window_ = nullptr;
    QFrame* box_ = nullptr;
    QComboBox* year_ = nullptr;
    Button* print_ = nullptr;
};

} // namespace nidora
