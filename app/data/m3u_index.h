// What an M3U profile keeps beside its six list files: links behind ids, series, guide keys,
// headers and hosts. `m3u_index.json` holds exactly this.
#pragma once

#include "data/json_file.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexo {

// FNV-1a (64 bit) over the UTF-16 code units, cut to 53 bits; never 0. "abc" gives 8903952624080715.
qint64 stableId(const QString &text);
// One key for a channel set: equal sets of tvg ids and guide name keys give equal keys.
qint64 m3uGuideKey(const QStringList &tvgIds, const QStringList &nameKeys);

// A map that remembers insertion order (the file's order) and finds keys by hash. Small maps
// (the headers or catch-up attributes of one stream) are searched in place and build no hash
// table: an index holds a hundred thousand of them.
template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    void insertOrAssign(const K &key, V value) {
        if (m_slots.empty() && m_entries.size() < kSmall) {
            for (Entry &e : m_entries)
                if (e.first == key) {
                    e.second = std::move(value);
                    return;
                }
            m_entries.emplace_back(key, std::move(value));
            return;
        }
        if (m_slots.empty())
            index(m_entries.size() + 1);
        const auto [it, fresh] = m_slots.try_emplace(key, m_entries.size());
        if (fresh)
            m_entries.emplace_back(key, std::move(value));
        else
            m_entries[it->second].second = std::move(value);
    }
    const V *find(const K &key) const {
        if (m_slots.empty()) {
            for (const Entry &e : m_entries)
                if (e.first == key)
                    return &e.second;
            return nullptr;
        }
        const auto it = m_slots.find(key);
        return it == m_slots.end() ? nullptr : &m_entries[it->second].second;
    }
    bool contains(const K &key) const { return find(key) != nullptr; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    void reserve(size_t n) {
        m_entries.reserve(n);
        if (n > kSmall)
            index(n);
    }
    bool operator==(const OrderedMap &o) const { return m_entries == o.m_entries; }

private:
    static constexpr size_t kSmall = 8;
    void index(size_t capacity) {
        if (!m_slots.empty())
            return;
        m_slots.reserve(capacity);
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_slots.try_emplace(m_entries[i].first, i);
    }
    std::vector<Entry> m_entries;
    std::unordered_map<K, size_t> m_slots;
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
    // holds a megabyte or more (drain empties it), so a big index is never held whole as text.
    void appendJsonText(std::string &out, const std::function<void(std::string &)> &drain = {}) const;

    bool operator==(const M3uIndex &) const = default;
};

// Appends `s` as a JSON string (UTF-8, escaped).
void appendJsonText(std::string &out, const QString &s);

// Appends `s` as a JSON string escaped as the JSON library prints it (short escapes for
// backspace and form feed too), so a text made here equals the library's dump of its value.
void appendJsonDump(std::string &out, const QString &s);
void appendJsonDump(std::string &out, std::string_view utf8);

// Appends a member to a JSON object without the linear key search of ordered_json; the caller
// guarantees the key is new.
void appendJsonMember(Json &object, std::string key, Json value);

}  // namespace vexo
