/*
 * Reads, compares and folds text on raw UTF-8 bytes or UTF-16 units, and turns to Qt's general
 * conversions only for input the short paths can't handle. The two lower-casing functions share
 * one table, built on first use. When a fast path meets a character it can't map, it cuts the
 * output back to its old length and converts the whole text again, so what stood in the output
 * before stays. Utf8KeyIndex passes its keys through canonicalUtf8 before hashing, then probes an
 * open-addressing table whose buckets point into one shared byte string.
 */
#include "core/repositories/list_helpers.h"

#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"

#include <QByteArray>
#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nidora::repo_detail {

namespace {

bool isLeap(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// `m` indexes the table, so it must be 1 to 12; shapedYear tests the month before it calls this.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

} // namespace

int compareUtf8Order(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = pa[i], y = pb[i];
        if (x == y) continue;
        // Surrogates (U+D800..DFFF) stand for code points above U+FFFF, so they sort after U+E000..FFFF.
        if (x >= 0xD800 && y >= 0xD800) {
            // Moves U+E000..FFFF down to D800..F7FF and the surrogates up to F800..FFFF. U+FFFD
            // becomes F7FD and the surrogate D83D becomes F83D, so the surrogate now compares as
            // greater.
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    // No unit differed within the shorter length, so a text that is the beginning of the other
    // sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
// The lower case of each BMP character as QString::toLower gives it; 0xFFFF marks a character
// without a one-character lower case, and surrogates, which only the full conversion handles.
struct LowerTable {
    std::vector<char16_t> map = std::vector<char16_t>(0x10000);
    LowerTable() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                map[c] = 0xFFFF;
                continue;
            }
            const QString lower = QString(QChar(char16_t(c))).toLower();
            // U+0130 lower-cases to two characters, so its size is 2 and it gets the marker.
            map[c] = lower.size() == 1 ? char16_t(lower.at(0).unicode()) : char16_t(0xFFFF);
        }
        // U+FFFF is its own lower case; keep it on the full path rather than special-casing it.
    }
};
const LowerTable& lowerTable() {
    // Built once, at the first call, even when several threads arrive together; it is only read
    // afterwards.
    static const LowerTable table;
    return table;
}
} // namespace

void appendLower(QString& out, QStringView text) {
    const std::vector<char16_t>& map = lowerTable().map;
    const qsizetype start = out.size();
    out.resize(start + text.size());
    // The pointer is taken after the resize, which may move the buffer. One unit is written per
    // unit read, so the reserved length fits exactly.
    char16_t* dst = reinterpret_cast<char16_t*>(out.data()) + start;
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t lower = map[src[i]];
        if (lower == 0xFFFF) {
            out.resize(start);
            out.append(text.toString().toLower());
            return;
        }
        dst[i] = lower;
    }
}

namespace {

// Reads one character of two or three bytes at `p` (p[0] >= 0x80) that QString::fromUtf8 reads
// as that one character and gives back unchanged by toUtf8. Returns its length, or 0 for anything
// else: malformed or overlong bytes, a surrogate, a character above U+FFFF, and U+FEFF, which
// fromUtf8 drops at the start of a text.
inline int decodeBmp(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned char b0 = p[0];
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        // The length is tested first, so no byte at or past `end` is read. C5 91 gives 5 << 6 |
        // 0x11 = U+0151.
        if (end - p < 2 || (p[1] & 0xC0) != 0x80) return 0;
        cp = char32_t(b0 & 0x1F) << 6 | char32_t(p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        cp = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFEFF) return 0;
        return 3;
    }
    return 0;
}

inline char* encodeBmp(char* out, char16_t c) {
    // A character above ASCII can have an ASCII lower case, such as the Kelvin sign U+212A, which
    // becomes k; hence the one-byte case.
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

void appendBytes(std::string& out, const QByteArray& bytes) {
    out.append(bytes.constData(), size_t(bytes.size()));
}

bool isAscii(QByteArrayView text) {
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

template <class At>
std::optional<int> shapedYear(At at, bool& shaped) {
    // Reads positions 0 to 9, so the caller must have checked for a length of 10. `shaped` tells a
    // wrong form from an impossible date: 2023-02-30 is shaped but has no year, and the callers
    // then return that answer without asking the general parser.
    shaped = at(4) == '-' && at(7) == '-';
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) shaped = shaped && at(i) >= '0' && at(i) <= '9';
    if (!shaped) return std::nullopt;
    const auto num = [&at](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) v = v * 10 + (at(i) - '0');
        return v;
    };
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return year;
}

} // namespace

void appendLowerUtf8(std::string& out, QByteArrayView utf8) {
    const size_t start = out.size();
    // A lower case is at most half as long again: two bytes can become three (U+023A → U+2C65).
    out.resize(start + size_t(utf8.size()) + size_t(utf8.size()) / 2 + 8);
    char* dst = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    const std::vector<char16_t>* map = nullptr;
    while (p < end) {
        // Eight ASCII bytes at a time: 0x20 is added to each byte from 'A' to 'Z'.
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // A byte of 0x80 or more sends the whole word to the single-byte path below; the word
            // loop is tried again after each character.
            if (w & highs) break;
            // Every byte is below 0x80 here, so no sum carries into its neighbour. For C, 0x43 +
            // 0x3F = 0x82 sets the high bit and 0x43 + 0x25 = 0x68 does not; 0x80 >> 2 is 0x20,
            // giving 0x63, c. For [, 0x5B + 0x25 = 0x80 rules the byte out.
            const std::uint64_t atLeastA = w + (0x80 - 'A') * ones;
            const std::uint64_t aboveZ = w + (0x7F - 'Z') * ones;
            w |= (atLeastA & ~aboveZ & highs) >> 2;
            std::memcpy(dst, &w, 8);
            p += 8;
            dst += 8;
        }
        // The word loop may have used up the text, and `*p` would then read past it.
        if (p == end) break;
        const unsigned char b = *p;
        if (b < 0x80) {
            *dst++ = char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++p;
            continue;
        }
        // Fetched at the first character above ASCII, so plain ASCII text never waits for the
        // table to be built.
        if (!map) map = &lowerTable().map;
        char32_t cp = 0;
        const int len = decodeBmp(p, end, cp);
        const char16_t lower = len ? (*map)[cp] : char16_t(0xFFFF);
        if (lower == 0xFFFF) {
            out.resize(start);
            appendBytes(out, QString::fromUtf8(utf8).toLower().toUtf8());
            return;
        }
        dst = encodeBmp(dst, lower);
        p += len;
    }
    // Cuts the generous first size down to the bytes written.
    out.resize(size_t(dst - out.data()));
}

void appendUtf8(std::string& out, QStringView text) {
    const size_t start = out.size();
    out.resize(start + size_t(text.size()));
    char* dst = out.data() + start;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            out.resize(start);
            appendBytes(out, text.toUtf8());
            return;
        }
        *dst++ = char(ch.unicode());
    }
}

std::string_view canonicalUtf8(QByteArrayView utf8, std::string& scratch) {
    // The result points either into the caller's bytes or into `scratch`, so it lasts only until
    // one of them changes. A stray byte FF, for example, reads as U+FFFD and comes back as EF BF
    // BD.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t cp = 0;
        const int len = decodeBmp(p, end, cp);
        if (!len) {
            scratch.clear();
            appendBytes(scratch, QString::fromUtf8(utf8).toUtf8());
            return scratch;
        }
        p += len;
    }
    return {utf8.data(), size_t(utf8.size())};
}

void appendCompactTaj(std::string& out, QByteArrayView taj) {
    if (!isAscii(taj)) {
        appendBytes(out, TajValidator::digitsOnly(QString::fromUtf8(taj)).toUtf8());
        return;
    }
    // Drops hyphens and white space and keeps everything else, letters included: "12-3 a" becomes
    // "123a".
    for (const char ch : taj)
        // QChar::isSpace within ASCII: tab, line feed, vertical tab, form feed, carriage return, space.
        if (ch != '-' && ch != ' ' && !(ch >= '\t' && ch <= '\r')) out.push_back(ch);
}

std::optional<int> extractYear(const std::optional<QString>& text) {
    if (text && text->size() == 10) {
        const QString& t = *text;
        bool shaped = false;
        const std::optional<int> year = shapedYear([&t](int i) { return t[i].unicode(); }, shaped);
        if (shaped) return year;
    }
    return HuDateUtils::extractYear(text);
}

std::optional<int> extractYearUtf8(QByteArrayView utf8) {
    // Only a null view means a missing text; an empty one goes on to the general reading.
    if (utf8.isNull()) return std::nullopt;
    if (utf8.size() == 10) {
        bool shaped = false;
        const std::optional<int> year = shapedYear([&utf8](int i) { return utf8[i]; }, shaped);
        if (shaped) return year;
    }
    return extractYear(QString::fromUtf8(utf8));
}

// --- Utf8KeyIndex ----------------------------------------------------------------------------------

int Utf8KeyIndex::find(QByteArrayView key) const {
    // With no buckets the mask in locate would wrap round, so this test must come first.
    if (buckets_.empty()) return -1;
    const std::string_view k = canonicalUtf8(key, scratch_);
    const auto hash = std::uint32_t(qHash(QByteArrayView(k.data(), qsizetype(k.size()))));
    return buckets_[locate(k, hash)].slot;
}

int Utf8KeyIndex::insert(QByteArrayView key) {
    // Kept at most half full, so that a miss ends after few buckets.
    if (spans_.size() * 2 >= buckets_.size()) rehash(std::max<std::size_t>(64, buckets_.size() * 2));
    const std::string_view k = canonicalUtf8(key, scratch_);
    const auto hash = std::uint32_t(qHash(QByteArrayView(k.data(), qsizetype(k.size()))));
    // Taken after any rehash, which would have moved the buckets; nothing below changes the bucket
    // vector.
    Bucket& bucket = buckets_[locate(k, hash)];
    if (bucket.slot >= 0) return bucket.slot;
    bucket.slot = std::int32_t(spans_.size());
    bucket.hash = hash;
    // Offsets rather than pointers, because appending to `keys_` may move the bytes.
    spans_.push_back(Span{std::uint32_t(keys_.size()), std::uint32_t(k.size())});
    keys_.append(k);
    return bucket.slot;
}

std::size_t Utf8KeyIndex::locate(std::string_view key, std::uint32_t hash) const {
    // The bucket count is a power of two, so the mask acts as a modulo. The search ends because
    // insert keeps at least half of the buckets empty.
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Bucket& b = buckets_[i];
        if (b.slot < 0) return i;
        if (b.hash != hash) continue;
        const Span& s = spans_[size_t(b.slot)];
        if (std::string_view(keys_.data() + s.offset, s.size) == key) return i;
    }
}

void Utf8KeyIndex::reserve(int count, std::size_t keyBytes) {
    spans_.reserve(size_t(count));
    keys_.reserve(keyBytes);
    // For 100 keys the count goes 64, 128, 256, the first above 200.
    std::size_t buckets = 64;
    while (size_t(count) * 2 >= buckets) buckets *= 2;
    if (buckets > buckets_.size()) rehash(buckets);
}

void Utf8KeyIndex::rehash(std::size_t buckets) {
    std::vector<Bucket> old = std::move(buckets_);
    buckets_.assign(buckets, Bucket{});
    const std::size_t mask = buckets_.size() - 1;
    // The stored hashes are enough to place the buckets again without reading a key. Keys are
    // unique, so the first empty bucket will do, and slots already handed out keep their numbers.
    for (const Bucket& b : old) {
        if (b.slot < 0) continue;
        std::size_t i = b.hash & mask;
        while (buckets_[i].slot >= 0) i = (i + 1) & mask;
        buckets_[i] = b;
    }
}

} // namespace nidora::repo_detail
