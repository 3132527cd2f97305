#include "core/repositories/list_helpers.h"
#include "core/utils/hu_date_utils.h"

#include <gtest/gtest.h>

using namespace nidora;

TEST(ListHelpers, CompareUtf8OrderAgreesWithTheBytes) {
    const QString texts[] = {
        QString(), QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("Á"), QStringLiteral("ab"),
        QStringLiteral("Ádám"), QStringLiteral("Zoltán"), QString::fromUtf8("\xef\xbc\xa1"),  // U+FF21
        QString::fromUtf8("\xf0\x9f\x98\x80"),                                               // U+1F600
        QString::fromUtf8("a\xf0\x9f\x98\x80"), QString::fromUtf8("a\xee\x80\x80"),          // U+E000
    };
    for (const QString& a : texts)
        for (const QString& b : texts) {
            SCOPED_TRACE(a.toStdString() + " vs " + b.toStdString());
            const int bytes = a.toUtf8().compare(b.toUtf8());
            const int ours = repo_detail::compareUtf8Order(a, b);
            EXPECT_EQ(ours < 0, bytes < 0);
            EXPECT_EQ(ours == 0, bytes == 0);
        }
}

TEST(ListHelpers, AppendLowerEqualsToLower) {
    // Every character of the Basic Multilingual Plane on its own, then whole texts.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString one{QChar(char16_t(c))};
        QString out = QStringLiteral("x");
        repo_detail::appendLower(out, one);
        ASSERT_EQ(out, QStringLiteral("x") + one.toLower()) << std::hex << unsigned(c);
    }
    const QString texts[] = {QStringLiteral("KOVÁCS Őszike 123 456"), QStringLiteral("İSTANBUL"),
                             QStringLiteral("ΟΔΥΣΣΕΥΣ"), QString::fromUtf8("\xf0\x90\x90\x80 Deseret"),
                             QString()};
    for (const QString& t : texts) {
        QString out;
        repo_detail::appendLower(out, t);
        EXPECT_EQ(out, t.toLower()) << t.toStdString();
    }
}

TEST(ListHelpers, ExtractYearEqualsTheGeneralParser) {
    std::vector<std::optional<QString>> texts = {
        std::nullopt, QString(), QStringLiteral("2024-02-29"), QStringLiteral("2023-02-29"),
        QStringLiteral("1900-02-29"), QStringLiteral("2000-02-29"), QStringLiteral("0000-02-29"),
        QStringLiteral("2024-13-01"), QStringLiteral("2024-00-10"), QStringLiteral("2024-04-31"),
        QStringLiteral("2024-04-00"), QStringLiteral(" 2024-04-01"), QStringLiteral("2024-04-01 "),
        QStringLiteral("20240401"), QStringLiteral("2024-4-01"), QStringLiteral("2024/04/01"),
        QStringLiteral("２０２４-04-01"), QStringLiteral("2024-03-05T23:30:00Z"), QStringLiteral("nem dátum"),
        QStringLiteral("9999-12-31"), QStringLiteral("+2024-01-01"),
    };
    for (int y = 1999; y <= 2001; ++y)
        for (int m = 0; m <= 13; ++m)
            for (int d = 0; d <= 32; ++d)
                texts.push_back(QStringLiteral("%1-%2-%3").arg(y).arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0')));
    for (const auto& t : texts) {
        SCOPED_TRACE(t.value_or("<none>").toStdString());
        EXPECT_EQ(repo_detail::extractYear(t), HuDateUtils::extractYear(t));
    }
}
