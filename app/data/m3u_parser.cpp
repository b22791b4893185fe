#include "data/m3u_parser.h"

#include "core/worker.h"

#include <QFile>
#include <QUnhandledException>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <stdexcept>

namespace vexo {

namespace {

bool isTrimSpace(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

bool isAsciiLetter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
bool isAsciiDigit(char16_t u) { return u >= '0' && u <= '9'; }
bool isWordChar(char16_t u) { return isAsciiLetter(u) || isAsciiDigit(u) || u == '_'; }


// --- UTF-8 bytes ------------------------------------------------------------------------------

using Bytes = std::string_view;

bool isAscii(Bytes s) {
    for (const char c : s)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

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

QString utf16(Bytes s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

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

bool isStreamScheme(Bytes scheme) {
    static const char *const allowed[] = {"http", "https", "rtmp", "rtmps", "rtsp", "rtp", "udp", "mms", "mmsh", "srt"};
    for (const char *a : allowed)
        if (lowerEquals(scheme, a) && isAscii(scheme))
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

// Global matching of ([A-Za-z][\w\-:]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"',]+)) over `text`,
// by hand: this runs on every entry of lists with hundreds of thousands of them.
template <typename F>
void forEachAttribute(Bytes text, F &&visit) {
    const char *const base = text.data();
    const char *const end = base + text.size();
    const size_t n = text.size();
    size_t i = 0;
    auto skipSpace = [&](size_t j) {
        while (j < n) {
            const size_t w = spaceAt(base + j, end, true);
            if (!w)
                break;
            j += w;
        }
        return j;
    };
    while (i < n) {
        if (!isAsciiLetter(uchar(base[i]))) {
            ++i;
            continue;
        }
        const size_t nameStart = i;
        size_t j = i + 1;
        while (j < n) {
            const uchar u = uchar(base[j]);
            if (isWordChar(u) || u == '-' || u == ':')
                ++j;
            else
                break;
        }
        const size_t nameEnd = j;
        j = skipSpace(j);
        bool matched = false;
        if (j < n && base[j] == '=') {
            j = skipSpace(j + 1);
            if (j < n) {
                const char q = base[j];
                if (q == '"' || q == '\'') {
                    const void *close = std::memchr(base + j + 1, q, n - j - 1);
                    if (close) {
                        const size_t c = size_t(static_cast<const char *>(close) - base);
                        visit(Attribute{text.substr(nameStart, nameEnd - nameStart), text.substr(j + 1, c - j - 1)});
                        i = c + 1;
                        matched = true;
                    }
                } else {
                    size_t k = j;
                    while (k < n) {
                        const char c = base[k];
                        if (c == '"' || c == '\'' || c == ',' || spaceAt(base + k, end, true))
                            break;
                        ++k;
                    }
                    if (k > j) {
                        visit(Attribute{text.substr(nameStart, nameEnd - nameStart), text.substr(j, k - j)});
                        i = k;
                        matched = true;
                    }
                }
            }
        }
        // A start inside the same name fails the same way, so the scan resumes behind it.
        if (!matched)
            i = nameEnd;
    }
}

enum class AttributeSlot { none, tvgId, tvgName, logo, group, channelNumber, type, catchup };

// Whether the ASCII text `s` starts with (or, with `whole`, is) the lower-case `lower`,
// ignoring case.
bool lowerStarts(Bytes s, Bytes lower, bool whole = false) {
    if (s.size() < lower.size() || (whole && s.size() != lower.size()))
        return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if (asciiLowerChar(s[i]) != lower[i])
            return false;
    return true;
}

// The entry field an attribute name (ASCII) fills, compared without case and without making
// a lower-case copy: this runs on every attribute of every entry.
AttributeSlot attributeSlot(Bytes name) {
    auto is = [](Bytes s, Bytes lower) { return lowerStarts(s, lower, true); };
    if (lowerStarts(name, "tvg-")) {
        const Bytes rest = name.substr(4);
        if (is(rest, "id"))
            return AttributeSlot::tvgId;
        if (is(rest, "name"))
            return AttributeSlot::tvgName;
        if (is(rest, "logo"))
            return AttributeSlot::logo;
        if (is(rest, "chno") || is(rest, "num"))
            return AttributeSlot::channelNumber;
        if (is(rest, "type"))
            return AttributeSlot::type;
        if (is(rest, "rec"))
            return AttributeSlot::catchup;
        return AttributeSlot::none;
    }
    if (is(name, "group-title"))
        return AttributeSlot::group;
    if (is(name, "logo"))
        return AttributeSlot::logo;
    if (is(name, "channel-number"))
        return AttributeSlot::channelNumber;
    if (lowerStarts(name, "catchup") || is(name, "timeshift"))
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
    if (i < n && base[i] == '-')
        ++i;
    const size_t digits = i;
    while (i < n && isAsciiDigit(uchar(base[i])))
        ++i;
    if (i == digits)
        return -1;
    if (i + 1 < n && base[i] == '.' && isAsciiDigit(uchar(base[i + 1]))) {
        i += 2;
        while (i < n && isAsciiDigit(uchar(base[i])))
            ++i;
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
// each distinct text keeps big lists to the memory their distinct texts need. ASCII texts are
// found by hash (up to a bound, so a list of all-different logos does not grow a big table);
// others share with the last one seen.
struct M3uParser::Interner {
    struct Pool {
        std::vector<QString> slots = std::vector<QString>(1024);
        std::vector<quint64> hashes = std::vector<quint64>(1024);
        size_t used = 0;
        QString recent;
        std::string recentBytes;

        static constexpr size_t kMaxTexts = size_t(1) << 16;

        QString get(Bytes v) {
            // Eight bytes at a time: the hash only finds slots, it is never stored anywhere.
            quint64 h = 0xCBF29CE484222325ULL ^ quint64(v.size());
            quint64 bits = 0;
            size_t k = 0;
            for (; k + 8 <= v.size(); k += 8) {
                quint64 w;
                std::memcpy(&w, v.data() + k, 8);
                bits |= w;
                h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
                h ^= h >> 29;
            }
            if (k < v.size()) {
                quint64 w = 0;
                std::memcpy(&w, v.data() + k, v.size() - k);
                bits |= w;
                h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
                h ^= h >> 29;
            }
            h = (h ^ (h >> 32)) * 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 31;
            const bool ascii = (bits & 0x8080808080808080ULL) == 0;
            if (!ascii) {
                if (recentBytes != v) {
                    recent = utf16(v);
                    recentBytes.assign(v);
                }
                return recent;
            }
            const QLatin1String latin(v.data(), qsizetype(v.size()));
            size_t mask = slots.size() - 1;
            size_t i = size_t(h) & mask;
            while (!slots[i].isNull()) {
                if (hashes[i] == h && slots[i] == latin)
                    return slots[i];
                i = (i + 1) & mask;
            }
            QString text = latin;
            if (used >= kMaxTexts)
                return text;
            if ((used + 1) * 2 > slots.size()) {
                grow();
                mask = slots.size() - 1;
                i = size_t(h) & mask;
                while (!slots[i].isNull())
                    i = (i + 1) & mask;
            }
            slots[i] = text;
            hashes[i] = h;
            ++used;
            return text;
        }

        void grow() {
            std::vector<QString> oldSlots(slots.size() * 2);
            std::vector<quint64> oldHashes(hashes.size() * 2);
            oldSlots.swap(slots);
            oldHashes.swap(hashes);
            const size_t mask = slots.size() - 1;
            for (size_t k = 0; k < oldSlots.size(); ++k) {
                if (oldSlots[k].isNull())
                    continue;
                size_t i = size_t(oldHashes[k]) & mask;
                while (!slots[i].isNull())
                    i = (i + 1) & mask;
                slots[i] = std::move(oldSlots[k]);
                hashes[i] = oldHashes[k];
            }
        }
    };

    Pool tvgId, logo, group, type, guide;
    // Whole catch-up attribute sets, keyed by their names and values.
    std::unordered_map<std::string, QMap<QString, QString>> catchups;
    std::string catchupKey;
    std::vector<std::pair<std::string, Bytes>> catchupParts;
    std::string lowerName;
};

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
        if (line[0] == '<')
            return;
        if (line[0] == '/' || startsWithScheme(line))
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
    if (isAscii(line.substr(0, headLen))) {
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

void M3uParser::header(Bytes text) {
    forEachAttribute(text, [this](const Attribute &a) {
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
    if (startsWithScheme(urlBytes, &schemeLength)) {
        if (!isStreamScheme(urlBytes.substr(0, schemeLength)))
            return;
    } else if (m_origin != M3uOrigin::localFile) {
        return;
    }
    if (url.isNull())
        url = utf16(urlBytes);

    Interner &t = *m_texts;
    M3uEntry &entry = m_playlist.entries.emplaceBack();  // filled in place
    Bytes title;
    Bytes tvgNameBytes;
    if (hasInf) {
        const Bytes text(m_pendingInf);
        // The first comma outside double quotes, jumping from quote to quote.
        size_t comma = Bytes::npos;
        // A comma found once stays the candidate until a quoted part jumps past it.
        size_t c = text.find(',');
        for (size_t from = 0; from < text.size();) {
            if (c != Bytes::npos && c < from)
                c = text.find(',', from);
            const size_t q = text.find('"', from);
            if (c < q) {
                comma = c;
                break;
            }
            if (q == Bytes::npos)
                break;
            const size_t close = text.find('"', q + 1);
            if (close == Bytes::npos)
                break;
            from = close + 1;
        }
        const Bytes head = text.substr(0, comma);
        if (comma != Bytes::npos)
            title = trimUtf8(text.substr(comma + 1));
        entry.duration = parseDuration(head);
        t.catchupParts.clear();
        forEachAttribute(head, [&](const Attribute &a) {
            const AttributeSlot slot = attributeSlot(a.name);
            if (slot == AttributeSlot::none)
                return;
            const Bytes value = trimUtf8(a.value);
            if (value.empty())
                return;
            if (slot == AttributeSlot::tvgId) {
                entry.tvgId = t.tvgId.get(value);
            } else if (slot == AttributeSlot::tvgName) {
                tvgNameBytes = value;
                entry.tvgName = utf16(value);
            } else if (slot == AttributeSlot::logo) {
                entry.logo = t.logo.get(value);
            } else if (slot == AttributeSlot::group) {
                entry.group = t.group.get(value);
            } else if (slot == AttributeSlot::channelNumber) {
                entry.channelNumber = utf16(value);
            } else if (slot == AttributeSlot::type) {
                if (isAscii(value)) {
                    std::string lower(value);
                    for (char &c : lower)
                        c = asciiLowerChar(c);
                    entry.type = t.type.get(lower);
                } else {
                    const QByteArray lower = utf16(value).toLower().toUtf8();
                    entry.type = t.type.get(Bytes(lower.constData(), size_t(lower.size())));
                }
            } else {
                std::string &name = t.lowerName;
                name.assign(a.name);
                for (char &c : name)
                    c = asciiLowerChar(c);
                // A later value of the same name replaces the earlier one.
                bool replaced = false;
                for (auto &[n, v] : t.catchupParts)
                    if (n == name) {
                        v = value;
                        replaced = true;
                    }
                if (!replaced)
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
    if (!title.empty())
        entry.name = (entry.tvgName && tvgNameBytes == title) ? *entry.tvgName : utf16(title);
    else if (entry.tvgName)
        entry.name = *entry.tvgName;
    else
        entry.name = nameFromUrl(url);
    if (entry.name.isEmpty())
        entry.name = url;
    if (!entry.group && hasGroup)
        entry.group = t.group.get(m_pendingGroup);
    if (!headers.isEmpty())
        entry.headers = std::move(headers);
    entry.url = std::move(url);
}

M3uPlaylist M3uParser::finish() { return std::move(m_playlist); }

M3uPlaylist readM3uFile(const QString &path, const std::function<void(int)> &progress, M3uOrigin origin) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open playlist " + path.toStdString() + ": " + file.errorString().toStdString());
    M3uParser parser(origin);
    // Entries take some 150 to 300 bytes of a playlist: room for the densest kind, so the
    // list never moves while it grows (pages not reached are never touched).
    parser.reserve(qsizetype(std::min<qint64>(file.size() / 150 + 16, qint64(1) << 23)));
    qsizetype threshold = 2000;
    auto feed = [&](const char *data, size_t length) {
        parser.addUtf8Line(Bytes(data, length));
        if (progress && parser.entryCount() >= threshold) {
            progress(int(parser.entryCount()));
            threshold += 2000;
        }
    };

    constexpr qint64 chunkSize = 1 << 20;
    std::string carry;            // the unfinished line of the previous chunk
    bool pendingCrEnded = false;  // the previous chunk ended on CR: a leading LF belongs to it
    std::vector<char> chunk(static_cast<size_t>(chunkSize));
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunkSize);
        if (got < 0)
            throw std::runtime_error("Cannot read playlist " + path.toStdString() + ": " + file.errorString().toStdString());
        if (got == 0)
            break;
        const char *p = chunk.data();
        const char *end = p + got;
        if (pendingCrEnded && p < end && *p == '\n')
            ++p;
        pendingCrEnded = false;
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *stop = nl ? nl : end;
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
            const char *lineEnd = cr ? cr : stop;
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
            if (cr) {
                p = cr + 1;
                if (p == end)
                    pendingCrEnded = true;
                else if (*p == '\n')
                    ++p;
            } else {
                p = nl + 1;
            }
        }
    }
    if (!carry.empty())
        feed(carry.data(), carry.size());
    return parser.finish();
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
