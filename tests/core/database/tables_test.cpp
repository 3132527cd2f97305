/*
 * Compares the table specs and the row types built on them with expectations written by hand.
 * tableCases() holds what each TableSpec must report, and two tests walk it beside the live specs;
 * the others check the generated SQL, the conversion to and from JSON, the insert forms and the
 * masking of password hashes. sampleRow() fills rows from a table's own column list and feeds the
 * JSON and masking tests. No database is opened: the tests work on specs, rows and column maps in
 * memory.
 */
#include "core/database/schema.h"
#include "core/database/tables.h"
#include "core/utils/app_error.h"

#include <gtest/gtest.h>

#include <functional>

// Readable QString values in failure messages.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace nidora::db {
namespace {

// Expected facts about one table, kept apart from the specs they are compared with. The table
// member is a function pointer, so the list can be built without calling any accessor.
struct TableCase {
    const TableSpec& (*table)();
    const char* sqlName;
    // Catches columns that no other member mentions, such as nullable ones without a default. For
    // nurseries the 4 required fields and 1 default leave 2 of the 7 columns: legacyId and
    // deletedAt.
    size_t columnCount;
    const char* primaryKey;
    std::vector<QString> required;    // fields reported missing by an insert without them
    std::vector<QString> defaults;    // "field=literal", in column order
    std::vector<QString> constraints; // "field: constraint" apart from the truth-value CHECKs
};

// refs("childId", "children") gives "childId: REFERENCES children (id)", the form in which the
// column test joins field name and constraint.
QString refs(const char* field, const char* table) {
    return QStringLiteral("%1: REFERENCES %2 (id)").arg(QLatin1String(field), QLatin1String(table));
}

// In creation order.
const std::vector<TableCase>& tableCases() {
    // Position matters: entry i is compared with allSchemaTables()[i]. A table stands after those
    // it references, as child_reasons does after children and enrollment_reasons, so a new entry
    // goes in at the place its table is created. The list is built on the first call and lives
    // until the program ends.
    static const std::vector<TableCase> cases{
        {&Nursery::table, "nurseries", 7, "id", {"id", "name", "createdAt", "updatedAt"}, {"address=''"}, {}},
        {&EnrollmentReason::table,
         "enrollment_reasons",
         7,
         "id",
         {"id", "title", "createdAt", "updatedAt"},
         {"sortOrder=0"},
         {}},
        {&Street::table,
         "streets",
         8,
         "id",
         {"id"},
         {"postalCode=''", "city=''", "streetName=''", "streetType=''", "district=''", "fullName=''"},
         {}},
        {&FeeExemptionReason::table,
         "fee_exemption_reasons",
         7,
         "id",
         {"id", "category", "title", "createdAt", "updatedAt"},
         {"sortOrder=0"},
         {}},
        {&ChildrenData::table,
         "children",
         29,
         "id",
         {"id", "fullName", "createdAt", "updatedAt"},
         {"citizenship='magyar'"},
         {}},
        {&LegalGuardian::table,
         "legal_guardians",
         28,
         "id",
         {"id", "childId", "fullName", "createdAt", "updatedAt"},
         {"actsInAgreement=0"},
         {refs("childId", "children")}},
        {&Enrollment::table,
         "enrollments",
         11,
         "id",
         {"id", "childId", "createdAt", "updatedAt"},
         {},
         {refs("childId", "children"), refs("choice1NurseryId", "nurseries"), refs("choice2NurseryId", "nurseries"),
          refs("choice3NurseryId", "nurseries"), refs("assignedNurseryId", "nurseries")}},
        {&ChildReason::table,
         "child_reasons",
         4,
         "id",
         {"id", "childId", "reasonId", "createdAt"},
         {},
         {refs("childId", "children"), refs("reasonId", "enrollment_reasons")}},
        {&FeeRecord::table,
         "fee_records",
         11,
         "id",
         {"id", "childId", "createdAt", "updatedAt"},
         {"mealFeeNet=0", "careFee=0"},
         {refs("childId", "children")}},
        {&AppSetting::table, "app_settings", 3, "key", {"key", "value", "updatedAt"}, {}, {}},
        {&User::table,
         "users",
         10,
         "id",
         {"id", "username", "fullName", "role", "passwordHash", "createdAt", "updatedAt"},
         {"isActive=1", "mustChangePassword=0"},
         {"username: UNIQUE"}},
        {&AuditLog::table,
         "audit_logs",
         11,
         "id",
         {"id", "timestamp", "username", "userRole", "action", "entityType"},
         {"userFullName=''", "entityLabel=''", "details=''"},
         {}},
        {&GroupJournal::table,
         "group_journals",
         25,
         "id",
         {"id", "groupName", "academicYear", "createdAt", "updatedAt"},
         {"isMiniNursery=0", "educator1Name=''", "educator2Name=''", "nannyName=''", "directorName=''",
          "openedPlace=''", "closedPlace=''", "startupParticipants=''", "startupAgeTraits=''", "startupEnvironment=''",
          "startupAdaptationPlan=''", "startupHomeVisitPlan=''", "closingSummary=''"},
         {refs("nurseryId", "nurseries")}},
        {&GroupJournalChildrenData::table,
         "group_journal_children",
         19,
         "id",
         {"id", "journalId", "childId", "createdAt", "updatedAt"},
         {"educatorSlot=1", "orderNumber=1", "nickname=''", "symbol=''", "adaptationMode=''", "terminationReason=''",
          "allergiesDiet=''", "specialCodesJson='[]'", "specialNotes=''"},
         {refs("journalId", "group_journals"), refs("childId", "children")}},
        {&CareOrderVersion::table,
         "care_order_versions",
         10,
         "id",
         {"id", "journalId", "effectiveDate", "createdAt", "updatedAt"},
         {"educatorSlot=1", "educatorName=''", "changeReason=''", "itemsJson='[]'"},
         {refs("journalId", "group_journals")}},
        {&GroupSchedule::table,
         "group_schedules",
         12,
         "id",
         {"id", "journalId", "createdAt", "updatedAt"},
         {"season='őszi'", "yearLabel=''", "monthsLabel=''", "isInfantTemplate=0", "childName=''", "rowsJson='[]'"},
         {refs("journalId", "group_journals"), refs("childId", "children")}},
        {&DailyJournalSheet::table,
         "daily_journal_sheets",
         16,
         "id",
         {"id", "journalId", "entryDate", "createdAt", "updatedAt"},
         {"educatorSlot=1", "educatorName=''", "isSubstitute=0", "workHoursFrom='07:00'", "workHoursTo='15:00'",
          "outdoorMinutes=''", "activityPrep=''", "activityInitiatives=''", "activityOther=''"},
         {refs("journalId", "group_journals")}},
        {&DailyChildEntry::table,
         "daily_child_entries",
         12,
         "id",
         {"id", "sheetId", "childId", "updatedAt"},
         {"isPresent=1", "observations=''", "stoolCode=''", "stoolNote=''", "absenceReason=''", "mealCancelled=0",
          "mealCancelNote=''", "parentNotes=''"},
         {refs("sheetId", "daily_journal_sheets"), refs("childId", "children")}},
        {&GroupPeriodicRecord::table,
         "group_periodic_records",
         12,
         "id",
         {"id", "journalId", "sectionType", "recordDate", "createdAt", "updatedAt"},
         {"category=''", "titleOrParticipants=''", "topicsOrDescription=''", "tasksOrNotes=''", "responsible=''"},
         {refs("journalId", "group_journals")}},
    };
    return cases;
}

TEST(Tables, SchemaListsEveryTableOnceInCreationOrder) {
    const auto& tables = allSchemaTables();
    // A different count ends the test here, because the loop runs over tables and indexes
    // tableCases() with the same i.
    ASSERT_EQ(tables.size(), tableCases().size());
    for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(tables[i]->sqlName(), QLatin1String(tableCases()[i].sqlName)) << i;
}

TEST(Tables, ColumnsRequiredColumnsDefaultsAndConstraints) {
    for (const auto& tc : tableCases()) {
        SCOPED_TRACE(tc.sqlName);
        const TableSpec& t = tc.table();
        EXPECT_EQ(t.sqlName(), QLatin1String(tc.sqlName));
        // An ASSERT leaves the whole test, so a wrong count here also hides the results of the
        // tables after this one.
        ASSERT_EQ(t.columns().size(), tc.columnCount);
        EXPECT_EQ(t.primaryKey().sqlName, QLatin1String(tc.primaryKey));

        std::vector<QString> defaults, constraints;
        for (const auto& c : t.columns()) {
            // Field names must match their column names: legacy_id goes with legacyId.
            EXPECT_EQ(c.fieldName, camelCase(c.sqlName));
            // The literal shows the value as SQL writes it, with text quoted and numbers bare:
            // citizenship='magyar', isActive=1.
            if (c.defaultValue) defaults.push_back(c.fieldName + QLatin1Char('=') + sqlLiteral(*c.defaultValue));
            // A truth-value column must be NOT NULL with exactly this CHECK, so it is tested here
            // and kept out of the constraint list. For is_active the text is CHECK ("is_active" IN
            // (0, 1)).
            if (c.kind == ColumnKind::Boolean) {
                EXPECT_FALSE(c.nullable) << c.sqlName.toStdString();
                EXPECT_EQ(c.constraint, QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(c.sqlName));
            } else if (!c.constraint.isEmpty()) {
                constraints.push_back(c.fieldName + QStringLiteral(": ") + c.constraint);
            }
        }
        EXPECT_EQ(defaults, tc.defaults);
        EXPECT_EQ(constraints, tc.constraints);

        std::vector<QString> missing;
        // An insert with no columns at all makes validateIntegrity() report each field it cannot
        // do without; fields that are nullable or have a default are not among them, as address in
        // nurseries.
        for (const auto& f : t.validateIntegrity({}, true)) {
            EXPECT_EQ(f.reason, QStringLiteral("hiányzik"));
            missing.push_back(f.field);
        }
        EXPECT_EQ(missing, tc.required);
        // For an update, absent means unchanged, so the same empty map has nothing missing.
        EXPECT_TRUE(t.validateIntegrity({}, false).empty());
    }
}

TEST(Tables, CreateTableStatements) {
    // These four tables cover text and number defaults, UNIQUE, CHECK, REFERENCES and a primary
    // key not named id. The whole text is compared, so the order within a column counts too: type,
    // NULL or NOT NULL, default, then constraint.
    const struct {
        const TableSpec& table;
        const char* sql;
    } cases[] = {
        {Nursery::table(), R"(CREATE TABLE IF NOT EXISTS "nurseries" ("id" TEXT NOT NULL, "legacy_id" INTEGER NULL, )"
                           R"("name" TEXT NOT NULL, "address" TEXT NOT NULL DEFAULT '', "created_at" TEXT NOT NULL, )"
                           R"("updated_at" TEXT NOT NULL, "deleted_at" TEXT NULL, PRIMARY KEY ("id"));)"},
        {User::table(),
         R"(CREATE TABLE IF NOT EXISTS "users" ("id" TEXT NOT NULL, "username" TEXT NOT NULL UNIQUE, )"
         R"("full_name" TEXT NOT NULL, "role" TEXT NOT NULL, "password_hash" TEXT NOT NULL, )"
         R"("is_active" INTEGER NOT NULL DEFAULT 1 CHECK ("is_active" IN (0, 1)), )"
         R"("must_change_password" INTEGER NOT NULL DEFAULT 0 CHECK ("must_change_password" IN (0, 1)), )"
         R"("last_login_at" TEXT NULL, "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"));)"},
        {ChildReason::table(),
         R"(CREATE TABLE IF NOT EXISTS "child_reasons" ("id" TEXT NOT NULL, )"
         R"("child_id" TEXT NOT NULL REFERENCES children (id), )"
         R"("reason_id" TEXT NOT NULL REFERENCES enrollment_reasons (id), "created_at" TEXT NOT NULL, )"
         R"(PRIMARY KEY ("id"));)"},
        {AppSetting::table(),
         R"(CREATE TABLE IF NOT EXISTS "app_settings" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, )"
         R"("updated_at" TEXT NOT NULL, PRIMARY KEY ("key"));)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table.createTableSql(), QString::fromUtf8(c.sql));
}

// A row with every field set to a distinct value (or, with `nulls`, every nullable field null).
template <class Row>
Row sampleRow(bool nulls = false) {
    // Values are made from the table's own column list, so a new column is filled without a change
    // here. The index goes into the value, so two swapped text or integer columns show up: in
    // Nursery, name is column 2 and gets "ő-2".
    SqlValues values;
    const auto& cols = Row::table().columns();
    // Integers start at 5,000,000,000, above the unsigned 32-bit limit of 4,294,967,295, so a
    // narrowing on the way would change them. Truth values can only take the parity of the index:
    // in User, isActive at 5 gets 1 and mustChangePassword at 6 gets 0.
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        if (nulls && c.nullable)
            values.emplace_back();
        else if (c.kind == ColumnKind::Text)
            values.emplace_back(QStringLiteral("ő-%1").arg(i));
        else if (c.kind == ColumnKind::Integer)
            values.emplace_back(qint64(5'000'000'000) + qint64(i));
        else
            values.emplace_back(qint64(i % 2));
    }
    // fromValues() takes one value per column in declaration order, and values() must return the
    // same list; the callers build on this.
    Row r = Row::fromValues(values);
    EXPECT_EQ(r.values(), values);
    return r;
}

template <class Row>
void expectJsonRoundTrip() {
    SCOPED_TRACE(Row::table().rowTypeName().toStdString());
    for (bool nulls : {false, true}) {
        const Row row = sampleRow<Row>(nulls);
        const Json j = row.toJson();
        // Null fields must be written as keys too, or the second round has fewer keys than
        // columns. A failed ASSERT leaves only this function, so the other row types are still
        // tested.
        ASSERT_EQ(j.size(), Row::table().columns().size());
        // The object keeps column order. Sorted keys would put Nursery's address before id.
        EXPECT_EQ(j.begin().key(), Row::table().columns().front().fieldName.toStdString());
        const Row back = Row::fromJson(j);
        EXPECT_EQ(back, row);
        EXPECT_EQ(back.hash(), row.hash());
    }
}

// ChildReason and AppSetting are never read from JSON, so they are left out here.
TEST(Tables, JsonRoundTripOfEveryRowRecord) {
    expectJsonRoundTrip<Nursery>();
    expectJsonRoundTrip<EnrollmentReason>();
    expectJsonRoundTrip<Street>();
    expectJsonRoundTrip<FeeExemptionReason>();
    expectJsonRoundTrip<ChildrenData>();
    expectJsonRoundTrip<LegalGuardian>();
    expectJsonRoundTrip<Enrollment>();
    expectJsonRoundTrip<FeeRecord>();
    expectJsonRoundTrip<User>();
    expectJsonRoundTrip<AuditLog>();
    expectJsonRoundTrip<GroupJournal>();
    expectJsonRoundTrip<GroupJournalChildrenData>();
    expectJsonRoundTrip<CareOrderVersion>();
    expectJsonRoundTrip<GroupSchedule>();
    expectJsonRoundTrip<DailyJournalSheet>();
    expectJsonRoundTrip<DailyChildEntry>();
    expectJsonRoundTrip<GroupPeriodicRecord>();
}

TEST(Tables, FromJsonIsStrictAboutTypesAndRequiredKeys) {
    using Patch = std::function<void(Json&)>;
    const auto set = [](const char* key, Json v) -> Patch { return [=](Json& j) { j[key] = v; }; };
    const auto drop = [](const char* key) -> Patch { return [=](Json& j) { j.erase(key); }; };
    // Apart from the last case, base() gives the JSON of a complete row that is valid as it
    // stands, so the patch alone decides the outcome. Defaults in the SQL schema do not help: a
    // field such as citizenship must be in the JSON. Where a case is accepted, read may check the
    // value too.
    const struct {
        const char* name;
        std::function<void(const Json&)> read;
        std::function<Json()> base;
        Patch patch;
        bool accepted;
    } cases[] = {
        {"sortOrder as a numeric string", [](const Json& j) { EnrollmentReason::fromJson(j); },
         [] { return sampleRow<EnrollmentReason>().toJson(); }, set("sortOrder", "3"), false},
        {"sortOrder with a fraction", [](const Json& j) { EnrollmentReason::fromJson(j); },
         [] { return sampleRow<EnrollmentReason>().toJson(); }, set("sortOrder", 3.5), false},
        {"sortOrder as an integer", [](const Json& j) { EXPECT_EQ(EnrollmentReason::fromJson(j).sortOrder, 3); },
         [] { return sampleRow<EnrollmentReason>().toJson(); }, set("sortOrder", 3), true},
        {"isActive as 1", [](const Json& j) { User::fromJson(j); }, [] { return sampleRow<User>().toJson(); },
         set("isActive", 1), false},
        {"isActive as true", [](const Json& j) { EXPECT_TRUE(User::fromJson(j).isActive); },
         [] { return sampleRow<User>().toJson(); }, set("isActive", true), true},
        {"passwordHash missing", [](const Json& j) { User::fromJson(j); }, [] { return sampleRow<User>().toJson(); },
         drop("passwordHash"), false},
        {"passwordHash empty", [](const Json& j) { User::fromJson(j); }, [] { return sampleRow<User>().toJson(); },
         set("passwordHash", ""), true},
        {"name missing", [](const Json& j) { Nursery::fromJson(j); }, [] { return sampleRow<Nursery>().toJson(); },
         drop("name"), false},
        {"legacyId and deletedAt missing",
         [](const Json& j) {
             // Nullable fields may be absent from the JSON; they come back as empty optionals.
             const Nursery n = Nursery::fromJson(j);
             EXPECT_FALSE(n.legacyId);
             EXPECT_FALSE(n.deletedAt);
         },
         [] { return sampleRow<Nursery>().toJson(); },
         [](Json& j) {
             j.erase("legacyId");
             j.erase("deletedAt");
         },
         true},
        {"citizenship missing despite its default", [](const Json& j) { ChildrenData::fromJson(j); },
         [] { return sampleRow<ChildrenData>().toJson(); }, drop("citizenship"), false},
        {"actsInAgreement missing despite its default", [](const Json& j) { LegalGuardian::fromJson(j); },
         [] { return sampleRow<LegalGuardian>().toJson(); }, drop("actsInAgreement"), false},
        {"mealFeeNet null", [](const Json& j) { FeeRecord::fromJson(j); },
         [] { return sampleRow<FeeRecord>().toJson(); }, set("mealFeeNet", nullptr), false},
        {"educatorSlot missing", [](const Json& j) { DailyJournalSheet::fromJson(j); },
         [] { return sampleRow<DailyJournalSheet>().toJson(); }, drop("educatorSlot"), false},
        {"category missing", [](const Json& j) { FeeExemptionReason::fromJson(j); },
         [] { return sampleRow<FeeExemptionReason>().toJson(); }, drop("category"), false},
        {"not an object", [](const Json& j) { Street::fromJson(j); }, [] { return Json::array(); }, [](Json&) {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = c.base();
        c.patch(j);
        // A refusal must arrive as AppError; an unrelated exception type fails the case.
        if (c.accepted)
            EXPECT_NO_THROW(c.read(j));
        else
            EXPECT_THROW(c.read(j), AppError);
    }
}

TEST(Tables, ToJsonKeepsNullKeys) {
    const Json j = sampleRow<GroupSchedule>(true).toJson();
    // Presence is asserted before the lookup, since j is const and operator[] cannot add a missing
    // key.
    ASSERT_TRUE(j.contains("deletedAt"));
    EXPECT_TRUE(j["deletedAt"].is_null());
    ASSERT_TRUE(j.contains("childId"));
    EXPECT_TRUE(j["childId"].is_null());
    // sampleRow() supplies this field as the integer 0 or 1; JSON must still carry it as true or
    // false. The nulls flag leaves it alone because the column is NOT NULL.
    EXPECT_TRUE(j["isInfantTemplate"].is_boolean());
}

// Each insert form must make exactly the required columns present, each with its own argument.
TEST(Tables, InsertFormsSetExactlyTheRequiredColumns) {
    // The insert forms below are filled with texts throughout, so two swapped parameters would
    // still compile; distinct values a0, a1 and so on reveal it.
    const auto a = [](int i) { return QStringLiteral("a%1").arg(i); };
    const struct {
        const TableSpec& table;
        ColumnMap columns;
    } cases[] = {
        {Nursery::table(), NurseriesCompanion::insert(a(0), a(1), a(2), a(3)).toColumns()},
        {FeeExemptionReason::table(), FeeExemptionReasonsCompanion::insert(a(0), a(1), a(2), a(3), a(4)).toColumns()},
        {ChildrenData::table(), ChildrenCompanion::insert(a(0), a(1), a(2), a(3)).toColumns()},
        {Enrollment::table(), EnrollmentsCompanion::insert(a(0), a(1), a(2), a(3)).toColumns()},
        {AppSetting::table(), AppSettingsCompanion::insert(a(0), a(1), a(2)).toColumns()},
        {User::table(), UsersCompanion::insert(a(0), a(1), a(2), a(3), a(4), a(5), a(6)).toColumns()},
        {AuditLog::table(), AuditLogsCompanion::insert(a(0), a(1), a(2), a(3), a(4), a(5)).toColumns()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.sqlName().toStdString());
        std::vector<QString> present;
        for (size_t i = 0; i < c.columns.size(); ++i) {
            // The first of each pair is the position of a column in the table, the second its
            // value.
            present.push_back(c.table.columns()[size_t(c.columns[i].first)].fieldName);
            // The i-th column present must hold the i-th argument, so parameters follow column
            // order. In User, a(5) belongs to createdAt, which is column 8: the three columns
            // before it have a default or are nullable.
            EXPECT_EQ(c.columns[i].second, SqlValue(a(int(i))));
        }
        std::vector<QString> required;
        for (const auto& col : c.table.columns())
            if (col.requiredOnInsert()) required.push_back(col.fieldName);
        EXPECT_EQ(present, required);
        EXPECT_TRUE(c.table.validateIntegrity(c.columns, true).empty());
    }
}

TEST(Tables, PasswordHashNeverAppearsInTextsOrErrors) {
    const QString hash = QStringLiteral("pbkdf2-sha256$310000$c2FsdA$titkos-hash");
    User user = sampleRow<User>();
    user.passwordHash = hash;
    // Fields that are not assigned stay absent, whereas the null given to fullName is present and
    // makes checkIntegrity() fail while the hash is in the same update.
    UsersCompanion update;
    update.passwordHash = hash;
    update.fullName = std::nullopt; // NOT NULL: the update is refused

    // The order is used below: 0 is the row, 1 the companion, 2 the integrity error and 3 the JSON
    // error.
    std::vector<QString> texts{user.toString(), update.toString()};
    try {
        User::table().checkIntegrity(update.toColumns(), false, [&] { return update.toString(); });
        ADD_FAILURE() << "integrity check passed";
    } catch (const AppError& e) {
        texts.push_back(e.message());
    }
    Json bad = user.toJson();
    // An integer is refused for a truth value, so fromJson() fails while the object still holds
    // the hash.
    bad["isActive"] = 1;
    try {
        User::fromJson(bad);
        ADD_FAILURE() << "fromJson accepted isActive 1";
    } catch (const AppError& e) {
        texts.push_back(e.message());
    }
    // Four texts prove that both refusals happened, and the indexes below depend on it.
    ASSERT_EQ(texts.size(), 4u);
    for (const auto& t : texts) EXPECT_FALSE(t.contains(hash)) << t.toStdString();
    // The texts still name the field, so the mask is not hiding the whole row.
    EXPECT_TRUE(texts[0].contains(QLatin1String("passwordHash: ***")));
    EXPECT_TRUE(texts[2].contains(QLatin1String("fullName")));
}

} // namespace
} // namespace nidora::db
