#pragma once

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace nidora {

class IconButton;

// The one date input: a read-only outlined box showing a stored date ("yyyy-MM-dd") in display
// form ("yyyy. MM. dd."), a calendar picker and a clear button. The box takes no typing; a day is
// picked on the calendar or typed into the open picker, which takes it exactly or says why not.
// The owner keeps the value: a picked or cleared date goes to onChanged (and changed()), and the
// box shows it only once the owner calls setValue.
class HuDateField : public QWidget {
    Q_OBJECT

public:
    // Receives the new stored date, or none when the date was cleared.
    using OnChanged = std::function<void(const std::optional<QString>&)>;

    HuDateField(const QString& label, const std::optional<QString>& value, OnChanged onChanged,
                QWidget* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& label);
    std::optional<QString> value() const { return value_; }
    void setValue(const std::optional<QString>& value);

    // What the box shows: the display date, an unreadable value unchanged, or "–" when empty.
    QString displayText() const;
    bool canClear() const;

    // The picker's range, both ends selectable.
    static QDate firstSelectableDate() { return QDate(1950, 1, 1); }
    static QDate lastSelectableDate() { return QDate(2050, 1, 1); }
    // Where the picker starts: the value's date (kept inside the range), else today.
    QDate pickerStartDate() const;

    // The same calendar for a screen's own date (not a field): opens on `start` kept inside
    // [first, last]; onPicked receives the chosen day. Returns the open dialog.
    static QDialog* openRangePicker(QWidget* parent, const QDate& start, const QDate& first, const QDate& last,
                                    std::function<void(const QDate&)> onPicked);

    // Opens the modal picker without blocking (as a click on the box does); returns it.
    QDialog* openPicker();
    // The open picker, or null.
    QDialog* picker() const { return picker_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void changed(const std::optional<QString>& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void report(const std::optional<QString>& value);
    QFont labelFont() const;
    int boxTop() const;

    QString label_;
    std::optional<QString> value_;
    OnChanged onChanged_;
    QLabel* text_ = nullptr;
    IconButton* clear_ = nullptr;
    IconButton* pick_ = nullptr;
    QPointer<QDialog> picker_;
};

} // namespace nidora
