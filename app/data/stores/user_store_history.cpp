// History, series pointers and the remembered choices (variant, category, collapsed info).
#include "data/stores/user_store.h"
#include "data/stores/user_store_json.h"

#include <algorithm>

namespace vexo {

using json::field;
using json::startsWith;

namespace {

// The "syncQ" object without the entries whose keys begin with any of `prefixes`.
Json withoutPrefixes(const Json &queue, std::initializer_list<const char *> prefixes) {
    // Builds a new object in one pass, which keeps the order of the remaining entries. appendNew
    // fits here because the keys of the source object are already unique.
    Json kept = Json::object();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        const bool drop = std::any_of(prefixes.begin(), prefixes.end(),
                                      [&](const char *p) { return startsWith(it.key(), p); });
        if (!drop)
            json::appendNew(kept, it.key(), it.value());
    }
    return kept;
}

}  // namespace

// Absent optional members are left out rather than written as null, and fromJson reads them back
// as empty.
Json RecentEntry::toJson() const {
    Json out = Json::object();
    out["k"] = json::key(key);
    out["t"] = time;
    if (episode)
        out["e"] = json::key(*episode);
    if (label)
        out["l"] = json::key(*label);
    return out;
}

std::optional<RecentEntry> RecentEntry::fromJson(const Json &value) {
    const auto k = json::text(field(value, "k"));
    const auto t = jsonInt(field(value, "t"));
    // Key and time are required. A value that is not an object also ends here, since field answers
    // null for it.
    if (!k || !t)
        return std::nullopt;
    RecentEntry e;
    e.key = *k;
    e.time = *t;
    e.episode = json::text(field(value, "e"));
    e.label = json::text(field(value, "l"));
    return e;
}

// ---- history

QList<RecentEntry> UserStore::recent() const {
    QList<RecentEntry> out;
    for (const Json &v : listAt("recent")) {
        if (auto e = RecentEntry::fromJson(v))
            out.append(std::move(*e));
    }
    return out;
}

// Puts the entry first and drops an older one with the same key, so a repeated view moves up
// instead of appearing twice. The caller's time is ignored in favour of the current one.
void UserStore::addRecent(const RecentEntry &entry) {
    const std::string k = json::key(entry.key);
    Json &list = listOf("recent");
    RecentEntry stored = entry;
    stored.time = now();
    Json fresh = stored.toJson();
    Json next = Json::array();
    // Copied, not moved, because the same value is queued further down.
    next.push_back(fresh);
    for (Json &v : list) {
        // The fresh entry counts towards the limit. With a limit of 3, adding d to a, b, c gives
        // d, a, b, while adding b gives b, a, c.
        if (next.size() >= size_t(kMaxRecent))
            break;
        if (!(v.is_object() && json::isText(field(v, "k"), k)))
            next.push_back(std::move(v));
    }
    list = std::move(next);
    dirty("rec:" + k, std::move(fresh), stored.time);
    save();
    bumpHistory();
}

void UserStore::removeRecent(const QSet<QString> &keys) {
    Json &list = listOf("recent");
    Json kept = Json::array();
    for (Json &v : list) {
        const auto k = json::text(field(v, "k"));
        // Entries whose key cannot be read are kept, since they cannot match a requested one.
        if (!(v.is_object() && k && keys.contains(*k)))
            kept.push_back(std::move(v));
    }
    list = std::move(kept);
    const qint64 stamp = now();
    // Deletions are queued for every key, in a stable order, whether or not it had an entry.
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    for (const QString &key : sorted)
        dirty("rec:" + json::key(key), nullptr, stamp);
    save();
    bumpHistory();
}

void UserStore::clearRecent() {
    fileMap()["recent"] = Json::array();
    Json &queue = mapOf("syncQ");
    // Queued changes to single entries are pointless once the whole list is cleared. The
    // "clear:rec" key does not begin with "rec:", so this filter would not catch it.
    queue = withoutPrefixes(queue, {"rec:"});
    const qint64 stamp = now();
    // The time of the clear is also kept outside the queue, under "clearT".
    mapOf("clearT")["rec"] = stamp;
    dirty("clear:rec", nullptr, stamp);
    save();
    bumpHistory();
}

// Resets the recent list, progress, series pointers and episode lists together, and drops the
// queued changes of the first three before queueing one "clear:all". Favourites, folders, follows
// and remembered choices are untouched.
void UserStore::clearAllHistory() {
    Json &root = fileMap();
    root["recent"] = Json::array();
    root["prog"] = Json::object();
    root["seriesPtr"] = Json::object();
    root.erase("seriesEps");
    Json &queue = mapOf("syncQ");
    queue = withoutPrefixes(queue, {"prog:", "ptr:", "rec:"});
    const qint64 stamp = now();
    mapOf("clearT")["all"] = stamp;
    dirty("clear:all", nullptr, stamp);
    // progressIndex and seriesWatched hold tables built from "prog", which has just been replaced.
    progChanged();
    save();
    bumpHistory();
}

// ---- series pointers

std::optional<SeriesPointer> UserStore::seriesPointer(qint64 seriesId) const {
    const Json &p = field(mapAt("seriesPtr"), std::to_string(seriesId));
    const auto episode = json::text(field(p, "e"));
    const auto season = jsonInt(field(p, "s"));
    // Both the episode and the season must be readable. The stored "n" and "t" are not needed for
    // the answer.
    if (!episode || !season)
        return std::nullopt;
    return SeriesPointer{*episode, *season};
}

void UserStore::setSeriesPointer(qint64 seriesId, const QString &episodeId, qint64 season, qint64 episodeNumber) {
    const std::string id = std::to_string(seriesId);
    const qint64 stamp = now();
    Json p = Json::object();
    p["e"] = json::key(episodeId);
    p["s"] = season;
    p["n"] = episodeNumber;
    p["t"] = stamp;
    // Copied here because the queue takes the original by move on the next line.
    mapOf("seriesPtr")[id] = p;
    dirty("ptr:" + id, std::move(p), stamp);
    save();
}

// ---- remembered choices

std::optional<QString> UserStore::preferredQuality(const QString &key) const {
    return json::text(field(mapAt("quality"), json::key(key)));
}

// Keeps the label as plain text under "quality" and its time apart under "qT", so preferredQuality
// can read the label directly. The queue entry wraps the label in an object instead.
void UserStore::setPreferredQuality(const QString &key, const QString &label) {
    const std::string k = json::key(key);
    const qint64 stamp = now();
    mapOf("qT")[k] = stamp;
    Json v = Json::object();
    v["l"] = json::key(label);
    dirty("q:" + k, std::move(v), stamp);
    mapOf("quality")[k] = json::key(label);
    save();
}

std::optional<QString> UserStore::lastCategory(const QString &section) const {
    return json::text(field(mapAt("lastCat"), json::key(section)));
}

void UserStore::setLastCategory(const QString &section, const QString &categoryId) {
    // Saved without a queue entry, unlike the preferred quality above.
    mapOf("lastCat")[json::key(section)] = json::key(categoryId);
    save();
}

bool UserStore::seriesInfoCollapsed(qint64 seriesId) const {
    const Json &v = field(mapAt("seriesCollapsed"), std::to_string(seriesId));
    // The type is checked first because get<bool> throws on other types. A missing or odd value
    // reads as not collapsed.
    return v.is_boolean() && v.get<bool>();
}

void UserStore::setSeriesInfoCollapsed(qint64 seriesId, bool collapsed) {
    mapOf("seriesCollapsed")[std::to_string(seriesId)] = collapsed;
    save();
}

std::optional<LangInfo> UserStore::langInfo(const QString &key) const {
    // The first call parses the whole "lang" object and later calls answer from the hash. Entries
    // that do not parse are left out, so they look the same as absent ones.
    if (!m_langIndex) {
        QHash<QString, LangInfo> index;
        const Json &lang = mapAt("lang");
        for (auto it = lang.begin(); it != lang.end(); ++it) {
            if (auto info = LangInfo::fromJson(it.value()))
                index.insert(json::qstr(it.key()), std::move(*info));
        }
        m_langIndex = std::move(index);
    }
    const auto it = m_langIndex->constFind(key);
    if (it == m_langIndex->cend())
        return std::nullopt;
    return *it;
}

void UserStore::setLangInfo(const QString &key, const LangInfo &info) {
    mapOf("lang")[json::key(key)] = info.toJson();
    // Without this reset, langInfo would go on answering from the table built before the change.
    m_langIndex.reset();
    save();
    bumpLang();
}

}  // namespace vexo
