/*
 * Converts database rows, read models, users and lists to JSON and back, and checks what is
 * refused with an AppError. Rows keep three states per column: absent, null and a value. Streamed
 * text is held to the JSON library: what is written must equal dump() of the same data, and the
 * central test feeds one table of texts to both the tree reader and the streamed reader. Both
 * reduce their outcome to a ListReading, so refusals must match in wording as well as records.
 */
#include "core/network/network_serializers.h"
#include "core/utils/app_error.h"

#include <gtest/gtest.h>

using namespace nidora;
namespace ns = nidora::network_serializers;
using db::Json;

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

// Compact and in the writer's key order, because its dump is compared with what the code writes
// after a round trip. It is also a template: childWith replaces literal pieces of it, so a change
// of spelling or spacing here breaks those cases.
const char* kChild = R"({"id":"c1","legacyId":null,"registeredDate":null,"modifiedDate":null,"status":null,)"
                     R"("serviceType":null,"fullName":"Kiss Anna","birthName":null,"gender":null,"mothersName":null,)"
                     R"("taj":null,"birthPlace":null,"birthDate":null,"postalCode":null,"city":null,"street":null,)"
                     R"("houseNumber":null,"temporaryAddress":null,"citizenship":"magyar",)"
                     R"("residencePermitTitle":null,"residencePermitNumber":null,"familySituation":null,)"
                     R"("chronicIllness":null,"otherEnrollmentReason":null,"authorizedPickup":null,"endDate":null,)"
                     R"("createdAt":"t","updatedAt":"t","deletedAt":null})";

} // namespace

TEST(NetworkSerializersTest, PartialRowsCarryExactlyTheirPresentSlots) {
    // Set columns are written in a fixed order, not in the order of assignment, and an absent
    // column leaves no key. Null must stay apart from absent: taj comes back as null, fullName as
    // absent.
    db::ChildrenCompanion c;
    c.id = QStringLiteral("c1");
    c.updatedAt = QStringLiteral("2025-01-01T00:00:00.000Z");
    c.taj = db::Column<QString>::null();
    const Json j = ns::childrenCompanionToJson(c);
    EXPECT_EQ(j.dump(), R"({"id":"c1","taj":null,"updatedAt":"2025-01-01T00:00:00.000Z"})");
    EXPECT_EQ(ns::childrenCompanionFromJson(j), c);
    EXPECT_TRUE(ns::childrenCompanionFromJson(j).taj.isNull());
    EXPECT_TRUE(ns::childrenCompanionFromJson(j).fullName.isAbsent());
}

TEST(NetworkSerializersTest, SlotReadersByKind) {
    struct Case {
        const char* json;
        bool fails;
        std::function<void(const db::FeeRecordsCompanion&)> check;
    };
    // Whole-number columns cut the fraction toward zero: 7.9 gives 7 and -2.9 gives -2, not -3.
    // Text is not turned into a number ("100") nor a number into text (5), and 1e300 does not fit
    // 64 bits. Null depends on the column: legacyId and effectiveDate accept it, mealFeeNet and
    // childId refuse it. One key per row is enough, because missing columns are just absent.
    const Case cases[] = {
        {R"({"legacyId":7.9})", false, [](const auto& r) { EXPECT_EQ(r.legacyId, db::Column<qint64>(7)); }},
        {R"({"legacyId":-2.9})", false, [](const auto& r) { EXPECT_EQ(r.legacyId, db::Column<qint64>(-2)); }},
        {R"({"legacyId":null})", false, [](const auto& r) { EXPECT_TRUE(r.legacyId.isNull()); }},
        {R"({"mealFeeNet":null})", true, nullptr},
        {R"({"mealFeeNet":"100"})", true, nullptr},
        {R"({"mealFeeNet":1e300})", true, nullptr},
        {R"({"childId":null})", true, nullptr},
        {R"({"childId":5})", true, nullptr},
        {R"({"effectiveDate":null})", false, [](const auto& r) { EXPECT_TRUE(r.effectiveDate.isNull()); }},
        {R"({"effectiveDate":true})", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.fails) {
            EXPECT_THROW(ns::feeRecordCompanionFromJson(parse(c.json)), AppError);
        } else {
            c.check(ns::feeRecordCompanionFromJson(parse(c.json)));
        }
    }
    EXPECT_THROW(ns::enrollmentReasonCompanionFromJson(parse(R"({"sortOrder":null})")), AppError);
    EXPECT_THROW(ns::nurseryCompanionFromJson(parse("[]")), AppError);

    struct BoolCase {
        const char* json;
        std::optional<bool> slot; // none: absent
    };
    // Flags are read more loosely than numbers and texts: true alone gives true, the other values
    // here give false without an error, and a missing key stays absent instead of turning into
    // false.
    const BoolCase bools[] = {{R"({"actsInAgreement":true})", true},
                              {R"({"actsInAgreement":1})", false},
                              {R"({"actsInAgreement":"true"})", false},
                              {R"({"actsInAgreement":null})", false},
                              {R"({})", std::nullopt}};
    for (const BoolCase& b : bools) {
        SCOPED_TRACE(b.json);
        const auto g = ns::guardianCompanionFromJson(parse(b.json));
        if (b.slot) {
            EXPECT_EQ(g.actsInAgreement, db::Column<bool>(*b.slot));
        } else {
            EXPECT_TRUE(g.actsInAgreement.isAbsent());
        }
    }
}

TEST(NetworkSerializersTest, ReadModels) {
    const Json child = parse(kChild);
    // Summary: names in text form, missing texts read as null.
    Json s = Json::object();
    s["child"] = child;
    // The number 42 is taken as the text 42 here, unlike in a text column such as childId, which
    // refuses numbers.
    s["guardianNames"] = Json::array({"Kiss Éva", 42});
    const ChildSummary summary = ns::childSummaryFromJson(s);
    EXPECT_EQ(summary.guardianNames, (QStringList{QStringLiteral("Kiss Éva"), QStringLiteral("42")}));
    EXPECT_EQ(summary.assignedNurseryName, std::nullopt);
    EXPECT_EQ(
        ns::childSummaryToJson(summary).dump(),
        std::string(R"({"child":)") + child.dump() +
            R"(,"assignedNurseryName":null,"plannedStartDate":null,"plannedEndDate":null,"guardianNames":["Kiss Éva","42"]})");
    EXPECT_EQ(ns::childSummariesToJsonText({summary, summary}).toStdString(),
              Json::array({ns::childSummaryToJson(summary), ns::childSummaryToJson(summary)}).dump());

    // Aggregate: no enrollment written as null and read back as none; missing reasonIds is empty.
    Json a = Json::object();
    a["child"] = child;
    const ChildAggregate agg = ns::childAggregateFromJson(a);
    EXPECT_FALSE(agg.enrollment.has_value());
    EXPECT_TRUE(agg.reasonIds.isEmpty());
    EXPECT_TRUE(ns::childAggregateToJson(agg)["enrollment"].is_null());
    a["guardians"] = Json::array({5});
    EXPECT_THROW(ns::childAggregateFromJson(a), AppError);
    Json e = a;
    EXPECT_THROW(ns::enrollmentBookEntryFromJson(e), AppError);
    EXPECT_THROW(ns::childSummaryFromJson(Json::object()), AppError);

    EnrollmentBookEntry entry;
    entry.child = db::ChildrenData::fromJson(child);
    // Quotes and a line break need escaping, so a writer that copied names raw would differ from
    // dump().
    entry.assignedNurseryName = QStringLiteral("Napsugár \"1\"\n");
    EXPECT_EQ(ns::enrollmentBookToJsonText({entry}).toStdString(),
              Json::array({ns::enrollmentBookEntryToJson(entry)}).dump());
}

TEST(NetworkSerializersTest, AuthenticatedUserReadsLeniently) {
    const AuthenticatedUser empty = ns::authenticatedUserFromJson(Json::object());
    EXPECT_EQ(empty.id, QString());
    EXPECT_EQ(empty.username, QString());
    EXPECT_EQ(empty.role, UserRole::Viewer);
    EXPECT_FALSE(empty.mustChangePassword);
    // The flag sent as 1 is not the JSON value true, so it reads as false and is written back as
    // false.
    const AuthenticatedUser u = ns::authenticatedUserFromJson(
        parse(R"({"id":"1","username":"kati","fullName":"Kati","role":"clerk","mustChangePassword":1})"));
    EXPECT_EQ(u.role, UserRole::Clerk);
    EXPECT_FALSE(u.mustChangePassword);
    EXPECT_EQ(ns::authenticatedUserToJson(u).dump(),
              R"({"id":"1","username":"kati","fullName":"Kati","role":"clerk","mustChangePassword":false})");
}

TEST(NetworkSerializersTest, StreamedStringsEscapeLikeTheJsonLibrary) {
    for (const QString& s : {QStringLiteral("a\"b\\c"), QStringLiteral("\t\n\r\b\f"), QString(QChar(0x01)),
                             QStringLiteral("Árvíztűrő tükörfúrógép"), QStringLiteral("\u2028")}) {
        std::string out;
        ns::appendJsonString(out, s);
        EXPECT_EQ(out, Json(s.toStdString()).dump());
    }
}

namespace {

// What a list reply reads as: the records, or the failure's wording.
struct ListReading {
    // Empty on success. A failure carries no records, not even those read before it, so that both
    // readers compare alike.
    std::string failure;
    std::vector<ChildSummary> list;
};

// The reference: parse the whole text, then convert element by element. The false argument makes a
// syntax error return a discarded value instead of throwing. Elements that are not objects are
// skipped, and the first AppError ends the reading with its message.
ListReading readThroughTree(const std::string& text) {
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return {"not JSON", {}};
    if (!j.is_array()) return {"not an array", {}};
    ListReading r;
    try {
        for (const Json& e : j)
            if (e.is_object()) r.list.push_back(ns::childSummaryFromJson(e));
    } catch (const AppError& e) {
        return {e.message().toStdString(), {}};
    }
    return r;
}

ListReading readStreamed(const std::string& text) {
    ListReading r;
    try {
        // The text is copied with its length, so zero bytes inside it reach the reader. An
        // AppError may arrive when r.list already holds records; the catch returns a new
        // ListReading and drops them.
        switch (ns::childSummariesFromJsonText(QByteArray::fromStdString(text), r.list)) {
        case ns::ListTextShape::NotJson:
            return {"not JSON", {}};
        case ns::ListTextShape::NotArray:
            return {"not an array", {}};
        case ns::ListTextShape::Array:
            break;
        }
    } catch (const AppError& e) {
        return {e.message().toStdString(), {}};
    }
    return r;
}

// rest goes into the same element right after the child, so it has to bring its own leading comma.
std::string withChild(std::string child, const char* rest = "") {
    return std::string(R"([{"child":)") + child + rest + "}]";
}

// Replaces the first match in a copy of kChild. If from is missing, the EXPECT names it and
// replace() then throws std::out_of_range at npos, so no case runs on an unchanged child.
std::string childWith(const std::string& from, const std::string& to) {
    std::string c = kChild;
    const size_t at = c.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return c.replace(at, from.size(), to);
}

} // namespace

// The streaming list reader must take and refuse exactly what the tree reader does, word for word.
TEST(NetworkSerializersTest, StreamedChildListReadsAsTheTreeReader) {
    ChildSummary full;
    full.child = db::ChildrenData::fromJson(parse(kChild));
    full.child.legacyId = -12;
    full.child.taj = QStringLiteral("123 456 789");
    full.assignedNurseryName = QStringLiteral("Napsugár \"1\"\n");
    full.plannedStartDate = QStringLiteral("2025-09-01");
    full.guardianNames = {QStringLiteral("Kiss Éva"), QStringLiteral("Nagy Ödön")};
    ChildSummary bare;
    bare.child = db::ChildrenData::fromJson(parse(kChild));
    bare.child.id = QStringLiteral("c2");
    const std::string written = ns::childSummariesToJsonText({full, bare}).toStdString();

    // Members in another order than the writer's, an unknown nested member that has to be skipped
    // as a whole, and a child with just five columns.
    const std::string reordered =
        R"([{"guardianNames":["x"],"plannedEndDate":"2026-08-31","extra":{"a":[1,{"b":2}]},)"
        R"("child":{"updatedAt":"u","createdAt":"c","citizenship":"magyar","fullName":"Fordított","id":"r"}}])";
    // The tree is complete before it is converted, and the streamed reader has to give the same
    // outcome. A later duplicate may override a wrong value, so "child":5 is no refusal yet. With
    // two bad members the message must name the one the tree reader asks for first, whatever their
    // order in the text. An empty child followed by a stray comma is not JSON, because the parse
    // fails before columns are looked at. For legacyId, 9223372036854775808 is one above the
    // qint64 maximum, while -9223372036854775808 is exactly its minimum. Texts with a zero byte
    // state their length, or they would end there.
    const std::string cases[] = {
        written,
        reordered,
        "[]",
        R"([1,"a",null,[{"child":5}],{"child":)" + std::string(kChild) + "}]",
        // A later duplicate wins, at member and at column level.
        R"([{"child":5,"child":)" + std::string(kChild) + R"(,"guardianNames":7,"guardianNames":["y"]}])",
        withChild(childWith(R"("fullName":"Kiss Anna")", R"("fullName":1,"fullName":"Második")")),
        withChild(kChild, R"(,"guardianNames":[42,-1.5e3,true,null,{"k":[1,"é"]},[]])"),
        withChild(kChild, R"(,"assignedNurseryName":null,"guardianNames":null)"),
        // Refusals: the first failing element, the first failing column, member order.
        withChild(childWith(R"("legacyId":null)", R"("legacyId":3.0)")),
        withChild(childWith(R"("legacyId":null)", R"("legacyId":9223372036854775808)")),
        withChild(childWith(R"("legacyId":null)", R"("legacyId":18446744073709551616)")),
        withChild(childWith(R"("legacyId":null)", R"("legacyId":-9223372036854775808)")),
        withChild(childWith(R"("legacyId":null)", R"("legacyId":"7")")),
        withChild(childWith(R"("taj":null)", R"("taj":[])")),
        withChild(childWith(R"("fullName":"Kiss Anna")", R"("fullName":null)")),
        withChild(childWith(R"("createdAt":"t",)", "")),
        withChild(childWith(R"("createdAt":"t")", R"("createdAt":{})")),
        withChild(childWith(R"("id":"c1",)", R"("taj":5,)")),
        withChild("[]"),
        withChild("null"),
        R"([{"assignedNurseryName":"n"}])",
        withChild(kChild, R"(,"plannedEndDate":5,"plannedStartDate":{"x":1})"),
        withChild(kChild, R"(,"guardianNames":"Kiss Éva")"),
        withChild(kChild, R"(,"guardianNames":{})"),
        "[" + written.substr(1, written.size() - 2) + R"(,{"child":{}},{"child":7}])",
        // What the parser takes at the edges of the grammar.
        "\xEF\xBB\xBF[]",
        std::string("[]\0garbage", 10),
        std::string("[\0]", 3),
        withChild(
            kChild,
            R"(,"guardianNames":["\uD83D\uDE00 \u00e9\n\/",-0,1e-400,0.5E+3,-9223372036854775809,18446744073709551616])"),
        withChild(kChild, R"(,"guardianNames":["\uDC00"])"),
        withChild(kChild, R"(,"guardianNames":["\uD83D"])"),
        withChild(kChild, R"(,"guardianNames":[1e400])"),
        withChild(kChild, R"(,"guardianNames":[01])"),
        withChild(kChild, R"(,"guardianNames":[1.])"),
        withChild(kChild, R"(,"guardianNames":[tru])"),
        withChild(kChild, "\t,\r\n\"guardianNames\" : [ ] "),
        "[\"\t\"]",
        "[\"\xF4\x90\x80\x80\"]",
        "[\"\xF0\x9F\x98\x80\xE2\x82\xAC\"]",
        // Not a list, not JSON; a refusal before a syntax error is still "not JSON".
        R"({"child":{}})",
        R"("szöveg")",
        "",
        "[",
        withChild("{}") + ",",
        "[\"\xC3\x28\"]",
        "[\"\xED\xA0\x80\"]",
        written + " x",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size() > 300 ? text.substr(0, 300) : text);
        const ListReading tree = readThroughTree(text);
        const ListReading streamed = readStreamed(text);
        EXPECT_EQ(streamed.failure, tree.failure);
        ASSERT_EQ(streamed.list.size(), tree.list.size());
        for (size_t i = 0; i < tree.list.size(); ++i) {
            EXPECT_EQ(streamed.list[i].child, tree.list[i].child);
            EXPECT_EQ(streamed.list[i].assignedNurseryName, tree.list[i].assignedNurseryName);
            EXPECT_EQ(streamed.list[i].plannedStartDate, tree.list[i].plannedStartDate);
            EXPECT_EQ(streamed.list[i].plannedEndDate, tree.list[i].plannedEndDate);
            EXPECT_EQ(streamed.list[i].guardianNames, tree.list[i].guardianNames);
        }
    }
    // The round trip itself, so the table cannot pass with both readers equally wrong.
    const ListReading back = readStreamed(written);
    ASSERT_EQ(back.list.size(), 2u);
    EXPECT_EQ(back.list[0].child, full.child);
    EXPECT_EQ(back.list[0].assignedNurseryName, full.assignedNurseryName);
    EXPECT_EQ(back.list[0].guardianNames, full.guardianNames);
    EXPECT_EQ(back.list[1].child.id, QStringLiteral("c2"));
    EXPECT_EQ(back.list[1].plannedEndDate, std::nullopt);
}

// A guardian name nested deeper than its text could be written back is refused, not a crash.
TEST(NetworkSerializersTest, StreamedChildListRefusesDeeplyNestedNames) {
    // A million open brackets, all closed again, so the text is valid JSON: a reader that recursed
    // once per level would run out of stack.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // Just the streamed reader runs, so the expected wording is spelled out below; it reports a
    // field of the wrong type. The joined string lives until the end of this statement, which
    // keeps c_str() valid for the call.
    const ListReading r = readStreamed(withChild(kChild, (R"(,"guardianNames":[)" + deep + "]").c_str()));
    EXPECT_EQ(r.failure, "Hibás adat: a(z) „guardianNames” mező típusa nem megfelelő.");
}
