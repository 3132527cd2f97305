/*
 * Builds template contexts from child records and settings, then checks the text that placeholders
 * get and how renderText puts it into a body. The helpers make records with almost nothing set,
 * and a test fills in the fields it is about before passing them to buildContext.
 * buildSampleContext takes settings alone and supplies its own example data. The fixture pins the
 * clock through DocumentEnvironment, so mai_datum is predictable.
 */
#include "core/templates/document_template_registry.h"
#include "core/utils/document_environment.h"
#include "core/utils/vat_rate.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace nidora;

namespace {

using Registry = DocumentTemplateRegistry;

class PlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is set through a static call and outlives the fixture object, which is why
        // TearDown has to reset it. 1 September 2025 comes out as "2025. 09. 01.", with month and
        // day padded by zeros.
        DocumentEnvironment::setClock([] { return QDateTime(QDate(2025, 9, 1), QTime(10, 0), Qt::LocalTime); });
    }
    void TearDown() override { DocumentEnvironment::setClock({}); }
};

// The name doubles as the id, so guardians in one aggregate need different names to have different
// ids. Leaving relationship out stores no value, which is distinct from storing an empty text.
db::LegalGuardian guardian(const QString& name, bool acting, std::optional<QString> relationship = std::nullopt) {
    db::LegalGuardian g;
    g.id = name;
    g.fullName = name;
    g.actsInAgreement = acting;
    g.relationship = relationship;
    g.permanentAddress = name + " címe";
    return g;
}

ChildAggregate child() {
    ChildAggregate a;
    a.child.id = "c1";
    a.child.fullName = "Kis Péter";
    return a;
}

} // namespace

TEST_F(PlaceholderTest, ThirtyFivePlaceholdersAndEveryContextHoldsThemInOrder) {
    const auto& all = Registry::placeholders();
    ASSERT_EQ(all.size(), 35u);
    EXPECT_EQ(all.front().token, "{{intezmeny_neve}}");
    EXPECT_EQ(all.front().label, "Intézmény neve");
    EXPECT_EQ(all.back().token, "{{mai_datum}}");
    const TemplateContext contexts[] = {Registry::buildContext(child(), {}, {}, {}), Registry::buildSampleContext({})};
    for (const TemplateContext& c : contexts) {
        // Stops here on a wrong size, because the loop below indexes entries up to 34.
        ASSERT_EQ(c.size(), 35u);
        for (std::size_t i = 0; i < 35; ++i) EXPECT_EQ(c.entries()[i].first, all[i].key());
    }
}

// With nothing stored, the fallback depends on the placeholder: an en dash for the mother's name,
// empty text for the care dates, 0 for the fees, "nincs" for the exemptions. The birth name falls
// back to the full name, and a missing birth place and date leave just their separating comma.
TEST_F(PlaceholderTest, RealContextFallbacks) {
    ChildAggregate bare = child();
    const TemplateContext c = Registry::buildContext(bare, {}, {}, {});
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"intezmeny_neve", "DEMÓ intézmény"},
        {"intezmeny_cime", ""},
        {"intezmeny_adoszam", "–"},
        {"intezmenyvezeto", ""},
        {"nyilvantartasi_szam", "–"},
        {"gyermek_szuletesi_neve", "Kis Péter"},
        {"gyermek_szul_hely_ido", ","},
        {"anyja_neve", "–"},
        {"gyermek_taj", "–"},
        {"gyermek_lakcim", "–"},
        {"gyermek_tart_hely", "–"},
        {"atvetelre_jogosultak", "–"},
        {"kepviselo_neve", "–"},
        {"kepviselo_jogcime", "törvényes képviselő"},
        {"kepviselo_lakcim", "–"},
        {"kepviselo_tel", "–"},
        {"kepviselo_email", "–"},
        {"kepviselok_lista", "–"},
        {"bolcsode_neve", "–"},
        {"bolcsode_cime", "–"},
        {"ellatas_kezdete", ""},
        {"ellatas_tervezett_vege", ""},
        {"etkezes_netto", "0"},
        {"etkezes_afa", "0"},
        {"afa_kulcs", "27"},
        {"etkezes_brutto", "0"},
        {"gondozas_dij", "0"},
        {"osszesen_dij", "0"},
        {"dij_datum", ""},
        {"etkezes_mentesseg", "nincs"},
        {"gondozas_mentesseg", "nincs"},
        {"felveteli_indokok", "–"},
        {"statusz", "–"},
        {"mai_datum", "2025. 09. 01."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(c.value(k.key), k.value);
    }
}

TEST_F(PlaceholderTest, StoredEmptyValuesStayEmptyAndPresentOnesAreFormatted) {
    ChildAggregate a = child();
    // An empty text counts as stored, so unlike a missing birth name it does not bring in "Kis
    // Péter".
    a.child.birthName = "";
    a.child.mothersName = "";
    a.child.birthPlace = "Pécs";
    a.child.legacyId = 42;
    a.child.taj = "123-456-788";
    a.child.city = "Szeged";
    // A blank street adds neither text nor separator: the address is "6720 Szeged".
    a.child.street = "  ";
    a.child.postalCode = "6720";
    a.child.otherEnrollmentReason = "  ikertestvér  ";
    // Only the second guardian acts in the agreement, and so supplies the representative fields
    // and stands alone in the list. The empty relationship leaves bare brackets: "Második Ádám
    // ()".
    a.guardians = {guardian("Első Éva", false, "édesanya"), guardian("Második Ádám", true, "")};
    a.enrollment = db::Enrollment{};
    a.enrollment->assignedNurseryId = "torolt";
    // The ids are reversed, yet the result lists r1 before r2, so their stored order does not
    // decide it. The unselected r3 is left out, and the trimmed other reason comes last.
    a.reasonIds = {"r2", "r1"};
    db::FeeRecord fee;
    // At the default 27 percent the tax is 270, the gross 1270 and the total with care 1770. Gross
    // and total are grouped with a no-break space, while the net stays "1000".
    fee.mealFeeNet = 1000;
    fee.careFee = 500;
    fee.mealExemptionReason = "";
    a.feeRecords = {fee};
    db::EnrollmentReason r1, r2, r3;
    r1.id = "r1", r1.title = "munkavégzés";
    r2.id = "r2", r2.title = "betegség";
    r3.id = "r3", r3.title = "nem jelölt";
    SettingsMap emptyName;
    emptyName.insert("institution_name", "");
    const TemplateContext c = Registry::buildContext(a, {r1, r2, r3}, {}, emptyName);
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"intezmeny_neve", ""},
        {"gyermek_szuletesi_neve", ""},
        {"anyja_neve", ""},
        {"gyermek_szul_hely_ido", "Pécs,"},
        {"nyilvantartasi_szam", "42"},
        {"gyermek_taj", "123 456 788"},
        {"gyermek_lakcim", "6720 Szeged"},
        {"kepviselo_neve", "Második Ádám"},
        {"kepviselo_jogcime", ""},
        {"kepviselok_lista", "Második Ádám ()"},
        {"bolcsode_neve", "–"},
        {"etkezes_netto", "1000"},
        {"etkezes_afa", "270"},
        {"etkezes_brutto", QString("1") + QChar(0x00A0) + "270"},
        {"osszesen_dij", QString("1") + QChar(0x00A0) + "770"},
        {"etkezes_mentesseg", ""},
        {"felveteli_indokok", "- munkavégzés\n- betegség\n- Egyéb ok: ikertestvér"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(c.value(k.key), k.value);
    }
}

// A leading blank and a sign are accepted, but a fraction, trailing text or a number too large for
// 32 bits falls back to 27. The largest value, 2147483647, still passes.
TEST_F(PlaceholderTest, VatRateIsASignedWholeNumberWithin32BitsElse27) {
    const struct {
        std::optional<QString> stored;
        int rate;
    } cases[] = {{std::nullopt, 27}, {"", 27},    {" 5", 5},
                 {"5.5", 27},        {"abc", 27}, {"99999999999", 27},
                 {"-3", -3},         {"+18", 18}, {"2147483647", 2147483647},
                 {"5 %", 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>").toStdString());
        EXPECT_EQ(VatRate::parse(c.stored), c.rate);
    }
    EXPECT_DOUBLE_EQ(VatRate::amount(2147483647, 1000000), 2147483647.0 * 10000); // no 32-bit overflow
    ChildAggregate a = child();
    db::FeeRecord fee;
    // 438 × 27 / 100 = 118.26, and 438 + 118.26 = 556.26; the texts use a decimal comma.
    fee.mealFeeNet = 438;
    a.feeRecords = {fee};
    SettingsMap s;
    s.insert("vat_rate_percent", "27");
    const TemplateContext c = Registry::buildContext(a, {}, {}, s);
    EXPECT_EQ(c.value("etkezes_afa"), "118,26");
    EXPECT_EQ(c.value("etkezes_brutto"), "556,26");
}

// The setting is printed as stored, blanks included, while the sample amounts stay worked out at
// 27 percent. A blank tax number, by contrast, gives way to the sample one.
TEST_F(PlaceholderTest, SampleValuesAssume27PercentWhateverTheSetting) {
    SettingsMap s;
    s.insert("vat_rate_percent", " 5 ");
    s.insert("institution_tax_number", "  ");
    const TemplateContext c = Registry::buildSampleContext(s);
    EXPECT_EQ(c.value("afa_kulcs"), " 5 ");
    EXPECT_EQ(c.value("etkezes_afa"), "118,26");
    EXPECT_EQ(c.value("osszesen_dij"), "556,26");
    EXPECT_EQ(c.value("intezmeny_adoszam"), "12345678-2-41");
    EXPECT_EQ(c.value("intezmeny_cime"), "1000 Minta város, Fő utca 1.");
    EXPECT_EQ(c.value("gyermek_taj"), "123 456 788");
    EXPECT_EQ(Registry::buildSampleContext({}).value("afa_kulcs"), "27");
}

TEST_F(PlaceholderTest, RenderingIsOnePassAndValuesAreNeverReadAgain) {
    ChildAggregate a = child();
    // The value holds two known tokens that must come out literally. Replacing one placeholder
    // after another over the whole text would expand them too.
    a.child.authorizedPickup = "Nagymama {{mai_datum}} {{gyermek_neve}}";
    const TemplateContext c = Registry::buildContext(a, {}, {}, {});
    // Keys match exactly, so an unknown name, inner blanks or capitals leave the token as written.
    // With three braces the inner pairs form the token and one brace stays on each side.
    const struct {
        const char* body;
        QString rendered;
    } cases[] = {
        {"{{atvetelre_jogosultak}}", "Nagymama {{mai_datum}} {{gyermek_neve}}"},
        {"{{gyermek_neve}} és {{gyermek_neve}}", "Kis Péter és Kis Péter"},
        {"{{ismeretlen}} {{ gyermek_neve }} {{GYERMEK_NEVE}}", "{{ismeretlen}} {{ gyermek_neve }} {{GYERMEK_NEVE}}"},
        {"{{{gyermek_neve}}}", "{Kis Péter}"},
        {"{{mai_datum}}", "2025. 09. 01."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.body);
        EXPECT_EQ(Registry::renderText(k.body, c), k.rendered);
    }
}

TEST_F(PlaceholderTest, DefaultBodiesUseOnlyKnownPlaceholdersAndKeepTheirShape) {
    QStringList keys;
    for (const TemplatePlaceholder& p : Registry::placeholders()) keys << p.key();
    const QRegularExpression token("\\{\\{([^}]*)\\}\\}");
    // Empty lines count too, so a lost or added line break shows up. A count of 1 means the body
    // holds no break at all.
    const std::pair<const char*, int> lineCounts[] = {
        {"enrollment_clause", 6},      {"enrollment_appendix", 24},  {"agreement_main", 16},
        {"agreement_pages_36", 68},    {"agreement_declaration", 1}, {"agreement_modification", 12},
        {"agreement_cancellation", 3}, {"annex5_income", 13},        {"annex5_guide", 42},
        {"annex6_meals", 10},          {"annex6_guide", 29},         {"free_care_declaration", 6},
        {"annex9_care_place", 5},
    };
    for (const auto& [id, lines] : lineCounts) {
        SCOPED_TRACE(id);
        const QString body = Registry::byId(id).defaultBody;
        EXPECT_EQ(body.split('\n').size(), lines);
        auto it = token.globalMatch(body);
        while (it.hasNext()) EXPECT_TRUE(keys.contains(it.next().captured(1)));
    }
    EXPECT_TRUE(Registry::byId("agreement_main").defaultBody.contains("\n3."));
    // Text on both sides of the dots fixes the length of the run, so one dot more or less fails.
    EXPECT_TRUE(Registry::byId("agreement_cancellation").defaultBody.contains(" / " + QString(39, '.') + " napjával"));
    EXPECT_TRUE(Registry::byId("annex5_income").defaultBody.contains(": " + QString(16, '.') + " fő"));
    EXPECT_TRUE(Registry::byId("annex5_income").defaultBody.contains(": " + QString(32, '.') + " Ft"));
    const QString modification =
        Registry::renderText(Registry::byId("agreement_modification").defaultBody, Registry::buildSampleContext({}));
    EXPECT_TRUE(modification.contains("\n- Összesen fizetendő: 556,26 Ft/fő/nap\n"));
}
