#include "core/repositories/child_list_query.h"

#include "core/repositories/list_helpers.h"
#include "core/utils/taj_validator.h"

#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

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

// Where a scan's columns are; -1 for a column it does not read.
struct ScanColumns {
    int rowid = 0, id = -1, legacyId = -1, fullName = -1;
    int birthName = -1, mothersName = -1, taj = -1; // the search's
    int registeredDate = -1, status = -1;           // the year and status filters'
};
const ScanColumns& wholeRowColumns() {
    static const ScanColumns columns = [] {
        const db::TableSpec& t = db::ChildrenData::table();
        const auto at = [&t](const char* name) { return 1 + t.indexOf(QLatin1String(name)); };
        return ScanColumns{0,
                           at("id"),
                           at("legacy_id"),
                           at("full_name"),
                           at("birth_name"),
                           at("mothers_name"),
                           at("taj"),
                           at("registered_date"),
                           at("status")};
    }();
    return columns;
}

// A scan of the live children reading only what is asked for: SQLite copies out every column
// selected, so a filter's columns are read when a filter first needs them.
struct Scan {
    QString sql;
    ScanColumns columns;
};
const Scan& scanOf(bool rowKeys, bool search, bool dated) {
    static const auto make = [](bool keys, bool s, bool d) {
        Scan scan;
        QStringList names{QStringLiteral("rowid")};
        const auto add = [&names](const char* name) {
            names << QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
            return int(names.size() - 1);
        };
        ScanColumns& k = scan.columns;
        if (keys) {
            k.id = add("id");
            k.legacyId = add("legacy_id");
            k.fullName = add("full_name");
        }
        if (s) {
            if (k.fullName < 0) k.fullName = add("full_name");
            k.birthName = add("birth_name");
            k.mothersName = add("mothers_name");
            k.taj = add("taj");
        }
        if (d) {
            k.registeredDate = add("registered_date");
            k.status = add("status");
        }
        scan.sql = QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) +
                   QStringLiteral(" FROM \"children\" WHERE \"deleted_at\" IS NULL");
        return scan;
    };
    static const Scan scans[8] = {make(false, false, false), make(false, false, true), make(false, true, false),
                                  make(false, true, true),   make(true, false, false), make(true, false, true),
                                  make(true, true, false),   make(true, true, true)};
    return scans[(rowKeys ? 4 : 0) + (search ? 2 : 0) + (dated ? 1 : 0)];
}

// The search needle. For well-formed texts a byte match is exactly a match of the QStrings; a
// needle that is not well-formed UTF-16 (a lone surrogate can match half of a pair) is searched
// for in the haystack read back as a QString.
class Needle {
public:
    explicit Needle(const QString& needle)
        : needle_(needle), compactNeedle_(TajValidator::digitsOnly(needle)), onBytes_(needle.isValidUtf16()) {
        if (onBytes_) {
            repo_detail::appendUtf8(needle8_, needle_);
            repo_detail::appendUtf8(compactNeedle8_, compactNeedle_);
        }
    }

    // The haystack holds the needle, or the compact TAJ the compact needle.
    bool matches(std::string_view haystack, std::string_view compactTaj) const {
        if (onBytes_)
            return contains(haystack, needle8_) || (!compactNeedle8_.empty() && contains(compactTaj, compactNeedle8_));
        return qString(haystack).contains(needle_) ||
               (!compactNeedle_.isEmpty() && qString(compactTaj).contains(compactNeedle_));
    }

private:
    static bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != hay.npos; }
    // The text whose exact UTF-8 form `bytes` is (fromUtf8 alone would drop a leading U+FEFF).
    static QString qString(std::string_view bytes) {
        QString text = QString::fromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (bytes.starts_with("\xEF\xBB\xBF")) text.prepend(QChar(0xFEFF));
        return text;
    }

    const QString needle_;
    const QString compactNeedle_;
    const bool onBytes_;
    std::string needle8_;
    std::string compactNeedle8_;
};

} // namespace

// The filters of one call, prepared once.
struct ChildListFilters {
    explicit ChildListFilters(const ChildListFilter& f) {
        const QString needle = f.search.value_or(QString()).trimmed().toLower();
        if (!needle.isEmpty()) search.emplace(needle);
        year = f.year;
        byStatus = f.status && !f.status->isEmpty();
        // A status that is not well-formed UTF-16 equals no text read from the database.
        statusReadable = byStatus && f.status->isValidUtf16();
        if (statusReadable) repo_detail::appendUtf8(status, *f.status);
    }
    bool none() const { return !search && !year && !byStatus; }
    bool dated() const { return year.has_value() || byStatus; }

    std::optional<Needle> search;
    std::optional<int> year;
    bool byStatus = false;
    bool statusReadable = false;
    std::string status;
};

namespace {

constexpr int kNoYear = std::numeric_limits<int>::min();

} // namespace

// The rows of one read: each live child in the compact form the filters and the order need, the
// joined enrollment and guardian texts, and the whole records read so far. The search's haystack
// and the year and status columns are read when a filter first needs them. The records of a first
// call that lists everything are handed to it rather than kept.
class ChildListRows {
public:
    // Reads the rows for `f`: out of the whole records, which are kept as well, when it filters
    // nothing, else out of the columns its filters read.
    ChildListRows(SqlConnection& c, const ChildListFilters& f) : links_(c), nurseries_(c) {
        static std::atomic<std::size_t> hints[2] = {};
        rows_.reserve(hints[0].load(std::memory_order_relaxed));
        text_.reserve(hints[1].load(std::memory_order_relaxed));
        if (f.none()) {
            // Read straight into the summaries this call hands out; they are too big to copy.
            const ScanColumns& k = wholeRowColumns();
            Statement st = c.prepare(liveChildRowsSql());
            handOver_.reserve(hints[0].load(std::memory_order_relaxed));
            while (st.step()) {
                ChildSummary& s = handOver_.emplace_back();
                s.child = db::ChildrenData::read(st, 1);
                addLinks(s, addRow(st, k).link);
            }
        } else {
            const Scan& scan = scanOf(true, f.search.has_value(), f.dated());
            Statement st = c.prepare(scan.sql);
            while (st.step()) {
                Row& r = addRow(st, scan.columns);
                if (f.search) addSearch(r, st, scan.columns);
                if (f.dated()) addDated(r, st, scan.columns);
            }
            searchable_ = f.search.has_value();
            dated_ = f.dated();
        }
        byRowid_ =
            std::is_sorted(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
        if (rows_.size() > hints[0].load(std::memory_order_relaxed))
            hints[0].store(rows_.size(), std::memory_order_relaxed);
        if (text_.size() > hints[1].load(std::memory_order_relaxed))
            hints[1].store(text_.size(), std::memory_order_relaxed);
    }

    // The slots of the rows that pass every filter, in list order.
    std::vector<int> matching(SqlConnection& c, const ChildListFilters& f) {
        const bool search = f.search && !searchable_;
        const bool dated = f.dated() && !dated_;
        if (search || dated) readColumns(c, search, dated);
        std::vector<int> kept;
        // The first call sorts what it keeps; later calls walk the order of all rows, made once.
        const bool ordered = ++calls_ > 1;
        if (ordered && order_.size() != rows_.size()) order_ = sorted(allSlots());
        const std::size_t n = rows_.size();
        kept.reserve(f.none() ? n : n / 8);
        for (std::size_t i = 0; i < n; ++i) {
            const int slot = ordered ? order_[i] : int(i);
            if (passes(rows_[size_t(slot)], f)) kept.push_back(slot);
        }
        if (ordered) return kept;
        kept = sorted(std::move(kept));
        if (kept.size() == n) order_ = kept; // every row kept: that is the order of all
        return kept;
    }

    // The summaries of `slots`, in their order; whole records not read yet are read first.
    std::vector<ChildSummary> summaries(SqlConnection& c, const std::vector<int>& slots) {
        if (!handOver_.empty() && slots.size() == handOver_.size()) return handOverInOrder(slots);
        handOver_ = {};
        readWhole(c, slots);
        std::vector<ChildSummary> out;
        out.reserve(slots.size());
        for (const int slot : slots) {
            const Row& r = rows_[size_t(slot)];
            if (r.whole < 0) continue; // gone between two reads of a commit by another connection
            ChildSummary& s = out.emplace_back();
            s.child = whole_[size_t(r.whole)];
            addLinks(s, r.link);
        }
        return out;
    }

private:
    void addLinks(ChildSummary& s, int link) const {
        if (const ChildLinks::Enrollment* e = links_.enrollment(link)) {
            const TextArena& arena = links_.arena();
            if (e->assignedNurseryId.size >= 0) s.assignedNurseryName = nurseries_.of(arena.view(e->assignedNurseryId));
            s.plannedStartDate = arena.optText(e->plannedStartDate);
            s.plannedEndDate = arena.optText(e->plannedEndDate);
        }
        s.guardianNames = links_.guardianNames(link);
    }

    // The summaries read for the first call, put into the order of `slots` (every slot once) and
    // handed out, each moved about once. Copying 10,000 records to keep them would cost more than
    // the list that read them; a later call reads them again.
    std::vector<ChildSummary> handOverInOrder(const std::vector<int>& slots) {
        std::vector<ChildSummary> out = std::move(handOver_);
        handOver_ = {};
        std::vector<int> from = slots; // from[i]: the summary that belongs at i
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (from[i] == int(i)) continue;
            ChildSummary spare = std::move(out[i]);
            std::size_t j = i;
            while (from[j] != int(i)) {
                const std::size_t k = std::size_t(from[j]);
                out[j] = std::move(out[k]);
                from[j] = int(j);
                j = k;
            }
            out[j] = std::move(spare);
            from[j] = int(j);
        }
        return out;
    }

    struct Row {
        qint64 rowid = 0;
        qint64 legacyId = 0;
        TextArena::Span name;       // canonical UTF-8, for the order
        TextArena::Span haystack;   // lower-cased, see addSearch()
        TextArena::Span compactTaj; // as stored, without spaces and dashes
        TextArena::Span status;     // canonical UTF-8; none for NULL
        std::int32_t link = -1;     // the ChildLinks slot
        std::int32_t whole = -1;    // index into whole_, -1 while not read
        std::int32_t registeredYear = kNoYear;
        std::int32_t endYear = kNoYear; // of the enrollment's planned end
        bool hasLegacyId = false;
    };

    Row& addRow(const Statement& st, const ScanColumns& k) {
        Row& r = rows_.emplace_back();
        r.rowid = st.integer(k.rowid);
        r.link = links_.slotOf(st.utf8(k.id), near_);
        r.hasLegacyId = !st.isNull(k.legacyId);
        if (r.hasLegacyId) r.legacyId = st.integer(k.legacyId);
        r.name = text_.add(repo_detail::canonicalUtf8(st.utf8(k.fullName), scratch_));
        return r;
    }

    void addDated(Row& r, const Statement& st, const ScanColumns& k) {
        const QByteArrayView status = st.utf8(k.status);
        if (!status.isNull()) r.status = text_.add(repo_detail::canonicalUtf8(status, scratch_));
        if (const std::optional<int> y = repo_detail::extractYearUtf8(st.utf8(k.registeredDate))) r.registeredYear = *y;
        if (const ChildLinks::Enrollment* e = links_.enrollment(r.link))
            if (const std::optional<int> y = repo_detail::extractYearUtf8(links_.arena().view(e->plannedEndDate)))
                r.endYear = *y;
    }

    // The haystack: full name, birth name, TAJ as stored, compact TAJ, mother's name, register
    // number and the guardians' names, joined by single spaces, lower-cased.
    void addSearch(Row& r, const Statement& st, const ScanColumns& k) {
        using repo_detail::appendLowerUtf8;
        const QByteArrayView taj = st.utf8(k.taj);
        compactTaj_.clear();
        repo_detail::appendCompactTaj(compactTaj_, taj);
        hay_.clear();
        appendLowerUtf8(hay_, st.utf8(k.fullName));
        hay_.push_back(' ');
        appendLowerUtf8(hay_, st.utf8(k.birthName));
        hay_.push_back(' ');
        appendLowerUtf8(hay_, taj);
        hay_.push_back(' ');
        appendLowerUtf8(hay_, QByteArrayView(compactTaj_.data(), qsizetype(compactTaj_.size())));
        hay_.push_back(' ');
        appendLowerUtf8(hay_, st.utf8(k.mothersName));
        hay_.push_back(' ');
        if (r.hasLegacyId) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, r.legacyId).ptr;
            hay_.append(digits, size_t(end - digits));
        }
        links_.forEachGuardian(r.link, [this](QByteArrayView name) {
            hay_.push_back(' ');
            repo_detail::appendLowerUtf8(hay_, name);
        });
        r.haystack = text_.add(QByteArrayView(hay_.data(), qsizetype(hay_.size())));
        r.compactTaj = text_.add(QByteArrayView(compactTaj_.data(), qsizetype(compactTaj_.size())));
    }

    // Reads the search's or the year and status filters' columns of rows read without them.
    void readColumns(SqlConnection& c, bool search, bool dated) {
        const Scan& scan = scanOf(false, search, dated);
        Statement st = c.prepare(scan.sql);
        std::size_t next = 0;
        while (st.step()) {
            const qint64 rowid = st.integer(0);
            // The scan passes the rows in the order of the first one.
            const int slot = next < rows_.size() && rows_[next].rowid == rowid ? int(next) : slotOfRowid(rowid);
            if (slot < 0) continue;
            next = std::size_t(slot) + 1;
            if (search) addSearch(rows_[size_t(slot)], st, scan.columns);
            if (dated) addDated(rows_[size_t(slot)], st, scan.columns);
        }
        searchable_ = searchable_ || search;
        dated_ = dated_ || dated;
    }

    std::string_view bytes(TextArena::Span s) const {
        const QByteArrayView v = text_.view(s);
        return std::string_view(v.data(), size_t(v.size()));
    }

    bool passes(const Row& r, const ChildListFilters& f) const {
        if (f.byStatus && (!f.statusReadable || r.status.size < 0 || bytes(r.status) != f.status)) return false;
        // A child without a readable registration year stays, whatever its planned end.
        if (f.year && r.registeredYear != kNoYear &&
            (r.registeredYear > *f.year || (r.endYear != kNoYear && r.endYear < *f.year)))
            return false;
        return !f.search || f.search->matches(bytes(r.haystack), bytes(r.compactTaj));
    }

    // The list order "ORDER BY legacy_id DESC, full_name ASC": numbered children first, highest
    // number first, then names by their UTF-8 bytes; rows equal in both keep the order read.
    // Sorted here rather than by SQLite: sorting 10,000 whole rows there took as long as reading them.
    bool before(int a, int b) const {
        const Row& x = rows_[size_t(a)];
        const Row& y = rows_[size_t(b)];
        if (x.hasLegacyId != y.hasLegacyId) return x.hasLegacyId;
        if (x.hasLegacyId && x.legacyId != y.legacyId) return x.legacyId > y.legacyId;
        // std::string_view compares bytes as unsigned char, as SQLite's collation does.
        return bytes(x.name) < bytes(y.name);
    }
    std::vector<int> sorted(std::vector<int> slots) const {
        std::stable_sort(slots.begin(), slots.end(), [this](int a, int b) { return before(a, b); });
        return slots;
    }
    std::vector<int> allSlots() const {
        std::vector<int> slots(rows_.size());
        std::iota(slots.begin(), slots.end(), 0);
        return slots;
    }

    // The slot of the row read with this rowid, -1 for none.
    int slotOfRowid(qint64 rowid) {
        if (!byRowid_) {
            rowidOrder_ = allSlots();
            std::sort(rowidOrder_.begin(), rowidOrder_.end(),
                      [this](int a, int b) { return rows_[size_t(a)].rowid < rows_[size_t(b)].rowid; });
            byRowid_ = true;
        }
        const auto at = [this](std::size_t i) { return rowidOrder_.empty() ? int(i) : rowidOrder_[i]; };
        std::size_t lo = 0, hi = rows_.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (rows_[size_t(at(mid))].rowid < rowid)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < rows_.size() && rows_[size_t(at(lo))].rowid == rowid ? at(lo) : -1;
    }

    // Reads the whole records of `slots` that are not read yet: few by their rowids, many by one
    // more scan, which is cheaper than the lookups and keeps every record it passes.
    void readWhole(SqlConnection& c, const std::vector<int>& slots) {
        std::vector<qint64> missing;
        for (const int slot : slots)
            if (rows_[size_t(slot)].whole < 0) missing.push_back(rows_[size_t(slot)].rowid);
        if (missing.empty()) return;
        const bool few = missing.size() * 4 <= rows_.size();
        Statement st = c.prepare(few ? childRowsByRowidSql() : liveChildRowsSql());
        if (few) {
            std::sort(missing.begin(), missing.end());
            QString list;
            list.reserve(qsizetype(missing.size()) * 7 + 2);
            list.append(QLatin1Char('['));
            for (const qint64 rowid : missing) {
                if (list.size() > 1) list.append(QLatin1Char(','));
                list.append(QString::number(rowid));
            }
            list.append(QLatin1Char(']'));
            st.bindAll({list});
        }
        whole_.reserve(whole_.size() + (few ? missing.size() : rows_.size() - whole_.size()));
        while (st.step()) {
            const int slot = slotOfRowid(st.integer(0));
            if (slot < 0 || rows_[size_t(slot)].whole >= 0) continue;
            whole_.push_back(db::ChildrenData::read(st, 1));
            rows_[size_t(slot)].whole = std::int32_t(whole_.size() - 1);
        }
    }

    const ChildLinks links_;
    const NurseryNames nurseries_;
    TextArena text_;
    std::vector<Row> rows_;
    std::vector<db::ChildrenData> whole_;
    std::vector<ChildSummary> handOver_; // a first unfiltered call's summaries, in the order read
    std::vector<int> order_;             // all slots in list order, made at the second call
    std::vector<int> rowidOrder_;        // slots by rowid, only when the rows were not read in that order
    bool byRowid_ = true;
    bool searchable_ = false; // haystacks read
    bool dated_ = false;      // years and statuses read
    int calls_ = 0;
    int near_ = -1;
    std::string hay_;
    std::string compactTaj_;
    std::string scratch_;
};

namespace {
// Frees rows on a pool thread: tens of thousands of texts, whose last reference the rows often
// hold, would otherwise be freed inside the list call that replaces them.
void releaseLater(std::unique_ptr<ChildListRows> rows) {
    if (!rows) return;
    // A plain pointer, so that the pool thread alone deletes it, whatever copies the pool makes.
    ChildListRows* released = rows.release();
    QThreadPool::globalInstance()->start([released] { delete released; });
}
} // namespace

std::vector<ChildSummary> readChildSummaries(SqlConnection& c, const ChildListFilter& filter) {
    const ChildListFilters f(filter);
    ChildListRows rows(c, f);
    return rows.summaries(c, rows.matching(c, f));
}

ChildListSnapshot::ChildListSnapshot() = default;
ChildListSnapshot::~ChildListSnapshot() = default;

void ChildListSnapshot::clear() {
    rows_.reset();
}

ChildListRows& ChildListSnapshot::current(SqlConnection& c, const ChildListFilters& f) {
    // Braced: evaluated left to right, so the file's counter is read after data_version refreshed it.
    const Stamp now{c.totalChanges(), c.dataVersion(), c.fileDataVersion(), c.rollbackCount()};
    if (!rows_ || !(stamp_ == now)) {
        releaseLater(std::move(rows_));
        rows_ = std::make_unique<ChildListRows>(c, f);
        stamp_ = now;
    }
    return *rows_;
}

std::vector<ChildSummary> ChildListSnapshot::list(SqlConnection& c, const ChildListFilter& filter) {
    // Rows read inside a transaction may yet be rolled back: they are never kept.
    if (c.inTransaction()) return readChildSummaries(c, filter);
    const ChildListFilters f(filter);
    ChildListRows& rows = current(c, f);
    return rows.summaries(c, rows.matching(c, f));
}

std::size_t ChildListSnapshot::countMatching(SqlConnection& c, const ChildListFilter& filter) {
    const ChildListFilters f(filter);
    return current(c, f).matching(c, f).size();
}

} // namespace nidora
