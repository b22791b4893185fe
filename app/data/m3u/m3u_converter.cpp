#include "data/m3u/m3u_converter.h"

#include "core/run_jobs.h"
#include "core/text_helpers.h"
#include "core/worker.h"
#include "data/catalog/catalog_builder.h"
#include "data/m3u/m3u_parser.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <span>
#include <charconv>
#include <emmintrin.h>
#include <stdexcept>
#include <limits>

namespace vexo {

namespace {

QRegularExpression compile(const char *pattern, bool insensitive) {
    QRegularExpression r(QString::fromUtf8(pattern),
                         insensitive ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    r.optimize();
    return r;
}

const QRegularExpression &vodGroup() {
    static const QRegularExpression r = compile(R"(\b(vod|film|filmler|filmleri|movie|movies|sinema|cinema)\b)", false);
    return r;
}
const QRegularExpression &seriesGroup() {
    static const QRegularExpression r = compile(R"(\b(dizi|diziler|dizileri|series|tv shows?|sezon|season)\b)", false);
    return r;
}
const QRegularExpression &trailingSeparators() {
    static const QRegularExpression r = compile("[\\s\\-\u2013\u2014:|._,(\\[]+$", false);
    return r;
}

struct EpisodePattern {
    QRegularExpression re;
    int seasonGroup;  // 0: season 1
    int episodeGroup;
};

const std::vector<EpisodePattern> &episodePatterns() {
    static const std::vector<EpisodePattern> p = {
        {compile(R"(\bS(\d{1,2})\s*[._\-]?\s*E(\d{1,4})(?!\d))", true), 1, 2},
        {compile("(\\d{1,2})\\s*\\.?\\s*Sezon\\s*[,\\-\u2013:]?\\s*(\\d{1,4})\\s*\\.?\\s*B[\u00f6o]l[\u00fcu]m", true), 1, 2},
        {compile("\\b(?:Sezon|Season)\\s*(\\d{1,2})\\s*[,\\-\u2013:]?\\s*(?:B[\u00f6o]l[\u00fcu]m|Episode)\\s*(\\d{1,4})", true),
         1, 2},
        {compile(R"(\b(\d{1,2})x(\d{1,3})\b)", false), 1, 2},
        {compile("(\\d{1,4})\\s*\\.\\s*B[\u00f6o]l[\u00fcu]m", true), 0, 1},
    };
    return p;
}

bool isAsciiText(QStringView s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool asciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
char16_t asciiLowerUnit(char16_t c) { return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c; }

// Case-insensitive equality with an ASCII lower-case text, for a text that is ASCII.
bool equalsLowerAscii(QStringView s, const char *lower) {
    qsizetype i = 0;
    for (; lower[i]; ++i)
        if (i >= s.size() || asciiLowerUnit(s[i].unicode()) != char16_t(uchar(lower[i])))
            return false;
    return i == s.size();
}

bool inList(QStringView s, std::initializer_list<const char *> list) {
    for (const char *l : list)
        if (equalsLowerAscii(s, l))
            return true;
    return false;
}

// The extension sets hold lower-case ASCII words; a non-ASCII extension is lower-cased by
// Unicode first (a Kelvin sign lower-cases to "k").
template <typename F>
bool extensionIs(QStringView ext, F &&test) {
    if (isAsciiText(ext))
        return test(ext);
    const QString lower = ext.toString().toLower();
    return test(QStringView(lower));
}
bool isVideoExtension(QStringView ext) {
    return extensionIs(ext, [](QStringView e) {
        return inList(e, {"mp4", "mkv", "avi", "mov", "m4v", "webm", "wmv", "mpg", "mpeg", "divx", "3gp", "ogv", "vob"});
    });
}
bool isLiveExtension(QStringView ext) {
    return extensionIs(ext, [](QStringView e) { return inList(e, {"m3u8", "m3u", "ts", "mpd"}); });
}
bool isStreamingScheme(QStringView scheme) {  // lower case already
    return inList(scheme, {"rtmp", "rtmps", "rtsp", "rtp", "udp", "mms", "mmsh", "srt"});
}

// The entry ids: stableId of texts fed in pieces, the name folded for search.
struct Fnv : StableIdHash {
    // normalizeForSearch of `s`, fed as it is made.
    void addNormalized(QStringView s) {
        if (isAsciiText(s)) {
            for (const QChar c : s)
                unit(asciiLowerUnit(c.unicode()));
            return;
        }
        add(normalizeForSearch(s.toString()));
    }
};

// The parts of a link the converter looks at, as views of the link. A link that does not parse
// has them all empty.
struct LinkView {
    QStringView scheme;  // as written; compare without case
    QStringView host;    // as written
    QStringView path;
    QString ownedPath;   // the path with dot segments removed, when it had any
    // Where the last four "/" and the last "." of the path are (-1: none), found while the path
    // is read: the id and extension checks look only there.
    qsizetype cuts[4] = {-1, -1, -1, -1};
    qsizetype lastDot = -1;

    QString lowerScheme() const { return scheme.toString().toLower(); }
    void note(qsizetype i, char16_t c) {
        if (c == u'/') {
            cuts[3] = cuts[2];
            cuts[2] = cuts[1];
            cuts[1] = cuts[0];
            cuts[0] = i;
        } else if (c == u'.') {
            lastDot = i;
        }
    }
    void locate() {
        for (int k = 0; k < 4; ++k)
            cuts[k] = -1;
        lastDot = -1;
        for (qsizetype i = 0; i < path.size(); ++i)
            note(i, path[i].unicode());
    }
};

// Plain loops for the one-character searches on short link pieces: the library's searches
// cost a call each, and they run a few times on every entry.
qsizetype firstOf(QStringView s, char16_t c, qsizetype from = 0) {
    for (qsizetype i = from; i < s.size(); ++i)
        if (s[i].unicode() == c)
            return i;
    return -1;
}
// Where eight UTF-16 units equal `c`, two bits per unit (as _mm_movemask_epi8 gives them).
inline int unitMask(__m128i v, char16_t c) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(short(c)))); }
inline int firstUnit(int mask) { return __builtin_ctz(unsigned(mask)) / 2; }

// From `i`, the position of the first unit of `stops` (n when there is none), calling
// onMark(j) in order for each unit of `marks` before it; eight units at a time.
template <size_t S, size_t M, typename OnMark>
qsizetype scanUnits(const char16_t *d, qsizetype i, qsizetype n, const char16_t (&stops)[S],
                    const char16_t (&marks)[M], OnMark &&onMark) {
    auto anyOf = [](__m128i v, const auto &set) {
        int mask = 0;
        for (const char16_t c : set)
            mask |= unitMask(v, c);
        return mask;
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const int stop = anyOf(v, stops);
        int hits = anyOf(v, marks);
        if (stop)
            hits &= (1 << __builtin_ctz(unsigned(stop))) - 1;
        while (hits) {
            const int k = firstUnit(hits);
            onMark(i + k);
            hits &= ~(3 << (2 * k));
        }
        if (stop)
            return i + firstUnit(stop);
    }
    for (; i < n; ++i) {
        for (const char16_t c : stops)
            if (d[i] == c)
                return i;
        for (const char16_t c : marks)
            if (d[i] == c)
                onMark(i);
    }
    return n;
}

// Generic URI syntax (RFC 3986): scheme ":" ["//" authority] path ["?" query] ["#" fragment].
void parseLinkView(const QString &link, LinkView &p) {
    p = LinkView();
    const qsizetype n = link.size();
    qsizetype i = 0;
    qsizetype schemeEnd = -1;
    if (n > 0 && link[0].isLetter() && link[0].unicode() < 128) {
        for (i = 1; i < n; ++i) {
            const char16_t c = link[i].unicode();
            if (c == ':') {
                schemeEnd = i;
                break;
            }
            const bool ok = (c < 128 && QChar(c).isLetterOrNumber()) || c == '+' || c == '-' || c == '.';
            if (!ok)
                break;
        }
    }
    qsizetype at = 0;
    QStringView scheme;
    if (schemeEnd > 0) {
        scheme = QStringView(link).left(schemeEnd);
        at = schemeEnd + 1;
    }
    const char16_t *const d = reinterpret_cast<const char16_t *>(link.constData());
    QStringView host;
    if (at + 1 < n && d[at] == u'/' && d[at + 1] == u'/') {
        at += 2;
        // One walk finds the end of the authority, its last "@" and its last ":".
        qsizetype lastAt = -1;
        qsizetype lastColon = -1;
        const qsizetype end = scanUnits(d, at, n, {u'/', u'?', u'#'}, {u'@', u':'},
                                        [&](qsizetype j) { (d[j] == u'@' ? lastAt : lastColon) = j; });
        const qsizetype hostAt = lastAt >= 0 ? lastAt + 1 : at;
        QStringView authority = QStringView(link).mid(hostAt, end - hostAt);
        host = authority;
        if (authority.startsWith(u'[')) {
            const qsizetype close = firstOf(authority, u']');
            if (close < 0)
                return;
            host = authority.left(close + 1);
            const QStringView rest = authority.mid(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(u':'))
                return;
        } else if (const qsizetype colon = lastColon >= hostAt ? lastColon - hostAt : -1; colon >= 0) {
            host = authority.left(colon);
            for (QChar c : authority.mid(colon + 1))
                if (!c.isDigit())
                    return;  // a port that is not a number: no URI
        }
        at = end;
    }
    // The path ends at "?" or "#"; on the way, whether it has a dot segment to remove (it
    // starts with "." or holds "/.").
    bool dots = at < n && d[at] == u'.';
    const qsizetype pathEnd = scanUnits(d, at, n, {u'?', u'#'}, {u'/', u'.'}, [&](qsizetype j) {
        const char16_t c = d[j];
        p.note(j - at, c);
        if (c == u'.' && j > at && d[j - 1] == u'/')
            dots = true;
    });
    p.scheme = scheme;
    p.host = host;
    p.path = QStringView(link).mid(at, pathEnd - at);
    if (dots) {
        // Dot segments, removed as URI normalisation does.
        QStringList out;
        const QList<QStringView> segs = p.path.split(u'/');
        for (int k = 0; k < segs.size(); ++k) {
            const QStringView s = segs[k];
            if (s == u".") {
                if (k == segs.size() - 1)
                    out.append(QString());
            } else if (s == u"..") {
                if (out.size() > 1 || (out.size() == 1 && !out[0].isEmpty()))
                    out.removeLast();
                if (k == segs.size() - 1)
                    out.append(QString());
            } else {
                out.append(s.toString());
            }
        }
        p.ownedPath = out.join(u'/');
        p.path = p.ownedPath;
        p.locate();
    }
}

QStringView extensionView(const LinkView &link) {
    const qsizetype dot = link.lastDot;
    if (dot < 0 || dot < link.cuts[0] || dot == link.path.size() - 1)
        return {};
    return link.path.mid(dot + 1);
}

// The video extensions as small numbers: records keep the number, not a text.
constexpr const char *kVideoExtensions[] = {"mp4", "mkv", "avi", "mov", "m4v", "webm", "wmv",
                                            "mpg", "mpeg", "divx", "3gp", "ogv", "vob"};
constexpr signed char kNoVideoExtension = -1;

// The number of a link's extension when it is a video extension, else kNoVideoExtension. A
// non-ASCII extension is lower-cased by Unicode first (a Kelvin sign lower-cases to "k").
signed char videoExtensionCode(QStringView ext) {
    if (!isVideoExtension(ext))
        return kNoVideoExtension;
    const QString lower = isAsciiText(ext) ? QString() : ext.toString().toLower();
    const QStringView e = lower.isNull() ? ext : QStringView(lower);
    for (size_t k = 0; k < std::size(kVideoExtensions); ++k)
        if (equalsLowerAscii(e, kVideoExtensions[k]))
            return static_cast<signed char>(k);
    return kNoVideoExtension;
}

// The lower-case text of a video extension number; an empty text for none.
const QString &videoExtensionText(signed char code) {
    static const std::array<QString, std::size(kVideoExtensions) + 1> texts = [] {
        std::array<QString, std::size(kVideoExtensions) + 1> t;
        for (size_t k = 0; k < std::size(kVideoExtensions); ++k)
            t[k + 1] = QLatin1String(kVideoExtensions[k]);
        return t;
    }();
    return texts[size_t(code + 1)];
}

// The value of a run of ASCII digits; none when it does not fit. Read by hand: the library's
// conversion costs more than the rest of an entry's link checks together.
std::optional<qint64> toId(QStringView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    for (const QChar c : digits) {
        const int d = int(c.unicode()) - '0';
        if (d < 0 || d > 9 || v > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

bool allDigits(QStringView s) {
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!asciiDigit(c.unicode()))
            return false;
    return true;
}

bool allAsciiAlnum(QStringView s) {
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (!(asciiDigit(u) || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}

// "/(live|movie|series)/[^/]+/[^/]+/(\d+)(?:\.[A-Za-z0-9]+)?$", insensitive. Segments hold no
// "/", so the match, when there is one, is the last four segments.
struct XtreamPathMatch {
    bool matched = false;
    QStringView type;
    QStringView digits;
};
XtreamPathMatch matchXtreamPath(const LinkView &link) {
    const QStringView path = link.path;
    const qsizetype *cuts = link.cuts;
    if (cuts[3] < 0)
        return {};
    // cuts[3] "/" type cuts[2] "/" s1 cuts[1] "/" s2 cuts[0] "/" last
    const QStringView type = path.mid(cuts[3] + 1, cuts[2] - cuts[3] - 1);
    const QStringView s1 = path.mid(cuts[2] + 1, cuts[1] - cuts[2] - 1);
    const QStringView s2 = path.mid(cuts[1] + 1, cuts[0] - cuts[1] - 1);
    const QStringView last = path.mid(cuts[0] + 1);
    if (!isAsciiText(type)) {
        // Caseless matching lets a few non-ASCII letters stand for ASCII ones.
        static const QRegularExpression re(QStringLiteral("^(live|movie|series)$"), QRegularExpression::CaseInsensitiveOption);
        if (!re.match(type).hasMatch())
            return {};
    } else if (!inList(type, {"live", "movie", "series"})) {
        return {};
    }
    if (s1.isEmpty() || s2.isEmpty())
        return {};
    const qsizetype dot = firstOf(last, u'.');
    const QStringView digits = dot < 0 ? last : last.left(dot);
    if (!allDigits(digits) || (dot >= 0 && !allAsciiAlnum(last.mid(dot + 1))))
        return {};
    return {true, type, digits};
}

// "^/[^/]+/[^/]+/(\d+)(?:\.(?:ts|m3u8))?$", insensitive.
std::optional<QStringView> matchShortLive(QStringView path) {
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const qsizetype a = firstOf(path, u'/', 1);
    if (a <= 1)
        return std::nullopt;
    const qsizetype b = firstOf(path, u'/', a + 1);
    if (b < 0 || b == a + 1)
        return std::nullopt;
    const QStringView last = path.mid(b + 1);
    if (last.contains(u'/'))
        return std::nullopt;
    const qsizetype dot = firstOf(last, u'.');
    const QStringView digits = dot < 0 ? last : last.left(dot);
    if (!allDigits(digits))
        return std::nullopt;
    if (dot >= 0) {
        const QStringView ext = last.mid(dot + 1);
        if (!isAsciiText(ext)) {
            static const QRegularExpression re(QStringLiteral("^(?:ts|m3u8)$"), QRegularExpression::CaseInsensitiveOption);
            if (!re.match(ext).hasMatch())
                return std::nullopt;
        } else if (!inList(ext, {"ts", "m3u8"})) {
            return std::nullopt;
        }
    }
    return digits;
}

bool isAsciiWord(char16_t c) { return asciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isAsciiSpace(char16_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Where the run of ASCII spaces from `j` ends.
qsizetype skipAsciiSpaces(QStringView s, qsizetype j) {
    while (j < s.size() && isAsciiSpace(s[j].unicode()))
        ++j;
    return j;
}

// Where an "S" of the episode patterns can begin a match. Without Unicode properties \b is
// ASCII; without case, S also matches U+017F LONG S, which is no word character, so \b wants
// one before it.
bool episodeSAt(QStringView s, qsizetype i) {
    const char16_t c = s[i].unicode();
    const bool wordBefore = i > 0 && isAsciiWord(s[i - 1].unicode());
    if (c == 'S' || c == 's')
        return !wordBefore;
    return c == 0x017F && wordBefore;
}

bool containsLowerAscii(QStringView s, const char *word) {
    const qsizetype len = qsizetype(std::strlen(word));
    for (qsizetype i = 0; i + len <= s.size(); ++i)
        if (equalsLowerAscii(s.mid(i, len), word))
            return true;
    return false;
}

// The value of at most a few ASCII digits.
int smallNumber(QStringView digits) {
    int v = 0;
    for (const QChar c : digits)
        v = v * 10 + int(c.unicode() - '0');
    return v;
}

// The first episode pattern, "\bS(\d{1,2})\s*[._\-]?\s*E(\d{1,4})(?!\d)", on any title: the
// start of its leftmost match, or -1. Without Unicode properties \s and \d are ASCII.
qsizetype matchSeasonEpisode(QStringView s, int &season, int &episode) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!episodeSAt(s, i))
            continue;
        qsizetype j = i + 1;
        const qsizetype d0 = j;
        while (j < n && j - d0 < 2 && asciiDigit(s[j].unicode()))
            ++j;
        if (j == d0)
            continue;
        const QStringView seasonDigits = s.mid(d0, j - d0);
        j = skipAsciiSpaces(s, j);
        if (j < n && (s[j] == u'.' || s[j] == u'_' || s[j] == u'-'))
            ++j;
        j = skipAsciiSpaces(s, j);
        if (j >= n || (s[j] != u'E' && s[j] != u'e'))
            continue;
        ++j;
        const qsizetype e0 = j;
        while (j < n && asciiDigit(s[j].unicode()))
            ++j;
        if (j == e0 || j - e0 > 4)
            continue;
        season = smallNumber(seasonDigits);
        episode = smallNumber(s.mid(e0, j - e0));
        return i;
    }
    return -1;
}

// Whether an ASCII title may match one of the other episode patterns at all.
bool mayHaveOtherEpisodePattern(QStringView s) {
    for (qsizetype i = 1; i + 1 < s.size(); ++i)
        if (s[i] == u'x' && asciiDigit(s[i - 1].unicode()) && asciiDigit(s[i + 1].unicode()))
            return true;
    return containsLowerAscii(s, "sezon") || containsLowerAscii(s, "season") || containsLowerAscii(s, "bolum");
}

// Whether any episode pattern may match a title at all: each needs, without case, an "s" before
// a digit, "sezon", "season", "b[oö]l[uü]m", or a digit, "x" and a digit. U+017F LONG S is an "s"
// to the patterns without case. Titles that fail this skip the expressions.
bool mayHaveEpisodePattern(QStringView s) {
    const auto fold = [](char16_t c) -> char16_t {
        if (c >= 'A' && c <= 'Z')
            return char16_t(c + 32);
        switch (c) {
        case 0x017F: return u's';
        case 0x00D6: return 0x00F6;  // Ö
        case 0x00DC: return 0x00FC;  // Ü
        default: return c;
        }
    };
    const qsizetype n = s.size();
    const auto at = [&](qsizetype i) { return i < n ? fold(s[i].unicode()) : char16_t(0); };
    const auto wordAt = [&](qsizetype i, const char *w) {
        for (; *w; ++w, ++i)
            if (at(i) != char16_t(*w))
                return false;
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        switch (at(i)) {
        case u's':
            if (asciiDigit(at(i + 1)) || wordAt(i, "sezon") || wordAt(i, "season"))
                return true;
            break;
        case u'b':
            if ((at(i + 1) == u'o' || at(i + 1) == 0x00F6) && at(i + 2) == u'l' &&
                (at(i + 3) == u'u' || at(i + 3) == 0x00FC) && at(i + 4) == u'm')
                return true;
            break;
        case u'x':
            if (i > 0 && asciiDigit(s[i - 1].unicode()) && asciiDigit(at(i + 1)))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Where the run of ASCII digits from `j` ends.
qsizetype digitsEnd(QStringView s, qsizetype j) {
    while (j < s.size() && asciiDigit(s[j].unicode()))
        ++j;
    return j;
}

// Whether `word` (lower-case ASCII) stands at `i`, compared as the patterns do without case:
// U+017F LONG S is an "s" too.
bool wordAt(QStringView s, qsizetype i, const char *word) {
    for (; *word; ++word, ++i) {
        if (i >= s.size())
            return false;
        const char16_t c = s[i].unicode();
        if (asciiLowerUnit(c) != char16_t(*word) && !(*word == 's' && c == 0x017F))
            return false;
    }
    return true;
}

// "B[öo]l[üu]m" without case at `i`.
bool bolumAt(QStringView s, qsizetype i) {
    if (i + 5 > s.size())
        return false;
    const auto unit = [&](qsizetype k) { return asciiLowerUnit(s[i + k].unicode()); };
    // Ö and Ü are ö and ü less 0x20, as in ASCII.
    const auto vowel = [&](qsizetype k, char16_t plain, char16_t accented) {
        const char16_t c = s[i + k].unicode();
        return asciiLowerUnit(c) == plain || c == accented || c == char16_t(accented - 0x20);
    };
    return unit(0) == u'b' && vowel(1, u'o', 0x00F6) && unit(2) == u'l' && vowel(3, u'u', 0x00FC) && unit(4) == u'm';
}

// After ASCII spaces, one optional unit of [,\-\u2013:], and ASCII spaces again: where that ends.
qsizetype skipSeasonSeparator(QStringView s, qsizetype j) {
    j = skipAsciiSpaces(s, j);
    if (j < s.size()) {
        const char16_t c = s[j].unicode();
        if (c == ',' || c == '-' || c == 0x2013 || c == ':')
            j = skipAsciiSpaces(s, j + 1);
    }
    return j;
}

// The episode patterns after the first one, by hand: the same leftmost match of the first
// pattern of them that matches, with the same groups, on any title (\s, \d and \b are ASCII,
// as the patterns have no Unicode properties). Gives the start of the match, or -1.
qsizetype matchOtherEpisodePatterns(QStringView s, int &season, int &episode) {
    const qsizetype n = s.size();
    // "(\d{1,2})\s*\.?\s*Sezon\s*[,\-\u2013:]?\s*(\d{1,4})\s*\.?\s*B[öo]l[üu]m", without case. The
    // digits before "Sezon" can only be the last two (or one) of a run of digits.
    for (qsizetype a = 0; a < n; ++a) {
        if (!asciiDigit(s[a].unicode()))
            continue;
        const qsizetype e = digitsEnd(s, a);
        const qsizetype start = e - a >= 2 ? e - 2 : a;
        a = e;
        qsizetype j = skipAsciiSpaces(s, e);
        if (j < n && s[j] == u'.')
            j = skipAsciiSpaces(s, j + 1);
        if (!wordAt(s, j, "sezon"))
            continue;
        const qsizetype d = skipSeasonSeparator(s, j + 5);
        const qsizetype de = digitsEnd(s, d);
        if (de == d || de - d > 4)
            continue;
        j = skipAsciiSpaces(s, de);
        if (j < n && s[j] == u'.')
            j = skipAsciiSpaces(s, j + 1);
        if (!bolumAt(s, j))
            continue;
        season = smallNumber(s.mid(start, e - start));
        episode = smallNumber(s.mid(d, de - d));
        return start;
    }
    // "\b(?:Sezon|Season)\s*(\d{1,2})\s*[,\-\u2013:]?\s*(?:B[öo]l[üu]m|Episode)\s*(\d{1,4})", without case.
    for (qsizetype i = 0; i < n; ++i) {
        if (!episodeSAt(s, i))
            continue;
        qsizetype j;
        if (wordAt(s, i, "sezon"))
            j = i + 5;
        else if (wordAt(s, i, "season"))
            j = i + 6;
        else
            continue;
        const qsizetype d = skipAsciiSpaces(s, j);
        const qsizetype de = digitsEnd(s, d);
        if (de == d || de - d > 2)
            continue;
        j = skipSeasonSeparator(s, de);
        if (bolumAt(s, j))
            j += 5;
        else if (wordAt(s, j, "episode"))
            j += 7;
        else
            continue;
        const qsizetype e = skipAsciiSpaces(s, j);
        const qsizetype ee = digitsEnd(s, e);
        if (ee == e)
            continue;
        season = smallNumber(s.mid(d, de - d));
        episode = smallNumber(s.mid(e, std::min<qsizetype>(ee - e, 4)));
        return i;
    }
    // "\b(\d{1,2})x(\d{1,3})\b", with case: both runs of digits whole.
    for (qsizetype a = 0; a < n; ++a) {
        if (!asciiDigit(s[a].unicode()))
            continue;
        const qsizetype e = digitsEnd(s, a);
        const bool boundary = a == 0 || !isAsciiWord(s[a - 1].unicode());
        const qsizetype from = a;
        a = e;
        if (!boundary || e - from > 2 || e >= n || s[e] != u'x')
            continue;
        const qsizetype ee = digitsEnd(s, e + 1);
        if (ee == e + 1 || ee - (e + 1) > 3 || (ee < n && isAsciiWord(s[ee].unicode())))
            continue;
        season = smallNumber(s.mid(from, e - from));
        episode = smallNumber(s.mid(e + 1, ee - (e + 1)));
        return from;
    }
    // "(\d{1,4})\s*\.\s*B[öo]l[üu]m", without case: the last four (or fewer) digits of a run.
    for (qsizetype a = 0; a < n; ++a) {
        if (!asciiDigit(s[a].unicode()))
            continue;
        const qsizetype e = digitsEnd(s, a);
        const qsizetype start = std::max(a, e - 4);
        a = e;
        qsizetype j = skipAsciiSpaces(s, e);
        if (j >= n || s[j] != u'.')
            continue;
        j = skipAsciiSpaces(s, j + 1);
        if (!bolumAt(s, j))
            continue;
        season = 1;
        episode = smallNumber(s.mid(start, e - start));
        return start;
    }
    return -1;
}

// `_trailingSeparators` removed and then trimmed, for an ASCII text.
QStringView showNameAscii(QStringView s) {
    qsizetype end = s.size();
    while (end > 0) {
        const char16_t c = s[end - 1].unicode();
        if (isAsciiSpace(c) || c == '-' || c == ':' || c == '|' || c == '.' || c == '_' || c == ',' || c == '(' || c == '[')
            --end;
        else
            break;
    }
    qsizetype begin = 0;
    while (begin < end && isAsciiSpace(s[begin].unicode()))
        ++begin;
    return s.mid(begin, end - begin);
}

// `_trailingSeparators` removed and then trimmed, for any text.
QStringView showName(QStringView s) {
    qsizetype end = s.size();
    while (end > 0) {
        const char16_t c = s[end - 1].unicode();
        if (isAsciiSpace(c) || c == '-' || c == 0x2013 || c == 0x2014 || c == ':' || c == '|' || c == '.' ||
            c == '_' || c == ',' || c == '(' || c == '[')
            --end;
        else
            break;
    }
    return s.left(end).trimmed();
}

// Where the host of an entry's link sits in the link, and its video extension, found once per
// entry.
struct LinkSpans {
    int hostAt = 0;
    int hostLength = 0;
    signed char videoExtension = kNoVideoExtension;  // videoExtensionCode

    void take(const QString &url, const LinkView &link) {
        hostAt = link.host.isEmpty() ? 0 : int(link.host.data() - url.constData());
        hostLength = int(link.host.size());
        videoExtension = videoExtensionCode(extensionView(link));
    }
    QStringView host(const QString &url) const { return QStringView(url).mid(hostAt, hostLength); }
};

// An entry's sure class in half the room of std::optional<M3uClass>: one per entry.
class SureSlot {
public:
    SureSlot &operator=(const std::optional<M3uClass> &c) {
        m_known = c.has_value();
        if (c) {
            m_kind = c->kind;
            m_hasId = c->xtreamId.has_value();
            m_id = c->xtreamId.value_or(0);
        }
        return *this;
    }
    explicit operator bool() const { return m_known; }
    M3uKind kind() const { return m_kind; }
    M3uClass get() const { return M3uClass{m_kind, m_hasId ? std::optional<qint64>(m_id) : std::nullopt}; }

private:
    qint64 m_id = 0;
    M3uKind m_kind = M3uKind::live;
    bool m_known = false;
    bool m_hasId = false;
};

// episodeOf with the show name as a piece of the title.
struct EpisodeMatch {
    int episode = 0;
    int season = 0;
    QStringView show;
};
std::optional<EpisodeMatch> matchEpisode(const QString &title) {
    // The patterns are matched by hand. Titles that cannot match any pattern but the first skip
    // the others: for ASCII titles (most of them) a cheaper test tells.
    EpisodeMatch m;
    const qsizetype start = matchSeasonEpisode(title, m.season, m.episode);
    const bool ascii = isAsciiText(title);
    if (start >= 0) {
        m.show = ascii ? showNameAscii(QStringView(title).left(start)) : showName(QStringView(title).left(start));
        return m;
    }
    if (ascii ? !mayHaveOtherEpisodePattern(title) : !mayHaveEpisodePattern(title))
        return std::nullopt;
    const qsizetype other = matchOtherEpisodePatterns(title, m.season, m.episode);
    if (other < 0)
        return std::nullopt;
    m.show = ascii ? showNameAscii(QStringView(title).left(other)) : showName(QStringView(title).left(other));
    return m;
}

// Whether an entry's name holds an episode, found once per entry. The entries come in runs of
// `runLength` (see inRuns): threads that look at entries of different runs touch different data.
class EpisodeCache {
public:
    EpisodeCache(size_t entries, size_t runLength)
        : m_slot(entries, -2), m_runLength(std::max<size_t>(runLength, 1)), m_refs(entries / m_runLength + 1) {}
    const M3uEpisodeRef *of(size_t i, const QString &name) {
        int &slot = m_slot[i];
        std::vector<M3uEpisodeRef> &refs = m_refs[i / m_runLength];
        if (slot == -2) {
            if (const std::optional<EpisodeMatch> m = matchEpisode(name)) {
                // Episodes of one show mostly follow each other: they share one copy of its name.
                const bool sameShow = !refs.empty() && refs.back().show == m->show;
                M3uEpisodeRef ref{m->episode, m->season, sameShow ? refs.back().show : m->show.toString()};
                slot = int(refs.size());
                refs.push_back(std::move(ref));
            } else {
                slot = -1;
            }
        }
        return slot >= 0 ? &refs[size_t(slot)] : nullptr;
    }
    // What of() found for an entry looked at before, or null.
    const M3uEpisodeRef *found(size_t i) const {
        const int slot = m_slot[i];
        return slot >= 0 ? &m_refs[i / m_runLength][size_t(slot)] : nullptr;
    }

private:
    std::vector<int> m_slot;  // -2 not looked at, -1 none; else the place in its run's refs
    size_t m_runLength;
    std::vector<std::vector<M3uEpisodeRef>> m_refs;  // per run
};

// Calls fn(begin, end) for runs of `runLength` items out of `n` at the same time (runJobs).
template <typename F>
void inRuns(size_t n, size_t runLength, F &&fn) {
    std::vector<std::function<void()>> jobs;
    for (size_t begin = 0; begin < n || jobs.empty(); begin += runLength)
        jobs.push_back([&fn, begin, end = std::min(n, begin + runLength)] { fn(begin, end); });
    runJobs(jobs);
}

// Runs of entries for inRuns: one per core, up to 8, none shorter than 16 384 entries.
size_t runLengthFor(size_t n) {
    const size_t runs = std::clamp<size_t>(std::min<size_t>(size_t(QThread::idealThreadCount()), n / 16384), 1, 8);
    return std::max<size_t>((n + runs - 1) / runs, 1);
}

template <typename IsEpisode>
M3uKind vodKind(IsEpisode &&isEpisode) {
    return isEpisode() ? M3uKind::episode : M3uKind::movie;
}

template <typename IsEpisode>
std::optional<M3uClass> sureClass(const M3uEntry &e, const LinkView &link, IsEpisode &&isEpisode) {
    if (const XtreamPathMatch m = matchXtreamPath(link); m.matched) {
        const std::optional<qint64> id = toId(m.digits);
        if (equalsLowerAscii(m.type, "live"))
            return M3uClass{M3uKind::live, id};
        if (equalsLowerAscii(m.type, "movie"))
            return M3uClass{M3uKind::movie, id};
        if (vodKind(isEpisode) == M3uKind::episode)
            return M3uClass{M3uKind::episode, id};
        return M3uClass{M3uKind::movie, std::nullopt};
    }
    const QStringView ext = extensionView(link);
    const bool streaming = isAsciiText(link.scheme) ? isStreamingScheme(link.scheme) : isStreamingScheme(link.lowerScheme());
    const bool video = isVideoExtension(ext);
    bool shortMatch = false;
    std::optional<qint64> shortId;
    if (!streaming && !video) {
        if (const auto digits = matchShortLive(link.path)) {
            shortMatch = true;
            shortId = toId(*digits);
        }
    }
    if (e.type) {
        const QString &t = *e.type;
        if (t == u"live" || t == u"channel" || t == u"tv")
            return M3uClass{M3uKind::live, shortId};
        if (t == u"movie" || t == u"movies" || t == u"vod" || t == u"series" || t == u"episode")
            return M3uClass{vodKind(isEpisode), std::nullopt};
    }
    if (e.duration > 0 || video)
        return M3uClass{vodKind(isEpisode), std::nullopt};
    if (shortMatch)
        return M3uClass{M3uKind::live, shortId};
    if (streaming || isLiveExtension(ext))
        return M3uClass{M3uKind::live, std::nullopt};
    return std::nullopt;
}

// Whether a group's folded name has the words of a movie or series group (and is not empty).
bool groupHasVodWords(const QString &group) {
    const QString g = normalizeForSearch(group);
    return !g.isEmpty() && (seriesGroup().match(g).hasMatch() || vodGroup().match(g).hasMatch());
}

template <typename IsEpisode>
M3uClass groupClass(const M3uEntry &e, bool groupVotesVod, bool vodWords, IsEpisode &&isEpisode) {
    if (groupVotesVod)
        return M3uClass{vodKind(isEpisode), std::nullopt};
    const M3uClass live{M3uKind::live, std::nullopt};
    if (!vodWords)
        return live;
    if (e.tvgId && !e.tvgId->trimmed().isEmpty())
        return live;
    if (!extractYear(e.name) && !isEpisode())
        return live;
    return M3uClass{vodKind(isEpisode), std::nullopt};
}

// --- JSON text ------------------------------------------------------------------------------

void appendInt(std::string &out, qint64 v) {
    char digits[24];
    out.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
}

void appendString(std::string &out, const QString &s) { appendJsonQuoted(out, s); }

void appendOptString(std::string &out, const std::optional<QString> &s, const char *none = "null") {
    if (s)
        appendString(out, *s);
    else
        out += none;
}

// Dense numbers for the distinct group texts of a playlist, with their trimmed texts and the
// numbers of those. Entries share one copy of most group texts, so a text is looked up by where
// its characters live before it is hashed; the texts stay alive in the playlist meanwhile.
class GroupNumbers {
public:
    int of(const QString &raw) {
        const qint64 place = qint64(quintptr(raw.constData()));
        if (const int *n = m_byPlace.find(place); n && m_raw[size_t(*n)].size() == raw.size())
            return *n;
        const auto [n, fresh] = m_byText.tryEmplace(raw, int(m_raw.size()));
        if (fresh) {
            m_raw.push_back(raw);
            const QString trimmed = raw.trimmed();
            m_trimmed.push_back(trimmed);
            m_trimmedNumber.push_back(*m_byTrimmed.tryEmplace(trimmed, int(m_byTrimmed.size())).first);
        }
        m_byPlace.insertOrAssign(place, *n);
        return *n;
    }
    const QString &raw(int n) const { return m_raw[size_t(n)]; }
    const QString &trimmed(int n) const { return m_trimmed[size_t(n)]; }
    int trimmedNumber(int n) const { return m_trimmedNumber[size_t(n)]; }
    size_t size() const { return m_raw.size(); }
    size_t trimmedCount() const { return m_byTrimmed.size(); }

private:
    OrderedMap<qint64, int> m_byPlace;
    OrderedMap<QString, int> m_byText, m_byTrimmed;
    std::vector<QString> m_raw, m_trimmed;
    std::vector<int> m_trimmedNumber;
};

struct Cats {
    explicit Cats(QString idPrefix) : prefix(std::move(idPrefix)) {}
    QString prefix;
    std::vector<std::pair<QString, QString>> list;  // id, name
    QHash<QString, QString> ids;
    QSet<QString> used;
    // The ids of each trimmed group text, by its number; worked out at its first use.
    std::deque<std::optional<QStringList>> byText;

    QString idOf(const QString &name) {
        auto make = [&](const QString &text) {
            return prefix + QString::number(quint32(quint64(stableId(text)) & 0xFFFFFFFFu), 36);
        };
        QString id = make(name);
        for (int counter = 2; used.contains(id); ++counter)
            id = make(name + u'#' + QString::number(counter));
        used.insert(id);
        list.emplace_back(id, name);
        ids.insert(name, id);
        return id;
    }

    // `group` is the trimmed text numbered `textNumber`; -1: the entry has no group.
    const QStringList &catsOf(int textNumber, const QString &group) {
        static const QStringList none;
        if (textNumber < 0)
            return none;
        if (size_t(textNumber) >= byText.size())
            byText.resize(size_t(textNumber) + 1);
        std::optional<QStringList> &cats = byText[size_t(textNumber)];
        if (!cats) {
            cats.emplace();
            for (const QString &piece : group.split(u';')) {
                const QString name = piece.trimmed();
                if (name.isEmpty())
                    continue;
                const auto it = ids.constFind(name);
                cats->append(it != ids.constEnd() ? *it : idOf(name));
            }
        }
        return *cats;
    }

    void json(std::string &out) const {
        out += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            out += "{\"category_id\":";
            appendString(out, list[i].first);
            out += ",\"category_name\":";
            appendString(out, list[i].second);
            out += ",\"parent_id\":0}";
        }
        out += ']';
    }
};

// Category fields shared by live and movie records: "category_id" is the first id of the list,
// "category_ids" the list when it holds two or more. Records point at the list of their group
// until a merge adds to it; then at a list of their own among `merged`.
struct CatRef {
    const QStringList *ids;

    static CatRef of(const QStringList &cats) { return CatRef{&cats}; }
    void add(const QString &cat, std::deque<QStringList> &merged) {
        if (ids->contains(cat))
            return;
        // A record's merges come together: its own list is then the last one.
        if (merged.empty() || ids != &merged.back())
            merged.push_back(*ids);
        merged.back().append(cat);
        ids = &merged.back();
    }
    void write(std::string &out) const {
        out += ",\"category_id\":";
        if (ids->isEmpty())
            out += "null";
        else
            appendString(out, ids->first());
        if (ids->size() >= 2) {
            out += ",\"category_ids\":[";
            for (int i = 0; i < ids->size(); ++i) {
                if (i)
                    out += ',';
                appendString(out, ids->at(i));
            }
            out += ']';
        }
    }
};

// Half a million of these may be held at once: the fields are ordered to leave no holes.
struct LiveRecord {
    qint64 num;
    qint64 streamId;
    const QString *epgChannelId;  // a text of the entry
    CatRef cats;
    int entry;
};

struct MovieRecord {
    qint64 streamId;
    CatRef cats;
    int entry;
    signed char extension;  // videoExtensionCode
};

struct SeriesEpisode {
    int entry;
    int season;
    int episode;
    signed char extension;  // videoExtensionCode
    std::optional<qint64> xtreamId;
};

struct SeriesAcc {
    QString key;
    QString name;
    std::optional<QString> categoryId;
    std::optional<QString> cover;
    std::vector<SeriesEpisode> episodes;
};

// The records of a list by the link of their entry: record numbers in one flat table, with no
// copy of the links beside the playlist's own.
template <typename LinkOf>
class RecordsByLink {
public:
    explicit RecordsByLink(LinkOf linkOf) : m_linkOf(std::move(linkOf)) {}
    void reserve(size_t n) {
        if (n * 2 > m_table.size())
            rebuild(n * 2);
    }
    // The record of `link` when there is one; else none, and `link` is now record `next`. `h`
    // is flatHash(link).
    std::optional<size_t> findOrAdd(const QString &link, quint64 h, size_t next) {
        if ((m_used + 1) * 2 > m_table.size())
            rebuild(std::max<size_t>(64, m_table.size() * 2));
        const quint64 tag = h >> 32;
        const size_t mask = m_table.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            const quint64 slot = m_table[i];
            if (slot == 0) {
                m_table[i] = (tag << 32) | quint64(next + 1);
                ++m_used;
                return std::nullopt;
            }
            if ((slot >> 32) == tag) {
                const size_t r = size_t(slot & 0xFFFFFFFFu) - 1;
                if (m_linkOf(r) == link)
                    return r;
            }
        }
    }
    void clear() {
        std::vector<quint64>().swap(m_table);
        m_used = 0;
    }

private:
    void rebuild(size_t want) {
        size_t size = 64;
        while (size < want)
            size *= 2;
        std::vector<quint64> old(size, 0);
        old.swap(m_table);
        const size_t mask = size - 1;
        for (const quint64 slot : old) {
            if (slot == 0)
                continue;
            size_t i = size_t(flatHash(m_linkOf(size_t(slot & 0xFFFFFFFFu) - 1))) & mask;
            while (m_table[i] != 0)
                i = (i + 1) & mask;
            m_table[i] = slot;
        }
    }

    LinkOf m_linkOf;
    std::vector<quint64> m_table;  // (hash >> 32) << 32 | (record + 1); 0: free
    size_t m_used = 0;
};

constexpr qint64 kMask53 = (qint64(1) << 53) - 1;

// A set of ids in one flat table (ids are never negative, so the empty slot is the lowest value).
class IdSet {
public:
    void reserve(size_t n) {
        if (n * 2 > m_slots.size())
            rehash(n * 2);
    }
    bool contains(qint64 id) const {
        if (m_slots.empty())
            return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(flatHash(id)) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == id)
                return true;
            if (m_slots[i] == kEmpty)
                return false;
        }
    }
    void insert(qint64 id) {
        if ((m_used + 1) * 2 > m_slots.size())
            rehash(std::max<size_t>(32, m_slots.size() * 2));
        const size_t mask = m_slots.size() - 1;
        size_t i = size_t(flatHash(id)) & mask;
        while (m_slots[i] != kEmpty) {
            if (m_slots[i] == id)
                return;
            i = (i + 1) & mask;
        }
        m_slots[i] = id;
        ++m_used;
    }

private:
    static constexpr qint64 kEmpty = std::numeric_limits<qint64>::min();
    void rehash(size_t want) {
        size_t size = 32;
        while (size < want)
            size *= 2;
        std::vector<qint64> old(size, kEmpty);
        old.swap(m_slots);
        m_used = 0;
        for (const qint64 id : old)
            if (id != kEmpty)
                insert(id);
    }
    std::vector<qint64> m_slots;
    size_t m_used = 0;
};

qint64 claim(IdSet &used, qint64 wanted, const QString &link) {
    qint64 id = wanted;
    if (used.contains(id)) {
        id = stableId(QString::number(wanted) + u'|' + link);
        while (used.contains(id)) {
            id = (id + 1) & kMask53;
            if (id == 0)
                id = 1;
        }
    }
    used.insert(id);
    return id;
}

std::optional<qint64> channelNumber(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u"0x", Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        for (QChar c : digits)
            if (c.unicode() > 127 || !isxdigit(c.unicode()))  // isxdigit takes only byte values
                return std::nullopt;
        v = digits.toLongLong(&ok, 16);
    } else {
        for (QChar c : t)
            if (c.unicode() < '0' || c.unicode() > '9')
                return std::nullopt;
        v = t.toLongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    return negative ? -v : v;
}

// A file written from a buffer that is handed over whenever it fills, so no list is held whole
// as text; the same buffer serves every file.
class ListWriter {
public:
    ListWriter(const QString &path, std::string &buffer) : m_file(path), m_buffer(buffer) {
        m_buffer.clear();
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail();
    }
    std::string &text() { return m_buffer; }
    // Called between records.
    void maybeDrain() {
        if (m_buffer.size() >= kChunk)
            drain(m_buffer);
    }
    void drain(std::string &text) {
        if (m_file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            fail();
        text.clear();
    }
    void finish() {
        drain(m_buffer);
        if (!m_file.flush())
            fail();
        m_file.close();
    }

private:
    // Small enough that the lists and the index, written at the same time, hold little.
    static constexpr size_t kChunk = size_t(256) << 10;
    [[noreturn]] void fail() {
        throw std::runtime_error("cannot write " + QFile::encodeName(m_file.fileName()).toStdString() + ": " +
                                 m_file.errorString().toStdString());
    }
    QFile m_file;
    std::string &m_buffer;
};

// Writes a JSON array of records to `path`, `writeOne` adding each record's text to `out`.
template <typename Record, typename WriteOne>
void writeList(const QString &path, std::string &out, const std::vector<Record> &records, WriteOne &&writeOne) {
    ListWriter w(path, out);
    out += '[';
    for (size_t k = 0; k < records.size(); ++k) {
        if (k)
            out += ',';
        writeOne(records[k]);
        w.maybeDrain();
    }
    out += ']';
    w.finish();
}

void writeWhole(const QString &path, const std::string &text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.flush())
        throw std::runtime_error("cannot write " + QFile::encodeName(path).toStdString() + ": " +
                                 f.errorString().toStdString());
}

}  // namespace

std::optional<M3uEpisodeRef> episodeOf(const QString &title) {
    const std::optional<EpisodeMatch> m = matchEpisode(title);
    if (!m)
        return std::nullopt;
    return M3uEpisodeRef{m->episode, m->season, m->show.toString()};
}

std::optional<M3uEpisodeRef> episodeOfByPatterns(const QString &title) {
    for (const EpisodePattern &p : episodePatterns()) {
        const QRegularExpressionMatch m = p.re.match(title);
        if (!m.hasMatch())
            continue;
        M3uEpisodeRef ref;
        ref.season = p.seasonGroup ? m.captured(p.seasonGroup).toInt() : 1;
        ref.episode = m.captured(p.episodeGroup).toInt();
        QString show = title.left(m.capturedStart());
        show.remove(trailingSeparators());
        ref.show = show.trimmed();
        return ref;
    }
    return std::nullopt;
}

QString guideNameKey(const QString &name) { return parseQuality(name.trimmed()).base; }

std::optional<M3uClass> m3uSureClass(const M3uEntry &entry) {
    LinkView link;
    parseLinkView(entry.url, link);
    return sureClass(entry, link, [&] { return episodeOf(entry.name).has_value(); });
}

namespace {

// The entries of every part in one numbering.
class EntryTable {
public:
    explicit EntryTable(std::span<const M3uPlaylist> parts) {
        if (parts.size() == 1) {
            m_one = parts.front().entries.constData();
            m_size = size_t(parts.front().entries.size());
            return;
        }
        for (const M3uPlaylist &p : parts)
            m_size += size_t(p.entries.size());
        m_many.reserve(m_size);
        for (const M3uPlaylist &p : parts)
            for (const M3uEntry &e : p.entries)
                m_many.push_back(&e);
    }
    const M3uEntry &operator[](size_t i) const { return m_one ? m_one[i] : *m_many[i]; }
    size_t size() const { return m_size; }

private:
    const M3uEntry *m_one = nullptr;
    std::vector<const M3uEntry *> m_many;
    size_t m_size = 0;
};

}  // namespace

namespace {

// convertM3u of the parts; `release`, when given, runs beside the writing of the index's tail,
// when nothing reads the entries any more, so their owner can free them meanwhile.
M3uIndex convertParts(std::span<const M3uPlaylist> parts, const QString &outputFolder, size_t runLength,
                      const std::function<void()> &release) {
    const EntryTable entries(parts);
    const int n = int(entries.size());
    Cats liveCats{QStringLiteral("l")};
    Cats movieCats{QStringLiteral("m")};
    Cats seriesCats{QStringLiteral("s")};
    M3uIndex index;
    for (const M3uPlaylist &p : parts) {
        for (const QString &g : p.guideUrls)
            if (!index.guideUrls.contains(g))
                index.guideUrls.append(g);
        index.drm += p.drmSkipped;
    }

    // The category lists of records in several groups, which the records point at.
    std::deque<QStringList> liveMerged, movieMerged;
    std::vector<LiveRecord> liveList;
    std::vector<MovieRecord> movieList;
    RecordsByLink liveByLink([&](size_t r) -> const QString & { return entries[liveList[r].entry].url; });
    RecordsByLink movieByLink([&](size_t r) -> const QString & { return entries[movieList[r].entry].url; });
    IdSet liveIds, movieIds, seriesIds;
    std::vector<SeriesAcc> seriesList;
    QHash<QString, size_t> seriesByKey;
    QSet<QString> hostSet;

    if (runLength == 0)
        runLength = runLengthFor(size_t(n));
    EpisodeCache episodes{static_cast<size_t>(n), runLength};
    LinkView link;

    // Pass 1: sure classes (each entry on its own, so runs of entries go to several threads) and
    // the votes of each group.
    std::vector<SureSlot> sure(static_cast<size_t>(n));
    std::vector<LinkSpans> spans(static_cast<size_t>(n));
    // flatHash of each entry's link, worked out while the link is at hand: the record passes
    // below find duplicates by it.
    std::vector<quint64> linkHashes(static_cast<size_t>(n));
    // Each run numbers its groups by first appearance; runs taken in order then give the numbers
    // of the whole playlist, so that each entry's group is looked up on the run's thread.
    std::vector<int> groupOf(static_cast<size_t>(n), -1);  // each entry's group number
    std::vector<GroupNumbers> runGroups((size_t(n) + runLength - 1) / runLength);
    inRuns(size_t(n), runLength, [&](size_t begin, size_t end) {
        LinkView view;
        GroupNumbers &local = runGroups[begin / runLength];
        for (size_t i = begin; i < end; ++i) {
            const M3uEntry &e = entries[i];
            parseLinkView(e.url, view);
            spans[i].take(e.url, view);
            linkHashes[i] = flatHash(e.url);
            sure[i] = sureClass(e, view, [&] { return episodes.of(i, e.name) != nullptr; });
            if (e.group)
                groupOf[i] = local.of(*e.group);
        }
    });
    GroupNumbers groups;
    for (size_t r = 0; r < runGroups.size(); ++r) {
        std::vector<int> global(runGroups[r].size());
        for (size_t g = 0; g < global.size(); ++g)
            global[g] = groups.of(runGroups[r].raw(int(g)));
        const size_t end = std::min(size_t(n), (r + 1) * runLength);
        for (size_t i = r * runLength; i < end; ++i)
            if (groupOf[i] >= 0)
                groupOf[i] = global[size_t(groupOf[i])];
    }
    runGroups = {};
    std::vector<int> votes;  // per trimmed group text
    size_t sureLive = 0, sureMovies = 0;  // room for these; episodes go to the series
    for (int i = 0; i < n; ++i) {
        const int g = groupOf[size_t(i)];
        if (!sure[size_t(i)])
            continue;
        if (sure[size_t(i)].kind() == M3uKind::live)
            ++sureLive;
        else if (sure[size_t(i)].kind() == M3uKind::movie)
            ++sureMovies;
        if (g >= 0 && !groups.trimmed(g).isEmpty()) {
            const size_t t = size_t(groups.trimmedNumber(g));
            if (t >= votes.size())
                votes.resize(groups.trimmedCount(), 0);
            votes[t] += sure[size_t(i)].kind() == M3uKind::live ? -1 : 1;
        }
    }
    votes.resize(groups.trimmedCount(), 0);
    liveList.reserve(sureLive + 16);
    movieList.reserve(sureMovies + 16);
    liveByLink.reserve(sureLive);
    movieByLink.reserve(sureMovies);
    liveIds.reserve(sureLive);
    movieIds.reserve(sureMovies);
    index.live.reserve(sureLive);
    index.movies.reserve(sureMovies);
    index.tvgIds.reserve(sureLive);
    index.tvgNames.reserve(sureLive);

    // Pass 2: the class of every entry, from its group where it has no sure one; `sure` then
    // holds the class of every entry.
    {
        int groupNumber = -1;  // kept while neighbours share the group
        int groupTextNumber = -1;
        std::vector<signed char> vodWords(groups.size(), -1);  // per group number; -1 not looked at
        for (int i = 0; i < n; ++i) {
            if (sure[size_t(i)])
                continue;
            const M3uEntry &e = entries[i];
            if (const int g = groupOf[size_t(i)]; g != groupNumber) {
                groupNumber = g;
                groupTextNumber = g >= 0 ? groups.trimmedNumber(g) : -1;
            }
            bool words = false;
            bool votedVod = false;
            if (groupNumber >= 0) {
                signed char &w = vodWords[size_t(groupNumber)];
                if (w < 0)
                    w = groupHasVodWords(*e.group) ? 1 : 0;
                words = w == 1;
                votedVod = votes[size_t(groupTextNumber)] > 0;
            }
            sure[size_t(i)] = groupClass(e, votedVod, words, [&] { return episodes.of(size_t(i), e.name) != nullptr; });
        }
    }

    // Pass 3: the records, each kind in entry order on a thread of its own, and the headers and
    // hosts of every entry on a fourth. Each writes only its own lists and parts of the index.
    // Follows an entry's group: its number, its trimmed text (empty: none) and that text's number.
    struct GroupOf {
        int number = -1;
        int textNumber = -1;
        QString text;
        void follow(int g, const GroupNumbers &groups) {
            if (g == number)
                return;
            number = g;
            textNumber = g >= 0 ? groups.trimmedNumber(g) : -1;
            text = g >= 0 ? groups.trimmed(g) : QString();
        }
    };
    // The provider's own id when the link reveals it, else one from the name and the group.
    const auto wantedId = [](const M3uClass &cls, const char *kind, const M3uEntry &e, const QString &groupText) -> qint64 {
        if (cls.xtreamId)
            return *cls.xtreamId;
        Fnv h;
        h.add(kind);
        h.addNormalized(e.name);
        h.unit(u'|');
        h.add(groupText);
        return h.id();
    };
    const auto headersAndHosts = [&] {
        QString lastHost;  // as written
        for (int i = 0; i < n; ++i) {
            const M3uEntry &e = entries[i];
            if (e.headers) {
                TextMap h;
                for (auto it = e.headers->constBegin(); it != e.headers->constEnd(); ++it)
                    h.insertOrAssign(it.key(), it.value());
                index.headers.insertOrAssign(e.url, std::move(h));
            }
            if (const QStringView host = spans[size_t(i)].host(e.url); !host.isEmpty()) {
                // The host of the entry before is in the set already.
                if (host != lastHost) {
                    lastHost = host.toString();
                    const QString lower = lastHost.toLower();
                    if (!hostSet.contains(lower)) {
                        hostSet.insert(lower);
                        index.hosts.append(lower);
                    }
                }
            }
        }
    };
    const auto seriesRecords = [&] {
        GroupOf group;
        size_t lastSeries = size_t(-1);  // the series of the last episode, its show and group
        QString lastShow, lastSeriesGroup;
        for (int i = 0; i < n; ++i) {
            if (sure[size_t(i)].kind() != M3uKind::episode)
                continue;
            const M3uEntry &e = entries[i];
            group.follow(groupOf[size_t(i)], groups);
            // Every episode was found by the class's own look at the name: nothing is added here.
            const M3uEpisodeRef *ref = episodes.found(size_t(i));
            const M3uEpisodeRef r = ref ? *ref : M3uEpisodeRef{1, 1, QString()};
            QString show = r.show;
            if (show.isEmpty())
                show = !group.text.isEmpty() ? group.text : e.name;
            // Episodes of one show mostly follow each other: the last series is checked first.
            size_t slot;
            if (lastSeries != size_t(-1) && show == lastShow && group.text == lastSeriesGroup) {
                slot = lastSeries;
            } else if (const QString key = normalizeForSearch(show) + u'|' + group.text;
                       seriesByKey.constFind(key) == seriesByKey.constEnd()) {
                const QStringList &cats = seriesCats.catsOf(group.textNumber, group.text);
                SeriesAcc acc;
                acc.key = key;
                acc.name = show;
                if (!cats.isEmpty())
                    acc.categoryId = cats.first();
                slot = seriesList.size();
                seriesList.push_back(std::move(acc));
                seriesByKey.insert(key, slot);
            } else {
                slot = seriesByKey.value(key);
            }
            lastSeries = slot;
            lastShow = show;
            lastSeriesGroup = group.text;
            SeriesAcc &acc = seriesList[slot];
            if (!acc.cover)
                acc.cover = e.logo;
            const M3uClass cls = sure[size_t(i)].get();
            acc.episodes.push_back(SeriesEpisode{i, r.season, r.episode, spans[size_t(i)].videoExtension, cls.xtreamId});
        }
    };
    const auto movieRecords = [&] {
        GroupOf group;
        for (int i = 0; i < n; ++i) {
            if (sure[size_t(i)].kind() != M3uKind::movie)
                continue;
            const M3uEntry &e = entries[i];
            group.follow(groupOf[size_t(i)], groups);
            const QStringList &cats = movieCats.catsOf(group.textNumber, group.text);
            if (const auto at = movieByLink.findOrAdd(e.url, linkHashes[size_t(i)], movieList.size())) {
                for (const QString &c : cats)
                    movieList[*at].cats.add(c, movieMerged);
                continue;
            }
            const qint64 id = claim(movieIds, wantedId(sure[size_t(i)].get(), "movie|", e, group.text), e.url);
            movieList.push_back(MovieRecord{id, CatRef::of(cats), i, spans[size_t(i)].videoExtension});
            index.movies.insertOrAssign(id, M3uVod{e.url, e.name, e.logo});
        }
    };
    const auto liveRecords = [&] {
        GroupOf group;
        qint64 counter = 0;
        OrderedMap<QString, QString> guideKeys;  // guideNameKey by name
        guideKeys.reserve(sureLive);
        QString lastKey;  // the key worked out last
        for (int i = 0; i < n; ++i) {
            if (sure[size_t(i)].kind() != M3uKind::live)
                continue;
            const M3uEntry &e = entries[i];
            group.follow(groupOf[size_t(i)], groups);
            const QStringList &cats = liveCats.catsOf(group.textNumber, group.text);
            if (const auto at = liveByLink.findOrAdd(e.url, linkHashes[size_t(i)], liveList.size())) {
                for (const QString &c : cats)
                    liveList[*at].cats.add(c, liveMerged);
                continue;
            }
            const qint64 id = claim(liveIds, wantedId(sure[size_t(i)].get(), "live|", e, group.text), e.url);
            ++counter;
            const QString *epg = e.tvgId ? &*e.tvgId : e.tvgName ? &*e.tvgName : &e.name;
            liveList.push_back(LiveRecord{channelNumber(e.channelNumber).value_or(counter), id, epg, CatRef::of(cats), i});
            index.live.insertOrAssign(id, e.url);
            if (e.tvgId) {
                const QString tvg = e.tvgId->trimmed().toLower();
                if (!tvg.isEmpty())
                    index.tvgIds.insertOrAssign(id, tvg);
            }
            // Channels of one name under several links or groups work out its key once.
            const QString &guideName = e.tvgName ? *e.tvgName : e.name;
            const auto [nameKey, fresh] = guideKeys.tryEmplace(guideName, QString());
            if (fresh) {
                // The variants of one channel (its names with quality tags) follow each other
                // and have one key: they share one copy of it.
                *nameKey = guideNameKey(guideName);
                if (*nameKey == lastKey)
                    *nameKey = lastKey;
                else
                    lastKey = *nameKey;
            }
            if (!nameKey->isEmpty())
                index.tvgNames.insertOrAssign(id, *nameKey);
            if (e.catchup && !e.catchup->isEmpty()) {
                TextMap c;
                for (auto it = e.catchup->constBegin(); it != e.catchup->constEnd(); ++it)
                    c.insertOrAssign(it.key(), it.value());
                index.catchup.insertOrAssign(id, std::move(c));
            }
        }
    };
    runJobs({liveRecords, headersAndHosts, seriesRecords, movieRecords});

    // What only the passes needed goes now, so the series below reuse its memory.
    std::vector<SureSlot>().swap(sure);
    std::vector<LinkSpans>().swap(spans);
    std::vector<quint64>().swap(linkHashes);
    std::vector<int>().swap(groupOf);
    liveByLink.clear();
    movieByLink.clear();
    liveIds = {};
    movieIds = {};
    episodes = EpisodeCache(0, 1);

    // The hosts of the guide links come after those of the entries.
    for (const QString &g : index.guideUrls) {
        parseLinkView(g, link);
        const QString host = link.host.toString().toLower();
        if (!host.isEmpty() && !hostSet.contains(host)) {
            hostSet.insert(host);
            index.hosts.append(host);
        }
    }
    const QString dir = outputFolder + u'/';
    // The series (on this thread, which reuses the memory freed above), the other lists and the
    // guide key are made at the same time: none touches what another writes. The index comes last.
    const auto guideKey = [&] {
        std::vector<const QString *> ids, names;
        ids.reserve(index.tvgIds.size());
        names.reserve(index.tvgNames.size());
        for (const auto &[id, v] : index.tvgIds)
            ids.push_back(&v);
        for (const auto &[id, v] : index.tvgNames)
            names.push_back(&v);
        index.guideKey = m3uGuideKey(std::move(ids), std::move(names));
    };
    const auto lists = [&] {
        // One buffer for every list: each is written whole and the memory serves the next.
        std::string out;
        auto write = [&](const QString &name) {
            writeWhole(dir + name, out);
            out.clear();
        };
        out.reserve((size_t(256) << 10) + 64 * 1024);
        liveCats.json(out);
        write(QStringLiteral("get_live_categories.json"));
        movieCats.json(out);
        write(QStringLiteral("get_vod_categories.json"));
        seriesCats.json(out);
        write(QStringLiteral("get_series_categories.json"));

        writeList(dir + QStringLiteral("get_live_streams.json"), out, liveList, [&](const LiveRecord &r) {
            const M3uEntry &e = entries[r.entry];
            out += "{\"num\":";
            appendInt(out, r.num);
            out += ",\"name\":";
            appendString(out, e.name);
            out += ",\"stream_id\":";
            appendInt(out, r.streamId);
            out += ",\"stream_icon\":";
            appendOptString(out, e.logo, "\"\"");
            out += ",\"epg_channel_id\":";
            appendString(out, *r.epgChannelId);
            r.cats.write(out);
            out += '}';
        });
        std::vector<LiveRecord>().swap(liveList);
        writeList(dir + QStringLiteral("get_vod_streams.json"), out, movieList, [&](const MovieRecord &r) {
            const M3uEntry &e = entries[r.entry];
            out += "{\"name\":";
            appendString(out, e.name);
            out += ",\"stream_id\":";
            appendInt(out, r.streamId);
            out += ",\"stream_icon\":";
            appendOptString(out, e.logo, "\"\"");
            r.cats.write(out);
            out += ",\"container_extension\":";
            appendString(out, videoExtensionText(r.extension));
            out += '}';
        });
        std::vector<MovieRecord>().swap(movieList);
    };
    const auto series = [&] {
        // Series, in order of creation.
        std::string seriesText;
        seriesText.reserve(seriesList.size() * 128 + 2);
        seriesText += '[';
        size_t episodeCount = 0;
        for (const SeriesAcc &acc : seriesList)
            episodeCount += acc.episodes.size();
        index.episodes.reserve(episodeCount);
        index.series.reserve(seriesList.size());
        // Each series' info is written straight as the compact JSON text the index keeps; seasons
        // in order of their first episode, each collected in its own text.
        std::vector<std::pair<int, std::string>> seasonTexts;
        std::string info;
        for (size_t s = 0; s < seriesList.size(); ++s) {
            const SeriesAcc &acc = seriesList[s];
            Fnv sh;
            sh.add("series|");
            sh.add(acc.key);
            const qint64 sid = claim(seriesIds, sh.id(), entries[acc.episodes.front().entry].url);
            size_t seasons = 0;
            for (const SeriesEpisode &ep : acc.episodes) {
                const M3uEntry &e = entries[ep.entry];
                // Built in one go: "<series id>_<season>_<episode>".
                char digits[80];
                char *end = std::to_chars(digits, digits + 24, sid).ptr;
                *end++ = '_';
                end = std::to_chars(end, end + 12, ep.season).ptr;
                *end++ = '_';
                end = std::to_chars(end, end + 12, ep.episode).ptr;
                // Every id given so far is a key of the episode links: each candidate is tried by
                // adding it, and the base is only made when the provider's id is taken.
                QString id;
                bool taken = true;
                if (ep.xtreamId) {
                    char own[24];
                    const char *ownEnd = std::to_chars(own, own + sizeof own, *ep.xtreamId).ptr;
                    id = QString::fromLatin1(own, qsizetype(ownEnd - own));
                    taken = !index.episodes.tryEmplace(id, QString(e.url)).second;
                }
                if (taken) {
                    const QString base = QString::fromLatin1(digits, qsizetype(end - digits));
                    id = base;
                    for (int counter = 2; !index.episodes.tryEmplace(id, QString(e.url)).second; ++counter)
                        id = base + u'_' + QString::number(counter);
                }
                size_t k = 0;
                while (k < seasons && seasonTexts[k].first != ep.season)
                    ++k;
                if (k == seasons) {
                    if (seasonTexts.size() == seasons)
                        seasonTexts.emplace_back();
                    seasonTexts[k].first = ep.season;
                    seasonTexts[k].second.clear();
                    ++seasons;
                }
                std::string &t = seasonTexts[k].second;
                t += t.empty() ? '[' : ',';
                t += "{\"id\":";
                appendJsonQuoted(t, id, JsonControls::LibraryDump);
                t += ",\"episode_num\":";
                appendInt(t, ep.episode);
                t += ",\"season\":";
                appendInt(t, ep.season);
                t += ",\"title\":";
                appendJsonQuoted(t, e.name, JsonControls::LibraryDump);
                t += ",\"container_extension\":";
                appendJsonQuoted(t, videoExtensionText(ep.extension), JsonControls::LibraryDump);
                if (e.logo) {
                    t += ",\"info\":{\"movie_image\":";
                    appendJsonQuoted(t, *e.logo, JsonControls::LibraryDump);
                    t += "}}";
                } else {
                    t += ",\"info\":{}}";
                }
            }
            info.clear();
            info += "{\"info\":{\"name\":";
            appendJsonQuoted(info, acc.name, JsonControls::LibraryDump);
            if (acc.cover) {
                info += ",\"cover\":";
                appendJsonQuoted(info, *acc.cover, JsonControls::LibraryDump);
            }
            info += "},\"episodes\":{";
            for (size_t k = 0; k < seasons; ++k) {
                if (k)
                    info += ',';
                info += '"';
                appendInt(info, seasonTexts[k].first);
                info += "\":";
                info += seasonTexts[k].second;
                info += ']';
            }
            info += "}}";
            index.series.insertOrAssign(sid, info);

            if (s)
                seriesText += ',';
            seriesText += "{\"series_id\":";
            appendInt(seriesText, sid);
            seriesText += ",\"name\":";
            appendString(seriesText, acc.name);
            seriesText += ",\"cover\":";
            appendString(seriesText, acc.cover.value_or(QString()));
            seriesText += ",\"category_id\":";
            appendOptString(seriesText, acc.categoryId);
            seriesText += '}';
        }
        seriesText += ']';
        // Each piece goes as soon as its file is out, so the index has the least memory held
        // beside it.
        std::vector<SeriesAcc>().swap(seriesList);
        seriesByKey = {};
        std::vector<std::pair<int, std::string>>().swap(seasonTexts);
        writeWhole(dir + QStringLiteral("get_series.json"), seriesText);
        std::string().swap(seriesText);
    };
    // The head of the index goes out beside the series and the lists, on a thread of its own
    // (it reads only the guide, live and movie links); its tail follows them.
    std::string indexText;
    ListWriter indexFile(dir + QStringLiteral("m3u_index.json"), indexText);
    const auto drainIndex = [&](std::string &t) { indexFile.drain(t); };
    runJobs({series, lists, [&] { index.appendJsonText(indexText, drainIndex, M3uIndex::JsonPiece::head); }, guideKey});
    runJobs({[&] {
                 index.appendJsonText(indexText, drainIndex, M3uIndex::JsonPiece::tail);
                 indexFile.finish();
             },
             [&] {
                 if (release)
                     release();
             }});
    return index;
}

}  // namespace

M3uIndex convertM3u(const M3uPlaylist &playlist, const QString &outputFolder) {
    return convertParts(std::span<const M3uPlaylist>(&playlist, 1), outputFolder, 0, {});
}

M3uIndex convertM3u(std::span<const M3uPlaylist> parts, const QString &outputFolder, size_t runLength) {
    return convertParts(parts, outputFolder, runLength, {});
}

M3uIndex convertM3uFileBlocking(const QString &path, const QString &outputFolder,
                                const std::function<void(int)> &progress) {
    // Two parts: the program keeps two arenas of the C heap, and the readers allocate for every
    // entry, so a third reader and more only wait on the arenas' locks (and take more time than
    // two do).
    std::vector<M3uPlaylist> parts = readM3uFileParts(path, progress, M3uOrigin::network, 2);
    if (progress) {
        qsizetype count = 0;
        for (const M3uPlaylist &p : parts)
            count += p.entries.size();
        progress(int(count));
    }
    // Half a million entries take a while to free: each part is freed on a thread of its own,
    // while the last of the index is written.
    return convertParts(parts, outputFolder, 0, [&parts] {
        std::vector<std::function<void()>> freeing;
        for (M3uPlaylist &part : parts)
            freeing.push_back([&part] { part = {}; });
        runJobs(freeing);
    });
}

QCoro::Task<M3uIndex> convertM3uFile(QString path, QString outputFolder, std::function<void(int)> progress) {
    co_return co_await runWorker([path, outputFolder, progress]() {
        return convertM3uFileBlocking(path, outputFolder, progress);
    });
}

}  // namespace vexo
