/*
 * Converts database records and the composite child, enrollment-book and user structures to and
 * from JSON by two routes. The tree route builds or walks a Json value, with per-table column
 * macros generating the code for partial records. The text route serves long lists: writers append
 * straight to a string, and for child summaries a scanner walks the bytes and fires parser events
 * at a reader that fills the result without a tree for the whole document. Both routes must agree
 * on key names, on how null and missing members are treated and on which wrong types are refused,
 * so a change to one usually needs the same change in the other. Data of the wrong type is mostly
 * reported by throwing AppError, while malformed text is reported through a return value.
 */
#include "core/network/network_serializers.h"

#include "core/database/row_values_reader.h"
#include "core/utils/app_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace nidora::network_serializers {

namespace {

using db::ColumnKind;
using db::Json;

// Marked noreturn so that callers can use it as the last statement of a failing branch without
// returning a value. The key goes into the message as Latin-1, which suits the plain ASCII wire
// names passed here.
[[noreturn]] void typeError(const char* key) {
    throw AppError(QStringLiteral("Hibás adat: a(z) „%1” mező típusa nem megfelelő.").arg(QLatin1String(key)));
}

// Callers check is_string() first, because get_ref throws the library's own exception on any other
// type instead of an AppError. Passing the length explicitly keeps text that contains a NUL
// character whole.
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
        // Booleans are lenient where the other kinds are strict: null, 1 or "true" all become
        // false without an error, and IsNullable is not consulted.
        slot = v.is_boolean() && v.get<bool>();
    } else if constexpr (K == ColumnKind::Integer) {
        if (v.is_null()) {
            // A null in a non-nullable column is an error, which is different from leaving the key
            // out: that is accepted and keeps the slot absent.
            if (!IsNullable) typeError(key);
            slot = db::Column<qint64>::null();
        } else if (v.is_number_integer()) {
            // is_number_integer() is also true for unsigned values, so the upper half of the
            // unsigned range has to be stopped here. 9223372036854775807 passes, while
            // 9223372036854775808 would turn negative in the conversion below.
            if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
                typeError(key);
            slot = v.get<qint64>();
        } else if (v.is_number_float()) {
            // Fractions are cut towards zero, so 2.9 becomes 2 and -2.9 becomes -2. The 9.0e18
            // limit lies just under 2^63 (about 9.22e18), which keeps the cast to qint64 defined.
            const double t = std::trunc(v.get<double>());
            if (!std::isfinite(t) || std::fabs(t) > 9.0e18) typeError(key);
            slot = qint64(t);
        } else {
            typeError(key);
        }
    } else {
        if (v.is_null()) {
            // Text follows the same null rule as integers but converts nothing: a number in a text
            // column is refused, not turned into its digits.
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
    // Absent and null are kept apart on the wire: an absent slot writes no key, a null slot writes
    // an explicit null. readSlot restores the same two states, so a partial record survives the
    // round trip.
    if (slot.isAbsent()) return;
    if (slot.isNull()) {
        out[key] = nullptr;
        return;
    }
    // The JSON type stores std::string, so QString has to be converted to UTF-8 first; the other
    // column types are assigned directly.
    if constexpr (std::is_same_v<T, QString>)
        out[key] = slot.value().toStdString();
    else
        out[key] = slot.value();
}

// Expanded once per column by the table's column list. It relies on locals named json and c at the
// point of use, and the stringized field name is the wire key, so renaming a field in a column
// list changes the format. The sql, def and ext arguments are ignored.
#define NIDORA_WIRE_READ(field, sql, kind, nul, def, ext)                                                              \
    readSlot<::nidora::db::ColumnKind::kind, ::nidora::db::nul>(json, #field, c.field);
// The counterpart for writing needs locals named out and c. It takes the column kind from the
// slot's own type, so kind and nul are unused here.
#define NIDORA_WIRE_WRITE(field, sql, kind, nul, def, ext) writeSlot(out, #field, c.field);

template <class Row>
Row readRow(const Json& json, const char* key) {
    // For members that must be present: a missing key, a null and a non-object all end in the same
    // error naming the key. What the object has to contain is left to Row::fromJson.
    const auto it = json.find(key);
    if (it == json.end() || !it->is_object()) typeError(key);
    return Row::fromJson(*it);
}

std::optional<QString> optionalText(const Json& json, const char* key) {
    // Missing and null both give nullopt, but a present value must be a string: 5 is refused here,
    // whereas textForm would turn it into "5".
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) typeError(key);
    return jsonToQString(*it);
}

QString textForm(const Json& v) {
    // Non-strings become their JSON text, so 12 gives "12", null gives "null" and [1,2] gives
    // "[1,2]". ChildSummaryListReader reproduces this for guardian names.
    return v.is_string() ? jsonToQString(v) : QString::fromStdString(v.dump());
}

QStringList textList(const Json& json, const char* key) {
    QStringList out;
    // A missing or null list reads as empty, and only a present non-array is refused. The elements
    // go through textForm, so ["a",3] yields "a" and "3".
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return out;
    if (!it->is_array()) typeError(key);
    for (const Json& v : *it) out << textForm(v);
    return out;
}

template <class Row>
std::vector<Row> strictRows(const Json& json, const char* key) {
    // Unlike textList, the elements are checked too: one that is not an object fails the whole
    // list, and the error names the list's key rather than the position.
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
    // The caller assigns the result to a key, so an empty optional appears as an explicit null and
    // not as a missing member. optionalText reads both forms the same way.
    if (!v) return nullptr;
    return v->toStdString();
}

template <class Row>
Json rowArray(const std::vector<Row>& rows) {
    // Starting from an explicit array makes an empty vector serialize as []; a default-constructed
    // Json would stay null.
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
    // Text-route twin of textOrNull. An empty string is still written as "", so it stays distinct
    // from null.
    if (v)
        appendJsonString(out, *v);
    else
        out += "null";
}

} // namespace

db::Json childrenCompanionToJson(const db::ChildrenCompanion& c) {
    // Starting from an explicit object makes a record whose slots are all absent come out as {}
    // and not as null. The other companion writers below follow the same pattern with their own
    // column list.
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

// Generates one reader per table. The object check comes first because find() on a non-object
// simply reports nothing found, so an array would otherwise read as a record with every slot
// absent. Keys that match no column are never looked up and are therefore ignored.
#define NIDORA_WIRE_READER(Name, Companion, COLUMNS)                                                                   \
    db::Companion Name(const db::Json& json) {                                                                         \
        if (!json.is_object()) throw AppError(QStringLiteral("Hibás adat: a rekord nem JSON objektum."));              \
        db::Companion c;                                                                                               \
        COLUMNS(NIDORA_WIRE_READ)                                                                                      \
        return c;                                                                                                      \
    }

// These use the same column lists as the writers above, so a column added to a list is read and
// written without further edits here.
NIDORA_WIRE_READER(childrenCompanionFromJson, ChildrenCompanion, NIDORA_CHILDREN_COLUMNS)
NIDORA_WIRE_READER(guardianCompanionFromJson, LegalGuardiansCompanion, NIDORA_LEGAL_GUARDIANS_COLUMNS)
NIDORA_WIRE_READER(enrollmentCompanionFromJson, EnrollmentsCompanion, NIDORA_ENROLLMENTS_COLUMNS)
NIDORA_WIRE_READER(feeRecordCompanionFromJson, FeeRecordsCompanion, NIDORA_FEE_RECORDS_COLUMNS)
NIDORA_WIRE_READER(feeExemptionCompanionFromJson, FeeExemptionReasonsCompanion, NIDORA_FEE_EXEMPTION_REASONS_COLUMNS)
NIDORA_WIRE_READER(enrollmentReasonCompanionFromJson, EnrollmentReasonsCompanion, NIDORA_ENROLLMENT_REASONS_COLUMNS)
NIDORA_WIRE_READER(nurseryCompanionFromJson, NurseriesCompanion, NIDORA_NURSERIES_COLUMNS)

db::Json childSummaryToJson(const ChildSummary& s) {
    // Produces the same members as childSummariesToJsonText does for one element, so a member
    // added here has to be added there, and to both readers.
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
    // Both arms of the conditional need the type Json, hence the explicit Json(nullptr). A child
    // without an enrollment still gets the key, with null.
    j["enrollment"] = a.enrollment ? a.enrollment->toJson() : Json(nullptr);
    j["reasonIds"] = stringArray(a.reasonIds);
    j["feeRecords"] = rowArray(a.feeRecords);
    return j;
}

db::Json enrollmentBookEntryToJson(const EnrollmentBookEntry& e) {
    // enrollmentBookToJsonText writes the same members as text; the two have to be kept in step.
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
    // The required child member is named in the error even when the whole value is not an object.
    // The order of the reads below decides which message appears when several members are wrong,
    // and ChildSummaryListReader::endSummary repeats that order.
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
    // The enrollment is optional, so missing and null both leave it empty; any other non-object is
    // an error.
    if (e != json.end() && !e->is_null()) {
        if (!e->is_object()) typeError("enrollment");
        a.enrollment = db::Enrollment::fromJson(*e);
    }
    a.reasonIds = textList(json, "reasonIds");
    a.feeRecords = strictRows<db::FeeRecord>(json, "feeRecords");
    return a;
}

EnrollmentBookEntry enrollmentBookEntryFromJson(const db::Json& json) {
    // Same policy as the summary: child is required, missing or null lists read as empty, and
    // missing or null texts as nullopt.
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
    // This reader does not report wrong types: a non-object yields a default-constructed user, and
    // wrong or missing members fall back to defaults. A caller that needs a valid user has to
    // check the result itself.
    if (!json.is_object()) return u;
    const auto text = [&json](const char* key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::nullopt;
        // Going through textForm accepts a numeric id, so 42 is read as "42".
        return textForm(*it);
    };
    u.id = text("id").value_or(QString());
    u.username = text("username").value_or(QString());
    u.fullName = text("fullName").value_or(QString());
    // A missing or null role falls back to the viewer code. Any other value, even a non-string, is
    // passed to fromCode as text.
    u.role = UserRole::fromCode(text("role").value_or(QStringLiteral("viewer")));
    const auto flag = json.find("mustChangePassword");
    // Anything but a literal true counts as false, including 1 and "true".
    u.mustChangePassword = flag != json.end() && flag->is_boolean() && flag->get<bool>();
    return u;
}

void appendJsonString(std::string& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    // Multi-byte UTF-8 is copied through unescaped; only the quote, the backslash and control
    // characters below 0x20 are escaped. The quotes around the text are written here too, so
    // callers must not add their own.
    const QByteArray utf8 = text.toUtf8();
    out.push_back('"');
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the c < 0x20 test and
        // be escaped as control characters. The unsigned cast prevents that.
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
    // Columns and values are matched by position, so values must hold at least one entry per
    // column, in table order. The output carries every column, with null for empty cells, unlike
    // writeSlot, which leaves absent ones out.
    const auto& columns = table.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('"');
        // Appended without escaping, which holds only while the keys contain no quotes,
        // backslashes or control characters.
        out += columns[i].jsonKey; // camelCase ASCII names
        out += "\":";
        const db::SqlValue& v = values[i];
        // Null has to be tested before the kind, because std::get throws when the cell holds
        // another alternative. Booleans are stored as integers, so any non-zero value is written
        // as true.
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
        // The row type supplies both the table and the values, which keeps the two in the same
        // column order as appendRowJson needs.
        appendRowJson(out, Row::table(), rows[i].values());
    }
    out.push_back(']');
}
} // namespace

QByteArray childSummariesToJsonText(const std::vector<ChildSummary>& list) {
    std::string out;
    // A size estimate to avoid repeated reallocation, not a limit: 100 entries reserve 90002
    // bytes, the 2 being for the outer brackets. Longer entries just make the string grow.
    out.reserve(list.size() * 900 + 2);
    out.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
        const ChildSummary& s = list[i];
        if (i) out.push_back(',');
        // Member names and punctuation are written by hand, so each literal has to carry its own
        // leading comma and colon. An empty list comes out as [].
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
    // The larger estimate per entry leaves room for the guardian rows nested in each one.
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

namespace nidora::network_serializers {

namespace {

// Builds the tree of one nested value, for the rare member that is kept as its JSON text.
// Nesting past kMaxDepth is only counted: writing the text back out recurses once per level.
class ValueTreeBuilder {
public:
    // True from start() until the outermost container closes. The reader uses it to decide whether
    // an event belongs to this tree or to its own state.
    bool active() const { return !stack_.empty(); }
    bool done() const { return finished_; }
    bool tooDeep() const { return tooDeep_; }
    // Clears the finished flag so that the builder can be reused. tooDeep_ is left as it is and
    // lasts until the next start().
    Json take() {
        finished_ = false;
        return std::move(root_);
    }

    void start(bool object) {
        tooDeep_ = false;
        uncounted_ = 0;
        // The root must be assigned before its address is pushed, since the stack holds raw
        // pointers into this tree. Starting again while a tree is still open would mix the two.
        root_ = object ? Json::object() : Json::array();
        stack_.push_back(&root_);
    }
    void scalar(Json v) {
        if (!uncounted_) *slot() = std::move(v);
    }
    void open(bool object) {
        // The root counts as level 1, so 256 levels are built and the 257th is only counted. With
        // the stack at 256, two further opens bring uncounted_ to 2; the next two closes bring it
        // back to 0, and the one after that pops the stack again.
        if (uncounted_ || stack_.size() >= kMaxDepth) {
            tooDeep_ = true;
            ++uncounted_;
            return;
        }
        Json* s = slot();
        *s = object ? Json::object() : Json::array();
        // The pointer stays valid while it is on the stack, because new elements go to the
        // innermost container only: a parent array cannot grow, and so cannot move its elements,
        // while one of its children is open.
        stack_.push_back(s);
    }
    void key(const std::string& k) {
        // Remembered until the value arrives; slot() uses it when the innermost container is an
        // object.
        if (!uncounted_) key_ = k;
    }
    void close() {
        if (uncounted_) {
            --uncounted_;
            return;
        }
        stack_.pop_back();
        if (stack_.empty()) finished_ = true;
    }

private:
    static constexpr size_t kMaxDepth = 256;

    Json* slot() {
        Json* top = stack_.back();
        if (top->is_object()) return &(*top)[key_]; // a later duplicate key wins, as in the parser
        // Arrays get a null placeholder first, so that the caller can fill an element in place
        // just as it does an object member.
        top->push_back(nullptr);
        return &top->back();
    }

    Json root_;
    std::vector<Json*> stack_;
    std::string key_;
    int uncounted_ = 0;
    bool finished_ = false;
    bool tooDeep_ = false;
};

// The handler behind childSummariesFromJsonText, called as a SAX parser calls it.
class ChildSummaryListReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;

    // Keeps a reference to the vector, which must outlive the reader. Finished summaries are
    // appended to it as the scan proceeds, even if a later element is refused.
    explicit ChildSummaryListReader(std::vector<ChildSummary>& out) : out_(out), row_(db::ChildrenData::table()) {}

    ListTextShape shape() const { return shape_; }
    const std::optional<QString>& failure() const { return failure_; }

    // The handlers return true even for data of the wrong type. Such faults are recorded and
    // reported afterwards, so the scan still finds out whether the rest of the text is
    // well-formed.
    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v)); }
    // The original digits are dropped, so a guardian name given as 1.50 becomes "1.5", the text of
    // the converted value.
    bool number_float(number_float_t v, const string_t&) { return scalar(Json(v)); }

    bool string(string_t& v) {
        // Strings have their own path so that ordinary text is converted straight to QString
        // without a temporary Json. Within a skipped or collected value they are handled like any
        // other scalar.
        if (skip_ || tree_.active()) return scalar(Json(v));
        switch (where_) {
        case Where::Top:
            shape_ = ListTextShape::NotArray;
            break;
        case Where::Row:
            row_.setText(column_, QString::fromUtf8(v.data(), qsizetype(v.size())));
            break;
        case Where::Names:
            names_ << QString::fromUtf8(v.data(), qsizetype(v.size()));
            break;
        case Where::Summary:
            // Relies on the three text members being adjacent in the Member enum. Assigning the
            // whole slot also clears a wrong mark left by an earlier duplicate of the key.
            if (member_ >= Member::NurseryName && member_ <= Member::PlannedEnd) {
                texts_[textIndex()] = TextSlot{true, false, QString::fromUtf8(v.data(), qsizetype(v.size()))};
            } else if (member_ == Member::Child) {
                child_ = ChildSlot::NotObject;
            } else if (member_ == Member::Names) {
                namesWrong_ = true;
            }
            break;
        // List elements that are not objects are passed over without an error, so [1,"a",{...}]
        // yields at most one summary.
        case Where::List:
            break;
        }
        return true;
    }

    // The element count is ignored; the scanner cannot know it in advance and passes size_t(-1).
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        if (skip_) return true;
        if (tree_.active()) {
            tree_.key(k);
            return true;
        }
        if (where_ == Where::Row) {
            // The column is remembered for the next value, which the row setters receive together
            // with it.
            column_ = row_.column(k);
        } else if (where_ == Where::Summary) {
            // Unrecognized names become Other, whose values are read past without effect.
            member_ = k == "child"                 ? Member::Child
                      : k == "assignedNurseryName" ? Member::NurseryName
                      : k == "plannedStartDate"    ? Member::PlannedStart
                      : k == "plannedEndDate"      ? Member::PlannedEnd
                      : k == "guardianNames"       ? Member::Names
                                                   : Member::Other;
        }
        return true;
    }

private:
    // Names the container being read when neither skip_ nor tree_ is in charge. The path runs Top,
    // List, Summary and then Row or Names, and close() walks it back.
    enum class Where { Top, List, Summary, Row, Names };
    enum class Member { Other, Child, NurseryName, PlannedStart, PlannedEnd, Names };
    // Missing also covers an explicit null. Refused means that the object was there but its row
    // reader reported a failure, whose message is kept in childFailure_.
    enum class ChildSlot { Missing, NotObject, Refused, Read };
    // present is false for both missing and null, while wrong marks a value that is not a string.
    // A slot is judged when the summary ends, so that a later duplicate can still replace it.
    struct TextSlot {
        bool present = false;
        bool wrong = false;
        QString value;
    };

    // Maps NurseryName to 0, PlannedStart to 1 and PlannedEnd to 2, the order endSummary uses.
    // Valid for those three members only.
    int textIndex() const { return int(member_) - int(Member::NurseryName); }

    // Any value other than a string where one sits.
    bool scalar(Json v) {
        if (skip_) return true;
        if (tree_.active()) {
            tree_.scalar(std::move(v));
            return true;
        }
        switch (where_) {
        case Where::Top:
            shape_ = ListTextShape::NotArray;
            break;
        case Where::Row:
            // The unsigned test has to come before the integer test, because is_number_integer()
            // accepts both. The scanner reports 5 as unsigned and -5 as signed.
            if (v.is_null())
                row_.setNull(column_);
            else if (v.is_boolean())
                row_.setBoolean(column_, v.get<bool>());
            else if (v.is_number_unsigned())
                row_.setUnsigned(column_, v.get<quint64>());
            else if (v.is_number_integer())
                row_.setInteger(column_, v.get<qint64>());
            else
                row_.setOther(column_);
            break;
        case Where::Names:
            names_ << QString::fromStdString(v.dump());
            break;
        case Where::Summary:
            summaryValue(v.is_null());
            break;
        case Where::List:
            break;
        }
        return true;
    }

    // A member value that is neither a string nor an object where one is read.
    void summaryValue(bool isNull) {
        switch (member_) {
        case Member::Child:
            child_ = isNull ? ChildSlot::Missing : ChildSlot::NotObject;
            break;
        case Member::NurseryName:
        case Member::PlannedStart:
        case Member::PlannedEnd:
            // Null gives {false, false}, which ends as nullopt; a number gives {true, true}, which
            // makes endSummary refuse the element.
            texts_[textIndex()] = TextSlot{!isNull, !isNull, {}};
            break;
        case Member::Names:
            // A null list of names is accepted as empty. Clearing also drops the names from an
            // earlier duplicate of the key, so the last occurrence decides.
            names_.clear();
            namesWrong_ = !isNull;
            break;
        case Member::Other:
            break;
        }
    }

    bool open(bool object) {
        if (skip_) {
            // Inside an ignored value only the depth matters. Starting from 1, each nested open
            // adds one and each close subtracts one, so normal reading resumes exactly when the
            // ignored container ends.
            ++skip_;
            return true;
        }
        if (tree_.active()) {
            tree_.open(object);
            return true;
        }
        switch (where_) {
        case Where::Top:
            if (object) {
                shape_ = ListTextShape::NotArray;
                skip_ = 1;
            } else {
                shape_ = ListTextShape::Array;
                where_ = Where::List;
            }
            break;
        case Where::List:
            // Once an element is refused the rest is only checked for well-formedness.
            if (!object || failure_) {
                skip_ = 1;
            } else {
                // Resets what the previous element left behind. childFailure_ and childValues_
                // need no reset, because they are read only when child_ is Refused or Read, and
                // both states set the matching field.
                where_ = Where::Summary;
                member_ = Member::Other;
                child_ = ChildSlot::Missing;
                for (TextSlot& t : texts_) t = TextSlot();
                names_.clear();
                namesWrong_ = false;
            }
            break;
        case Where::Summary:
            if (member_ == Member::Child && object) {
                where_ = Where::Row;
                // The row reader is shared by all elements and must be emptied first. It also
                // makes a second child key in the same summary start afresh instead of merging
                // with the first.
                row_.reset();
                column_ = -1;
                break;
            }
            if (member_ == Member::Names && !object) {
                where_ = Where::Names;
                names_.clear();
                namesWrong_ = false;
                break;
            }
            // A container where none is expected counts as a wrong type for its member, or as
            // nothing for an unknown one. Its contents are then skipped.
            summaryValue(false);
            skip_ = 1;
            break;
        case Where::Row:
            // No column is read from a nested container, so the row reader is told of an
            // unsuitable value before the contents are skipped.
            row_.setOther(column_);
            skip_ = 1;
            break;
        case Where::Names:
            // A container among the names is kept as its JSON text, for example ["a",1], so its
            // tree has to be collected until it closes.
            tree_.start(object);
            break;
        }
        return true;
    }

    bool close() {
        // Tested in the same order as in open(), so that each closing event reaches whichever part
        // handled the matching opening one.
        if (skip_) {
            --skip_;
            return true;
        }
        if (tree_.active()) {
            tree_.close();
            if (!tree_.done()) return true;
            const bool tooDeep = tree_.tooDeep();
            const Json value = tree_.take();
            // A name nested too deeply is refused as a wrong type, since its tree is incomplete
            // and its text would not match the input.
            if (tooDeep)
                namesWrong_ = true;
            else
                names_ << QString::fromStdString(value.dump());
            return true;
        }
        switch (where_) {
        case Where::Row:
            // Column failures surface once the row is complete, and the values are taken only when
            // there were none.
            if (std::optional<QString> f = row_.failure()) {
                child_ = ChildSlot::Refused;
                childFailure_ = std::move(*f);
            } else {
                child_ = ChildSlot::Read;
                childValues_ = row_.take();
            }
            where_ = Where::Summary;
            break;
        case Where::Names:
            where_ = Where::Summary;
            break;
        case Where::Summary:
            endSummary();
            where_ = Where::List;
            break;
        case Where::List:
            where_ = Where::Top;
            break;
        case Where::Top:
            break;
        }
        return true;
    }

    // The checks of childSummaryFromJson, in its order.
    void endSummary() {
        // An early return here means the element is not appended. The recorded failure also makes
        // open() skip all later objects in the list, so the first bad element determines the
        // message.
        if (child_ == ChildSlot::Missing || child_ == ChildSlot::NotObject) {
            failure_ = QStringLiteral("Hibás adat: a(z) „child” mező típusa nem megfelelő.");
            return;
        }
        if (child_ == ChildSlot::Refused) {
            failure_ = childFailure_;
            return;
        }
        static const char* const textKeys[] = {"assignedNurseryName", "plannedStartDate", "plannedEndDate"};
        for (int i = 0; i < 3; ++i)
            if (texts_[size_t(i)].wrong) {
                failure_ =
                    QStringLiteral("Hibás adat: a(z) „%1” mező típusa nem megfelelő.").arg(QLatin1String(textKeys[i]));
                return;
            }
        if (namesWrong_) {
            failure_ = QStringLiteral("Hibás adat: a(z) „guardianNames” mező típusa nem megfelelő.");
            return;
        }
        ChildSummary s;
        s.child = db::ChildrenData::fromValues(childValues_);
        const auto text = [this](int i) {
            const TextSlot& t = texts_[size_t(i)];
            return t.present ? std::optional<QString>(t.value) : std::nullopt;
        };
        s.assignedNurseryName = text(0);
        s.plannedStartDate = text(1);
        s.plannedEndDate = text(2);
        s.guardianNames = std::move(names_);
        // A moved-from list has no guaranteed content, so it is put back into a known empty state
        // for the next element.
        names_ = QStringList();
        out_.push_back(std::move(s));
    }

    std::vector<ChildSummary>& out_;
    db::RowValuesReader row_;
    ListTextShape shape_ = ListTextShape::NotArray;
    std::optional<QString> failure_;
    Where where_ = Where::Top;
    Member member_ = Member::Other;
    int column_ = -1;
    // Depth inside a value being ignored; 0 means that events are being interpreted.
    int skip_ = 0;
    ValueTreeBuilder tree_;
    ChildSlot child_ = ChildSlot::Missing;
    QString childFailure_;
    db::SqlValues childValues_;
    std::array<TextSlot, 3> texts_;
    QStringList names_;
    bool namesWrong_ = false;
};

} // namespace

namespace {

// Well-formed JSON exactly as the library's parser takes it (RFC 8259, strict UTF-8, a leading
// byte order mark skipped, numbers converted as it converts them), driving the same handler
// calls, over the bytes: the library's lexer copies the text a character at a time and was most
// of the decoding time of a long list.
template <class Handler>
class JsonScanner {
public:
    JsonScanner(const char* begin, const char* end, Handler& handler)
        : p_(reinterpret_cast<const unsigned char*>(begin)), end_(reinterpret_cast<const unsigned char*>(end)),
          handler_(handler) {
        // strtod expects the decimal separator of the current C locale, which may be a comma. It
        // is looked up once here and used for the numbers of this scan.
        const lconv* loc = localeconv();
        decimalPoint_ = loc && loc->decimal_point && *loc->decimal_point ? *loc->decimal_point : '.';
    }

    bool run() {
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
        std::vector<bool> inObject; // the open containers, innermost last
        // The First states exist to accept an empty container. After a comma the plain Key or
        // Value state applies, where a closing bracket is refused, so {} and [] pass but {"a":1,}
        // and [1,] fail.
        enum class Next { Value, FirstValue, Key, FirstKey, AfterValue } next = Next::Value;
        // Open containers are kept in a vector instead of by recursion, so deep nesting uses heap
        // memory and not the call stack. The return values of the handler calls are ignored; only
        // malformed text ends the loop early.
        for (;;) {
            skipSpace();
            switch (next) {
            case Next::FirstKey:
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    inObject.pop_back();
                    handler_.end_object();
                    next = Next::AfterValue;
                    break;
                }
                [[fallthrough]];
            case Next::Key:
                if (p_ == end_ || *p_ != '"' || !readString()) return false;
                handler_.key(buffer_);
                skipSpace();
                if (p_ == end_ || *p_ != ':') return false;
                ++p_;
                next = Next::Value;
                break;
            case Next::FirstValue:
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    inObject.pop_back();
                    handler_.end_array();
                    next = Next::AfterValue;
                    break;
                }
                [[fallthrough]];
            case Next::Value:
                if (p_ == end_) return false;
                switch (*p_) {
                case '{':
                    ++p_;
                    handler_.start_object(std::size_t(-1));
                    inObject.push_back(true);
                    next = Next::FirstKey;
                    // Uses continue rather than break so that the assignment of AfterValue below
                    // the inner switch does not overwrite the state just set.
                    continue;
                case '[':
                    ++p_;
                    handler_.start_array(std::size_t(-1));
                    inObject.push_back(false);
                    next = Next::FirstValue;
                    continue;
                case '"':
                    if (!readString()) return false;
                    handler_.string(buffer_);
                    break;
                case 't':
                    if (!literal("true")) return false;
                    handler_.boolean(true);
                    break;
                case 'f':
                    if (!literal("false")) return false;
                    handler_.boolean(false);
                    break;
                case 'n':
                    if (!literal("null")) return false;
                    handler_.null();
                    break;
                default:
                    // Any other character lands here. readNumber refuses what does not begin with
                    // a digit or a minus sign, which also catches stray brackets and commas.
                    if (!readNumber()) return false;
                }
                next = Next::AfterValue;
                break;
            // With no container open the single top-level value is complete, so further text such
            // as the x in "[] x" makes the run fail.
            case Next::AfterValue:
                // The library's lexer also takes a NUL byte where a token starts as the end.
                if (inObject.empty()) return p_ == end_ || *p_ == 0;
                if (p_ == end_) return false;
                if (*p_ == ',') {
                    ++p_;
                    next = inObject.back() ? Next::Key : Next::Value;
                } else if (*p_ == (inObject.back() ? '}' : ']')) {
                    ++p_;
                    // Read before the pop, because afterwards back() would describe the parent or
                    // not exist.
                    const bool object = inObject.back();
                    inObject.pop_back();
                    if (object)
                        handler_.end_object();
                    else
                        handler_.end_array();
                } else {
                    return false;
                }
                break;
            }
        }
    }

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        // The remaining length is checked first so that memcmp cannot read past the end. A longer
        // word such as truex matches here and is refused at its x by the AfterValue state.
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    bool hex4(unsigned& out) {
        // Needs all four digits within the text; "00e9" gives 0xE9. On failure the position may
        // already have moved, which does not matter because the whole scan stops.
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *p_++;
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    void appendUtf8(unsigned cp) {
        // The lead byte carries the high bits and each following byte six more: U+00E9 becomes
        // 0xC3 0xA9. readString has already combined or refused surrogates, so none arrive here.
        if (cp < 0x80) {
            buffer_.push_back(char(cp));
        } else if (cp < 0x800) {
            buffer_.push_back(char(0xC0 | (cp >> 6)));
            buffer_.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            buffer_.push_back(char(0xE0 | (cp >> 12)));
            buffer_.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            buffer_.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            buffer_.push_back(char(0xF0 | (cp >> 18)));
            buffer_.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            buffer_.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            buffer_.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes, by the ranges of Unicode's table 3-7.
    bool utf8Sequence() {
        const unsigned char c = *p_;
        unsigned char lo = 0x80, hi = 0xBF;
        int tail = 0;
        // The lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms.
        // The narrowed second-byte ranges exclude other overlong forms (0xE0, 0xF0), surrogates
        // (0xED) and code points above U+10FFFF (0xF4).
        if (c >= 0xC2 && c <= 0xDF) {
            tail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            tail = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            tail = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The sequence takes tail + 1 bytes, so at least that many must remain: a lead byte of
        // 0xE2 needs three. This check has to come before the accesses to p_[1] and beyond.
        if (end_ - p_ <= tail) return false;
        if (p_[1] < lo || p_[1] > hi) return false;
        for (int i = 2; i <= tail; ++i)
            if (p_[i] < 0x80 || p_[i] > 0xBF) return false;
        buffer_.append(reinterpret_cast<const char*>(p_), size_t(tail + 1));
        p_ += tail + 1;
        return true;
    }

    // From the opening quote; the text goes to buffer_.
    bool readString() {
        // The caller has checked that p_ is on the quote. The buffer is reused for keys and values
        // alike, so the handler must copy what it wants to keep before the next string is read.
        ++p_;
        buffer_.clear();
        for (;;) {
            // Plain ASCII is appended as one block up to the next byte that needs attention: a
            // quote, a backslash, a control character or the start of a multi-byte sequence.
            const unsigned char* run = p_;
            while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
            buffer_.append(reinterpret_cast<const char*>(run), size_t(p_ - run));
            if (p_ == end_) return false;
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            // Raw control characters, line breaks included, are not allowed inside a JSON string;
            // they must be written as escapes.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8Sequence()) return false;
                continue;
            }
            ++p_; // the backslash
            if (p_ == end_) return false;
            switch (*p_++) {
            case '"':
                buffer_.push_back('"');
                break;
            case '\\':
                buffer_.push_back('\\');
                break;
            case '/':
                buffer_.push_back('/');
                break;
            case 'b':
                buffer_.push_back('\b');
                break;
            case 'f':
                buffer_.push_back('\f');
                break;
            case 'n':
                buffer_.push_back('\n');
                break;
            case 'r':
                buffer_.push_back('\r');
                break;
            case 't':
                buffer_.push_back('\t');
                break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                appendUtf8(cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, converted as the library converts it.
    bool readNumber() {
        const unsigned char* start = p_;
        bool negative = false;
        bool whole = true;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_ || !isDigit(*p_)) return false;
        // A leading zero stands alone. For 012 the number ends after the 0, and the 1 is then
        // refused as an unexpected character.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ < end_ && isDigit(*p_)) ++p_;
        if (p_ < end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }
        // Copied because the strto functions need a terminated string and must not read beyond the
        // number.
        number_.assign(reinterpret_cast<const char*>(start), size_t(p_ - start));
        char* stop = nullptr;
        if (whole) {
            // strtoll and strtoull set errno on overflow but do not clear it on success, so a
            // stale value would look like a failure. A whole number that does not fit falls
            // through to the floating-point path: 18446744073709551616 is delivered as a double.
            errno = 0;
            if (negative) {
                const long long v = std::strtoll(number_.c_str(), &stop, 10);
                if (errno == 0) {
                    handler_.number_integer(v);
                    return true;
                }
            } else {
                const unsigned long long v = std::strtoull(number_.c_str(), &stop, 10);
                if (errno == 0) {
                    handler_.number_unsigned(v);
                    return true;
                }
            }
        }
        // Works on a copy so that the handler still receives the number as written, with its
        // point.
        std::string localized = number_;
        if (decimalPoint_ != '.') std::replace(localized.begin(), localized.end(), '.', decimalPoint_);
        const double v = std::strtod(localized.c_str(), &stop);
        // 1e400 becomes infinity and fails the whole text, whereas a number too small to
        // represent, such as 1e-400, stays finite and is accepted.
        if (!std::isfinite(v)) return false; // the library refuses an overflowing number
        handler_.number_float(v, number_);
        return true;
    }

    // Both pointers refer to the caller's bytes, which must stay alive and unchanged during the
    // scan. Reads are bounded by end_, so the text needs no terminator.
    const unsigned char* p_;
    const unsigned char* end_;
    Handler& handler_;
    std::string buffer_;
    std::string number_;
    char decimalPoint_ = '.';
};

} // namespace

ListTextShape childSummariesFromJsonText(const QByteArray& text, std::vector<ChildSummary>& out) {
    // Results are collected in a local list, so out keeps its old content if the text is
    // malformed, is not an array or contains a refused element.
    std::vector<ChildSummary> list;
    ChildSummaryListReader reader(list);
    const bool parsed = JsonScanner<ChildSummaryListReader>(text.constBegin(), text.constEnd(), reader).run();
    // Malformed text takes precedence over anything the reader recorded: a refused element
    // followed by a syntax error gives NotJson and no exception.
    if (!parsed) return ListTextShape::NotJson;
    if (reader.shape() != ListTextShape::Array) return reader.shape();
    // One refused element fails the whole list, even if earlier ones were read successfully.
    if (reader.failure()) throw AppError(*reader.failure());
    // Replaces the previous content of out instead of adding to it.
    out = std::move(list);
    return ListTextShape::Array;
}

} // namespace nidora::network_serializers
