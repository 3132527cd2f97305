#pragma once

#include "core/auth/authenticated_user.h"
#include "core/database/tables.h"
#include "core/repositories/nidora_repository.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace nidora {

// How records look inside the LAN protocol's JSON bodies. Whole rows travel in their own JSON
// form; partial rows carry exactly their present slots; read models carry every key.
// Readers throw AppError (a type error) and never return a partly read value.
namespace network_serializers {

db::Json childrenCompanionToJson(const db::ChildrenCompanion& c);
db::Json guardianCompanionToJson(const db::LegalGuardiansCompanion& c);
db::Json enrollmentCompanionToJson(const db::EnrollmentsCompanion& c);
db::Json feeRecordCompanionToJson(const db::FeeRecordsCompanion& c);
db::Json feeExemptionCompanionToJson(const db::FeeExemptionReasonsCompanion& c);
db::Json enrollmentReasonCompanionToJson(const db::EnrollmentReasonsCompanion& c);
db::Json nurseryCompanionToJson(const db::NurseriesCompanion& c);

db::ChildrenCompanion childrenCompanionFromJson(const db::Json& json);
db::LegalGuardiansCompanion guardianCompanionFromJson(const db::Json& json);
db::EnrollmentsCompanion enrollmentCompanionFromJson(const db::Json& json);
db::FeeRecordsCompanion feeRecordCompanionFromJson(const db::Json& json);
db::FeeExemptionReasonsCompanion feeExemptionCompanionFromJson(const db::Json& json);
db::EnrollmentReasonsCompanion enrollmentReasonCompanionFromJson(const db::Json& json);
db::NurseriesCompanion nurseryCompanionFromJson(const db::Json& json);

db::Json childSummaryToJson(const ChildSummary& s);
db::Json childAggregateToJson(const ChildAggregate& a);
db::Json enrollmentBookEntryToJson(const EnrollmentBookEntry& e);
db::Json authenticatedUserToJson(const AuthenticatedUser& u);

ChildSummary childSummaryFromJson(const db::Json& json);
ChildAggregate childAggregateFromJson(const db::Json& json);
EnrollmentBookEntry enrollmentBookEntryFromJson(const db::Json& json);
// Lenient: missing texts read as "", a missing or unknown role as viewer.
AuthenticatedUser authenticatedUserFromJson(const db::Json& json);

// Long list replies written straight to text, without a JSON tree per row; the same bytes as
// dumping the arrays of the writers above.
QByteArray childSummariesToJsonText(const std::vector<ChildSummary>& list);
QByteArray enrollmentBookToJsonText(const std::vector<EnrollmentBookEntry>& list);
template <class Row>
QByteArray rowsToJsonText(const std::vector<Row>& rows);

// What a list reply's text turned out to be.
enum class ListTextShape { Array, NotArray, NotJson };
// Reads a list reply as childSummaryFromJson reads each object of the array (other elements are
// skipped), straight from the text without building a JSON tree. The first element the tree
// reader would refuse throws its AppError, but only once the whole text is known to be JSON.
ListTextShape childSummariesFromJsonText(const QByteArray& text, std::vector<ChildSummary>& out);

// Appends a row's JSON object (its own form) to `out`.
void appendRowJson(std::string& out, const db::TableSpec& table, const db::SqlValues& values);
void appendJsonString(std::string& out, const QString& text);

template <class Row>
QByteArray rowsToJsonText(const std::vector<Row>& rows) {
    std::string out;
    out.reserve(rows.size() * 256 + 2);
    out.push_back('[');
    bool first = true;
    for (const Row& r : rows) {
        if (!first) out.push_back(',');
        first = false;
        appendRowJson(out, Row::table(), r.values());
    }
    out.push_back(']');
    return QByteArray::fromStdString(out);
}

} // namespace network_serializers
} // namespace nidora
