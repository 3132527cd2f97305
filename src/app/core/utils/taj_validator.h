#pragma once

#include <QString>

#include <optional>

namespace nidora {

// TAJ numbers (Hungarian social security numbers): nine digits, the ninth a check digit,
// shown as "123 456 788". Stored as entered, so spaces or dashes between digits are accepted.
class TajValidator {
public:
    // The text without whitespace and "-"; every other character stays.
    static QString digitsOnly(const QString& text);
    // None for an acceptable text (an empty one included: the field is optional), else the
    // Hungarian error text to show at the field.
    static std::optional<QString> validate(const QString& text);
    // Check digit of the first eight digits. Throws nidora::AppError unless given exactly eight ASCII digits.
    static int computeCdv(const QString& firstEight);
    // "123 456 789" for a text of nine digits (separators allowed, check digit not tested),
    // otherwise the trimmed text.
    static QString format(const std::optional<QString>& text);
    static bool isValidNonEmpty(const QString& text);
};

// The text and caret of a TAJ input field before or after an edit.
struct TajEditValue {
    QString text;
    int cursorPosition = 0;
    bool operator==(const TajEditValue&) const = default;
};

// Rewrites every edit of a TAJ field: keeps the first nine ASCII digits of the new text, grouped
// 3-3-3 with spaces, the caret at the end and no selection or pending input-method text. The
// previous value is not used, so an edit anywhere regroups the whole number.
class TajInputFormatter {
public:
    static TajEditValue formatEditUpdate(const TajEditValue& oldValue, const TajEditValue& newValue);
};

} // namespace nidora
