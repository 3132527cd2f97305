#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace nidora {

// The VAT rate of the meal fee, from the setting "vat_rate_percent".
class VatRate {
public:
    static constexpr int kDefault = 27;

    // The trimmed text as an optional sign and decimal digits that fit 32 bits; else 27.
    static int parse(const std::optional<QString>& stored);
    // rate × net ÷ 100, the product taken in 64 bits.
    static double amount(int rate, qint64 net);
};

} // namespace nidora
