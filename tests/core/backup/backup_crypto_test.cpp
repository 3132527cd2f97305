/*
 * Checks the encrypted backup container: an image is gzipped, encrypted under a passphrase and
 * written as magic, salt, nonce, ciphertext and tag, and decryption reverses this. The tests run
 * the coroutines synchronously and compare either the bytes or the exact error message. One
 * container made by a separate script fixes the format byte for byte, which needs the random
 * source replaced for the length of that test. The SQLite header check and the recovery key
 * generator are tested on their own.
 */
#include "core/backup/backup_crypto.h"
#include "support/async_test.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// Compared for equality with the thrown messages, so a rewording in BackupCrypto has to be
// repeated here.
const QString kShortKey = QStringLiteral("A titkosítási kulcsnak legalább 6 karakter hosszúnak kell lennie.");
const QString kTooShort = QStringLiteral("Sérült vagy túl rövid mentési fájl.");
const QString kUnknown = QStringLiteral("Ismeretlen mentési fájlformátum (nem NIDORABK1 titkosított mentés).");
// One message for both causes: a failed tag check cannot tell a wrong key from damaged bytes.
const QString kWrongKey = QStringLiteral("Hibás titkosítási / helyreállítási kulcs vagy sérült mentési fájl.");
const QString kLimit = QStringLiteral("A mentési fájl mérete meghaladja a megengedett határt.");

// Not a real database: the 15 header characters with their terminating zero, 16 bytes in all, then
// 2000 lines of accented UTF-8 text.
QByteArray sampleImage() {
    QByteArray image("SQLite format 3", 16);
    for (int i = 0; i < 2000; ++i) image += QStringLiteral("Gyermek %1 – Árvíztűrő Ödön\n").arg(i).toUtf8();
    return image;
}

QByteArray readData(const char* name) {
    // Beside this source file; named from the source root, since a compiler cache may shorten
    // __FILE__ to a path relative to the build folder.
    QFile f(QStringLiteral(NIDORA_TEST_SOURCE_DIR "/tests/core/backup/data/") + QLatin1String(name));
    // The ASSERT macros need a void function, so a failed open is only recorded here and an empty
    // array goes back to the caller.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The message of the failure, or "<ok>".
template <class T>
QString outcome(QCoro::Task<T> task) {
    // Only AppError becomes text; any other exception escapes and fails the test.
    try {
        runSync(std::move(task));
        return QStringLiteral("<ok>");
    } catch (const AppError& e) {
        return e.message();
    }
}

QByteArray gzipped(const QByteArray& data) {
    // The bound is for a zlib wrapper; the spare 64 bytes cover the longer gzip header and
    // trailer, so a single deflate call can finish.
    QByteArray out(int(compressBound(uLong(data.size()))) + 64, '\0');
    z_stream zs{};
    // Window bits 31 are 15 for the largest window plus 16, which selects the gzip wrapper.
    deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Good for one encryption per instance: the first request counts up from 00, every later one from
// a0, so a second encryption would get a different salt.
struct FixedRandom {
    FixedRandom() {
        BackupCrypto::setRandomSourceForTesting([n = 0](int count) mutable {
            QByteArray bytes;
            // First the salt 00..0f, then the nonce a0..ab, as the script writes them.
            for (int i = 0; i < count; ++i) bytes += char(n == 0 ? i : 0xA0 + i);
            ++n;
            return bytes;
        });
    }
    // The source is shared by all tests, so it is cleared even when an assertion leaves the test
    // early.
    ~FixedRandom() { BackupCrypto::setRandomSourceForTesting({}); }
};

} // namespace

TEST(BackupCryptoTest, PassphraseIsTrimmedAndNeedsSixCharactersOnlyForEncryption) {
    const QByteArray image = sampleImage();
    // Five characters after trimming. The next key is six spaces, long enough untrimmed but empty
    // once trimmed.
    EXPECT_EQ(outcome(BackupCrypto::compressAndEncrypt(image, QStringLiteral("  abcde \t"))), kShortKey);
    EXPECT_EQ(outcome(BackupCrypto::compressAndEncrypt(image, QStringLiteral("      "))), kShortKey);

    const QByteArray container = runSync(BackupCrypto::compressAndEncrypt(image, QStringLiteral("  abcdef  ")));
    EXPECT_TRUE(container.startsWith("NIDORABK1"));
    for (const QString& key : {QStringLiteral("abcdef"), QStringLiteral("\n abcdef \n")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(runSync(BackupCrypto::decryptAndDecompress(container, key)), image);
    }
    // Shorter keys are not refused as such on decryption: they are simply wrong.
    EXPECT_EQ(outcome(BackupCrypto::decryptAndDecompress(container, QStringLiteral("abc"))), kWrongKey);
}

TEST(BackupCryptoTest, ReaderChecksLengthThenMagicThenTag) {
    const QString key = QStringLiteral("titkos-kulcs");
    const QByteArray container = runSync(BackupCrypto::compressAndEncrypt(sampleImage(), key));
    const qsizetype last = container.size() - 1;
    // Flips one bit in a copy, so the container stays intact for the other cases.
    auto flipped = [&](qsizetype at) {
        QByteArray c = container;
        c[at] = char(c[at] ^ 0x01);
        return c;
    };
    QByteArray sqliteFile = sampleImage().left(4096);
    // The offsets follow the layout: magic 0 to 8, salt 9 to 24, nonce 25 to 36, ciphertext from
    // 37, tag in the last 16 bytes. Fixed parts take 9 + 16 + 12 + 16 = 53 bytes, so 54 is the
    // shortest accepted length, with one byte of ciphertext.
    const struct {
        const char* name;
        QByteArray input;
        QString expected;
    } cases[] = {
        {"53 bytes with the magic", QByteArray("NIDORABK1") + QByteArray(44, 'x'), kTooShort},
        {"54 bytes with the magic", QByteArray("NIDORABK1") + QByteArray(45, 'x'), kWrongKey},
        {"empty", QByteArray(), kTooShort},
        {"plain SQLite file", sqliteFile, kUnknown},
        {"plain gzip file", gzipped(sampleImage()), kUnknown},
        {"magic first byte", flipped(0), kUnknown},
        {"magic last byte", flipped(8), kUnknown},
        {"salt", flipped(9), kWrongKey},
        {"salt end", flipped(24), kWrongKey},
        {"nonce", flipped(25), kWrongKey},
        {"nonce end", flipped(36), kWrongKey},
        {"ciphertext", flipped(37), kWrongKey},
        {"ciphertext end", flipped(last - 16), kWrongKey},
        {"tag", flipped(last - 15), kWrongKey},
        {"tag end", flipped(last), kWrongKey},
        {"truncated by one", container.left(last), kWrongKey},
        {"intact", container, QStringLiteral("<ok>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(BackupCrypto::decryptAndDecompress(c.input, key)), c.expected);
    }
}

TEST(BackupCryptoTest, EveryEncryptionHasFreshSaltAndNonce) {
    const QByteArray image = sampleImage();
    const QString key = QStringLiteral("ABCD-EFGH-JKLM-NPQR");
    const QByteArray a = runSync(BackupCrypto::compressAndEncrypt(image, key));
    const QByteArray b = runSync(BackupCrypto::compressAndEncrypt(image, key));
    // Bytes 9 to 24 are the salt and 25 to 36 the nonce. Both must differ even for the same image
    // and key.
    EXPECT_NE(a.mid(9, 16), b.mid(9, 16));
    EXPECT_NE(a.mid(25, 12), b.mid(25, 12));
    EXPECT_NE(a, b);
    EXPECT_EQ(runSync(BackupCrypto::decryptAndDecompress(a, key)), image);
    EXPECT_EQ(runSync(BackupCrypto::decryptAndDecompress(b, key)), image);
}

TEST(BackupCryptoTest, MatchesTheContainerOfAnIndependentImplementation) {
    const QByteArray known = readData("known_container.bin");
    const QByteArray plain = readData("known_plain.bin");
    // Without the data file the comparisons below would mean nothing.
    ASSERT_FALSE(known.isEmpty());
    const QString key = QStringLiteral("  KX7Q-M2PD-9RTV-HBZE  ");
    EXPECT_EQ(runSync(BackupCrypto::decryptAndDecompress(known, key)), plain);
    EXPECT_EQ(runSync(BackupCrypto::decryptAndDecompress(known, key.trimmed())), plain);

    // Byte for byte when salt and nonce are the script's (same zlib, so the same gzip stream).
    FixedRandom fixed;
    EXPECT_EQ(runSync(BackupCrypto::compressAndEncrypt(plain, key)).toHex(), known.toHex());
}

TEST(BackupCryptoTest, UnpackedImageIsCappedWhileInflating) {
    const QString key = QStringLiteral("titkos-kulcs");
    // Highly compressible: a few kilobytes of container unpack to 8 MB.
    const QByteArray image(8 * 1024 * 1024, 'a');
    const QByteArray container = runSync(BackupCrypto::compressAndEncrypt(image, key));
    EXPECT_LT(container.size(), 64 * 1024);
    EXPECT_EQ(outcome(BackupCrypto::decryptAndDecompress(container, key, 1024 * 1024)), kLimit);
    // The limit is inclusive: one byte below the image size fails, the exact size passes.
    EXPECT_EQ(outcome(BackupCrypto::decryptAndDecompress(container, key, image.size() - 1)), kLimit);
    EXPECT_EQ(runSync(BackupCrypto::decryptAndDecompress(container, key, image.size())).size(), image.size());
}

TEST(BackupCryptoTest, SqliteHeaderCheck) {
    // The explicit 16 takes in the literal's terminating zero, which belongs to the SQLite header.
    const QByteArray header("SQLite format 3", 16);
    const struct {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"header alone", header, true},       {"header and more", header + "rest", true},
        {"15 bytes", header.left(15), false}, {"16th byte not zero", QByteArray("SQLite format 3x"), false},
        {"empty", QByteArray(), false},       {"other text", QByteArray("sqlite format 3", 16), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupCrypto::isValidSqliteHeader(c.bytes), c.expected);
    }
}

TEST(BackupCryptoTest, RecoveryKeysHaveTheirForm) {
    const QRegularExpression form(QStringLiteral("^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$"));
    QSet<QString> seen;
    for (int i = 0; i < 300; ++i) {
        const QString key = BackupCrypto::generateRecoveryKey();
        ASSERT_TRUE(form.match(key).hasMatch()) << key.toStdString();
        seen.insert(key);
    }
    // With 80 random bits a chance repeat among 300 keys is practically impossible, so a smaller
    // set points to the generator.
    EXPECT_EQ(seen.size(), 300);
}
