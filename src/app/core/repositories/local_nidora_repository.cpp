/*
 * Serves the reads and writes of nursery, child, enrollment and fee data from the local database
 * as coroutines. An operation packs its arguments into a job, hands it to the database worker
 * through runJob and awaits it; the free functions at the top do the SQL on the connection the
 * worker passes in. The save and soft-delete methods then tell the change listener a kind and an
 * id, which happens only after the job has been awaited. Soft deletion stamps `deleted_at` and
 * keeps the row, so the lists of such records filter on that column. Jobs that must read before
 * they write, or that write several rows, do so in one transaction.
 */
#include "core/repositories/local_nidora_repository.h"

#include "core/database/seed_data.h"
#include "core/network/network_errors.h"
#include "core/repositories/child_list_query.h"
#include "core/repositories/list_helpers.h"
#include "core/utils/hu_date_utils.h"

#include <QDate>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <set>

namespace nidora {

namespace {

using db::SqlConnection;
using db::Statement;

// The text already holds the WHERE, so callers continue it with AND or ORDER BY.
const QString& liveOnly() {
    static const QString s = QStringLiteral("WHERE \"deleted_at\" IS NULL");
    return s;
}

// Ids are made here and not by the database, so a child and its enrollment can be linked before
// either row is written.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Keeps SQL NULL apart from an empty text. Where the two should count the same, isBlank is asked
// instead.
std::optional<QString> optText(const Statement& st, int col) {
    if (st.isNull(col)) return std::nullopt;
    return st.text(col);
}

// The enrollment book sorts a child without a register number after every real number.
constexpr qint64 kNoNumber = 999999999;

bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

// The write has committed by now: a throwing listener must not make it look failed.
void report(const ChangeCallback& onChange, const QString& kind, const std::optional<QString>& id) {
    // The listener is optional; without one the change is simply not announced.
    if (!onChange) return;
    try {
        onChange(kind, id);
    } catch (const std::exception& e) {
        qWarning("Change listener failed for %s: %s", qUtf8Printable(kind), e.what());
    } catch (...) {
        qWarning("Change listener failed for %s", qUtf8Printable(kind));
    }
}

// Runs a job on the worker; the shared handle keeps the database alive until the job is done.
// AppDatabase::run already moves the result out of the worker rather than copying it. Jobs are
// named locals (the co_await rule of docs/ARCHITECTURE.md).
template <class F>
auto runJob(std::shared_ptr<AppDatabase> database, F job) -> QCoro::Task<std::invoke_result_t<F, SqlConnection&>> {
    co_return co_await database->run(std::move(job));
}

// Sets only the two stamps, both to the same moment. Moving `updated_at` as well makes a saveChild
// that still holds the earlier stamp fail as a conflict. The number of rows changed is not looked
// at, so an unknown id passes without an error.
template <class Companion>
void softDeleteRow(SqlConnection& c, const QString& id) {
    const QString now = HuDateUtils::nowUtcIso();
    Companion mark;
    mark.updatedAt = now;
    mark.deletedAt = now;
    c.update(mark, QStringLiteral("\"id\" = ?"), {id});
}

// --- Worker-side reads --------------------------------------------------------------------------

std::vector<db::Nursery> readNurseries(SqlConnection& c) {
    return c.select<db::Nursery>(liveOnly() + QStringLiteral(" ORDER BY \"legacy_id\" ASC, \"name\" ASC"));
}

// Holds live nurseries only, so the id of a deleted nursery finds no name here.
QHash<QString, QString> nurseryNames(SqlConnection& c) {
    QHash<QString, QString> names;
    for (const db::Nursery& n : readNurseries(c)) names.insert(n.id, n.name);
    return names;
}

std::vector<db::EnrollmentReason> readEnrollmentReasons(SqlConnection& c) {
    return c.select<db::EnrollmentReason>(liveOnly() +
                                          QStringLiteral(" ORDER BY \"sort_order\" ASC, \"legacy_id\" ASC"));
}

std::vector<db::FeeExemptionReason> readFeeExemptionReasons(SqlConnection& c, const QString& category) {
    return c.select<db::FeeExemptionReason>(
        liveOnly() + QStringLiteral(" AND \"category\" = ? ORDER BY \"sort_order\" ASC, \"title\" ASC"), {category});
}

// What the lists take from a child's enrollment.
struct EnrollmentDates {
    std::optional<QString> plannedStartDate;
    std::optional<QString> assignedNurseryId;
    std::optional<QString> plannedEndDate;
};

// Live enrollments by child; where a child has several, the one read last counts.
QHash<QString, EnrollmentDates> enrollmentIndex(SqlConnection& c) {
    // The column order matters: the loop below reads the columns by position, 0 for the child and
    // 1 to 3 in the order of the fields of EnrollmentDates.
    Statement st = c.prepare(
        QStringLiteral("SELECT \"child_id\", \"planned_start_date\", \"assigned_nursery_id\", \"planned_end_date\" "
                       "FROM \"enrollments\" WHERE \"deleted_at\" IS NULL"));
    QHash<QString, EnrollmentDates> index;
    while (st.step()) index.insert(st.text(0), EnrollmentDates{optText(st, 1), optText(st, 2), optText(st, 3)});
    return index;
}

// Gathers a child and everything attached to it with one query per table. An unknown or deleted
// child ends the work at once with no value, before the other tables are read.
std::optional<ChildAggregate> readChildAggregate(SqlConnection& c, const QString& childId) {
    std::optional<db::ChildrenData> child =
        c.selectOne<db::ChildrenData>(QStringLiteral("WHERE \"id\" = ? AND \"deleted_at\" IS NULL"), {childId});
    if (!child) return std::nullopt;

    ChildAggregate a;
    a.child = std::move(*child);
    a.guardians = c.select<db::LegalGuardian>(
        QStringLiteral("WHERE \"child_id\" = ? AND \"deleted_at\" IS NULL ORDER BY \"created_at\" ASC"), {childId});
    // Read as a list and not with selectOne, so that a second live row is noticed and raised as an
    // error instead of one of the two being picked silently.
    std::vector<db::Enrollment> enrollments =
        c.select<db::Enrollment>(QStringLiteral("WHERE \"child_id\" = ? AND \"deleted_at\" IS NULL"), {childId});
    if (enrollments.size() > 1)
        throw AppError(QStringLiteral("Adatbázishiba: a gyermekhez egynél több élő felvételi adatsor tartozik "
                                      "(enrollments, %1 sor), pedig legfeljebb egy lehet.")
                           .arg(enrollments.size()));
    if (!enrollments.empty()) a.enrollment = std::move(enrollments.front());

    // No `deleted_at` condition here: setChildReasons removes these rows for good, so those
    // present are the current ones.
    Statement st = c.prepare(QStringLiteral("SELECT \"reason_id\" FROM \"child_reasons\" WHERE \"child_id\" = ?"));
    st.bindAll({childId});
    while (st.step()) a.reasonIds.append(st.text(0));

    // Newest first; records with the same effective date are ordered by when they were created,
    // latest first.
    a.feeRecords = c.select<db::FeeRecord>(QStringLiteral("WHERE \"child_id\" = ? AND \"deleted_at\" IS NULL "
                                                          "ORDER BY \"effective_date\" DESC, \"created_at\" DESC"),
                                           {childId});
    return a;
}

// Loads children, enrollments, nurseries and guardians with one query each and joins them in
// memory by id, which spares a set of queries per child. Children are then dropped by status,
// nursery and year, in that order, and the rest are sorted.
std::vector<EnrollmentBookEntry> readEnrollmentBook(SqlConnection& c, int year, const std::optional<QString>& nurseryId,
                                                    bool onlyAdmitted) {
    std::vector<db::ChildrenData> children = c.select<db::ChildrenData>(liveOnly());
    const QHash<QString, EnrollmentDates> enrollments = enrollmentIndex(c);
    const QHash<QString, QString> nurseries = nurseryNames(c);
    // Grouped by child in the order "acts_in_agreement DESC, created_at ASC", sorted per child.
    QHash<QString, std::vector<db::LegalGuardian>> guardians;
    for (db::LegalGuardian& g : c.select<db::LegalGuardian>(liveOnly())) {
        const QString childId = g.childId;
        guardians[childId].push_back(std::move(g));
    }
    for (auto& list : guardians)
        std::stable_sort(list.begin(), list.end(), [](const db::LegalGuardian& a, const db::LegalGuardian& b) {
            // The guardian who acts in the agreement comes first; among equals the earlier created
            // one does. compareUtf8Order gives the order an ORDER BY in the database would.
            if (a.actsInAgreement != b.actsInAgreement) return a.actsInAgreement;
            return repo_detail::compareUtf8Order(a.createdAt, b.createdAt) < 0;
        });

    // A missing and an empty nursery id both mean every nursery.
    const bool byNursery = nurseryId && !nurseryId->isEmpty();
    const QString waiting = QStringLiteral("várólistás");
    const QString rejected = QStringLiteral("elutasítva");

    std::vector<EnrollmentBookEntry> out;
    for (db::ChildrenData& child : children) {
        if (onlyAdmitted) {
            // Trimmed and lower-cased before the comparison, so the "Várólistás" that
            // createEmptyChild writes is recognised. A child without a status is not excluded.
            const QString status = child.status.value_or(QString()).trimmed().toLower();
            if (status == waiting || status == rejected) continue;
        }
        const auto e = enrollments.constFind(child.id);
        const EnrollmentDates* enrollment = e == enrollments.constEnd() ? nullptr : &e.value();
        // A child with no enrollment, or with one that has no assigned nursery, matches no nursery
        // filter.
        if (byNursery && (!enrollment || enrollment->assignedNurseryId != *nurseryId)) continue;

        // The two dates have opposite preferences. Admission takes the enrollment's planned start
        // first and the child's registration date when that is blank; departure takes the child's
        // own end date first and the planned end only when that is blank.
        const std::optional<QString> admission =
            enrollment && !isBlank(enrollment->plannedStartDate) ? enrollment->plannedStartDate : child.registeredDate;
        const std::optional<QString> departure =
            !isBlank(child.endDate) ? child.endDate : (enrollment ? enrollment->plannedEndDate : std::nullopt);
        std::optional<int> admissionYear = repo_detail::extractYear(admission);
        // A planned start can be filled in and still yield no year. The registration date then
        // decides the year, while the entry goes on showing the planned text.
        if (!admissionYear) admissionYear = repo_detail::extractYear(child.registeredDate);
        const std::optional<int> departureYear = repo_detail::extractYear(departure);
        // Keeps children whose stay touches the year: one admitted in 2022 who left in 2024
        // appears for 2022, 2023 and 2024, but not for 2025. Without a departure year the stay is
        // open-ended, and without any admission year the child is left out.
        if (!admissionYear || *admissionYear > year || (departureYear && *departureYear < year)) continue;

        EnrollmentBookEntry entry;
        const auto g = guardians.find(child.id);
        // The list can be moved out of the map, which is local and is dropped at the end.
        if (g != guardians.end()) entry.guardians = std::move(g.value());
        if (enrollment) {
            entry.assignedNurseryId = enrollment->assignedNurseryId;
            if (enrollment->assignedNurseryId) {
                const auto n = nurseries.constFind(*enrollment->assignedNurseryId);
                // For a nursery deleted since, the entry keeps the id and its name stays unset.
                if (n != nurseries.constEnd()) entry.assignedNurseryName = n.value();
            }
        }
        entry.admissionDate = admission;
        entry.departureDate = departure;
        // The child is moved last, because the steps above still read its id. `admission` and
        // `departure` are copies, so the move does not touch them.
        entry.child = std::move(child);
        out.push_back(std::move(entry));
    }

    // Sorts indexes rather than the entries themselves, so each large entry is moved only once,
    // when the result is put together.
    const std::vector<std::size_t> order =
        repo_detail::sortedOrder(out, [](const EnrollmentBookEntry& a, const EnrollmentBookEntry& b) {
            const QString& left = a.admissionDate ? *a.admissionDate : QString();
            const QString& right = b.admissionDate ? *b.admissionDate : QString();
            // Dates are compared as text, which for the yyyy-MM-dd form is calendar order. Equal
            // dates go by register number and then by name; names compare by character value and
            // not by alphabet, so Ádám comes after Zoltán.
            if (left != right) return left < right;
            const qint64 la = a.child.legacyId.value_or(kNoNumber);
            const qint64 lb = b.child.legacyId.value_or(kNoNumber);
            if (la != lb) return la < lb;
            return a.child.fullName < b.child.fullName;
        });
    std::vector<EnrollmentBookEntry> sorted;
    sorted.reserve(out.size());
    // `order` holds each position of `out` exactly once, so no entry is moved from twice.
    for (const std::size_t index : order) sorted.push_back(std::move(out[index]));
    return sorted;
}

std::vector<int> readAvailableYears(SqlConnection& c, int currentYear) {
    // Starting with the current year keeps the result from ever being empty. The set drops
    // repeated years and hands them out newest first.
    std::set<int, std::greater<int>> years{currentYear};
    const auto add = [&years](const std::optional<QString>& text) {
        const std::optional<int> y = repo_detail::extractYear(text);
        // The limits keep mistyped years out of the list, such as 0203 or 2203. The current year
        // was put in without this test.
        if (y && *y >= 2000 && *y <= 2100) years.insert(*y);
    };
    Statement children = c.prepare(
        QStringLiteral("SELECT \"registered_date\", \"end_date\" FROM \"children\" WHERE \"deleted_at\" IS NULL"));
    while (children.step()) {
        add(optText(children, 0));
        add(optText(children, 1));
    }
    Statement enrollments = c.prepare(QStringLiteral(
        "SELECT \"planned_start_date\", \"planned_end_date\" FROM \"enrollments\" WHERE \"deleted_at\" IS NULL"));
    while (enrollments.step()) {
        add(optText(enrollments, 0));
        add(optText(enrollments, 1));
    }
    // The braces hold two iterators, which are not numbers, so they build the vector from the
    // range and not from two elements.
    return {years.begin(), years.end()};
}

// The next number of a restored list: one above the greatest sort order, 1 for an empty list.
template <class Row>
qint64 nextNumber(const std::vector<Row>& rows) {
    // Gaps are not filled: orders 1, 2 and 7 give 8. Starting from 1 also means that a list with
    // only negative orders continues at 1.
    qint64 next = 1;
    for (const Row& r : rows) next = std::max(next, r.sortOrder + 1);
    return rows.empty() ? 1 : next;
}

// Titles are trimmed and lower-cased before they go in. Whoever asks the set must shape the title
// the same way, or a default that differs only in case would be added again.
template <class Row>
QSet<QString> knownTitles(const std::vector<Row>& rows) {
    QSet<QString> known;
    for (const Row& r : rows) known.insert(r.title.trimmed().toLower());
    return known;
}

// Adds those default titles that the category's live rows lack and leaves the existing rows as
// they are. A default that was soft-deleted is not among the live rows, so it returns as a new
// row. The caller provides the transaction and the time, so all rows of one restore carry the same
// stamp.
template <std::size_t N>
void restoreExemptions(SqlConnection& c, const QString& category, const std::array<const char*, N>& titles,
                       const QString& now) {
    const std::vector<db::FeeExemptionReason> current = readFeeExemptionReasons(c, category);
    QSet<QString> known = knownTitles(current);
    qint64 next = nextNumber(current);
    for (const char* raw : titles) {
        const QString title = QString::fromUtf8(raw);
        const QString key = title.trimmed().toLower();
        if (known.contains(key)) continue;
        db::FeeExemptionReasonsCompanion row =
            db::FeeExemptionReasonsCompanion::insert(newId(), category, title, now, now);
        // The number advances only for a row that is added: with 4 as the highest order, the first
        // two missing titles get 5 and 6, whatever was skipped between them.
        row.sortOrder = next++;
        c.insert(row);
        // Recorded so that a title repeated within the defaults is added once.
        known.insert(key);
    }
}

} // namespace

LocalNidoraRepository::LocalNidoraRepository(std::shared_ptr<AppDatabase> database, ChangeCallback onChange)
    : database_(std::move(database)), onChange_(std::move(onChange)) {}

QString LocalNidoraRepository::conflictMessage() {
    return QStringLiteral("Időközben egy másik gépen már módosították ezt az adatlapot.");
}

// Each operation copies the database handle and the listener into its frame before it first
// suspends, and uses only those afterwards.

// --- Settings -------------------------------------------------------------------------------------

QCoro::Task<SettingsMap> LocalNidoraRepository::getSettings() {
    auto job = [](SqlConnection& c) {
        SettingsMap map;
        // Settings are read whole, with no `deleted_at` condition.
        for (const db::AppSetting& s : c.select<db::AppSetting>()) map.insert(s.key, s.value);
        return map;
    };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::saveSetting(QString key, QString value) {
    // The repository may be gone by the time the worker is done, and `onChange_` could then no
    // longer be read. The parameters are taken by value for the same reason: the coroutine frame
    // owns them across the suspension.
    const ChangeCallback onChange = onChange_;
    auto job = [key, value](SqlConnection& c) {
        c.insertOrUpdate(db::AppSettingsCompanion::insert(key, value, HuDateUtils::nowUtcIso()));
    };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kSettings, key);
}

// --- Nurseries ------------------------------------------------------------------------------------

QCoro::Task<std::vector<db::Nursery>> LocalNidoraRepository::getNurseries() {
    auto job = [](SqlConnection& c) { return readNurseries(c); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::saveNursery(db::NurseriesCompanion nursery) {
    const ChangeCallback onChange = onChange_;
    auto job = [nursery](SqlConnection& c) { c.insertOrUpdate(nursery); };
    co_await runJob(database_, std::move(job));
    // The id is passed on as an optional, so a row saved without one still reports the change,
    // only with no id.
    report(onChange, change_kind::kNursery, nursery.id.toOptional());
}

QCoro::Task<int> LocalNidoraRepository::countNurseryReferences(QString nurseryId) {
    auto job = [nurseryId](SqlConnection& c) {
        // Counts enrollments, not mentions: one that names the nursery both as first choice and as
        // the assigned one adds 1. The id is bound four times, once for each placeholder.
        return int(c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"enrollments\" WHERE \"deleted_at\" IS NULL "
                                              "AND (\"choice1_nursery_id\" = ? OR \"choice2_nursery_id\" = ? "
                                              "OR \"choice3_nursery_id\" = ? OR \"assigned_nursery_id\" = ?)"),
                               {nurseryId, nurseryId, nurseryId, nurseryId}));
    };
    co_return co_await runJob(database_, std::move(job));
}

// Marks only the nursery. Enrollments that name it stay as they are; countNurseryReferences tells
// a caller beforehand how many there are.
QCoro::Task<void> LocalNidoraRepository::softDeleteNursery(QString nurseryId) {
    const ChangeCallback onChange = onChange_;
    auto job = [nurseryId](SqlConnection& c) { softDeleteRow<db::NurseriesCompanion>(c, nurseryId); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kNursery, nurseryId);
}

// --- Enrollment reasons -------------------------------------------------------------------------

QCoro::Task<std::vector<db::EnrollmentReason>> LocalNidoraRepository::getEnrollmentReasons() {
    auto job = [](SqlConnection& c) { return readEnrollmentReasons(c); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::saveEnrollmentReason(db::EnrollmentReasonsCompanion reason) {
    const ChangeCallback onChange = onChange_;
    auto job = [reason](SqlConnection& c) { c.insertOrUpdate(reason); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kReason, reason.id.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::restoreDefaultEnrollmentReasons() {
    // One transaction, so a failure adds nothing and a retry starts from the same list.
    auto job = [](SqlConnection& c) {
        c.transaction([&] {
            const QString now = HuDateUtils::nowUtcIso();
            // Read inside the transaction, so the known titles and the next number still hold when
            // the rows are written.
            const std::vector<db::EnrollmentReason> current = readEnrollmentReasons(c);
            QSet<QString> known = knownTitles(current);
            qint64 next = nextNumber(current);
            for (const char* raw : db::seed::kDefaultEnrollmentReasons) {
                const QString title = QString::fromUtf8(raw);
                const QString key = title.trimmed().toLower();
                if (known.contains(key)) continue;
                db::EnrollmentReasonsCompanion row;
                row.id = newId();
                row.title = title;
                // The sort order and the legacy number of a restored reason are the same value,
                // taken from the greatest sort order in the list.
                row.sortOrder = next;
                row.legacyId = next;
                row.createdAt = now;
                row.updatedAt = now;
                c.insert(row);
                ++next;
                known.insert(key);
            }
        });
    };
    co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::softDeleteEnrollmentReason(QString reasonId) {
    const ChangeCallback onChange = onChange_;
    auto job = [reasonId](SqlConnection& c) { softDeleteRow<db::EnrollmentReasonsCompanion>(c, reasonId); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kReason, reasonId);
}

// --- Fee exemption reasons ----------------------------------------------------------------------

QCoro::Task<std::vector<db::FeeExemptionReason>> LocalNidoraRepository::getFeeExemptionReasons(QString category) {
    auto job = [category](SqlConnection& c) { return readFeeExemptionReasons(c, category); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::saveFeeExemptionReason(db::FeeExemptionReasonsCompanion reason) {
    const ChangeCallback onChange = onChange_;
    auto job = [reason](SqlConnection& c) { c.insertOrUpdate(reason); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kExemption, reason.id.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::restoreDefaultFeeExemptions() {
    // Both categories share one transaction, so a failure in the second also takes back the rows
    // added for the first. Each category is numbered on its own, since restoreExemptions looks
    // only at the rows of the one it is given.
    auto job = [](SqlConnection& c) {
        c.transaction([&] {
            const QString now = HuDateUtils::nowUtcIso();
            restoreExemptions(c, QString::fromLatin1(db::seed::kMealCategory), db::seed::kDefaultMealExemptionReasons,
                              now);
            restoreExemptions(c, QString::fromLatin1(db::seed::kCareCategory), db::seed::kDefaultCareExemptionReasons,
                              now);
        });
    };
    co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::softDeleteFeeExemptionReason(QString reasonId) {
    const ChangeCallback onChange = onChange_;
    auto job = [reasonId](SqlConnection& c) { softDeleteRow<db::FeeExemptionReasonsCompanion>(c, reasonId); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kExemption, reasonId);
}

// --- Streets, years, enrollment book --------------------------------------------------------------

QCoro::Task<std::vector<db::Street>> LocalNidoraRepository::searchStreets(QString query, int limit) {
    const QString q = query.trimmed();
    auto job = [q, limit](SqlConnection& c) {
        // An empty or all-blank query is not an error: it lists the first streets by name, up to
        // the limit.
        if (q.isEmpty())
            return c.select<db::Street>(QStringLiteral("ORDER BY \"street_name\" ASC LIMIT ?"), {qint64(limit)});
        // Names match anywhere, but the postal code only from its beginning: "11" finds 1123 and
        // not 2011. The values are bound in the order of the placeholders, with the limit last.
        const QString contains = QLatin1Char('%') + q + QLatin1Char('%');
        return c.select<db::Street>(QStringLiteral("WHERE \"street_name\" LIKE ? OR \"full_name\" LIKE ? "
                                                   "OR \"postal_code\" LIKE ? ORDER BY \"street_name\" ASC LIMIT ?"),
                                    {contains, contains, q + QLatin1Char('%'), qint64(limit)});
    };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<std::vector<int>> LocalNidoraRepository::getAvailableYears() {
    // Read before the job is handed over, so the year is that of the call even if the job has to
    // wait.
    const int currentYear = QDate::currentDate().year();
    auto job = [currentYear](SqlConnection& c) { return readAvailableYears(c, currentYear); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<std::vector<EnrollmentBookEntry>>
LocalNidoraRepository::listEnrollmentBook(int year, std::optional<QString> nurseryId, bool onlyAdmitted) {
    auto job = [year, nurseryId, onlyAdmitted](SqlConnection& c) {
        return readEnrollmentBook(c, year, nurseryId, onlyAdmitted);
    };
    co_return co_await runJob(database_, std::move(job));
}

// --- Children -------------------------------------------------------------------------------------

QCoro::Task<std::vector<ChildSummary>> LocalNidoraRepository::listChildren(ChildListFilter filter) {
    // The snapshot comes from the connection, so it is reached inside the job and the filter
    // travels there as a copy.
    auto job = [filter](SqlConnection& c) { return c.cache<ChildListSnapshot>().list(c, filter); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<QString> LocalNidoraRepository::createEmptyChild(std::optional<int> year) {
    const ChangeCallback onChange = onChange_;
    const QString now = HuDateUtils::nowUtcIso();
    // Both ids are fixed before the job starts: the enrollment needs the child's id, and the same
    // id is reported and returned afterwards.
    const QString childId = newId();
    const QString enrollmentId = newId();
    const QString today = HuDateUtils::todayIso();
    // For the current year, or none given, the child is registered today. For another year it gets
    // the first of January, so 2023 becomes 2023-01-01 and the year lists count the child under
    // the year that was asked for.
    const QString registered =
        !year || *year == QDate::currentDate().year() ? today : QString::number(*year) + QStringLiteral("-01-01");
    // The number is read and both rows written in one transaction: no child is left without its
    // enrollment, and no other write can take the same number in between.
    auto job = [=](SqlConnection& c) {
        c.transaction([&] {
            // Deleted children are included on purpose of the numbering: if the highest number,
            // 41, belongs to a deleted child, the new one still gets 42 and no register number is
            // used twice.
            const qint64 max = c.scalarInt(QStringLiteral("SELECT MAX(legacy_id) AS max_id FROM children"));
            db::ChildrenCompanion child =
                db::ChildrenCompanion::insert(childId, QStringLiteral("Új gyermek"), now, now);
            child.legacyId = max + 1;
            child.status = QStringLiteral("Várólistás");
            child.citizenship = QStringLiteral("magyar");
            child.registeredDate = registered;
            child.modifiedDate = today;
            c.insert(child);
            c.insert(db::EnrollmentsCompanion::insert(enrollmentId, childId, now, now));
        });
    };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kChild, childId);
    co_return childId;
}

// Guards against overwriting someone else's change. `expectedUpdatedAt` is the stamp the caller
// saw when it loaded the child; without it, or without an id, the row is written unchecked. The
// comparison and the write share a transaction, so no other write can fall between them. The new
// stamp has to come with `child`, as no step here sets it.
QCoro::Task<void> LocalNidoraRepository::saveChild(db::ChildrenCompanion child,
                                                   std::optional<QString> expectedUpdatedAt) {
    const ChangeCallback onChange = onChange_;
    auto job = [child, expectedUpdatedAt](SqlConnection& c) {
        c.transaction([&] {
            if (expectedUpdatedAt && child.id.hasValue()) {
                // Deleted rows are compared too: a stale save of a deleted child is a conflict.
                Statement st = c.prepare(QStringLiteral("SELECT \"updated_at\" FROM \"children\" WHERE \"id\" = ?"));
                st.bindAll({child.id.value()});
                // When no row has this id there is nothing to conflict with, and the save goes on
                // as an insert.
                if (st.step()) {
                    const QString stored = st.text(0);
                    // The stamps are compared as text, character by character, so the caller must
                    // hand back exactly what it read. The exception leaves the job before the
                    // write and carries the stored stamp.
                    if (stored != *expectedUpdatedAt)
                        throw OptimisticConflictException(QStringLiteral("child"), child.id.value(), stored,
                                                          conflictMessage());
                }
            }
            c.insertOrUpdate(child);
        });
    };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kChild, child.id.toOptional());
}

QCoro::Task<std::optional<ChildAggregate>> LocalNidoraRepository::getChildAggregate(QString childId) {
    auto job = [childId](SqlConnection& c) { return readChildAggregate(c, childId); };
    co_return co_await runJob(database_, std::move(job));
}

// Marks only the child's own row. Its guardians, enrollment and fee records keep their state, and
// both readChildAggregate and readEnrollmentBook leave them out because they start from live
// children.
QCoro::Task<void> LocalNidoraRepository::softDeleteChild(QString childId) {
    const ChangeCallback onChange = onChange_;
    auto job = [childId](SqlConnection& c) { softDeleteRow<db::ChildrenCompanion>(c, childId); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kChild, childId);
}

QCoro::Task<void> LocalNidoraRepository::setChildReasons(QString childId, QStringList reasonIds) {
    const ChangeCallback onChange = onChange_;
    const QString now = HuDateUtils::nowUtcIso();
    auto job = [childId, reasonIds, now](SqlConnection& c) {
        // Replaces the whole set: the old rows are removed and the given ones written under new
        // row ids. In one transaction, a failure keeps the former set. An empty list clears the
        // child's reasons.
        c.transaction([&] {
            c.deleteWhere(db::ChildReason::table(), QStringLiteral("\"child_id\" = ?"), {childId});
            QSet<QString> seen;
            for (const QString& reasonId : reasonIds) {
                // A reason given twice is written once: A, B, A gives two rows, in the order of
                // first mention.
                if (seen.contains(reasonId)) continue;
                seen.insert(reasonId);
                db::ChildReasonsCompanion row;
                row.id = newId();
                row.childId = childId;
                row.reasonId = reasonId;
                row.createdAt = now;
                c.insert(row);
            }
        });
    };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kChildReasons, childId);
}

// --- Guardians, enrollments, fee records ----------------------------------------------------------

QCoro::Task<void> LocalNidoraRepository::saveGuardian(db::LegalGuardiansCompanion guardian) {
    const ChangeCallback onChange = onChange_;
    // A stored guardian gets only the columns the row carries, so a partial row (the agreement's
    // acting tick) leaves everything else as another user may just have saved it.
    auto job = [guardian](SqlConnection& c) {
        c.transaction([&] {
            if (guardian.id.hasValue()) {
                db::LegalGuardiansCompanion changes = guardian;
                // The id selects the row, so it is taken out of the columns to be written.
                changes.id = db::Column<QString>::absent();
                // A changed row means the guardian existed, and the work is done. The return
                // leaves only the transaction's function, so the report below still runs. With no
                // row changed, the insert below takes over and needs a complete row.
                if (c.update(changes, QStringLiteral("\"id\" = ?"), {guardian.id.value()}) > 0) return;
            }
            c.insertOrUpdate(guardian);
        });
    };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kGuardian, guardian.childId.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::softDeleteGuardian(QString guardianId) {
    const ChangeCallback onChange = onChange_;
    auto job = [guardianId](SqlConnection& c) { softDeleteRow<db::LegalGuardiansCompanion>(c, guardianId); };
    co_await runJob(database_, std::move(job));
    // The id reported here is the guardian's own, whereas saveGuardian reports the child's. A
    // listener for this kind has to expect either.
    report(onChange, change_kind::kGuardian, guardianId);
}

// A child may have at most one live enrollment, since readChildAggregate throws when it finds a
// second. An edit must therefore carry the id of the stored row.
QCoro::Task<void> LocalNidoraRepository::saveEnrollment(db::EnrollmentsCompanion enrollment) {
    const ChangeCallback onChange = onChange_;
    auto job = [enrollment](SqlConnection& c) { c.insertOrUpdate(enrollment); };
    co_await runJob(database_, std::move(job));
    // Reports the child and not the enrollment; a row that does not carry the child's id reports
    // no id.
    report(onChange, change_kind::kEnrollment, enrollment.childId.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::saveFeeRecord(db::FeeRecordsCompanion feeRecord) {
    const ChangeCallback onChange = onChange_;
    auto job = [feeRecord](SqlConnection& c) { c.insertOrUpdate(feeRecord); };
    co_await runJob(database_, std::move(job));
    report(onChange, change_kind::kFee, feeRecord.childId.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::softDeleteFeeRecord(QString feeRecordId) {
    const ChangeCallback onChange = onChange_;
    auto job = [feeRecordId](SqlConnection& c) { softDeleteRow<db::FeeRecordsCompanion>(c, feeRecordId); };
    co_await runJob(database_, std::move(job));
    // As with guardians, deleting reports the record's own id, while saveFeeRecord reports the
    // child's.
    report(onChange, change_kind::kFee, feeRecordId);
}

} // namespace nidora
