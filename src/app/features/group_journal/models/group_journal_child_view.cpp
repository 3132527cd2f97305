/*
 * Derives the display texts of one journal child from its joined rows and carries the whole view
 * through JSON. The text methods read a missing optional field as empty and trim it before
 * deciding what to show. toJson and fromJson share the same four keys, and fromJson reports a part
 * of the wrong kind with AppError.
 */
#include "features/group_journal/models/group_journal_child_view.h"

#include "core/utils/app_error.h"
#include "features/group_journal/models/json_text.h"

namespace nidora {

namespace {
const QString kDash = QStringLiteral("\u2013");

[[noreturn]] void typeError(const char* key) {
    throw AppError(QStringLiteral("Hibás adat: a csoportnapló gyermekének „%1” mezője nem megfelelő típusú.")
                       .arg(QLatin1String(key)));
}

// The result refers into `json`, so it must not outlive the caller's value; fromJson uses it at
// once.
const db::Json& requiredObject(const db::Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_object()) typeError(key);
    return *it;
}
} // namespace

QString GroupJournalChildView::authorizedPickupText() const {
    const QString text = child.authorizedPickup.value_or(QString()).trimmed();
    return text.isEmpty() ? kDash : text;
}

QString GroupJournalChildView::parentContactsSummary() const {
    if (guardians.empty()) return kDash;
    QStringList lines;
    // Empty parts go together with their brackets or dash: a guardian N with relationship "anya"
    // and no phone gives "N (anya)".
    for (const db::LegalGuardian& g : guardians) {
        QStringList parts{g.fullName};
        const QString relationship = g.relationship.value_or(QString()).trimmed();
        if (!relationship.isEmpty()) parts << QLatin1Char('(') + relationship + QLatin1Char(')');
        const QString phone = g.phone.value_or(QString()).trimmed();
        if (!phone.isEmpty()) parts << kDash + QLatin1Char(' ') + phone;
        lines << parts.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList GroupJournalChildView::specialCodes() const {
    const db::Json parsed = journal_json::parseLenient(entry.specialCodesJson);
    if (!parsed.is_array()) return {};
    QStringList codes;
    // Each element becomes text whatever its kind, so ["SNI", 2] gives "SNI" and "2".
    for (const db::Json& element : parsed) codes << journal_json::valueText(element);
    return codes;
}

// Allergies "tej" and illness "asztma" give "tej (asztma)"; with "Asztma, tej" the illness is
// found regardless of case and not repeated. When one of them is empty the other is returned, and
// when both are, the text is empty rather than a dash.
QString GroupJournalChildView::effectiveAllergies() const {
    const QString allergies = entry.allergiesDiet.trimmed();
    const QString illness = child.chronicIllness.value_or(QString()).trimmed();
    if (!allergies.isEmpty() && !illness.isEmpty() && !allergies.toLower().contains(illness.toLower()))
        return allergies + QStringLiteral(" (") + illness + QLatin1Char(')');
    return allergies.isEmpty() ? illness : allergies;
}

db::Json GroupJournalChildView::toJson() const {
    db::Json j = db::Json::object();
    j["entry"] = entry.toJson();
    j["child"] = child.toJson();
    db::Json list = db::Json::array();
    for (const db::LegalGuardian& g : guardians) list.push_back(g.toJson());
    j["guardians"] = std::move(list);
    j["enrollment"] = enrollment ? enrollment->toJson() : db::Json(nullptr);
    return j;
}

GroupJournalChildView GroupJournalChildView::fromJson(const db::Json& json) {
    if (!json.is_object()) throw AppError(QStringLiteral("Hibás adat: a csoportnapló gyermeke nem JSON objektum."));
    GroupJournalChildView view;
    view.entry = db::GroupJournalChildrenData::fromJson(requiredObject(json, "entry"));
    view.child = db::ChildrenData::fromJson(requiredObject(json, "child"));
    if (const auto it = json.find("guardians"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) typeError("guardians");
        for (const db::Json& g : *it)
            if (g.is_object()) view.guardians.push_back(db::LegalGuardian::fromJson(g));
    }
    // toJson writes null for a child without an enrollment, so null must be accepted here like an
    // absent key.
    if (const auto it = json.find("enrollment"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) typeError("enrollment");
        view.enrollment = db::Enrollment::fromJson(*it);
    }
    return view;
}

} // namespace nidora
