/*
 * Turns a child's aggregate into the texts, header pills and database rows of the agreement page,
 * and reads typed fee amounts back. AgreementForm sits in the middle: populateFrom fills it from
 * storage, matches compares it with storage, and the two ForSave functions turn the result into a
 * child row and an enrollment row. New ids and timestamps come in as arguments, so the caller can
 * stamp both rows of one save with the same time. The fee texts take their tax part from VatRate,
 * and the document functions lead from a kind or template id to a file prefix and then a file
 * name.
 */
#include "features/agreement/logic/agreement_logic.h"

#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"
#include "core/utils/vat_rate.h"

namespace nidora::agreement {

namespace {

const QString kDash = QStringLiteral("–");

// A missing, empty or whitespace-only value gives the fallback; anything else comes back trimmed,
// so " Anna " becomes "Anna".
QString trimmedOr(const std::optional<QString>& text, const QString& fallback) {
    const QString t = text.value_or(QString()).trimmed();
    return t.isEmpty() ? fallback : t;
}

bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

// Besides the plain space these are the no-break, narrow no-break and thin spaces, which formatted
// numbers use between thousands, so a pasted "1 250" still parses.
bool isGroupingBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

} // namespace

// The list is made on the first call and lives until the program ends, so the reference may be
// kept.
const QStringList& statuses() {
    static const QStringList list = {
        QStringLiteral("Várólistás"),  QStringLiteral("Felvételt nyert"), QStringLiteral("Elutasítva"),
        QStringLiteral("Áthelyezték"), QStringLiteral("Befejezte"),       QStringLiteral("Sikertelen beszoktatás"),
    };
    return list;
}

QString childLabel(const db::ChildrenData& child) {
    const QString number = child.legacyId ? QString::number(*child.legacyId) : QStringLiteral("-");
    return child.fullName + QStringLiteral(" (#") + number + QStringLiteral(")");
}

int vatRate(const SettingsMap& settings) {
    return VatRate::parse(settings.find(QStringLiteral("vat_rate_percent")));
}

// The first four pills are there for every child, with a dash for missing data; the last three
// appear only when they have something to tell. The result therefore holds four to seven pills,
// and a caller that reuses widgets must cope with a changing count.
std::vector<MetaPill> headerPills(const db::ChildrenData& child, const std::optional<QString>& assignedNurseryId,
                                  const std::vector<db::Nursery>& nurseries) {
    std::vector<MetaPill> pills;
    const QString place = child.birthPlace && !child.birthPlace->isEmpty() ? *child.birthPlace : kDash;
    pills.push_back({QStringLiteral("cake"), QStringLiteral("Született"),
                     place + QStringLiteral(", ") + HuDateUtils::formatHu(child.birthDate)});
    pills.push_back(
        {QStringLiteral("badge"), QStringLiteral("TAJ"), isBlank(child.taj) ? kDash : TajValidator::format(child.taj)});
    pills.push_back({QStringLiteral("woman"), QStringLiteral("Anyja neve"), trimmedOr(child.mothersName, kDash)});
    QStringList address;
    // Blank parts are left out before joining, so a missing city leaves no double space: "1111",
    // none, "Fő utca", "2" gives "1111 Fő utca 2".
    for (const auto* part : {&child.postalCode, &child.city, &child.street, &child.houseNumber})
        if (!isBlank(*part)) address << (*part)->trimmed();
    pills.push_back(
        {QStringLiteral("home"), QStringLiteral("Lakcím"), address.isEmpty() ? kDash : address.join(QLatin1Char(' '))});
    if (!isBlank(child.temporaryAddress))
        pills.push_back(
            {QStringLiteral("location_on"), QStringLiteral("Tartózkodási hely"), child.temporaryAddress->trimmed()});
    // The birth name is shown only if it differs from the full name once both are trimmed; stray
    // blanks alone don't bring up the pill.
    if (!isBlank(child.birthName) && child.birthName->trimmed() != child.fullName.trimmed())
        pills.push_back({QStringLiteral("person"), QStringLiteral("Szül. név"), child.birthName->trimmed()});
    // An unset id and an id that is not in the list both end in no pill, because findNursery
    // returns null for either.
    if (const db::Nursery* nursery = findNursery(nurseries, assignedNurseryId))
        pills.push_back({QStringLiteral("apartment"), QStringLiteral("Kijelölt bölcsőde"), nursery->name});
    return pills;
}

QString nurseryLabel(const db::Nursery& nursery) {
    return nursery.name + QStringLiteral(" (") + nursery.address + QStringLiteral(")");
}

// The pointer leads into the caller's vector: it is valid only while that vector lives and is not
// changed, so don't pass a temporary and keep the result.
const db::Nursery* findNursery(const std::vector<db::Nursery>& nurseries, const std::optional<QString>& id) {
    if (!id) return nullptr;
    for (const db::Nursery& n : nurseries)
        if (n.id == *id) return &n;
    return nullptr;
}

QString guardianTitle(const db::LegalGuardian& guardian) {
    return guardian.fullName + QStringLiteral(" (") + trimmedOr(guardian.relationship, QStringLiteral("képviselő")) +
           QStringLiteral(")");
}

QString guardianContactLine(const db::LegalGuardian& guardian) {
    return QStringLiteral("Lakcím: ") + trimmedOr(guardian.permanentAddress, kDash) + QStringLiteral(" • Tel: ") +
           trimmedOr(guardian.phone, kDash) + QStringLiteral(" • E-mail: ") + trimmedOr(guardian.email, kDash);
}

// A clean form loaded at tick 4 refills at tick 5, but a dirty one stays as it is, with its old
// tick and baseUpdatedAt, so the save can still notice that the stored row has moved on. Another
// child's aggregate refills even a dirty form and drops the edits, so unsaved changes must be
// dealt with before the child is switched.
bool AgreementForm::populateFrom(const ChildAggregate& aggregate, int tick) {
    if (loadedChildId == aggregate.child.id && (tick == loadedTick || dirty)) return false;
    loadedChildId = aggregate.child.id;
    loadedTick = tick;
    const auto& e = aggregate.enrollment;
    // Without an enrollment the three care fields become empty instead of keeping the previous
    // child's values.
    careStart = e ? e->plannedStartDate : std::nullopt;
    plannedEnd = e ? e->plannedEndDate : std::nullopt;
    assignedNurseryId = e ? e->assignedNurseryId : std::nullopt;
    status = aggregate.child.status;
    // Taken from the same aggregate as the values above; a newer stamp over older values would let
    // a save pass as if the user had seen the newer data.
    baseUpdatedAt = aggregate.child.updatedAt;
    dirty = false;
    return true;
}

// Clears only the load marks; the values and the dirty flag stay until the next fill. An empty
// loadedChildId equals no child's id, so the next populateFrom gets past its guard even on a dirty
// form.
void AgreementForm::forget() {
    loadedChildId.reset();
    loadedTick = -1;
}

// The scratch form has no loaded child, so its populateFrom fills without fail and applies the
// same rules for a missing enrollment as the real form. Only the four editable values are
// compared, and an unset value differs from an empty text.
bool AgreementForm::matches(const ChildAggregate& aggregate) const {
    AgreementForm stored;
    stored.populateFrom(aggregate, 0);
    return careStart == stored.careStart && plannedEnd == stored.plannedEnd &&
           assignedNurseryId == stored.assignedNurseryId && status == stored.status;
}

db::ChildrenCompanion childRowForSave(const db::ChildrenData& child, const std::optional<QString>& status,
                                      const QString& today, const QString& now) {
    db::ChildrenCompanion row;
// Expands to one assignment for each column in the table's column list, so a column added there is
// carried along without a change here. The assignments after the expansion must stay after it, or
// the loaded values would overwrite them.
#define NIDORA_AGREEMENT_COPY(field, ...) row.field = child.field;
    NIDORA_CHILDREN_COLUMNS(NIDORA_AGREEMENT_COPY)
#undef NIDORA_AGREEMENT_COPY
    row.modifiedDate = today;
    row.status = status;
    row.updatedAt = now;
    row.deletedAt = db::Column<QString>::absent();
    return row;
}

// The form doesn't edit the three nursery choices, so they are carried over from the stored
// enrollment, as are its id and createdAt. childId comes from the aggregate and is not checked
// against the form, so both must belong to the same child.
db::EnrollmentsCompanion enrollmentRowForSave(const ChildAggregate& aggregate, const AgreementForm& form,
                                              const QString& newId, const QString& now) {
    const auto& e = aggregate.enrollment;
    db::EnrollmentsCompanion row;
    row.id = e ? e->id : newId;
    row.childId = aggregate.child.id;
    row.plannedStartDate = form.careStart;
    row.choice1NurseryId = e ? e->choice1NurseryId : std::nullopt;
    row.choice2NurseryId = e ? e->choice2NurseryId : std::nullopt;
    row.choice3NurseryId = e ? e->choice3NurseryId : std::nullopt;
    row.assignedNurseryId = form.assignedNurseryId;
    row.plannedEndDate = form.plannedEnd;
    row.createdAt = e ? e->createdAt : now;
    row.updatedAt = now;
    return row;
}

db::LegalGuardiansCompanion actingTickRow(const QString& guardianId, bool acts, const QString& now) {
    db::LegalGuardiansCompanion row;
    row.id = guardianId;
    row.actsInAgreement = acts;
    row.updatedAt = now;
    return row;
}

QString feeAmountError() {
    return QStringLiteral("Csak nulla vagy pozitív egész forintösszeg adható meg (pl. 1250).");
}

// "1 250" runs through 1, 12, 125 and 1250, the blank being skipped. Blanks alone give 0, while
// "-5", "12,5" and "12a" give none.
std::optional<qint64> parseFeeAmount(const QString& text) {
    const QString t = text.trimmed();
    qint64 value = 0;
    int digits = 0;
    for (const QChar c : t) {
        if (isGroupingBlank(c)) continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        // The digit count includes leading zeros, so ten zeros are refused too. Nine digits reach
        // at most 999999999, which is kMaxFeeAmount and far from overflowing qint64.
        if (++digits > 9) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The sum is a double because a percentage of whole forints need not be whole: 27% of 1250 is
// 337.5.
double grossMealFee(qint64 mealNet, int vat) {
    return double(mealNet) + VatRate::amount(vat, mealNet);
}

// VAT goes on the meal fee alone; the care fee enters the total as stored. In "%2%" the second
// percent sign is literal text. Passing the values in one arg call replaces the places in a single
// pass, so an inserted value is not scanned for placeholders.
QString feeRowSummary(const db::FeeRecord& fee, int vat) {
    const double gross = grossMealFee(fee.mealFeeNet, vat);
    return QStringLiteral("Étkezés: %1 Ft + %2% ÁFA = %3 Ft  |  Gondozás: %4 Ft  |  Összesen: %5 Ft/nap")
        .arg(QString::number(fee.mealFeeNet), QString::number(vat), HuDateUtils::formatCurrency(gross),
             QString::number(fee.careFee), HuDateUtils::formatCurrency(double(fee.careFee) + gross));
}

QString feeRowDetails(const db::FeeRecord& fee) {
    QString text = QStringLiteral("Dátum: ") + HuDateUtils::formatHu(fee.effectiveDate);
    if (fee.mealExemptionReason && !fee.mealExemptionReason->isEmpty())
        text += QStringLiteral(" • Étkezés mentesség: ") + *fee.mealExemptionReason;
    if (fee.careExemptionReason && !fee.careExemptionReason->isEmpty())
        text += QStringLiteral(" • Gondozás mentesség: ") + *fee.careExemptionReason;
    return text;
}

// Adds up like grossMealFee but keeps the VAT part apart, since the text shows it by itself; a
// change to one calculation has to be made in the other as well.
QString feeLiveText(qint64 meal, qint64 care, int vat) {
    const double vatPart = VatRate::amount(vat, meal);
    const double gross = double(meal) + vatPart;
    return QStringLiteral("Étkezés: %1 Ft + %2 Ft (%3% ÁFA) = bruttó %4 Ft/nap\nÖsszesen fizetendő: %5 Ft/fő/nap")
        .arg(QString::number(meal), HuDateUtils::formatCurrency(vatPart), QString::number(vat),
             HuDateUtils::formatCurrency(gross), HuDateUtils::formatCurrency(gross + double(care)));
}

// Titles A, B, A with C stored give A, B, C; with B stored they give A, B. The comparison is
// case-sensitive.
QStringList exemptionOptions(const std::vector<db::FeeExemptionReason>& reasons, const std::optional<QString>& stored) {
    QStringList options;
    for (const db::FeeExemptionReason& r : reasons)
        if (!options.contains(r.title)) options << r.title;
    if (stored && !stored->isEmpty() && !options.contains(*stored)) options << *stored;
    return options;
}

// Every kind other than AgreementPages36 gets the pages 1–2 entry, Templated included, so look
// templated documents up with templatedDocument.
const AgreementDocument& agreementDocument(AgreementDocument::Kind kind) {
    static const AgreementDocument pages12{AgreementDocument::Kind::AgreementPages12, QString(),
                                           QStringLiteral("megallapodas_1_2_"),
                                           QStringLiteral("Megállapodás 1–2. old.")};
    static const AgreementDocument pages36{AgreementDocument::Kind::AgreementPages36, QString(),
                                           QStringLiteral("megallapodas_3_6_"),
                                           QStringLiteral("Megállapodás 3–6. old.")};
    return kind == AgreementDocument::Kind::AgreementPages36 ? pages36 : pages12;
}

const std::vector<AgreementDocument>& templatedDocuments() {
    // The lambda runs once, on the first call, and turns the id and prefix pairs into entries.
    // These prefixes have no trailing underscore, unlike the two built parts; documentFileName
    // relies on that.
    static const std::vector<AgreementDocument> list = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"agreement_declaration", "nyilatkozat_foto_video"},
            {"agreement_modification", "megallapodas_modositas"},
            {"agreement_cancellation", "megallapodas_lemondas"},
            {"annex5_income", "5_jovedelem_nyilatkozat"},
            {"annex5_guide", "5_jovedelem_tajekoztato"},
            {"free_care_declaration", "teritesmentes_gondozas_nyilatkozat"},
            {"annex6_meals", "6_gyermeketkeztetes_nyilatkozat"},
            {"annex6_guide", "6_gyermeketkeztetes_tajekoztato"},
            {"annex9_care_place", "9_igazolas_ingyenes_ellatas"},
        };
        std::vector<AgreementDocument> out;
        for (const auto& [id, prefix] : rows)
            out.push_back(
                {AgreementDocument::Kind::Templated, QString::fromLatin1(id), QString::fromLatin1(prefix), QString()});
        return out;
    }();
    return list;
}

// An id outside the table still gives a usable entry, with the id's permitted characters as its
// prefix. The result is a copy, because that fallback entry is stored nowhere.
AgreementDocument templatedDocument(const QString& templateId) {
    for (const AgreementDocument& d : templatedDocuments())
        if (d.templateId == templateId) return d;
    return {AgreementDocument::Kind::Templated, templateId, safeFileToken(templateId), QString()};
}

// Other characters are dropped, not replaced: "a/b c" becomes "abc", and accented letters vanish.
// Different texts can thus end as the same token.
QString safeFileToken(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
            u == '-')
            out += c;
    }
    return out;
}

// With register number 42, "annex5_income" gives "5_jovedelem_nyilatkozat_42.pdf" and pages 1–2
// give "megallapodas_1_2_42.pdf".
QString documentFileName(const AgreementDocument& document, const db::ChildrenData& child) {
    const QString number = child.legacyId ? QString::number(*child.legacyId) : safeFileToken(child.id);
    const QString separator = document.kind == AgreementDocument::Kind::Templated ? QStringLiteral("_") : QString();
    return document.filePrefix + separator + number + QStringLiteral(".pdf");
}

} // namespace nidora::agreement
