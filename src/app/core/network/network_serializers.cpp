#include "core/network/network_serializers.h"

#include "core/utils/app_error.h"

#include <cmath>
#include <limits>

namespace nidora::network_serializers {

namespace {

using db::ColumnKind;
using db::Json;

[[noreturn]] void typeError(const char* key) {
    throw AppError(QStringLiteral("Hibás adat: a(z) „%1” mező típusa nem megfelelő.").arg(QLatin1String(key)));
}

QString jsonToQString(const Json& v) {
    const auto& s = v.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The slot readers: a missing key leaves the slot absent.
template <ColumnKind K, bool IsNullable>
void readSlot(const Json& json, const char* key, db::Column<typename db::KindType<K>::type>& slot) {
    const auto it = json.find(key);
    if (it == json.end()) return;
    const Json& v = *it;
    if constexpr (K == ColumnKind::Boolean) {
        slot = v.is_boolean() && v.get<bool>();
    } else if constexpr (K == ColumnKind::Integer) {
        if (v.is_null()) {
            if (!IsNullable) typeError(key);
            slot = db::Column<qint64>::null();
        } else if (v.is_number_integer()) {
            if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
                typeError(key);
            slot = v.get<qint64>();
        } else if (v.is_number_float()) {
            const double t = std::trunc(v.get<double>());
            if (!std::isfinite(t) || std::fabs(t) > 9.0e18) typeError(key);
            slot = qint64(t);
        } else {
            typeError(key);
        }
    } else {
        if (v.is_null()) {
            if (!IsNullable) typeError(key);
            slot = db::Column<QString>::null();
        } else if (v.is_string()) {
            slot = jsonToQString(v);
        } else {
            typeError(key);
        }
    }
}

template <class T>
void writeSlot(Json& out, const char* key, const db::Column<T>& slot) {
    if (slot.isAbsent()) return;
    if (slot.isNull()) {
        out[key] = nullptr;
        return;
    }
    if constexpr (std::is_same_v<T, QString>)
        out[key] = slot.value().toStdString();
    else
        out[key] = slot.value();
}

#define NIDORA_WIRE_READ(field, sql, kind, nul, def, ext)                                                              \
    readSlot<::nidora::db::ColumnKind::kind, ::nidora::db::nul>(json, #field, c.field);
#define NIDORA_WIRE_WRITE(field, sql, kind, nul, def, ext) writeSlot(out, #field, c.field);

template <class Row>
Row readRow(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_object()) typeError(key);
    return Row::fromJson(*it);
}

std::optional<QString> optionalText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) typeError(key);
    return jsonToQString(*it);
}

QString textForm(const Json& v) {
    return v.is_string() ? jsonToQString(v) : QString::fromStdString(v.dump());
}

QStringList textList(const Json& json, const char* key) {
    QStringList out;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return out;
    if (!it->is_array()) typeError(key);
    for (const Json& v : *it) out << textForm(v);
    return out;
}

template <class Row>
std::vector<Row> strictRows(const Json& json, const char* key) {
    std::vector<Row> out;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return out;
    if (!it->is_array()) typeError(key);
    for (const Json& v : *it) {
        if (!v.is_object()) typeError(key);
        out.push_back(Row::fromJson(v));
    }
    return out;
}

Json textOrNull(const std::optional<QString>& v) {
    if (!v) return nullptr;
    return v->toStdString();
}

template <class Row>
Json rowArray(const std::vector<Row>& rows) {
    Json a = Json::array();
    for (const Row& r : rows) a.push_back(r.toJson());
    return a;
}

Json stringArray(const QStringList& list) {
    Json a = Json::array();
    for (const QString& s : list) a.push_back(s.toStdString());
    return a;
}

void appendOptionalString(std::string& out, const std::optional<QString>& v) {
    if (v)
        appendJsonString(out, *v);
    else
        out += "null";
}

} // namespace

db::Json childrenCompanionToJson(const db::ChildrenCompanion& c) {
    Json out = Json::object();
    NIDORA_CHILDREN_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}
db::Json guardianCompanionToJson(const db::LegalGuardiansCompanion& c) {
    Json out = Json::object();
    NIDORA_LEGAL_GUARDIANS_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}
db::Json enrollmentCompanionToJson(const db::EnrollmentsCompanion& c) {
    Json out = Json::object();
    NIDORA_ENROLLMENTS_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}
db::Json feeRecordCompanionToJson(const db::FeeRecordsCompanion& c) {
    Json out = Json::object();
    NIDORA_FEE_RECORDS_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}
db::Json feeExemptionCompanionToJson(const db::FeeExemptionReasonsCompanion& c) {
    Json out = Json::object();
    NIDORA_FEE_EXEMPTION_REASONS_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}
db::Json enrollmentReasonCompanionToJson(const db::EnrollmentReasonsCompanion& c) {
    Json out = Json::object();
    NIDORA_ENROLLMENT_REASONS_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}
db::Json nurseryCompanionToJson(const db::NurseriesCompanion& c) {
    Json out = Json::object();
    NIDORA_NURSERIES_COLUMNS(NIDORA_WIRE_WRITE)
    return out;
}

#define NIDORA_WIRE_READER(Name, Companion, COLUMNS)                                                                   \
    db::Companion Name(const db::Json& json) {                                                                         \
        if (!json.is_object()) throw AppError(QStringLiteral("Hibás adat: a rekord nem JSON objektum."));              \
        db::Companion c;                                                                                               \
        COLUMNS(NIDORA_WIRE_READ)                                                                                      \
        return c;                                                                                                      \
    }

NIDORA_WIRE_READER(childrenCompanionFromJson, ChildrenCompanion, NIDORA_CHILDREN_COLUMNS)
NIDORA_WIRE_READER(guardianCompanionFromJson, LegalGuardiansCompanion, NIDORA_LEGAL_GUARDIANS_COLUMNS)
NIDORA_WIRE_READER(enrollmentCompanionFromJson, EnrollmentsCompanion, NIDORA_ENROLLMENTS_COLUMNS)
NIDORA_WIRE_READER(feeRecordCompanionFromJson, FeeRecordsCompanion, NIDORA_FEE_RECORDS_COLUMNS)
NIDORA_WIRE_READER(feeExemptionCompanionFromJson, FeeExemptionReasonsCompanion, NIDORA_FEE_EXEMPTION_REASONS_COLUMNS)
NIDORA_WIRE_READER(enrollmentReasonCompanionFromJson, EnrollmentReasonsCompanion, NIDORA_ENROLLMENT_REASONS_COLUMNS)
NIDORA_WIRE_READER(nurseryCompanionFromJson, NurseriesCompanion, NIDORA_NURSERIES_COLUMNS)

db::Json childSummaryToJson(const ChildSummary& s) {
    Json j = Json::object();
    j["child"] = s.child.toJson();
    j["assignedNurseryName"] = textOrNull(s.assignedNurseryName);
    j["plannedStartDate"] = textOrNull(s.plannedStartDate);
    j["plannedEndDate"] = textOrNull(s.plannedEndDate);
    j["guardianNames"] = stringArray(s.guardianNames);
    return j;
}

db::Json childAggregateToJson(const ChildAggregate& a) {
    Json j = Json::object();
    j["child"] = a.child.toJson();
    j["guardians"] = rowArray(a.guardians);
    j["enrollment"] = a.enrollment ? a.enrollment->toJson() : Json(nullptr);
    j["reasonIds"] = stringArray(a.reasonIds);
    j["feeRecords"] = rowArray(a.feeRecords);
    return j;
}

db::Json enrollmentBookEntryToJson(const EnrollmentBookEntry& e) {
    Json j = Json::object();
    j["child"] = e.child.toJson();
    j["guardians"] = rowArray(e.guardians);
    j["assignedNurseryId"] = textOrNull(e.assignedNurseryId);
    j["assignedNurseryName"] = textOrNull(e.assignedNurseryName);
    j["admissionDate"] = textOrNull(e.admissionDate);
    j["departureDate"] = textOrNull(e.departureDate);
    return j;
}

db::Json authenticatedUserToJson(const AuthenticatedUser& u) {
    return u.toJson();
}

ChildSummary childSummaryFromJson(const db::Json& json) {
    if (!json.is_object()) typeError("child");
    ChildSummary s;
    s.child = readRow<db::ChildrenData>(json, "child");
    s.assignedNurseryName = optionalText(json, "assignedNurseryName");
    s.plannedStartDate = optionalText(json, "plannedStartDate");
    s.plannedEndDate = optionalText(json, "plannedEndDate");
    s.guardianNames = textList(json, "guardianNames");
    return s;
}

ChildAggregate childAggregateFromJson(const db::Json& json) {
    if (!json.is_object()) typeError("child");
    ChildAggregate a;
    a.child = readRow<db::ChildrenData>(json, "child");
    a.guardians = strictRows<db::LegalGuardian>(json, "guardians");
    const auto e = json.find("enrollment");
    if (e != json.end() && !e->is_null()) {
        if (!e->is_object()) typeError("enrollment");
        a.enrollment = db::Enrollment::fromJson(*e);
    }
    a.reasonIds = textList(json, "reasonIds");
    a.feeRecords = strictRows<db::FeeRecord>(json, "feeRecords");
    return a;
}

EnrollmentBookEntry enrollmentBookEntryFromJson(const db::Json& json) {
    if (!json.is_object()) typeError("child");
    EnrollmentBookEntry e;
    e.child = readRow<db::ChildrenData>(json, "child");
    e.guardians = strictRows<db::LegalGuardian>(json, "guardians");
    e.assignedNurseryId = optionalText(json, "assignedNurseryId");
    e.assignedNurseryName = optionalText(json, "assignedNurseryName");
    e.admissionDate = optionalText(json, "admissionDate");
    e.departureDate = optionalText(json, "departureDate");
    return e;
}

AuthenticatedUser authenticatedUserFromJson(const db::Json& json) {
    AuthenticatedUser u;
    if (!json.is_object()) return u;
    const auto text = [&json](const char* key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::nullopt;
        return textForm(*it);
    };
    u.id = text("id").value_or(QString());
    u.username = text("username").value_or(QString());
    u.fullName = text("fullName").value_or(QString());
    u.role = UserRole::fromCode(text("role").value_or(QStringLiteral("viewer")));
    const auto flag = json.find("mustChangePassword");
    u.mustChangePassword = flag != json.end() && flag->is_boolean() && flag->get<bool>();
    return u;
}

void appendJsonString(std::string& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.push_back('"');
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

void appendRowJson(std::string& out, const db::TableSpec& table, const db::SqlValues& values) {
    out.push_back('{');
    const auto& columns = table.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('"');
        out += columns[i].jsonKey; // camelCase ASCII names
        out += "\":";
        const db::SqlValue& v = values[i];
        if (db::isNull(v))
            out += "null";
        else if (columns[i].kind == ColumnKind::Text)
            appendJsonString(out, std::get<QString>(v));
        else if (columns[i].kind == ColumnKind::Boolean)
            out += std::get<qint64>(v) ? "true" : "false";
        else
            out += std::to_string(std::get<qint64>(v));
    }
    out.push_back('}');
}

namespace {
template <class Row>
void appendRows(std::string& out, const std::vector<Row>& rows) {
    out.push_back('[');
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out.push_back(',');
        appendRowJson(out, Row::table(), rows[i].values());
    }
    out.push_back(']');
}
} // namespace

QByteArray childSummariesToJsonText(const std::vector<ChildSummary>& list) {
    std::string out;
    out.reserve(list.size() * 900 + 2);
    out.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
        const ChildSummary& s = list[i];
        if (i) out.push_back(',');
        out += "{\"child\":";
        appendRowJson(out, db::ChildrenData::table(), s.child.values());
        out += ",\"assignedNurseryName\":";
        appendOptionalString(out, s.assignedNurseryName);
        out += ",\"plannedStartDate\":";
        appendOptionalString(out, s.plannedStartDate);
        out += ",\"plannedEndDate\":";
        appendOptionalString(out, s.plannedEndDate);
        out += ",\"guardianNames\":[";
        for (qsizetype g = 0; g < s.guardianNames.size(); ++g) {
            if (g) out.push_back(',');
            appendJsonString(out, s.guardianNames[g]);
        }
        out += "]}";
    }
    out.push_back(']');
    return QByteArray::fromStdString(out);
}

QByteArray enrollmentBookToJsonText(const std::vector<EnrollmentBookEntry>& list) {
    std::string out;
    out.reserve(list.size() * 1500 + 2);
    out.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
        const EnrollmentBookEntry& e = list[i];
        if (i) out.push_back(',');
        out += "{\"child\":";
        appendRowJson(out, db::ChildrenData::table(), e.child.values());
        out += ",\"guardians\":";
        appendRows(out, e.guardians);
        out += ",\"assignedNurseryId\":";
        appendOptionalString(out, e.assignedNurseryId);
        out += ",\"assignedNurseryName\":";
        appendOptionalString(out, e.assignedNurseryName);
        out += ",\"admissionDate\":";
        appendOptionalString(out, e.admissionDate);
        out += ",\"departureDate\":";
        appendOptionalString(out, e.departureDate);
        out += "}";
    }
    out.push_back(']');
    return QByteArray::fromStdString(out);
}

} // namespace nidora::network_serializers
