/*
 * Checks how the group journal models turn into JSON and text and back. The list decoders take
 * stored text and answer with an empty list when it cannot be used, while the fromJson functions
 * take parsed JSON and throw AppError when a required part is missing or has the wrong kind. Most
 * tests walk a table of inputs and expected results; the round-trip tests encode, compare the
 * exact output, then decode again. The child view tests start from one small view and change only
 * the field under test. The last tests pin weekday names, academic year labels and the journal's
 * fixed vocabulary.
 */
#include "core/utils/app_error.h"
#include "features/group_journal/models/care_order_item.h"
#include "features/group_journal/models/daily_sheet_aggregate.h"
#include "features/group_journal/models/group_journal_child_view.h"
#include "features/group_journal/models/group_journal_constants.h"
#include "features/group_journal/models/journal_vocabulary.h"
#include "features/group_journal/models/schedule_row_item.h"

#include <gtest/gtest.h>

namespace nidora {

// GoogleTest finds PrintTo by argument-dependent lookup when an assertion fails, so it stands in
// nidora beside the types and not in the unnamed namespace below.
void PrintTo(const CareOrderItem& i, std::ostream* os) {
    *os << "{" << i.order << ", " << i.childId.toStdString() << ", " << i.childName.toStdString() << ", "
        << i.reason.toStdString() << "}";
}
void PrintTo(const ScheduleRowItem& r, std::ostream* os) {
    *os << "{" << r.timeRange.toStdString() << ", " << r.activity.toStdString() << "}";
}

namespace {

const QString kTs = QStringLiteral("2024-09-02T08:00:00.000Z");

TEST(CareOrderItem, DecodeListCases) {
    using Items = std::vector<CareOrderItem>;
    // A workstation may store any text; one nested past the reader's cap is not taken apart.
    const std::string deep = R"([{"order":1,"childId":)" + std::string(30000, '[') + std::string(30000, ']') + "}]";
    // Two kinds of bad element are treated differently. An element that is no object is skipped
    // and its neighbours stay, but an order of the wrong kind drops the whole list: with orders 1
    // and "2" even the valid first item is lost. Fractions are cut and not floored, so -2.9 gives
    // -2 and not -3.
    const struct {
        const char* name;
        // Holds a bare pointer, so the string built in deep has to outlive the table.
        const char* text;
        Items expected;
    } cases[] = {
        {"empty text", "", {}},
        {"not JSON", "[{\"order\":1", {}},
        {"object at top", R"({"order":1,"childId":"a"})", {}},
        {"empty array", "[]", {}},
        {"full item",
         R"([{"order":1,"childId":"a","childName":"Kis Ádám","reason":"legfiatalabb"}])",
         {{1, "a", QStringLiteral("Kis Ádám"), QStringLiteral("legfiatalabb")}}},
        {"missing order is 1", R"([{"childId":"a"}])", {{1, "a", "", ""}}},
        {"null order is 1", R"([{"order":null,"childId":"a"}])", {{1, "a", "", ""}}},
        {"fraction cut toward zero", R"([{"order":2.9},{"order":-2.9}])", {{2, "", "", ""}, {-2, "", "", ""}}},
        {"texts from other kinds",
         R"([{"order":3,"childId":5,"childName":true,"reason":null}])",
         {{3, "5", "true", ""}}},
        {"non-objects skipped", R"([3,"x",null,{"order":1,"childId":"b"}])", {{1, "b", "", ""}}},
        {"text order empties the list", R"([{"order":1,"childId":"a"},{"order":"2","childId":"b"}])", {}},
        {"array order empties the list", R"([{"order":[1]}])", {}},
        {"nested too deep", deep.c_str(), {}},
    };
    // The literals are UTF-8 bytes with accented letters, hence fromUtf8. EXPECT lets the
    // remaining rows run after a failure, and the row name tells which one broke.
    for (const auto& c : cases) EXPECT_EQ(CareOrderItem::decodeList(QString::fromUtf8(c.text)), c.expected) << c.name;
}

TEST(CareOrderItem, EncodeIsCompactAndRoundTrips) {
    // The first reason mixes quotes, a slash, a line break and accented letters, the characters an
    // encoder might escape. The second item has a null reason.
    const std::vector<CareOrderItem> items{
        {1, "c1", QStringLiteral("Kovács Ádám"), QStringLiteral("\"első\" / sírós\nreggel")},
        {2, "c2", QStringLiteral("Őz Éva"), QString()},
    };
    const QString text = CareOrderItem::encodeList(items);
    // In these raw literals \" and \n are two characters each, so they are the JSON escapes
    // themselves. The slash and the accented letters must stay unescaped, no spaces are added, and
    // the null reason is written as "".
    EXPECT_EQ(text, QStringLiteral(
                        R"([{"order":1,"childId":"c1","childName":"Kovács Ádám","reason":"\"első\" / sírós\nreggel"},)"
                        R"({"order":2,"childId":"c2","childName":"Őz Éva","reason":""}])"));
    // QString counts null and empty as equal, so the second item matches although its reason comes
    // back as an empty string.
    EXPECT_EQ(CareOrderItem::decodeList(text), items);
    EXPECT_EQ(CareOrderItem::encodeList({}), QStringLiteral("[]"));
}

TEST(ScheduleRowItem, DecodeListCases) {
    using Rows = std::vector<ScheduleRowItem>;
    // Same leniency as for care order items: unusable text gives no rows, a missing or null field
    // becomes empty text, and the number 730 becomes "730". The bare 1 after that row is skipped.
    const struct {
        const char* name;
        const char* text;
        Rows expected;
    } cases[] = {
        {"empty text", "", {}},
        {"broken", "[{", {}},
        {"object", R"({"timeRange":"07:00"})", {}},
        {"rows",
         R"([{"timeRange":"07:00 – 08:30","activity":"Érkezés"},{"activity":"Alvás"}])",
         {{QStringLiteral("07:00 – 08:30"), QStringLiteral("Érkezés")}, {"", QStringLiteral("Alvás")}}},
        {"other kinds as text", R"([{"timeRange":730,"activity":null},1])", {{"730", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ScheduleRowItem::decodeList(QString::fromUtf8(c.text)), c.expected) << c.name;
}

TEST(ScheduleRowItem, EncodeIsCompactAndRoundTrips) {
    const std::vector<ScheduleRowItem> rows{{QStringLiteral("07:00 – 08:30"), QStringLiteral("Érkezés, reggeli")},
                                            {QStringLiteral("11:30"), QStringLiteral("Ebéd \\ \"pihenő\"")}};
    const QString text = ScheduleRowItem::encodeList(rows);
    // The raw literal shows one backslash in the activity as two in the JSON, so a missing or
    // doubled escape changes the text and fails here.
    EXPECT_EQ(text, QStringLiteral(R"([{"timeRange":"07:00 – 08:30","activity":"Érkezés, reggeli"},)"
                                   R"({"timeRange":"11:30","activity":"Ebéd \\ \"pihenő\""}])"));
    EXPECT_EQ(ScheduleRowItem::decodeList(text), rows);
    EXPECT_EQ(ScheduleRowItem::encodeList({}), QStringLiteral("[]"));
}

// Uses the name as id as well, so guardians in one test need different names to have different
// ids. The two optionals are passed on untouched, which lets a test tell no value from an empty
// one.
db::LegalGuardian guardian(const QString& name, std::optional<QString> relationship, std::optional<QString> phone) {
    db::LegalGuardian g;
    g.id = name;
    g.childId = QStringLiteral("c1");
    g.fullName = name;
    g.relationship = std::move(relationship);
    g.phone = std::move(phone);
    g.createdAt = g.updatedAt = kTs;
    return g;
}

// Builds the smallest view the tests need. The entry's childId and the child's id agree on "c1",
// and guardians and enrollment stay unset, which the empty contacts check and the null enrollment
// check depend on.
GroupJournalChildView view() {
    GroupJournalChildView v;
    v.entry.id = QStringLiteral("e1");
    v.entry.journalId = QStringLiteral("j1");
    v.entry.childId = QStringLiteral("c1");
    v.entry.educatorSlot = 1;
    v.entry.orderNumber = 1;
    v.entry.specialCodesJson = QStringLiteral("[]");
    v.entry.createdAt = v.entry.updatedAt = kTs;
    v.child.id = QStringLiteral("c1");
    v.child.fullName = QStringLiteral("Kis Ádám");
    v.child.citizenship = QStringLiteral("magyar");
    v.child.createdAt = v.child.updatedAt = kTs;
    return v;
}

TEST(GroupJournalChildView, AuthorizedPickupText) {
    // No value, a null string and mere white space all show the same dash; other text is trimmed
    // at both ends and its inner spaces are kept.
    const struct {
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("–")},
        {QString(), QStringLiteral("–")},
        {QStringLiteral("  \t "), QStringLiteral("–")},
        {QStringLiteral(" Nagymama (Kis Éva) "), QStringLiteral("Nagymama (Kis Éva)")},
    };
    for (const auto& c : cases) {
        GroupJournalChildView v = view();
        v.child.authorizedPickup = c.stored;
        EXPECT_EQ(v.authorizedPickupText(), c.expected);
    }
}

TEST(GroupJournalChildView, ParentContactsSummary) {
    GroupJournalChildView v = view();
    // With no guardians the summary is a dash and not an empty string.
    EXPECT_EQ(v.parentContactsSummary(), QStringLiteral("–"));

    // Each guardian covers another mix: both details present, blank relationship without phone,
    // phone only, and relationship with an empty phone.
    v.guardians = {
        guardian(QStringLiteral("Kis Éva"), QStringLiteral(" édesanya "), QStringLiteral(" +36 30 123 4567 ")),
        guardian(QStringLiteral("Kis Péter "), QStringLiteral("  "), std::nullopt),
        guardian(QStringLiteral("Nagy Anna"), std::nullopt, QStringLiteral("06-1-222")),
        guardian(QStringLiteral("Gyám Géza"), QStringLiteral("gyám"), QString())};
    // One line per guardian, in list order, with no line break at the end. A blank relationship
    // drops its brackets and a blank phone drops its dash. Relationship and phone are trimmed but
    // the name is not, so "Kis Péter " keeps its last space.
    EXPECT_EQ(v.parentContactsSummary(), QStringLiteral("Kis Éva (édesanya) – +36 30 123 4567\n"
                                                        "Kis Péter \n"
                                                        "Nagy Anna – 06-1-222\n"
                                                        "Gyám Géza (gyám)"));
}

TEST(GroupJournalChildView, SpecialCodes) {
    // Only a JSON array yields codes; empty text, an object or a broken array gives an empty list.
    // Numbers and booleans inside an array are kept as text, so 3 becomes "3" and 2.5 becomes
    // "2.5".
    const struct {
        const char* stored;
        QStringList expected;
    } cases[] = {
        {"[]", {}},
        {"", {}},
        {"{\"SNI\":true}", {}},
        {"[\"SNI\"", {}},
        {"[\"SNI\",\"2H\"]", {QStringLiteral("SNI"), QStringLiteral("2H")}},
        {"[\"TB\",3,true,2.5]",
         {QStringLiteral("TB"), QStringLiteral("3"), QStringLiteral("true"), QStringLiteral("2.5")}},
    };
    for (const auto& c : cases) {
        GroupJournalChildView v = view();
        v.entry.specialCodesJson = QString::fromUtf8(c.stored);
        EXPECT_EQ(v.specialCodes(), c.expected) << c.stored;
    }
}

TEST(GroupJournalChildView, EffectiveAllergies) {
    // Both texts are trimmed first. If one is blank the other stands alone; if both are present
    // the illness follows in brackets. When the allergy text already contains the illness,
    // ignoring case, it is not repeated: "ŐSZIBARACK" is found in "Őszibarack-allergia", so the
    // comparison must also fold accented letters.
    const struct {
        QString allergies;
        std::optional<QString> illness;
        QString expected;
    } cases[] = {
        {QString(), std::nullopt, QString()},
        {QStringLiteral("  "), QStringLiteral("  "), QString()},
        {QString(), QStringLiteral(" asztma "), QStringLiteral("asztma")},
        {QStringLiteral(" laktózmentes "), std::nullopt, QStringLiteral("laktózmentes")},
        {QStringLiteral("laktózmentes"), QStringLiteral("asztma"), QStringLiteral("laktózmentes (asztma)")},
        {QStringLiteral("TEJFEHÉRJE-ÉRZÉKENYSÉG, diéta"), QStringLiteral("tejfehérje-érzékenység"),
         QStringLiteral("TEJFEHÉRJE-ÉRZÉKENYSÉG, diéta")},
        {QStringLiteral("Őszibarack-allergia"), QStringLiteral("ŐSZIBARACK"), QStringLiteral("Őszibarack-allergia")},
    };
    for (const auto& c : cases) {
        GroupJournalChildView v = view();
        v.entry.allergiesDiet = c.allergies;
        v.child.chronicIllness = c.illness;
        EXPECT_EQ(v.effectiveAllergies(), c.expected) << c.allergies.toStdString();
    }
}

TEST(GroupJournalChildView, JsonForm) {
    GroupJournalChildView v = view();
    v.guardians = {guardian(QStringLiteral("Kis Éva"), QStringLiteral("édesanya"), std::nullopt)};
    db::Json j = v.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The keys must come out in this order, which is not alphabetical, so the JSON type has to
    // keep insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"entry", "child", "guardians", "enrollment"}));
    // The key list above proves the key is there, so an absent enrollment is written as an
    // explicit null.
    EXPECT_TRUE(j["enrollment"].is_null());

    GroupJournalChildView back = GroupJournalChildView::fromJson(j);
    EXPECT_EQ(back.entry, v.entry);
    EXPECT_EQ(back.child, v.child);
    EXPECT_EQ(back.guardians, v.guardians);
    EXPECT_FALSE(back.enrollment.has_value());

    db::Enrollment e;
    e.id = QStringLiteral("en1");
    e.childId = QStringLiteral("c1");
    e.plannedStartDate = QStringLiteral("2024-09-02");
    e.createdAt = e.updatedAt = kTs;
    v.enrollment = e;
    // Comparing whole optionals makes a lost enrollment an ordinary failure instead of a read from
    // an empty optional.
    EXPECT_EQ(GroupJournalChildView::fromJson(v.toJson()).enrollment, std::optional<db::Enrollment>(e));

    // Guardians and enrollment may be left out altogether, unlike entry and child.
    db::Json lenient = j;
    lenient.erase("guardians");
    lenient.erase("enrollment");
    EXPECT_TRUE(GroupJournalChildView::fromJson(lenient).guardians.empty());
    // Of the three elements only the last is an object, so 1 and "x" are skipped and one guardian
    // remains.
    lenient["guardians"] = db::Json::array({1, "x", j["guardians"][0]});
    EXPECT_EQ(GroupJournalChildView::fromJson(lenient).guardians.size(), 1u);

    // Leniency ends where a key is present with the wrong kind: guardians may be missing but may
    // not be an object, and enrollment may be null but not text. A gap inside the nested entry has
    // to surface as AppError too.
    const struct {
        const char* name;
        std::function<void(db::Json&)> spoil;
    } bad[] = {
        {"no entry", [](db::Json& x) { x.erase("entry"); }},
        {"entry not object", [](db::Json& x) { x["entry"] = "e1"; }},
        {"child null", [](db::Json& x) { x["child"] = nullptr; }},
        {"guardians object", [](db::Json& x) { x["guardians"] = db::Json::object(); }},
        {"enrollment text", [](db::Json& x) { x["enrollment"] = "en1"; }},
        {"entry lacks a key", [](db::Json& x) { x["entry"].erase("journalId"); }},
    };
    for (const auto& c : bad) {
        // Each case damages its own copy, so one fault cannot hide behind an earlier one.
        db::Json x = j;
        c.spoil(x);
        EXPECT_THROW(GroupJournalChildView::fromJson(x), AppError) << c.name;
    }
}

TEST(DailySheetAggregate, JsonForm) {
    DailySheetAggregate a;
    a.sheet.id = QStringLiteral("s1");
    a.sheet.journalId = QStringLiteral("j1");
    a.sheet.entryDate = QStringLiteral("2024-09-02");
    a.sheet.educatorSlot = 2;
    a.sheet.workHoursFrom = QStringLiteral("07:00");
    a.sheet.workHoursTo = QStringLiteral("15:00");
    a.sheet.createdAt = a.sheet.updatedAt = kTs;
    db::DailyChildEntry e;
    e.id = QStringLiteral("d1");
    e.sheetId = QStringLiteral("s1");
    e.childId = QStringLiteral("c1");
    // An absent child with a reason, so the round trip carries both the flag and its optional
    // text.
    e.isPresent = false;
    e.absenceReason = QStringLiteral("beteg");
    e.stoolCode = QStringLiteral("-");
    e.updatedAt = kTs;
    a.entries = {e};

    const db::Json j = a.toJson();
    EXPECT_EQ(j.begin().key(), "sheet");
    EXPECT_EQ(DailySheetAggregate::fromJson(j), a);

    // Missing, null and mixed entries are tolerated in turn on the same copy. In the mixed array
    // the 7 is skipped and one entry is left.
    db::Json noEntries = j;
    noEntries.erase("entries");
    EXPECT_TRUE(DailySheetAggregate::fromJson(noEntries).entries.empty());
    noEntries["entries"] = nullptr;
    EXPECT_TRUE(DailySheetAggregate::fromJson(noEntries).entries.empty());
    noEntries["entries"] = db::Json::array({7, j["entries"][0]});
    EXPECT_EQ(DailySheetAggregate::fromJson(noEntries).entries.size(), 1u);

    // The sheet is mandatory and must be an object; null is refused here although it is accepted
    // for entries.
    for (const db::Json& sheet : {db::Json(nullptr), db::Json("s1"), db::Json::array()}) {
        db::Json x = j;
        x["sheet"] = sheet;
        EXPECT_THROW(DailySheetAggregate::fromJson(x), AppError);
    }
    db::Json badEntries = j;
    badEntries["entries"] = "none";
    EXPECT_THROW(DailySheetAggregate::fromJson(badEntries), AppError);
    db::Json badSlot = j;
    badSlot["sheet"].erase("educatorSlot");
    EXPECT_THROW(DailySheetAggregate::fromJson(badSlot), AppError);
}

TEST(GroupJournalConstants, Weekdays) {
    // QDate numbers Monday as 1 and Sunday as 7, so these dates touch both ends of the week and
    // its middle.
    EXPECT_EQ(GroupJournalConstants::hungarianWeekday(QDate(2024, 9, 2)), QStringLiteral("hétfő"));
    EXPECT_EQ(GroupJournalConstants::hungarianWeekday(QDate(2024, 9, 5)), QStringLiteral("csütörtök"));
    EXPECT_EQ(GroupJournalConstants::hungarianWeekday(QDate(2024, 9, 8)), QStringLiteral("vasárnap"));
    EXPECT_EQ(GroupJournalConstants::weekdayNames().size(), 7);
}

TEST(GroupJournalConstants, AcademicYearStartsInSeptember) {
    // The year turns on 1 September: 31 August 2025 still belongs to 2024/2025, and January 2026
    // stays in the year that began in 2025.
    const struct {
        QDate date;
        const char* label;
    } cases[] = {
        {QDate(2025, 8, 31), "2024/2025"},
        {QDate(2025, 9, 1), "2025/2026"},
        {QDate(2025, 12, 31), "2025/2026"},
        {QDate(2026, 1, 1), "2025/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupJournalConstants::academicYearLabel(c.date), QString::fromUtf8(c.label)) << c.label;
    // A fixed label would go stale every September, so the result is compared with the label for
    // today's date.
    EXPECT_EQ(GroupJournalConstants::currentAcademicYearLabel(),
              GroupJournalConstants::academicYearLabel(QDate::currentDate()));
}

TEST(JournalVocabulary, LabelsAndNames) {
    EXPECT_EQ(JournalVocabulary::specialCodeLabel(QStringLiteral("3H")),
              QStringLiteral("3H – Halmozottan hátrányos helyzetű (HHH)"));
    // An unknown code comes back unchanged, so a stored code without a label can still be shown.
    EXPECT_EQ(JournalVocabulary::specialCodeLabel(QStringLiteral("XY")), QStringLiteral("XY"));
    EXPECT_EQ(JournalVocabulary::specialCodes().size(), 6);
    EXPECT_EQ(JournalVocabulary::educatorSlotFallbackName(2), QStringLiteral("2. kisgyermeknevelő"));
    // These are the stored section keys, not display text, and the comparison fixes their order as
    // well.
    EXPECT_EQ(
        JournalVocabulary::sectionTypes(),
        (QStringList{QStringLiteral("meeting"), QStringLiteral("family_contact"), QStringLiteral("official_visit")}));
}

} // namespace
} // namespace nidora
