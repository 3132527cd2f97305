/*
 * Turns lists of children into OSAP 1203 reports, prints them through the PDF service and checks
 * where each section lands. reportOf() fixes the reference date and year, so the ages do not
 * depend on the day the tests run. The fixture's build() stores the painted texts per page, and
 * pageOf() then finds the page of a text. Footers, the balance check, the per-site table and the
 * roster are tested with a small register, an empty one and one of 500 children.
 */
#include "core/ksh/ksh_age_calculator.h"
#include "core/pdf/nidora_pdf_service.h"
#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/ksh_register.h"
#include "support/pdf_test_support.h"

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

// The reference day is 31 May 2025 and the report year 2025, which the expected headers and
// footers repeat. The service type selects the columns: 271 has a to f, 275 only a to e.
std::shared_ptr<const KshReportData> reportOf(std::vector<ChildSummary> children,
                                              OsapServiceType type = OsapServiceType::Bolcsode271) {
    return std::make_shared<const KshReportData>(KshAgeCalculator::buildOsap1203Report(
        std::make_shared<const std::vector<ChildSummary>>(std::move(children)), std::nullopt, true,
        *KshAgeCalculator::readDate(QStringLiteral("2025-05-31")), type, 2025));
}

// Admitted children born over three years, spread over four sites.
std::vector<ChildSummary> roster(int count) {
    std::vector<ChildSummary> out;
    out.reserve(count);
    const QDate firstBirth(2022, 1, 1);
    for (int i = 0; i < count; ++i) {
        // Integer division spreads the births over at most 1000 days from the first: with 500
        // children they are two days apart and the last, i = 499, comes 998 days later, on
        // 2024-09-25. A count of 0 never reaches the division.
        const QString birth = firstBirth.addDays(i * 1000 / count).toString(Qt::ISODate);
        // The fields go by position, so their order has to follow that of kshChild's argument.
        // Order numbers start at 1, and the site is i % 4 + 1, so the fifth child is back at
        // "Telephely 1".
        out.push_back(kshChild({QStringLiteral("k%1").arg(i),
                                QStringLiteral("Gyermek %1 Ősz").arg(i + 1),
                                i + 1,
                                i % 2 ? QStringLiteral("lány") : QStringLiteral("fiú"),
                                birth,
                                QStringLiteral("Felvételt nyert"),
                                QStringLiteral("2024-06-01"),
                                QStringLiteral("2024-09-02"),
                                {},
                                {},
                                QStringLiteral("Telephely %1").arg(i % 4 + 1)}));
    }
    return out;
}

// Holds the settings and the texts of one build per test.
class KshReportPdfTest : public PdfFixture {
protected:
    QByteArray build(std::shared_ptr<const KshReportData> report, const QString& summary = QStringLiteral("Szűrő")) {
        TextCapture capture;
        QByteArray bytes = runSync(NidoraPdfService::buildKshAgeGroupReportPdf(summary, report, settings));
        pages = capture.lastPageCount();
        // Pages are added to what is already there, so a test may call build() only once if it
        // wants pageOf() to give page numbers of its own document.
        for (int p = 1; p <= pages; ++p) pageTexts.push_back(capture.pageTexts(p));
        return bytes;
    }
    // Gives the first page, counted from 1, that has exactly this painted text, or 0 if none has.
    // Expecting 0 is therefore how the tests say that something is absent.
    int pageOf(const QString& text) const {
        for (int p = 0; p < int(pageTexts.size()); ++p)
            if (pageTexts[p].contains(text)) return p + 1;
        return 0;
    }
    SettingsMap settings = [] {
        SettingsMap s = sampleSettings();
        // The quotation marks and accents must come through unchanged; the first page is searched
        // for this name.
        s.insert("institution_name", QStringLiteral("Napsugár \"Kék\" Bölcsőde"));
        return s;
    }();
    std::vector<QStringList> pageTexts;
    int pages = 0;
};

// Expected on every page, the roster's pages included.
const QString kTitle = QStringLiteral("KSH – OSAP 1203 STATISZTIKA (GYERMEKEK NAPKÖZBENI ELLÁTÁSA)");

} // namespace

// The figures in the register are known in advance, so the totals, the warning and the section
// order can be compared literally.
TEST_F(KshReportPdfTest, HandCountedRegisterOnLandscapePagesWithTheRosterApart) {
    const QByteArray bytes = build(reportOf(handCountedRegister()));
    ASSERT_GE(pages, 2);
    EXPECT_EQ(pageCount(bytes), pages);
    // A4 lying on its side, in points, for every page.
    for (const QSizeF& size : pageSizes(bytes)) expectSize(size, {841.89, 595.28});

    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const QStringList& texts = pageTexts[p - 1];
        EXPECT_TRUE(texts.contains(kTitle));
        EXPECT_TRUE(texts.contains(QStringLiteral("Bölcsőde (271)  •  Fordulónap: 2025. 05. 31.  •  Szűrő")));
        EXPECT_TRUE(texts.contains(QStringLiteral("KSH OSAP 1203 (271 / 2025) – %1 / %2. oldal").arg(p).arg(pages)));
    }
    // Four children are active but only three fall in columns a to f, so the report must show the
    // difference on page 1, along with the one faulty entry behind it.
    EXPECT_EQ(pageOf(QStringLiteral("MATEMATIKAI ELTÉRÉS: Aktív létszám (4 fő) ≠ a–f oszlopösszeg (3 fő). Hibás "
                                    "bejegyzések száma: 1 db.")),
              1);
    // The roster starts a page of its own, after the per-site table.
    const int sites = pageOf(QStringLiteral("INTÉZMÉNYI ÖSSZESEN"));
    EXPECT_GT(pageOf(QStringLiteral("3. Telephelyi (bölcsődei) bontás – 1.2. tábla")), 0);
    EXPECT_GT(sites, 0);
    const int rosterPage = pageOf(QStringLiteral("4. Részletes ellenőrző névsor – Életkor hetekben/hónapokban (4 fő)"));
    // "INTÉZMÉNYI ÖSSZESEN" belongs to the per-site table, so the roster must start on the page
    // right after the one where that total is found.
    EXPECT_EQ(rosterPage, sites + 1);
    EXPECT_EQ(pageOf(QStringLiteral("Balogh Ádám")), rosterPage);

    // What a reader (and a search) gets out of the bytes.
    const QString page1 = pageText(bytes, 1);
    // Read from the bytes and not from the capture. The last entry also fixes the length of this
    // document at three pages.
    for (const char* expected : {"Napsugár \"Kék\" Bölcsőde", "Beíratott gyermekek összesen", "Összesen (a–f)",
                                 "MATEMATIKAI ELTÉRÉS", "• Tóth Máté (#-, Nincs kijelölt bölcsőde)",
                                 "Időszakban sikertelen beszoktatások", "KSH OSAP 1203 (271 / 2025) – 1 / 3. oldal"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(page1.contains(QString::fromUtf8(expected)));
    }
    const QString roster = pageText(bytes, rosterPage);
    EXPECT_TRUE(roster.contains(QStringLiteral("!) < 20 hét")));
    // Nothing of the summary tables may run over onto the roster's page.
    EXPECT_FALSE(roster.contains(QStringLiteral("Beíratott gyermekek összesen")));
    EXPECT_FALSE(roster.contains(QStringLiteral("INTÉZMÉNYI ÖSSZESEN")));
}

// With no children the three sums compared are all 0, which counts as balanced. The per-site table
// is left out, while the roster keeps its own page with only its header.
TEST_F(KshReportPdfTest, EmptyReportIsBalancedAtZeroWithoutSiteSection) {
    build(reportOf({}));
    ASSERT_EQ(pages, 2);
    EXPECT_EQ(pageOf(QStringLiteral("Belső matematikai ellenőrzés RENDBEN: a–f oszlopösszeg (0 fő) = telephelyi "
                                    "összeg (0 fő) = aktív beíratott létszám (0 fő).")),
              1);
    EXPECT_EQ(pageOf(QStringLiteral("INTÉZMÉNYI ÖSSZESEN")), 0);
    EXPECT_EQ(pageOf(QStringLiteral("4. Részletes ellenőrző névsor – Életkor hetekben/hónapokban (0 fő)")), 2);
    EXPECT_EQ(pageOf(QStringLiteral("Gyermek neve")), 2); // the roster's header, alone
}

// The column total must be titled "a–e" and no longer "a–f", and the footer must carry the
// service's number.
TEST_F(KshReportPdfTest, Service275HasFiveColumns) {
    build(reportOf(handCountedRegister(), OsapServiceType::Napkozbeni275));
    EXPECT_GT(pageOf(QStringLiteral("Összesen (a–e)")), 0);
    EXPECT_EQ(pageOf(QStringLiteral("Összesen (a–f)")), 0);
    EXPECT_EQ(pageOf(QStringLiteral("KSH OSAP 1203 (275 / 2025) – 1 / %1. oldal").arg(pages)), 1);
}

TEST_F(KshReportPdfTest, LongRosterRunsOverPagesEachWithHeaderAndFooter) {
    // 500 rows are enough to take the roster over several pages.
    const QByteArray bytes = build(reportOf(roster(500)));
    ASSERT_GE(pages, 5);
    EXPECT_EQ(pageCount(bytes), pages);
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(pageTexts[p - 1].contains(kTitle));
        EXPECT_TRUE(
            pageTexts[p - 1].contains(QStringLiteral("KSH OSAP 1203 (271 / 2025) – %1 / %2. oldal").arg(p).arg(pages)));
    }
    // The roster's header row repeats on every page it runs over; its last line is on the last page.
    const int rosterPage =
        pageOf(QStringLiteral("4. Részletes ellenőrző névsor – Életkor hetekben/hónapokban (500 fő)"));
    ASSERT_GT(rosterPage, 1);
    for (int p = rosterPage; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(pageTexts[p - 1].contains(QStringLiteral("Gyermek neve")));
    }
    // pageOf() returns the first page with the text, so this also says that number 500 appears on
    // no earlier page.
    EXPECT_EQ(pageOf(QStringLiteral("500.")), pages);
    EXPECT_TRUE(pageText(bytes, pages).contains(QStringLiteral("500.")));
}

TEST_F(KshReportPdfTest, MissingFaceFails) {
    // Removed before this test has built anything, because faces that are already loaded are kept
    // and would hide the loss.
    QFile::remove(assets.path() + "/assets/fonts/roboto-bold.ttf");
    EXPECT_THROW(runSync(NidoraPdfService::buildKshAgeGroupReportPdf({}, reportOf({}), settings)), std::exception);
}
