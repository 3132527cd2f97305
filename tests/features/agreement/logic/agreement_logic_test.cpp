/*
 * Table-driven checks of the agreement logic: fee parsing and texts, VAT rate, header pills, form
 * refilling, document file names and exemption choices. The functions are called directly on
 * hand-built records, without a window or a database. Case tables pair an input with its exact
 * result, and SCOPED_TRACE names the failing row. The Hungarian texts are compared character by
 * character, so a changed space or bullet fails here.
 */
#include "features/agreement/logic/agreement_logic.h"

#include <gtest/gtest.h>

namespace nidora::agreement {
namespace {

// The no-break space that groups thousands in calculated amounts. It has a name because in a
// literal it would look like a plain space.
const QString nbsp(QChar(0x00A0));

TEST(AgreementFeeAmount, AcceptsWholeForintsWithGroupingOnly) {
    // std::nullopt means the text was refused, while blank text is accepted as 0. Nine digits pass
    // and ten do not.
    struct Case {
        QString text;
        std::optional<qint64> expected;
    } cases[] = {
        {"1000", 1000},
        {"1 000", 1000},
        {"1" + nbsp + "250", 1250},
        {"  42 ", 42},
        {"", 0},
        {"   ", 0},
        {"999999999", 999999999},
        {"12,5", std::nullopt},
        {"12.5", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"abc", std::nullopt},
        {"1234567890", std::nullopt},
        {"１２", std::nullopt}, // full-width digits are no forint amount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseFeeAmount(c.text), c.expected);
    }
}

TEST(AgreementFeeTexts, AmountsAreUnroundedWithHungarianGrouping) {
    // 27% of 555 is 149,85, so the gross is 704,85; rounding to whole forints would lose the
    // decimals.
    EXPECT_EQ(feeLiveText(555, 0, 27), "Étkezés: 555 Ft + 149,85 Ft (27% ÁFA) = bruttó 704,85 Ft/nap\n"
                                       "Összesen fizetendő: 704,85 Ft/fő/nap");
    // VAT is charged on the meal fee alone: 1000 + 270 = 1270, then the care fee of 250 is added
    // untaxed, giving 1520.
    EXPECT_EQ(feeLiveText(1000, 250, 27), "Étkezés: 1000 Ft + 270 Ft (27% ÁFA) = bruttó 1" + nbsp +
                                              "270 Ft/nap\nÖsszesen fizetendő: 1" + nbsp + "520 Ft/fő/nap");
    db::FeeRecord fee;
    fee.mealFeeNet = 1000;
    fee.careFee = 0;
    EXPECT_EQ(feeRowSummary(fee, 27), "Étkezés: 1000 Ft + 27% ÁFA = 1" + nbsp +
                                          "270 Ft  |  Gondozás: 0 Ft  |  "
                                          "Összesen: 1" +
                                          nbsp + "270 Ft/nap");
    // No date and no exemption reason are set yet, so just the label is left and the bullet part
    // is absent.
    EXPECT_EQ(feeRowDetails(fee), "Dátum: ");
    fee.effectiveDate = "2025-09-01";
    fee.careExemptionReason = "Tartósan beteg";
    EXPECT_EQ(feeRowDetails(fee), "Dátum: 2025. 09. 01. • Gondozás mentesség: Tartósan beteg");
}

TEST(AgreementVat, WholeNumberOrTwentySeven) {
    struct Case {
        std::optional<QString> stored;
        int expected;
    } cases[] = {{"20", 20}, {" 5 ", 5}, {"", 27}, {"húsz", 27}, {"20.5", 27}, {std::nullopt, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>").toStdString());
        SettingsMap settings;
        // The nullopt case leaves the key out of the map, which tests a missing setting apart from
        // an empty one.
        if (c.stored) settings.insert("vat_rate_percent", *c.stored);
        EXPECT_EQ(vatRate(settings), c.expected);
    }
}

TEST(AgreementHeader, PillsFollowTheStoredDataAndTheForm) {
    db::ChildrenData child;
    child.fullName = "Kiss Anna";
    // Equal to the full name once trimmed, so no birth name pill is expected in the first
    // comparison.
    child.birthName = "  Kiss Anna ";
    child.city = "Debrecen";
    child.taj = "123456788";
    db::Nursery nursery;
    nursery.id = "n1";
    nursery.name = "Napsugár";
    const std::vector<db::Nursery> nurseries{nursery};

    const auto labels = [](const std::vector<MetaPill>& pills) {
        QStringList out;
        for (const MetaPill& p : pills) out << p.label + "=" + p.value;
        return out;
    };
    // The id "gone" matches no nursery, and the nursery pill is then left out instead of showing
    // the id.
    EXPECT_EQ(labels(headerPills(child, QString("gone"), nurseries)),
              (QStringList{"Született=–, ", "TAJ=123 456 788", "Anyja neve=–", "Lakcím=Debrecen"}));
    child.birthName = "Nagy Anna";
    child.temporaryAddress = " Szeged ";
    // mid(4) skips the four pills checked above and compares just the optional ones that follow.
    EXPECT_EQ(labels(headerPills(child, QString("n1"), nurseries)).mid(4),
              (QStringList{"Tartózkodási hely=Szeged", "Szül. név=Nagy Anna", "Kijelölt bölcsőde=Napsugár"}));
}

TEST(AgreementForm, RefillsOnlyWhenCleanOrAnotherChild) {
    ChildAggregate a;
    a.child.id = "c1";
    a.child.status = "Várólistás";
    a.child.updatedAt = "t1";
    AgreementForm form;
    // The return value tells whether the form was refilled; the same child with an unchanged
    // updatedAt gives false.
    EXPECT_TRUE(form.populateFrom(a, 1));
    EXPECT_FALSE(form.populateFrom(a, 1));
    form.status = "Befejezte";
    form.dirty = true;
    a.child.updatedAt = "t2";
    EXPECT_FALSE(form.populateFrom(a, 2));
    EXPECT_EQ(form.baseUpdatedAt, "t1"); // a dirty form keeps the base it was filled from
    EXPECT_EQ(form.status, "Befejezte");
    ChildAggregate other = a;
    other.child.id = "c2";
    // A different child id refills even a dirty form, which drops the edits and clears the flag.
    EXPECT_TRUE(form.populateFrom(other, 2));
    EXPECT_FALSE(form.dirty);
    EXPECT_EQ(form.baseUpdatedAt, "t2");
}

TEST(AgreementDocuments, FileNamesKeepOnlySafeCharacters) {
    db::ChildrenData child;
    // Used when legacyId is missing. The slash, the space and the colon are dropped and the dots
    // stay, giving "..abcd".
    child.id = "../ab c:d";
    struct Case {
        std::optional<qint64> legacyId;
        AgreementDocument document;
        QString expected;
    } cases[] = {
        {42, agreementDocument(AgreementDocument::Kind::AgreementPages12), "megallapodas_1_2_42.pdf"},
        {42, templatedDocument("annex5_income"), "5_jovedelem_nyilatkozat_42.pdf"},
        {std::nullopt, agreementDocument(AgreementDocument::Kind::AgreementPages36), "megallapodas_3_6_..abcd.pdf"},
        {std::nullopt, templatedDocument("agreement_declaration"), "nyilatkozat_foto_video_..abcd.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        child.legacyId = c.legacyId;
        EXPECT_EQ(documentFileName(c.document, child), c.expected);
    }
    EXPECT_EQ(templatedDocuments().size(), 9u);
}

TEST(AgreementFees, StoredExemptionTitleStaysSelectable) {
    db::FeeExemptionReason a;
    a.title = "Rendszeres gyermekvédelmi kedvezmény";
    db::FeeExemptionReason dup = a;
    // The duplicate title is listed once, and a stored title that is no longer among the reasons
    // is appended so that it can still be shown.
    EXPECT_EQ(exemptionOptions({a, dup}, QString("Régi jogcím")),
              (QStringList{"Rendszeres gyermekvédelmi kedvezmény", "Régi jogcím"}));
    EXPECT_EQ(exemptionOptions({a}, a.title), QStringList{a.title});
}

} // namespace
} // namespace nidora::agreement
