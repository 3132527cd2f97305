/*
 * Converts colours between sRGB and CIE LCh(ab), and builds the sRGB colour for a hue, a chroma
 * and a tone. Reading a colour undoes the sRGB curve, goes through XYZ and ends in Lab, from which
 * hue, chroma and tone are taken. tone() runs that path backwards and, when the result falls
 * outside sRGB, searches for a smaller chroma. Hue and tone stay fixed in that search, so only
 * colourfulness gives way.
 */
#include "core/theme/tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nidora {
namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white point.
constexpr double kXn = 0.95047;
constexpr double kYn = 1.0;
constexpr double kZn = 1.08883;
// Below this value labF uses a straight line, as the cube root is infinitely steep at zero. Both
// branches give 6/29 here, so there is no jump.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double linearize(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double delinearize(double channel) {
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1.0 / 2.4) - 0.055;
}

double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// The cube is tested because it is the t that labF compared: f = 0.5 gives 0.125 and stays a cube,
// f = 0.1 gives 0.001 and takes the line.
double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

struct Lab {
    double l, a, b;
};

Lab toLab(const QColor& color) {
    const double r = linearize(color.redF());
    const double g = linearize(color.greenF());
    const double b = linearize(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kXn);
    const double fy = labF(y / kYn);
    const double fz = labF(z / kZn);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Linear sRGB of an LCh colour; components outside [0, 1] mean out of gamut.
std::array<double, 3> linearRgb(double l, double chroma, double hueDegrees) {
    const double h = hueDegrees * kPi / 180.0;
    const double a = chroma * std::cos(h);
    const double b = chroma * std::sin(h);
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const double x = labFInverse(fx) * kXn;
    const double y = labFInverse(fy) * kYn;
    const double z = labFInverse(fz) * kZn;
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const std::array<double, 3>& rgb) {
    // Rounded matrix coefficients can push a colour on the edge of sRGB slightly outside;
    // fromLinear clamps off what this lets through.
    constexpr double slack = 1e-4;
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -slack && c <= 1.0 + slack; });
}

QColor fromLinear(const std::array<double, 3>& rgb) {
    auto channel = [](double c) { return std::clamp(delinearize(std::clamp(c, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

} // namespace

double TonalPalette::hueOf(const QColor& color) {
    const Lab lab = toLab(color);
    double h = std::atan2(lab.b, lab.a) * 180.0 / kPi;
    // atan2 returns -180 to 180, so -90 becomes 270.
    return h < 0 ? h + 360.0 : h;
}

double TonalPalette::chromaOf(const QColor& color) {
    const Lab lab = toLab(color);
    return std::hypot(lab.a, lab.b);
}

double TonalPalette::toneOf(const QColor& color) {
    return toLab(color).l;
}

TonalPalette TonalPalette::fromColor(const QColor& color) {
    return {hueOf(color), chromaOf(color)};
}

QColor TonalPalette::tone(double tone) const {
    tone = std::clamp(tone, 0.0, 100.0);
    if (tone <= 0.0) return QColor(0, 0, 0);
    if (tone >= 100.0) return QColor(255, 255, 255);
    auto wanted = linearRgb(tone, chroma_, hue_);
    if (inGamut(wanted)) return fromLinear(wanted);
    // Bisect for the largest chroma that still fits at this tone and hue.
    double low = 0.0;
    double high = chroma_;
    // Chroma 0 is a grey and fits, so low starts inside and high outside. Forty halvings shrink a
    // range of 40 to below 1e-10.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2.0;
        if (inGamut(linearRgb(tone, mid, hue_)))
            low = mid;
        else
            high = mid;
    }
    // low is the last chroma known to fit; high is still outside.
    return fromLinear(linearRgb(tone, low, hue_));
}

} // namespace nidora
