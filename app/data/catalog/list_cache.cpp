#include "data/catalog/list_cache.h"

#include "core/text_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <unordered_map>
#include <string_view>
#include <vector>
#include <algorithm>

#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

namespace vexo {

namespace od = simdjson::ondemand;

QString listAction(ListFile file) {
    switch (file) {
    case ListFile::liveCategories:
        return QStringLiteral("get_live_categories");
    case ListFile::vodCategories:
        return QStringLiteral("get_vod_categories");
    case ListFile::seriesCategories:
        return QStringLiteral("get_series_categories");
    case ListFile::liveStreams:
        return QStringLiteral("get_live_streams");
    case ListFile::vodStreams:
        return QStringLiteral("get_vod_streams");
    case ListFile::series:
        break;
    }
    return QStringLiteral("get_series");
}

QString listSourceKey(ListFile file) {
    switch (file) {
    case ListFile::liveCategories:
        return QStringLiteral("live_cats");
    case ListFile::vodCategories:
        return QStringLiteral("vod_cats");
    case ListFile::seriesCategories:
        return QStringLiteral("series_cats");
    case ListFile::liveStreams:
        return QStringLiteral("live");
    case ListFile::vodStreams:
        return QStringLiteral("vod");
    case ListFile::series:
        break;
    }
    return QStringLiteral("series");
}

QString listFileName(ListFile file) { return listAction(file) + QStringLiteral(".json"); }

QString listFilePath(const QString &catalogDir, ListFile file) {
    return catalogDir + QLatin1Char('/') + listFileName(file);
}

bool hasCachedLists(const QString &catalogDir) {
    return QFileInfo::exists(listFilePath(catalogDir, ListFile::liveStreams)) ||
           QFileInfo::exists(listFilePath(catalogDir, ListFile::vodStreams));
}

ListReadError::ListReadError(QString path, QString reason)
    : m_path(std::move(path)), m_reason(std::move(reason)),
      m_what((QStringLiteral("cannot read list file ") + QFileInfo(m_path).fileName() + QStringLiteral(": ") +
              m_reason)
                 .toStdString()) {}

ListText::ListText(ListText &&other) noexcept { *this = std::move(other); }

ListText &ListText::operator=(ListText &&other) noexcept {
    if (this != &other) {
        release();
        m_buf = std::move(other.m_buf);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_map = std::exchange(other.m_map, nullptr);
        m_mapLength = std::exchange(other.m_mapLength, 0);
        m_dropped = std::exchange(other.m_dropped, 0);
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

ListText::~ListText() { release(); }

void ListText::release() {
    if (m_map)
        ::munmap(m_map, m_mapLength);
    m_map = nullptr;
    m_mapLength = 0;
    m_dropped = 0;
    m_path.clear();
    m_buf.reset();
    m_data = nullptr;
    m_size = 0;
}

ListText ListText::fromBytes(QByteArrayView bytes) {
    ListText t;
    t.m_size = size_t(bytes.size());
    t.m_buf.reset(new char[t.m_size + simdjson::SIMDJSON_PADDING]);
    if (t.m_size)
        std::memcpy(t.m_buf.get(), bytes.data(), t.m_size);
    std::memset(t.m_buf.get() + t.m_size, 0, simdjson::SIMDJSON_PADDING);
    t.m_data = t.m_buf.get();
    return t;
}

namespace {
// Maps a file read-only when the reader's padding lies inside the zero-filled rest of its last
// page (no copy, no fresh anonymous memory); nullptr otherwise.
void *mapWithPadding(int fd, size_t size, size_t &length) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    if (size == 0 || size % page == 0 || page - size % page < simdjson::SIMDJSON_PADDING)
        return nullptr;
    length = size + simdjson::SIMDJSON_PADDING;
    void *p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    ::madvise(p, length, MADV_SEQUENTIAL | MADV_WILLNEED);
    return p;
}
}  // namespace

ListText ListText::readFile(const QString &path) {
    QFile f(path);
    if (!f.exists())
        return fromBytes("[]");
    if (!f.open(QIODevice::ReadOnly))
        throw ListReadError(path, f.errorString());
    ListText t;
    const qint64 size = f.size();
    if (void *map = mapWithPadding(f.handle(), size_t(size), t.m_mapLength)) {
        t.m_map = map;
        t.m_data = static_cast<const char *>(map);
        t.m_size = size_t(size);
        t.m_path = path;
        return t;
    }
    t.m_buf.reset(new char[size_t(size) + simdjson::SIMDJSON_PADDING]);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = f.read(t.m_buf.get() + got, size - got);
        if (n < 0)
            throw ListReadError(path, f.errorString());
        if (n == 0)
            break;  // the file shrank meanwhile: read what is there
        got += n;
    }
    t.m_size = size_t(got);
    std::memset(t.m_buf.get() + t.m_size, 0, simdjson::SIMDJSON_PADDING);
    t.m_data = t.m_buf.get();
    t.m_path = path;
    return t;
}

size_t ListText::dropBetween(size_t from, size_t to) const {
    if (!m_map)
        return to;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t start = (from + page - 1) / page * page, end = std::min(to, m_size) / page * page;
    if (end > start)
        ::madvise(static_cast<char *>(m_map) + start, end - start, MADV_DONTNEED);
    return std::max(start, end);
}

void ListText::dropBefore(size_t offset) const {
    // Pages of the mapping already read go back to the page cache; reading them again would
    // fault them in from the file.
    if (!m_map)
        return;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t end = std::min(offset, m_size) / page * page;
    if (end > m_dropped) {
        ::madvise(static_cast<char *>(m_map) + m_dropped, end - m_dropped, MADV_DONTNEED);
        m_dropped = end;
    }
}

bool ListText::isUtf8() const { return !m_data || simdjson::validate_utf8(m_data, m_size); }

void ListText::requireUtf8() const {
    if (!m_path.isEmpty() && !isUtf8())
        throw ListReadError(m_path, QStringLiteral("not UTF-8 text"));
}

// ---- value conversions -------------------------------------------------------------------

namespace {

// One JSON value as read; strings point into the parser's buffer for the document's life.
struct Val {
    enum Kind : uint8_t { missing, null, boolean, integer, real, string, composite };
    Kind kind = missing;
    bool b = false;
    qint64 i = 0;
    double d = 0;
    std::string_view s;  // string (unescaped) or the raw text of an array or object
};

std::optional<qint64> parseDecimal(std::string_view s) {
    // Plain digits, the usual form, short enough that they cannot overflow.
    if (!s.empty() && s.size() <= 18 &&
        std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        qint64 v = 0;
        for (char c : s)
            v = v * 10 + (c - '0');
        return v;
    }
    size_t from = 0, to = s.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (from < to && space(s[from]))
        ++from;
    while (to > from && space(s[to - 1]))
        --to;
    if (from < to && s[from] == '+') {
        ++from;
        if (from < to && s[from] == '-')
            return std::nullopt;
    }
    if (from >= to)
        return std::nullopt;
    qint64 v = 0;
    const auto r = std::from_chars(s.data() + from, s.data() + to, v);
    if (r.ec != std::errc() || r.ptr != s.data() + to)
        return std::nullopt;
    return v;
}

QString realText(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21)
        return QString::number(d, 'f', 0) + QStringLiteral(".0");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString toText(const Val &v) {
    switch (v.kind) {
    case Val::missing:
    case Val::null:
        return QString();
    case Val::boolean:
        return v.b ? QStringLiteral("true") : QStringLiteral("false");
    case Val::integer:
        return QString::number(v.i);
    case Val::real:
        return realText(v.d);
    case Val::string:
    case Val::composite:
        break;
    }
    return QString::fromUtf8(v.s.data(), qsizetype(v.s.size()));
}

qint64 truncateReal(double d) {
    if (!std::isfinite(d))
        return 0;
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

qint64 toInteger(const Val &v) {
    switch (v.kind) {
    case Val::integer:
        return v.i;
    case Val::real:
        return truncateReal(v.d);
    case Val::string:
        return parseDecimal(v.s).value_or(0);
    default:
        return 0;  // null, booleans, arrays and objects have no decimal text form
    }
}

// "7.5", "7,5", "-3", "10": digits with at most one "." or "," and an optional minus. Anything
// else takes the general path.
std::optional<double> plainDecimal(std::string_view s) {
    if (s.empty() || s.size() > 24)
        return std::nullopt;
    char buf[32];
    size_t n = 0, digits = 0;
    bool point = false;
    for (size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        if (c >= '0' && c <= '9') {
            ++digits;
            buf[n++] = c;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
            buf[n++] = '.';
        } else if (c == '-' && k == 0) {
            buf[n++] = c;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    double d = 0;
    const auto r = std::from_chars(buf, buf + n, d);
    if (r.ec != std::errc() || r.ptr != buf + n)
        return std::nullopt;
    return d;
}

double toReal(const Val &v) {
    switch (v.kind) {
    case Val::integer:
        return double(v.i);
    case Val::real:
        return v.d;
    case Val::string:
        if (const auto d = plainDecimal(v.s))
            return *d;
        return listRealFromText(QString::fromUtf8(v.s.data(), qsizetype(v.s.size())));
    default:
        return 0;
    }
}

// Reads one value; false on a JSON error.
bool readVal(od::value value, Val &out) {
    od::json_type type;
    if (value.type().get(type))
        return false;
    switch (type) {
    case od::json_type::string:
        out.kind = Val::string;
        return !value.get_string().get(out.s);
    case od::json_type::number: {
        od::number n;
        if (!value.get_number().get(n)) {
            if (n.is_int64()) {
                out.kind = Val::integer;
                out.i = n.get_int64();
            } else if (n.is_uint64()) {
                out.kind = Val::real;
                out.d = double(n.get_uint64());
            } else {
                out.kind = Val::real;
                out.d = n.get_double();
            }
            return true;
        }
        // Integers beyond 64 bits: read as a real.
        std::string_view raw = value.raw_json_token();
        out.kind = Val::real;
        out.d = std::strtod(std::string(raw).c_str(), nullptr);
        return true;
    }
    case od::json_type::boolean:
        out.kind = Val::boolean;
        return !value.get_bool().get(out.b);
    case od::json_type::null:
        out.kind = Val::null;
        return !value.is_null().error();
    case od::json_type::array: {
        od::array a;
        if (value.get_array().get(a))
            return false;
        out.kind = Val::composite;
        return !a.raw_json().get(out.s);
    }
    case od::json_type::object: {
        od::object o;
        if (value.get_object().get(o))
            return false;
        out.kind = Val::composite;
        return !o.raw_json().get(out.s);
    }
    }
    return false;
}

// "category_ids": each element of an array; anything else is ignored.
bool readIdArray(od::value value, std::vector<Val> &out, bool &isArray) {
    od::json_type type;
    if (value.type().get(type))
        return false;
    if (type != od::json_type::array) {
        isArray = false;
        Val ignored;
        return readVal(value, ignored);
    }
    isArray = true;
    od::array a;
    if (value.get_array().get(a))
        return false;
    for (auto el : a) {
        od::value v;
        if (std::move(el).get(v))
            return false;
        Val x;
        if (!readVal(v, x))
            return false;
        out.push_back(x);
    }
    return true;
}

// Texts that repeat across a list (category ids, extensions): one QString per distinct text,
// shared by every entry, instead of a fresh one each time.
class TextCache {
public:
    QString operator()(const Val &v) {
        if (v.kind == Val::integer)  // ids written as numbers
            return number(v.i);
        if (v.kind != Val::string || v.s.size() > 32)
            return toText(v);
        // A number's digits as a string ("514") are the text of the number: one entry for both.
        if (const auto n = plainNumber(v.s))
            return number(*n);
        const auto it = m_map.find(v.s);
        if (it != m_map.end())
            return it->second;
        QString t = toText(v);
        m_map.emplace(std::string(v.s), t);
        return t;
    }

private:
    // Category ids are mostly small numbers: those are found by index.
    static constexpr qint64 kByIndex = qint64(1) << 16;

    // The digits of a number as QString::number writes it: no sign, no leading zero.
    static std::optional<qint64> plainNumber(std::string_view s) {
        if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0'))
            return std::nullopt;
        qint64 n = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    }

    QString number(qint64 i) {
        if (i >= 0 && i < kByIndex) {
            if (size_t(i) >= m_byIndex.size())
                m_byIndex.resize(size_t(i) + 1);
            QString &t = m_byIndex[size_t(i)];
            if (t.isNull())
                t = QString::number(i);
            return t;
        }
        const auto it = m_numbers.find(i);
        if (it != m_numbers.end())
            return it->second;
        return m_numbers.emplace(i, QString::number(i)).first->second;
    }

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_map;
    std::vector<QString> m_byIndex;  // the text of each small number met, null for the others
    std::unordered_map<qint64, QString> m_numbers;
};

// Texts of one TextCache: equal ones mostly share their data.
inline bool sameText(const QString &a, const QString &b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

QStringList categoryIds(TextCache &cache, const Val &categoryId, const std::vector<Val> &ids, bool isArray) {
    // Gathered first, so that the list is made once at its size: appending rounds a list of
    // three up to room for four.
    QVarLengthArray<QString, 8> found;
    QString first = cache(categoryId);
    if (!first.isEmpty())
        found.append(std::move(first));
    if (isArray) {
        for (const Val &v : ids) {
            QString t = cache(v);
            if (t.isEmpty())
                continue;
            bool seen = false;
            for (const QString &f : found)
                seen = seen || sameText(f, t);
            if (!seen)
                found.append(std::move(t));
        }
    }
    QStringList list;
    if (found.isEmpty())
        return list;
    list.reserve(found.size());
    for (QString &t : found)
        list.append(std::move(t));
    return list;
}

// Entries with the same id values share one list.
class IdListCache {
public:
    QStringList operator()(TextCache &texts, const Val &categoryId, const std::vector<Val> &ids, bool isArray) {
        m_key.clear();
        bool plain = add(categoryId);
        m_key += isArray ? 'A' : '-';
        if (isArray) {
            for (const Val &v : ids)
                plain = plain && add(v);
        }
        if (!plain || m_key.size() > 256)
            return categoryIds(texts, categoryId, ids, isArray);
        ++m_lookups;
        // Neighbours mostly carry the same ids: the last key is compared before any hashing.
        if (m_last < m_slots.size() && m_key == m_slots[m_last].key) {
            ++m_hits;
            return m_slots[m_last].list;
        }
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        const size_t hash = std::hash<std::string_view>()(m_key);
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (!m_slots[i].key.empty() && (m_slots[i].hash != hash || m_slots[i].key != m_key))
            i = (i + 1) & mask;
        Slot &slot = m_slots[i];
        if (slot.key.empty()) {
            if (!worthKeeping())
                return categoryIds(texts, categoryId, ids, isArray);
            slot.hash = hash;
            slot.key = m_key;
            slot.list = categoryIds(texts, categoryId, ids, isArray);
            ++m_used;
        } else {
            ++m_hits;
        }
        m_last = i;
        return slot.list;
    }

private:
    // Whether a new key is kept. A list whose items mostly sit in categories of their own (a
    // "category_ids" that differs from "category_id" makes nearly every item's ids unique) finds
    // few keys again: past the first keys, new ones are kept only while at least every second
    // lookup finds one, so that such a list does not keep a key per item for nothing. One in 64
    // is kept all the same, so that ids that start to come again later in the list are found.
    // A key left out only means a list of its own for the item, with the same ids.
    bool worthKeeping() const {
        constexpr size_t kAlwaysKept = 1024;
        return m_used < kAlwaysKept || 2 * m_hits >= m_lookups || m_lookups % 64 == 0;
    }

    // Appends the value's kind and bytes; false for values not worth a key.
    bool add(const Val &v) {
        m_key += char(v.kind);
        switch (v.kind) {
        case Val::missing:
        case Val::null:
            return true;
        case Val::boolean:
            m_key += v.b ? '1' : '0';
            return true;
        case Val::integer:
            m_key.append(reinterpret_cast<const char *>(&v.i), sizeof v.i);
            return true;
        case Val::real:
            m_key.append(reinterpret_cast<const char *>(&v.d), sizeof v.d);
            return true;
        case Val::string:
            if (v.s.size() > 32)
                return false;
            m_key += char(v.s.size());
            m_key.append(v.s);
            return true;
        case Val::composite:
            break;
        }
        return false;
    }

    void grow() {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(64, 2 * m_slots.size())));
        const size_t mask = m_slots.size() - 1;
        for (Slot &s : old) {
            if (s.key.empty())
                continue;
            size_t i = s.hash & mask;
            while (!m_slots[i].key.empty())
                i = (i + 1) & mask;
            m_slots[i] = std::move(s);
        }
        m_last = size_t(-1);
    }

    // Open addressing, at most half full. A slot holds the hash, the key (short keys inline) and
    // the list in one cache line, where a map of nodes reads three places for a lookup.
    struct Slot {
        size_t hash = 0;
        std::string key;  // empty in a free slot: a key is never empty
        QStringList list;
    };
    std::string m_key;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
    size_t m_lookups = 0, m_hits = 0;
    size_t m_last = size_t(-1);  // the slot found last
};

// Calls `fn(object)` for an entry that is an object and only consumes anything else, so that
// errors inside still count. False on a JSON error.
template <typename Fn>
bool visitEntry(od::value v, Fn &fn) {
    od::json_type t;
    if (v.type().get(t))
        return false;
    if (t != od::json_type::object) {
        Val skipped;
        return readVal(v, skipped);
    }
    od::object o;
    if (v.get_object().get(o))
        return false;
    return fn(o);
}

inline bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool onlySpace(const char *from, const char *to) {
    return std::all_of(from, to, [](char c) { return isJsonSpace(c); });
}

// A top-level array is read a slice of elements at a time: each slice is copied, wrapped in
// brackets, into one small padded buffer, so that the parser's index and string buffer stay the
// size of a slice instead of the size of the file. The text is valid exactly when every slice
// is, since the slices are cut at the commas between top-level elements.
constexpr size_t kSliceBytes = size_t(1) << 18;

// The first quote at or after `from`, or `n`. Strings are most of a list's bytes and mostly
// short: sixteen bytes are looked at in one step, reading at most fifteen bytes past the text,
// into the padding every list text has.
size_t nextQuote(const char *p, size_t from, size_t n) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    for (; from < n; from += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, quote)));
        if (mask)
            return std::min(n, from + size_t(__builtin_ctz(mask)));
    }
    return n;
#else
    const void *q = from < n ? std::memchr(p + from, '"', n - from) : nullptr;
    return q ? size_t(static_cast<const char *>(q) - p) : n;
#endif
}

// The position of the quote that closes the string opened at `open`, or `n` when none does: the
// first quote after it with an even run of backslashes before it.
size_t closingQuote(const char *p, size_t open, size_t n) {
    for (size_t from = open + 1;;) {
        const size_t at = nextQuote(p, from, n);
        if (at >= n)
            return n;
        size_t run = 0;  // looks back no further than the last quote, so each byte once
        while (at - run > open + 1 && p[at - run - 1] == '\\')
            ++run;
        if (run % 2 == 0)
            return at;
        from = at + 1;
    }
}

// Which top-level elements of an array a reader reads (see ListRange).
struct ArrayPart {
    ListRange range;
    size_t *stoppedAt = nullptr;
};

// The first comma between top-level elements of the array opened at `open` at or after `from`,
// or `n` when none: the scan of forEachArrayEntry, without parsing.
size_t topLevelCommaFrom(const char *p, size_t open, size_t from, size_t n) {
    int depth = 0;
    for (size_t i = open + 1; i < n; ++i) {
        switch (p[i]) {
        case '"':
            i = closingQuote(p, i, n);
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (depth == 0)
                return n;
            --depth;
            break;
        case ',':
            if (depth == 0 && i >= from)
                return i;
            break;
        default:
            break;
        }
    }
    return n;
}

template <typename Fn>
bool forEachArrayEntry(const ListText &text, size_t open, ArrayPart part, Fn &fn) {
    const char *p = text.data();
    const size_t n = text.size();
    // The part after a cut starts as the scan does after one; the part before one ends at it.
    const bool afterCut = part.range.after != 0;
    const bool stopFrom = part.range.before != 0 && part.range.beforeCommaFrom;
    const size_t stop = part.range.before != 0 ? part.range.before : n;
    if (part.stoppedAt)
        *part.stoppedAt = 0;
    size_t droppedTo = part.range.after + 1;
    // The buffer and the parser are made once, with room for nearly every slice (a slice ends at
    // the first comma past kSliceBytes), before the reader's small allocations start: a big
    // allocation later, when a slice comes longer than all before it, has the C heap merge all
    // the small blocks freed until then first, and the parser would be made again at each new
    // longest slice.
    od::parser parser;
    std::unique_ptr<char[]> buf;
    size_t bufRoom = 0;
    auto makeRoom = [&](size_t len) -> bool {
        if (buf && len <= bufRoom)
            return true;
        bufRoom = std::max(len, std::min(n + 2, 2 * kSliceBytes));
        buf.reset(new char[bufRoom + simdjson::SIMDJSON_PADDING]);
        return !parser.allocate(bufRoom);
    };
    if (!makeRoom(0))
        return false;
    auto parseSlice = [&](size_t from, size_t to) -> bool {
        const size_t len = to - from;
        if (!makeRoom(len + 2))
            return false;
        char *b = buf.get();
        b[0] = '[';
        std::memcpy(b + 1, p + from, len);
        b[len + 1] = ']';
        std::memset(b + len + 2, 0, simdjson::SIMDJSON_PADDING);
        od::document doc;
        if (parser.iterate(b, len + 2, bufRoom + simdjson::SIMDJSON_PADDING).get(doc))
            return false;
        od::array a;
        if (doc.get_array().get(a))
            return false;
        for (auto el : a) {
            od::value v;
            if (std::move(el).get(v) || !visitEntry(v, fn))
                return false;
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return false;
        // The pages before the cut are the other reader's: this one gives back only its own.
        if (afterCut)
            droppedTo = text.dropBetween(droppedTo, to);
        else
            text.dropBefore(to);
        return true;
    };

    size_t i = afterCut ? part.range.after + 1 : open + 1;
    while (i < n && isJsonSpace(p[i]))
        ++i;
    if (!afterCut && i < n && p[i] == ']') {
        ++i;
    } else {
        size_t sliceStart = i;
        int depth = 0;
        bool closed = false, cut = afterCut;
        for (; i < n; ++i) {
            const char c = p[i];
            switch (c) {
            case '"':
                i = closingQuote(p, i, n);
                break;
            case '[':
            case '{':
                ++depth;
                break;
            case ']':
            case '}':
                if (depth == 0) {
                    // After a cut, an empty last slice is a comma before the "]".
                    if (c != ']' || (cut && onlySpace(p + sliceStart, p + i)) || !parseSlice(sliceStart, i))
                        return false;
                    closed = true;
                } else {
                    --depth;
                }
                break;
            case ',':
                if (depth == 0 && (i == stop || (stopFrom && i > stop))) {  // an empty element before the cut is an error
                    if (part.stoppedAt)
                        *part.stoppedAt = i;
                    return !onlySpace(p + sliceStart, p + i) && parseSlice(sliceStart, i);
                }
                if (depth == 0 && i - sliceStart >= kSliceBytes) {
                    if (!parseSlice(sliceStart, i))
                        return false;
                    sliceStart = i + 1;
                    cut = true;
                }
                break;
            default:
                break;
            }
            if (closed)
                break;
        }
        if (!closed)
            return false;  // truncated
        ++i;
    }
    // Only white space may follow the array.
    for (; i < n; ++i) {
        if (!isJsonSpace(p[i]))
            return false;
    }
    return true;
}

template <typename Fn>
bool forEachEntryIn(const ListText &text, ArrayPart part, Fn &fn);

// Walks the top-level entries (array elements or object member values that are objects) and
// calls `fn(object)` for each. False when the text is not valid JSON; throws ListReadError when
// a file's text is not UTF-8. The parser checks UTF-8 of every byte it is given (each slice and
// the whole text of an object), and what lies outside the slices is checked to be ASCII, so a
// text it reads whole is UTF-8: only a failed read needs its own check.
template <typename Fn>
bool forEachEntry(const ListText &text, ArrayPart part, Fn &&fn) {
    if (forEachEntryIn(text, part, fn))
        return true;
    text.requireUtf8();
    return false;
}

template <typename Fn>
bool forEachEntry(const ListText &text, Fn &&fn) {
    return forEachEntry(text, ArrayPart(), fn);
}

template <typename Fn>
bool forEachEntryIn(const ListText &text, ArrayPart part, Fn &fn) {
    if (!text.data() || text.size() == 0)
        return false;
    size_t first = 0;
    while (first < text.size() && isJsonSpace(text.data()[first]))
        ++first;
    if (first < text.size() && text.data()[first] == '[')
        return forEachArrayEntry(text, first, part, fn);
    od::parser parser;
    od::document doc;
    if (parser.iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING).get(doc))
        return false;
    od::json_type type;
    if (doc.type().get(type))
        return false;
    if (type == od::json_type::object) {
        od::object o;
        if (doc.get_object().get(o))
            return false;
        for (auto field : o) {
            od::field f;
            if (std::move(field).get(f))
                return false;
            if (!visitEntry(f.value(), fn))
                return false;
        }
    } else {
        return false;  // a lone scalar: no entries
    }
    // Anything after the top-level value makes the text invalid.
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Reads the fields of one entry by name; `pick` maps a key to a slot, or nullptr to skip.
template <typename Pick>
bool readFields(od::object &o, Pick &&pick) {
    for (auto field : o) {
        od::field f;
        if (std::move(field).get(f))
            return false;
        std::string_view key;
        if (f.unescaped_key().get(key))
            return false;
        if (!pick(key, f.value()))
            return false;
    }
    return true;
}

QString trimmedIfNeeded(QString t) {
    // trimmed() changes only a text that starts or ends with white space, the rare case.
    if (t.isEmpty() || (!t.at(0).isSpace() && !t.at(t.size() - 1).isSpace()))
        return t;
    return std::move(t).trimmed();
}

QString trimmedText(const Val &v) { return trimmedIfNeeded(toText(v)); }

// "stream_icon" and "cover": the trimmed text when it starts with "http", else none. The same
// as testing trimmedText(v), but an address that needs no trimming (nearly every one: it starts
// with "h" and ends in an ASCII unit that is no space) goes from the reader's UTF-8 into the
// address without a QString in between.
PictureAddress pictureOf(const Val &v) {
    if (v.kind == Val::string && v.s.size() >= 4 && v.s.substr(0, 4) == "http") {
        const unsigned char last = uchar(v.s.back());
        if (last < 128 && last != ' ' && (last < '\t' || last > '\r'))
            return PictureAddress::fromUtf8(v.s);
    }
    const QString t = trimmedText(v);
    if (!t.startsWith(QLatin1String("http")))
        return PictureAddress();
    return PictureAddress(t);
}

}  // namespace

qint64 listIntegerFromText(QStringView text) {
    // Short texts are read from a copy on the stack. A unit past ASCII is no digit, sign or
    // space, so such a text is no number.
    char ascii[64];
    if (text.size() <= qsizetype(sizeof ascii)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 128)
                return 0;
            ascii[i] = char(c);
        }
        return parseDecimal(std::string_view(ascii, size_t(text.size()))).value_or(0);
    }
    const QByteArray utf8 = text.toUtf8();
    return parseDecimal(std::string_view(utf8.constData(), size_t(utf8.size()))).value_or(0);
}

double listRealFromText(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok ? d : 0;
}

double listRating(double rating, double rating5) {
    double r = rating;
    if (!(r > 0))
        r = rating5 * 2;
    if (std::isnan(r) || r < 0)
        return 0;
    return r > 10 ? 10 : r;
}

std::vector<Category> readCategories(const ListText &text) {
    std::vector<Category> out;
    const bool ok = forEachEntry(text, [&](od::object &o) {
        Val id, name;
        if (!readFields(o, [&](std::string_view key, od::value v) {
                if (key == "category_id")
                    return readVal(v, id);
                if (key == "category_name")
                    return readVal(v, name);
                return true;
            }))
            return false;
        Category c;
        c.id = toText(id);
        const QString raw = toText(name);
        c.name = raw.trimmed();
        c.searchName = normalizeForSearch(raw);
        out.push_back(std::move(c));
        return true;
    });
    if (!ok)
        out.clear();
    return out;
}

bool readLiveStreams(const ListText &text, const LiveStreamSink &sink) {
    TextCache texts;
    IdListCache idLists;
    std::vector<Val> ids;
    LiveStreamEntry e;
    const bool ok = forEachEntry(text, [&](od::object &o) {
        Val streamId, name, catId, epg, icon, added, num;
        ids.clear();
        bool idsIsArray = false;
        if (!readFields(o, [&](std::string_view key, od::value v) {
                if (key == "stream_id")
                    return readVal(v, streamId);
                if (key == "name")
                    return readVal(v, name);
                if (key == "category_id")
                    return readVal(v, catId);
                if (key == "category_ids") {
                    ids.clear();
                    return readIdArray(v, ids, idsIsArray);
                }
                if (key == "epg_channel_id")
                    return readVal(v, epg);
                if (key == "stream_icon")
                    return readVal(v, icon);
                if (key == "added")
                    return readVal(v, added);
                if (key == "num")
                    return readVal(v, num);
                return true;
            }))
            return false;
        e.streamId = toInteger(streamId);
        if (e.streamId == 0)
            return true;
        e.name = trimmedText(name);
        e.catIds = idLists(texts, catId, ids, idsIsArray);
        e.epgChannelId = trimmedText(epg);
        e.icon = pictureOf(icon);
        e.added = toInteger(added);
        e.num = toInteger(num);
        sink(e);
        return true;
    });
    return ok;
}

size_t listCutNearMiddle(const ListText &text) {
    size_t first = 0;
    while (first < text.size() && isJsonSpace(text.data()[first]))
        ++first;
    return listCutFrom(text, first + (text.size() - std::min(first, text.size())) / 2);
}

void listCutsFrom(const ListText &text, const std::vector<size_t> &from, std::vector<size_t> &cuts) {
    std::fill(cuts.begin(), cuts.end(), 0);
    const char *p = text.data();
    const size_t n = text.size();
    size_t first = 0;
    while (first < n && isJsonSpace(p[first]))
        ++first;
    if (from.empty() || first >= n || p[first] != '[')
        return;
    // The scan of topLevelCommaFrom, once for all: each cut is the first comma at or after its
    // byte and after the cut before it.
    size_t k = 0;
    int depth = 0;
    for (size_t i = first + 1; i < n && k < from.size() && k < cuts.size(); ++i) {
        switch (p[i]) {
        case '"':
            i = closingQuote(p, i, n);
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (depth == 0)
                return;
            --depth;
            break;
        case ',':
            if (depth == 0 && i >= from[k])
                cuts[k++] = i;
            break;
        default:
            break;
        }
    }
}

size_t listCutFrom(const ListText &text, size_t from) {
    const char *p = text.data();
    const size_t n = text.size();
    size_t first = 0;
    while (first < n && isJsonSpace(p[first]))
        ++first;
    if (first >= n || p[first] != '[')
        return 0;
    const size_t cut = topLevelCommaFrom(p, first, from, n);
    return cut < n ? cut : 0;
}

bool readMovies(const ListText &text, const MovieSink &sink) { return readMovies(text, ListRange(), sink); }

bool readMovies(const ListText &text, size_t cut, ListHalf half, const MovieSink &sink, const IdsOnlyFilter &idsOnly) {
    ListRange range;
    switch (half) {
    case ListHalf::beforeCut:
        range.before = cut;
        break;
    case ListHalf::afterCut:
        range.after = cut;
        break;
    case ListHalf::beforeCommaFrom:
        range.before = cut;
        range.beforeCommaFrom = true;
        break;
    }
    return readMovies(text, range, sink, idsOnly);
}

bool readMovies(const ListText &text, const ListRange &range, const MovieSink &sink, const IdsOnlyFilter &idsOnly,
                size_t *stoppedAt) {
    TextCache texts;
    IdListCache idLists;
    std::vector<Val> ids;
    MovieEntry e;
    const bool ok = forEachEntry(text, ArrayPart{range, stoppedAt}, [&](od::object &o) {
        Val streamId, name, catId, year, icon, rating, rating5, added, ext;
        ids.clear();
        bool idsIsArray = false;
        if (!readFields(o, [&](std::string_view key, od::value v) {
                if (key == "stream_id")
                    return readVal(v, streamId);
                if (key == "name")
                    return readVal(v, name);
                if (key == "category_id")
                    return readVal(v, catId);
                if (key == "category_ids") {
                    ids.clear();
                    return readIdArray(v, ids, idsIsArray);
                }
                if (key == "year")
                    return readVal(v, year);
                if (key == "stream_icon")
                    return readVal(v, icon);
                if (key == "rating")
                    return readVal(v, rating);
                if (key == "rating_5based")
                    return readVal(v, rating5);
                if (key == "added")
                    return readVal(v, added);
                if (key == "container_extension")
                    return readVal(v, ext);
                return true;
            }))
            return false;
        e.streamId = toInteger(streamId);
        if (e.streamId == 0)
            return true;
        e.catIds = idLists(texts, catId, ids, idsIsArray);
        if (idsOnly && idsOnly(e.catIds)) {
            const qint64 id = e.streamId;
            QStringList catIds = std::move(e.catIds);
            e = MovieEntry();
            e.streamId = id;
            e.catIds = std::move(catIds);
            e.idsOnly = true;
            sink(e);
            return true;
        }
        e.idsOnly = false;
        e.name = trimmedText(name);
        e.year = toInteger(year);
        e.icon = pictureOf(icon);
        const double r = toReal(rating);
        e.rating = listRating(r, r > 0 ? 0 : toReal(rating5));
        e.added = toInteger(added);
        e.containerExtension = texts(ext);
        sink(e);
        return true;
    });
    return ok;
}

bool readSeries(const ListText &text, const SeriesSink &sink, const IdsOnlyFilter &idsOnly) {
    TextCache texts;
    IdListCache idLists;
    std::vector<Val> ids;
    SeriesEntry e;
    const bool ok = forEachEntry(text, [&](od::object &o) {
        Val seriesId, name, catId, year, release, plot, genre, cast, cover, rating, rating5, modified;
        ids.clear();
        bool idsIsArray = false;
        if (!readFields(o, [&](std::string_view key, od::value v) {
                if (key == "series_id")
                    return readVal(v, seriesId);
                if (key == "name")
                    return readVal(v, name);
                if (key == "category_id")
                    return readVal(v, catId);
                if (key == "category_ids") {
                    ids.clear();
                    return readIdArray(v, ids, idsIsArray);
                }
                if (key == "year")
                    return readVal(v, year);
                if (key == "releaseDate")
                    return readVal(v, release);
                if (key == "plot")
                    return readVal(v, plot);
                if (key == "genre")
                    return readVal(v, genre);
                if (key == "cast")
                    return readVal(v, cast);
                if (key == "cover")
                    return readVal(v, cover);
                if (key == "rating")
                    return readVal(v, rating);
                if (key == "rating_5based")
                    return readVal(v, rating5);
                if (key == "last_modified")
                    return readVal(v, modified);
                return true;
            }))
            return false;
        e.seriesId = toInteger(seriesId);
        if (e.seriesId == 0)
            return true;
        e.catIds = idLists(texts, catId, ids, idsIsArray);
        if (idsOnly && idsOnly(e.catIds)) {
            const qint64 id = e.seriesId;
            QStringList catIds = std::move(e.catIds);
            e = SeriesEntry();
            e.seriesId = id;
            e.catIds = std::move(catIds);
            e.idsOnly = true;
            sink(e);
            return true;
        }
        e.idsOnly = false;
        e.name = trimmedText(name);
        e.year = toInteger(year);
        e.releaseDate = toText(release);
        e.plot = trimmedText(plot);
        e.genre = trimmedIfNeeded(texts(genre));  // a few genres for the whole list
        e.cast = trimmedText(cast);
        e.cover = pictureOf(cover);
        const double r = toReal(rating);
        e.rating = listRating(r, r > 0 ? 0 : toReal(rating5));
        e.lastModified = toInteger(modified);
        sink(e);
        return true;
    });
    return ok;
}

template <typename Entry, typename Reader>
std::vector<Entry> collect(const ListText &text, Reader reader) {
    std::vector<Entry> out;
    if (!reader(text, [&](Entry &e) { out.push_back(std::move(e)); }))
        out.clear();
    return out;
}

std::vector<LiveStreamEntry> readLiveStreams(const ListText &text) {
    return collect<LiveStreamEntry>(text, [](const ListText &t, const LiveStreamSink &s) { return readLiveStreams(t, s); });
}
std::vector<MovieEntry> readMovies(const ListText &text) {
    return collect<MovieEntry>(text, [](const ListText &t, const MovieSink &s) { return readMovies(t, s); });
}
std::vector<SeriesEntry> readSeries(const ListText &text) {
    return collect<SeriesEntry>(text, [](const ListText &t, const SeriesSink &s) { return readSeries(t, s); });
}

}  // namespace vexo
