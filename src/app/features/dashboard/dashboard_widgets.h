#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QGridLayout;

namespace nidora {

class IconButton;

// A widget that reacts to a left click anywhere on it, shows the hand cursor and a hover tint.
class ClickableWidget : public QWidget {
    Q_OBJECT

public:
    explicit ClickableWidget(QWidget* parent = nullptr);
    bool isHovered() const { return hovered_; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// A key figure: label, value and a one-line caption, the icon on a tinted square at the right,
// a 4-pixel accent line at the left.
class KpiCard : public ClickableWidget {
    Q_OBJECT

public:
    KpiCard(const QString& label, const QString& iconName, const QColor& accent, QWidget* parent = nullptr);

    void setValue(const QString& value, const QString& caption);
    QString label() const { return label_; }
    QString value() const { return value_; }
    QString caption() const { return caption_; }
    // The caption as painted in the current width (elided when it does not fit).
    QString shownCaption() const;

    QSize sizeHint() const override { return {240, 104}; }
    QSize minimumSizeHint() const override { return {160, 104}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;
    QFont captionFont() const;

    QString label_;
    QString iconName_;
    QColor accent_;
    QString value_;
    QString caption_;
};

// One tile of the quick actions: icon, title and subtitle, a chevron at the right.
class QuickActionTile : public ClickableWidget {
    Q_OBJECT

public:
    QuickActionTile(const QString& iconName, const QColor& accent, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);
    void setIconName(const QString& iconName);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }

    QSize sizeHint() const override { return {300, 68}; }
    QSize minimumSizeHint() const override { return {160, 68}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString iconName_;
    QColor accent_;
    QString title_;
    QString subtitle_;
};

// The tiles in a grid of 3 columns from an inner width of 980, else 2, 12 apart.
class QuickActionGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideFrom = 980;
    static constexpr int kGap = 12;

    explicit QuickActionGrid(QWidget* parent = nullptr);

    void addTile(QuickActionTile* tile);
    int columns() const { return columns_; }
    static int columnsFor(int innerWidth) { return innerWidth >= kWideFrom ? 3 : 2; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int columns);

    QGridLayout* grid_ = nullptr;
    std::vector<QuickActionTile*> tiles_;
    int columns_ = 0;
};

// A nursery with its head count and a bar of its share of the largest one.
class NurseryRow : public QWidget {
    Q_OBJECT

public:
    explicit NurseryRow(QWidget* parent = nullptr);

    void setEntry(const QString& name, const QString& countText, double fill);
    QString name() const { return name_; }
    QString countText() const { return countText_; }
    double fill() const { return fill_; }

    QSize sizeHint() const override { return {320, 40}; }
    QSize minimumSizeHint() const override { return {120, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QString countText_;
    double fill_ = 0;
};

// A recently changed child: its initial in the status colour, the name, number and nursery, the
// status chip and a button to the agreement page. A click on the row opens the application.
class RecentChildRow : public ClickableWidget {
    Q_OBJECT

public:
    explicit RecentChildRow(QWidget* parent = nullptr);

    void setEntry(const QString& childId, const QString& name, const QString& subline, const QString& status,
                  const QColor& statusColor, const QString& initial);
    QString childId() const { return childId_; }
    QString name() const { return name_; }
    QString subline() const { return subline_; }
    QString status() const { return status_; }
    IconButton* agreementButton() const { return agreement_; }

    QSize sizeHint() const override { return {360, 52}; }
    QSize minimumSizeHint() const override { return {160, 52}; }

Q_SIGNALS:
    void agreementRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int chipWidth() const;

    QString childId_;
    QString name_;
    QString subline_;
    QString status_;
    QColor color_;
    QString initial_;
    IconButton* agreement_ = nullptr;
};

// The rounded band at the top of the page: the brand gradient behind white text.
class HeaderBand : public QFrame {
    Q_OBJECT

public:
    explicit HeaderBand(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nidora
