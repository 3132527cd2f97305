#pragma once

#include "core/database/tables.h"
#include "core/utils/app_error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nidora {

// Reports a completed write: one of the kinds below and the id it names (none when the saved
// partial row leaves that column absent).
using ChangeCallback = std::function<void(const QString& kind, const std::optional<QString>& id)>;

// The kinds of change event, each with the id it carries. The LAN's change notice sends the same
// pairs to the workstations, which only count them; a delete of a guardian or a fee record names
// the deleted row because that is all the delete is given.
namespace change_kind {
inline constexpr QLatin1String kChild{"child"};                // the child's id (the new one on creation)
inline constexpr QLatin1String kChildReasons{"child_reasons"}; // the child's id
inline constexpr QLatin1String kGuardian{"guardian"};          // save: the child's id; delete: the guardian's id
inline constexpr QLatin1String kEnrollment{"enrollment"};      // the child's id
inline constexpr QLatin1String kFee{"fee"};                    // save: the child's id; delete: the fee record's id
inline constexpr QLatin1String kNursery{"nursery"};            // the nursery's id
inline constexpr QLatin1String kReason{"reason"};              // the enrollment reason's id
inline constexpr QLatin1String kExemption{"exemption"};        // the fee exemption reason's id
inline constexpr QLatin1String kSettings{"settings"};          // the setting's key
inline constexpr QLatin1String kUsers{"users"};                // none
} // namespace change_kind

// One row of the child lists.
struct ChildSummary {
    db::ChildrenData child;
    std::optional<QString> assignedNurseryName; // none for no enrollment/nursery or a deleted one
    std::optional<QString> plannedStartDate;    // the enrollment's, as stored
    std::optional<QString> plannedEndDate;
    QStringList guardianNames; // live guardians, in the order read
};

// Everything of one child.
struct ChildAggregate {
    db::ChildrenData child;
    std::vector<db::LegalGuardian> guardians; // live ones, oldest createdAt first
    std::optional<db::Enrollment> enrollment; // the live enrollment, if any
    QStringList reasonIds;                    // child_reasons in the order read
    std::vector<db::FeeRecord> feeRecords;    // live ones, latest effectiveDate first, then latest createdAt
};

// One row of the enrollment book.
struct EnrollmentBookEntry {
    db::ChildrenData child;
    std::vector<db::LegalGuardian> guardians; // acting ones first, then oldest createdAt first
    std::optional<QString> assignedNurseryId;
    std::optional<QString> assignedNurseryName;
    std::optional<QString> admissionDate;
    std::optional<QString> departureDate;
};

// The optional filters of the child list; an empty or missing field does not filter.
// Deliberately not an aggregate: a braced filter inside a co_await breaks the coroutine rule
// (docs/ARCHITECTURE.md), a temporary made by a constructor does not.
struct ChildListFilter {
    ChildListFilter() {}
    explicit ChildListFilter(std::optional<QString> search, std::optional<int> year = std::nullopt,
                             std::optional<QString> status = std::nullopt)
        : search(std::move(search)), year(year), status(std::move(status)) {}

    std::optional<QString> search;
    std::optional<int> year;
    std::optional<QString> status; // compared exactly
};

// Settings as key → value, in the order the database returned them.
class SettingsMap {
public:
    using Entry = std::pair<QString, QString>;

    QString value(const QString& key, const QString& fallback = {}) const {
        for (const Entry& e : entries_)
            if (e.first == key) return e.second;
        return fallback;
    }
    std::optional<QString> find(const QString& key) const {
        for (const Entry& e : entries_)
            if (e.first == key) return e.second;
        return std::nullopt;
    }
    bool contains(const QString& key) const { return find(key).has_value(); }
    // Replaces the value of an existing key in place, else appends.
    void insert(const QString& key, const QString& value) {
        for (Entry& e : entries_)
            if (e.first == key) {
                e.second = value;
                return;
            }
        entries_.emplace_back(key, value);
    }
    QStringList keys() const {
        QStringList out;
        for (const Entry& e : entries_) out << e.first;
        return out;
    }
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

// The children register and its lookup data. Implemented over the local database and, on a
// workstation, over the main machine's REST interface; results, orders and failures are the same.
// Failures are AppError (database errors unchanged; OptimisticConflictException from saveChild).
// Arguments are taken by value: the operations are coroutines that outlive the caller's temporaries.
// Callers follow the coroutine rule of docs/ARCHITECTURE.md: a partial row or a lambda is a named
// local before the co_await that passes it.
class NidoraRepository {
public:
    virtual ~NidoraRepository() = default;

    // Settings
    virtual QCoro::Task<SettingsMap> getSettings() = 0;
    virtual QCoro::Task<void> saveSetting(QString key, QString value) = 0;

    // Nurseries
    virtual QCoro::Task<std::vector<db::Nursery>> getNurseries() = 0;
    virtual QCoro::Task<void> saveNursery(db::NurseriesCompanion nursery) = 0;
    virtual QCoro::Task<int> countNurseryReferences(QString nurseryId) = 0;
    virtual QCoro::Task<void> softDeleteNursery(QString nurseryId) = 0;

    // Enrollment reasons
    virtual QCoro::Task<std::vector<db::EnrollmentReason>> getEnrollmentReasons() = 0;
    virtual QCoro::Task<void> saveEnrollmentReason(db::EnrollmentReasonsCompanion reason) = 0;
    virtual QCoro::Task<void> restoreDefaultEnrollmentReasons() = 0;
    virtual QCoro::Task<void> softDeleteEnrollmentReason(QString reasonId) = 0;

    // Fee exemption reasons; category is "meal" or "care"
    virtual QCoro::Task<std::vector<db::FeeExemptionReason>> getFeeExemptionReasons(QString category) = 0;
    virtual QCoro::Task<void> saveFeeExemptionReason(db::FeeExemptionReasonsCompanion reason) = 0;
    virtual QCoro::Task<void> restoreDefaultFeeExemptions() = 0;
    virtual QCoro::Task<void> softDeleteFeeExemptionReason(QString reasonId) = 0;

    // Streets, years, enrollment book
    virtual QCoro::Task<std::vector<db::Street>> searchStreets(QString query, int limit = 20) = 0;
    virtual QCoro::Task<std::vector<int>> getAvailableYears() = 0; // descending
    virtual QCoro::Task<std::vector<EnrollmentBookEntry>> listEnrollmentBook(int year, std::optional<QString> nurseryId,
                                                                             bool onlyAdmitted) = 0;

    // Children
    virtual QCoro::Task<std::vector<ChildSummary>> listChildren(ChildListFilter filter = {}) = 0;
    // Returns the new child's id.
    virtual QCoro::Task<QString> createEmptyChild(std::optional<int> year) = 0;
    // With expectedUpdatedAt, a stored row whose updatedAt differs refuses the save
    // (OptimisticConflictException) and stays unchanged.
    virtual QCoro::Task<void> saveChild(db::ChildrenCompanion child,
                                        std::optional<QString> expectedUpdatedAt = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<ChildAggregate>> getChildAggregate(QString childId) = 0;
    virtual QCoro::Task<void> softDeleteChild(QString childId) = 0;
    virtual QCoro::Task<void> setChildReasons(QString childId, QStringList reasonIds) = 0;

    // Guardians, enrollments, fee records
    virtual QCoro::Task<void> saveGuardian(db::LegalGuardiansCompanion guardian) = 0;
    virtual QCoro::Task<void> softDeleteGuardian(QString guardianId) = 0;
    virtual QCoro::Task<void> saveEnrollment(db::EnrollmentsCompanion enrollment) = 0;
    virtual QCoro::Task<void> saveFeeRecord(db::FeeRecordsCompanion feeRecord) = 0;
    virtual QCoro::Task<void> softDeleteFeeRecord(QString feeRecordId) = 0;
};

} // namespace nidora
