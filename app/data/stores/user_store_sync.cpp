// The sync queue as the sync service sees it, and the merge of other devices' changes.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "data/stores/user_store_json.h"
#include "data/stores/user_store_remote.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vexo {

using json::field;
using json::startsWith;

namespace {

// sizeof counts the closing NUL, hence the "- 1" where the prefix is cut: 5 characters, which
// turns "list:fav" into "fav".
constexpr const char kListPrefix[] = "list:";

bool isListKey(const std::string &k) { return k == "list:fav" || k == "list:folders"; }

// An entry without a readable stamp counts as 0, so any change with a positive stamp replaces it.
qint64 stampOf(const Json &entry) { return jsonInt(field(entry, "t")).value_or(0); }

// Writes many keys into one JSON object without a linear search per key: keys already there
// keep their place, new ones are appended.
class ObjectWriter {
public:
    // The positions are read once, here. While the writer lives, keys may be added only through
    // set, and none removed, or the index points at the wrong members. The object must outlive the
    // writer.
    explicit ObjectWriter(Json &object) : m_object(object.get_ref<Json::object_t &>()) {
        m_index.reserve(m_object.size());
        for (size_t i = 0; i < m_object.size(); ++i)
            m_index.emplace((m_object.begin() + i)->first, i);
    }
    void set(const std::string &key, Json value) {
        const auto it = m_index.find(key);
        if (it != m_index.end()) {
            (m_object.begin() + it->second)->second = std::move(value);
        } else {
            // The index entry comes before the append, while size() is still the position the new
            // member will get.
            m_index.emplace(key, m_object.size());
            m_object.emplace_back(key, std::move(value));
        }
    }
    const Json *get(const std::string &key) const {
        const auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &(m_object.begin() + it->second)->second;
    }

private:
    Json::object_t &m_object;
    // Positions instead of pointers, so they stay right when the member storage grows and moves.
    std::unordered_map<std::string, size_t> m_index;
};

// A null value is stored as "v": null, which the receiving side reads as a deletion or, for a
// clearing, as one without its own time.
Json queueEntry(Json value, qint64 stamp) {
    Json e = Json::object();
    e["v"] = std::move(value);
    e["t"] = stamp;
    return e;
}

// Keeps the members of `object` for which `keep` holds; true when any went.
template <typename Keep>
bool filterObject(Json &object, Keep keep) {
    if (!object.is_object())
        return false;
    Json kept = Json::object();
    bool dropped = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (keep(it.key(), it.value()))
            json::appendNew(kept, it.key(), it.value());
        else
            dropped = true;
    }
    // The object is replaced only if something went; otherwise it stays untouched and the copy is
    // thrown away.
    if (dropped)
        object = std::move(kept);
    return dropped;
}

// Case and outer spaces don't count, so " Films" and "films" are one folder. A missing name reads
// as empty, so nameless folders match each other.
QString folderNameKey(const Json &folder) {
    return json::text(field(folder, "n")).value_or(QString()).trimmed().toLower();
}

}  // namespace

// ---- the union of a list made here and the account's list

namespace {

// The account's order comes first and local extras follow: [a, b] with a local [b, c] gives [a, b,
// c]. `added` turns true only if the local side had something new, which tells the caller whether
// the result must be sent.
Json unionFav(const Json &remote, const Json &local, bool &added) {
    Json out = remote;
    std::unordered_set<std::string> seen;
    for (const Json &k : remote)
        if (k.is_string())
            seen.insert(k.get<std::string>());
    for (const Json &k : local) {
        if (!k.is_string() || !seen.insert(k.get<std::string>()).second)
            continue;
        out.push_back(k);
        added = true;
    }
    return out;
}

Json unionFolders(const Json &remote, const Json &local, bool &added) {
    Json out = Json::array();
    for (const Json &f : remote)
        if (f.is_object())
            out.push_back(f);
    for (const Json &mine : local) {
        if (!mine.is_object())
            continue;
        // The id is tried against all folders before any name is, so a folder renamed on one side
        // still finds its partner and not another one that happens to share its name.
        const Json &id = field(mine, "id");
        Json *match = nullptr;
        for (Json &f : out) {
            if (id.is_string() && field(f, "id") == id) {
                match = &f;
                break;
            }
        }
        if (!match) {
            const QString name = folderNameKey(mine);
            // `out` also holds local folders added earlier in this loop, so two local folders with
            // equal names and different ids end up as one.
            for (Json &f : out) {
                if (folderNameKey(f) == name) {
                    match = &f;
                    break;
                }
            }
        }
        if (!match) {
            out.push_back(mine);
            added = true;
            continue;
        }
        // A matched folder keeps the id and name it has in `out`; only its items grow, with the
        // missing local ones at the end.
        Json items = field(*match, "i").is_array() ? field(*match, "i") : Json::array();
        std::unordered_set<std::string> have;
        for (const Json &i : items)
            if (i.is_string())
                have.insert(i.get<std::string>());
        const Json &mineItems = field(mine, "i");
        if (mineItems.is_array()) {
            for (const Json &i : mineItems) {
                if (i.is_string() && have.insert(i.get<std::string>()).second) {
                    items.push_back(i);
                    added = true;
                }
            }
        }
        (*match)["i"] = std::move(items);
    }
    return out;
}

}  // namespace

// ---- what the sync service reads and acknowledges

Json UserStore::syncPending() const {
    Json out = Json::array();
    const Json &queue = mapAt("syncQ");
    const Json &merging = mapAt("listMerge");
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!it->is_object())
            continue;
        const std::string &k = it.key();
        // A list waiting for its first merge is held back until mergeFirstList has joined it with
        // the account's list or syncSettleLists has ended the wait.
        if (isListKey(k) && merging.contains(k.substr(sizeof(kListPrefix) - 1)))
            continue;
        Json item = Json::object();
        item["k"] = k;
        item["v"] = field(*it, "v");
        item["t"] = stampOf(*it);
        out.push_back(std::move(item));
    }
    return out;
}

// Only entries whose stamp is still the one sent leave the queue. If a record was sent with 100
// and changed at 150 before the answer came, the 150 entry stays for the next pass.
void UserStore::syncAcknowledge(const Json &sentItems) {
    std::unordered_map<std::string, qint64> sent;
    if (sentItems.is_array()) {
        for (const Json &item : sentItems) {
            const auto k = field(item, "k");
            const auto t = jsonInt(field(item, "t"));
            if (k.is_string() && t)
                sent[k.get<std::string>()] = *t;
        }
    }
    const auto q = fileMap().find("syncQ");
    if (q != fileMap().end()) {
        filterObject(*q, [&](const std::string &key, const Json &entry) {
            const auto it = sent.find(key);
            return !(it != sent.end() && entry.is_object() && jsonInt(field(entry, "t")) == it->second);
        });
    }
    save();
}

// ---- the merge

bool UserStore::applyRemote(const Json &items) {
    if (!items.is_array())
        return false;
    // Each flag stands for one kind of change, so listeners are notified once per batch, after the
    // loop. `touched` marks a clearing that may have changed only stored times: it forces a save
    // but doesn't count in the result.
    bool history = false;
    bool lists = false;
    bool follows = false;
    bool quality = false;
    bool touched = false;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const Json &kValue = field(item, "k");
        const Json &tValue = field(item, "t");
        // A missing stamp is taken as 0, but one that is present and not an integer skips the
        // item.
        if (!kValue.is_string() || !(tValue.is_null() || jsonInt(tValue)))
            continue;
        const std::string k = kValue.get<std::string>();
        const Json &v = field(item, "v");
        const qint64 t = jsonInt(tValue).value_or(0);
        // A change in a shape this store never writes is not taken at all.
        if (!remote::acceptableChange(k, v))
            continue;

        if (isListKey(k)) {
            const std::string name = k.substr(sizeof(kListPrefix) - 1);
            // This must come before the stamp tests: a local list with a later stamp would
            // otherwise shut the account's list out instead of being joined with it.
            // mergeFirstList removes the mark, so a second change to the same list in this batch
            // takes the ordinary way below.
            if (mapAt("listMerge").contains(name)) {
                mergeFirstList(name, v, t);
                lists = true;
                continue;
            }
        }
        // An unsent change of our own wins if it is as new or newer; it stays queued and goes out
        // later.
        if (const Json &mine = field(mapAt("syncQ"), k); mine.is_object() && stampOf(mine) >= t)
            continue;
        const bool recKey = startsWith(k, "rec:");
        if (recKey || startsWith(k, "prog:") || startsWith(k, "ptr:")) {
            const Json &clearT = mapAt("clearT");
            // Records older than a clearing must not return. Recent entries obey both clearings:
            // with "all" at 100 and "rec" at 200, a "rec:" change stamped 150 is dropped while a
            // "prog:" one is taken. A stamp equal to the floor passes.
            qint64 floor = jsonInt(field(clearT, "all")).value_or(0);
            if (recKey)
                floor = std::max(floor, jsonInt(field(clearT, "rec")).value_or(0));
            if (t < floor)
                continue;
        }

        if (startsWith(k, "prog:") || startsWith(k, "ptr:")) {
            const bool prog = startsWith(k, "prog:");
            const std::string key = k.substr(prog ? 5 : 4);
            const char *top = prog ? "prog" : "seriesPtr";
            const Json &local = field(mapAt(top), key);
            // On equal stamps the stored record stays, so receiving the same change twice does
            // nothing.
            if (!local.is_null() && stampOf(local) >= t)
                continue;
            if (!v.is_object()) {
                if (!local.is_null())
                    json::eraseIn(fileMap(), top, key);
            } else {
                Json copy = remote::cleanRecord(k, v);
                // cleanRecord leaves the stamp out, so it is set from the change; without it the
                // record would count as 0 in the next comparison.
                copy["t"] = t;
                mapOf(top)[key] = std::move(copy);
            }
            history = true;
        } else if (recKey) {
            const std::string key = k.substr(4);
            Json &list = listOf("recent");
            // "recent" is an array with the key inside each entry, hence the search.
            auto found = std::find_if(list.begin(), list.end(), [&](const Json &e) {
                return e.is_object() && json::isText(field(e, "k"), key);
            });
            if (found != list.end() && stampOf(*found) >= t)
                continue;
            if (found != list.end())
                list.erase(found);
            if (v.is_object()) {
                Json copy = remote::cleanRecord(k, v);
                copy["k"] = key;
                copy["t"] = t;
                // Appended out of order on purpose; the sort after the loop puts it in place.
                list.push_back(std::move(copy));
            }
            history = true;
        } else if (isListKey(k)) {
            const std::string name = k.substr(sizeof(kListPrefix) - 1);
            // Lists have no stamp of their own, so it is kept in "listT". From the first merge on,
            // a later list replaces the stored one whole.
            if (jsonInt(field(mapAt("listT"), name)).value_or(0) < t) {
                mapOf("listT")[name] = t;
                fileMap()[name] = remote::cleanList(name, v);
                lists = true;
            }
        } else if (startsWith(k, "fol:")) {
            const std::string id = k.substr(4);
            const Json &local = field(mapAt("followSeries"), id);
            if (local.is_object() && stampOf(local) >= t)
                continue;
            if (v.is_object()) {
                Json record = Json::object();
                // The change carries no name, so the one known here is kept, or an empty text for
                // a series new to this device. It is copied into the record before the store is
                // written, as `local` points into the store.
                const Json &n = field(local, "n");
                record["n"] = n.is_string() ? n : Json("");
                record["c"] = field(v, "c");
                record["m"] = field(v, "m");
                record["t"] = t;
                mapOf("followSeries")[id] = std::move(record);
            } else {
                json::eraseIn(fileMap(), "followSeries", id);
            }
            follows = true;
        } else if (startsWith(k, "q:")) {
            const std::string key = k.substr(2);
            // The stamp is kept apart in "qT" because "quality" holds bare labels. It also
            // outlives a removed label, so an older change can't bring that label back.
            if (jsonInt(field(mapAt("qT"), key)).value_or(0) < t) {
                mapOf("qT")[key] = t;
                const Json &label = field(v, "l");
                if (label.is_string())
                    mapOf("quality")[key] = label;
                else
                    json::eraseIn(fileMap(), "quality", key);
                quality = true;
            }
        } else if (k == "clear:all" || k == "clear:rec") {
            // Cutting the 6 characters of "clear:" leaves "all" or "rec", the names used in
            // "clearT".
            applyRemoteClear(k.substr(6), v, t, history);
            touched = true;
        }
    }

    if (history) {
        progChanged();
        Json &list = listOf("recent");
        // Newest first; entries with equal stamps keep their order.
        std::stable_sort(list.begin(), list.end(), [](const Json &a, const Json &b) { return stampOf(a) > stampOf(b); });
        // Cut after sorting, so the oldest entries are the ones that go.
        if (list.size() > size_t(kMaxRecent))
            list.erase(list.begin() + kMaxRecent, list.end());
        bumpHistory();
    }
    if (lists)
        bumpLists();
    if (follows)
        bumpFollows();
    if (history || lists || follows || quality || touched)
        save();
    return history || lists || follows || quality;
}

void UserStore::applyRemoteClear(const std::string &kind, const Json &value, qint64 stamp, bool &history) {
    const auto at = jsonInt(field(value, "at"));
    // The time of the clearing can be earlier than the change that reports it; the stamp stands in
    // when "at" is missing.
    const qint64 clearAt = at ? *at : stamp;
    const std::string changeKey = "clear:" + kind;
    Json &clearT = mapOf("clearT");
    // applyRemote has already turned back changes no newer than our queued one, but "at" may still
    // lie before our clearing, hence the comparison.
    if (field(mapAt("syncQ"), changeKey).is_object()) {
        // A clearing of ours still waits to be sent: the later of the two wins.
        if (clearAt > jsonInt(field(clearT, kind)).value_or(0))
            clearT[kind] = clearAt;
    } else {
        clearT[kind] = clearAt;
    }
    const bool all = kind == "all";
    const auto q = fileMap().find("syncQ");
    if (q != fileMap().end()) {
        filterObject(*q, [&](const std::string &key, const Json &entry) {
            // "rec" covers just the recent entries; "all" adds progress and series pointers.
            // Lists, follows and quality labels are outside both.
            const bool covered = startsWith(key, "rec:") || (all && (startsWith(key, "prog:") || startsWith(key, "ptr:")));
            // Queued records older than the clearing go too, otherwise they would be sent out
            // again after it.
            return !(covered && stampOf(entry) < clearAt);
        });
    }
    bool removed = false;
    const auto recent = fileMap().find("recent");
    if (recent != fileMap().end() && recent->is_array()) {
        const auto before = recent->size();
        // Entries stamped exactly at the clearing stay, in line with the floor test in
        // applyRemote.
        recent->erase(std::remove_if(recent->begin(), recent->end(), [&](const Json &e) { return stampOf(e) < clearAt; }),
                      recent->end());
        removed = recent->size() != before;
    }
    if (all) {
        for (const char *top : {"prog", "seriesPtr"}) {
            const auto it = fileMap().find(top);
            // With |= the second map is filtered even when the first has already lost something.
            if (it != fileMap().end())
                removed |= filterObject(*it, [&](const std::string &, const Json &e) { return stampOf(e) >= clearAt; });
        }
    }
    // Only ever set to true, so what earlier changes of the batch reported is not lost.
    if (removed)
        history = true;
}

// Joins the list made on this device with the account's list, once, when that first arrives.
void UserStore::mergeFirstList(const std::string &name, const Json &value, qint64 stamp) {
    json::eraseIn(fileMap(), "listMerge", name);
    const Json remoteList = value.is_array() ? remote::cleanList(name, value) : Json::array();
    const Json &stored = field(fileMap(), name);
    // A copy, because the stored list is overwritten below.
    const Json local = stored.is_array() ? stored : Json::array();
    bool added = false;
    Json merged = name == "fav" ? unionFav(remoteList, local, added) : unionFolders(remoteList, local, added);
    const std::string changeKey = kListPrefix + name;
    // The account already has everything: its list and stamp are taken as they are, and the queued
    // local version is dropped, so nothing is sent back.
    if (!added) {
        fileMap()[name] = remoteList;
        mapOf("listT")[name] = stamp;
        json::eraseIn(fileMap(), "syncQ", changeKey);
        return;
    }
    const qint64 current = now();
    // The union must be newer than the list it came from, even with a slow clock: stamp 1000 at
    // time 900 gives 1001, at time 1200 it gives 1200.
    const qint64 fresh = stamp < current ? current : stamp + 1;
    fileMap()[name] = merged;
    mapOf("listT")[name] = fresh;
    // Queued without telling onSyncChange: the running pass sends it when it settles the lists.
    mapOf("syncQ")[changeKey] = queueEntry(std::move(merged), fresh);
    // Tells syncSettleLists that a union is queued, since the mark in "listMerge" may be gone by
    // then.
    m_listMerge = true;
}

bool UserStore::syncSettleLists() {
    // Read before both marks are cleared below.
    const bool waiting = m_listMerge || !mapAt("listMerge").empty();
    m_listMerge = false;
    // Marks still here mean no list came from the account; removing them releases the local list
    // to syncPending, so this must happen before the call further down.
    if (!mapAt("listMerge").empty()) {
        fileMap().erase("listMerge");
        save();
    }
    if (!waiting)
        return false;
    const Json pending = syncPending();
    return std::any_of(pending.begin(), pending.end(),
                       [](const Json &item) { return startsWith(field(item, "k").get<std::string>(), kListPrefix); });
}

// Queues everything stored. Queued entries for other keys, such as deletions, stay. A first run
// also marks both lists for merging; after a server reset they are sent as they stand.
void UserStore::syncQueueAll(bool afterServerReset) {
    if (!afterServerReset) {
        Json merging = Json::object();
        merging["fav"] = true;
        merging["folders"] = true;
        fileMap()["listMerge"] = std::move(merging);
    }
    ObjectWriter queue(mapOf("syncQ"));
    const qint64 current = now();
    // A record without a stamp goes out with the current time.
    auto stampOr = [current](const Json &t) { return jsonInt(t).value_or(current); };
    if (afterServerReset) {
        const Json &clearT = mapAt("clearT");
        for (auto it = clearT.begin(); it != clearT.end(); ++it)
            if (const auto t = jsonInt(*it))
                queue.set("clear:" + it.key(), queueEntry(nullptr, *t));
    }
    for (const auto &[top, prefix] : {std::pair{"prog", "prog:"}, std::pair{"seriesPtr", "ptr:"}}) {
        // The stored record is queued whole; the receiver trims it with cleanRecord.
        const Json &records = mapAt(top);
        for (auto it = records.begin(); it != records.end(); ++it)
            if (it->is_object())
                queue.set(prefix + it.key(), queueEntry(*it, stampOr(field(*it, "t"))));
    }
    for (const Json &e : listAt("recent")) {
        const Json &k = field(e, "k");
        if (e.is_object() && k.is_string())
            queue.set("rec:" + k.get<std::string>(), queueEntry(e, stampOr(field(e, "t"))));
    }
    for (const char *name : {"fav", "folders"}) {
        const Json &list = listAt(name);
        // An empty list is not queued.
        if (!list.empty())
            queue.set(std::string(kListPrefix) + name, queueEntry(list, stampOr(field(mapAt("listT"), name))));
    }
    const Json &follows = mapAt("followSeries");
    for (auto it = follows.begin(); it != follows.end(); ++it) {
        if (!it->is_object())
            continue;
        // Only "c" and "m" are sent; the series name stays on this device.
        Json v = Json::object();
        v["c"] = field(*it, "c");
        v["m"] = field(*it, "m");
        queue.set("fol:" + it.key(), queueEntry(std::move(v), stampOr(field(*it, "t"))));
    }
    const Json &qualityMap = mapAt("quality");
    for (auto it = qualityMap.begin(); it != qualityMap.end(); ++it) {
        Json v = Json::object();
        v["l"] = *it;
        queue.set("q:" + it.key(), queueEntry(std::move(v), stampOr(field(mapAt("qT"), it.key()))));
    }
    save();
}

// Fields left unset in `state` keep their stored values.
void UserStore::setSyncState(const SyncState &state) {
    Json &root = fileMap();
    if (state.cursor)
        root["syncCursor"] = *state.cursor;
    if (state.account && syncAccount() != state.account) {
        root["syncAcc"] = json::key(*state.account);
        // Erased before the new epoch is written below, so one given together with the account
        // survives.
        root.erase("syncEpoch");
        // Clear times delivered under the old account must not filter the new account's data;
        // clearings not sent yet still go out.
        const auto clearT = root.find("clearT");
        if (clearT != root.end()) {
            const Json &queue = mapAt("syncQ");
            // The queue decides: a clear time stays only while its "clear:" entry is still waiting
            // there.
            filterObject(*clearT, [&](const std::string &kind, const Json &) {
                return field(queue, "clear:" + kind).is_object();
            });
        }
    }
    if (state.epoch)
        root["syncEpoch"] = json::key(*state.epoch);
    if (state.syncedAt)
        root["syncAt"] = *state.syncedAt;
    if (serverClockMeasured)
        root["clockOff"] = serverClockOffset;
    save();
}

// Stored as milliseconds since the epoch; without a readable value there is no time to give.
std::optional<QDateTime> UserStore::syncedAt() const {
    const auto at = jsonInt(field(data(), "syncAt"));
    if (!at)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*at);
}

}  // namespace vexo
