/*
 * Reads a stored text setting as a whole percentage and applies it to a net amount. Text that
 * cannot be read exactly gives the default instead of an error, so callers get a rate in every
 * case.
 */
#include "core/utils/vat_rate.h"

#include <limits>

namespace nidora {

int VatRate::parse(const std::optional<QString>& stored) {
    if (!stored) return kDefault;
    const QString text = stored->trimmed();
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    if (i == text.size()) return kDefault;
    // Checking the characters first turns "27%" and "27.5" into the default.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9')) return kDefault;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // 3000000000 fits 64 bits but not an int, so it gives the default too.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return kDefault;
    return int(value);
}

double VatRate::amount(int rate, qint64 net) {
    // Within 64 bits for every 32-bit rate and any net fee below 2^31; beyond that, in floating point.
    const double product = (net > std::numeric_limits<qint64>::max() / 4294967296LL ||
                            net < -(std::numeric_limits<qint64>::max() / 4294967296LL))
                               ? double(rate) * double(net)
                               : double(qint64(rate) * net);
    // The result is not rounded: 27 and 1550 give 41850, then 418.5.
    return product / 100.0;
}

} // namespace nidora
