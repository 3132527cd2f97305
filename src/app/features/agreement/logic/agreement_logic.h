#pragma once

#include "core/database/tables.h"
#include "core/repositories/nidora_repository.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace nidora::agreement {

// The child's statuses the agreement page offers, in their order.
const QStringList& statuses();

// "Name (#42)", or "Name (#-)" without a register number: how audit entries name the child.
QString childLabel(const db::ChildrenData& child);

// The whole-percent VAT rate of the meal fee from "vat_rate_percent".
int vatRate(const SettingsMap& settings);

// One entry of the header's data line.
struct MetaPill {
    QString icon;
    QString label;
    QString value;
    bool operator==(const MetaPill&) const = default;
};
// The header's data line; the nursery pill follows the form's assigned nursery.
std::vector<MetaPill> headerPills(const db::ChildrenData& child, const std::optional<QString>& assignedNurseryId,
                                  const std::vector<db::Nursery>& nurseries);

// "Name (address)".
QString nurseryLabel(const db::Nursery& nursery);
const db::Nursery* findNursery(const std::vector<db::Nursery>& nurseries, const std::optional<QString>& id);

// The guardian row's title and its contact line.
QString guardianTitle(const db::LegalGuardian& guardian);
QString guardianContactLine(const db::LegalGuardian& guardian);

// The care data as the form holds it, and when it is filled from a freshly read aggregate.
struct AgreementForm {
    std::optional<QString> loadedChildId;
    int loadedTick = -1;
    bool dirty = false;
    std::optional<QString> careStart;
    std::optional<QString> plannedEnd;
    std::optional<QString> assignedNurseryId;
    std::optional<QString> status;
    // The child's updatedAt the form was last filled from (or last saved as): a save expects the
    // stored row to still carry it, so a change made elsewhere meanwhile is never overwritten unasked.
    std::optional<QString> baseUpdatedAt;

    // Fills the form unless it already holds this child, from this tick or with unsaved edits.
    // True when it filled.
    bool populateFrom(const ChildAggregate& aggregate, int tick);
    // The next populate fills from whatever is stored.
    void forget();
    // Whether the form holds what the aggregate stores, so that a save would change nothing.
    bool matches(const ChildAggregate& aggregate) const;
};

// The child's row for the agreement save: every column as loaded, the status from the form, the
// modification date today and a new updatedAt; deletedAt absent.
db::ChildrenCompanion childRowForSave(const db::ChildrenData& child, const std::optional<QString>& status,
                                      const QString& today, const QString& now);
// The enrollment's row: a new one (newId, createdAt now) when the child has none.
db::EnrollmentsCompanion enrollmentRowForSave(const ChildAggregate& aggregate, const AgreementForm& form,
                                              const QString& newId, const QString& now);
// Only what the tick changes, so another user's edit of the same guardian stays.
db::LegalGuardiansCompanion actingTickRow(const QString& guardianId, bool acts, const QString& now);

// --- Fees --------------------------------------------------------------------------------------------

inline constexpr qint64 kMaxFeeAmount = 999'999'999;
// Shown under a fee amount the dialog refuses.
QString feeAmountError();
// Whole forints: digits, optionally grouped by blanks; empty is 0. None for anything else,
// a sign, a fraction or more than nine digits.
std::optional<qint64> parseFeeAmount(const QString& text);

double grossMealFee(qint64 mealNet, int vat);
// The fee row's two lines.
QString feeRowSummary(const db::FeeRecord& fee, int vat);
QString feeRowDetails(const db::FeeRecord& fee);
// The dialog's live calculation, two lines.
QString feeLiveText(qint64 meal, qint64 care, int vat);

// The dialog's option list: the reasons' distinct titles in order, then a stored title no longer
// among them, so a record keeps its exemption when saved unchanged.
QStringList exemptionOptions(const std::vector<db::FeeExemptionReason>& reasons, const std::optional<QString>& stored);

// --- Documents ---------------------------------------------------------------------------------------

struct AgreementDocument {
    enum class Kind { AgreementPages12, AgreementPages36, Templated };
    Kind kind;
    QString templateId; // templated documents only
    QString filePrefix;
    QString title; // built parts only; a template's title comes from its registry entry
};
const AgreementDocument& agreementDocument(AgreementDocument::Kind kind); // the two built parts
AgreementDocument templatedDocument(const QString& templateId);
// The templated documents, in the table's order (3 to 11).
const std::vector<AgreementDocument>& templatedDocuments();

// Only [A-Za-z0-9._-] of a text, so an id can never leave the file name's folder or break it.
QString safeFileToken(const QString& text);
// prefix + ("_" for templated ones) + register number (else the child's id) + ".pdf".
QString documentFileName(const AgreementDocument& document, const db::ChildrenData& child);

} // namespace nidora::agreement
