#include "core/repositories/child_list_query.h"

#include "core/repositories/list_helpers.h"
#include "core/utils/taj_validator.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <numeric>
#include <string>

namespace nidora {

using db::SqlConnection;
using db::Statement;

namespace {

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
        Statement st =
            c.prepare(QStringLiteral("SELECT \"id\", \"name\" FROM \"nurseries\" WHERE \"deleted_at\" IS NULL"));
        while (st.step())
            if (ids_.insert(st.utf8(0)) == int(names_.size())) names_.push_back(st.text(1));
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

// Puts `rows` into the order of `before`, stable, moving each row about once: the lists are
// read straight into their summaries, which are too big to sort by swapping.
template <class Row, class Before>
void sortInPlace(std::vector<Row>& rows, Before before) {
    std::vector<std::size_t> order = repo_detail::sortedOrder(rows, before);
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
                               QStringLiteral(" FROM \"children\" WHERE \"deleted_at\" IS NULL");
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

} // namespace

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

} // namespace nidora
