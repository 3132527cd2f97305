#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace nidora::dashboard {

// The dashboard's own colours. The status colours are keyed by the status in lower case and are
// not the search page's: a status nobody listed stays blue-grey here.
namespace palette {
inline constexpr QRgb kTeal = 0xFF0E7490;
inline constexpr QRgb kAdmitted = 0xFF138FA9;
inline constexpr QRgb kWaiting = 0xFFEA8C1E;
inline constexpr QRgb kRejected = 0xFFD64545;
inline constexpr QRgb kFinished = 0xFF3B82F6;
inline constexpr QRgb kTransferred = 0xFF7C3AED;
inline constexpr QRgb kBlueGrey = 0xFF607D8B;
inline constexpr QRgb kIndigo = 0xFF6366F1;
inline constexpr QRgb kViolet = 0xFF7C3AED;
inline constexpr QRgb kGirls = 0xFFE86A8A;
inline constexpr QRgb kBoys = kTeal;
inline constexpr QRgb kNotGiven = kBlueGrey;
inline constexpr QRgb kEmptyRing = 0xFFCFD8DC;
inline constexpr QRgb kBarTrack = 0xFFECEFF1;
// Labels of the key-figure cards.
inline constexpr QRgb kDarkBlueGrey = 0xFF37474F;
// The header band's gradient, top left to bottom right, under white text.
inline constexpr QRgb kHeaderFrom = 0xFF0B2545;
inline constexpr QRgb kHeaderTo = 0xFF0E7490;
} // namespace palette

// The colour of a status, by its trimmed text in lower case; a missing one counts as empty.
QColor statusColor(const std::optional<QString>& status);
QColor statusColor(const QString& status);

// `color` at `opacity` (0..1): the tints behind icons, chips and tiles.
QColor tinted(QColor color, double opacity);

} // namespace nidora::dashboard
