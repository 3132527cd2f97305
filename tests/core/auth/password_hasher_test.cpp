/*
 * Checks password hashing in two layers: the raw PBKDF2 derivation against published and
 * independently computed keys, and the stored text of four parts joined by dollar signs (scheme,
 * iteration count, salt, hash). A salt from generateSalt goes into hashPassword, and the text that
 * comes out carries all that verifyPassword needs besides the password. Refusal takes two forms:
 * false for a wrong password or a text of the wrong structure, an AppError for a hash part that is
 * not strict padded base64url. The fixed texts tie the form down, so changing it breaks
 * verification of texts already stored.
 */
#include "core/auth/password_hasher.h"
#include "core/utils/app_error.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace nidora {
namespace {

// Gives the key as hex, two digits per byte, so a 64-byte key compares against 128 digits. The
// arguments are read as C strings and end at the first NUL, so keep embedded zero bytes out of
// them.
QByteArray derive(const char* password, const char* salt, int iterations, int keyLength) {
    return PasswordHasher::pbkdf2Sha256(QByteArray(password), QByteArray(salt), iterations, keyLength).toHex();
}

// RFC 7914, section 11: the PBKDF2-HMAC-SHA256 vectors.
TEST(PasswordHasherPbkdf2, Rfc7914Vectors) {
    EXPECT_EQ(derive("passwd", "salt", 1, 64), "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"
                                               "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // The one-iteration vector never chains one HMAC result into the next; this one does so 80000
    // times, and both need two 32-byte blocks.
    EXPECT_EQ(derive("Password", "NaCl", 80000, 64),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(PasswordHasherPbkdf2, KeyLengthNotAMultipleOfTheBlock) {
    // A cut block is the prefix of the full one.
    EXPECT_EQ(derive("passwd", "salt", 1, 20), "55170f0ee8516657bf1f2bc68e39ab8d1c475679");
    // 40 bytes: one whole block and part of the second; from Python's hashlib.pbkdf2_hmac.
    EXPECT_EQ(derive("Password", "NaCl", 3, 40),
              "2cbf669a7229a97b4823c88db2edc2bc37e84c55a40ea0dd548b22141c820da86de0e3757b6d928d");
    EXPECT_EQ(PasswordHasher::pbkdf2Sha256("passwd", "salt", 1, 1).size(), 1);
}

TEST(PasswordHasherPbkdf2, ZeroKeyLengthDerivesNothing) {
    // Length zero gives an empty key and no error. Verification must therefore refuse an empty
    // hash part itself: compared with a zero-length key, it would match every password.
    EXPECT_TRUE(PasswordHasher::pbkdf2Sha256("passwd", "salt", 1, 0).isEmpty());
}

TEST(PasswordHasher, NewStoredTextHasTheNinetyCharacterForm) {
    const QString salt = PasswordHasher::generateSalt();
    const QString stored = PasswordHasher::hashPassword(QStringLiteral("Kiskacsa-2024"), salt);
    // 13 characters of scheme, 6 of count, 24 of salt and 44 of hash, plus 3 separators, make 90.
    ASSERT_EQ(stored.size(), 90);
    const QStringList parts = stored.split(u'$');
    // Must stop the test on failure, because the lines below index the parts.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QStringLiteral("pbkdf2_sha256"));
    EXPECT_EQ(parts[1], QStringLiteral("100000"));
    EXPECT_EQ(parts[2], salt);
    // A 32-byte key fills ten groups of three bytes and leaves two over: 11 groups of four
    // characters, the last with one padding sign.
    EXPECT_EQ(parts[3].size(), 44);
    EXPECT_TRUE(parts[3].endsWith(QLatin1Char('=')));
}

TEST(PasswordHasher, SaltIsSixteenRandomBytesInPaddedBase64Url) {
    const QString a = PasswordHasher::generateSalt();
    const QString b = PasswordHasher::generateSalt();
    EXPECT_NE(a, b);
    for (const QString& salt : {a, b}) {
        ASSERT_EQ(salt.size(), 24);
        EXPECT_TRUE(salt.endsWith(QStringLiteral("==")));
        // The URL alphabet has - and _ in place of + and /. A dollar sign in the salt would split
        // the stored text into five parts.
        EXPECT_FALSE(salt.contains(u'+') || salt.contains(u'/') || salt.contains(u'$'));
        // By default Qt skips characters outside the alphabet, so a bad salt would still decode;
        // the abort flag turns them into a failure.
        const auto decoded = QByteArray::fromBase64Encoding(
            salt.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded.decoded.size(), 16);
    }
}

TEST(PasswordHasher, SameSaltSameTextOtherSaltOtherText) {
    const QString salt = PasswordHasher::generateSalt();
    const QString password = QStringLiteral("Jelszó-123");
    EXPECT_EQ(PasswordHasher::hashPassword(password, salt), PasswordHasher::hashPassword(password, salt));
    // The text depends on nothing but password and salt, so equal passwords look different in
    // storage only because each gets its own salt.
    EXPECT_NE(PasswordHasher::hashPassword(password, salt),
              PasswordHasher::hashPassword(password, PasswordHasher::generateSalt()));
}

TEST(PasswordHasher, VerifiesOnlyTheExactPassword) {
    const QString stored =
        PasswordHasher::hashPassword(QStringLiteral("Kiskacsa-2024"), PasswordHasher::generateSalt());
    EXPECT_TRUE(PasswordHasher::verifyPassword(QStringLiteral("Kiskacsa-2024"), stored));
    // Near misses: another last digit, a space after or before, another case. The password is
    // neither trimmed nor case-folded.
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral("Kiskacsa-2025"), stored));
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral("Kiskacsa-2024 "), stored));
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral(" Kiskacsa-2024"), stored));
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral("kiskacsa-2024"), stored));
}

TEST(PasswordHasher, EmptyPasswordIsHashedAndVerifiedLikeAnyOther) {
    const QString stored = PasswordHasher::hashPassword(QString(), PasswordHasher::generateSalt());
    EXPECT_EQ(stored.size(), 90);
    EXPECT_TRUE(PasswordHasher::verifyPassword(QString(), stored));
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral(" "), stored));
}

// Stored texts computed with Python's hashlib.pbkdf2_hmac('sha256', ...) and
// base64.urlsafe_b64encode: an independent implementation of the same form.
TEST(PasswordHasher, AgreesWithAnIndependentImplementation) {
    // This salt contains both - and _, and the password ends in ő, which Latin-1 lacks, so a
    // change of alphabet or of text encoding shows up here.
    const QString salt = QStringLiteral("q1Xz-8_hT0a9bCdEfGhIjA==");
    const QString stored =
        QStringLiteral("pbkdf2_sha256$100000$q1Xz-8_hT0a9bCdEfGhIjA==$ry7d8vNhIOEDYf7CIVQPKVpQg2E0keUJpHOgsAc4Rdk=");
    const QString password = QStringLiteral("Kiskacsa-2024!ő");
    EXPECT_EQ(PasswordHasher::hashPassword(password, salt), stored);
    EXPECT_TRUE(PasswordHasher::verifyPassword(password, stored));

    const QString emptyPassword =
        QStringLiteral("pbkdf2_sha256$100000$AAECAwQFBgcICQoLDA0ODw==$ebPsOixOPhyMQjeMJNXm7lzsX71tRuwXPvjGRylesEM=");
    EXPECT_EQ(PasswordHasher::hashPassword(QString(), QStringLiteral("AAECAwQFBgcICQoLDA0ODw==")), emptyPassword);
}

TEST(PasswordHasher, StoredCountAndKeyLengthAreHonoured) {
    // 1000 iterations and a 16-byte key, from Python's hashlib (independent implementation).
    const QString stored = QStringLiteral("pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==");
    // Count and key length come from the stored text, here 1000 and 16 bytes, not from the 100000
    // and 32 that new texts get. Raising the count for new texts thus leaves old ones verifiable.
    EXPECT_TRUE(PasswordHasher::verifyPassword(QStringLiteral("titok"), stored));
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral("titok2"), stored));
    // The same key under another count no longer matches.
    QString otherCount = stored;
    // The dollar signs in the pattern confine the replacement to the count field.
    otherCount.replace(QStringLiteral("$1000$"), QStringLiteral("$1001$"));
    EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral("titok"), otherCount));
}

TEST(PasswordHasher, MalformedStoredTextsAreRefused) {
    const QString good = QStringLiteral("pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==");
    // The control: unless the good text verifies, the refusals below could have some unrelated
    // cause.
    ASSERT_TRUE(PasswordHasher::verifyPassword(QStringLiteral("titok"), good));
    // These must return false without throwing. The large count, 99999999999, is beyond a 32-bit
    // int, whose maximum is 2147483647.
    const struct {
        const char* stored;
        const char* what;
    } cases[] = {
        {"", "empty"},
        {"pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==", "three parts"},
        {"pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==$", "five parts"},
        {"pbkdf2_sha512$1000$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "other scheme"},
        {"PBKDF2_SHA256$1000$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "scheme in other case"},
        {"bcrypt$1000$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "other scheme name"},
        {"pbkdf2_sha256$0$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "count 0"},
        {"pbkdf2_sha256$-5$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "count -5"},
        {"pbkdf2_sha256$sok$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "count not a number"},
        {"pbkdf2_sha256$$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "count empty"},
        {"pbkdf2_sha256$10.5$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "count not an integer"},
        {"pbkdf2_sha256$99999999999$AAECAwQFBgcICQoLDA0ODw==$SmIZiRJWnqgyevwzrw-7CA==", "count too large"},
        {"pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==$", "empty hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(PasswordHasher::verifyPassword(QStringLiteral("titok"), QString::fromUtf8(c.stored)));
    }
    // An empty hash part never matches, whatever the password.
    EXPECT_FALSE(PasswordHasher::verifyPassword(QString(), QStringLiteral("pbkdf2_sha256$1000$salt$")));
}

TEST(PasswordHasher, BadBase64HashPartThrowsWithoutTheStoredText) {
    const char* cases[] = {
        "SmIZiRJWnqgyevwzrw-7CA",   // padding missing
        "SmIZiRJWnqgyevwzrw+7CA==", // standard alphabet
        "SmIZiRJW*qgyevwzrw-7CA==", // not base64 at all
        "SmIZiRJWnqgyevwzrw-7CA=",  // length not a multiple of four
        "Sm=ZiRJWnqgyevwzrw-7CA==", // padding inside
        "S===",                     // too much padding
    };
    // The structure is right in all of these, so they get past the checks that return false.
    // Length alone cannot sort them out: the variants with *, + or inner padding still have 24
    // characters, and S=== has four.
    for (const char* hash : cases) {
        SCOPED_TRACE(hash);
        const QString stored = QStringLiteral("pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==$") + QLatin1String(hash);
        try {
            PasswordHasher::verifyPassword(QStringLiteral("titok"), stored);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            // The message is fixed text, so neither hash nor salt can travel with the error into a
            // log or a dialog.
            EXPECT_EQ(e.message(), QStringLiteral("A tárolt jelszó-kivonat formátuma hibás."));
            EXPECT_FALSE(e.message().contains(QLatin1String(hash)));
            EXPECT_FALSE(e.message().contains(QStringLiteral("AAECAwQFBgcICQoLDA0ODw==")));
        }
    }
}

} // namespace
} // namespace nidora
