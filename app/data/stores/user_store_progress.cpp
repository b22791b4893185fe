// Progress, watched marks and the episode lists of series.
#include "data/stores/user_store.h"
#include "data/stores/user_store_json.h"

#include <algorithm>
#include <set>

namespace vexo {

using json::field;
using json::startsWith;

namespace {

// Marks the progress entries of episodes, as in "ep:77". seriesWatched cuts it off with a literal
// length of 3, so the two have to change together.
constexpr const char kEpPrefix[] = "ep:";
constexpr const char kSeriesPrefix[] = "series:";

// The series id of "series:<id>" (the integer after the first ':'), -1 when there is none.
qint64 seriesIdOf(const QString &seriesKey) {
    const int colon = seriesKey.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return -1;
    bool ok = false;
    // "series:42" gives 42, while "series:" and "series:x" give -1. The word before the colon is
    // not checked.
    const qint64 id = seriesKey.mid(colon + 1).toLongLong(&ok);
    return ok ? id : -1;
}

}  // namespace

// ---- caches

const QHash<QString, Progress> &UserStore::progressIndex() const {
    // Parses the "prog" object once and keeps the result until it is reset. Entries that do not
    // parse are left out, so progress reports them as absent. The returned reference should not be
    // held across a change to the stored progress.
    if (!m_progressIndex) {
        QHash<QString, Progress> index;
        const Json &prog = mapAt("prog");
        index.reserve(qsizetype(prog.size()));
        for (auto it = prog.begin(); it != prog.end(); ++it) {
            if (auto p = Progress::fromJson(it.value()))
                index.insert(json::qstr(it.key()), *p);
        }
        m_progressIndex = std::move(index);
    }
    return *m_progressIndex;
}

// Groups the watched episodes by the series named in their "s" member. An episode without that
// member is not counted for any series, even when it has been watched.
const QHash<QString, UserStore::SeriesWatched> &UserStore::seriesWatched() const {
    if (!m_seriesWatched) {
        QHash<QString, SeriesWatched> table;
        const Json &prog = mapAt("prog");
        for (auto it = prog.begin(); it != prog.end(); ++it) {
            if (!startsWith(it.key(), kEpPrefix))
                continue;
            const auto p = Progress::fromJson(it.value());
            if (!p)
                continue;
            const auto series = json::text(field(it.value(), "s"));
            if (!series)
                continue;
            const auto at = p->watchedAt();
            if (!at)
                continue;
            // The row is created only after the checks above, so each series in the table has at
            // least one watched episode.
            SeriesWatched &row = table[*series];
            // "ep:77" becomes "77", the form that knownEpisodes returns, so the two can be
            // compared.
            row.episodes.insert(json::qstr(it.key().substr(3)));
            row.newest = std::max(row.newest, *at);
        }
        m_seriesWatched = std::move(table);
    }
    return *m_seriesWatched;
}

// ---- readers

std::optional<Progress> UserStore::progress(const QString &key) const {
    const auto &index = progressIndex();
    const auto it = index.constFind(key);
    if (it == index.cend())
        return std::nullopt;
    return *it;
}

bool UserStore::isWatched(const QString &key) const { return isWatchedProgress(progress(key)); }

// One watched episode is enough for a series here, whereas isSeriesWatched needs all the known
// ones.
bool UserStore::hasWatched(const QString &key) const {
    if (key.startsWith(QLatin1String(kSeriesPrefix)))
        return watchedEpisodeCount(key) > 0;
    return isWatched(key);
}

// Counts every watched episode of the series, including those missing from the remembered list.
// seriesWatchCount is limited to that list.
int UserStore::watchedEpisodeCount(const QString &seriesKey) const {
    const auto &table = seriesWatched();
    const auto it = table.constFind(seriesKey);
    return it == table.cend() ? 0 : int(it->episodes.size());
}

std::optional<QStringList> UserStore::knownEpisodes(qint64 seriesId) const {
    const Json &list = field(mapAt("seriesEps"), std::to_string(seriesId));
    // No value means no list is stored, which differs from a stored list that is empty.
    if (!list.is_array())
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(list.size()));
    for (const Json &id : list) {
        if (auto t = json::text(id))
            out.append(*t);
    }
    return out;
}

std::optional<WatchCount> UserStore::seriesWatchCount(const QString &seriesKey) const {
    const auto known = knownEpisodes(seriesIdOf(seriesKey));
    // An empty list gives no count at all. Otherwise isSeriesWatched would compare 0 with 0 and
    // call the series watched.
    if (!known || known->isEmpty())
        return std::nullopt;
    WatchCount count;
    count.total = int(known->size());
    const auto &table = seriesWatched();
    const auto it = table.constFind(seriesKey);
    if (it != table.cend()) {
        // Counting over the known ids keeps the result within the total: with 1, 2, 3 known and 2,
        // 3, 9 watched, it is 2 of 3.
        for (const QString &id : *known)
            count.watched += it->episodes.contains(id) ? 1 : 0;
    }
    return count;
}

bool UserStore::isSeriesWatched(const QString &seriesKey) const {
    const auto count = seriesWatchCount(seriesKey);
    return count && count->watched == count->total;
}

std::vector<std::pair<QString, qint64>> UserStore::watchedItems() const {
    QHash<QString, qint64> times;
    const Json &prog = mapAt("prog");
    for (auto it = prog.begin(); it != prog.end(); ++it) {
        // Episodes are represented by their series, which is added from the table below.
        if (startsWith(it.key(), kEpPrefix))
            continue;
        const auto p = Progress::fromJson(it.value());
        if (!p)
            continue;
        if (const auto at = p->watchedAt())
            times.insert(json::qstr(it.key()), *at);
    }
    const auto &table = seriesWatched();
    // Comes second on purpose of order: a series that also has a plain entry under its own key
    // ends up with the time of its newest watched episode.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        times.insert(it.key(), it->newest);
    std::vector<std::pair<QString, qint64>> out;
    out.reserve(size_t(times.size()));
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        out.emplace_back(it.key(), it.value());
    // Newest first, with the key deciding between equal times, because the iteration order of the
    // hash is not fixed.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    return out;
}

QSet<QString> UserStore::watchedKeys() const {
    QSet<QString> out;
    const auto &index = progressIndex();
    // Entries of episodes and of whole series are skipped, so a series enters the result only
    // through its watched episodes.
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        if (!it.key().startsWith(QLatin1String(kEpPrefix)) && !it.key().startsWith(QLatin1String(kSeriesPrefix)) &&
            isWatchedProgress(*it))
            out.insert(it.key());
    const auto &table = seriesWatched();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (!it->episodes.isEmpty())
            out.insert(it.key());
    return out;
}

// ---- writers

bool UserStore::isWatchedNow(const std::string &key) const {
    // Reads the stored entry and not progressIndex, so it is right straight after a write and does
    // not rebuild the table during playback.
    return isWatchedProgress(Progress::fromJson(field(mapAt("prog"), key)));
}

// Returns a time later than that of the stored entry, even if that one lies ahead of this clock.
// With the clock at 1000, a stored 900 gives 1000, a stored 1000 gives 1001 and a stored 1500
// gives 1501.
qint64 UserStore::stampFor(const std::string &key) const {
    const qint64 n = now();
    const auto t = jsonInt(field(field(mapAt("prog"), key), "t"));
    if (!t || *t < n)
        return n;
    return *t + 1;
}

// Builds the replacement entry without storing it. The old entry must still be in place, since its
// watched time is carried over. The "s" member is not, so episodes have to go through
// saveEpisodeProgress or they drop out of seriesWatched.
Json UserStore::progEntry(const std::string &key, qint64 positionMs, qint64 durationMs) const {
    const qint64 stamp = now();
    std::optional<qint64> watched;
    if (Progress(positionMs, durationMs, stamp).finished()) {
        watched = stamp;
    } else if (const auto old = Progress::fromJson(field(mapAt("prog"), key))) {
        // Starting a finished item again keeps the time it was last watched.
        watched = old->lastWatched();
    }
    Json entry = Json::object();
    entry["p"] = positionMs;
    entry["d"] = durationMs;
    entry["t"] = stamp;
    if (watched)
        entry["w"] = *watched;
    return entry;
}

// The caller reads wasWatched before calling, because the old entry is overwritten here and the
// flip could no longer be seen.
void UserStore::storeProgress(const std::string &key, Json entry, bool wasWatched) {
    // Read before the entry is moved into the queue, so both carry the same time.
    const qint64 stamp = entry["t"].get<qint64>();
    mapOf("prog")[key] = entry;
    progChanged();
    dirty("prog:" + key, std::move(entry), stamp);
    save();
    // Playback saves every few seconds; only a flip of the watched state rebuilds screens.
    if (isWatchedNow(key) != wasWatched)
        bumpHistoryLater();
}

void UserStore::saveProgress(const QString &key, qint64 positionMs, qint64 durationMs) {
    const std::string k = json::key(key);
    const bool was = isWatchedNow(k);
    storeProgress(k, progEntry(k, positionMs, durationMs), was);
}

void UserStore::saveEpisodeProgress(const QString &seriesKey, const QString &episodeId, qint64 positionMs,
                                    qint64 durationMs) {
    const std::string k = kEpPrefix + json::key(episodeId);
    const bool was = isWatchedNow(k);
    Json entry = progEntry(k, positionMs, durationMs);
    // Links the episode to its series, which is how seriesWatched and markSeriesUnwatched find it.
    entry["s"] = json::key(seriesKey);
    storeProgress(k, std::move(entry), was);
}

// Writes and queues one watched entry but leaves saving to the caller, so a batch is saved once.
// Returns false for an item that is already watched, whose time then stays as it was.
bool UserStore::markOneWatched(const std::string &key, const std::optional<QString> &seriesKey, qint64 durMs) {
    if (isWatchedNow(key))
        return false;
    // Refers into the stored object, so everything needed from it is copied out before the new
    // entry is assigned below.
    const Json &current = field(mapAt("prog"), key);
    qint64 duration = jsonInt(field(current, "d")).value_or(0);
    // The stored duration wins, then the one passed in, then 1. Position and duration are set
    // equal, so with neither known the entry reads 1 of 1 and not 0 of 0.
    if (duration < 1)
        duration = durMs > 0 ? durMs : 1;
    // The series given by the caller wins. Otherwise the link in the old entry is kept, as the new
    // one replaces it whole.
    std::optional<std::string> series;
    if (seriesKey)
        series = json::key(*seriesKey);
    else if (field(current, "s").is_string())
        series = field(current, "s").get<std::string>();
    const qint64 stamp = stampFor(key);
    Json entry = Json::object();
    entry["p"] = duration;
    entry["d"] = duration;
    entry["t"] = stamp;
    entry["w"] = stamp;
    if (series)
        entry["s"] = *series;
    mapOf("prog")[key] = entry;
    progChanged();
    dirty("prog:" + key, std::move(entry), stamp);
    return true;
}

// Ends a batch of marks with one save and one history update. The callers skip it when nothing
// changed.
void UserStore::marked() {
    progChanged();
    save();
    bumpHistory();
}

void UserStore::markWatched(const QString &key, qint64 durMs) {
    if (markOneWatched(json::key(key), std::nullopt, durMs))
        marked();
}

int UserStore::markItemsWatched(const QStringList &keys) {
    int changed = 0;
    for (const QString &key : keys)
        changed += markOneWatched(json::key(key), std::nullopt, 0) ? 1 : 0;
    if (changed > 0)
        marked();
    return changed;
}

int UserStore::markEpisodesWatched(const QString &seriesKey,
                                   const std::vector<std::pair<QString, qint64>> &episodes) {
    int changed = 0;
    for (const auto &[episodeId, durationMs] : episodes)
        changed += markOneWatched(kEpPrefix + json::key(episodeId), seriesKey, durationMs) ? 1 : 0;
    if (changed > 0)
        marked();
    return changed;
}

// Removes the whole entry, so the playback position goes with the watched mark. Unlike forgetItem,
// it queues a deletion only for keys that have an entry.
int UserStore::markUnwatched(const QStringList &keys) {
    int removed = 0;
    QSet<QString> seen;
    for (const QString &key : keys) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const std::string k = json::key(key);
        Json &prog = mapOf("prog");
        if (prog.find(k) == prog.end())
            continue;
        // Must come before the erase, because stampFor reads the time of the entry being removed.
        const qint64 stamp = stampFor(k);
        prog.erase(k);
        progChanged();
        dirty("prog:" + k, nullptr, stamp);
        ++removed;
    }
    if (removed > 0)
        marked();
    return removed;
}

// Joins the given episodes with those whose stored entry names the series, so episodes the caller
// does not know are covered too. Overlaps do no harm, as markUnwatched skips repeated keys.
int UserStore::markSeriesUnwatched(const QString &seriesKey, const QStringList &episodeIds) {
    QStringList keys;
    for (const QString &id : episodeIds)
        keys.append(QLatin1String(kEpPrefix) + id);
    const std::string series = json::key(seriesKey);
    const Json &prog = mapAt("prog");
    for (auto it = prog.begin(); it != prog.end(); ++it) {
        if (startsWith(it.key(), kEpPrefix) && json::isText(field(it.value(), "s"), series))
            keys.append(json::qstr(it.key()));
    }
    return markUnwatched(keys);
}

// Removes an item from progress and the recent list, and for a series also its pointer, its
// episode list and the entries linked to it. All the deletions share one time.
void UserStore::forgetItem(const QString &key, const QStringList &episodeIds) {
    const qint64 stamp = now();
    const std::string itemKey = json::key(key);
    std::vector<std::string> drop{itemKey};
    for (const QString &id : episodeIds)
        drop.push_back(kEpPrefix + json::key(id));

    if (startsWith(itemKey, kSeriesPrefix)) {
        // "series:42" gives "42", the key used under "seriesPtr" and "seriesEps".
        const std::string id = itemKey.substr(std::char_traits<char>::length(kSeriesPrefix));
        json::eraseIn(fileMap(), "seriesPtr", id);
        json::eraseIn(fileMap(), "seriesEps", id);
        dirty("ptr:" + id, nullptr, stamp);
        const Json &prog = mapAt("prog");
        for (auto it = prog.begin(); it != prog.end(); ++it) {
            // Only collected here, since erasing from "prog" would disturb the loop that walks it.
            if (json::isText(field(it.value(), "s"), itemKey))
                drop.push_back(it.key());
        }
    }

    // Deletions are queued even for keys without an entry, so other devices drop them too.
    std::vector<std::string> queued;
    for (const std::string &k : drop) {
        // An episode can be both passed in and found by its link. It is queued once, and the order
        // of first appearance is kept.
        if (std::find(queued.begin(), queued.end(), k) != queued.end())
            continue;
        queued.push_back(k);
        json::eraseIn(fileMap(), "prog", k);
        progChanged();
        dirty("prog:" + k, nullptr, stamp);
    }

    Json &recent = listOf("recent");
    Json kept = Json::array();
    for (Json &entry : recent) {
        if (!(entry.is_object() && json::isText(field(entry, "k"), itemKey)))
            kept.push_back(std::move(entry));
    }
    recent = std::move(kept);
    dirty("rec:" + itemKey, nullptr, stamp);

    progChanged();
    save();
    bumpHistory();
}

// Stores the episode ids of a series and uses the order of the object as a record of use, with the
// latest series last. Nothing is queued.
void UserStore::rememberSeriesEpisodes(qint64 seriesId, const QStringList &episodeIds) {
    const std::string id = std::to_string(seriesId);
    Json list = Json::array();
    for (const QString &e : episodeIds)
        list.push_back(json::key(e));

    Json &eps = mapOf("seriesEps");
    const auto found = eps.find(id);
    const bool same = found != eps.end() && *found == list;
    // The emptiness check has to come first, as std::prev on an empty object is not valid.
    const bool isLast = !eps.empty() && std::prev(eps.end()).key() == id;
    if (same && isLast)
        return;

    // Assigning alone would leave a known series at its old position. Erasing first moves it to
    // the end, even when its list is unchanged.
    eps.erase(id);
    eps[id] = std::move(list);

    if (eps.size() > size_t(kMaxSeriesEpisodeLists)) {
        // Series without a watched episode go first, oldest first; then the oldest of the rest.
        const size_t excess = eps.size() - size_t(kMaxSeriesEpisodeLists);
        std::vector<std::string> unwatched, watched;
        for (auto it = eps.begin(); it != eps.end(); ++it) {
            // The series just stored is not a candidate, or it could be dropped again at once.
            if (it.key() == id)
                continue;
            const QString seriesKey = QLatin1String(kSeriesPrefix) + json::qstr(it.key());
            (watchedEpisodeCount(seriesKey) > 0 ? watched : unwatched).push_back(it.key());
        }
        std::vector<std::string> victims;
        // With a limit of 3 and the order a (watched), b, c (watched), d just added, the excess is
        // 1 and b goes. Had the excess been 2, a would follow.
        for (const auto *group : {&unwatched, &watched}) {
            for (const std::string &k : *group) {
                if (victims.size() == excess)
                    break;
                victims.push_back(k);
            }
        }
        // One pass keeps this linear in the number of series.
        const std::set<std::string> gone(victims.begin(), victims.end());
        Json kept = Json::object();
        for (auto it = eps.begin(); it != eps.end(); ++it) {
            // Walking in order keeps the remaining series sorted by use, which the next trim
            // relies on.
            if (!gone.count(it.key()))
                json::appendNew(kept, it.key(), std::move(it.value()));
        }
        eps = std::move(kept);
    }

    save();
    // The series only moved to the end, so no watch count can have changed.
    if (same)
        return;
    // A new list changes the total in seriesWatchCount, which matters for screens only when some
    // episode has been watched.
    if (watchedEpisodeCount(QLatin1String(kSeriesPrefix) + json::qstr(id)) > 0)
        bumpHistory();
}

}  // namespace vexo
