#pragma once

#include <QColor>

// The colours the documents share.
namespace nidora::pdf::style {

inline const QColor kBandECEFF1{0xEC, 0xEF, 0xF1};   // section band, "# " heading band
inline const QColor kGrey616161{0x61, 0x61, 0x61};   // institution address and tax number
inline const QColor kGrey757575{0x75, 0x75, 0x75};   // document number frame, page footers
inline const QColor kRule90A4AE{0x90, 0xA4, 0xAE};   // rule under the institution block
inline const QColor kGrey424242{0x42, 0x42, 0x42};   // header subtitle
inline const QColor kGreyE0E0E0{0xE0, 0xE0, 0xE0};   // guardian cards
inline const QColor kGreyBDBDBD{0xBD, 0xBD, 0xBD};   // light rules
inline const QColor kGrey9E9E9E{0x9E, 0x9E, 0x9E};   // closing box border
inline const QColor kFillF5F5F5{0xF5, 0xF5, 0xF5};   // table header band
inline const QColor kFillFAFAFA{0xFA, 0xFA, 0xFA};   // closing box
inline const QColor kHeader37474F{0x37, 0x47, 0x4F}; // dark table header

} // namespace nidora::pdf::style
