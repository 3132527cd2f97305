/*
 * Checks the rules for a TAJ number: the check digit over the first eight digits, the message
 * given for each kind of bad input, the grouped display form, and the regrouping of a text while
 * it is edited. The tests are tables of input and expected output, and each row is traced by its
 * input text. The valid sample is 123456788, since the digits 12345678 give the check digit 8.
 */
#include "core/utils/app_error.h"
#include "core/utils/taj_validator.h"

#include <gtest/gtest.h>

namespace nidora {
namespace {

// The tests compare these messages in full, so a change of wording in the validator has to be made
// here too.
const QString kDigitsOnly = QStringLiteral("A TAJ-szám csak számjegyeket tartalmazhat (XXX XXX XXX).");
const QString kAllZero = QStringLiteral("Érvénytelen TAJ-szám (nem lehet csupa nulla).");
const QString kCheckDigit = QStringLiteral("Hibás TAJ-szám (CDV ellenőrző kód nem egyezik).");
QString lengthText(int n) {
    return QStringLiteral("A TAJ-számnak pontosan 9 számjegyből kell állnia (%1/9).").arg(n);
}

// The check digit is the weighted sum modulo 10, with weights 3 and 7 taking turns from the left.
// For 12345678 the sum is 188, which gives 8; for 99999999 it is 9 * 40 = 360, which gives 0.
TEST(TajValidator, CheckDigit) {
    const struct {
        const char* firstEight;
        int cdv;
    } cases[] = {
        {"12345678", 8},                                                    // 3 + 14 + 9 + 28 + 15 + 42 + 21 + 56 = 188
        {"00000000", 0}, {"10000000", 3},                                   // odd places weigh 3
        {"01000000", 7},                                                    // even places weigh 7
        {"00000001", 7}, {"00000010", 3}, {"99999999", 0}, {"03571426", 4}, // 0 + 21 + 15 + 49 + 3 + 28 + 6 + 42 = 164
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstEight);
        EXPECT_EQ(TajValidator::computeCdv(QString::fromLatin1(c.firstEight)), c.cdv);
    }
}

// The function cleans nothing itself: "1234 678" is eight characters long and is still refused for
// its space. The full-width digits are also eight characters, so a length check or a Unicode digit
// test alone would let them through.
TEST(TajValidator, CheckDigitNeedsExactlyEightAsciiDigits) {
    const QString cases[] = {QString(),
                             QStringLiteral("1234567"),
                             QStringLiteral("123456789"),
                             QStringLiteral("1234567a"),
                             QStringLiteral("1234 678"),
                             QStringLiteral("１２３４５６７８")};
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        try {
            TajValidator::computeCdv(text);
            // Reached only when nothing was thrown. It marks the test as failed and lets the loop
            // go on to the next text.
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Pontos 8 számjegy szükséges a CDV számításhoz."));
        }
    }
}

// The rows fix which message wins. Blank text is no error, while dashes alone count as text
// without digits. A stray character is reported before the length, and the length before the
// all-zero rule. All zeros need their own rule because their weighted sum is 0, which matches a
// last digit of 0. 123456789 fails only at the end, as its last digit should be 8.
TEST(TajValidator, Validate) {
    const struct {
        QString text;
        std::optional<QString> error;
    } cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("---"), kDigitsOnly},
        {QStringLiteral(" - - "), kDigitsOnly},
        {QStringLiteral("12345678a"), kDigitsOnly},
        {QStringLiteral("123.456.788"), kDigitsOnly},
        {QStringLiteral("１２３４５６７８８"), kDigitsOnly},
        {QStringLiteral("12345678"), lengthText(8)},
        {QStringLiteral("1"), lengthText(1)},
        {QStringLiteral("1234567888"), lengthText(10)},
        {QStringLiteral("000000000"), kAllZero},
        {QStringLiteral("000 000 000"), kAllZero},
        {QStringLiteral("123456788"), std::nullopt},
        {QStringLiteral("123 456 788"), std::nullopt},
        {QStringLiteral("123-456-788"), std::nullopt},
        {QStringLiteral("  123 456-788\t"), std::nullopt},
        {QStringLiteral("1 2 3 4 5 6 7 8 8"), std::nullopt},
        {QStringLiteral("123456789"), kCheckDigit},
        {QStringLiteral("123 456 789"), kCheckDigit},
        {QStringLiteral("123-456-780"), kCheckDigit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TajValidator::validate(c.text), c.error);
    }
}

// Blank text is where this differs from validate: there it gives no error, here it gives false.
TEST(TajValidator, IsValidNonEmpty) {
    EXPECT_FALSE(TajValidator::isValidNonEmpty(QString()));
    EXPECT_FALSE(TajValidator::isValidNonEmpty(QStringLiteral("  ")));
    EXPECT_TRUE(TajValidator::isValidNonEmpty(QStringLiteral("123 456 788")));
    EXPECT_FALSE(TajValidator::isValidNonEmpty(QStringLiteral("123 456 789")));
    EXPECT_FALSE(TajValidator::isValidNonEmpty(QStringLiteral("12345678")));
}

// The result can still hold other characters: x and the full stop stay. The no-break space counts
// as whitespace, and the 5 after it is a character of its own, because the escape takes exactly
// four hex digits.
TEST(TajValidator, DigitsOnlyDropsWhitespaceAndDashesOnly) {
    EXPECT_EQ(TajValidator::digitsOnly(QStringLiteral(" 1 2-3\tx\n4\u00A05.")), QStringLiteral("123x45."));
}

// Only nine ASCII digits, counted after spaces and dashes are dropped, are regrouped. Other text
// comes back trimmed but otherwise unchanged, and a missing value gives an empty string.
TEST(TajValidator, Format) {
    const struct {
        std::optional<QString> text;
        QString expected;
    } cases[] = {
        {std::nullopt, QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("123456788"), QStringLiteral("123 456 788")},
        {QStringLiteral(" 123-456-788 "), QStringLiteral("123 456 788")},
        {QStringLiteral("12 34 56 78 8"), QStringLiteral("123 456 788")},
        {QStringLiteral("123456789"), QStringLiteral("123 456 789")}, // the check digit is not tested here
        {QStringLiteral("12345"), QStringLiteral("12345")},
        {QStringLiteral(" 12345a789 "), QStringLiteral("12345a789")},
        {QStringLiteral("1234567890"), QStringLiteral("1234567890")},
        {QStringLiteral("１２３４５６７８８"), QStringLiteral("１２３４５６７８８")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(TajValidator::format(c.text), c.expected);
    }
}

TEST(TajInputFormatter, RegroupsTheDigitsAndPutsTheCaretAtTheEnd) {
    const struct {
        const char* oldText;
        const char* newText;
        // Counted in characters of the decoded text, not in UTF-8 bytes: the three full-width
        // digits take nine bytes but put the cursor at 3.
        int newCursor;
        const char* expected;
    } cases[] = {
        {"", "1", 1, "1"},
        {"123", "1234", 4, "123 4"},
        {"123 45", "123 456", 7, "123 456"},
        {"123 456", "123 4567", 8, "123 456 7"},
        {"", "12345678901", 11, "123 456 789"},             // a paste of eleven digits keeps nine
        {"123 456 789", "123 456 7890", 12, "123 456 789"}, // a tenth digit has no effect
        {"123 4", "123 4x", 6, "123 4"},                    // a letter has no effect
        {"123 4", "1x23 4", 2, "123 4"},
        {"123 456", "123456", 3, "123 456"},     // a deleted space comes back
        {"123 456", "1293 456", 3, "129 345 6"}, // an edit in the middle regroups
        {"123 456 789", "", 0, ""},
        {"", "abc - ", 6, ""},
        {"", "１２３", 3, ""}, // only ASCII digits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newText);
        const TajEditValue before{QString::fromUtf8(c.oldText), int(QString::fromUtf8(c.oldText).size())};
        const TajEditValue edited{QString::fromUtf8(c.newText), c.newCursor};
        const TajEditValue result = TajInputFormatter::formatEditUpdate(before, edited);
        EXPECT_EQ(result.text, QString::fromUtf8(c.expected));
        // The caret goes to the end wherever the edit took place. In the row "1293 456" it comes
        // in at 3 and leaves at 9, after "129 345 6".
        EXPECT_EQ(result.cursorPosition, result.text.size());
    }
}

} // namespace
} // namespace nidora
