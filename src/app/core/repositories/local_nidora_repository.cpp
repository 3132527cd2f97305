#include "core/repositories/local_nidora_repository.h"

#include "core/database/seed_data.h"
#include "core/network/network_errors.h"
#include "core/repositories/list_helpers.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"

#include <QDate>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <numeric>
#include <set>

namespace nidora {

namespace {

using db::SqlConnection;
using db::Statement;

const QString& liveOnly() {
    static const QString s = QStringLiteral("WHERE \"deleted_at\" IS NULL");
    return s;
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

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
    if (!onChange) return;
    try {
        onChange(kind, id);
    } catch (const std::exception& e) {
        qWarning("Change listener failed for %s: %s", qUtf8Printable(kind), e.what());
    } catch (...) {
        qWarning("Change listener failed for %s", qUtf8Printable(kind));
    }
}

// Runs a job on the worker and moves its result out: the future would otherwise hand back a
// copy, which for the big lists costs as much as building them.
//
// GCC 12 destroys a lambda (or any aggregate) temporary twice when it is built inside a co_await
// expression, so every job is a named local that is moved into the call.
template <class F>
auto runJob(std::shared_ptr<AppDatabase> database, F job) -> QCoro::Task<std::invoke_result_t<F, SqlConnection&>> {
    using R = std::invoke_result_t<F, SqlConnection&>;
    if constexpr (std::is_void_v<R>) {
        co_await database->run(std::move(job));
    } else {
        auto boxed = [job = std::move(job)](SqlConnection& c) mutable { return std::make_shared<R>(job(c)); };
        std::shared_ptr<R> box = co_await database->run(std::move(boxed));
        co_return std::move(*box);
    }
}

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
    Statement st = c.prepare(
        QStringLiteral("SELECT \"child_id\", \"planned_start_date\", \"assigned_nursery_id\", \"planned_end_date\" "
                       "FROM \"enrollments\" WHERE \"deleted_at\" IS NULL"));
    QHash<QString, EnrollmentDates> index;
    while (st.step()) index.insert(st.text(0), EnrollmentDates{optText(st, 1), optText(st, 2), optText(st, 3)});
    return index;
}

// Column texts kept as the UTF-8 bytes SQLite gave, in one buffer; QStrings are made only for
// the rows that are listed.
class TextArena {
public:
    struct Span {
        std::uint32_t offset = 0;
        std::int32_t size = -1; // -1: NULL
    };
    Span add(QByteArrayView bytes) {
        if (bytes.isNull()) return {};
        const Span span{std::uint32_t(bytes_.size()), std::int32_t(bytes.size())};
        bytes_.append(bytes.data(), size_t(bytes.size()));
        return span;
    }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    std::size_t size() const { return bytes_.size(); }
    QByteArrayView view(Span s) const {
        return s.size < 0 ? QByteArrayView() : QByteArrayView(bytes_.data() + s.offset, s.size);
    }
    // As Statement::text and optText would have read the column.
    QString text(Span s) const { return s.size < 0 ? QString() : QString::fromUtf8(view(s)); }
    std::optional<QString> optText(Span s) const {
        if (s.size < 0) return std::nullopt;
        return QString::fromUtf8(view(s));
    }

private:
    std::string bytes_;
};

// What the child list joins to each child: its live enrollment and live guardian names, found by
// the child's id as UTF-8 bytes. The names are chained per child in the order read.
class ChildLinks {
public:
    explicit ChildLinks(SqlConnection& c) {
        // Sized as the last time, so that reading moves nothing.
        static std::atomic<std::size_t> hints[5] = {};
        const auto hint = [](int i) { return hints[i].load(std::memory_order_relaxed); };
        ids_.reserve(int(hint(0)), hint(1));
        enrollments_.reserve(hint(2));
        names_.reserve(hint(3));
        next_.reserve(hint(3));
        links_.reserve(hint(0));
        arena_.reserve(hint(4));
        Statement en = c.prepare(
            QStringLiteral("SELECT \"child_id\", \"planned_start_date\", \"assigned_nursery_id\", \"planned_end_date\" "
                           "FROM \"enrollments\" WHERE \"deleted_at\" IS NULL"));
        while (en.step()) {
            Links& links = linksOf(en.utf8(0));
            links.enrollment = int(enrollments_.size());
            enrollments_.push_back(Enrollment{arena_.add(en.utf8(1)), arena_.add(en.utf8(2)), arena_.add(en.utf8(3))});
        }
        Statement gu = c.prepare(
            QStringLiteral("SELECT \"child_id\", \"full_name\" FROM \"legal_guardians\" WHERE \"deleted_at\" IS NULL"));
        while (gu.step()) {
            Links& links = linksOf(gu.utf8(0));
            const int index = int(names_.size());
            names_.push_back(arena_.add(gu.utf8(1)));
            next_.push_back(-1);
            if (links.lastGuardian < 0)
                links.firstGuardian = index;
            else
                next_[size_t(links.lastGuardian)] = index;
            links.lastGuardian = index;
        }
        const std::size_t sizes[5] = {size_t(ids_.size()), ids_.keyBytes(), enrollments_.size(), names_.size(),
                                      arena_.size()};
        for (int i = 0; i < 5; ++i)
            if (sizes[i] > hint(i)) hints[i].store(sizes[i], std::memory_order_relaxed);
    }

    struct Enrollment {
        TextArena::Span plannedStartDate;
        TextArena::Span assignedNurseryId;
        TextArena::Span plannedEndDate;
    };

    // The child's slot, -1 for a child without enrollment and guardians. `near` is the slot found
    // last: children read in the order their rows were entered are found next to it.
    int slotOf(QByteArrayView childId, int& near) const {
        if (ids_.holds(near + 1, childId)) return ++near;
        if (ids_.holds(near - 1, childId)) return --near;
        const int slot = ids_.find(childId);
        if (slot >= 0) near = slot;
        return slot;
    }
    const Enrollment* enrollment(int slot) const {
        if (slot < 0 || links_[size_t(slot)].enrollment < 0) return nullptr;
        return &enrollments_[size_t(links_[size_t(slot)].enrollment)];
    }
    template <class F>
    void forEachGuardian(int slot, F f) const {
        if (slot < 0) return;
        for (int i = links_[size_t(slot)].firstGuardian; i >= 0; i = next_[size_t(i)])
            f(arena_.view(names_[size_t(i)]));
    }
    QStringList guardianNames(int slot) const {
        QStringList out;
        if (slot < 0) return out;
        for (int i = links_[size_t(slot)].firstGuardian; i >= 0; i = next_[size_t(i)])
            out.append(arena_.text(names_[size_t(i)]));
        return out;
    }
    const TextArena& arena() const { return arena_; }

private:
    struct Links {
        int enrollment = -1;
        int firstGuardian = -1;
        int lastGuardian = -1;
    };
    Links& linksOf(QByteArrayView childId) {
        // Rows are mostly entered child after child: the same child as the row before, or the next.
        if (!ids_.holds(lastSlot_, childId)) {
            if (ids_.holds(lastSlot_ + 1, childId))
                ++lastSlot_;
            else
                lastSlot_ = ids_.insert(childId);
            if (size_t(lastSlot_) == links_.size()) links_.emplace_back();
        }
        return links_[size_t(lastSlot_)];
    }

    repo_detail::Utf8KeyIndex ids_;
    std::vector<Links> links_;
    TextArena arena_;
    std::vector<Enrollment> enrollments_;
    std::vector<TextArena::Span> names_;
    std::vector<int> next_;
    int lastSlot_ = -1;
};

// The live nurseries' names by id as UTF-8 bytes.
class NurseryNames {
public:
    explicit NurseryNames(SqlConnection& c) {
        for (db::Nursery& n : readNurseries(c)) {
            const QByteArray id = n.id.toUtf8();
            if (ids_.insert(id) == int(names_.size())) names_.push_back(std::move(n.name));
        }
    }
    std::optional<QString> of(QByteArrayView id) const {
        const int slot = ids_.find(id);
        if (slot < 0) return std::nullopt;
        return names_[size_t(slot)];
    }

private:
    repo_detail::Utf8KeyIndex ids_;
    std::vector<QString> names_;
};

// The indexes of `rows` in the order of `before`, stable.
template <class Row, class Before>
std::vector<std::size_t> sortedOrder(const std::vector<Row>& rows, Before before) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&rows, &before](std::size_t a, std::size_t b) { return before(rows[a], rows[b]); });
    return order;
}

// Puts `rows` into the order of `before`, stable, moving each row about once: the lists are
// read straight into their summaries, which are too big to sort by swapping.
template <class Row, class Before>
void sortInPlace(std::vector<Row>& rows, Before before) {
    std::vector<std::size_t> order = sortedOrder(rows, before);
    // order[i] is the row that belongs at i; each cycle is rotated through one spare row.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) continue;
        Row spare = std::move(rows[i]);
        std::size_t j = i;
        while (order[j] != i) {
            const std::size_t k = order[j];
            rows[j] = std::move(rows[k]);
            order[j] = j;
            j = k;
        }
        rows[j] = std::move(spare);
        order[j] = j;
    }
}

// Whole children rows with the rowid in front, for reading only the kept ones.
const QString& childRowsByRowidSql() {
    static const QString sql = QStringLiteral("SELECT rowid, ") + db::ChildrenData::table().columnListSql() +
                               QStringLiteral(" FROM \"children\" WHERE rowid IN (SELECT value FROM json_each(?))");
    return sql;
}
const QString& liveChildRowsSql() {
    static const QString sql = QStringLiteral("SELECT rowid, ") + db::ChildrenData::table().columnListSql() +
                               QStringLiteral(" FROM \"children\" ") + liveOnly();
    return sql;
}

bool passesYear(QByteArrayView registeredDate, const ChildLinks& links, int slot, int year) {
    const std::optional<int> registered = repo_detail::extractYearUtf8(registeredDate);
    if (!registered) return true;
    if (*registered > year) return false;
    if (const ChildLinks::Enrollment* e = links.enrollment(slot)) {
        const std::optional<int> end = repo_detail::extractYearUtf8(links.arena().view(e->plannedEndDate));
        if (end && *end < year) return false;
    }
    return true;
}

// The list order "ORDER BY legacy_id DESC, full_name ASC": numbered children first, highest
// number first, then names by their UTF-8 bytes. Sorted here rather than by SQLite: sorting
// 10,000 whole rows there took as long as reading them.
bool listsBefore(const db::ChildrenData& a, const db::ChildrenData& b) {
    if (a.legacyId != b.legacyId) {
        if (!a.legacyId) return false;
        if (!b.legacyId) return true;
        return *a.legacyId > *b.legacyId;
    }
    return repo_detail::compareUtf8Order(a.fullName, b.fullName) < 0;
}

// The search of the child list, on the UTF-8 bytes of the columns: the haystack is lower-cased
// into one reused buffer and searched for the needle's bytes. For well-formed texts a byte match
// is exactly a match of the QStrings; a needle that is not well-formed UTF-16 (a lone surrogate
// can match half of a pair) is searched for in the haystack read back as a QString.
class ChildSearch {
public:
    explicit ChildSearch(const QString& needle)
        : needle_(needle), compactNeedle_(TajValidator::digitsOnly(needle)), onBytes_(needle.isValidUtf16()) {
        if (onBytes_) {
            repo_detail::appendUtf8(needle8_, needle_);
            repo_detail::appendUtf8(compactNeedle8_, compactNeedle_);
        }
    }

    // The haystack: full name, birth name, TAJ as stored, compact TAJ, mother's name, register
    // number and the guardians' names, joined by single spaces, lower-cased.
    bool matches(const Statement& st, int nameCol, int birthNameCol, int tajCol, int mothersNameCol, int legacyCol,
                 const ChildLinks& links, int slot) {
        using repo_detail::appendLowerUtf8;
        const QByteArrayView taj = st.utf8(tajCol);
        compactTaj_.clear();
        repo_detail::appendCompactTaj(compactTaj_, taj);
        hay_.clear();
        appendLowerUtf8(hay_, st.utf8(nameCol));
        hay_.push_back(' ');
        appendLowerUtf8(hay_, st.utf8(birthNameCol));
        hay_.push_back(' ');
        appendLowerUtf8(hay_, taj);
        hay_.push_back(' ');
        appendLowerUtf8(hay_, QByteArrayView(compactTaj_.data(), qsizetype(compactTaj_.size())));
        hay_.push_back(' ');
        appendLowerUtf8(hay_, st.utf8(mothersNameCol));
        hay_.push_back(' ');
        if (!st.isNull(legacyCol)) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, st.integer(legacyCol)).ptr;
            hay_.append(digits, size_t(end - digits));
        }
        links.forEachGuardian(slot, [this](QByteArrayView name) {
            hay_.push_back(' ');
            repo_detail::appendLowerUtf8(hay_, name);
        });
        if (onBytes_)
            return contains(hay_, needle8_) || (!compactNeedle8_.empty() && contains(compactTaj_, compactNeedle8_));
        return qString(hay_).contains(needle_) ||
               (!compactNeedle_.isEmpty() && qString(compactTaj_).contains(compactNeedle_));
    }

private:
    static bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != hay.npos; }
    // The text whose exact UTF-8 form `bytes` is (fromUtf8 alone would drop a leading U+FEFF).
    static QString qString(const std::string& bytes) {
        QString text = QString::fromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (bytes.starts_with("\xEF\xBB\xBF")) text.prepend(QChar(0xFEFF));
        return text;
    }

    const QString needle_;
    const QString compactNeedle_;
    const bool onBytes_;
    std::string needle8_;
    std::string compactNeedle8_;
    std::string hay_;
    std::string compactTaj_;
};

// The filtering pass over the children; the date and status columns only where a filter reads them.
const QString& childScanSql(bool withDateAndStatus) {
    static const QString search =
        QStringLiteral("SELECT rowid, \"id\", \"legacy_id\", \"full_name\", \"birth_name\", \"mothers_name\", \"taj\" "
                       "FROM \"children\" WHERE \"deleted_at\" IS NULL");
    static const QString all =
        QStringLiteral("SELECT rowid, \"id\", \"legacy_id\", \"full_name\", \"birth_name\", \"mothers_name\", \"taj\", "
                       "\"registered_date\", \"status\" FROM \"children\" WHERE \"deleted_at\" IS NULL");
    return withDateAndStatus ? all : search;
}

// The enrollment and guardian parts of a summary.
void addLinks(ChildSummary& s, const ChildLinks& links, const NurseryNames& nurseries, int slot) {
    if (const ChildLinks::Enrollment* e = links.enrollment(slot)) {
        const TextArena& arena = links.arena();
        if (e->assignedNurseryId.size >= 0) s.assignedNurseryName = nurseries.of(arena.view(e->assignedNurseryId));
        s.plannedStartDate = arena.optText(e->plannedStartDate);
        s.plannedEndDate = arena.optText(e->plannedEndDate);
    }
    s.guardianNames = links.guardianNames(slot);
}

std::vector<ChildSummary> readChildSummaries(SqlConnection& c, const ChildListFilter& filter) {
    const QString needle = filter.search.value_or(QString()).trimmed().toLower();
    const bool byStatus = filter.status && !filter.status->isEmpty();
    const bool bySearch = !needle.isEmpty();
    const bool byYear = filter.year.has_value();

    const ChildLinks links(c);
    const NurseryNames nurseries(c);

    // The rows are read straight into the summaries, then sorted.
    std::vector<ChildSummary> out;
    if (!byStatus && !byYear && !bySearch) {
        // Starts at the size of the last list, as SqlConnection::select does.
        static std::atomic<std::size_t> sizeHint{0};
        out.reserve(sizeHint.load(std::memory_order_relaxed));
        Statement st = c.prepare(liveChildRowsSql());
        std::string id;
        int near = -1;
        while (st.step()) {
            ChildSummary& s = out.emplace_back();
            s.child = db::ChildrenData::read(st, 1);
            id.clear();
            repo_detail::appendUtf8(id, s.child.id);
            addLinks(s, links, nurseries, links.slotOf(QByteArrayView(id.data(), qsizetype(id.size())), near));
        }
        if (out.size() > sizeHint.load(std::memory_order_relaxed))
            sizeHint.store(out.size(), std::memory_order_relaxed);
    } else {
        // First pass over the columns the filters read, as bytes; the whole records only for the kept rows.
        // SQLite copies out every column selected, so only the filters' own columns are.
        enum { RowidCol, IdCol, LegacyCol, NameCol, BirthNameCol, MothersNameCol, TajCol, RegisteredCol, StatusCol };
        Statement st = c.prepare(childScanSql(byYear || byStatus));
        // A status that is not well-formed UTF-16 equals no text read from the database.
        const bool statusReadable = byStatus && filter.status->isValidUtf16();
        std::string statusBytes;
        if (statusReadable) repo_detail::appendUtf8(statusBytes, *filter.status);
        std::optional<ChildSearch> search;
        if (bySearch) search.emplace(needle);
        std::string scratch;
        struct Kept {
            qint64 rowid;
            int slot;
        };
        std::vector<Kept> kept;
        qsizetype scanned = 0;
        int near = -1;
        while (st.step()) {
            ++scanned;
            if (byStatus) {
                const QByteArrayView stored = st.utf8(StatusCol);
                if (!statusReadable || stored.isNull() || repo_detail::canonicalUtf8(stored, scratch) != statusBytes)
                    continue;
            }
            const int slot = links.slotOf(st.utf8(IdCol), near);
            if (byYear && !passesYear(st.utf8(RegisteredCol), links, slot, *filter.year)) continue;
            if (search && !search->matches(st, NameCol, BirthNameCol, TajCol, MothersNameCol, LegacyCol, links, slot))
                continue;
            kept.push_back(Kept{st.integer(RowidCol), slot});
        }
        const auto byRowid = [](const Kept& a, const Kept& b) { return a.rowid < b.rowid; };
        if (!std::is_sorted(kept.begin(), kept.end(), byRowid)) std::sort(kept.begin(), kept.end(), byRowid);
        if (!kept.empty()) {
            // Few kept rows are fetched by rowid; for many, one more scan is cheaper than the lookups.
            const bool fewKept = qsizetype(kept.size()) * 4 <= scanned;
            Statement rows = c.prepare(fewKept ? childRowsByRowidSql() : liveChildRowsSql());
            if (fewKept) {
                QString list;
                list.reserve(qsizetype(kept.size()) * 7 + 2);
                list.append(QLatin1Char('['));
                for (const Kept& k : kept) {
                    if (list.size() > 1) list.append(QLatin1Char(','));
                    list.append(QString::number(k.rowid));
                }
                list.append(QLatin1Char(']'));
                rows.bindAll({list});
            }
            out.reserve(kept.size());
            while (rows.step()) {
                const Kept row{rows.integer(0), -1};
                const auto k = std::lower_bound(kept.begin(), kept.end(), row, byRowid);
                if (k == kept.end() || k->rowid != row.rowid) continue;
                ChildSummary& s = out.emplace_back();
                s.child = db::ChildrenData::read(rows, 1);
                addLinks(s, links, nurseries, k->slot);
            }
        }
    }
    sortInPlace(out, [](const ChildSummary& a, const ChildSummary& b) { return listsBefore(a.child, b.child); });
    return out;
}

std::optional<ChildAggregate> readChildAggregate(SqlConnection& c, const QString& childId) {
    std::optional<db::ChildrenData> child =
        c.selectOne<db::ChildrenData>(QStringLiteral("WHERE \"id\" = ? AND \"deleted_at\" IS NULL"), {childId});
    if (!child) return std::nullopt;

    ChildAggregate a;
    a.child = std::move(*child);
    a.guardians = c.select<db::LegalGuardian>(
        QStringLiteral("WHERE \"child_id\" = ? AND \"deleted_at\" IS NULL ORDER BY \"created_at\" ASC"), {childId});
    std::vector<db::Enrollment> enrollments =
        c.select<db::Enrollment>(QStringLiteral("WHERE \"child_id\" = ? AND \"deleted_at\" IS NULL"), {childId});
    if (enrollments.size() > 1)
        throw AppError(QStringLiteral("Adatbázishiba: a gyermekhez egynél több élő felvételi adatsor tartozik "
                                      "(enrollments, %1 sor), pedig legfeljebb egy lehet.")
                           .arg(enrollments.size()));
    if (!enrollments.empty()) a.enrollment = std::move(enrollments.front());

    Statement st = c.prepare(QStringLiteral("SELECT \"reason_id\" FROM \"child_reasons\" WHERE \"child_id\" = ?"));
    st.bindAll({childId});
    while (st.step()) a.reasonIds.append(st.text(0));

    a.feeRecords = c.select<db::FeeRecord>(QStringLiteral("WHERE \"child_id\" = ? AND \"deleted_at\" IS NULL "
                                                          "ORDER BY \"effective_date\" DESC, \"created_at\" DESC"),
                                           {childId});
    return a;
}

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
            if (a.actsInAgreement != b.actsInAgreement) return a.actsInAgreement;
            return repo_detail::compareUtf8Order(a.createdAt, b.createdAt) < 0;
        });

    const bool byNursery = nurseryId && !nurseryId->isEmpty();
    const QString waiting = QStringLiteral("várólistás");
    const QString rejected = QStringLiteral("elutasítva");

    std::vector<EnrollmentBookEntry> out;
    for (db::ChildrenData& child : children) {
        if (onlyAdmitted) {
            const QString status = child.status.value_or(QString()).trimmed().toLower();
            if (status == waiting || status == rejected) continue;
        }
        const auto e = enrollments.constFind(child.id);
        const EnrollmentDates* enrollment = e == enrollments.constEnd() ? nullptr : &e.value();
        if (byNursery && (!enrollment || enrollment->assignedNurseryId != *nurseryId)) continue;

        const std::optional<QString> admission =
            enrollment && !isBlank(enrollment->plannedStartDate) ? enrollment->plannedStartDate : child.registeredDate;
        const std::optional<QString> departure =
            !isBlank(child.endDate) ? child.endDate : (enrollment ? enrollment->plannedEndDate : std::nullopt);
        std::optional<int> admissionYear = repo_detail::extractYear(admission);
        if (!admissionYear) admissionYear = repo_detail::extractYear(child.registeredDate);
        const std::optional<int> departureYear = repo_detail::extractYear(departure);
        if (!admissionYear || *admissionYear > year || (departureYear && *departureYear < year)) continue;

        EnrollmentBookEntry entry;
        const auto g = guardians.find(child.id);
        if (g != guardians.end()) entry.guardians = std::move(g.value());
        if (enrollment) {
            entry.assignedNurseryId = enrollment->assignedNurseryId;
            if (enrollment->assignedNurseryId) {
                const auto n = nurseries.constFind(*enrollment->assignedNurseryId);
                if (n != nurseries.constEnd()) entry.assignedNurseryName = n.value();
            }
        }
        entry.admissionDate = admission;
        entry.departureDate = departure;
        entry.child = std::move(child);
        out.push_back(std::move(entry));
    }

    const std::vector<std::size_t> order =
        sortedOrder(out, [](const EnrollmentBookEntry& a, const EnrollmentBookEntry& b) {
            const QString& left = a.admissionDate ? *a.admissionDate : QString();
            const QString& right = b.admissionDate ? *b.admissionDate : QString();
            if (left != right) return left < right;
            const qint64 la = a.child.legacyId.value_or(kNoNumber);
            const qint64 lb = b.child.legacyId.value_or(kNoNumber);
            if (la != lb) return la < lb;
            return a.child.fullName < b.child.fullName;
        });
    std::vector<EnrollmentBookEntry> sorted;
    sorted.reserve(out.size());
    for (const std::size_t index : order) sorted.push_back(std::move(out[index]));
    return sorted;
}

std::vector<int> readAvailableYears(SqlConnection& c, int currentYear) {
    std::set<int, std::greater<int>> years{currentYear};
    const auto add = [&years](const std::optional<QString>& text) {
        const std::optional<int> y = repo_detail::extractYear(text);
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
    return {years.begin(), years.end()};
}

// The next number of a restored list: one above the greatest sort order, 1 for an empty list.
template <class Row>
qint64 nextNumber(const std::vector<Row>& rows) {
    qint64 next = 1;
    for (const Row& r : rows) next = std::max(next, r.sortOrder + 1);
    return rows.empty() ? 1 : next;
}

template <class Row>
QSet<QString> knownTitles(const std::vector<Row>& rows) {
    QSet<QString> known;
    for (const Row& r : rows) known.insert(r.title.trimmed().toLower());
    return known;
}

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
        row.sortOrder = next++;
        c.insert(row);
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
        for (const db::AppSetting& s : c.select<db::AppSetting>()) map.insert(s.key, s.value);
        return map;
    };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::saveSetting(QString key, QString value) {
    const ChangeCallback onChange = onChange_;
    auto job = [key, value](SqlConnection& c) {
        c.insertOrUpdate(db::AppSettingsCompanion::insert(key, value, HuDateUtils::nowUtcIso()));
    };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("settings"), key);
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
    report(onChange, QStringLiteral("nursery"), nursery.id.toOptional());
}

QCoro::Task<int> LocalNidoraRepository::countNurseryReferences(QString nurseryId) {
    auto job = [nurseryId](SqlConnection& c) {
        return int(c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"enrollments\" WHERE \"deleted_at\" IS NULL "
                                              "AND (\"choice1_nursery_id\" = ? OR \"choice2_nursery_id\" = ? "
                                              "OR \"choice3_nursery_id\" = ? OR \"assigned_nursery_id\" = ?)"),
                               {nurseryId, nurseryId, nurseryId, nurseryId}));
    };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::softDeleteNursery(QString nurseryId) {
    const ChangeCallback onChange = onChange_;
    auto job = [nurseryId](SqlConnection& c) { softDeleteRow<db::NurseriesCompanion>(c, nurseryId); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("nursery"), nurseryId);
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
    report(onChange, QStringLiteral("reason"), reason.id.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::restoreDefaultEnrollmentReasons() {
    // One transaction, so a failure adds nothing and a retry starts from the same list.
    auto job = [](SqlConnection& c) {
        c.transaction([&] {
            const QString now = HuDateUtils::nowUtcIso();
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
    report(onChange, QStringLiteral("reason"), reasonId);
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
    report(onChange, QStringLiteral("exemption"), reason.id.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::restoreDefaultFeeExemptions() {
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
    report(onChange, QStringLiteral("exemption"), reasonId);
}

// --- Streets, years, enrollment book --------------------------------------------------------------

QCoro::Task<std::vector<db::Street>> LocalNidoraRepository::searchStreets(QString query, int limit) {
    const QString q = query.trimmed();
    auto job = [q, limit](SqlConnection& c) {
        if (q.isEmpty())
            return c.select<db::Street>(QStringLiteral("ORDER BY \"street_name\" ASC LIMIT ?"), {qint64(limit)});
        const QString contains = QLatin1Char('%') + q + QLatin1Char('%');
        return c.select<db::Street>(QStringLiteral("WHERE \"street_name\" LIKE ? OR \"full_name\" LIKE ? "
                                                   "OR \"postal_code\" LIKE ? ORDER BY \"street_name\" ASC LIMIT ?"),
                                    {contains, contains, q + QLatin1Char('%'), qint64(limit)});
    };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<std::vector<int>> LocalNidoraRepository::getAvailableYears() {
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
    auto job = [filter](SqlConnection& c) { return readChildSummaries(c, filter); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<QString> LocalNidoraRepository::createEmptyChild(std::optional<int> year) {
    const ChangeCallback onChange = onChange_;
    const QString now = HuDateUtils::nowUtcIso();
    const QString childId = newId();
    const QString enrollmentId = newId();
    const QString today = HuDateUtils::todayIso();
    const QString registered =
        !year || *year == QDate::currentDate().year() ? today : QString::number(*year) + QStringLiteral("-01-01");
    // The number is read and both rows written in one transaction: no child is left without its
    // enrollment, and no other write can take the same number in between.
    auto job = [=](SqlConnection& c) {
        c.transaction([&] {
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
    report(onChange, QStringLiteral("child"), childId);
    co_return childId;
}

QCoro::Task<void> LocalNidoraRepository::saveChild(db::ChildrenCompanion child,
                                                   std::optional<QString> expectedUpdatedAt) {
    const ChangeCallback onChange = onChange_;
    auto job = [child, expectedUpdatedAt](SqlConnection& c) {
        c.transaction([&] {
            if (expectedUpdatedAt && child.id.hasValue()) {
                // Deleted rows are compared too: a stale save of a deleted child is a conflict.
                Statement st = c.prepare(QStringLiteral("SELECT \"updated_at\" FROM \"children\" WHERE \"id\" = ?"));
                st.bindAll({child.id.value()});
                if (st.step()) {
                    const QString stored = st.text(0);
                    if (stored != *expectedUpdatedAt)
                        throw OptimisticConflictException(QStringLiteral("child"), child.id.value(), stored,
                                                          conflictMessage());
                }
            }
            c.insertOrUpdate(child);
        });
    };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("child"), child.id.toOptional());
}

QCoro::Task<std::optional<ChildAggregate>> LocalNidoraRepository::getChildAggregate(QString childId) {
    auto job = [childId](SqlConnection& c) { return readChildAggregate(c, childId); };
    co_return co_await runJob(database_, std::move(job));
}

QCoro::Task<void> LocalNidoraRepository::softDeleteChild(QString childId) {
    const ChangeCallback onChange = onChange_;
    auto job = [childId](SqlConnection& c) { softDeleteRow<db::ChildrenCompanion>(c, childId); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("child"), childId);
}

QCoro::Task<void> LocalNidoraRepository::setChildReasons(QString childId, QStringList reasonIds) {
    const ChangeCallback onChange = onChange_;
    const QString now = HuDateUtils::nowUtcIso();
    auto job = [childId, reasonIds, now](SqlConnection& c) {
        c.transaction([&] {
            c.deleteWhere(db::ChildReason::table(), QStringLiteral("\"child_id\" = ?"), {childId});
            QSet<QString> seen;
            for (const QString& reasonId : reasonIds) {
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
    report(onChange, QStringLiteral("child_reasons"), childId);
}

// --- Guardians, enrollments, fee records ----------------------------------------------------------

QCoro::Task<void> LocalNidoraRepository::saveGuardian(db::LegalGuardiansCompanion guardian) {
    const ChangeCallback onChange = onChange_;
    auto job = [guardian](SqlConnection& c) { c.insertOrUpdate(guardian); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("guardian"), guardian.childId.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::softDeleteGuardian(QString guardianId) {
    const ChangeCallback onChange = onChange_;
    auto job = [guardianId](SqlConnection& c) { softDeleteRow<db::LegalGuardiansCompanion>(c, guardianId); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("guardian"), guardianId);
}

QCoro::Task<void> LocalNidoraRepository::saveEnrollment(db::EnrollmentsCompanion enrollment) {
    const ChangeCallback onChange = onChange_;
    auto job = [enrollment](SqlConnection& c) { c.insertOrUpdate(enrollment); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("enrollment"), enrollment.childId.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::saveFeeRecord(db::FeeRecordsCompanion feeRecord) {
    const ChangeCallback onChange = onChange_;
    auto job = [feeRecord](SqlConnection& c) { c.insertOrUpdate(feeRecord); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("fee"), feeRecord.childId.toOptional());
}

QCoro::Task<void> LocalNidoraRepository::softDeleteFeeRecord(QString feeRecordId) {
    const ChangeCallback onChange = onChange_;
    auto job = [feeRecordId](SqlConnection& c) { softDeleteRow<db::FeeRecordsCompanion>(c, feeRecordId); };
    co_await runJob(database_, std::move(job));
    report(onChange, QStringLiteral("fee"), feeRecordId);
}

} // namespace nidora
