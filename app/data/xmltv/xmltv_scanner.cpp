/*
 * Turns guide text that arrives in arbitrary pieces into programme lists per channel and a list of
 * name aliases, without building an XML tree. add() passes text to scan(), which cuts it at tags
 * and keeps an unfinished one in m_carry for the next piece. tag() and endTag() then move a small
 * state: the open channel, the open programme and the kind of text being captured. A channel
 * wanted only by name must be closed before its programmes arrive, because that is when it is
 * matched. close() comes after the last add() and before the lists are used.
 */
#include "data/xmltv/xmltv_scanner.h"

#include "data/m3u/m3u_converter.h"

#include <algorithm>
#include <cstring>

namespace vexo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameStart(char c) { return isAsciiLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c) || c == ':' || c == '.' || c == '-'; }

// Expects a code point that was already checked, as surrogates and values above 0x10FFFF are not
// caught here. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length of a white-space character (Unicode White_Space or U+FEFF) at `p`, else 0. Input is
// valid UTF-8.
size_t spaceAt(std::string_view s, size_t p) {
    const unsigned char c = uchar(s[p]);
    if (c < 0x80)
        return isBlank(char(c)) ? 1 : 0;
    // U+0085 and U+00A0 are the only two-byte spaces, and both start with C2.
    if (c == 0xC2 && p + 1 < s.size())
        return (uchar(s[p + 1]) == 0x85 || uchar(s[p + 1]) == 0xA0) ? 2 : 0;
    if (c >= 0xE1 && c <= 0xEF && p + 2 < s.size()) {
        // Puts the code point together from 4 + 6 + 6 bits: E3 80 80 gives 0x3000, the ideographic
        // space.
        const char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(uchar(s[p + 1]) & 0x3F) << 6) |
                            char32_t(uchar(s[p + 2]) & 0x3F);
        const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                           cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
        return space ? 3 : 0;
    }
    return 0;
}

// Returns a view into `s`, so the text behind it must outlive the result. Input of nothing but
// spaces gives an empty view.
std::string_view trimmed(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        const size_t n = spaceAt(s, b);
        if (!n)
            break;
        b += n;
    }
    size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        size_t start = e - 1;
        while (start > b && (uchar(s[start]) & 0xC0) == 0x80)
            --start;
        // The space has to reach exactly to `e`; anything else, including 0 for a normal
        // character, ends the trimming.
        if (spaceAt(s, start) != e - start)
            break;
        e = start;
    }
    return s.substr(b, e - b);
}

// Plain ASCII is folded by hand; one byte of 0x80 or more sends the whole text through QString, so
// that letters such as "É" are folded too.
std::string lowered(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        const QByteArray l = QString::fromUtf8(s.data(), qsizetype(s.size())).toLower().toUtf8();
        return std::string(l.constData(), size_t(l.size()));
    }
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// `lower` must already be lower-case, since only `name` is folded, and only its ASCII letters.
bool equalsLower(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// The value of the last attribute called `lowerName` (its name compared case-insensitively):
// every "name = 'value'" or "name = \"value\"" of the tag counts, as a global pattern match would.
std::optional<std::string> attribute(std::string_view tag, std::string_view lowerName) {
    std::optional<std::string_view> found;
    size_t i = 0;
    const size_t n = tag.size();
    while (i < n) {
        // The tag's own name passes through here as well: in `channel id="a"` no '=' follows
        // "channel", so it is dropped and the search goes on at "id".
        if (!isNameStart(tag[i])) {
            ++i;
            continue;
        }
        const size_t nameStart = i;
        while (i < n && isNameChar(tag[i]))
            ++i;
        const std::string_view name = tag.substr(nameStart, i - nameStart);
        size_t j = i;
        while (j < n && isBlank(tag[j]))
            ++j;
        if (j >= n || tag[j] != '=')
            continue;  // a later start inside this name would end at the same place
        ++j;
        while (j < n && isBlank(tag[j]))
            ++j;
        if (j >= n || (tag[j] != '"' && tag[j] != '\''))
            continue;
        const char quote = tag[j];
        const size_t close = tag.find(quote, j + 1);
        if (close == std::string_view::npos)
            continue;
        if (equalsLower(name, lowerName))
            found = tag.substr(j + 1, close - j - 1);
        // Jumps past the closing quote, so text inside a value, as in title="id='x'", is not taken
        // for an attribute.
        i = close + 1;
    }
    if (!found)
        return std::nullopt;
    if (found->find('&') != std::string_view::npos)
        return decodeXmltvEntities(*found);
    return std::string(*found);
}

// Days from 1970-01-01 to the given date, negative before it. Month 13 of 1970 becomes January
// 1971, and month 0 becomes December 1969. For 1970-01-01 the year becomes 1969, era 4, yoe 369,
// doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
    // Out-of-range months roll over into neighbouring years, as a calendar constructor does.
    y += (m - 1 >= 0) ? (m - 1) / 12 : -((12 - m) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // C++ division rounds towards zero; the -399 makes negative years round down, which keeps yoe
    // within 0..399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Days before the month, with March as 0: for April (153 * 1 + 2) / 5 is 31, the length of
    // March.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years. The day is simply added, so a day past the
    // month's end runs on into the next month.
    return era * 146097 + doe - 719468 + (d - 1);
}

}  // namespace

// Decodes in a single pass and does not look at its own output again: "&amp;lt;" gives "&lt;", not
// "<". The CDATA handling in scan() depends on this.
std::string decodeXmltvEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // An entity is "#", "x", letters and digits up to its ";": the search for it stops at the
        // first other character, so no "&" makes it walk the rest of a long title again.
        size_t semi = amp + 1;
        while (semi < text.size() && (isAsciiLetter(text[semi]) || isDigit(text[semi]) || text[semi] == '#'))
            ++semi;
        if (semi >= text.size() || text[semi] != ';')
            semi = std::string_view::npos;
        bool replaced = false;
        if (semi != std::string_view::npos) {
            const std::string_view body = text.substr(amp + 1, semi - amp - 1);
            if (body == "amp") {
                out += '&', replaced = true;
            } else if (body == "lt") {
                out += '<', replaced = true;
            } else if (body == "gt") {
                out += '>', replaced = true;
            } else if (body == "quot") {
                out += '"', replaced = true;
            } else if (body == "apos") {
                out += '\'', replaced = true;
            } else if (body.size() >= 2 && body[0] == '#') {
                // Only a small "x" marks hexadecimal. "&#X41;" is read as decimal, fails at the
                // "X" and stays as it is.
                const bool hex = body[1] == 'x';
                const std::string_view digits = body.substr(hex ? 2 : 1);
                bool ok = !digits.empty();
                quint64 value = 0;
                for (char c : digits) {
                    int d;
                    if (isDigit(c))
                        d = c - '0';
                    else if (hex && c >= 'a' && c <= 'f')
                        d = c - 'a' + 10;
                    else if (hex && c >= 'A' && c <= 'F')
                        d = c - 'A' + 10;
                    else {
                        ok = false;
                        break;
                    }
                    // "&#x41;" gives 4 * 16 + 1 = 65, "A". The cap stops a long row of digits from
                    // overflowing, and a capped value stays above 0x10FFFF, so it is dropped
                    // below.
                    value = std::min<quint64>(value * (hex ? 16 : 10) + quint64(d), 0x7FFFFFFF);
                }
                if (ok) {
                    replaced = true;
                    // 0, surrogates and values beyond Unicode cannot be written as text: dropped.
                    if (value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                        appendUtf8(out, char32_t(value));
                }
            }
        }
        if (replaced) {
            i = semi + 1;
        } else {
            // Not an entity known here: the "&" is kept and reading goes on right after it, so
            // "&nbsp;" comes out unchanged.
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

// Reads YYYYMMDDhhmm, optional seconds and an optional offset into Unix seconds; without an offset
// the time counts as UTC. "20240101120000 +0100" is 11:00 UTC, 1704106800. Digits are checked but
// ranges are not, so hour 25 runs into the next day.
std::optional<qint64> parseXmltvTime(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (s.size() - i < 12)
        return std::nullopt;
    // Does no checking of its own: each caller has already tested that the characters are there
    // and are digits.
    auto num = [&](size_t at, size_t len) {
        qint64 v = 0;
        for (size_t k = 0; k < len; ++k)
            v = v * 10 + (s[at + k] - '0');
        return v;
    };
    for (size_t k = 0; k < 12; ++k)
        if (!isDigit(s[i + k]))
            return std::nullopt;
    const qint64 year = num(i, 4), month = num(i + 4, 2), day = num(i + 6, 2);
    const qint64 hour = num(i + 8, 2), minute = num(i + 10, 2);
    i += 12;
    qint64 second = 0;
    // Both digits must be present, otherwise the seconds stay 0.
    if (i + 1 < s.size() && isDigit(s[i]) && isDigit(s[i + 1])) {
        second = num(i, 2);
        i += 2;
    }
    while (i < s.size() && isBlank(s[i]))
        ++i;
    qint64 t = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const char sign = s[i];
        size_t j = i + 1;
        if (j + 1 < s.size() && isDigit(s[j]) && isDigit(s[j + 1])) {
            const qint64 oh = num(j, 2);
            j += 2;
            if (j < s.size() && s[j] == ':')
                ++j;
            if (j + 1 < s.size() && isDigit(s[j]) && isDigit(s[j + 1])) {
                const qint64 om = num(j, 2);
                const qint64 offset = oh * 3600 + om * 60;
                // Local time is ahead of UTC for "+", so the offset is taken away. "+01:30"
                // subtracts 5400.
                t += sign == '+' ? -offset : offset;
            }
        }
    }
    return t;
}

std::optional<qint64> parseXmltvTime(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return parseXmltvTime(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// --- UTF-8 repair ---------------------------------------------------------------------------

namespace {
// Length of the valid sequence at p (1..4), 0 when malformed; -1 when it may be valid but is cut
// off by the end of the input. `bad` gets the length of the maximal malformed prefix.
int sequenceAt(const unsigned char *p, size_t avail, size_t &bad) {
    const unsigned char c = p[0];
    int len;
    // Limits for the second byte only. The narrower ones below shut out overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        // 80..C1 and F5..FF cannot start a character, so one byte is given up.
        bad = 1;
        return 0;
    }
    for (int k = 1; k < len; ++k) {
        if (size_t(k) >= avail)
            return -1;
        const unsigned char cc = p[k];
        const bool ok = k == 1 ? (cc >= lo && cc <= hi) : (cc >= 0x80 && cc <= 0xBF);
        if (!ok) {
            // The byte that broke the sequence is not part of the bad prefix: for E2 82 41 this is
            // 2, and the 41 is read again as "A".
            bad = size_t(k);
            return 0;
        }
    }
    return len;
}

const char kReplacement[] = "\xEF\xBF\xBD";

// Copies valid stretches with one append each and puts U+FFFD in place of every malformed prefix.
// A character cut off at the end of a piece goes to `pending`, at most three bytes, and waits for
// more input.
void decodeInto(const unsigned char *p, size_t n, std::string &out, std::string &pending, bool final) {
    size_t i = 0;
    size_t run = 0;  // start of the valid run being copied
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        const int len = sequenceAt(p + i, n - i, bad);
        if (len > 0) {
            i += size_t(len);
            continue;
        }
        // Writes out the valid run before dealing with the bytes that ended it, to keep the output
        // in order.
        out.append(reinterpret_cast<const char *>(p + run), i - run);
        if (len < 0) {
            if (final) {
                out += kReplacement;
                i = n;
            } else {
                pending.assign(reinterpret_cast<const char *>(p + i), n - i);
                return;
            }
        } else {
            out += kReplacement;
            i += bad;
        }
        run = i;
    }
    out.append(reinterpret_cast<const char *>(p + run), n - run);
}
}  // namespace

void Utf8PieceDecoder::push(std::string_view bytes, std::string &out) {
    if (!m_pending.empty()) {
        // The held bytes are moved out first because decodeInto() may write m_pending while it
        // reads the joined text. E2 82 held and AC 41 arriving give "€A".
        std::string joined = std::move(m_pending);
        m_pending.clear();
        joined.append(bytes);
        decodeInto(reinterpret_cast<const unsigned char *>(joined.data()), joined.size(), out, m_pending, false);
        return;
    }
    decodeInto(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out, m_pending, false);
}

// No more bytes will come, so a held partial character becomes one U+FFFD. Clearing the state
// leaves the decoder ready for another text.
void Utf8PieceDecoder::finish(std::string &out) {
    if (!m_pending.empty())
        out += kReplacement;
    m_pending.clear();
}

// --- scanner --------------------------------------------------------------------------------

XmltvScanner::XmltvScanner(qint64 windowStart, const QSet<QString> &channelIds, const QSet<QString> &nameKeys,
                           qint64 windowEnd, NameKeyFn nameKeyOf)
    : m_windowStart(windowStart), m_windowEnd(windowEnd), m_nameKeyOf(std::move(nameKeyOf)) {
    // An empty function means the standard guideNameKey().
    if (!m_nameKeyOf)
        m_nameKeyOf = guideNameKey;
    // Ids from the guide are trimmed and lower-cased before they are looked up, so the ids given
    // here must have that form to match.
    for (const QString &id : channelIds)
        m_channelIds.insert(id.toStdString());
    for (const QString &key : nameKeys)
        m_nameKeys.insert(key.toStdString());
}

void XmltvScanner::add(std::string_view piece) {
    if (m_carry.empty()) {
        scan(piece);
    } else {
        // Moved out because scan() sets m_carry again while it still reads this text.
        std::string text = std::move(m_carry);
        m_carry.clear();
        text.append(piece);
        scan(text);
    }
    // Markup that does not end would otherwise grow with each piece and be searched from its start
    // again. Beyond the limit it is forgotten, and the next piece is read as if no tag were open.
    if (m_carry.size() > kMaxCarry)
        m_carry.clear();
}

void XmltvScanner::appendText(std::string_view text) {
    if (m_capture == Capture::None || text.empty())
        return;
    if (m_text.size() >= kMaxText)
        return;
    // The limit applies to the raw text, before entities are decoded.
    size_t take = std::min(text.size(), kMaxText - m_text.size());
    // Never cut a character in two.
    while (take < text.size() && take > 0 && (uchar(text[take]) & 0xC0) == 0x80)
        --take;
    m_text.append(text.substr(0, take));
}

// Plain text is handed on at once, even if it goes on in the next piece; only markup without its
// end is carried. The carry therefore starts at a "<", and joining it with the next piece lets the
// whole tag be judged again.
void XmltvScanner::scan(std::string_view text) {
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        const char *found = static_cast<const char *>(std::memchr(text.data() + pos, '<', n - pos));
        if (!found) {
            appendText(text.substr(pos));
            m_carry.clear();
            return;
        }
        const size_t lt = size_t(found - text.data());
        appendText(text.substr(pos, lt - pos));
        const std::string_view rest = text.substr(lt);
        // A piece ending in "<!-" or "<![CD" matches neither opener. It holds no ">" either, so
        // the last branch carries it until the rest is there.
        if (rest.starts_with("<!--")) {
            // Looks for the full "-->", so tags inside a comment are passed over.
            const size_t end = text.find("-->", lt + 4);
            if (end == std::string_view::npos) {
                m_carry.assign(rest);
                return;
            }
            pos = end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            const size_t end = text.find("]]>", lt + 9);
            if (end == std::string_view::npos) {
                m_carry.assign(rest);
                return;
            }
            if (m_capture != Capture::None) {
                // Escaped so that the later entity decoding gives the section back unchanged.
                const std::string_view content = text.substr(lt + 9, end - lt - 9);
                size_t from = 0;
                for (;;) {
                    const size_t amp = content.find('&', from);
                    if (amp == std::string_view::npos) {
                        appendText(content.substr(from));
                        break;
                    }
                    appendText(content.substr(from, amp - from));
                    // "A &lt; B" in the section is stored as "A &amp;lt; B", which the decoder
                    // turns back into "A &lt; B".
                    appendText("&amp;");
                    from = amp + 1;
                }
            }
            pos = end + 3;
        } else {
            const char *gt = static_cast<const char *>(std::memchr(text.data() + lt + 1, '>', n - lt - 1));
            if (!gt) {
                m_carry.assign(rest);
                return;
            }
            const size_t end = size_t(gt - text.data());
            // Passes on what lies between "<" and ">", without either; the view is valid only
            // during the call.
            tag(text.substr(lt + 1, end - lt - 1));
            pos = end + 1;
        }
    }
    m_carry.clear();
}

// Declarations and processing instructions are skipped. A start tag sets up state for its element,
// and text is collected only after a display-name or title that is wanted at this point.
void XmltvScanner::tag(std::string_view body) {
    if (body.empty() || body[0] == '?' || body[0] == '!')
        return;
    if (body[0] == '/') {
        const std::string name = lowered(trimmed(body.substr(1)));
        endTag(name);
        return;
    }
    size_t nameEnd = 0;
    // Stops at "/" too, so the name in "<channel/>" is still "channel".
    while (nameEnd < body.size() && !isBlank(body[nameEnd]) && body[nameEnd] != '/')
        ++nameEnd;
    const std::string_view rawName = body.substr(0, nameEnd);
    const bool selfClosing = body.back() == '/';

    if (equalsLower(rawName, "channel")) {
        const auto id = attribute(body, "id");
        // Without an id attribute no channel is open, and its display names are ignored.
        m_channel = id ? std::optional<std::string>(lowered(trimmed(*id))) : std::nullopt;
        m_displayNames.clear();
        // A self-closing channel gets no end tag of its own, so the matching by id is done here.
        if (selfClosing)
            endTag("channel");
    } else if (equalsLower(rawName, "display-name")) {
        if (m_channel && !m_channel->empty() && !selfClosing) {
            m_capture = Capture::DisplayName;
            m_text.clear();
        }
    } else if (equalsLower(rawName, "programme")) {
        // An unclosed programme before this one is dropped with everything it collected.
        m_programme.reset();
        m_title.reset();
        if (m_capture == Capture::Title)
            m_capture = Capture::None;
        // A programme without content cannot have a title, and those without a title are not kept.
        if (selfClosing)
            return;
        const auto channelAttr = attribute(body, "channel");
        std::string channel = channelAttr ? lowered(trimmed(*channelAttr)) : std::string();
        // Tested before the times are parsed, to spend little on unwanted channels. m_matched
        // holds the ids that closed channel elements have added so far.
        if (!m_matched.count(channel) && !m_channelIds.count(channel))
            return;
        const auto startText = attribute(body, "start");
        const std::optional<qint64> start = startText ? parseXmltvTime(std::string_view(*startText)) : std::nullopt;
        if (!start)
            return;
        const auto stopText = attribute(body, "stop");
        const std::optional<qint64> stop = stopText ? parseXmltvTime(std::string_view(*stopText)) : std::nullopt;
        // Without a readable stop time a programme is taken to last 30 minutes.
        const qint64 end = stop ? *stop : *start + 1800;
        // Keeps whatever overlaps the window. With a window of 1000 to 2000, 900-1000 is dropped,
        // 900-1001 is kept, and a start at 2000 is too late.
        if (end <= m_windowStart)
            return;
        if (*start < m_windowEnd)
            m_programme = Current{std::move(channel), *start, end};
    } else if (equalsLower(rawName, "title")) {
        // The first closed title wins, so later ones, such as translations, are ignored. An empty
        // first title counts as well and makes the end tag drop the programme.
        if (m_programme && !m_title && !selfClosing) {
            m_capture = Capture::Title;
            m_text.clear();
        }
    }
}

// Expects a lower-case name. The end of a text element stores its decoded text; the end of a
// channel or programme uses what was stored and resets it.
void XmltvScanner::endTag(std::string_view name) {
    if (name == "display-name") {
        if (m_capture == Capture::DisplayName) {
            // The trimmed view points into the temporary decoded string, which lives until this
            // statement ends; the list has made its copy by then.
            m_displayNames.emplace_back(trimmed(decodeXmltvEntities(m_text)));
            m_capture = Capture::None;
            m_text.clear();
        }
    } else if (name == "title") {
        if (m_capture == Capture::Title) {
            m_title = std::string(trimmed(decodeXmltvEntities(m_text)));
            m_capture = Capture::None;
            m_text.clear();
        }
    } else if (name == "channel") {
        if (m_channel && !m_channel->empty()) {
            const std::string &id = *m_channel;
            bool matches = m_channelIds.count(id) > 0;
            if (m_nameKeyOf && !m_nameKeys.empty()) {
                // Goes through all names without stopping at a match, as each may give an alias
                // for another wanted key.
                for (const std::string &display : m_displayNames) {
                    const std::string key =
                        m_nameKeyOf(QString::fromUtf8(display.data(), qsizetype(display.size()))).toStdString();
                    if (key.empty() || !m_nameKeys.count(key))
                        continue;
                    // The first channel to claim a key keeps it. A later one with the same key
                    // gets no alias, yet still counts as matched.
                    if (m_aliasKeys.insert(key).second)
                        m_alias.emplace_back(key, id);
                    matches = true;
                }
            }
            if (matches)
                m_matched.insert(id);
        }
        // A display-name left open must not go on collecting text outside its channel.
        if (m_capture == Capture::DisplayName)
            m_capture = Capture::None;
        m_channel.reset();
        m_displayNames.clear();
    } else if (name == "programme") {
        if (m_programme && m_title && !m_title->empty()) {
            // The map holds an index, not a pointer, because m_programmes moves its elements when
            // it grows. Channels stay in the order of their first kept programme.
            auto [slot, fresh] = m_programmeSlot.try_emplace(m_programme->channel, m_programmes.size());
            if (fresh)
                m_programmes.emplace_back(m_programme->channel, std::vector<XmltvProgramme>());
            m_programmes[slot->second].second.push_back(
                XmltvProgramme{m_programme->start, m_programme->end, std::move(*m_title)});
        }
        m_programme.reset();
        m_title.reset();
        // Also ends a title that was not closed; its text is thrown away and cannot leak into the
        // next programme.
        m_capture = Capture::None;
        m_text.clear();
    }
}

// Puts each list in start order and leaves one programme per start time. The sort is stable, so
// the one read first stays: starts 300 A, 100 B, 300 C become B, A.
void XmltvScanner::close() {
    for (auto &[channel, list] : m_programmes) {
        std::stable_sort(list.begin(), list.end(),
                         [](const XmltvProgramme &a, const XmltvProgramme &b) { return a.start < b.start; });
        // unique() compares neighbours only, so it needs the sort above.
        list.erase(std::unique(list.begin(), list.end(),
                               [](const XmltvProgramme &a, const XmltvProgramme &b) { return a.start == b.start; }),
                   list.end());
    }
}

// Null when no programme was kept for the id. The pointer leads into m_programmes, so further
// add() calls can make it invalid.
const std::vector<XmltvProgramme> *XmltvScanner::programmesOf(const std::string &channelId) const {
    const auto it = m_programmeSlot.find(channelId);
    return it == m_programmeSlot.end() ? nullptr : &m_programmes[it->second].second;
}

// Before close() this still includes programmes that share a start time.
qint64 XmltvScanner::programmeCount() const {
    qint64 n = 0;
    for (const auto &[channel, list] : m_programmes)
        n += qint64(list.size());
    return n;
}

}  // namespace vexo
