/*
 * Reads the playlist index from JSON, writes it back, and computes the hash keys that go with it.
 * Reading runs from the file's bytes through a SAX builder into an ordered JSON tree, which is
 * then taken apart into the index's maps. Writing has two routes that must agree on member names
 * and order: one builds a JSON tree, the other appends text straight to a string, optionally
 * handing it off in portions. Both avoid key lookups while adding members, so they depend on the
 * keys being distinct already. The SSE2 helpers serve the text route, where strings go from UTF-16
 * to quoted UTF-8 in one pass.
 */
#include "data/m3u/m3u_index.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <charconv>

#include <emmintrin.h>

namespace vexo {

qint64 stableId(const QString &text) {
    StableIdHash h;
    h.add(text);
    return h.id();
}

qint64 m3uGuideKey(std::vector<const QString *> tvgIds, std::vector<const QString *> nameKeys) {
    // stableId of the distinct texts of each list in code-unit order, joined by "\n", the two
    // joined by U+0000; hashed as it goes rather than joined first. The texts are sorted where
    // they are, by pointer, and equal neighbours are taken once.
    StableIdHash h;
    // Only the pointers are reordered, so the caller's texts stay as they are; each pointer must
    // be non-null. For the texts b, a, b the hash receives a, "\n", b, so neither order nor
    // repetition changes the key.
    auto add = [&h](std::vector<const QString *> &list) {
        std::sort(list.begin(), list.end(), [](const QString *a, const QString *b) { return *a < *b; });
        const QString *last = nullptr;
        for (const QString *text : list) {
            if (last && *last == *text)
                continue;
            // The separator depends on whether a text came before, not on whether that text had
            // any characters, so an empty text at the front still counts as an entry.
            if (last)
                h.unit(u'\n');
            h.add(*text);
            last = text;
        }
    };
    add(tvgIds);
    // Added even when both lists are empty. It keeps a text in the first list from giving the same
    // input as that text in the second.
    h.unit(u'\0');
    add(nameKeys);
    return h.id();
}

qint64 m3uGuideKey(const QStringList &tvgIds, const QStringList &nameKeys) {
    // The pointers refer to elements of the caller's lists, which outlive the call; the strings
    // themselves are not copied.
    auto pointers = [](const QStringList &list) {
        std::vector<const QString *> out;
        out.reserve(size_t(list.size()));
        for (const QString &text : list)
            out.push_back(&text);
        return out;
    };
    return m3uGuideKey(pointers(tvgIds), pointers(nameKeys));
}

// Appends to the vector underneath ordered_json's object, skipping the search for an equal key
// that operator[] would make. The caller must therefore pass a key the object does not hold yet,
// or it ends up there twice. `object` must already be a JSON object, since get_ref throws for any
// other type.
void appendJsonMember(Json &object, std::string key, Json value) {
    auto &members = static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
    members.emplace_back(std::move(key), std::move(value));
}

namespace {

// Sixteen UTF-16 units narrowed to bytes, and the mask of those that are not plain (not ASCII,
// a control character, '"' or '\\'): those are never copied as they are.
inline unsigned narrowBlock(__m128i lo, __m128i hi, __m128i &bytes) {
    // Saturation turns units from 0x100 into 0xFF and those from 0x8000 into 0; to the signed
    // compare, every byte from 0x80 is below 0x20 too, so one compare finds all of them.
    bytes = _mm_packus_epi16(lo, hi);
    __m128i bad = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    return unsigned(_mm_movemask_epi8(bad));
}
// The loads need no alignment. The first reads exactly 16 bytes and the second 8, leaving its
// upper half zero, so a caller must have that many units left in the text.
inline __m128i load8Units(const char16_t *u) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(u)); }
inline __m128i load4Units(const char16_t *u) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u)); }

// Must accept the same units as the mask of narrowBlock; both let 0x7F through. If they differed,
// the loop in appendJsonQuoted could call copyPlainRun on a unit it refuses and make no progress.
bool isPlainUnit(char16_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Copies the plain units from the start of `u` to `d` as bytes; gives how many there were.
// Sixteen at a time; the rest of a text of four or more as two blocks that may overlap each
// other and what came before.
size_t copyPlainRun(const char16_t *u, size_t n, char *d) {
    // `d` needs room for all `n` bytes even when the run ends early: blocks are stored before
    // their mask is looked at, so bytes past the returned count may be rubbish that the caller
    // overwrites or cuts off.
    size_t i = 0;
    __m128i bytes;
    for (; i + 16 <= n; i += 16) {
        const unsigned bad = narrowBlock(load8Units(u + i), load8Units(u + i + 8), bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), bytes);
        if (bad)
            return i + size_t(__builtin_ctz(bad));
    }
    if (i == n)
        return n;
    // Between 1 and 15 units are left, and the last sixteen of the text are taken again to cover
    // them. The shift drops the mask bits of units already checked: with n = 20 and i = 16 the
    // block holds units 4 to 19, and shifting by 12 makes bit 0 stand for unit 16. The bytes
    // stored a second time are the same as before.
    if (n >= 16) {
        const unsigned bad = narrowBlock(load8Units(u + n - 16), load8Units(u + n - 8), bytes) >> (16 - (n - i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + n - 16), bytes);
        return bad ? i + size_t(__builtin_ctz(bad)) : n;
    }
    if (n >= 8) {
        // Units 0 to 7, then the last eight.
        const unsigned bad = narrowBlock(load8Units(u), load8Units(u + n - 8), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n - 8), _mm_srli_si128(bytes, 8));
        if (bad & 0xFF)
            return size_t(__builtin_ctz(bad));
        // With n = 11 the second half starts at unit 3, so a bad unit 9 sets bit 14 and gives 3 +
        // 6 = 9. The units both halves share were found plain in the first, so the lowest bit here
        // is the first bad unit of the whole text.
        return bad ? n - 8 + size_t(__builtin_ctz(bad >> 8)) : n;
    }
    if (n >= 4) {
        // Units 0 to 3, then the last four; the upper half of the block is not looked at.
        const unsigned bad = narrowBlock(_mm_unpacklo_epi64(load4Units(u), load4Units(u + n - 4)), _mm_setzero_si128(), bytes) & 0xFF;
        // Written as two pieces of four bytes because `d` may have room for as few as four; an
        // eight-byte store would run past it. For n = 6 the pieces cover units 0 to 3 and 2 to 5.
        const int first = _mm_cvtsi128_si32(bytes);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
        std::memcpy(d, &first, 4);
        std::memcpy(d + n - 4, &last, 4);
        if (bad & 0xF)
            return size_t(__builtin_ctz(bad));
        return bad ? n - 4 + size_t(__builtin_ctz(bad >> 4)) : n;
    }
    // Fewer than four units are left here, too few for either block load.
    for (; i < n && isPlainUnit(u[i]); ++i)
        d[i] = char(u[i]);
    return i;
}

std::string utf8(const QString &s) { return s.toStdString(); }
QString qs(const std::string &s) { return QString::fromStdString(s); }

// The text form of a value: a string as itself, anything else as printed.
QString textOf(const Json &v) {
    if (v.is_string())
        return qs(v.get_ref<const std::string &>());
    return qs(v.dump());
}

// Decimal is tried first, hexadecimal only when that fails and the prefix is there: " 42 " gives
// 42 and "0x1F" gives 31. A key that is neither gives nothing, and eachIntMember then passes over
// that member.
std::optional<qint64> intKey(const std::string &key) {
    bool ok = false;
    const QString k = qs(key).trimmed();
    qint64 v = k.toLongLong(&ok, 10);
    if (!ok && (k.startsWith(u"0x") || k.startsWith(u"0X")))
        v = k.mid(2).toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Anything but an object gives an empty map. Values that are not strings are kept in printed form,
// so a number 5 becomes the text "5".
TextMap textMap(const Json &v) {
    TextMap m;
    if (v.is_object())
        for (const auto &[k, val] : v.items())
            m.insertOrAssign(qs(k), textOf(val));
    return m;
}

// Calls `fn` for each member of doc[name] whose key reads as an integer. A missing member, or one
// that is not an object, counts as empty rather than as an error.
template <typename F>
void eachIntMember(const Json &doc, const char *name, F fn) {
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_object())
        return;
    for (const auto &[k, val] : it->items())
        if (const auto id = intKey(k))
            fn(*id, val);
}

Json textMapJson(const TextMap &m) {
    Json o = Json::object();
    for (const auto &[k, v] : m)
        appendJsonMember(o, utf8(k), utf8(v));
    return o;
}

// Relies on the map holding each key once, since appendJsonMember does not check. The members
// follow the map's iteration order.
template <typename V, typename F>
Json intMapJson(const OrderedMap<qint64, V> &m, F valueOf) {
    Json o = Json::object();
    for (const auto &[k, v] : m)
        appendJsonMember(o, std::to_string(k), valueOf(v));
    return o;
}

// Builds an ordered_json while parsing, appending members directly: ordered_json's own parser
// searches every object linearly per key, which is quadratic for an index of 500 000 streams.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    // The finished document, valid only once sax_parse has returned true. While parsing, m_stack
    // may point at it, so the builder must stay where it is.
    Json root;
    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(Json(v)); }
    bool string(string_t &v) override { return put(Json(std::move(v))); }
    // Returning false stops the parse. JSON text has no binary values, so this matters only for
    // the binary formats.
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t &k) override {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    // Makes sax_parse return false on malformed text instead of throwing; whatever has been built
    // so far is left in root.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    // Puts a value where the parser stands and returns its final address: the root when nothing is
    // open, else the end of the innermost open array or object. Repeated keys in an object are all
    // kept, as nothing looks for them.
    Json *place(Json v) {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Json &top = *m_stack.back();
        if (top.is_array()) {
            top.get_ref<Json::array_t &>().push_back(std::move(v));
            return &top.get_ref<Json::array_t &>().back();
        }
        auto &members = static_cast<Json::object_t::Container &>(top.get_ref<Json::object_t &>());
        // The pending key is used up here, before a nested object can set its own, so one m_key is
        // enough for any depth.
        members.emplace_back(std::move(m_key), std::move(v));
        return &members.back().second;
    }
    bool put(Json v) {
        place(std::move(v));
        return true;
    }
    // The container is placed while still empty and then filled in place. For {"a":[1,2]} the
    // stack is root, then root and the array while 1 and 2 are added, then root again.
    bool open(Json v) {
        m_stack.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }
    // The open containers, outermost first. The pointers stay valid although they point into
    // vectors: only the innermost container grows, and its parent gets no new element, and so no
    // reallocation, until the child is closed and popped.
    std::vector<Json *> m_stack;
    std::string m_key;
};

// The value of a text this index made or read; kept in the file's member order.
Json seriesJson(const std::string &text) {
    OrderedBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder) || !builder.root.is_object())
        return Json::object();
    return std::move(builder.root);
}

}  // namespace

// Takes text that is already UTF-8 and copies bytes from 0x80 as they are, without checking them.
// The escapes must match those of quoteUnit, because the QString overload hands texts with
// surrogates to this one.
void appendJsonQuoted(std::string &out, std::string_view utf8, JsonControls form) {
    static const char hex[] = "0123456789abcdef";
    const bool shortBf = form == JsonControls::LibraryDump;
    out += '"';
    const char *p = utf8.data();
    const char *const end = p + utf8.size();
    while (p < end) {
        const char *run = p;
        // The cast matters where char is signed: bytes of multi-byte characters would be negative
        // and be taken for control characters.
        while (p < end && uchar(*p) >= 0x20 && *p != '"' && *p != '\\')
            ++p;
        out.append(run, size_t(p - run));
        if (p == end)
            break;
        const unsigned char c = uchar(*p++);
        if (shortBf && (c == '\b' || c == '\f')) {
            out += c == '\b' ? "\\b" : "\\f";
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Only control characters below 0x20 get here, so the first two hex digits are 00.
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
}

namespace {

// The JSON form of one unit that is not plain, written to `d`; gives the end of what was
// written. Not for surrogates.
char *quoteUnit(char16_t c, char *d, bool shortBf) {
    static const char hex[] = "0123456789abcdef";
    if (c >= 0x800) {
        *d++ = char(0xE0 | (c >> 12));
        *d++ = char(0x80 | ((c >> 6) & 0x3F));
        *d++ = char(0x80 | (c & 0x3F));
        return d;
    }
    if (c >= 0x80) {
        *d++ = char(0xC0 | (c >> 6));
        *d++ = char(0x80 | (c & 0x3F));
        return d;
    }
    *d++ = '\\';
    switch (c) {
    case '"': *d++ = '"'; break;
    case '\\': *d++ = '\\'; break;
    case '\n': *d++ = 'n'; break;
    case '\r': *d++ = 'r'; break;
    case '\t': *d++ = 't'; break;
    case '\b':
    case '\f':
        if (shortBf) {
            *d++ = c == '\b' ? 'b' : 'f';
            break;
        }
        [[fallthrough]];
    default:
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = hex[c >> 4];
        *d++ = hex[c & 15];
    }
    return d;
}

}  // namespace

void appendJsonQuoted(std::string &out, const QString &s, JsonControls form) {
    // appendJsonQuoted of s.toUtf8(), written straight from the UTF-16 units: runs of plain
    // ASCII (most of a playlist) are copied sixteen units at a time, the other units encoded
    // one by one; a text with surrogates takes the library's conversion.
    const size_t n = size_t(s.size());
    const char16_t *const u = reinterpret_cast<const char16_t *>(s.constData());
    const bool shortBf = form == JsonControls::LibraryDump;
    const size_t start = out.size();
    // Room for a plain text; at the first unit that is not plain, for the longest form of
    // every unit left (six bytes).
    out.resize(start + n + 2);
    char *d = out.data() + start;
    *d++ = '"';
    size_t i = copyPlainRun(u, n, d);
    d += i;
    if (i < n) {
        // Kept as an offset because the resize may move the buffer and leave `d` dangling. From
        // here on there is room for six bytes per unit still to come plus the closing quote, and
        // each turn of the loop keeps it so.
        const size_t at = size_t(d - out.data());
        out.resize(at + 6 * (n - i) + 1);
        d = out.data() + at;
        while (i < n) {
            const char16_t c = u[i];
            if (isPlainUnit(c)) {
                const size_t run = copyPlainRun(u + i, n - i, d);
                d += run;
                i += run;
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                // Drops everything this call has written, including the opening quote, and starts
                // over from the whole text, as the other overload writes its own quotes.
                out.resize(start);
                const QByteArray bytes = s.toUtf8();
                appendJsonQuoted(out, std::string_view(bytes.constData(), size_t(bytes.size())), form);
                return;
            }
            d = quoteUnit(c, d, shortBf);
            ++i;
        }
    }
    *d++ = '"';
    // Cuts the spare room off again. Without it the string would keep the unused bytes after the
    // closing quote.
    out.resize(size_t(d - out.data()));
}

// The stored text is parsed anew on each call, and an unknown id gives an empty object, the same
// as a series without details.
Json M3uIndex::seriesInfo(qint64 seriesId) const {
    const std::string *text = series.find(seriesId);
    return text ? seriesJson(*text) : Json::object();
}

std::optional<M3uIndex> M3uIndex::fromJson(const Json &doc) {
    if (!doc.is_object())
        return std::nullopt;
    M3uIndex x;
    // With `unique`, later repeats are dropped and the first position is kept: a, b, a becomes a,
    // b. A missing or non-array member gives an empty list.
    auto textList = [&](const char *name, bool unique) {
        QStringList out;
        QSet<QString> seen;
        const auto it = doc.find(name);
        if (it != doc.end() && it->is_array())
            for (const Json &v : *it) {
                const QString t = textOf(v);
                if (!unique || !seen.contains(t)) {
                    seen.insert(t);
                    out.append(t);
                }
            }
        return out;
    };
    x.guideUrls = textList("epg", false);
    x.hosts = textList("hosts", true);
    eachIntMember(doc, "live", [&](qint64 id, const Json &v) { x.live.insertOrAssign(id, textOf(v)); });
    eachIntMember(doc, "tvg", [&](qint64 id, const Json &v) { x.tvgIds.insertOrAssign(id, textOf(v)); });
    eachIntMember(doc, "tvgName", [&](qint64 id, const Json &v) { x.tvgNames.insertOrAssign(id, textOf(v)); });
    // A flag, because the lambda cannot return from fromJson itself. It is set when a movie's
    // third element is neither a string nor null, and one such entry rejects the whole index.
    bool broken = false;
    eachIntMember(doc, "movie", [&](qint64 id, const Json &v) {
        // The array is URL, name and image, and a shorter one leaves the rest at their defaults. A
        // null image leaves movieImage unset, which is how the writers store a missing one.
        M3uVod vod;
        if (v.is_array()) {
            if (v.size() > 0)
                vod.url = textOf(v[0]);
            if (v.size() > 1)
                vod.name = textOf(v[1]);
            if (v.size() > 2) {
                if (v[2].is_string())
                    vod.movieImage = textOf(v[2]);
                else if (!v[2].is_null())
                    broken = true;
            }
        }
        x.movies.insertOrAssign(id, std::move(vod));
    });
    if (broken)
        return std::nullopt;
    eachIntMember(doc, "series", [&](qint64 id, const Json &v) {
        // Kept as compact text, not as a tree, and parsed only when asked for. Anything but an
        // object becomes "{}", so appendJsonText can copy the text out unparsed. The replace
        // handler substitutes invalid UTF-8, where the default one would throw.
        x.series.insertOrAssign(id, v.is_object() ? v.dump(-1, ' ', false, Json::error_handler_t::replace) : "{}");
    });
    eachIntMember(doc, "catchup", [&](qint64 id, const Json &v) { x.catchup.insertOrAssign(id, textMap(v)); });
    if (const auto it = doc.find("ep"); it != doc.end())
        x.episodes = textMap(*it);
    // The keys here are links, not ids, so eachIntMember does not fit.
    if (const auto it = doc.find("hdr"); it != doc.end() && it->is_object())
        for (const auto &[k, v] : it->items())
            x.headers.insertOrAssign(qs(k), textMap(v));
    if (const auto it = doc.find("drm"); it != doc.end() && it->is_number_integer())
        x.drm = it->get<qint64>();
    if (const auto it = doc.find("gk"); it != doc.end() && it->is_number_integer()) {
        x.guideKey = it->get<qint64>();
    } else {
        // Without a stored key it is computed from the ids and names just read, so this must come
        // after "tvg" and "tvgName". Repeats among streams do no harm, as m3uGuideKey takes equal
        // texts once.
        QStringList ids, names;
        for (const auto &[id, v] : x.tvgIds)
            ids.append(v);
        for (const auto &[id, v] : x.tvgNames)
            names.append(v);
        x.guideKey = m3uGuideKey(ids, names);
    }
    return x;
}

// Member names and order must stay in step with appendJsonText, and the names with what fromJson
// looks up.
Json M3uIndex::toJson() const {
    Json o = Json::object();
    auto list = [](const QStringList &l) {
        Json a = Json::array();
        for (const QString &s : l)
            a.push_back(utf8(s));
        return a;
    };
    auto text = [](const QString &s) { return Json(utf8(s)); };
    appendJsonMember(o, "v", 1);
    appendJsonMember(o, "epg", list(guideUrls));
    appendJsonMember(o, "live", intMapJson(live, text));
    appendJsonMember(o, "movie", intMapJson(movies, [](const M3uVod &m) {
                         Json a = Json::array({utf8(m.url), utf8(m.name)});
                         // An absent image is written as null, so the array keeps its three
                         // elements.
                         a.push_back(m.movieImage ? Json(utf8(*m.movieImage)) : Json(nullptr));
                         return a;
                     }));
    appendJsonMember(o, "ep", textMapJson(episodes));
    appendJsonMember(o, "series", intMapJson(series, [](const std::string &j) { return seriesJson(j); }));
    appendJsonMember(o, "tvg", intMapJson(tvgIds, text));
    appendJsonMember(o, "tvgName", intMapJson(tvgNames, text));
    Json hdr = Json::object();
    for (const auto &[link, h] : headers)
        appendJsonMember(hdr, utf8(link), textMapJson(h));
    appendJsonMember(o, "hdr", std::move(hdr));
    appendJsonMember(o, "catchup", intMapJson(catchup, [](const TextMap &m) { return textMapJson(m); }));
    appendJsonMember(o, "hosts", list(hosts));
    appendJsonMember(o, "drm", drm);
    appendJsonMember(o, "gk", guideKey);
    return o;
}

namespace {

}  // namespace


// Written directly rather than through toJson(): an index of 500 000 streams would otherwise be
// built twice in memory.
std::string M3uIndex::toJsonText() const {
    std::string out;
    appendJsonText(out);
    return out;
}

// Appends the index to `out`, calling `drain` whenever enough text has gathered. `drain` has to
// empty the string, or it is called again after every further entry. What gathers after its last
// call stays in `out` for the caller. The head piece ends after "movie" without a closing brace
// and the tail starts with a comma, so head followed by tail makes one complete document.
void M3uIndex::appendJsonText(std::string &out, const std::function<void(std::string &)> &drain, JsonPiece piece) const {
    // An estimate that saves reallocations when the whole text stays in memory; with a drain the
    // string stays small.
    if (!drain)
        out.reserve(out.size() + live.size() * 96 + movies.size() * 160 + episodes.size() * 96 + 4096);
    auto maybeDrain = [&] {
        // The limit is 256 KiB, or 262,144 bytes. It is checked between map entries only, so the
        // string can exceed it by the length of an entry.
        if (drain && out.size() >= (size_t(256) << 10))
            drain(out);
    };
    auto list = [&](const QStringList &l) {
        out += '[';
        for (int i = 0; i < l.size(); ++i) {
            if (i)
                out += ',';
            appendJsonQuoted(out, l[i]);
        }
        out += ']';
    };
    auto textMap = [&](const TextMap &m) {
        out += '{';
        bool first = true;
        for (const auto &[k, v] : m) {
            if (!first)
                out += ',';
            first = false;
            appendJsonQuoted(out, k);
            out += ':';
            appendJsonQuoted(out, v);
            maybeDrain();
        }
        out += '}';
    };
    auto intMap = [&](const auto &m, auto value) {
        out += '{';
        bool first = true;
        for (const auto &[k, v] : m) {
            if (!first)
                out += ',';
            first = false;
            // The longest key, -9223372036854775808, has 20 characters; with two quotes and a
            // colon that makes 23 bytes. The limit digits + 21 leaves to_chars exactly those 20
            // after the opening quote.
            char digits[24];
            char *end = digits;
            *end++ = '"';
            end = std::to_chars(end, digits + 21, k).ptr;
            *end++ = '"';
            *end++ = ':';
            out.append(digits, size_t(end - digits));
            value(v);
            maybeDrain();
        }
        out += '}';
    };
    auto text = [&](const QString &v) { appendJsonQuoted(out, v); };
    if (piece != JsonPiece::tail) {
        out += "{\"v\":1,\"epg\":";
        list(guideUrls);
        out += ",\"live\":";
        intMap(live, text);
        out += ",\"movie\":";
        intMap(movies, [&](const M3uVod &m) {
            out += '[';
            appendJsonQuoted(out, m.url);
            out += ',';
            appendJsonQuoted(out, m.name);
            out += ',';
            if (m.movieImage)
                appendJsonQuoted(out, *m.movieImage);
            else
                out += "null";
            out += ']';
        });
    }
    if (piece == JsonPiece::head)
        return;
    out += ",\"ep\":";
    textMap(episodes);
    out += ",\"series\":";
    // Copied as it stands, so each stored text must be valid JSON by itself or the whole document
    // becomes unreadable.
    intMap(series, [&](const std::string &j) { out += j; });
    out += ",\"tvg\":";
    intMap(tvgIds, text);
    out += ",\"tvgName\":";
    intMap(tvgNames, text);
    out += ",\"hdr\":{";
    bool first = true;
    for (const auto &[link, h] : headers) {
        if (!first)
            out += ',';
        first = false;
        appendJsonQuoted(out, link);
        out += ':';
        textMap(h);
        maybeDrain();
    }
    out += "},\"catchup\":";
    // Each value is itself a text map, so draining can also happen inside an entry; this is
    // harmless because only finished text is handed over.
    intMap(catchup, textMap);
    out += ",\"hosts\":";
    list(hosts);
    out += ",\"drm\":" + std::to_string(drm) + ",\"gk\":" + std::to_string(guideKey) + "}";
}

// Gives nothing when the file is missing, cannot be opened or read, does not parse, or is turned
// down by fromJson. Callers see one outcome for all of these and no std::exception from the
// parsing.
std::optional<M3uIndex> M3uIndex::read(const QString &folder) {
    QFile f(folder + QStringLiteral("/m3u_index.json"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so the error state has to be asked for
    // separately.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    try {
        OrderedBuilder builder;
        if (!Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder))
            return std::nullopt;
        return fromJson(builder.root);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace vexo
