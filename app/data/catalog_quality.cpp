// parseQuality: quality tokens, modifiers and the grouping base of a live stream name.
#include "data/catalog_builder.h"

#include "core/text_helpers.h"

#include <QRegularExpression>

#include <QVarLengthArray>

#include <array>

namespace vexo {

namespace {

constexpr auto kCi = QRegularExpression::CaseInsensitiveOption;

struct QualityRow {
    QRegularExpression re;
    const char *label;
    qint64 rank;
};

// Only ASCII letters and digits count as part of a word, so HD is found in "(HD)" and "HD_2" but
// not in "HDR" or "FHD". Group 1 holds the token itself, which parseQualityByPatterns reads as
// captured(1).
QRegularExpression bounded(const QString &alternatives) {
    return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])(") + alternatives + QStringLiteral(")(?![A-Za-z0-9])"),
                              kCi);
}

// Best quality first, since the first matching row sets label and rank. FHD has to stay above HD:
// the HD row would otherwise take the second word of "FULL HD" and leave "FULL" in the name.
// kAsciiRows and rowLabel repeat the order, ranks and labels, so they have to change together.
const std::array<QualityRow, 7> &qualityRows() {
    static const std::array<QualityRow, 7> rows = {{
        {bounded(QString::fromUtf8("4K|UHD|2160P|\u1D41\u1D34\u1D30|\u2074\u1D37")), "4K", 2160},
        {bounded(QString::fromUtf8("FHD|FULL\\s?HD|1080[PI]|\u1DA0\u1D34\u1D30")), "FHD", 1080},
        {bounded(QString::fromUtf8("HD|720P|\u1D34\u1D30")), "HD", 720},
        {bounded(QStringLiteral("576P")), "SD", 576},
        {bounded(QString::fromUtf8("SD|480P|\u02E2\u1D30")), "SD", 480},
        {bounded(QStringLiteral("360P")), "360p", 360},
        {bounded(QStringLiteral("LQ")), "LQ", 300},
    }};
    return rows;
}

// All rows at once: when this finds nothing, no row can match (nothing is replaced).
const QRegularExpression &anyQuality() {
    // Each alternative of qualityRows has to be listed here too, because parseQualityByPatterns
    // skips the rows altogether when this pattern finds nothing.
    static const QRegularExpression re = bounded(QString::fromUtf8(
        "4K|UHD|2160P|\u1D41\u1D34\u1D30|\u2074\u1D37|FHD|FULL\\s?HD|1080[PI]|\u1DA0\u1D34\u1D30|HD|720P|"
        "\u1D34\u1D30|576P|SD|480P|\u02E2\u1D30|360P|LQ"));
    return re;
}

const QRegularExpression &modifierPattern() {
    static const QRegularExpression re = bounded(QString::fromUtf8(
        "HEVC|H\\.?265|H\\.?264|RAW|\u02B3\u1D43\u02B7|\u1D3F\u1D2C\u1D42|50\\s?FPS|60\\s?FPS|25\\s?FPS|HDR|YEDEK|"
        "BACKUP"));
    return re;
}

const QRegularExpression &rawPattern() {
    static const QRegularExpression re(QString::fromUtf8("^(?:RAW|\u02B3\u1D43\u02B7|\u1D3F\u1D2C\u1D42)$"), kCi);
    return re;
}

QString modifierText(const QString &match) {
    // The raised-letter spellings of RAW have to be caught before the upper-casing below, which
    // does not turn them into ASCII letters.
    if (rawPattern().match(match).hasMatch())
        return QStringLiteral("RAW");
    // Brings the spellings of one modifier to one text so that duplicates can be found: "h.265"
    // becomes "H265" and then "HEVC", "50 fps" becomes "50FPS".
    QString m = match.toUpper();
    m.remove(QLatin1Char(' '));
    m.remove(QLatin1Char('.'));
    // \s? of the pattern may have matched other white space.
    m = m.simplified().remove(QLatin1Char(' '));
    if (m == QLatin1String("H265"))
        m = QStringLiteral("HEVC");
    return m;
}

bool hasAnyOf(const QString &s, QLatin1String chars) {
    for (QChar c : s) {
        // The range test has to come first: narrowing to char keeps only the low byte, so U+015B
        // would become 0x5B and pass for '['.
        if (c.unicode() < 128 && chars.contains(QLatin1Char(char(c.unicode()))))
            return true;
    }
    return false;
}

// \s of the ECMAScript dialect: Unicode white space plus the BOM.
inline bool isEcmaSpace(char32_t c) { return c == 0xFEFF || QChar::isSpace(c); }

// Decoration that may surround a name: symbols such as emoji, combining marks (the emoji variation
// selector U+FE0F is one) and white space. baseOf strips these at the two ends only.
inline bool isEdgeStrip(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Symbol_Other:
    case QChar::Symbol_Modifier:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return isEcmaSpace(c);
    }
}

// What survives inside a base. ':' and '+' are kept so that "demo" and "demo+" stay two groups.
// Symbol_Other is kept although isEdgeStrip takes it off the ends, so a symbol between words still
// tells names apart.
inline bool isBaseKeep(char32_t c) {
    if (c == U':' || c == U'+')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// The grouping base from the folded display name.
QString baseOf(const QString &folded) {
    const std::u32string cps = folded.toStdU32String();
    size_t from = 0, to = cps.size();
    while (from < to && isEdgeStrip(cps[from]))
        ++from;
    while (to > from && isEdgeStrip(cps[to - 1]))
        --to;
    std::u32string out;
    out.reserve(to - from);
    bool inGap = false;
    for (size_t k = from; k < to; ++k) {
        const char32_t c = cps[k];
        if (isBaseKeep(c)) {
            out.push_back(c);
            inGap = false;
        } else if (!inGap) {
            out.push_back(U' ');
            inGap = true;
        }
    }
    // Collapse and trim: only single spaces remain between kept runs, so trim the ends.
    size_t b = 0, e = out.size();
    while (b < e && out[b] == U' ')
        ++b;
    while (e > b && out[e - 1] == U' ')
        --e;
    QString base = QString::fromUcs4(out.data() + b, qsizetype(e - b));
    // Needs lower-case input. The space in the test keeps a name that is just "tv" from becoming
    // empty. Only one " tv" goes, so "demo tv" and "demo" share the base "demo".
    if (base.endsWith(QLatin1String(" tv")))
        base.chop(3);
    return base;
}

}  // namespace

// The general path, for names with a character outside printable ASCII; parseQuality does the same
// steps by hand for the others. Each step works on the result of the one before. "Demo 1 FHD HEVC"
// loses FHD (1080), then HEVC, and ends as display name "Demo 1", label "FHD HEVC", rank 1081 and
// base "demo 1".
QualityInfo parseQualityByPatterns(const QString &name) {
    QualityInfo q;
    QString work = name;
    bool found = false;
    if (anyQuality().match(work).hasMatch()) {
        for (const QualityRow &row : qualityRows()) {
            if (!row.re.match(work).hasMatch())
                continue;
            // The loop goes on after the first hit so that weaker tokens leave the name as well:
            // "Demo 4K HD" is labelled 4K with rank 2160 and shown as "Demo".
            work.replace(row.re, QStringLiteral(" "));
            if (!found) {
                q.label = QLatin1String(row.label);
                q.rank = row.rank;
                found = true;
            }
        }
    }

    QStringList modifiers;
    bool anyModifier = false;
    for (auto it = modifierPattern().globalMatch(work); it.hasNext();) {
        const QString m = modifierText(it.next().captured(1));
        anyModifier = true;
        if (!modifiers.contains(m))
            modifiers.append(m);
    }

    QString display = work;
    if (anyModifier)
        display.replace(modifierPattern(), QStringLiteral(" "));
    if (hasAnyOf(display, QLatin1String("[("))) {
        static const QRegularExpression bitrate(QStringLiteral("[\\[(]\\s*\\d+\\s*(KB|KBPS|MB|MBPS)\\s*[\\])]"), kCi);
        display.replace(bitrate, QStringLiteral(" "));
    }
    // Has to follow the removal of tokens and bitrate, which is what empties the brackets: "Demo
    // (HD)" is "Demo ( )" by now.
    if (hasAnyOf(display, QLatin1String("[({"))) {
        static const QRegularExpression emptyBrackets(QStringLiteral("[\\(\\[\\{]\\s*[\\)\\]\\}]"));
        display.replace(emptyBrackets, QStringLiteral(" "));
    }
    {
        // A trailing "|", "/" or "-" separator with the white space around it.
        qsizetype end = display.size();
        while (end > 0 && isEcmaSpace(display.at(end - 1).unicode()))
            --end;
        // A separator is left over when the token behind it was removed, as in "Demo | HD". Just
        // one is cut; a name that ends in two keeps the first.
        if (end > 0) {
            const QChar last = display.at(end - 1);
            if (last == u'|' || last == u'/' || last == u'-') {
                qsizetype cut = end - 1;
                while (cut > 0 && isEcmaSpace(display.at(cut - 1).unicode()))
                    --cut;
                display.truncate(cut);
            }
        }
    }
    display = display.simplified();
    // A name made of tokens alone, such as "HD", would end up blank, so it keeps its own text as
    // display name and hence as source of the base.
    if (display.isEmpty())
        display = name.trimmed();
    q.displayName = display;

    // Without a quality token, RAW moves from the modifiers to the label. Its 1090 lies above FHD
    // with modifiers (1081) and below 4K (2160); the default 600 lies between SD (576) and HD
    // (720).
    if (!found) {
        if (modifiers.removeAll(QStringLiteral("RAW")) > 0) {
            q.label = QStringLiteral("RAW");
            q.rank = 1090;
        } else {
            q.label = QStringLiteral("Standart");
            q.rank = 600;
        }
    }
    if (!modifiers.isEmpty()) {
        q.label += QLatin1Char(' ') + modifiers.join(QLatin1Char(' '));
        // One point in total, however many modifiers there are: the variant beats the plain one of
        // its level but does not reach the next level.
        q.rank += 1;
    }
    q.base = baseOf(normalizeForSearch(q.displayName));
    return q;
}

namespace {

// The same rows and modifiers as the patterns above, for names of printable ASCII only, scanned by
// hand: the regular expressions dominate the catalog build. Alternatives are upper case; '~' is an
// optional white-space character, '*' an optional dot, '#' is P or I.
using Buf = QVarLengthArray<char, 256>;

inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Matches the rest of the pattern at `j` by backtracking: an optional character is first taken,
// then skipped. For "FULL~HD" on "FULL HD", '~' takes the space at 4 and `end` becomes 7; on
// "FULLHD" it is skipped and `end` is 6. `end` is written only when the whole pattern matches.
bool matchTail(const char *s, qsizetype n, qsizetype j, const char *p, qsizetype &end) {
    switch (*p) {
    case '\0':
        // The closing word boundary, the same as in bounded(): HD must not match the start of HDR,
        // which is left for the modifiers.
        if (j < n && isAsciiAlnum(s[j]))
            return false;
        end = j;
        return true;
    case '~':
        if (j < n && isAsciiSpace(s[j]) && matchTail(s, n, j + 1, p + 1, end))
            return true;
        return matchTail(s, n, j, p + 1, end);
    case '*':
        if (j < n && s[j] == '.' && matchTail(s, n, j + 1, p + 1, end))
            return true;
        return matchTail(s, n, j, p + 1, end);
    case '#':
        return j < n && (upper(s[j]) == 'P' || upper(s[j]) == 'I') && matchTail(s, n, j + 1, p + 1, end);
    default:
        return j < n && upper(s[j]) == *p && matchTail(s, n, j + 1, p + 1, end);
    }
}

// `count` is needed because the unused slots of `alts` hold null pointers; loops have to stop
// there.
struct AsciiAlternatives {
    std::array<const char *, 10> alts;
    int count;
};

// The first alternative matching at i (with the word boundary before it); -1 when none.
int matchAt(const char *s, qsizetype n, qsizetype i, const AsciiAlternatives &a, qsizetype &end) {
    if (i > 0 && isAsciiAlnum(s[i - 1]))
        return -1;
    const char c = upper(s[i]);
    for (int k = 0; k < a.count; ++k) {
        // The first character is compared literally, here and in mayMatch, so an alternative must
        // not begin with '~', '*' or '#'. The index returned later selects the modifier text.
        if (a.alts[size_t(k)][0] == c && matchTail(s, n, i + 1, a.alts[size_t(k)] + 1, end))
            return k;
    }
    return -1;
}

// Replaces every match with one space, writing src to dst; calls onMatch(alternative) per match.
// Returns the number of matches; dst is left untouched when there are none.
template <typename F>
int replaceAll(const Buf &src, Buf &dst, const AsciiAlternatives &a, F &&onMatch) {
    const char *s = src.constData();
    const qsizetype n = src.size();
    int matches = 0;
    qsizetype copied = 0;
    // `copied` marks the end of the source already dealt with. For "A HD B" the match runs from 2
    // to 4: "A ", a space and finally " B" are written. Boundaries are tested in `src`, so it must
    // not be the same buffer as `dst`.
    for (qsizetype i = 0; i < n;) {
        qsizetype end = 0;
        const int k = matchAt(s, n, i, a, end);
        if (k < 0) {
            ++i;
            continue;
        }
        if (matches++ == 0)
            dst.clear();
        onMatch(k);
        dst.append(s + copied, i - copied);
        dst.append(' ');
        i = copied = end;
    }
    if (matches > 0)
        dst.append(s + copied, n - copied);
    return matches;
}

struct AsciiRow {
    AsciiAlternatives alts;
    qint64 rank;
};

// Has to agree with qualityRows row by row, and rowLabel goes by the same index; otherwise a
// name's rank could change with a single non-ASCII letter in it.
constexpr std::array<AsciiRow, 7> kAsciiRows = {{
    {{{"4K", "UHD", "2160P"}, 3}, 2160},
    {{{"FHD", "FULL~HD", "1080#"}, 3}, 1080},
    {{{"HD", "720P"}, 2}, 720},
    {{{"576P"}, 1}, 576},
    {{{"SD", "480P"}, 2}, 480},
    {{{"360P"}, 1}, 360},
    {{{"LQ"}, 1}, 300},
}};

QString rowLabel(size_t row) {
    switch (row) {
    case 0: return QStringLiteral("4K");
    case 1: return QStringLiteral("FHD");
    case 2: return QStringLiteral("HD");
    case 3:
    case 4: return QStringLiteral("SD");
    case 5: return QStringLiteral("360p");
    default: return QStringLiteral("LQ");
    }
}

// The position of an entry is its index in kModifierText, whose values in turn index
// kModifierTexts. Reordering one list means adjusting the others, and kRawText with them.
constexpr AsciiAlternatives kAsciiModifiers = {
    {"HEVC", "H*265", "H*264", "RAW", "50~FPS", "60~FPS", "25~FPS", "HDR", "YEDEK", "BACKUP"}, 10};

// modifierText of each alternative; H.265 reads as HEVC.
constexpr std::array<int, 10> kModifierText = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<const char *, 9> kModifierTexts = {"HEVC", "H264", "RAW", "50FPS", "60FPS",
                                                        "25FPS", "HDR", "YEDEK", "BACKUP"};
constexpr int kRawText = 2;

// [\[(]\s*\d+\s*(KB|KBPS|MB|MBPS)\s*[\])] at i, case-insensitive; end past the closing bracket.
bool bitrateAt(const char *s, qsizetype n, qsizetype i, qsizetype &end) {
    if (s[i] != '[' && s[i] != '(')
        return false;
    qsizetype j = i + 1;
    while (j < n && isAsciiSpace(s[j]))
        ++j;
    const qsizetype digits = j;
    while (j < n && s[j] >= '0' && s[j] <= '9')
        ++j;
    if (j == digits)
        return false;
    while (j < n && isAsciiSpace(s[j]))
        ++j;
    // A shorter unit that fits but is not followed by a bracket leads on to the next: in "(8
    // MBPS)" MB stops at 5 before 'P', then MBPS reaches ')' at 7 and `end` is 8.
    for (const char *unit : {"KB", "KBPS", "MB", "MBPS"}) {
        qsizetype k = j;
        const char *u = unit;
        while (*u && k < n && upper(s[k]) == *u) {
            ++k;
            ++u;
        }
        if (*u)
            continue;
        while (k < n && isAsciiSpace(s[k]))
            ++k;
        if (k < n && (s[k] == ']' || s[k] == ')')) {
            end = k + 1;
            return true;
        }
    }
    return false;
}

// [\(\[\{]\s*[\)\]\}] at i.
bool emptyBracketsAt(const char *s, qsizetype n, qsizetype i, qsizetype &end) {
    if (s[i] != '(' && s[i] != '[' && s[i] != '{')
        return false;
    qsizetype j = i + 1;
    while (j < n && isAsciiSpace(s[j]))
        ++j;
    if (j < n && (s[j] == ')' || s[j] == ']' || s[j] == '}')) {
        end = j + 1;
        return true;
    }
    return false;
}

// The copying scheme of replaceAll for matchers without alternatives. `at` has to set `end` past
// `i` when it returns true, or the loop would not advance.
template <typename At>
bool replaceEach(const Buf &src, Buf &dst, At &&at) {
    const char *s = src.constData();
    const qsizetype n = src.size();
    bool any = false;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n;) {
        qsizetype end = 0;
        if (!at(s, n, i, end)) {
            ++i;
            continue;
        }
        if (!any)
            dst.clear();
        any = true;
        dst.append(s + copied, i - copied);
        dst.append(' ');
        i = copied = end;
    }
    if (any)
        dst.append(s + copied, n - copied);
    return any;
}

bool hasBracket(const Buf &s, bool curly) {
    for (char c : s) {
        if (c == '[' || c == '(' || (curly && c == '{'))
            return true;
    }
    return false;
}

// The upper-cased first letters of the words of a name. Every match starts a word and replacing
// a match creates no new word start, so a set of alternatives none of whose first letters is here
// cannot match, before or after any replacement.
using WordStarts = std::array<bool, 128>;

WordStarts wordStarts(const Buf &s) {
    WordStarts starts{};
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isAsciiAlnum(s[i]) && (i == 0 || !isAsciiAlnum(s[i - 1])))
            starts[size_t(upper(s[i]))] = true;
    }
    return starts;
}

bool mayMatch(const AsciiAlternatives &a, const WordStarts &starts) {
    for (int k = 0; k < a.count; ++k) {
        if (starts[size_t(a.alts[size_t(k)][0])])
            return true;
    }
    return false;
}

// QString::simplified of ASCII text: white-space runs become one space, the ends are trimmed.
void simplify(const Buf &src, Buf &dst) {
    dst.clear();
    // The space is written only when the next word begins, so a trailing gap never reaches `dst`;
    // a leading one is dropped because `dst` is still empty.
    bool gap = false;
    for (char c : src) {
        if (isAsciiSpace(c)) {
            gap = true;
            continue;
        }
        if (gap && !dst.isEmpty())
            dst.append(' ');
        gap = false;
        dst.append(c);
    }
}

bool isPrintableAscii(const QString &s) {
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

QualityInfo parseQuality(const QString &name) {
    // Past this test each character fits a char unchanged, which the copy into `bufA` and the
    // hand-written scan rely on. An empty name passes; one with a tab takes the pattern path.
    if (!isPrintableAscii(name))
        return parseQualityByPatterns(name);

    QualityInfo q;
    // Each step reads *a and writes *b; the pointers swap when the step changed something.
    Buf bufA, bufB;
    Buf *a = &bufA, *b = &bufB;
    a->resize(name.size());
    for (qsizetype i = 0; i < name.size(); ++i)
        (*a)[i] = char(name.at(i).unicode());

    const WordStarts starts = wordStarts(*a);
    bool found = false;
    for (size_t r = 0; r < kAsciiRows.size(); ++r) {
        // replaceAll leaves *b alone when nothing matched, so the swap may happen only after a
        // hit; otherwise *a would point to stale or empty text.
        if (!mayMatch(kAsciiRows[r].alts, starts) || replaceAll(*a, *b, kAsciiRows[r].alts, [](int) {}) == 0)
            continue;
        std::swap(a, b);
        if (!found) {
            q.label = rowLabel(r);
            q.rank = kAsciiRows[r].rank;
            found = true;
        }
    }

    // Modifier texts in first-seen order, each once.
    std::array<int, 9> modifiers{};
    // Nine slots suffice: kModifierText yields 0 to 8 and the lambda below admits each value once.
    int modifierCount = 0;
    if (mayMatch(kAsciiModifiers, starts) && replaceAll(*a, *b, kAsciiModifiers, [&](int k) {
            const int t = kModifierText[size_t(k)];
            for (int m = 0; m < modifierCount; ++m) {
                if (modifiers[size_t(m)] == t)
                    return;
            }
            modifiers[size_t(modifierCount++)] = t;
        }) > 0)
        std::swap(a, b);

    if (hasBracket(*a, false) && replaceEach(*a, *b, bitrateAt))
        std::swap(a, b);
    if (hasBracket(*a, true) && replaceEach(*a, *b, emptyBracketsAt))
        std::swap(a, b);
    {
        Buf &d = *a;
        qsizetype end = d.size();
        while (end > 0 && isAsciiSpace(d[end - 1]))
            --end;
        if (end > 0) {
            const char last = d[end - 1];
            if (last == '|' || last == '/' || last == '-') {
                qsizetype cut = end - 1;
                while (cut > 0 && isAsciiSpace(d[cut - 1]))
                    --cut;
                d.resize(cut);
            }
        }
    }
    // The one step without a swap: the finished text is in *b from here on.
    simplify(*a, *b);
    if (b->isEmpty())
        q.displayName = name.trimmed();
    else
        q.displayName = QString::fromLatin1(b->constData(), b->size());

    if (!found) {
        bool raw = false;
        for (int m = 0; m < modifierCount; ++m) {
            if (modifiers[size_t(m)] == kRawText) {
                raw = true;
                // Closes the gap RAW leaves: HEVC, RAW, HDR is {0, 2, 6} and becomes {0, 6},
                // giving "RAW HEVC HDR" with rank 1091.
                std::copy(modifiers.begin() + m + 1, modifiers.begin() + modifierCount, modifiers.begin() + m);
                --modifierCount;
                break;
            }
        }
        q.label = raw ? QStringLiteral("RAW") : QStringLiteral("Standart");
        q.rank = raw ? 1090 : 600;
    }
    if (modifierCount > 0) {
        QString label = q.label;
        label.reserve(label.size() + 7 * modifierCount);
        for (int m = 0; m < modifierCount; ++m) {
            label += QLatin1Char(' ');
            label += QLatin1String(kModifierTexts[size_t(modifiers[size_t(m)])]);
        }
        q.label = label;
        q.rank += 1;
    }

    // The grouping base: lower case; runs of anything but letters, digits, ':' and '+' become one
    // space; the ends trimmed; a trailing " tv" dropped.
    const QString &display = q.displayName;
    Buf base;
    bool gap = false;
    for (QChar qc : display) {
        const char c = char(qc.unicode());
        if (isAsciiAlnum(c) || c == ':' || c == '+') {
            if (gap && !base.isEmpty())
                base.append(' ');
            gap = false;
            base.append(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
        } else {
            gap = true;
        }
    }
    qsizetype baseSize = base.size();
    // `base` never begins with a space, so cutting " tv" leaves at least one character. "Demo TV
    // (HD)" has become "demo tv", size 7, and is cut to "demo".
    if (baseSize >= 3 && base[baseSize - 3] == ' ' && base[baseSize - 2] == 't' && base[baseSize - 1] == 'v')
        baseSize -= 3;
    q.base = QString::fromLatin1(base.constData(), baseSize);
    return q;
}

}  // namespace vexo
