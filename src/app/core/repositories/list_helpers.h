#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers of the local repositories' in-memory lists. Pure functions, any thread; a
// Utf8KeyIndex is used by one thread at a time.
namespace nidora::repo_detail {

// Compares as SQLite's default collation does: by the bytes of the UTF-8 form, which is code
// point order (UTF-16 code units differ from it only above the surrogates).
int compareUtf8Order(const QString& a, const QString& b);

// QString::toLower of `text`, appended to `out`: a table lookup per character of the Basic
// Multilingual Plane, the general conversion only for texts holding a character whose lower case
// is not one character (U+0130) or a surrogate pair. The child search lower-cases every child's
// haystack, and the general conversion alone took longer than the rest of the search.
void appendLower(QString& out, QStringView text);

// QString::fromUtf8(utf8).toLower().toUtf8(), appended to `out`, without building the QString:
// the search matches on the bytes SQLite hands out. Well-formed characters of the Basic
// Multilingual Plane go through the table of appendLower; anything else (a byte order mark,
// a character outside it, malformed bytes, U+0130) through Qt's own conversion.
void appendLowerUtf8(std::string& out, QByteArrayView utf8);

// QString::toUtf8 of `text`, appended to `out`.
void appendUtf8(std::string& out, QStringView text);

// QString::fromUtf8(utf8).toUtf8(): the bytes of the text a column reads as. The bytes themselves
// when they are well-formed (the usual case, no copy); otherwise kept in `scratch`.
std::string_view canonicalUtf8(QByteArrayView utf8, std::string& scratch);

// TajValidator::digitsOnly(QString::fromUtf8(taj)).toUtf8(), appended to `out`.
void appendCompactTaj(std::string& out, QByteArrayView taj);

// HuDateUtils::extractYear, with the stored-date form "yyyy-MM-dd" read without the general
// parser. Gives the same answer for every text.
std::optional<int> extractYear(const std::optional<QString>& text);
// The same for a column's UTF-8 bytes; a null view is a missing text.
std::optional<int> extractYearUtf8(QByteArrayView utf8);

// The indexes of `rows` in the order of `before`, stable.
template <class Row, class Before>
std::vector<std::size_t> sortedOrder(const std::vector<Row>& rows, Before before) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&rows, &before](std::size_t a, std::size_t b) { return before(rows[a], rows[b]); });
    return order;
}

// Slots for texts given as UTF-8 bytes: two keys share a slot exactly when the QStrings read from
// them are equal. Lets the lists join rows by id without building a QString per row.
class Utf8KeyIndex {
public:
    // The key's slot, or -1.
    int find(QByteArrayView key) const;
    // The key's slot; a new key gets the next one, counting from 0.
    int insert(QByteArrayView key);
    int size() const { return int(spans_.size()); }
    // Room for `count` keys of `keyBytes` bytes in all, so that filling the index moves nothing.
    void reserve(int count, std::size_t keyBytes);
    std::size_t keyBytes() const { return keys_.size(); }
    // Whether `slot` is a slot and holds exactly these bytes: a cheap test ahead of find where rows
    // are read in the order their keys were added.
    bool holds(int slot, QByteArrayView key) const {
        if (slot < 0 || slot >= size()) return false;
        const Span& s = spans_[size_t(slot)];
        return qsizetype(s.size) == key.size() &&
               std::string_view(keys_.data() + s.offset, s.size) == std::string_view(key.data(), size_t(key.size()));
    }

private:
    struct Bucket {
        std::int32_t slot = -1;
        std::uint32_t hash = 0;
    };
    struct Span {
        std::uint32_t offset;
        std::uint32_t size;
    };
    // The bucket holding the key, or the empty one where it belongs.
    std::size_t locate(std::string_view key, std::uint32_t hash) const;
    void rehash(std::size_t buckets);

    std::string keys_;
    std::vector<Span> spans_;
    std::vector<Bucket> buckets_;
    mutable std::string scratch_;
};

} // namespace nidora::repo_detail
