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

const char* kChild = R"({"id":"c1","legacyId":null,"registeredDate":null,"modifiedDate":null,"status":null,)"
                     R"("serviceType":null,"fullName":"Kiss Anna","birthName":null,"gender":null,"mothersName":null,)"
                     R"("taj":null,"birthPlace":null,"birthDate":null,"postalCode":null,"city":null,"street":null,)"
                     R"("houseNumber":null,"temporaryAddress":null,"citizenship":"magyar",)"
                     R"("residencePermitTitle":null,"residencePermitNumber":null,"familySituation":null,)"
                     R"("chronicIllness":null,"otherEnrollmentReason":null,"authorizedPickup":null,"endDate":null,)"
                     R"("createdAt":"t","updatedAt":"t","deletedAt":null})";

} // namespace

TEST(NetworkSerializersTest, PartialRowsCarryExactlyTheirPresentSlots) {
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
