// What an M3U profile keeps beside its six list files: links behind ids, series, guide keys,
// headers and hosts. `m3u_index.json` holds exactly this.
#pragma once

#include "core/json_file.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexo {

// FNV-1a (64 bit) over the UTF-16 code units, cut to 53 bits; never 0. "abc" gives 8903952624080715.
qint64 stableId(const QString &text);

// stableId fed in pieces: the id of a joined text without joining it.
class StableIdHash {
public:
    void unit(char16_t u) {
        m_h ^= quint64(u);
        m_h *= 0x100000001B3ULL;
    }
    void add(QStringView s) {
        for (const QChar c : s)
            unit(c.unicode());
    }
    void add(const char *ascii) {
        for (; *ascii; ++ascii)
            unit(char16_t(uchar(*ascii)));
    }
    qint64 id() const {
        const quint64 v = m_h & ((quint64(1) << 53) - 1);
        return v == 0 ? 1 : qint64(v);
    }

private:
    quint64 m_h = 0xCBF29CE484222325ULL;
};
// One key for a channel set: equal sets of tvg ids and guide name keys give equal keys.
qint64 m3uGuideKey(const QStringList &tvgIds, const QStringList &nameKeys);
// The same over the texts where they are (they stay alive meanwhile): nothing is copied.
qint64 m3uGuideKey(std::vector<const QString *> tvgIds, std::vector<const QString *> nameKeys);

// Hashes for the flat tables below: ids are mixed (they are often small and dense), texts
// hashed by Qt.
inline quint64 flatHash(qint64 key) {
    quint64 x = quint64(key) + 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
// Texts by their bytes, eight at a time: links of 50 to 100 characters are hashed for every
// stream, and the library's hash costs several times as much.
inline quint64 flatHash(const QString &key) {
    const char *p = reinterpret_cast<const char *>(key.constData());
    size_t n = size_t(key.size()) * 2;
    quint64 h = 0x9E3779B97F4A7C15ULL ^ n;
    auto mix = [&h](quint64 w) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
    };
    for (; n >= 8; n -= 8, p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    if (n) {
        quint64 w = 0;
        std::memcpy(&w, p, n);
        mix(w);
    }
    h = (h ^ (h >> 32)) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

// A map that remembers insertion order (the file's order) and finds keys by hash. The entries
// live in one vector; big maps add one flat table of (hash, position) slots, so an index of
// half a million streams makes no allocation per member. Small maps (the headers or catch-up
// attributes of one stream) are searched in place.
template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    void insertOrAssign(const K &key, V value) {
        auto [v, fresh] = tryEmplace(key, std::move(value));
        if (!fresh)
            *v = std::move(value);
    }
    // Adds the member unless the key is there; gives its value and whether it was added (the
    // value is left untouched when it was not).
    std::pair<V *, bool> tryEmplace(const K &key, V &&value) {
        if (m_table.empty()) {
            for (Entry &e : m_entries)
                if (e.first == key)
                    return {&e.second, false};
            if (m_entries.size() < kSmall) {
                m_entries.emplace_back(key, std::move(value));
                return {&m_entries.back().second, true};
            }
            rebuild(m_entries.size() + 1);
        } else if ((m_entries.size() + 1) * 2 > m_table.size()) {
            rebuild(m_entries.size() + 1);
        }
        const quint64 h = flatHash(key);
        const quint64 tag = h >> 32;
        const size_t mask = m_table.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            const quint64 slot = m_table[i];
            if (slot == 0) {
                m_table[i] = (tag << 32) | quint64(m_entries.size() + 1);
                m_entries.emplace_back(key, std::move(value));
                return {&m_entries.back().second, true};
            }
            if ((slot >> 32) == tag) {
                Entry &e = m_entries[size_t(slot & 0xFFFFFFFFu) - 1];
                if (e.first == key)
                    return {&e.second, false};
            }
        }
    }
    const V *find(const K &key) const {
        if (m_table.empty()) {
            for (const Entry &e : m_entries)
                if (e.first == key)
                    return &e.second;
            return nullptr;
        }
        const quint64 h = flatHash(key);
        const quint64 tag = h >> 32;
        const size_t mask = m_table.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            const quint64 slot = m_table[i];
            if (slot == 0)
                return nullptr;
            if ((slot >> 32) == tag) {
                const Entry &e = m_entries[size_t(slot & 0xFFFFFFFFu) - 1];
                if (e.first == key)
                    return &e.second;
            }
        }
    }
    V *find(const K &key) { return const_cast<V *>(std::as_const(*this).find(key)); }
    bool contains(const K &key) const { return find(key) != nullptr; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    const Entry &operator[](size_t i) const { return m_entries[i]; }
    void reserve(size_t n) {
        m_entries.reserve(n);
        if (n > kSmall && m_table.size() < n * 2)
            rebuild(n);
    }
    bool operator==(const OrderedMap &o) const { return m_entries == o.m_entries; }

private:
    static constexpr size_t kSmall = 8;
    // A table for at least `n` members at half load.
    void rebuild(size_t n) {
        size_t size = 16;
        while (size < n * 2)
            size *= 2;
        if (size <= m_table.size())
            size = m_table.size() * 2;
        std::vector<quint64>(size, 0).swap(m_table);
        const size_t mask = size - 1;
        for (size_t k = 0; k < m_entries.size(); ++k) {
            const quint64 h = flatHash(m_entries[k].first);
            size_t i = size_t(h) & mask;
            while (m_table[i] != 0)
                i = (i + 1) & mask;
            m_table[i] = ((h >> 32) << 32) | quint64(k + 1);
        }
    }
    std::vector<Entry> m_entries;
    std::vector<quint64> m_table;  // 0 empty; else high 32 bits of the hash, position + 1
};

using TextMap = OrderedMap<QString, QString>;

struct M3uVod {
    QString url;
    QString name;
    std::optional<QString> movieImage;
    bool operator==(const M3uVod &) const = default;
};

struct M3uIndex {
    QStringList guideUrls;                   // "epg"
    OrderedMap<qint64, QString> live;        // "live": stream id -> link
    OrderedMap<qint64, M3uVod> movies;       // "movie"
    TextMap episodes;                        // "ep": episode id -> link
    // "series": the series info of each series, as compact JSON text (the file's bytes): a
    // catalog of thousands of series is read far more seldom than it is written.
    OrderedMap<qint64, std::string> series;
    OrderedMap<qint64, QString> tvgIds;      // "tvg"
    OrderedMap<qint64, QString> tvgNames;    // "tvgName"
    OrderedMap<QString, TextMap> headers;    // "hdr": link -> headers
    OrderedMap<qint64, TextMap> catchup;     // "catchup"
    QStringList hosts;                       // "hosts", each once
    qint64 drm = 0;                          // "drm"
    qint64 guideKey = 0;                     // "gk"

    // The series info of `seriesId` as JSON; an empty object for an unknown series.
    Json seriesInfo(qint64 seriesId) const;

    // The index of `folder`/m3u_index.json; none when missing, unreadable or damaged.
    static std::optional<M3uIndex> read(const QString &folder);
    // Lenient: unreadable members are skipped; none only for a movie image that is not text.
    static std::optional<M3uIndex> fromJson(const Json &json);
    Json toJson() const;
    // Compact UTF-8 JSON of toJson().
    std::string toJsonText() const;
    // The same, appended to `out`; with `drain`, handed over piece by piece whenever `out`
    // holds 256 KB or more (drain empties it), so a big index is never held whole as text.
    // The text may come in two pieces, one after the other: the head (guide, live and movie
    // links) needs nothing of the series, the tail the rest.
    enum class JsonPiece { whole, head, tail };
    void appendJsonText(std::string &out, const std::function<void(std::string &)> &drain = {},
                        JsonPiece piece = JsonPiece::whole) const;

    bool operator==(const M3uIndex &) const = default;
};

// How control characters other than \n, \r and \t are escaped: our list files write \u00XX;
// texts that must equal the JSON library's dump of a value use its short \b and \f too.
enum class JsonControls { Hex, LibraryDump };

// Appends `s` as a JSON string (UTF-8, escaped).
void appendJsonQuoted(std::string &out, const QString &s, JsonControls form = JsonControls::Hex);
void appendJsonQuoted(std::string &out, std::string_view utf8, JsonControls form = JsonControls::Hex);

// Appends a member to a JSON object without the linear key search of ordered_json; the caller
// guarantees the key is new.
void appendJsonMember(Json &object, std::string key, Json value);

}  // namespace vexo
