/*
 * Sets up labels and button texts so that stored text appears literally; plainLabel creates the
 * label and leaves all styling to stylePlainLabel.
 */
#include "core/widgets/plain_label.h"

#include <QPalette>

namespace nidora {

QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize, QFont::Weight weight, const QColor& color) {
    auto* label = new QLabel(text, parent);
    stylePlainLabel(label, pixelSize, weight, color);
    return label;
}

void stylePlainLabel(QLabel* label, int pixelSize, QFont::Weight weight, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    // Starting from the label's own font and palette keeps the family and the other colour roles.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QString plainButtonText(const QString& text) {
    // Works on a copy, since replace changes the string in place: "R&D" becomes "R&&D".
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace nidora
