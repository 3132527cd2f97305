#include "core/repositories/list_helpers.h"

#include "core/utils/hu_date_utils.h"

#include <algorithm>
#include <vector>

namespace nidora::repo_detail {

namespace {

bool isLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool isDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }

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
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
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
            map[c] = lower.size() == 1 ? char16_t(lower.at(0).unicode()) : char16_t(0xFFFF);
        }
        // U+FFFF is its own lower case; keep it on the full path rather than special-casing it.
    }
};
const LowerTable& lowerTable() {
    static const LowerTable table;
    return table;
}
} // namespace

void appendLower(QString& out, QStringView text) {
    const std::vector<char16_t>& map = lowerTable().map;
    const qsizetype start = out.size();
    out.resize(start + text.size());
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

std::optional<int> extractYear(const std::optional<QString>& text) {
    if (text && text->size() == 10) {
        const QString& t = *text;
        bool shape = t[4] == u'-' && t[7] == u'-';
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) shape = shape && isDigit(t[i]);
        if (shape) {
            const auto num = [&t](int from, int len) {
                int v = 0;
                for (int i = from; i < from + len; ++i) v = v * 10 + (t[i].unicode() - u'0');
                return v;
            };
            const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
            if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
            return year;
        }
    }
    return HuDateUtils::extractYear(text);
}

} // namespace nidora::repo_detail
