#include "data/m3u/m3u_parser.h"

#include "core/run_jobs.h"
#include "core/worker.h"

#include <QFile>
#include <QThread>
#include <QUnhandledException>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif


namespace vexo {

namespace {

#if defined(__linux__)
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

uintptr_t pageSize() {
    static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}
#endif

// Asks for huge pages for the whole ones inside [begin, end), memory that a big list fills up
// once: half a million entries otherwise take tens of thousands of page faults. Not for smaller
// lists, where the huge page the list ends in would be a good part of their memory.
void adviseHugePages([[maybe_unused]] const void *begin, [[maybe_unused]] const void *end) {
#if defined(__linux__)
    constexpr uintptr_t kFewest = uintptr_t(32) << 20;
    const uintptr_t b = (uintptr_t(begin) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t e = uintptr_t(end) & ~(kHugePage - 1);
    if (e >= b + kFewest)
        madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE);
#endif
}

// The room of a list that filled in huge pages is not kept past the end of its entries.
void giveBackRoom([[maybe_unused]] const QList<M3uEntry> &list) {
#if defined(__linux__)
    const uintptr_t b = (uintptr_t(list.constData() + list.size()) + pageSize() - 1) & ~(pageSize() - 1);
    const uintptr_t e = uintptr_t(list.constData() + list.capacity()) & ~(pageSize() - 1);
    if (list.isDetached() && e >= b + kHugePage)
        madvise(reinterpret_cast<void *>(b), e - b, MADV_DONTNEED);
#endif
}

// The first page boundary at or after `p`.
const char *pageAfter(const void *p) {
#if defined(__linux__)
    return reinterpret_cast<const char *>((uintptr_t(p) + pageSize() - 1) & ~(pageSize() - 1));
#else
    return static_cast<const char *>(p);
#endif
}

// Gives the whole pages of [from, to) back to the system; the first byte not given back.
[[maybe_unused]] const char *giveBackPages(const char *from, const char *to) {
#if defined(__linux__)
    const uintptr_t end = uintptr_t(to) & ~(pageSize() - 1);
    if (end > uintptr_t(from)) {
        madvise(const_cast<char *>(from), end - uintptr_t(from), MADV_DONTNEED);
        return reinterpret_cast<const char *>(end);
    }
#else
    (void)to;
#endif
    return from;
}

bool isTrimSpace(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

bool isAsciiLetter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
bool isAsciiDigit(char16_t u) { return u >= '0' && u <= '9'; }


// --- UTF-8 bytes ------------------------------------------------------------------------------

using Bytes = std::string_view;

// Fixed-size loads: texts are short, and a call to memcpy or memchr costs more than the work.
quint64 load64(const char *p) {
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint32_t load32(const char *p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

#if defined(__SSE2__)
__m128i load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
unsigned highBits(__m128i v) { return unsigned(_mm_movemask_epi8(v)); }
#endif

// The last block of a text of 16 bytes or more overlaps the one before it, so there is no tail.
bool isAscii(Bytes s) {
    const char *const p = s.data();
    const size_t n = s.size();
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i bits = load16(p + n - 16);
        for (size_t i = 0; i + 16 < n; i += 16)
            bits = _mm_or_si128(bits, load16(p + i));
        return highBits(bits) == 0;
    }
#endif
    quint64 bits = 0;
    if (n >= 8) {
        bits = load64(p) | load64(p + n - 8);
    } else if (n >= 4) {
        bits = load32(p) | load32(p + n - 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            bits |= uchar(p[i]);
    }
    return (bits & 0x8080808080808080ULL) == 0;
}

// Byte classes of the hot scanners.
enum : uchar { cLetter = 1, cName = 2, cSpace = 4, cStop = 8, cHigh = 16, cDigit = 32 };

constexpr std::array<uchar, 256> kClasses = [] {
    std::array<uchar, 256> t{};
    for (int c = 0; c < 256; ++c) {
        uchar v = 0;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            v |= cLetter | cName;
        if (c >= '0' && c <= '9')
            v |= cName | cDigit;
        if (c == '_' || c == '-' || c == ':')
            v |= cName;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            v |= cSpace | cStop;  // ASCII white space; wider white space starts with a high byte
        if (c == '"' || c == '\'' || c == ',')
            v |= cStop;
        if (c >= 0x80)
            v |= cHigh;
        t[size_t(c)] = v;
    }
    return t;
}();

uchar byteClass(char c) { return kClasses[uchar(c)]; }

// Byte length of the white space (Unicode White_Space or U+FEFF; with `ecma`, without U+0085)
// that starts at `p`, or 0.
size_t spaceAt(const char *p, const char *end, bool ecma = false) {
    const uchar c = uchar(*p);
    if (c < 0x80)
        return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    const size_t left = size_t(end - p);
    const uchar c1 = left > 1 ? uchar(p[1]) : 0;
    const uchar c2 = left > 2 ? uchar(p[2]) : 0;
    if (c == 0xC2)
        return (c1 == 0xA0 || (c1 == 0x85 && !ecma)) ? 2 : 0;
    if (c == 0xE1)
        return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;
    if (c == 0xE2) {
        if (c1 == 0x80)
            return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
        return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;
    }
    if (c == 0xE3)
        return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    if (c == 0xEF)
        return (c1 == 0xBB && c2 == 0xBF) ? 3 : 0;
    return 0;
}

// Byte length of the white space that ends just before `end`, or 0.
size_t spaceBefore(const char *begin, const char *end) {
    const uchar last = uchar(end[-1]);
    if (last < 0x80)
        return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
    for (size_t len = 2; len <= 3; ++len)
        if (size_t(end - begin) >= len && spaceAt(end - len, end) == len)
            return len;
    return 0;
}

// trimM3u on bytes.
Bytes trimUtf8(Bytes s) {
    auto plain = [](char c) { return uchar(c) > 0x20 && uchar(c) < 0x80; };  // never white space
    if (s.empty() || (plain(s.front()) && plain(s.back())))
        return s;
    const char *b = s.data();
    const char *e = b + s.size();
    while (b < e) {
        const size_t n = spaceAt(b, e);
        if (!n)
            break;
        b += n;
    }
    while (e > b) {
        const size_t n = spaceBefore(b, e);
        if (!n)
            break;
        e -= n;
    }
    return Bytes(b, size_t(e - b));
}

// ASCII bytes widened one to one, without the UTF-8 decoder (the same text, in the same room).
QString asciiText(Bytes s) {
    const char *const p = s.data();
    const size_t n = s.size();
    QString out(qsizetype(n), Qt::Uninitialized);
    char16_t *const d = reinterpret_cast<char16_t *>(out.data());
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 16) {
        auto widen = [&](size_t i) {
            const __m128i v = load16(p + i);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 8), _mm_unpackhi_epi8(v, zero));
        };
        for (size_t i = 0; i + 16 < n; i += 16)
            widen(i);
        widen(n - 16);
        return out;
    }
    if (n >= 8) {
        auto widen = [&](size_t i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_unpacklo_epi8(v, zero));
        };
        widen(0);
        widen(n - 8);
        return out;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        d[i] = uchar(p[i]);
    return out;
}

QString utf16(Bytes s) {
    if (!s.empty() && isAscii(s))
        return asciiText(s);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Whether `text` holds exactly the ASCII bytes `s`.
bool sameAscii(const QString &text, Bytes s) {
    const size_t n = s.size();
    if (size_t(text.size()) != n)
        return false;
    const char *const p = s.data();
    const char16_t *const d = reinterpret_cast<const char16_t *>(text.constData());
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto chars = [d](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)); };
    if (n >= 16) {
        auto same = [&](size_t i) {
            const __m128i v = load16(p + i);
            const __m128i eq = _mm_and_si128(_mm_cmpeq_epi16(_mm_unpacklo_epi8(v, zero), chars(i)),
                                             _mm_cmpeq_epi16(_mm_unpackhi_epi8(v, zero), chars(i + 8)));
            return highBits(eq) == 0xFFFF;
        };
        for (size_t i = 0; i + 16 < n; i += 16)
            if (!same(i))
                return false;
        return same(n - 16);
    }
    if (n >= 8) {
        auto same = [&](size_t i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i));
            return highBits(_mm_cmpeq_epi16(_mm_unpacklo_epi8(v, zero), chars(i))) == 0xFFFF;
        };
        return same(0) && same(n - 8);
    }
#endif
    unsigned diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= unsigned(d[i] ^ uchar(p[i]));
    return diff == 0;
}

char asciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Whether `s` lower-cased (as Unicode lower-cases it) is `lower`, an ASCII text.
bool lowerEquals(Bytes s, Bytes lower) {
    if (!isAscii(s))
        return utf16(s).toLower() == QLatin1String(lower.data(), qsizetype(lower.size()));
    if (s.size() != lower.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (asciiLowerChar(s[i]) != lower[i])
            return false;
    return true;
}

bool startsWithScheme(Bytes s, size_t *schemeLength = nullptr) {
    if (s.empty() || !isAsciiLetter(uchar(s[0])))
        return false;
    size_t i = 1;
    while (i < s.size()) {
        const uchar u = uchar(s[i]);
        if (isAsciiLetter(u) || isAsciiDigit(u) || u == '+' || u == '.' || u == '-')
            ++i;
        else
            break;
    }
    if (s.substr(i, 3) != "://")
        return false;
    if (schemeLength)
        *schemeLength = i;
    return true;
}

// Whether `s` starts with "http://" or "https://" in any case: most links do, and both are
// stream schemes.
bool startsWithHttp(Bytes s, size_t *schemeLength) {
    if (s.size() < 8)
        return false;
    const quint64 w = load64(s.data());
    constexpr quint64 http = 0x002F2F3A70747468ULL;  // "http://", bytes 0 to 6
    constexpr quint64 https = 0x2F2F3A7370747468ULL;  // "https://"
    // Setting bit 5 lower-cases exactly the letters of the schemes; only those bytes get it.
    if (((w | 0x20202020ULL) & 0x00FFFFFFFFFFFFFFULL) == http) {
        *schemeLength = 4;
        return true;
    }
    if ((w | 0x2020202020ULL) == https) {
        *schemeLength = 5;
        return true;
    }
    return false;
}

// `scheme` as startsWithScheme found it: ASCII letters, digits, "+", "." and "-".
bool isStreamScheme(Bytes scheme) {
    if (scheme.size() < 3 || scheme.size() > 5)
        return false;
    char l[5];
    for (size_t i = 0; i < scheme.size(); ++i)
        l[i] = asciiLowerChar(scheme[i]);
    const Bytes s(l, scheme.size());
    static constexpr Bytes allowed[] = {"http", "https", "rtmp", "rtmps", "rtsp", "rtp", "udp", "mms", "mmsh", "srt"};
    for (const Bytes a : allowed)
        if (s == a)
            return true;
    return false;
}

bool isSafeHeaderValue(Bytes v) {
    for (const char c : v)
        if (c == '\r' || c == '\n' || c == 0)
            return false;
    return true;
}

bool isSafeHeaderValue(QStringView v) {
    for (const QChar c : v) {
        const char16_t u = c.unicode();
        if (u == '\r' || u == '\n' || u == 0)
            return false;
    }
    return true;
}

struct Attribute {
    Bytes name;  // ASCII by construction
    Bytes value;
};

// The scanners below read whole blocks of 16 bytes and may run up to 15 bytes past the end of
// their text: texts they get are followed by this many readable bytes, and what lies there is
// ignored.
constexpr size_t kPadding = 16;

// The first byte at or after `j` that is not a name character ([A-Za-z0-9_:-]), or n.
size_t nameEnd(const char *base, size_t j, size_t n) {
#if defined(__SSE2__)
    auto inRange = [](__m128i v, char lo, char hi) {
        // Shifted so that the range starts at the signed minimum: one signed comparison.
        const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(char(-128 - lo)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(-128 + (hi - lo + 1))));
    };
    for (; j < n; j += 16) {
        const __m128i v = load16(base + j);
        __m128i name = inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
        name = _mm_or_si128(name, inRange(v, '0', '9'));
        name = _mm_or_si128(name, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
        name = _mm_or_si128(name, _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
        name = _mm_or_si128(name, _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
        if (const unsigned other = ~highBits(name) & 0xFFFFu)
            return std::min(n, j + size_t(__builtin_ctz(other)));
    }
    return n;
#else
    while (j < n && (byteClass(base[j]) & cName))
        ++j;
    return j;
#endif
}

// The first `c` at or after `j`, or npos.
size_t findByte(const char *base, size_t j, size_t n, char c) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; j < n; j += 16) {
        if (const unsigned hits = highBits(_mm_cmpeq_epi8(load16(base + j), needle))) {
            const size_t at = j + size_t(__builtin_ctz(hits));
            return at < n ? at : Bytes::npos;
        }
    }
    return Bytes::npos;
#else
    const void *at = j < n ? std::memchr(base + j, c, n - j) : nullptr;
    return at ? size_t(static_cast<const char *>(at) - base) : Bytes::npos;
#endif
}

// Global matching of ([A-Za-z][\w\-:]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"',]+)) over `text`,
// by hand: this runs on every entry of lists with hundreds of thousands of them. `text` is
// followed by kPadding readable bytes.
template <typename F>
void forEachAttribute(Bytes text, F &&visit) {
    const char *const base = text.data();
    const char *const end = base + text.size();
    const size_t n = text.size();
    size_t i = 0;
    auto skipSpace = [&](size_t j) {
        while (j < n) {
            const uchar k = byteClass(base[j]);
            if (k & cSpace) {
                ++j;
                continue;
            }
            const size_t w = (k & cHigh) ? spaceAt(base + j, end, true) : 0;
            if (!w)
                break;
            j += w;
        }
        return j;
    };
    while (i < n) {
        if (!(byteClass(base[i]) & cLetter)) {
            ++i;
            continue;
        }
        const size_t nameStart = i;
        const size_t nameStop = nameEnd(base, i + 1, n);
        size_t j = nameStop;
        j = skipSpace(j);
        bool matched = false;
        if (j < n && base[j] == '=') {
            j = skipSpace(j + 1);
            if (j < n) {
                const char q = base[j];
                if (q == '"' || q == '\'') {
                    const size_t c = findByte(base, j + 1, n, q);
                    if (c != Bytes::npos) {
                        visit(Attribute{text.substr(nameStart, nameStop - nameStart), text.substr(j + 1, c - j - 1)});
                        i = c + 1;
                        matched = true;
                    }
                } else {
                    size_t k = j;
                    while (k < n) {
                        const uchar cls = byteClass(base[k]);
                        if ((cls & cStop) || ((cls & cHigh) && spaceAt(base + k, end, true)))
                            break;
                        ++k;
                    }
                    if (k > j) {
                        visit(Attribute{text.substr(nameStart, nameStop - nameStart), text.substr(j, k - j)});
                        i = k;
                        matched = true;
                    }
                }
            }
        }
        // A start inside the same name fails the same way, so the scan resumes behind it.
        if (!matched)
            i = nameStop;
    }
}

// The first comma outside double quotes (a quote without its closing one hides every comma
// behind it), or npos. `text` is followed by kPadding readable bytes.
size_t titleComma(Bytes text) {
    const char *const base = text.data();
    const size_t n = text.size();
    bool quoted = false;
#if defined(__SSE2__)
    // Thirty-two bytes at a time, as bit masks of quotes and commas: a comma is outside quotes
    // when an even number of them come before it. Past the end of the text there are 16
    // readable bytes; a block that reaches further only looks at its first half.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    for (size_t i = 0; i < n; i += 32) {
        const __m128i a = load16(base + i);
        unsigned quotes = highBits(_mm_cmpeq_epi8(a, quote));
        unsigned commas = highBits(_mm_cmpeq_epi8(a, comma));
        if (n - i > 16) {
            const __m128i b = load16(base + i + 16);
            quotes |= highBits(_mm_cmpeq_epi8(b, quote)) << 16;
            commas |= highBits(_mm_cmpeq_epi8(b, comma)) << 16;
        }
        if (n - i < 32) {
            const unsigned inside = (1u << (n - i)) - 1u;
            quotes &= inside;
            commas &= inside;
        }
        for (; commas; commas &= commas - 1) {
            const unsigned lowest = commas & (0u - commas);
            if (quoted == bool(__builtin_parity(quotes & (lowest - 1u))))
                return i + size_t(__builtin_ctz(commas));
        }
        quoted ^= bool(__builtin_parity(quotes));
    }
#else
    for (size_t i = 0; i < n; ++i) {
        if (base[i] == '"')
            quoted = !quoted;
        else if (base[i] == ',' && !quoted)
            return i;
    }
#endif
    return Bytes::npos;
}

enum class AttributeSlot { none, tvgId, tvgName, logo, group, channelNumber, type, catchup };

// Up to eight characters as one little-endian word.
constexpr quint64 word(Bytes s) {
    quint64 w = 0;
    for (size_t i = 0; i < s.size() && i < 8; ++i)
        w |= quint64(uchar(s[i])) << (8 * i);
    return w;
}

// The entry field an attribute name fills, compared without case: this runs on every
// attribute of every entry. The name is followed by kPadding readable bytes.
AttributeSlot attributeSlot(Bytes name) {
    const size_t n = name.size();
    if (n < 4)
        return AttributeSlot::none;
    // Name characters ([A-Za-z0-9_:-]) lower-case exactly by setting bit 5: none of the others
    // turns into a letter, a digit, "-" or ":" that way. Bytes past the name are masked off.
    constexpr quint64 lowerBits = 0x2020202020202020ULL;
    auto keep = [](size_t bytes) { return bytes >= 8 ? ~quint64(0) : (quint64(1) << (8 * bytes)) - 1; };
    const quint64 lo = (load64(name.data()) | lowerBits) & keep(n);
    const quint64 hi = n > 8 ? (load64(name.data() + 8) | lowerBits) & keep(n - 8) : 0;
    switch (n) {
    case 4:
        if (lo == word("logo"))
            return AttributeSlot::logo;
        break;
    case 6:
        if (lo == word("tvg-id"))
            return AttributeSlot::tvgId;
        break;
    case 7:
        if (lo == word("tvg-num"))
            return AttributeSlot::channelNumber;
        if (lo == word("tvg-rec"))
            return AttributeSlot::catchup;
        break;
    case 8:
        if (lo == word("tvg-name"))
            return AttributeSlot::tvgName;
        if (lo == word("tvg-logo"))
            return AttributeSlot::logo;
        if (lo == word("tvg-chno"))
            return AttributeSlot::channelNumber;
        if (lo == word("tvg-type"))
            return AttributeSlot::type;
        break;
    case 9:
        if (lo == word("timeshif") && hi == word("t"))
            return AttributeSlot::catchup;
        break;
    case 11:
        if (lo == word("group-ti") && hi == word("tle"))
            return AttributeSlot::group;
        break;
    case 14:
        if (lo == word("channel-") && hi == word("number"))
            return AttributeSlot::channelNumber;
        break;
    default:
        break;
    }
    // Any other name that starts with "tvg-" fills nothing.
    if (n >= 7 && (lo & keep(7)) == word("catchup"))
        return AttributeSlot::catchup;
    return AttributeSlot::none;
}

// "^\s*(-?\d+(?:\.\d+)?)"
double parseDuration(Bytes head) {
    const char *const base = head.data();
    const char *const end = base + head.size();
    size_t i = 0;
    const size_t n = head.size();
    while (i < n) {
        const size_t w = spaceAt(base + i, end, true);
        if (!w)
            break;
        i += w;
    }
    const size_t start = i;
    const bool negative = i < n && base[i] == '-';
    if (negative)
        ++i;
    const size_t digits = i;
    std::uint64_t whole = 0;
    while (i < n && isAsciiDigit(uchar(base[i])))
        whole = whole * 10 + std::uint64_t(base[i++] - '0');
    if (i == digits)
        return -1;
    if (i + 1 < n && base[i] == '.' && isAsciiDigit(uchar(base[i + 1]))) {
        i += 2;
        while (i < n && isAsciiDigit(uchar(base[i])))
            ++i;
    } else if (i - digits <= 15) {
        // Up to 15 digits convert exactly ("-1" and "0" above all).
        return negative ? -double(whole) : double(whole);
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(base + start, base + i, d);
    return (ec == std::errc() && ptr == base + i) ? d : -1;
}

QString nameFromUrl(const QString &link) {
    const QUrl url(link);
    QString candidate;
    if (url.isValid()) {
        const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
        for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
            if (!it->isEmpty()) {
                candidate = *it;
                break;
            }
        }
    }
    if (!candidate.isEmpty()) {
        const qsizetype dot = candidate.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? candidate.left(dot) : candidate;
    }
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return link;
}

}  // namespace

QStringView trimM3u(QStringView text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isTrimSpace(text[b]))
        ++b;
    while (e > b && isTrimSpace(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}


std::pair<QString, M3uHeaders> splitPipeHeaders(const QString &text) {
    M3uHeaders headers;
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {trimM3u(text).toString(), headers};
    const QString link = trimM3u(QStringView(text).left(bar)).toString();
    const QStringView rest = QStringView(text).mid(bar + 1);
    for (const QStringView part : rest.split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = trimM3u(part.left(eq)).toString().toLower();
        const QStringView raw = trimM3u(part.mid(eq + 1));
        const QString value = percentDecodeUtf8(raw, false).value_or(raw.toString());
        QString header;
        if (name == QLatin1String("user-agent") || name == QLatin1String("useragent"))
            header = QStringLiteral("User-Agent");
        else if (name == QLatin1String("referer") || name == QLatin1String("referrer"))
            header = QStringLiteral("Referer");
        else if (name == QLatin1String("origin"))
            header = QStringLiteral("Origin");
        else if (name == QLatin1String("cookie"))
            header = QStringLiteral("Cookie");
        if (header.isEmpty() || value.isEmpty() || !isSafeHeaderValue(value))
            continue;
        headers.insert(header, value);
    }
    return {link, headers};
}

bool looksLikeM3u(const QString &text) {
    QStringView s(text);
    if (s.startsWith(QChar(0xFEFF)))
        s = s.mid(1);
    qsizetype b = 0;
    while (b < s.size() && s[b].isSpace())
        ++b;
    s = s.mid(b);
    if (s.startsWith(QLatin1Char('<')))
        return false;
    if (s.size() >= 7 && s.left(7).toString().toUpper() == QLatin1String("#EXTM3U"))
        return true;
    // Any line (ECMAScript line terminators) that starts with spaces or tabs and "#EXTINF".
    qsizetype lineStart = 0;
    const QStringView all(text);
    while (lineStart <= all.size()) {
        qsizetype i = lineStart;
        while (i < all.size() && (all[i] == QLatin1Char(' ') || all[i] == QLatin1Char('\t')))
            ++i;
        if (all.mid(i, 7).compare(QLatin1String("#EXTINF"), Qt::CaseInsensitive) == 0)
            return true;
        qsizetype next = -1;
        for (qsizetype k = i; k < all.size(); ++k) {
            const char16_t u = all[k].unicode();
            if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029) {
                next = k + 1;
                break;
            }
        }
        if (next < 0)
            break;
        lineStart = next;
    }
    return false;
}

// Neighbouring and repeated entries share their group, logo, guide id and type: one copy of
// each distinct text keeps big lists to the memory their distinct texts need. Texts are found
// by hash, up to a bound, so a list of all-different logos does not grow a big table.
namespace {

// The hash of a text, eight bytes at a time, and whether it is ASCII.
struct TextHash {
    quint64 value;
    bool ascii;
};

TextHash hashText(Bytes v) {
    const size_t n = v.size();
    const char *const p = v.data();
    quint64 h = 0xCBF29CE484222325ULL ^ quint64(n);
    quint64 bits = 0;
    auto mix = [&](quint64 w) {
        bits |= w;
        h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    };
    size_t k = 0;
    for (; k + 8 <= n; k += 8)
        mix(load64(p + k));
    if (const size_t r = n - k) {
        // The rest in fixed-size loads (overlapping what came before where there is some).
        quint64 w;
        if (n >= 8) {
            w = load64(p + n - 8);
        } else if (r >= 4) {
            w = load32(p) | (quint64(load32(p + r - 4)) << 32);
        } else {
            w = uchar(p[0]) | (quint64(uchar(p[r / 2])) << 8) | (quint64(uchar(p[r - 1])) << 16);
        }
        mix(w);
    }
    h = (h ^ (h >> 32)) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    return {h, (bits & 0x8080808080808080ULL) == 0};
}


// Doubles a table probed by its tags (0 marks a free slot), each slot moved to where its hash
// puts it in the larger table.
template <typename Slot, typename HashOf>
void doubleTable(std::vector<std::uint32_t> &tags, std::vector<Slot> &slots, HashOf hashOf) {
    std::vector<std::uint32_t> oldTags(tags.size() * 2);
    std::vector<Slot> old(slots.size() * 2);
    oldTags.swap(tags);
    old.swap(slots);
    const size_t mask = tags.size() - 1;
    for (size_t k = 0; k < old.size(); ++k) {
        if (oldTags[k] == 0)
            continue;
        size_t i = size_t(hashOf(old[k])) & mask;
        while (tags[i] != 0)
            i = (i + 1) & mask;
        tags[i] = oldTags[k];
        slots[i] = std::move(old[k]);
    }
}

}  // namespace

// The texts many entries share (group, guide id, type), one block each, found by their bytes.
// A big list looks one up for nearly every entry, so a look-up that finds one touches only the
// pool's own memory: the bytes of each text are kept here, and the references that the entries
// take are counted in the pool and added to the blocks at once when the parser is done (flush),
// before any entry can let go of its text.
struct M3uSharedTextPool {
    struct Slot {
        M3uSharedText text;         // the pool's own reference
        std::uint32_t at = 0;       // where its length and bytes are in `bytes`
        std::uint32_t pending = 0;  // references handed out and not yet added to the block
    };
    // The table is probed by tags (four bytes a slot, never 0, which marks a free slot).
    std::vector<std::uint32_t> tags = std::vector<std::uint32_t>(1024);
    std::vector<Slot> slots = std::vector<Slot>(1024);
    std::string bytes;
    size_t used = 0;
    // The text given last: neighbouring entries share most of theirs.
    std::string lastBytes;
    size_t lastSlot = 0;  // its slot, or kNoSlot with the text in lastText
    M3uSharedText lastText;
    bool hasLast = false;

    static constexpr size_t kNoSlot = ~size_t(0);
    // Bounds, so that a list of all-different texts does not grow a big table.
    static constexpr size_t kMaxTexts = size_t(1) << 16;
    static constexpr size_t kMaxBytes = size_t(4) << 20;
    static constexpr std::uint32_t kMostPending = std::uint32_t(1) << 24;

    M3uSharedTextPool() = default;
    M3uSharedTextPool(const M3uSharedTextPool &) = delete;
    M3uSharedTextPool &operator=(const M3uSharedTextPool &) = delete;
    ~M3uSharedTextPool() { flush(); }

    // Readies the look-up of `v` (given to get next), so that its slot is on its way to the cache.
    void prefetch(const TextHash &h) const {
        const size_t i = size_t(h.value) & (tags.size() - 1);
        __builtin_prefetch(&tags[i]);
        __builtin_prefetch(&slots[i]);
    }

    bool isLast(Bytes v) const { return hasLast && Bytes(lastBytes) == v; }

    M3uSharedText get(Bytes v) { return isLast(v) ? again() : get(v, hashText(v)); }

    M3uSharedText get(Bytes v, const TextHash &h) {
        if (isLast(v))
            return again();
        const size_t mask = tags.size() - 1;
        const std::uint32_t tag = std::uint32_t(h.value >> 32) | 1u;
        size_t i = size_t(h.value) & mask;
        for (; tags[i] != 0; i = (i + 1) & mask)
            if (tags[i] == tag && sameBytes(slots[i].at, v))
                return remember(v, i);
        M3uSharedText text = h.ascii ? M3uSharedText(asciiText(v)) : M3uSharedText(utf16(v));
        if (used >= kMaxTexts || bytes.size() + v.size() + 4 > kMaxBytes) {
            lastBytes.assign(v);
            lastSlot = kNoSlot;
            lastText = text;
            hasLast = true;
            return text;
        }
        if ((used + 1) * 2 > tags.size()) {
            grow();
            i = size_t(h.value) & (tags.size() - 1);
            while (tags[i] != 0)
                i = (i + 1) & (tags.size() - 1);
        }
        tags[i] = tag;
        slots[i].at = std::uint32_t(bytes.size());
        const std::uint32_t length = std::uint32_t(v.size());
        bytes.append(reinterpret_cast<const char *>(&length), 4);
        bytes.append(v);
        slots[i].text = std::move(text);
        ++used;
        return remember(v, i);
    }

    // Adds the references handed out to the blocks.
    void flush() {
        for (Slot &s : slots) {
            if (s.pending) {
                s.text.m_block->refs.fetchAndAddRelaxed(int(s.pending));
                s.pending = 0;
            }
        }
    }

private:
    bool sameBytes(std::uint32_t at, Bytes v) const {
        std::uint32_t length;
        std::memcpy(&length, bytes.data() + at, 4);
        return length == v.size() && std::memcmp(bytes.data() + at + 4, v.data(), v.size()) == 0;
    }

    // A reference to the text of slot `i`, counted in the slot.
    M3uSharedText share(size_t i) {
        Slot &s = slots[i];
        if (s.pending == kMostPending) {
            s.text.m_block->refs.fetchAndAddRelaxed(int(s.pending));
            s.pending = 0;
        }
        ++s.pending;
        M3uSharedText out;
        out.m_block = s.text.m_block;
        return out;
    }

    M3uSharedText remember(Bytes v, size_t i) {
        lastBytes.assign(v);
        lastSlot = i;
        lastText.reset();
        hasLast = true;
        return share(i);
    }

    M3uSharedText again() { return lastSlot == kNoSlot ? lastText : share(lastSlot); }

    void grow() {
        doubleTable(tags, slots, [this](const Slot &slot) {
            std::uint32_t length;
            std::memcpy(&length, bytes.data() + slot.at, 4);
            return hashText(Bytes(bytes.data() + slot.at + 4, length)).value;
        });
        hasLast = false;  // its slot moved; get() sets it again
    }
};

namespace {
using SharedPool = M3uSharedTextPool;
}  // namespace

struct M3uParser::Interner {
    // Logos, as texts of their own: most entries of a big list have a logo of their own, but
    // channels and the episodes of a series share theirs.
    struct LogoPool {
        struct Slot {
            quint64 hash = 0;
            QString text;
        };
        // The table is probed by its tags alone (four bytes a slot, so that a big one stays in
        // the cache: most texts of a big list are new, and each look-up must find that out);
        // the texts lie beside them. A tag is never 0, which marks a free slot.
        std::vector<std::uint32_t> tags = std::vector<std::uint32_t>(1024);
        std::vector<Slot> slots = std::vector<Slot>(1024);
        size_t used = 0;
        // The text given last, with its bytes: neighbouring entries share most of theirs.
        std::string lastBytes;
        QString last;
        // Texts that are not ASCII, by their bytes.
        struct BytesHash {
            using is_transparent = void;
            size_t operator()(Bytes b) const { return std::hash<Bytes>()(b); }
        };
        std::unordered_map<std::string, QString, BytesHash, std::equal_to<>> wide;
        // Once the table is full, look-ups go on only while they find texts (one in sixteen):
        // past a list's first texts its logos seldom come back.
        size_t lookedUp = 0;
        size_t found = 0;
        bool looking = true;

        static constexpr size_t kMaxTexts = size_t(1) << 16;
        static constexpr size_t kWindow = 4096;

        bool isLast(Bytes v) const { return !last.isNull() && Bytes(lastBytes) == v; }

        void prefetch(const TextHash &h) const {
            if (!looking)
                return;
            const size_t i = size_t(h.value) & (tags.size() - 1);
            __builtin_prefetch(&tags[i]);
            __builtin_prefetch(&slots[i]);
        }

        QString get(Bytes v, const TextHash &h) {
            if (isLast(v))
                return last;
            QString text = find(v, h);
            lastBytes.assign(v);
            last = text;
            return text;
        }

        QString find(Bytes v, const TextHash &h) {
            if (!looking)
                return utf16(v);
            const bool full = used >= kMaxTexts;
            if (full && ++lookedUp == kWindow) {
                const bool worth = found * 16 >= kWindow;
                lookedUp = found = 0;
                if (!worth) {
                    // The table goes, and the texts it held stay with their entries.
                    looking = false;
                    std::vector<std::uint32_t>().swap(tags);
                    std::vector<Slot>().swap(slots);
                    wide = {};
                    return utf16(v);
                }
            }
            if (!h.ascii) {
                if (const auto it = wide.find(v); it != wide.end()) {
                    found += full;
                    return it->second;
                }
                QString text = utf16(v);
                if (wide.size() < kMaxTexts)
                    wide.emplace(std::string(v), text);
                return text;
            }
            const std::uint32_t tag = std::uint32_t(h.value >> 32) | 1u;
            size_t mask = tags.size() - 1;
            size_t i = size_t(h.value) & mask;
            while (tags[i] != 0) {
                if (tags[i] == tag && slots[i].hash == h.value && sameAscii(slots[i].text, v)) {
                    found += full;
                    return slots[i].text;
                }
                i = (i + 1) & mask;
            }
            QString text = asciiText(v);
            if (full)
                return text;
            if ((used + 1) * 2 > tags.size()) {
                grow();
                mask = tags.size() - 1;
                i = size_t(h.value) & mask;
                while (tags[i] != 0)
                    i = (i + 1) & mask;
            }
            tags[i] = tag;
            slots[i].hash = h.value;
            slots[i].text = text;
            ++used;
            return text;
        }

        void grow() {
            doubleTable(tags, slots, [](const Slot &slot) { return slot.hash; });
        }
    };

    SharedPool tvgId, group, type;
    LogoPool logo;
    // Adds the references the entries took to the shared texts.
    void flush() {
        tvgId.flush();
        group.flush();
        type.flush();
    }
    // Whole catch-up attribute sets, keyed by their names and values.
    std::unordered_map<std::string, QMap<QString, QString>> catchups;
    std::string catchupKey;
    std::vector<std::pair<std::string, Bytes>> catchupParts;
    std::unordered_map<std::string, size_t> catchupSlots;  // name to its place in catchupParts, past kFewParts
    static constexpr size_t kFewParts = 8;
    // The place of `name` in catchupParts; its size when the name is new (and then known at that place).
    size_t catchupPlace(const std::string &name) {
        const size_t count = catchupParts.size();
        if (count < kFewParts) {
            for (size_t k = 0; k < count; ++k)
                if (catchupParts[k].first == name)
                    return k;
            return count;
        }
        if (catchupSlots.empty())
            for (size_t k = 0; k < count; ++k)
                catchupSlots.emplace(catchupParts[k].first, k);
        return catchupSlots.try_emplace(name, count).first->second;
    }
    void clearCatchupSlots() {
        if (catchupSlots.empty())
            return;
        // Clearing touches every bucket: after one huge line, start again from a small table.
        if (catchupSlots.bucket_count() > 64)
            std::unordered_map<std::string, size_t>().swap(catchupSlots);
        else
            catchupSlots.clear();
    }
    std::string lowerName;
    std::string lowerType;
};

namespace {

// Whether a trimmed line that is not a tag goes to link(), which takes up all the pending state:
// a parser may start afresh after such a line.
bool isLinkLine(Bytes line) {
    if (line.empty() || line[0] == '#' || line[0] == '<')
        return false;
    size_t schemeLength = 0;  // found again by link
    return line[0] == '/' || startsWithHttp(line, &schemeLength) || startsWithScheme(line);
}

}  // namespace

M3uParser::M3uParser(M3uOrigin origin) : m_origin(origin), m_texts(std::make_unique<Interner>()) {}

M3uParser::~M3uParser() = default;


void M3uParser::addLine(QStringView raw) {
    const QByteArray bytes = raw.toUtf8();
    addUtf8Line(Bytes(bytes.constData(), size_t(bytes.size())));
}

void M3uParser::addUtf8Line(Bytes raw) {
    if (m_firstLine) {
        m_firstLine = false;
        if (raw.substr(0, 3) == "\xEF\xBB\xBF")
            raw.remove_prefix(3);
    }
    const Bytes line = trimUtf8(raw);
    if (line.empty())
        return;
    if (line[0] != '#') {
        if (isLinkLine(line))
            link(line);
        return;
    }
    tag(line);
}

void M3uParser::tag(Bytes line) {
    enum Tag { none, extm3u, extinf, extgrp, extvlcopt, kodiprop };
    static constexpr std::pair<Bytes, Tag> tags[] = {
        {"#EXTM3U", extm3u}, {"#EXTINF:", extinf}, {"#EXTGRP:", extgrp}, {"#EXTVLCOPT:", extvlcopt}, {"#KODIPROP:", kodiprop}};
    // Only the first 12 characters are upper-cased to recognise the tag.
    const size_t headLen = std::min<size_t>(line.size(), 12);
    Tag which = none;
    Bytes text;
    QByteArray converted;  // the tag text of a line whose head is not ASCII
    if (line.substr(0, 8) == "#EXTINF:" && isAscii(line.substr(8, headLen - 8))) {
        // Most tag lines, as they are usually written.
        which = extinf;
        text = line.substr(8);
    } else if (isAscii(line.substr(0, headLen))) {
        char head[12];
        for (size_t i = 0; i < headLen; ++i)
            head[i] = (line[i] >= 'a' && line[i] <= 'z') ? char(line[i] - 32) : line[i];
        const Bytes upper(head, headLen);
        for (const auto &[name, t] : tags) {
            if (upper.substr(0, name.size()) == name) {
                which = t;
                text = line.substr(name.size());
                break;
            }
        }
    } else {
        // Upper-casing may turn a non-ASCII letter into an ASCII one ("ı" into "I").
        const QString q = utf16(line);
        const QString upper = q.left(12).toUpper();
        for (const auto &[name, t] : tags) {
            if (upper.startsWith(QLatin1String(name.data(), qsizetype(name.size())))) {
                which = t;
                converted = q.mid(qsizetype(name.size())).toUtf8();
                text = Bytes(converted.constData(), size_t(converted.size()));
                break;
            }
        }
    }
    switch (which) {
    case none:
        break;
    case extm3u:
        header(text);
        break;
    case extinf:
        m_pendingInf.assign(text);
        m_pendingInf.append(kPadding, '\0');
        m_hasPendingInf = true;
        break;
    case extgrp:
        if (const Bytes group = trimUtf8(text); !group.empty()) {
            m_pendingGroup.assign(group);
            m_hasPendingGroup = true;
        }
        break;
    case extvlcopt:
        option(text);
        break;
    case kodiprop: {
        auto contains = [](Bytes hay, Bytes needle) { return hay.find(needle) != Bytes::npos; };
        bool drm;
        if (isAscii(text)) {
            std::string lower(text);
            for (char &c : lower)
                c = asciiLowerChar(c);
            drm = contains(lower, "license_type") || contains(lower, "license_key") || contains(lower, "drm");
        } else {
            const QString lower = utf16(text).toLower();
            drm = lower.contains(QLatin1String("license_type")) || lower.contains(QLatin1String("license_key")) ||
                  lower.contains(QLatin1String("drm"));
        }
        if (drm)
            m_pendingDrm = true;
        break;
    }
    }
}

void M3uParser::header(Bytes raw) {
    std::string padded(raw);
    padded.append(kPadding, '\0');
    forEachAttribute(Bytes(padded.data(), raw.size()), [this](const Attribute &a) {
        if (!lowerEquals(a.name, "url-tvg") && !lowerEquals(a.name, "x-tvg-url") && !lowerEquals(a.name, "tvg-url"))
            return;
        Bytes rest = a.value;
        for (;;) {
            const size_t comma = rest.find(',');
            const Bytes piece = trimUtf8(rest.substr(0, comma));
            if (!piece.empty()) {
                const QString url = utf16(piece);
                if (!m_playlist.guideUrls.contains(url))
                    m_playlist.guideUrls.append(url);
            }
            if (comma == Bytes::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    });
}

void M3uParser::option(Bytes text) {
    const size_t eq = text.find('=');
    if (eq == Bytes::npos)
        return;
    const Bytes name = trimUtf8(text.substr(0, eq));
    const Bytes value = trimUtf8(text.substr(eq + 1));
    QString header;
    if (lowerEquals(name, "http-user-agent"))
        header = QStringLiteral("User-Agent");
    else if (lowerEquals(name, "http-referrer") || lowerEquals(name, "http-referer"))
        header = QStringLiteral("Referer");
    else if (lowerEquals(name, "http-origin"))
        header = QStringLiteral("Origin");
    else if (lowerEquals(name, "http-cookie"))
        header = QStringLiteral("Cookie");
    if (header.isEmpty() || value.empty() || !isSafeHeaderValue(value))
        return;
    if (!m_pendingOptions)
        m_pendingOptions.emplace();
    m_pendingOptions->insert(header, utf16(value));
}

void M3uParser::link(Bytes line) {
    // Every link line consumes the pending state, whether or not it becomes an entry.
    const bool hasInf = m_hasPendingInf;
    const bool hasGroup = m_hasPendingGroup;
    const bool drm = m_pendingDrm;
    std::optional<M3uHeaders> options = std::move(m_pendingOptions);
    m_hasPendingInf = false;
    m_hasPendingGroup = false;
    m_pendingOptions.reset();
    m_pendingDrm = false;

    // The line is trimmed already: without a "|" it is the link itself.
    QString url;
    Bytes urlBytes;
    QByteArray urlStore;
    M3uHeaders headers = options ? std::move(*options) : M3uHeaders();
    if (line.find('|') == Bytes::npos) {
        urlBytes = line;
    } else {
        auto [link, pipeHeaders] = splitPipeHeaders(utf16(line));
        url = std::move(link);
        urlStore = url.toUtf8();
        urlBytes = Bytes(urlStore.constData(), size_t(urlStore.size()));
        for (auto it = pipeHeaders.cbegin(); it != pipeHeaders.cend(); ++it)
            headers.insert(it.key(), it.value());
    }

    if (urlBytes.empty())
        return;
    if (drm) {
        ++m_playlist.drmSkipped;
        return;
    }
    size_t schemeLength = 0;
    const bool http = startsWithHttp(urlBytes, &schemeLength);
    if (http || startsWithScheme(urlBytes, &schemeLength)) {
        if (!http && !isStreamScheme(urlBytes.substr(0, schemeLength)))
            return;
    } else if (m_origin != M3uOrigin::localFile) {
        return;
    }
    Interner &t = *m_texts;
    M3uEntry &entry = m_playlist.entries.emplaceBack();  // filled in place
    Bytes title;
    // The last value of each slot: the texts are made once the line is read.
    Bytes tvgIdBytes, tvgNameBytes, logoBytes, groupBytes, numberBytes, typeBytes;
    if (hasInf) {
        const Bytes text(m_pendingInf.data(), m_pendingInf.size() - kPadding);
        const size_t comma = titleComma(text);
        const Bytes head = text.substr(0, comma);
        if (comma != Bytes::npos)
            title = trimUtf8(text.substr(comma + 1));
        entry.duration = parseDuration(head);
        t.catchupParts.clear();
        t.clearCatchupSlots();
        forEachAttribute(head, [&](const Attribute &a) {
            const AttributeSlot slot = attributeSlot(a.name);
            if (slot == AttributeSlot::none)
                return;
            const Bytes value = trimUtf8(a.value);
            if (value.empty())
                return;
            if (slot == AttributeSlot::tvgId) {
                tvgIdBytes = value;
            } else if (slot == AttributeSlot::tvgName) {
                tvgNameBytes = value;
            } else if (slot == AttributeSlot::logo) {
                logoBytes = value;
            } else if (slot == AttributeSlot::group) {
                groupBytes = value;
            } else if (slot == AttributeSlot::channelNumber) {
                numberBytes = value;
            } else if (slot == AttributeSlot::type) {
                typeBytes = value;
            } else {
                std::string &name = t.lowerName;
                name.assign(a.name);
                for (char &c : name)
                    c = asciiLowerChar(c);
                // A later value of the same name replaces the earlier one. A line names a few
                // (compared one by one); a hostile one may carry tens of thousands, so past a
                // few they are looked up in a set.
                if (const size_t place = t.catchupPlace(name); place < t.catchupParts.size())
                    t.catchupParts[place].second = value;
                else
                    t.catchupParts.emplace_back(name, value);
            }
        });
        if (!t.catchupParts.empty()) {
            std::string &key = t.catchupKey;
            key.clear();
            for (const auto &[n, v] : t.catchupParts) {
                key += n;
                key += '\0';
                key.append(v);
                key += '\0';
            }
            auto it = t.catchups.find(key);
            if (it != t.catchups.end()) {
                entry.catchup = it->second;
            } else {
                QMap<QString, QString> map;
                for (const auto &[n, v] : t.catchupParts)
                    map.insert(QString::fromLatin1(n.data(), qsizetype(n.size())), utf16(v));
                if (t.catchups.size() < 4096)
                    t.catchups.emplace(key, map);
                entry.catchup = std::move(map);
            }
        }
    }
    if (groupBytes.empty() && hasGroup)
        groupBytes = m_pendingGroup;
    if (!typeBytes.empty()) {
        std::string &lower = t.lowerType;
        if (isAscii(typeBytes)) {
            lower.assign(typeBytes);
            for (char &c : lower)
                c = asciiLowerChar(c);
        } else {
            lower = utf16(typeBytes).toLower().toStdString();
        }
        typeBytes = lower;
    }
    // The pools' slots are fetched while the texts of the entry's own are made: the look-ups
    // of a big list mostly miss the cache.
    TextHash logoHash{}, groupHash{}, tvgIdHash{};
    const bool lookUpLogo = !logoBytes.empty() && !t.logo.isLast(logoBytes);
    const bool lookUpGroup = !groupBytes.empty() && !t.group.isLast(groupBytes);
    const bool lookUpTvgId = !tvgIdBytes.empty() && !t.tvgId.isLast(tvgIdBytes);
    if (lookUpLogo) {
        logoHash = hashText(logoBytes);
        t.logo.prefetch(logoHash);
    }
    if (lookUpGroup) {
        groupHash = hashText(groupBytes);
        t.group.prefetch(groupHash);
    }
    if (lookUpTvgId) {
        tvgIdHash = hashText(tvgIdBytes);
        t.tvgId.prefetch(tvgIdHash);
    }
    if (url.isNull())
        url = utf16(urlBytes);
    if (!tvgNameBytes.empty())
        entry.tvgName = utf16(tvgNameBytes);
    if (!numberBytes.empty())
        entry.channelNumber = utf16(numberBytes);
    if (!title.empty())
        entry.name = (entry.tvgName && tvgNameBytes == title) ? *entry.tvgName : utf16(title);
    else if (entry.tvgName)
        entry.name = *entry.tvgName;
    else
        entry.name = nameFromUrl(url);
    if (entry.name.isEmpty())
        entry.name = url;
    if (!typeBytes.empty())
        entry.type = t.type.get(typeBytes);
    if (!logoBytes.empty())
        entry.logo = lookUpLogo ? t.logo.get(logoBytes, logoHash) : t.logo.last;
    if (!groupBytes.empty())
        entry.group = lookUpGroup ? t.group.get(groupBytes, groupHash) : t.group.get(groupBytes);
    if (!tvgIdBytes.empty())
        entry.tvgId = lookUpTvgId ? t.tvgId.get(tvgIdBytes, tvgIdHash) : t.tvgId.get(tvgIdBytes);
    if (!headers.isEmpty())
        entry.headers = std::move(headers);
    entry.url = std::move(url);
}

M3uPlaylist M3uParser::finish() {
    m_texts->flush();
    giveBackRoom(m_playlist.entries);
    return std::move(m_playlist);
}

void M3uParser::reserve(qsizetype entries) {
    QList<M3uEntry> &list = m_playlist.entries;
    list.reserve(entries);
    adviseHugePages(list.constData() + list.size(), list.constData() + list.capacity());
}

namespace {

// The first CR or LF in [p, end), or end; `end` is followed by kPadding readable bytes.
const char *lineBreak(const char *p, const char *end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; p < end; p += 16) {
        const __m128i v = load16(p);
        if (const unsigned hits = highBits(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))))
            return std::min(end, p + __builtin_ctz(hits));
    }
    return end;
#else
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
#endif
}

[[noreturn]] void failToRead(const QString &path, const QFile &file) {
    throw std::runtime_error("Cannot read playlist " + path.toStdString() + ": " + file.errorString().toStdString());
}

void openPlaylist(QFile &file, const QString &path) {
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open playlist " + path.toStdString() + ": " + file.errorString().toStdString());
}

// Hands `feed` each line of the bytes [from, to) of the file, read 256 KB at a time (a buffer
// for each reader: a bigger one reads no faster); `from` is the start of a line, and a line cut
// at `to` ends there.
template <typename Feed>
void readLines(QFile &file, const QString &path, qint64 from, qint64 to, Feed &&feed) {
    if (!file.seek(from))
        failToRead(path, file);
    constexpr qint64 chunkSize = 256 * 1024;
    std::string carry;            // the unfinished line of the previous chunk
    bool pendingCrEnded = false;  // the previous chunk ended on CR: a leading LF belongs to it
    std::vector<char> chunk(static_cast<size_t>(chunkSize) + kPadding);
    for (qint64 at = from; at < to;) {
        const qint64 got = file.read(chunk.data(), std::min(chunkSize, to - at));
        if (got < 0)
            failToRead(path, file);
        if (got == 0)
            break;
        at += got;
        const char *p = chunk.data();
        const char *end = p + got;
        if (pendingCrEnded && p < end && *p == '\n')
            ++p;
        pendingCrEnded = false;
        while (p < end) {
            const char *const lineEnd = lineBreak(p, end);
            if (lineEnd == end) {
                carry.append(p, size_t(lineEnd - p));  // unfinished: waits for the next chunk
                break;
            }
            if (carry.empty()) {
                feed(p, size_t(lineEnd - p));
            } else {
                carry.append(p, size_t(lineEnd - p));
                feed(carry.data(), carry.size());
                carry.clear();
            }
            p = lineEnd + 1;
            if (*lineEnd == '\r') {
                if (p == end)
                    pendingCrEnded = true;
                else if (*p == '\n')
                    ++p;
            }
        }
    }
    if (!carry.empty())
        feed(carry.data(), carry.size());
}

// The offset just past the first link line that starts after `from`, or -1 when none starts
// before `limit`. A parser may start there with nothing pending. (A CR LF cut between its two
// bytes leaves an empty line, which parsers skip.)
qint64 cutAfterLink(QFile &file, const QString &path, qint64 from, qint64 limit) {
    if (!file.seek(from))
        failToRead(path, file);
    constexpr qint64 blockSize = 64 * 1024;
    constexpr size_t longestLink = 64 * 1024;  // longer lines are never cut after
    std::vector<char> block(size_t(blockSize) + kPadding);
    std::string line;
    bool inFirst = true;  // `from` may fall inside a line: that one is skipped
    bool tooLong = false;
    for (qint64 at = from; at < limit;) {
        const qint64 got = file.read(block.data(), blockSize);
        if (got < 0)
            failToRead(path, file);
        if (got == 0)
            return -1;
        const char *p = block.data();
        const char *const end = p + got;
        while (p < end) {
            const char *const lineEnd = lineBreak(p, end);
            if (!inFirst && !tooLong) {
                if (line.size() + size_t(lineEnd - p) > longestLink) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(p, size_t(lineEnd - p));
                }
            }
            if (lineEnd == end)
                break;
            const qint64 past = at + (lineEnd + 1 - block.data());
            if (!inFirst && !tooLong && isLinkLine(trimUtf8(line)))
                return past;
            if (past >= limit)
                return -1;
            inFirst = false;
            tooLong = false;
            line.clear();
            p = lineEnd + 1;
        }
        at += got;
    }
    return -1;
}

}  // namespace

namespace {

// readM3uFileParts; with `joinLater`, the first part has room for the entries of all, so that
// joinM3uParts moves the others in behind its own without moving the list.
std::vector<M3uPlaylist> readParts(const QString &path, const std::function<void(int)> &progress, M3uOrigin origin,
                                   int maxParts, qint64 minPartBytes, bool joinLater) {
    QFile file;
    openPlaylist(file, path);
    const qint64 size = file.size();
    if (maxParts <= 0)
        maxParts = std::clamp(QThread::idealThreadCount(), 1, 8);
    const qint64 wanted = std::clamp<qint64>(size / std::max<qint64>(minPartBytes, 1), 1, maxParts);
    std::vector<qint64> starts{0};
    // Each cut is looked for between its nominal place and the next one, so the search reads
    // the file once at most.
    for (qint64 k = 1; k < wanted; ++k) {
        const qint64 nominal = size * k / wanted;
        if (nominal <= starts.back())
            continue;
        const qint64 cut = cutAfterLink(file, path, nominal, size * (k + 1) / wanted);
        if (cut > starts.back() && cut < size)
            starts.push_back(cut);
    }
    starts.push_back(size);
    const size_t parts = starts.size() - 1;

    // Progress counts the entries of every part; the caller's thread reports it, each step of
    // 2000 once and in order, as one reader of the whole file would.
    std::atomic<qsizetype> counted{0};
    qsizetype reported = 0;
    auto report = [&](qsizetype total) {
        for (; progress && reported + 2000 <= total; reported += 2000)
            progress(int(reported + 2000));
    };
    auto parse = [&](size_t k, QFile &f) {
        M3uParser parser(origin);
        if (k > 0)
            parser.continueFile();
        // Entries take some 150 to 300 bytes of a playlist: room for the densest kind, so the
        // list never moves while it grows (pages not reached are never touched).
        const qint64 bytes = joinLater && k == 0 ? size : starts[k + 1] - starts[k];
        parser.reserve(qsizetype(std::min<qint64>(bytes / 150 + 16, qint64(1) << 23)));
        qsizetype told = 0;  // entries of this part in `counted`
        readLines(f, path, starts[k], starts[k + 1], [&](const char *data, size_t length) {
            parser.addUtf8Line(Bytes(data, length));
            if (parser.entryCount() - told < 2000)
                return;
            const qsizetype total = counted.fetch_add(parser.entryCount() - told) + (parser.entryCount() - told);
            told = parser.entryCount();
            if (k == 0)
                report(total);
        });
        return parser.finish();
    };
    std::vector<M3uPlaylist> out(parts);
    std::vector<std::function<void()>> jobs{[&] { out[0] = parse(0, file); }};
    for (size_t k = 1; k < parts; ++k)
        jobs.push_back([&, k] {
            QFile f;
            openPlaylist(f, path);
            out[k] = parse(k, f);
        });
    runJobs(jobs);
    qsizetype all = 0;
    for (const M3uPlaylist &p : out)
        all += p.entries.size();
    report(all);
    return out;
}

// Moves the entries of `from` behind those of `to`, which has room for them; `from` is left empty.
void moveEntries(QList<M3uEntry> &from, QList<M3uEntry> &to) {
    if (!from.isDetached()) {
        // Shared with a list of the caller's, which keeps its entries.
        to.append(from);
        from = {};
        return;
    }
    // Each entry moves, and the moved-from ones are removed from the front of `from` while their
    // pages are in the cache; the pages before its first entry left are given back as the move
    // goes on, so the entries are never held twice.
    [[maybe_unused]] const char *released = pageAfter(from.constData());
    constexpr qsizetype kStep = 4096;
    while (!from.isEmpty()) {
        const qsizetype m = std::min(kStep, from.size());
        M3uEntry *const entries = from.data();
        for (qsizetype j = 0; j < m; ++j)
            to.emplaceBack(std::move(entries[j]));
        from.remove(0, m);
        released = giveBackPages(released, reinterpret_cast<const char *>(from.constData()));
    }
    from = {};
}

}  // namespace

std::vector<M3uPlaylist> readM3uFileParts(const QString &path, const std::function<void(int)> &progress,
                                          M3uOrigin origin, int maxParts, qint64 minPartBytes) {
    return readParts(path, progress, origin, maxParts, minPartBytes, false);
}

M3uPlaylist joinM3uParts(std::vector<M3uPlaylist> parts) {
    if (parts.empty())
        return {};
    M3uPlaylist out = std::move(parts.front());
    qsizetype total = out.entries.size();
    for (size_t k = 1; k < parts.size(); ++k)
        total += parts[k].entries.size();
    if (out.entries.size() < total && (!out.entries.isDetached() || out.entries.capacity() < total)) {
        // The list would move as it grows (a realloc may copy it whole): the entries go into a
        // list made at their size instead.
        QList<M3uEntry> first = std::move(out.entries);
        out.entries = QList<M3uEntry>();
        out.entries.reserve(total);
        adviseHugePages(out.entries.constData(), out.entries.constData() + total);
        moveEntries(first, out.entries);
    }
    for (size_t k = 1; k < parts.size(); ++k) {
        M3uPlaylist &part = parts[k];
        for (const QString &g : part.guideUrls)
            if (!out.guideUrls.contains(g))
                out.guideUrls.append(g);
        out.drmSkipped += part.drmSkipped;
        moveEntries(part.entries, out.entries);
        part = {};
    }
    giveBackRoom(out.entries);
    return out;
}

M3uPlaylist readM3uFile(const QString &path, const std::function<void(int)> &progress, M3uOrigin origin) {
    // Two readers: the program keeps two arenas of the C heap, and a reader allocates for every
    // entry, so more of them only wait on the arenas' locks.
    return joinM3uParts(readParts(path, progress, origin, 2, qint64(8) << 20, true));
}

QCoro::Task<M3uPlaylist> parseM3uFile(QString path, std::function<void(int)> progress, M3uOrigin origin) {
    try {
        co_return co_await runWorker([path, progress, origin] { return readM3uFile(path, progress, origin); });
    } catch (const QUnhandledException &e) {
        // The worker pool wraps what it cannot copy; the caller gets the file error itself.
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

}  // namespace vexo
