/*
 * Turns the same kind of report into a KshReportDocument and checks the blocks it consists of:
 * titles, the result box, anomaly lines, tables and page breaks. The helpers build the report and
 * pick blocks by kind, so most checks don't depend on exact block positions.
 */
#include "core/ksh/ksh_report_document.h"
#include "support/ksh_register.h"

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

using Block = KshReportDocument::Block;

// Fixes the day and year, so a test varies just the children and the service type.
KshReportData reportOf(const std::vector<ChildSummary>& children, OsapServiceType type = OsapServiceType::Bolcsode271) {
    return KshAgeCalculator::buildOsap1203Report(children, std::nullopt, true,
                                                 *KshAgeCalculator::readDate(QStringLiteral("2025-05-31")), type, 2025);
}

QStringList sectionTitles(const KshReportDocument& doc) {
    QStringList out;
    for (const Block& b : doc.blocks)
        if (b.kind == Block::Kind::SectionTitle) out << b.text;
    return out;
}

// Returns a reference into doc, so the document must outlive it. A missing kind throws, which
// fails the test instead of leaving nothing to refer to.
const Block& first(const KshReportDocument& doc, Block::Kind kind) {
    for (const Block& b : doc.blocks)
        if (b.kind == kind) return b;
    throw std::runtime_error("no such block");
}

} // namespace

TEST(KshReportDocumentTest, HandCountedRegister) {
    const KshReportDocument doc = KshReportDocument::build(QStringLiteral("Szűrő"), reportOf(handCountedRegister()));
    EXPECT_EQ(doc.subtitle.toStdString(), "Bölcsőde (271)  •  Fordulónap: 2025. 05. 31.  •  Szűrő");
    EXPECT_EQ(doc.footer(1, 3).toStdString(), "KSH OSAP 1203 (271 / 2025) – 1 / 3. oldal");
    EXPECT_EQ(doc.previewTitle.toStdString(), "KSH OSAP 1203 (Bölcsőde (271) – 2025)");
    EXPECT_EQ(doc.fileName.toStdString(), "ksh_osap1203_271_2025.pdf");
    EXPECT_EQ(sectionTitles(doc).size(), 4);

    const Block& box = first(doc, Block::Kind::Box);
    // The border colour follows the arithmetic check: a mismatch gets this value, a matching
    // report the other one tested below.
    EXPECT_EQ(box.borderColor, 0xFFD32F2Fu);
    EXPECT_EQ(box.text.toStdString(),
              "MATEMATIKAI ELTÉRÉS: Aktív létszám (4 fő) ≠ a–f oszlopösszeg (3 fő). Hibás bejegyzések száma: 1 db.");
    // From 2025-02-01 to 2025-05-31 is 119 days, exactly 17 weeks and 21 days short of the
    // minimum.
    EXPECT_EQ(first(doc, Block::Kind::Line).text.toStdString(),
              "• Tóth Máté (#-, Nincs kijelölt bölcsőde): 20 hétnél fiatalabb a fordulónapon (17 hét / 119 nap; "
              "minimum 20 hét / 140 nap).");

    // The roster follows a page break and shows the anomaly with its short label.
    const Block& roster = doc.blocks.back();
    ASSERT_EQ(roster.kind, Block::Kind::Table);
    // One block stands between the page break and the roster table at the end.
    EXPECT_EQ(doc.blocks[doc.blocks.size() - 3].kind, Block::Kind::PageBreak);
    ASSERT_EQ(roster.table.rows.size(), 4u);
    // A missing register number leaves its cell empty, while missing sex, departure date and site
    // show a dash.
    EXPECT_EQ(roster.table.rows[3].join('|').toStdString(),
              "4.||Tóth Máté|–|2025. 02. 01.|17 hét (3 hó)|!) < 20 hét|2025. 05. 02.|–|–");
}

TEST(KshReportDocumentTest, EmptyReportAndUnspecifiedRow) {
    const KshReportDocument empty = KshReportDocument::build(QString(), reportOf({}));
    EXPECT_EQ(sectionTitles(empty).size(), 3); // no per-site section
    const Block& box = first(empty, Block::Kind::Box);
    EXPECT_EQ(box.borderColor, 0xFF388E3Cu);
    EXPECT_EQ(box.text.toStdString(), "Belső matematikai ellenőrzés RENDBEN: a–f oszlopösszeg (0 fő) = telephelyi "
                                      "összeg (0 fő) = aktív beíratott létszám (0 fő).");
    // The roster table is still the last block, just without rows.
    EXPECT_TRUE(empty.blocks.back().table.rows.empty());

    const KshReportDocument r275 = KshReportDocument::build(
        QString(), reportOf({kshChild({"a", "Valaki", 1, "?", "2021-01-01", {}, {}, {}, {}, {}, "Katica"})},
                            OsapServiceType::Napkozbeni275));
    const Block& matrix = first(r275, Block::Kind::Table);
    EXPECT_EQ(matrix.table.header.last().toStdString(), "Összesen (a–e)");
    // Two label columns, five age columns and the total make eight.
    EXPECT_EQ(matrix.table.header.size(), 8);
    ASSERT_EQ(matrix.table.rows.size(), 4u);
    // The unspecified row comes fourth, after total, boys and girls. A child born on 2021-01-01 is
    // 52 months old, which is column d of service 275.
    EXPECT_EQ(matrix.table.rows[3].join('|').toStdString(), "–|nem nincs megadva|0|0|0|1|0|1");
}
