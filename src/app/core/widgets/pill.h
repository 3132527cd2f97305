#pragma once

#include <QWidget>

namespace nidora {

// A small rounded status label ("Aktív", "Lezárt", ...), tinted by its tone.
class Pill : public QWidget {
    Q_OBJECT

public:
    enum class Tone { Neutral, Primary, Success, Warning, Error };

    explicit Pill(const QString& text = {}, Tone tone = Tone::Neutral, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    Tone tone() const { return tone_; }
    void setTone(Tone tone);

    // Background and text colour of a tone.
    static QColor background(Tone tone);
    static QColor foreground(Tone tone);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont pillFont() const;

    QString text_;
    Tone tone_;
};

} // namespace nidora
