#pragma once

#include <QColor>

namespace nidora {

// One hue at one colourfulness, at any tone from 0 (black) to 100 (white). Tone is CIE L*, so
// the same tone has the same lightness, and so the same contrast, across palettes. Where the
// wanted chroma does not fit in sRGB at a tone, the most colourful colour that fits is used.
class TonalPalette {
public:
    TonalPalette(double hueDegrees, double chroma) : hue_(hueDegrees), chroma_(chroma) {}

    // Hue (degrees in CIE LCh(ab)) and chroma of a colour.
    static TonalPalette fromColor(const QColor& color);
    static double hueOf(const QColor& color);
    static double chromaOf(const QColor& color);
    static double toneOf(const QColor& color);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }

    QColor tone(double tone) const;

private:
    double hue_;
    double chroma_;
};

} // namespace nidora
