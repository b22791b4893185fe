/*
 * Folds text to plain lower case for searching and sorting, compares names in natural order, reads
 * release years from titles, cleans file names and formats sizes, and measures free disk space.
 * Searching folds whole strings, while sorting folds one UTF-16 unit at a time through a table
 * that is itself built with the search folding. The two constexpr tables hold the letter mappings,
 * and the sort table and regular expressions are function-local statics made on first use. The
 * helpers keep no other state, so calls need no particular order.
 */
#include "core/text_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <mutex>

#include <sys/statvfs.h>

namespace vexo {

namespace {

// The search folding table: code point -> ASCII letter. Every entry lies below U+0180.
constexpr int kSearchTableSize = 0x180;

// Zero marks a code point without an entry, so readers test the value before using it. The table
// is filled at compile time, where an index past the end stops the build instead of writing out of
// bounds.
struct SearchTable {
    std::array<char16_t, kSearchTableSize> to{};
    constexpr SearchTable() {
        auto put = [this](char16_t letter, std::initializer_list<char16_t> chars) {
            for (char16_t c : chars)
                to[c] = letter;
        };
        // Dotted capital U+0130 and dotless U+0131 both become a plain i, so Turkish and English
        // spellings of a word meet: "İstanbul" and "ISTANBUL" both fold to "istanbul".
        put(u'i', {0x0130, 0x0131, 0x0049, 0x00ED, 0x00EC, 0x00EE});
        put(u's', {0x015E, 0x015F});
        put(u'g', {0x011E, 0x011F});
        put(u'u', {0x00DC, 0x00FC, 0x00FA, 0x00F9, 0x00FB, 0x00DA});
        put(u'o', {0x00D6, 0x00F6, 0x00F3, 0x00F2, 0x00F4, 0x00D3});
        put(u'c', {0x00C7, 0x00E7});
        put(u'a', {0x00C4, 0x00E4, 0x00E1, 0x00E0, 0x00E2, 0x00C1, 0x00C0});
        put(u'e', {0x00E9, 0x00C9, 0x00E8, 0x00C8, 0x00EA});
        put(u'n', {0x00F1, 0x00D1});
    }
};
constexpr SearchTable kSearch;

// The extra Latin letters of the sort folding (lower case only).
struct ExtraLatinTable {
    // Kept apart from the search table because only sorting folds these letters: a search text
    // keeps U+010D as it is, while the sort order treats it as c.
    std::array<char16_t, kSearchTableSize> to{};
    constexpr ExtraLatinTable() {
        auto put = [this](char16_t letter, std::initializer_list<char16_t> chars) {
            for (char16_t c : chars)
                to[c] = letter;
        };
        put(u'a', {0x00E3, 0x00E5, 0x0101, 0x0103, 0x0105, 0x00E6});
        put(u'c', {0x0107, 0x0109, 0x010B, 0x010D});
        put(u'd', {0x010F, 0x0111});
        put(u'e', {0x00EB, 0x0113, 0x0115, 0x0117, 0x0119, 0x011B});
        put(u'g', {0x011D, 0x0121, 0x0123});
        put(u'h', {0x0125, 0x0127});
        put(u'i', {0x00EF, 0x0129, 0x012B, 0x012D, 0x012F});
        put(u'j', {0x0135});
        put(u'k', {0x0137});
        put(u'l', {0x013A, 0x013C, 0x013E, 0x0140, 0x0142});
        put(u'n', {0x0144, 0x0146, 0x0148});
        put(u'o', {0x00F5, 0x00F8, 0x014D, 0x014F, 0x0151});
        put(u'r', {0x0155, 0x0157, 0x0159});
        put(u's', {0x015B, 0x015D, 0x0161});
        put(u't', {0x0163, 0x0165, 0x0167});
        put(u'u', {0x0169, 0x016B, 0x016D, 0x016F, 0x0171, 0x0173});
        put(u'w', {0x0175});
        put(u'y', {0x00FD, 0x00FF, 0x0177});
        put(u'z', {0x017A, 0x017C, 0x017E});
    }
};
constexpr ExtraLatinTable kExtraLatin;

// Lower case of one BMP unit when lower-casing gives exactly one unit, else the unit itself.
char16_t lowerSingle(char16_t u) {
    const QString lower = QString(QChar(u)).toLower();
    return lower.size() == 1 ? lower.at(0).unicode() : u;
}

// The sort table for units 128..591, built whole on first use (thread-safe static init).
constexpr int kSortTableSize = 592;
// The initializer calls normalizeForSearch, which therefore must never come to use this table:
// entering a static's initialization again from within itself is undefined behaviour.
const std::array<char16_t, kSortTableSize> &sortTable() {
    static const std::array<char16_t, kSortTableSize> table = [] {
        std::array<char16_t, kSortTableSize> t{};
        for (int u = 0; u < kSortTableSize; ++u) {
            char16_t v = lowerSingle(char16_t(u));
            // A result longer than one unit is ignored, since a table slot holds just one.
            const QString n = normalizeForSearch(QString(QChar(char16_t(u))));
            if (n.size() == 1)
                v = n.at(0).unicode();
            // The second pass catches capitals whose lower case has its own search entry. U+00CA
            // is not in the search table, so it first becomes U+00EA, and only this pass turns
            // that into e.
            const QString n2 = normalizeForSearch(QString(QChar(v)));
            if (n2.size() == 1)
                v = n2.at(0).unicode();
            // Runs last because the extra table lists lower case only: U+010C has become U+010D by
            // now, which maps to c.
            if (v < kSearchTableSize && kExtraLatin.to[v])
                v = kExtraLatin.to[v];
            t[u] = v;
        }
        return t;
    }();
    return table;
}

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isCombining(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

}  // namespace

// Works in two stages: a fast loop that writes into a buffer of the input's length, and a slower
// appending loop that takes over at the first surrogate. Accented letters outside the search table
// are lower-cased but keep their accent.
QString normalizeForSearch(const QString &text) {
    const qsizetype n = text.size();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    // Units that fold to one unit are written straight into place; from the first surrogate
    // on, the text is appended to. Outside the surrogates, full lower-casing of one unit gives
    // one unit, the simple mapping, for all but U+0130 (which the table folds already).
    QString out(n, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 128)
            d[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        else if (c < kSearchTableSize && kSearch.to[c])
            d[i] = kSearch.to[c];
        else if (!QChar::isSurrogate(c) && c != 0x0130)
            d[i] = QChar::toLower(c);
        else
            break;
    }
    if (i == n)
        return out;
    // Drops the unwritten tail, whose contents are uninitialized. The pointer d must not be used
    // from here on, because appending may move the buffer.
    out.truncate(i);
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 128) {
            out.append(QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c));
            continue;
        }
        if (c < kSearchTableSize && kSearch.to[c]) {
            out.append(QChar(kSearch.to[c]));
            continue;
        }
        // Outside the surrogates, full lower-casing of one unit gives one unit, the simple
        // mapping, for all but U+0130 (which the table above folds already).
        if (!QChar::isSurrogate(c) && c != 0x0130) {
            out.append(QChar(QChar::toLower(c)));
            continue;
        }
        char32_t cp = c;
        int units = 1;
        // Both halves of a pair have to be lower-cased together, as neither has a case of its own.
        // A half without its partner goes through alone as one unit.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            cp = QChar::surrogateToUcs4(c, s[i + 1]);
            units = 2;
        }
        // Full lower-casing of the single character (may be longer than one unit).
        out.append(QString::fromUcs4(&cp, 1).toLower());
        // The loop's own increment covers the first unit, so only the second half of a pair is
        // skipped here.
        i += units - 1;
    }
    return out;
}

// Gives exactly one unit for one unit, which lets naturalCompare walk both strings without
// building folded copies. Dots and underscores count as spaces, so "Mr.Robot" sorts beside "Mr
// Robot".
char16_t foldForSort(char16_t c) {
    if (c < 128) {
        if (c == u'.' || c == u'_')
            return u' ';
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + 32);
        return c;
    }
    if (c < kSortTableSize)
        return sortTable()[c];
    // Half of a surrogate pair has no case, so it is compared by its raw value.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    // QChar's simple mapping is a table lookup already; it stands in for the growing map.
    return QChar::toLower(c);
}

// Walks both strings side by side and returns at the first difference in folded text or number
// value. Weaker differences only decide once the walk ends level: first the leading zeros, then
// the raw text, so 0 is returned for identical strings alone.
int naturalCompare(const QString &a, const QString &b) {
    // Two implicitly shared copies of one string point to the same data, so they are equal without
    // a walk.
    if (a.constData() == b.constData() && a.size() == b.size())
        return 0;
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    const qsizetype na = a.size(), nb = b.size();
    qsizetype i = 0, j = 0;
    int t = 0;
    while (i < na && j < nb) {
        const char16_t x = pa[i], y = pb[j];
        const bool dx = isDigit(x), dy = isDigit(y);
        if (!(dx && dy)) {
            if (x == y) {
                ++i;
                ++j;
                continue;
            }
            // A combining mark is stepped over on its own side only, so "e" followed by U+0301
            // stays level with a plain "e".
            if (isCombining(x)) {
                ++i;
                continue;
            }
            if (isCombining(y)) {
                ++j;
                continue;
            }
            // Giving every digit the same rank keeps the number's value out of a comparison with
            // text. "2" against "a" compares 0 with a and puts the digit first; against a space
            // the digit comes second.
            if (dx != dy) {
                // The digit counts as "0" against the other side's folded unit.
                const char16_t f = foldForSort(dx ? y : x);
                if (f != u'0') {
                    const int digitFirst = f > u'0' ? -1 : 1;
                    return dx ? digitFirst : -digitFirst;
                }
                ++i;
                ++j;
                continue;
            }
            const char16_t fx = foldForSort(x), fy = foldForSort(y);
            if (fx != fy)
                return fx < fy ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        // Both digits: compare the numbers by value.
        qsizetype zi = i, zj = j;
        while (zi < na && pa[zi] == u'0')
            ++zi;
        while (zj < nb && pb[zj] == u'0')
            ++zj;
        qsizetype ei = zi, ej = zj;
        while (ei < na && isDigit(pa[ei]))
            ++ei;
        while (ej < nb && isDigit(pb[ej]))
            ++ej;
        const qsizetype la = ei - zi, lb = ej - zj;
        if (la != lb)
            return la < lb ? -1 : 1;
        for (qsizetype k = 0; k < la; ++k) {
            if (pa[zi + k] != pb[zj + k])
                return pa[zi + k] < pb[zj + k] ? -1 : 1;
        }
        // Remembers the first pair of equal numbers written with different lengths. "7" and "007"
        // have the same value, so the shorter form goes first, but only if the rest of the names
        // ties.
        if (t == 0) {
            const qsizetype ra = ei - i, rb = ej - j;
            if (ra != rb)
                t = ra < rb ? -1 : 1;
        }
        i = ei;
        j = ej;
    }
    // Trailing marks are ignored as they are inside the text, otherwise a final accent would count
    // as extra length.
    while (i < na && isCombining(pa[i]))
        ++i;
    while (j < nb && isCombining(pb[j]))
        ++j;
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    if (t != 0)
        return t;
    // Names that fold alike, such as "Heat" and "heat", still need a fixed order, or a sort could
    // leave them in varying places.
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The year must follow a bracket, a hyphen or white space, so a title that is nothing but "1984"
// has no match. Capture 1 is the year, which extractYear relies on.
const QRegularExpression &trailingYearPattern() {
    static const QRegularExpression re = [] {
        const QString ws = QLatin1String(kNameSpaceClass);
        return QRegularExpression(QStringLiteral("[\\(\\[\\-") + ws + QStringLiteral("](19[2-9]\\d|20[0-3]\\d)[\\)\\]]?[") +
                                  ws + QStringLiteral("]*$"));
    }();
    return re;
}

// The year at the end wins over one in parentheses: "Show (1999) 2005" gives 2005. "Dune (1984)
// Extended" has none at the end, so the second pattern finds 1984.
std::optional<int> extractYear(const QString &title) {
    if (title.isEmpty())
        return std::nullopt;
    static const QRegularExpression inParens(QStringLiteral("\\((19[2-9]\\d|20[0-3]\\d)\\)"));
    QRegularExpressionMatch m = trailingYearPattern().match(title);
    if (!m.hasMatch())
        m = inParens.match(title);
    if (!m.hasMatch())
        return std::nullopt;
    return m.capturedView(1).toInt();
}

// Forbidden characters become spaces before runs are collapsed, so the gaps they leave close up:
// "Alien: Covenant" becomes "Alien Covenant". A text made only of such characters comes out empty.
QString fileSafeName(const QString &text) {
    QString s = text;
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'\\' || u == u'/' || u == u':' || u == u'*' || u == u'?' || u == u'"' ||
            u == u'<' || u == u'>' || u == u'|')
            c = QLatin1Char(' ');
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    s.replace(spaces, QStringLiteral(" "));
    return s.trimmed();
}

// Divides by 1024 per unit and shows one decimal below 100, except for plain bytes. 1536 becomes
// 1.5 and gives "1.5 KB". Zero and negative sizes give an empty string.
QString formatBytes(qint64 bytes) {
    if (bytes < 1)
        return QString();
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int u = 0;
    // The limit of 4 keeps the index inside the units array; larger sizes stay in TB.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    QString number;
    if (u > 0 && v < 100)
        number = QString::number(std::floor(v * 10 + 0.5) / 10, 'f', 1);
    else
        number = QString::number(std::floor(v + 0.5), 'f', 0);
    return number + QLatin1Char(' ') + QLatin1String(units[u]);
}

// The path need not exist yet: the loop climbs from it to the nearest existing folder, because
// statvfs fails on a missing path. A path naming a file also moves up to its folder.
std::optional<qint64> diskFreeBytes(const QString &path) {
    QString current = QFileInfo(path).absoluteFilePath();
    if (current.isEmpty())
        return std::nullopt;
    for (;;) {
        const QFileInfo info(current);
        if (info.exists() && info.isDir())
            break;
        const QString parent = QDir::cleanPath(current + QStringLiteral("/.."));
        // The parent of the root is the root itself, so without this test the loop could run
        // forever.
        if (parent == current || parent.isEmpty())
            return std::nullopt;
        current = parent;
    }
    const QByteArray native = current.toUtf8();
    struct statvfs st {};
    if (::statvfs(native.constData(), &st) != 0)
        return std::nullopt;
    // POSIX counts f_bavail in units of f_frsize; f_bsize is the fallback when that is reported as
    // 0. f_bavail leaves out blocks reserved for privileged users.
    const qint64 block = st.f_frsize != 0 ? qint64(st.f_frsize) : qint64(st.f_bsize);
    if (block < 1)
        return std::nullopt;
    return qint64(st.f_bavail) * block;
}

}  // namespace vexo
