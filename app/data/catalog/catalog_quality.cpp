// parseQuality: quality tokens, modifiers and the grouping base of a live stream name.
#include "data/catalog/catalog_builder.h"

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

// A pattern whose \s (all outside character classes) stands for any name white space.
QString spaced(const QString &pattern) {
    QString p = pattern;
    return p.replace(QLatin1String("\\s"), QLatin1Char('[') + QLatin1String(kNameSpaceClass) + QLatin1Char(']'));
}

QRegularExpression bounded(const QString &alternatives) {
    return QRegularExpression(
        QStringLiteral("(?<![A-Za-z0-9])(") + spaced(alternatives) + QStringLiteral(")(?![A-Za-z0-9])"), kCi);
}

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
    if (rawPattern().match(match).hasMatch())
        return QStringLiteral("RAW");
    QString m = match.toUpper();
    m.remove(QLatin1Char('.'));
    // The pattern's \s? may have matched any name white space.
    m.removeIf([](QChar c) { return isNameSpace(c.unicode()); });
    if (m == QLatin1String("H265"))
        m = QStringLiteral("HEVC");
    return m;
}

bool hasAnyOf(const QString &s, QLatin1String chars) {
    for (QChar c : s) {
        if (c.unicode() < 128 && chars.contains(QLatin1Char(char(c.unicode()))))
            return true;
    }
    return false;
}

inline bool isEdgeStrip(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Symbol_Other:
    case QChar::Symbol_Modifier:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return isNameSpace(c);
    }
}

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
    if (base.endsWith(QLatin1String(" tv")))
        base.chop(3);
    return base;
}

}  // namespace

QualityInfo parseQualityByPatterns(const QString &name) {
    QualityInfo q;
    QString work = name;
    bool found = false;
    if (anyQuality().match(work).hasMatch()) {
        for (const QualityRow &row : qualityRows()) {
            if (!row.re.match(work).hasMatch())
                continue;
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
        static const QRegularExpression bitrate(spaced(QStringLiteral("[\\[(]\\s*\\d+\\s*(KB|KBPS|MB|MBPS)\\s*[\\])]")), kCi);
        display.replace(bitrate, QStringLiteral(" "));
    }
    if (hasAnyOf(display, QLatin1String("[({"))) {
        static const QRegularExpression emptyBrackets(spaced(QStringLiteral("[\\(\\[\\{]\\s*[\\)\\]\\}]")));
        display.replace(emptyBrackets, QStringLiteral(" "));
    }
    {
        // A trailing "|", "/" or "-" separator with the white space around it.
        qsizetype end = display.size();
        while (end > 0 && isNameSpace(display.at(end - 1).unicode()))
            --end;
        if (end > 0) {
            const QChar last = display.at(end - 1);
            if (last == u'|' || last == u'/' || last == u'-') {
                qsizetype cut = end - 1;
                while (cut > 0 && isNameSpace(display.at(cut - 1).unicode()))
                    --cut;
                display.truncate(cut);
            }
        }
    }
    display = display.simplified();
    if (display.isEmpty())
        display = name.trimmed();
    q.displayName = display;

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
        q.rank += 1;
    }
    q.base = baseOf(normalizeForSearch(q.displayName));
    return q;
}

namespace {

// The same rows and modifiers as the patterns above, scanned by hand in one pass: the regular
// expressions dominate the catalog build. Every match is bounded by characters that are no ASCII
// letter or digit, so an ASCII token is a whole word (a run of ASCII letters and digits) or, for
// "FULL HD", "H.265" and "50 FPS", two words with their one separator. Replacing a match by a space
// never changes what a word is, so all rows can be found in one pass; only the first row found
// (in row order, not position) names the quality. The superscript tokens are matched where their
// neighbours in the name are no ASCII letter or digit. White space outside ASCII is read as a
// space: the patterns' \s, the separator trim and simplified() all take it as one (U+FEFF, which
// simplified() keeps, is left to the patterns). Other characters outside ASCII are copied when
// they cannot touch a match (passesThrough), and the base is then built the long way; ASCII
// control characters, and characters that could touch a match, send the name to the patterns.

// ASCII classes: a letter or digit; kept in the base (letters, digits, ':' and '+'); a bracket that
// may open a bitrate or empty pair.
constexpr quint8 kAlnum = 1, kKeep = 2, kBracket = 4;

constexpr std::array<quint8, 128> kAsciiClass = [] {
    std::array<quint8, 128> t{};
    for (int c = 0; c < 128; ++c) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            t[size_t(c)] = kAlnum | kKeep;
    }
    t[':'] = t['+'] = kKeep;
    t['('] = t['['] = t['{'] = kBracket;
    return t;
}();

inline bool isAlnum(char16_t c) { return c < 128 && (kAsciiClass[c] & kAlnum); }
inline char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// What a word is: a row or modifier token, a word that may start a two-word token, or plain.
constexpr int kPlain = 0;
constexpr int kFull = 1;   // FULL, then " HD"
constexpr int kH = 2;      // H, then ".265" or ".264"
constexpr int kFps50 = 3;  // 50, then " FPS"
constexpr int kFps60 = 4;
constexpr int kFps25 = 5;
constexpr int kRow = 16;       // + row
constexpr int kModifier = 32;  // + modifier text

// The modifier texts, in the order of the pattern's alternatives.
constexpr int kHevc = 0, kH264 = 1, kRaw = 2, k50Fps = 3, k60Fps = 4, k25Fps = 5, kHdr = 6, kYedek = 7,
              kBackup = 8, kModifierTexts = 9;
constexpr std::array<const char *, kModifierTexts> kModifierText = {"HEVC", "H264", "RAW", "50FPS", "60FPS",
                                                                    "25FPS", "HDR", "YEDEK", "BACKUP"};

constexpr int kRows = 7;
constexpr std::array<qint64, kRows> kRowRank = {2160, 1080, 720, 576, 480, 360, 300};

// The labels before modifiers: the rows' ("SD" twice), then "Standart" and "RAW".
constexpr int kStandart = kRows, kRawLabel = kRows + 1, kBaseLabels = kRows + 2;
constexpr std::array<const char *, kBaseLabels> kBaseLabel = {"4K", "FHD", "HD", "SD", "SD", "360p", "LQ",
                                                              "Standart", "RAW"};

// Every label with at most one modifier, in static storage: channels share it, and copies of a
// QString over raw data count no references.
struct LabelText {
    std::array<char16_t, 16> text{};
    qsizetype size = 0;

    constexpr void append(const char *s) {
        while (*s)
            text[size_t(size++)] = char16_t(*s++);
    }
};

constexpr auto kLabels = [] {
    std::array<std::array<LabelText, kModifierTexts + 1>, kBaseLabels> t{};  // [label][1 + modifier or 0]
    for (size_t l = 0; l < kBaseLabels; ++l) {
        for (size_t m = 0; m <= kModifierTexts; ++m) {
            t[l][m].append(kBaseLabel[l]);
            if (m > 0) {
                t[l][m].append(" ");
                t[l][m].append(kModifierText[m - 1]);
            }
        }
    }
    return t;
}();

QString labelText(int label, int modifier) {
    const LabelText &t = kLabels[size_t(label)][size_t(modifier + 1)];
    return QString::fromRawData(reinterpret_cast<const QChar *>(t.text.data()), t.size);
}

// Letters and digits in lower case, eight bits each (an ASCII letter or digit ORed with 0x20 is
// its lower case: digits have that bit already).
constexpr quint64 pack(const char *t) {
    quint64 k = 0;
    while (*t)
        k = (k << 8) | quint8(*t++ | 0x20);
    return k;
}

// The kind of a word of n ASCII letters and digits, packed into key (its last eight characters).
int classifyWord(quint64 key, qsizetype n) {
    if (n > 6)
        return kPlain;
    switch (key) {
    case pack("H"): return kH;
    case pack("4K"):
    case pack("UHD"):
    case pack("2160P"): return kRow + 0;
    case pack("FHD"):
    case pack("FULLHD"):
    case pack("1080P"):
    case pack("1080I"): return kRow + 1;
    case pack("HD"):
    case pack("720P"): return kRow + 2;
    case pack("576P"): return kRow + 3;
    case pack("SD"):
    case pack("480P"): return kRow + 4;
    case pack("360P"): return kRow + 5;
    case pack("LQ"): return kRow + 6;
    case pack("HEVC"):
    case pack("H265"): return kModifier + kHevc;
    case pack("H264"): return kModifier + kH264;
    case pack("RAW"): return kModifier + kRaw;
    case pack("50FPS"): return kModifier + k50Fps;
    case pack("60FPS"): return kModifier + k60Fps;
    case pack("25FPS"): return kModifier + k25Fps;
    case pack("HDR"): return kModifier + kHdr;
    case pack("YEDEK"): return kModifier + kYedek;
    case pack("BACKUP"): return kModifier + kBackup;
    case pack("FULL"): return kFull;
    case pack("50"): return kFps50;
    case pack("60"): return kFps60;
    case pack("25"): return kFps25;
    default: return kPlain;
    }
}

// Whether s[i, n) starts with the upper-case ASCII word w that ends there (no letter or digit after).
bool wordAt(const char16_t *s, qsizetype n, qsizetype i, const char *w) {
    for (; *w; ++w, ++i) {
        if (i >= n || upperAscii(s[i]) != char16_t(*w))
            return false;
    }
    return i == n || !isAlnum(s[i]);
}

// White space outside ASCII that simplified() collapses like a space: QChar::isSpace, which is
// isNameSpace but for U+FEFF (simplified() keeps that one, so it goes to the patterns).
inline bool isWideSpace(char16_t c) { return c >= 0x80 && c != 0xFEFF && QChar::isSpace(c); }
// The one separator of "FULL HD" and "50 FPS": the patterns' \s, bar ASCII control characters,
// which never reach the scanner.
inline bool isSpaceUnit(char16_t c) { return c == u' ' || isWideSpace(c); }

// The kind of the two-word token that the word ending at j starts, with end past it; kPlain (end
// untouched) if none.
int secondWord(const char16_t *s, qsizetype n, qsizetype j, int kind, qsizetype &end) {
    if (j >= n)
        return kPlain;
    switch (kind) {
    case kFull:
        if (isSpaceUnit(s[j]) && wordAt(s, n, j + 1, "HD")) {
            end = j + 3;
            return kRow + 1;
        }
        return kPlain;
    case kH:
        if (s[j] != u'.')
            return kPlain;
        if (wordAt(s, n, j + 1, "265")) {
            end = j + 4;
            return kModifier + kHevc;
        }
        if (wordAt(s, n, j + 1, "264")) {
            end = j + 4;
            return kModifier + kH264;
        }
        return kPlain;
    default:
        if (isSpaceUnit(s[j]) && wordAt(s, n, j + 1, "FPS")) {
            end = j + 4;
            return kModifier + (kind == kFps50 ? k50Fps : kind == kFps60 ? k60Fps : k25Fps);
        }
        return kPlain;
    }
}

// The superscript token at s[i] (not yet checked for its neighbours), with end past it; kPlain if none.
int superscriptAt(const char16_t *s, qsizetype n, qsizetype i, qsizetype &end) {
    const auto next = [&](qsizetype k, char16_t c) { return i + k < n && s[i + k] == c; };
    switch (s[i]) {
    case 0x1D41:  // UHD
        end = i + 3;
        return next(1, 0x1D34) && next(2, 0x1D30) ? kRow + 0 : kPlain;
    case 0x2074:  // 4K
        end = i + 2;
        return next(1, 0x1D37) ? kRow + 0 : kPlain;
    case 0x1DA0:  // FHD
        end = i + 3;
        return next(1, 0x1D34) && next(2, 0x1D30) ? kRow + 1 : kPlain;
    case 0x1D34:  // HD
        end = i + 2;
        return next(1, 0x1D30) ? kRow + 2 : kPlain;
    case 0x02E2:  // SD
        end = i + 2;
        return next(1, 0x1D30) ? kRow + 4 : kPlain;
    case 0x02B3:  // raw
        end = i + 3;
        return next(1, 0x1D43) && next(2, 0x02B7) ? kModifier + kRaw : kPlain;
    case 0x1D3F:  // RAW
        end = i + 3;
        return next(1, 0x1D2C) && next(2, 0x1D42) ? kModifier + kRaw : kPlain;
    default:
        return kPlain;
    }
}

// The tokens found: the first row in row order and the modifier texts in first-seen order, each once.
struct Tokens {
    int firstRow = kRows;
    std::array<int, kModifierTexts> modifiers{};
    int modifierCount = 0;
    bool wideKept = false;    // a character outside ASCII left in the text
    bool wideSpaced = false;  // white space outside ASCII read as a space

    void add(int kind) {
        if (kind >= kModifier) {
            const int t = kind - kModifier;
            for (int m = 0; m < modifierCount; ++m) {
                if (modifiers[size_t(m)] == t)
                    return;
            }
            modifiers[size_t(modifierCount++)] = t;
        } else if (kind - kRow < firstRow) {
            firstRow = kind - kRow;
        }
    }
};

// Writes the display name and the base as the text goes by. Display: white-space runs become one
// space, the ends trimmed. Base: lower case; runs of anything but letters, digits, ':' and '+' become
// one space, the ends trimmed. White space is such a run, so the base of the text is the base of
// its display name.
struct NameSink {
    char16_t *display, *base;
    qsizetype dn = 0, bn = 0;
    bool displayGap = false, baseGap = false;

    qsizetype wordDisplay = 0, wordBase = 0;

    void space() { displayGap = baseGap = true; }
    // Reads the word of ASCII letters and digits at s[i], writing it where it goes if kept; returns
    // its end, with its packed key.
    qsizetype word(const char16_t *s, qsizetype n, qsizetype i, quint64 &key) {
        wordDisplay = dn + (displayGap && dn > 0);
        wordBase = bn + (baseGap && bn > 0);
        char16_t *d = display + wordDisplay - i, *b = base + wordBase - i;
        quint64 k = 0;
        qsizetype j = i;
        for (; j < n; ++j) {
            const char16_t c = s[j];
            if (c >= 128 || !(kAsciiClass[c] & kAlnum))
                break;
            d[j] = c;
            b[j] = c | 0x20;
            k = (k << 8) | (c | 0x20);
        }
        key = k;
        return j;
    }
    void keepWord(qsizetype len) {
        if (wordDisplay > dn)
            display[dn] = u' ';
        if (wordBase > bn)
            base[bn] = u' ';
        dn = wordDisplay + len;
        bn = wordBase + len;
        displayGap = baseGap = false;
    }
    // Any other printable ASCII character.
    void other(char16_t c) {
        if (c == u' ') {
            space();
            return;
        }
        if (displayGap && dn > 0)
            display[dn++] = u' ';
        displayGap = false;
        display[dn++] = c;
        if (kAsciiClass[c] & kKeep) {
            if (baseGap && bn > 0)
                base[bn++] = u' ';
            baseGap = false;
            base[bn++] = c;
        } else {
            baseGap = true;
        }
    }
    // White space outside ASCII: simplified() makes it one space like any other.
    void wideSpace() { space(); }
    // A character outside ASCII, kept; the base is built from the display name then.
    void wide(char16_t c) {
        if (displayGap && dn > 0)
            display[dn++] = u' ';
        displayGap = false;
        display[dn++] = c;
    }
    // A trailing "|", "/" or "-" separator goes with the white space around it.
    void dropTrailingSeparator() {
        if (dn > 0 && (display[dn - 1] == u'|' || display[dn - 1] == u'/' || display[dn - 1] == u'-')) {
            --dn;
            if (dn > 0 && display[dn - 1] == u' ')
                --dn;
        }
    }
};

// Writes the text with every token replaced by one space; for names with brackets, whose bitrate and
// empty-pair passes read the replaced text.
struct TextSink {
    char16_t *text;
    qsizetype n = 0;

    void space() { text[n++] = u' '; }
    qsizetype word(const char16_t *s, qsizetype len, qsizetype i, quint64 &key) {
        quint64 k = 0;
        qsizetype j = i;
        for (; j < len && isAlnum(s[j]); ++j) {
            text[n + j - i] = s[j];
            k = (k << 8) | (s[j] | 0x20);
        }
        key = k;
        return j;
    }
    void keepWord(qsizetype len) { n += len; }
    void other(char16_t c) { text[n++] = c; }
    void wide(char16_t c) { text[n++] = c; }
    void wideSpace() { text[n++] = u' '; }
};

enum class Scan { Done, Brackets, Patterns };

// Whether a character outside ASCII (and no superscript token) can be copied as it is: it matches
// no ASCII letter without case (U+212A KELVIN SIGN and U+017F LONG S do) and is no white space of
// simplified(), of the separator trim or of the patterns' \s. A superscript piece
// outside a token is copied too: a token starts at its first character, seen first.
bool passesThrough(char16_t c) { return c != 0x212A && c != 0x017F && !isNameSpace(c); }

// One pass over the name: tokens into t, everything else into sink. Brackets stops the direct
// pass (when stopAtBrackets); Patterns asks for the pattern form.
template <typename Sink>
Scan scanName(const char16_t *s, qsizetype n, Sink &sink, Tokens &t, bool stopAtBrackets) {
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i];
        qsizetype end = i + 1;
        int kind;
        if (c < 128 && (kAsciiClass[c] & kAlnum)) {
            quint64 key;
            end = sink.word(s, n, i, key);
            kind = classifyWord(key, end - i);
            if (kind != kPlain && kind < kRow)
                kind = secondWord(s, n, end, kind, end);
            if (kind == kPlain) {
                sink.keepWord(end - i);
                i = end;
                continue;
            }
        } else if (c >= 0x20 && c < 0x7F) {
            if (stopAtBrackets && (kAsciiClass[c] & kBracket))
                return Scan::Brackets;
            sink.other(c);
            ++i;
            continue;
        } else {
            if (c < 0x80)
                return Scan::Patterns;
            if (isWideSpace(c)) {
                t.wideSpaced = true;
                sink.wideSpace();
                ++i;
                continue;
            }
            kind = superscriptAt(s, n, i, end);
            if (kind == kPlain) {
                if (!passesThrough(c))
                    return Scan::Patterns;
                t.wideKept = true;
                sink.wide(c);
                ++i;
                continue;
            }
            if ((i > 0 && isAlnum(s[i - 1])) || (end < n && isAlnum(s[end])))
                return Scan::Patterns;
        }
        t.add(kind);
        sink.space();
        i = end;
    }
    return Scan::Done;
}

inline bool isAsciiSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// [\[(]\s*\d+\s*(KB|KBPS|MB|MBPS)\s*[\])] at i, case-insensitive; end past the closing bracket.
bool bitrateAt(const char16_t *s, qsizetype n, qsizetype i, qsizetype &end) {
    if (s[i] != u'[' && s[i] != u'(')
        return false;
    qsizetype j = i + 1;
    while (j < n && isAsciiSpace(s[j]))
        ++j;
    const qsizetype digits = j;
    while (j < n && s[j] >= u'0' && s[j] <= u'9')
        ++j;
    if (j == digits)
        return false;
    while (j < n && isAsciiSpace(s[j]))
        ++j;
    for (const char *unit : {"KB", "KBPS", "MB", "MBPS"}) {
        qsizetype k = j;
        const char *u = unit;
        while (*u && k < n && upperAscii(s[k]) == char16_t(*u)) {
            ++k;
            ++u;
        }
        if (*u)
            continue;
        while (k < n && isAsciiSpace(s[k]))
            ++k;
        if (k < n && (s[k] == u']' || s[k] == u')')) {
            end = k + 1;
            return true;
        }
    }
    return false;
}

// [\(\[\{]\s*[\)\]\}] at i.
bool emptyBracketsAt(const char16_t *s, qsizetype n, qsizetype i, qsizetype &end) {
    if (s[i] != u'(' && s[i] != u'[' && s[i] != u'{')
        return false;
    qsizetype j = i + 1;
    while (j < n && isAsciiSpace(s[j]))
        ++j;
    if (j < n && (s[j] == u')' || s[j] == u']' || s[j] == u'}')) {
        end = j + 1;
        return true;
    }
    return false;
}

// Replaces every match of at in s[0, n) by one space, in place (a match is never shorter than its
// space); returns the new length.
template <typename At>
qsizetype replaceEach(char16_t *s, qsizetype n, At &&at) {
    qsizetype o = 0;
    for (qsizetype i = 0; i < n;) {
        qsizetype end = 0;
        if (at(s, n, i, end)) {
            s[o++] = u' ';
            i = end;
        } else {
            s[o++] = s[i++];
        }
    }
    return o;
}

bool hasBracket(const char16_t *s, qsizetype n, bool curly) {
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] == u'[' || s[i] == u'(' || (curly && s[i] == u'{'))
            return true;
    }
    return false;
}

}  // namespace

QualityInfo parseQuality(const QString &name) {
    const char16_t *s = reinterpret_cast<const char16_t *>(name.constData());
    const qsizetype n = name.size();

    // Neither text grows past the name: a token becomes one space.
    QVarLengthArray<char16_t, 256> display(n), base(n);
    NameSink out{display.data(), base.data()};
    Tokens t;
    Scan scan = scanName(s, n, out, t, true);
    if (scan == Scan::Brackets) {
        // The bitrate and empty-pair passes read the text with its tokens replaced.
        QVarLengthArray<char16_t, 256> text(n);
        TextSink replaced{text.data()};
        t = Tokens();
        scan = scanName(s, n, replaced, t, false);
        if (scan == Scan::Done) {
            out = NameSink{display.data(), base.data()};
            qsizetype len = replaced.n;
            if (hasBracket(text.data(), len, false))
                len = replaceEach(text.data(), len, bitrateAt);
            if (hasBracket(text.data(), len, true))
                len = replaceEach(text.data(), len, emptyBracketsAt);
            for (qsizetype i = 0; i < len;) {
                if (isAlnum(text[i])) {
                    quint64 key;
                    const qsizetype end = out.word(text.data(), len, i, key);
                    out.keepWord(end - i);
                    i = end;
                } else if (text[i] < 0x80) {
                    out.other(text[i++]);
                } else {
                    out.wide(text[i++]);
                }
            }
        }
    }
    if (scan == Scan::Patterns)
        return parseQualityByPatterns(name);
    out.dropTrailingSeparator();

    QualityInfo q;
    if (out.dn == 0) {
        // Nothing left: the name itself, trimmed.
        q.displayName = name.trimmed();
    } else if (out.dn == n && !t.wideSpaced) {
        // Nothing replaced or dropped: the display name is the name.
        q.displayName = name;
    } else {
        q.displayName = QString(reinterpret_cast<const QChar *>(display.constData()), out.dn);
    }
    if (out.dn == 0 || t.wideKept) {
        // The base of a display name with characters outside ASCII (or of the whole name) the long way.
        q.base = baseOf(normalizeForSearch(q.displayName));
    } else {
        qsizetype bn = out.bn;
        if (bn >= 3 && base[bn - 3] == u' ' && base[bn - 2] == u't' && base[bn - 1] == u'v')
            bn -= 3;
        q.base = QString(reinterpret_cast<const QChar *>(base.constData()), bn);
    }

    int label = t.firstRow;
    if (label < kRows) {
        q.rank = kRowRank[size_t(label)];
    } else {
        label = kStandart;
        q.rank = 600;
        for (int m = 0; m < t.modifierCount; ++m) {
            if (t.modifiers[size_t(m)] == kRaw) {
                label = kRawLabel;
                q.rank = 1090;
                std::copy(t.modifiers.begin() + m + 1, t.modifiers.begin() + t.modifierCount, t.modifiers.begin() + m);
                --t.modifierCount;
                break;
            }
        }
    }
    if (t.modifierCount <= 1) {
        q.label = labelText(label, t.modifierCount == 1 ? t.modifiers[0] : -1);
    } else {
        QString text = QLatin1String(kBaseLabel[size_t(label)]);
        text.reserve(text.size() + 7 * t.modifierCount);
        for (int m = 0; m < t.modifierCount; ++m) {
            text += QLatin1Char(' ');
            text += QLatin1String(kModifierText[size_t(t.modifiers[size_t(m)])]);
        }
        q.label = text;
    }
    if (t.modifierCount > 0)
        q.rank += 1;
    return q;
}

}  // namespace vexo
