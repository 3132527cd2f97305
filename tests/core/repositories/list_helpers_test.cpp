/*
 * Checks the repo_detail text helpers against reference results computed from the same input by Qt
 * calls, HuDateUtils or TajValidator, so most expected values are not written by hand. The helpers
 * that work on UTF-8 bytes must give what comes from decoding the bytes to a QString first, and
 * storedTexts supplies malformed input for several of those tests. Output buffers often start as
 * "x", so a helper that overwrites instead of appending fails. The key index is checked by the
 * slot numbers it hands out.
 */
#include "core/repositories/list_helpers.h"
#include "core/utils/hu_date_utils.h"

#include "core/utils/taj_validator.h"

#include <gtest/gtest.h>

#include <string>

using namespace nidora;

TEST(ListHelpers, CompareUtf8OrderAgreesWithTheBytes) {
    // UTF-16 order and UTF-8 order differ above the surrogates. U+1F600 starts with the unit D83D,
    // which sorts before FF21, but its first byte F0 sorts after EF. A plain QString comparison
    // would get that pair the wrong way round.
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("Z"),
        QStringLiteral("Á"),
        QStringLiteral("ab"),
        QStringLiteral("Ádám"),
        QStringLiteral("Zoltán"),
        QString::fromUtf8("\xef\xbc\xa1"),     // U+FF21
        QString::fromUtf8("\xf0\x9f\x98\x80"), // U+1F600
        QString::fromUtf8("a\xf0\x9f\x98\x80"),
        QString::fromUtf8("a\xee\x80\x80"), // U+E000
    };
    // Goes through all 121 ordered pairs, so each text also meets itself and each pair is tried in
    // both directions.
    for (const QString& a : texts)
        for (const QString& b : texts) {
            SCOPED_TRACE(a.toStdString() + " vs " + b.toStdString());
            const int bytes = a.toUtf8().compare(b.toUtf8());
            const int ours = repo_detail::compareUtf8Order(a, b);
            // Only the sign is compared, since the size of a comparison result carries no meaning.
            EXPECT_EQ(ours < 0, bytes < 0);
            EXPECT_EQ(ours == 0, bytes == 0);
        }
}

TEST(ListHelpers, AppendLowerEqualsToLower) {
    // Every character of the Basic Multilingual Plane on its own, then whole texts.
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are halves of a pair and not characters, so they are skipped.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString one{QChar(char16_t(c))};
        QString out = QStringLiteral("x");
        repo_detail::appendLower(out, one);
        ASSERT_EQ(out, QStringLiteral("x") + one.toLower()) << std::hex << unsigned(c);
    }
    // Whole texts reach what single units cannot: the Deseret capital U+10400 takes two UTF-16
    // units, so lower-casing unit by unit would leave it unchanged.
    const QString texts[] = {QStringLiteral("KOVÁCS Őszike 123 456"), QStringLiteral("İSTANBUL"),
                             QStringLiteral("ΟΔΥΣΣΕΥΣ"), QString::fromUtf8("\xf0\x90\x90\x80 Deseret"), QString()};
    for (const QString& t : texts) {
        QString out;
        repo_detail::appendLower(out, t);
        EXPECT_EQ(out, t.toLower()) << t.toStdString();
    }
}

namespace {

// The view does not copy, so the string must outlive it. Passing the length keeps a NUL inside the
// text from cutting it short.
QByteArrayView view(const std::string& bytes) {
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}
std::string bytesOf(const QByteArray& a) {
    return std::string(a.constData(), size_t(a.size()));
}
std::string hex(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex(' ').toStdString();
}

// Texts as a column may hold them: well-formed UTF-8 of every length, a byte order mark in front
// and inside, a NUL, and malformed, overlong, surrogate, truncated and out-of-range sequences.
std::vector<std::string> storedTexts() {
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the B of Bom would become part of the escape. The text with the NUL is given its
    // length of 8, as it would otherwise end after three characters.
    std::vector<std::string> texts = {
        "",
        "KOVÁCS Őszike",
        "ŰRHAJÓS ÉVA ÖTVÖS ÜLLŐ ÍZES",
        "@AZ[`az{\x7f 0123456789 long ASCII run",
        "İSTANBUL",
        "ΟΔΥΣΣΕΥΣ",
        "\xef\xbb\xbf"
        "Bom",
        "\xef\xbb\xbf\xef\xbb\xbf"
        "Két",
        "a\xef\xbb\xbf"
        "b",
        std::string("nul\0BYTE", 8),
        "\xf0\x90\x90\x80 Deseret",
        "ẞ \xe2\x84\xaa \xc8\xba",
        "\xc3",
        "\xc3(",
        "\xc0\x80",
        "\xc1\xbf",
        "\xe0\x80\x80",
        "\xe0\x9f\xbf",
        "\xed\xa0\x80",
        "\xed\xbf\xbf",
        "\xef\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf8\x88\x80\x80\x80",
        "\xff",
        "\x80 ABC",
        "Kov\xe1"
        "cs",
        "ÁRVÍZTŰRŐ\xe2\x82",
    };
    // Adds 256 × 5 = 1280 texts that pair each first byte with an ASCII letter, continuation bytes
    // and another lead byte. C3 80 is a whole character, while C3 41 is a broken one. The final X
    // shows whether reading resumes at the right byte.
    for (int b = 0; b < 256; ++b)
        for (int c : {0x41, 0x80, 0xA0, 0xBF, 0xC3}) texts.push_back(std::string{char(b), char(c), 'X'});
    return texts;
}

} // namespace

TEST(ListHelpers, AppendLowerUtf8EqualsToLowerOfTheTextRead) {
    // Every character of the Basic Multilingual Plane, on its own and inside ASCII runs.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString one{QChar(char16_t(c))};
        // The ASCII letters on both sides make the helper enter and leave a run of plain bytes
        // around the character.
        for (const QString& text : {one, QStringLiteral("ABCDEFGHIJ") + one + QStringLiteral("KLMNOPQRST")}) {
            const std::string bytes = bytesOf(text.toUtf8());
            std::string out = "x";
            repo_detail::appendLowerUtf8(out, view(bytes));
            // The expected value is read back from the bytes, not taken from text. The two differ
            // for U+FEFF alone: its bytes are a byte order mark, which fromUtf8 drops, so nothing
            // is appended.
            ASSERT_EQ(out, "x" + bytesOf(QString::fromUtf8(view(bytes)).toLower().toUtf8())) << std::hex << unsigned(c);
        }
    }
    for (const std::string& bytes : storedTexts()) {
        std::string out = "x";
        repo_detail::appendLowerUtf8(out, view(bytes));
        EXPECT_EQ(out, "x" + bytesOf(QString::fromUtf8(view(bytes)).toLower().toUtf8())) << hex(bytes);
    }
}

TEST(ListHelpers, CanonicalUtf8IsTheTextReadWrittenBack) {
    for (const std::string& bytes : storedTexts()) {
        // A fresh scratch string for each text keeps one result from resting on what the text
        // before it left behind.
        std::string scratch;
        EXPECT_EQ(repo_detail::canonicalUtf8(view(bytes), scratch), bytesOf(QString::fromUtf8(view(bytes)).toUtf8()))
            << hex(bytes);
        const QString text = QString::fromUtf8(view(bytes));
        std::string utf8 = "x";
        repo_detail::appendUtf8(utf8, text);
        EXPECT_EQ(utf8, "x" + bytesOf(text.toUtf8())) << hex(bytes);
    }
}

TEST(ListHelpers, AppendCompactTajEqualsDigitsOnly) {
    std::vector<std::string> texts = storedTexts();
    // Puts each ASCII byte between digits, so both sides have to agree on which of them are kept.
    for (int b = 0; b < 128; ++b) texts.push_back(std::string("12") + char(b) + "3-4 5");
    // These are the non-ASCII spaces U+00A0, U+2007 and U+3000 and the control U+0085, each two or
    // three bytes long. The digits stand in separate literals so that the hex escapes do not
    // swallow them.
    for (const char* spaced : {"123\xc2\xa0"
                               "456",
                               "123\xe2\x80\x87"
                               "456",
                               "123\xe3\x80\x80"
                               "456",
                               "123\xc2\x85"
                               "4"})
        texts.emplace_back(spaced);
    for (const std::string& bytes : texts) {
        std::string out = "x";
        repo_detail::appendCompactTaj(out, view(bytes));
        EXPECT_EQ(out, "x" + bytesOf(TajValidator::digitsOnly(QString::fromUtf8(view(bytes))).toUtf8())) << hex(bytes);
    }
}

TEST(ListHelpers, Utf8KeyIndexJoinsKeysThatReadAsTheSameText) {
    repo_detail::Utf8KeyIndex index;
    EXPECT_EQ(index.find("child-1"), -1);
    // Slots are numbered from 0 in the order keys first arrive. Inserting a known key returns its
    // old slot, and looking up an unknown one gives -1.
    const int first = index.insert("child-1");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(index.insert("child-1"), first);
    EXPECT_EQ(index.insert("\xef\xbb\xbf"
                           "child-1"),
              first); // the leading byte order mark is not read
    EXPECT_NE(index.insert("Child-1"), first);
    // Two different malformed bytes both read as U+FFFD.
    const int replaced = index.insert("k\xe1");
    EXPECT_EQ(index.find("k\xe9"), replaced);
    EXPECT_EQ(index.find("k\xef\xbf\xbd"), replaced);
    EXPECT_FALSE(index.holds(replaced, "k\xe9")); // holds compares the bytes kept, which are the text's
    EXPECT_TRUE(index.holds(replaced, "k\xef\xbf\xbd"));
    // A slot of -1 or one past the end is answered with false, so the result of a failed find can
    // be passed on directly.
    EXPECT_FALSE(index.holds(-1, "child-1"));
    EXPECT_FALSE(index.holds(index.size(), "child-1"));

    // Enough keys to grow the table several times; every slot stays where it was given.
    const int before = index.size();
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(index.insert(QByteArray("id-") + QByteArray::number(i)), before + i);
    // A second pass after all the inserts, because a key lost or moved by a later growth would not
    // show up in the first loop.
    for (int i = 0; i < 5000; ++i) {
        const QByteArray key = QByteArray("id-") + QByteArray::number(i);
        ASSERT_EQ(index.find(key), before + i);
        ASSERT_TRUE(index.holds(before + i, key));
    }
    EXPECT_EQ(index.find("id-5000"), -1);
    EXPECT_EQ(index.find(""), -1);
    EXPECT_EQ(index.find("child-1"), first);
}

TEST(ListHelpers, ExtractYearEqualsTheGeneralParser) {
    std::vector<std::optional<QString>> texts = {
        std::nullopt,
        QString(),
        QStringLiteral("2024-02-29"),
        QStringLiteral("2023-02-29"),
        QStringLiteral("1900-02-29"),
        QStringLiteral("2000-02-29"),
        QStringLiteral("0000-02-29"),
        QStringLiteral("2024-13-01"),
        QStringLiteral("2024-00-10"),
        QStringLiteral("2024-04-31"),
        QStringLiteral("2024-04-00"),
        QStringLiteral(" 2024-04-01"),
        QStringLiteral("2024-04-01 "),
        QStringLiteral("20240401"),
        QStringLiteral("2024-4-01"),
        QStringLiteral("2024/04/01"),
        QStringLiteral("２０２４-04-01"),
        QStringLiteral("2024-03-05T23:30:00Z"),
        QStringLiteral("nem dátum"),
        QStringLiteral("9999-12-31"),
        QStringLiteral("+2024-01-01"),
    };
    // Covers 3 × 14 × 33 = 1386 dates, with months 0 and 13 and days 0 and 32 just outside the
    // valid range. 2000 is a leap year and its neighbours are not. Month and day are padded to two
    // digits, giving 2000-02-05 and not 2000-2-5.
    for (int y = 1999; y <= 2001; ++y)
        for (int m = 0; m <= 13; ++m)
            for (int d = 0; d <= 32; ++d)
                texts.push_back(
                    QStringLiteral("%1-%2-%3").arg(y).arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0')));
    for (const auto& t : texts) {
        SCOPED_TRACE(t.value_or("<none>").toStdString());
        EXPECT_EQ(repo_detail::extractYear(t), HuDateUtils::extractYear(t));
        // Kept in a named variable because the view below points into it. An absent text is passed
        // as a null view, while an empty text gives a view of length 0 that is not null.
        const QByteArray bytes = t ? t->toUtf8() : QByteArray();
        EXPECT_EQ(repo_detail::extractYearUtf8(t ? QByteArrayView(bytes.constData(), bytes.size()) : QByteArrayView()),
                  HuDateUtils::extractYear(t));
    }
}
