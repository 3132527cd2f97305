#pragma once

#include <QEvent>
#include <QHash>
#include <QLabel>

#include "core/widgets/plain_label.h"

namespace nidora {

// A wrapping label of the help page whose height for a width is laid out once: QLabel lays its
// text out again at every layout pass, and showing or hiding chapters runs many of those over
// the same constant texts.
class HelpTextLabel : public QLabel {
public:
    explicit HelpTextLabel(const QString& text, Qt::TextFormat format, QWidget* parent = nullptr) : QLabel(parent) {
        setTextFormat(format);
        setWordWrap(true);
        setText(text);
    }

    int heightForWidth(int width) const override {
        if (auto found = heights_.constFind(width); found != heights_.constEnd()) return *found;
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() > 64) heights_.clear();
        heights_.insert(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    mutable QHash<int, int> heights_;
};

// A wrapping help label in that size, weight and colour; rich text only from escaped pieces.
inline HelpTextLabel* helpLabel(const QString& text, Qt::TextFormat format, QWidget* parent, int pixelSize,
                                QFont::Weight weight, const QColor& color) {
    auto* label = new HelpTextLabel(text, format, parent);
    stylePlainLabel(label, pixelSize, weight, color);
    label->setTextFormat(format);
    return label;
}

} // namespace nidora
