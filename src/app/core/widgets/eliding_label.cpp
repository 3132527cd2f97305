/*
 * Keeps the full text apart from the shown one and derives the latter again on each new text and
 * resize, so widening the label brings cut words back.
 */
#include "core/widgets/eliding_label.h"

namespace nidora {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void ElidingLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    refresh();
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ElidingLabel::refresh() {
    const int w = contentsRect().width();
    // With no width yet, the full text is set uncut.
    setText(w > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, w) : full_);
}

} // namespace nidora
