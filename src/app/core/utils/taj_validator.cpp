/*
 * Checks and formats nine-digit TAJ numbers, whose last digit is computed from the first eight.
 * Both validate and format strip blanks and hyphens with digitsOnly, which lets other characters
 * through, so a digit test has to follow it. The input formatter regroups the digits at every edit
 * without judging the number.
 */
#include "core/utils/taj_validator.h"

#include "core/utils/app_error.h"

namespace nidora {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allAsciiDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!isAsciiDigit(c)) return false;
    return true;
}

QString grouped(const QString& digits) {
    QString result;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i == 3 || i == 6) result += QLatin1Char(' ');
        result += digits.at(i);
    }
    return result;
}

} // namespace

QString TajValidator::digitsOnly(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace() && c != u'-') result += c;
    return result;
}

// Returns the error message, or none when the text is valid or empty; isValidNonEmpty is for
// callers that need a number. Digits and length are tested first because computeCdv throws for
// anything but eight digits.
std::optional<QString> TajValidator::validate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString digits = digitsOnly(trimmed);
    if (!allAsciiDigits(digits)) return QStringLiteral("A TAJ-szám csak számjegyeket tartalmazhat (XXX XXX XXX).");
    if (digits.size() != 9)
        return QStringLiteral("A TAJ-számnak pontosan 9 számjegyből kell állnia (%1/9).").arg(digits.size());
    // Nine zeros would pass the check digit, as their sum is 0.
    if (digits == QLatin1String("000000000")) return QStringLiteral("Érvénytelen TAJ-szám (nem lehet csupa nulla).");
    if (computeCdv(digits.left(8)) != digits.at(8).unicode() - u'0')
        return QStringLiteral("Hibás TAJ-szám (CDV ellenőrző kód nem egyezik).");
    return std::nullopt;
}

int TajValidator::computeCdv(const QString& firstEight) {
    if (firstEight.size() != 8 || !allAsciiDigits(firstEight))
        throw AppError(QStringLiteral("Pontos 8 számjegy szükséges a CDV számításhoz."));
    int sum = 0;
    // Weights 3 and 7 alternate. For 12345678 the sum is 3 * 16 + 7 * 20 = 188, so the check digit
    // is 8.
    for (int i = 0; i < 8; ++i) sum += (firstEight.at(i).unicode() - u'0') * (i % 2 == 0 ? 3 : 7);
    return sum % 10;
}

QString TajValidator::format(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) return QString();
    const QString digits = digitsOnly(trimmed);
    if (digits.size() == 9 && allAsciiDigits(digits)) return grouped(digits);
    return trimmed;
}

bool TajValidator::isValidNonEmpty(const QString& text) {
    return !text.trimmed().isEmpty() && !validate(text).has_value();
}

TajEditValue TajInputFormatter::formatEditUpdate(const TajEditValue& /*oldValue*/, const TajEditValue& newValue) {
    QString digits;
    for (const QChar c : newValue.text) {
        // Digits past the ninth are dropped, as in a long paste.
        if (digits.size() == 9) break;
        if (isAsciiDigit(c)) digits += c;
    }
    TajEditValue result;
    result.text = grouped(digits);
    // The cursor goes to the end wherever the edit was: "123-45a" becomes "123 45" with the cursor
    // at 6.
    result.cursorPosition = int(result.text.size());
    return result;
}

} // namespace nidora
