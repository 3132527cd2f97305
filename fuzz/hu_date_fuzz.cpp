// The Hungarian date and TAJ helpers over arbitrary text: no crash, and the answers stay consistent
// (a parsed date formats, a valid TAJ is nine digits whose check digit matches).
#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nidora;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto parsed = HuDateUtils::parseIso(text)) {
        if (HuDateUtils::toIso(*parsed).isEmpty()) std::abort();
    }
    (void)HuDateUtils::formatHu(text);
    (void)HuDateUtils::extractYear(text);
    (void)HuDateUtils::extractCity(text);

    const QString digits = TajValidator::digitsOnly(text);
    if (TajValidator::isValidNonEmpty(text)) {
        if (TajValidator::validate(text)) std::abort();
        if (digits.size() != 9 || TajValidator::computeCdv(digits.left(8)) != digits.at(8).digitValue()) std::abort();
    }
    (void)TajValidator::format(text);
    const TajEditValue edited = TajInputFormatter::formatEditUpdate({}, {text, int(text.size())});
    if (edited.text.size() > 11 || edited.cursorPosition != edited.text.size()) std::abort();
    return 0;
}
