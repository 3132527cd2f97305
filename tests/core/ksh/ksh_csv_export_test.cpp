/*
 * Builds KSH reports from small child registers, exports them as CSV bytes and compares those with
 * fixed text. One test checks the whole file byte for byte; the others split it with csvLines and
 * check rows by index, so an added or dropped row moves the indexes after it. The reference day is
 * 2025-05-31 throughout, which keeps ages and column choices constant.
 */
#include "core/ksh/ksh_csv_export.h"
#include "support/ksh_register.h"

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

HuDateTime day(const char* iso) {
    // The result is dereferenced unchecked, so pass only dates that readDate can read.
    return *KshAgeCalculator::readDate(QString::fromLatin1(iso));
}

SettingsMap institution(const QString& name) {
    SettingsMap settings;
    settings.insert(QStringLiteral("institution_name"), name);
    return settings;
}

// Checks the frame of the file, then returns its rows. The byte order mark is cut as three bytes
// before decoding, and split keeps empty parts, so the blank lines between sections hold an index
// of their own.
QStringList csvLines(const QByteArray& bytes) {
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.endsWith("\r\n"));
    return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
}

} // namespace

// Written out by hand from the hand-counted register: every byte is the format's.
TEST(KshCsvExportTest, HandCountedRegisterByteForByte) {
    const char* const expected[] = {
        "KSH OSAP 1203 – Gyermekek napközbeni ellátása (KSH-ELEKTRA export)",
        "Intézmény;\"Napsugár \"\"Kék\"\" Bölcsőde\"",
        "Ellátási típus;\"Bölcsőde (271)\";Kód;271",
        "Fordulónap;\"2025. 05. 31.\";Tárgyév;2025",
        "Nevelési év;\"2024/2025 nevelési év (2024. 09. 01. – 2025. 08. 31.)\"",
        "Telephely;\"Intézményi összesítés\"",
        "Matematikai ellenőrzés;ELTÉRÉS (1 hiba)",
        "",
        "=== 1.2. tábla – Korcsoportos bontás (2025. 05. 31.) ===",
        "Sor;Megnevezés;\"a) 20 hetes – 11 hónapos\";\"b) 12–23 hónapos\";\"c) 24–35 hónapos\";\"d) 36–47 "
        "hónapos\";\"e) 48–59 hónapos\";\"f) 60 hónapos és idősebb\";\"Összesen (a–f)\"",
        "01;\"Beíratott gyermekek összesen\";0;1;1;1;0;0;3",
        "02;\"ebből: fiú\";0;1;0;1;0;0;2",
        "03;\"ebből: lány\";0;0;1;0;0;0;1",
        "",
        "=== Telephelyi bontás (1.2. tábla) ===",
        "Telephely (Bölcsőde);\"a) 20h–11 hó\";\"b) 12–23 hó\";\"c) 24–35 hó\";\"d) 36–47 hó\";\"e) 48–59 hó\";\"f) "
        "60+ hó\";\"Összesen (a–f)\";Anomália",
        "\"Mókus\";0;0;0;1;0;0;1;0",
        "\"Napsugár\";0;1;1;0;0;0;2;0",
        "\"Nincs kijelölt bölcsőde\";0;0;0;0;0;0;0;1",
        "\"INTÉZMÉNYI ÖSSZESEN\";0;1;1;1;0;0;3;1",
        "",
        "=== 1.3. tábla – Nevelési évi forgalmi és felvételi adatok (2024/2025 nevelési év (2024. 09. 01. – 2025. 08. "
        "31.)) ===",
        "Kód;Mutató;Fő",
        "1.3.1;\"Nevelési évben újonnan felvett gyermekek összesen\";2",
        "1.3.1a;\"ebből: 20 hetes – 11 hónapos korban felvett (felvétel napjára számítva)\";1",
        "1.3.1b;\"ebből: 12–23 hónapos korban felvett (felvétel napjára számítva)\";0",
        "1.3.1c;\"ebből: 24 hónapos és idősebb korban felvett\";0",
        "1.3.2;\"Időszakban elutasított kérelmek\";1",
        "1.3.3;\"Időszakban véglegesen távozók\";1",
        "1.3.4;\"Időszakban sikertelen beszoktatások\";1",
        "",
        "=== Részletes ellenőrző névsor (4 fő) ===",
        "Ssz.;Ny.sz.;Gyermek neve;Nem;Születési idő;Életkor (hét);Életkor (hónap);Életkor szöveges;OSAP "
        "oszlop;Korcsoport;Felvétel kelte;Távozás kelte;Bölcsőde;Státusz",
        "1;\"1\";\"Kiss Bence\";\"fiú\";\"2024. 01. 10.\";\"72\";\"16\";\"1 év 4 hó (16 hó)\";\"b\";\"12–23 "
        "hónapos\";\"2024. 09. 02.\";\"\";\"Napsugár\";\"Felvételt nyert\"",
        "2;\"2\";\"Nagy Anna\";\"lány\";\"2023. 03. 15.\";\"115\";\"26\";\"2 év 2 hó (26 hó)\";\"c\";\"24–35 "
        "hónapos\";\"2023. 09. 01.\";\"2025. 08. 31.\";\"Napsugár\";\"Felvételt nyert\"",
        "3;\"6\";\"Balogh Ádám\";\"F\";\"2022. 04. 30.\";\"161\";\"37\";\"3 év 1 hó (37 hó)\";\"d\";\"36–47 "
        "hónapos\";\"2022. 09. 01.\";\"\";\"Mókus\";\"Felvételt nyert\"",
        "4;\"\";\"Tóth Máté\";\"\";\"2025. 02. 01.\";\"17\";\"3\";\"17 hét (3 hó)\";\"!\";\"20 hétnél fiatalabb (< 140 "
        "nap)\";\"2025. 05. 02.\";\"\";\"\";\"Felvételt nyert\"",
    };
    QByteArray file("\xEF\xBB\xBF");
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // The separator goes between lines, so the file ends without a line break.
        if (i > 0) file += "\r\n";
        file += expected[i];
    }
    // These two checks guard the expected text itself: 37 lines need 36 separators, and the size
    // counts UTF-8 bytes, not characters.
    ASSERT_EQ(file.size(), 2501);
    ASSERT_EQ(file.count("\r\n"), 36);

    const KshReportData report = KshAgeCalculator::buildOsap1203Report(
        handCountedRegister(), std::nullopt, true, day("2025-05-31"), OsapServiceType::Bolcsode271, 2025);
    // Quotes inside a name come out doubled within the quoted field. Passing no site name gives
    // "Intézményi összesítés" on the site line.
    const QByteArray bytes = KshCsvExport::build(report, institution(QStringLiteral("Napsugár \"Kék\" Bölcsőde")),
                                                 "2025-05-31", std::nullopt);
    EXPECT_EQ(bytes.toStdString(), file.toStdString());
    EXPECT_EQ(KshCsvExport::fileName(report, "2025-05-31").toStdString(), "ksh_osap1203_271_2025_2025-05-31.csv");
}

TEST(KshCsvExportTest, EmptyReportEndsWithTheRosterHeader) {
    const KshReportData report = KshAgeCalculator::buildOsap1203Report(
        std::vector<ChildSummary>{}, std::nullopt, true, day("2025-05-31"), OsapServiceType::Bolcsode271, 2025);
    // Empty settings lack the institution key, so the default name is printed. The site name is
    // printed as passed, although the report has no such site.
    const QStringList lines = csvLines(KshCsvExport::build(report, SettingsMap(), "2025-05-31", "Mókus"));
    EXPECT_EQ(lines[1].toStdString(), "Intézmény;\"DEMÓ intézmény\"");
    EXPECT_EQ(lines[5].toStdString(), "Telephely;\"Mókus\"");
    // Zero active children equal a zero column sum, so an empty report passes the arithmetic
    // check.
    EXPECT_EQ(lines[6].toStdString(), "Matematikai ellenőrzés;RENDBEN");
    EXPECT_EQ(lines[10].toStdString(), "01;\"Beíratott gyermekek összesen\";0;0;0;0;0;0;0");
    EXPECT_EQ(lines[13].toStdString(), ""); // no line 04
    EXPECT_EQ(lines[15].toStdString(),
              "Telephely (Bölcsőde);\"a) 20h–11 hó\";\"b) 12–23 hó\";\"c) 24–35 hó\";\"d) 36–47 hó\";\"e) 48–59 "
              "hó\";\"f) 60+ hó\";\"Összesen (a–f)\"");
    EXPECT_EQ(lines[16].toStdString(), "\"INTÉZMÉNYI ÖSSZESEN\";0;0;0;0;0;0;0");
    // The prefix is plain ASCII, so 13 bytes are also 13 characters.
    EXPECT_EQ(lines.last().toStdString().substr(0, 13), "Ssz.;Ny.sz.;G");
    // The hand-counted file has 37 lines; without its three site rows and four roster rows 30
    // remain.
    EXPECT_EQ(lines.size(), 30);

    // An empty institution name is a value, not a missing key.
    const QStringList named = csvLines(KshCsvExport::build(report, institution(QString()), "2025-05-31", std::nullopt));
    EXPECT_EQ(named[1].toStdString(), "Intézmény;\"\"");
}

TEST(KshCsvExportTest, UnspecifiedSexAndService275) {
    // On the reference day the first two children are 40 and 52 months old, and service 275 puts
    // both in its 36–59 month column d. The third is 208 months old, beyond the last column, and
    // becomes the anomaly. The "?" sex belongs to neither boys nor girls.
    const std::vector<ChildSummary> children = {
        kshChild({"a", "Fiú Egy", 1, "fiú", "2022-01-01", "Felvételt nyert", {}, {}, {}, {}, "Katica"}),
        kshChild({"b", "Nem Tudni", 2, "?", "2021-01-01", "Felvételt nyert", {}, {}, {}, {}, "Katica"}),
        kshChild({"c", "Nagy Diák", 3, "lány", "2008-01-01", "Felvételt nyert", {}, {}, {}, {}, "Katica"}),
    };
    const KshReportData report = KshAgeCalculator::buildOsap1203Report(children, std::nullopt, true, day("2025-05-31"),
                                                                       OsapServiceType::Napkozbeni275, 2025);
    const QStringList lines = csvLines(KshCsvExport::build(report, SettingsMap(), "2025-05-31", std::nullopt));
    EXPECT_EQ(lines[2].toStdString(), "Ellátási típus;\"Napközbeni gyermekfelügyelet (275)\";Kód;275");
    // Three children are active and two are in columns, hence one error.
    EXPECT_EQ(lines[6].toStdString(), "Matematikai ellenőrzés;ELTÉRÉS (1 hiba)");
    EXPECT_EQ(lines[8].toStdString(), "=== 2.1. tábla – Korcsoportos bontás (2025. 05. 31.) ===");
    EXPECT_EQ(lines[9].toStdString(),
              "Sor;Megnevezés;\"a) 20 hetes – 11 hónapos\";\"b) 12–23 hónapos\";\"c) 24–35 hónapos\";\"d) 3–4 éves "
              "(36–59 hó)\";\"e) 5–15 éves\";\"Összesen (a–e)\"");
    EXPECT_EQ(lines[10].toStdString(), "01;\"Beíratott gyermekek összesen\";0;0;0;2;0;2");
    EXPECT_EQ(lines[11].toStdString(), "02;\"ebből: fiú\";0;0;0;1;0;1");
    EXPECT_EQ(lines[12].toStdString(), "03;\"ebből: lány\";0;0;0;0;0;0");
    EXPECT_EQ(lines[13].toStdString(), "04;\"nem nincs megadva\";0;0;0;1;0;1");
    EXPECT_TRUE(lines[16].endsWith(";\"Összesen (a–e)\";Anomália"));
    // The total of 2 leaves out the third child, who is counted in the last cell instead.
    EXPECT_EQ(lines[17].toStdString(), "\"Katica\";0;0;0;2;0;2;1");
    EXPECT_EQ(lines[18].toStdString(), "\"INTÉZMÉNYI ÖSSZESEN\";0;0;0;2;0;2;1");
    // The roster keeps the anomaly with its "!" column.
    EXPECT_EQ(lines.last().toStdString(),
              "3;\"3\";\"Nagy Diák\";\"lány\";\"2008. 01. 01.\";\"908\";\"208\";\"17 év 4 hó (208 hó)\";\"!\";\"16 "
              "éves vagy idősebb (275-ön kívül)\";\"\";\"\";\"Katica\";\"Felvételt nyert\"");
}

TEST(KshCsvExportTest, RosterKeepsUnreadableBirthTextAndStoredSiteName) {
    // The birth text cannot be read as a date, so no age can be worked out: weeks and months stay
    // empty and the column shows "?". The stored text is still printed, as is the site name with
    // its outer spaces, so the faulty record can be recognised.
    const std::vector<ChildSummary> children = {
        kshChild({"a", "Ki \"Kis\" Pál", {}, {}, "2024. jan", "Felvételt nyert", {}, {}, {}, {}, " Katica "}),
    };
    const KshReportData report = KshAgeCalculator::buildOsap1203Report(children, std::nullopt, false, day("2025-05-31"),
                                                                       OsapServiceType::Bolcsode271, 2025);
    const QStringList lines = csvLines(KshCsvExport::build(report, SettingsMap(), "2025-05-31", std::nullopt));
    EXPECT_EQ(lines.last().toStdString(),
              "1;\"\";\"Ki \"\"Kis\"\" Pál\";\"\";\"2024. jan\";\"\";\"\";\"–\";\"?\";\"Hiányzó / hibás születési "
              "dátum\";\"\";\"\";\" Katica \";\"Felvételt nyert\"");
}
