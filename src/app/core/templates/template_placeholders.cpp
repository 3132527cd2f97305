/*
 * Fills the {{key}} tokens of a template body with text. placeholders() lists the known keys with
 * their labels, buildContext computes a value for each of them from a child's data, the lookup
 * lists and the settings, and buildSampleContext sets the same keys to mostly fixed sample values.
 * renderText then puts a context's values into the body. The key strings tie these together: a
 * token is replaced only if its key is both listed and set in the context.
 */
#include "core/templates/document_template_registry.h"

#include "core/utils/document_environment.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"
#include "core/utils/vat_rate.h"

#include <QHash>
#include <QRegularExpression>

namespace nidora {

namespace {
const QString kDash = QStringLiteral("–");

// Only an absent value becomes a dash; a value that is present but empty stays empty, unlike in
// trimmedOrDash.
QString orDash(const std::optional<QString>& value) {
    return value ? *value : kDash;
}

// Absent, empty and blank values all give a dash; other text comes back without its outer white
// space.
QString trimmedOrDash(const std::optional<QString>& value) {
    const QString t = value.value_or(QString()).trimmed();
    return t.isEmpty() ? kDash : t;
}

// The date is first written as yyyy-MM-dd and then formatted by the same function as the stored
// dates, so all of them look alike in a document. Both contexts use it.
QString todayDisplay() {
    return HuDateUtils::formatHu(DocumentEnvironment::today().toString(QStringLiteral("yyyy-MM-dd")));
}
} // namespace

// renderText builds its pattern from this list. A new key must also be set in buildContext and
// buildSampleContext, or its token stays in the text as typed.
const std::vector<TemplatePlaceholder>& DocumentTemplateRegistry::placeholders() {
    static const std::vector<TemplatePlaceholder> all{
        {"{{intezmeny_neve}}", "Intézmény neve"},
        {"{{intezmeny_cime}}", "Intézmény címe"},
        {"{{intezmeny_adoszam}}", "Intézmény adószáma"},
        {"{{intezmenyvezeto}}", "Intézményvezető neve"},
        {"{{nyilvantartasi_szam}}", "Gyermek nyilv. száma"},
        {"{{gyermek_neve}}", "Gyermek neve"},
        {"{{gyermek_szuletesi_neve}}", "Gyermek szül. neve"},
        {"{{gyermek_szul_hely_ido}}", "Gyermek szül. hely, idő"},
        {"{{anyja_neve}}", "Gyermek anyja neve"},
        {"{{gyermek_taj}}", "Gyermek TAJ száma"},
        {"{{gyermek_lakcim}}", "Gyermek állandó lakcíme"},
        {"{{gyermek_tart_hely}}", "Gyermek tartózkodási helye"},
        {"{{atvetelre_jogosultak}}", "Átvételre jogosultak (név, lakhely)"},
        {"{{kepviselo_neve}}", "Eljáró törv. képviselő neve"},
        {"{{kepviselo_jogcime}}", "Képviselő jogcíme"},
        {"{{kepviselo_lakcim}}", "Képviselő lakcíme"},
        {"{{kepviselo_tel}}", "Képviselő telefonszáma"},
        {"{{kepviselo_email}}", "Képviselő e-mail címe"},
        {"{{kepviselok_lista}}", "Összes eljáró képviselő"},
        {"{{bolcsode_neve}}", "Kijelölt bölcsőde neve"},
        {"{{bolcsode_cime}}", "Kijelölt bölcsőde címe"},
        {"{{ellatas_kezdete}}", "Ellátás kezdete"},
        {"{{ellatas_tervezett_vege}}", "Tervezett befejezés"},
        {"{{etkezes_netto}}", "Étkezés nettó (Ft/nap)"},
        {"{{etkezes_afa}}", "Étkezés ÁFA összege"},
        {"{{afa_kulcs}}", "ÁFA kulcs (%)"},
        {"{{etkezes_brutto}}", "Étkezés bruttó (Ft/nap)"},
        {"{{gondozas_dij}}", "Gondozási díj (Ft/nap)"},
        {"{{osszesen_dij}}", "Összesen napi díj (Ft/fő/nap)"},
        {"{{dij_datum}}", "Térítési díj dátuma"},
        {"{{etkezes_mentesseg}}", "Étkezés mentesség jogcíme"},
        {"{{gondozas_mentesseg}}", "Gondozás mentesség jogcíme"},
        {"{{felveteli_indokok}}", "Kiválasztott felvételi körülmények/indokok"},
        {"{{statusz}}", "Gyermek státusza"},
        {"{{mai_datum}}", "Mai dátum"},
    };
    return all;
}

// Makes one pass over the body and does not scan inserted values again, so a name that itself
// contains "{{statusz}}" is printed as it is. For "A {{statusz}} B" it copies "A ", adds the
// value, moves last to 13 and finally copies " B".
QString DocumentTemplateRegistry::renderText(const QString& body, const TemplateContext& context) {
    // Built once, at the first call. The closing braces must follow the key directly, so a key
    // that begins a longer one cannot match in its place, and "{{ statusz }}" with spaces is not a
    // token.
    static const QRegularExpression tokens = [] {
        QStringList keys;
        for (const TemplatePlaceholder& p : placeholders()) keys << QRegularExpression::escape(p.key());
        return QRegularExpression(QStringLiteral("\\{\\{(") + keys.join(QLatin1Char('|')) + QStringLiteral(")\\}\\}"));
    }();
    QHash<QString, QString> values;
    for (const auto& [key, value] : context.entries()) values.insert(key, value);
    QString out;
    out.reserve(body.size());
    qsizetype last = 0;
    auto it = tokens.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const auto value = values.constFind(m.captured(1));
        // last stays where it was, so a token without a value is copied unchanged along with the
        // text after it.
        if (value == values.constEnd()) continue;
        out += QStringView(body).mid(last, m.capturedStart() - last);
        out += *value;
        last = m.capturedEnd();
    }
    out += QStringView(body).mid(last);
    return out;
}

// Returns copies of the guardians marked as acting, in their stored order. If none is marked, all
// of them count as acting; the result is empty only when the child has no guardians.
std::vector<db::LegalGuardian> DocumentTemplateRegistry::actingGuardians(const ChildAggregate& aggregate) {
    std::vector<db::LegalGuardian> acting;
    for (const db::LegalGuardian& g : aggregate.guardians)
        if (g.actsInAgreement) acting.push_back(g);
    return acting.empty() ? aggregate.guardians : acting;
}

// Sets every key even when data is missing, since renderText would leave an unset token visible.
// The fallback differs by field: a dash, an empty text, a zero or a fixed word.
TemplateContext DocumentTemplateRegistry::buildContext(const ChildAggregate& aggregate,
                                                       const std::vector<db::EnrollmentReason>& allReasons,
                                                       const std::vector<db::Nursery>& nurseries,
                                                       const SettingsMap& settings) {
    const db::ChildrenData& child = aggregate.child;
    // This local copy must live to the end of the function, because guardian points to its first
    // element.
    const std::vector<db::LegalGuardian> guardians = actingGuardians(aggregate);
    const db::LegalGuardian* guardian = guardians.empty() ? nullptr : &guardians.front();
    // The first record supplies the amounts, the date and the exemptions, so the order in which
    // the aggregate holds its fee records decides what is printed.
    const db::FeeRecord* fee = aggregate.feeRecords.empty() ? nullptr : &aggregate.feeRecords.front();
    const db::Nursery* nursery = nullptr;
    // Without an enrollment, an assigned id or a nursery with that id, nursery stays null and both
    // nursery fields show a dash.
    if (aggregate.enrollment && aggregate.enrollment->assignedNurseryId)
        for (const db::Nursery& n : nurseries)
            if (n.id == *aggregate.enrollment->assignedNurseryId) nursery = &n;
    // The same parsed rate gives the VAT amount and the printed percentage, so the two agree.
    const int rate = VatRate::parse(settings.find(QStringLiteral("vat_rate_percent")));
    const qint64 net = fee ? fee->mealFeeNet : 0;
    const qint64 care = fee ? fee->careFee : 0;
    // Kept as a double because VAT need not be a whole number: 27 % of 438 is 118.26.
    const double vat = VatRate::amount(rate, net);

    QStringList address;
    // Blank parts are left out so that joining with spaces leaves no gaps; if all are blank, the
    // address becomes a dash.
    for (const auto& part : {child.postalCode, child.city, child.street, child.houseNumber})
        if (part && !part->trimmed().isEmpty()) address << *part;

    QStringList representatives;
    for (const db::LegalGuardian& g : guardians)
        representatives << g.fullName + QStringLiteral(" (") + g.relationship.value_or(QStringLiteral("képviselő")) +
                               QLatin1Char(')');

    QStringList reasons;
    // Walks the full list of reasons rather than the child's ids: the lines follow the list's
    // order, and an id without a matching reason adds nothing.
    for (const db::EnrollmentReason& r : allReasons)
        if (aggregate.reasonIds.contains(r.id)) reasons << QStringLiteral("- ") + r.title;
    const QString other = child.otherEnrollmentReason.value_or(QString()).trimmed();
    // The free-text reason comes last, under its own prefix, and only if it is not blank.
    if (!other.isEmpty()) reasons << QStringLiteral("- Egyéb ok: ") + other;

    const QString taj = TajValidator::format(child.taj);
    TemplateContext c;
    // The default applies only when the setting is absent; a name stored as empty stays empty.
    c.set("intezmeny_neve", settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény")));
    c.set("intezmeny_cime", settings.value("institution_address"));
    c.set("intezmeny_adoszam", trimmedOrDash(settings.find("institution_tax_number")));
    c.set("intezmenyvezeto", settings.value("institution_director"));
    c.set("nyilvantartasi_szam", child.legacyId ? QString::number(*child.legacyId) : kDash);
    c.set("gyermek_neve", child.fullName);
    // Falls back to the present full name when no birth name is recorded.
    c.set("gyermek_szuletesi_neve", child.birthName.value_or(child.fullName));
    c.set("gyermek_szul_hely_ido",
          (child.birthPlace.value_or(QString()) + QStringLiteral(", ") + HuDateUtils::formatHu(child.birthDate))
              .trimmed());
    c.set("anyja_neve", orDash(child.mothersName));
    c.set("gyermek_taj", taj.isEmpty() ? kDash : taj);
    c.set("gyermek_lakcim", address.isEmpty() ? kDash : address.join(QLatin1Char(' ')));
    c.set("gyermek_tart_hely",
          child.temporaryAddress && !child.temporaryAddress->isEmpty() ? *child.temporaryAddress : kDash);
    c.set("atvetelre_jogosultak", trimmedOrDash(child.authorizedPickup));
    c.set("kepviselo_neve", guardian ? guardian->fullName : kDash);
    // The fallback title serves both a guardian without a recorded relationship and a child
    // without a guardian, although the name then shows a dash.
    c.set("kepviselo_jogcime",
          guardian && guardian->relationship ? *guardian->relationship : QStringLiteral("törvényes képviselő"));
    c.set("kepviselo_lakcim", guardian ? orDash(guardian->permanentAddress) : kDash);
    c.set("kepviselo_tel", guardian ? orDash(guardian->phone) : kDash);
    c.set("kepviselo_email", guardian ? orDash(guardian->email) : kDash);
    c.set("kepviselok_lista", representatives.isEmpty() ? kDash : representatives.join(QStringLiteral(", ")));
    c.set("bolcsode_neve", nursery ? nursery->name : kDash);
    c.set("bolcsode_cime", nursery && !nursery->address.isEmpty() ? nursery->address : kDash);
    // Without an enrollment both dates are empty text, not a dash.
    c.set("ellatas_kezdete",
          aggregate.enrollment ? HuDateUtils::formatHu(aggregate.enrollment->plannedStartDate) : QString());
    c.set("ellatas_tervezett_vege",
          aggregate.enrollment ? HuDateUtils::formatHu(aggregate.enrollment->plannedEndDate) : QString());
    c.set("etkezes_netto", QString::number(net));
    c.set("etkezes_afa", HuDateUtils::formatCurrency(vat));
    c.set("afa_kulcs", QString::number(rate));
    c.set("etkezes_brutto", HuDateUtils::formatCurrency(double(net) + vat));
    c.set("gondozas_dij", QString::number(care));
    // Adds the unrounded parts and formats only the sum: 438 + 118.26 + 0 gives 556.26.
    c.set("osszesen_dij", HuDateUtils::formatCurrency(double(net) + vat + double(care)));
    c.set("dij_datum", fee ? HuDateUtils::formatHu(fee->effectiveDate) : QString());
    c.set("etkezes_mentesseg", fee && fee->mealExemptionReason ? *fee->mealExemptionReason : QStringLiteral("nincs"));
    c.set("gondozas_mentesseg", fee && fee->careExemptionReason ? *fee->careExemptionReason : QStringLiteral("nincs"));
    // One reason per line, so this value can spread a single token over several lines of the
    // document.
    c.set("felveteli_indokok", reasons.isEmpty() ? kDash : reasons.join(QLatin1Char('\n')));
    c.set("statusz", orDash(child.status));
    c.set("mai_datum", todayDisplay());
    return c;
}

// Needs no child record: the institution's fields and the VAT rate come from the settings where
// they are present, and the rest is fixed text. The keys must stay the same as in buildContext, so
// that a preview fills every token a real document would.
TemplateContext DocumentTemplateRegistry::buildSampleContext(const SettingsMap& settings) {
    const QString sampleAddress = QStringLiteral("1000 Minta város, Fő utca 1.");
    const QString address = settings.value("institution_address");
    const QString tax = settings.value("institution_tax_number").trimmed();
    TemplateContext c;
    c.set("intezmeny_neve", settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény")));
    c.set("intezmeny_cime", address.isEmpty() ? sampleAddress : address);
    // A blank tax number gets the sample here, where buildContext would print a dash.
    c.set("intezmeny_adoszam", tax.isEmpty() ? QStringLiteral("12345678-2-41") : tax);
    c.set("intezmenyvezeto", settings.find("institution_director").value_or(QStringLiteral("Intézményvezető")));
    c.set("nyilvantartasi_szam", "101");
    c.set("gyermek_neve", "Minta Bence");
    c.set("gyermek_szuletesi_neve", "Minta Bence");
    c.set("gyermek_szul_hely_ido", "Minta város, 2024. 05. 12.");
    c.set("anyja_neve", "Minta Anna");
    c.set("gyermek_taj", "123 456 788");
    c.set("gyermek_lakcim", sampleAddress);
    c.set("gyermek_tart_hely", sampleAddress);
    c.set("atvetelre_jogosultak", "Minta Katalin – 1000 Minta város, Park u. 3.");
    c.set("kepviselo_neve", "Minta Anna");
    c.set("kepviselo_jogcime", "édesanya");
    c.set("kepviselo_lakcim", sampleAddress);
    c.set("kepviselo_tel", "+36 30 123 4567");
    c.set("kepviselo_email", "minta.anna@example.hu");
    c.set("kepviselok_lista", "Minta Anna (édesanya), Minta Péter (édesapa)");
    c.set("bolcsode_neve", "MINTA UTCAI BÖLCSŐDE");
    c.set("bolcsode_cime", "1000 Minta város, Park utca 5.");
    c.set("ellatas_kezdete", "2026. 09. 01.");
    c.set("ellatas_tervezett_vege", "2027. 08. 31.");
    // The sample amounts assume 27 % whatever the setting says; only the rate shows the setting.
    c.set("etkezes_netto", "438");
    c.set("etkezes_afa", "118,26");
    // The setting's text goes in as stored, without the VatRate::parse that buildContext applies.
    c.set("afa_kulcs", settings.find("vat_rate_percent").value_or(QStringLiteral("27")));
    c.set("etkezes_brutto", "556,26");
    c.set("gondozas_dij", "0");
    c.set("osszesen_dij", "556,26");
    c.set("dij_datum", "2026. 09. 01.");
    c.set("etkezes_mentesseg", "nincs");
    c.set("gondozas_mentesseg", "nincs");
    c.set("felveteli_indokok", "- munkavégzésük miatt\n- a család lakhelye közel esik a bölcsődéhez");
    c.set("statusz", "Felvételt nyert");
    c.set("mai_datum", todayDisplay());
    return c;
}

} // namespace nidora
