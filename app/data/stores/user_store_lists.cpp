// Favourites and My List folders.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "data/stores/user_store_json.h"

#include <QSet>

#include <algorithm>

namespace vexo {

using json::field;

namespace {

// The folder id that stands for the favourites. They live in the "fav" list and not in "folders",
// so the folder methods that work on items branch on this id first. Generated ids are an 'f'
// followed by digits and cannot collide with it.
const QString kFav = QStringLiteral("fav");

// Removes the entry at `from` and puts it at `to`, clamped to the list after the removal.
template <typename List>
void moveEntry(List &list, int from, int to) {
    // A bad source index leaves the list as it is, while a bad target is clamped below.
    if (from < 0 || from >= int(list.size()))
        return;
    auto entry = list.takeAt(from);
    // The target counts positions after the removal: moving 0 to 2 in a, b, c, d gives b, c, a, d.
    // A target of 9 is clamped to 3, the end of the shortened list.
    list.insert(std::clamp(to, 0, int(list.size())), std::move(entry));
}

}  // namespace

Json MyFolder::toJson() const {
    Json items = Json::array();
    for (const QString &i : this->items)
        items.push_back(json::key(i));
    Json out = Json::object();
    out["id"] = json::key(id);
    out["n"] = json::key(name);
    out["i"] = std::move(items);
    return out;
}

// Accepts any object, with empty text for a missing id or name, so a folder without an id can
// still be shown and later be given one by giveFoldersIds. The folder writers save what was parsed
// here, so anything skipped is gone from the file after the next folder change.
std::optional<MyFolder> MyFolder::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    MyFolder f;
    f.id = json::text(field(value, "id")).value_or(QString());
    f.name = json::text(field(value, "n")).value_or(QString());
    const Json &items = field(value, "i");
    if (items.is_array()) {
        for (const Json &i : items) {
            if (auto t = json::text(i))
                f.items.append(*t);
        }
    }
    return f;
}

// ---- readers

QStringList UserStore::favList() const {
    QStringList out;
    for (const Json &k : listAt("fav")) {
        if (auto t = json::text(k))
            out.append(*t);
    }
    return out;
}

QStringList UserStore::favorites() const { return favList(); }

bool UserStore::isFavorite(const QString &key) const { return favIndex().place.contains(key); }

// Maps each favourite to a place number, built from the stored list on first use. toggleFavorite
// then changes only this index, and settleFav turns it back into a list.
UserStore::FavIndex &UserStore::favIndex() const {
    if (!m_favIndex) {
        // Stored newest first: the first entry gets the highest place.
        FavIndex index;
        const Json &fav = listAt("fav");
        index.place.reserve(qsizetype(fav.size()));
        qint64 place = 0;
        for (const Json &k : fav) {
            // A list a, b, c gets the places 0, -1, -2. A key stored twice ends up with its later,
            // lower place, and values that are not text get none.
            if (auto t = json::text(k))
                index.place.insert(*t, place--);
        }
        m_favIndex = std::move(index);
    }
    return *m_favIndex;
}

// Carries out the work toggleFavorite put off: rewrites "fav" from the index and fills in the
// queued copy. However many toggles came before, the list is rebuilt once.
void UserStore::settleFav() const {
    if (!m_favStale && !m_favQueued)
        return;
    Json &map = m_file.map();
    if (m_favStale && m_favIndex) {
        // Holds pointers to the keys inside the hash to avoid copying them, so the index must not
        // change until the list is written.
        std::vector<std::pair<qint64, const QString *>> byPlace;
        byPlace.reserve(size_t(m_favIndex->place.size()));
        for (auto it = m_favIndex->place.cbegin(); it != m_favIndex->place.cend(); ++it)
            byPlace.emplace_back(it.value(), &it.key());
        // Highest place first restores the newest-first order: places a 0, b -1 and a newly added
        // d 1 come out as d, a, b.
        std::sort(byPlace.begin(), byPlace.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        Json list = Json::array();
        for (const auto &[place, key] : byPlace)
            list.push_back(json::key(*key));
        map["fav"] = std::move(list);
    }
    m_favStale = false;
    if (m_favQueued) {
        m_favQueued = false;
        // Read after the rewrite above, so the queue gets the settled list.
        const Json &fav = field(map, "fav");
        Json entry = Json::object();
        entry["v"] = fav.is_array() ? fav : Json::array();
        // The time of the last toggle, not of this call, so a late settle does not make the change
        // look newer than it was.
        entry["t"] = m_favStamp;
        Json &queue = map["syncQ"];
        if (!queue.is_object())
            queue = Json::object();
        // Replaces the value toggleFavorite put under this key. Assigning to an existing key keeps
        // its position in the queue.
        queue["list:fav"] = std::move(entry);
    }
}
QList<MyFolder> UserStore::folders() const {
    QList<MyFolder> out;
    for (const Json &f : listAt("folders")) {
        if (auto folder = MyFolder::fromJson(f))
            out.append(std::move(*folder));
    }
    return out;
}

// An unknown folder gives an empty list, which the caller cannot tell from a folder without items.
QStringList UserStore::folderItems(const QString &folderId) const {
    if (folderId == kFav)
        return favList();
    for (const MyFolder &f : folders()) {
        if (f.id == folderId)
            return f.items;
    }
    return {};
}

// ---- change steps

void UserStore::favoriteAdded(const QString &key) {
    // Stays empty for a key with another prefix, and then the callback is not called.
    QString kind;
    if (key.startsWith(QLatin1String("live:")))
        kind = QStringLiteral("live");
    else if (key.startsWith(QLatin1String("movie:")) || key.startsWith(QLatin1String("series:")))
        kind = QStringLiteral("vod");
    if (!kind.isEmpty() && onFavoriteAdded)
        onFavoriteAdded(kind);
}

// The common ending of edits made directly to the stored list, so "fav" must hold its final
// content before this is called. The queue receives the whole list, not the single change.
void UserStore::favChanged() {
    const qint64 stamp = now();
    mapOf("listT")["fav"] = stamp;
    // Built through favList, so the queued copy holds text entries only, even if the stored list
    // has others.
    Json copy = Json::array();
    for (const QString &k : favList())
        copy.push_back(json::key(k));
    dirty("list:fav", std::move(copy), stamp);
    save();
    bumpLists();
}

// Replaces the whole folder list, then stamps and queues it as one value. Callers pass every
// folder, since one left out is thereby deleted.
void UserStore::saveFolders(const QList<MyFolder> &folders) {
    Json list = Json::array();
    for (const MyFolder &f : folders)
        list.push_back(f.toJson());
    fileMap()["folders"] = list;
    const qint64 stamp = now();
    mapOf("listT")["folders"] = stamp;
    dirty("list:folders", std::move(list), stamp);
    save();
    bumpLists();
}

// ---- writers

void UserStore::toggleFavorite(const QString &key) {
    // Works on the index alone, so a toggle does not have to search or rewrite the list.
    FavIndex &index = favIndex();
    // remove reports whether the key was present, which decides the direction of the toggle in one
    // lookup. A new key gets the next higher place and so sorts to the front.
    if (!index.place.remove(key)) {
        index.place.insert(key, ++index.top);
        favoriteAdded(key);
    }
    m_favStale = true;
    // What favChanged does, with the list and its queued copy left to settleFav.
    Json &map = m_file.map();
    const qint64 stamp = now();
    Json &listT = map["listT"];
    if (!listT.is_object())
        listT = Json::object();
    listT["fav"] = stamp;
    m_favStamp = stamp;
    // Only the first toggle since the last settle adds the entry. Later ones just move m_favStamp
    // on.
    if (!m_favQueued) {
        // Taken now, so the change keeps its place in the queue.
        Json &queue = map["syncQ"];
        if (!queue.is_object())
            queue = Json::object();
        Json entry = Json::object();
        // An empty list holds the place until settleFav puts the real one in, so settleFav has to
        // run before the queue is read.
        entry["v"] = Json::array();
        entry["t"] = stamp;
        queue["list:fav"] = std::move(entry);
        m_favQueued = true;
    }
    // Called by hand because this path writes to the queue without going through dirty.
    if (onSyncChange)
        onSyncChange();
    save();
    bumpLists();
}

void UserStore::addToFolder(const QString &folderId, const QStringList &keys) {
    if (folderId == kFav) {
        Json &fav = listOf("fav");
        for (const QString &key : keys) {
            const std::string k = json::key(key);
            // Compares with the list as it grows, so a key given twice is added once. New keys go
            // to the end here, whereas toggleFavorite puts them at the front.
            if (std::any_of(fav.begin(), fav.end(), [&](const Json &v) { return json::isText(v, k); }))
                continue;
            fav.push_back(k);
            favoriteAdded(key);
        }
        favChanged();
        return;
    }
    QList<MyFolder> all = folders();
    for (MyFolder &f : all) {
        if (f.id != folderId)
            continue;
        const QStringList before = f.items;
        for (const QString &key : keys) {
            if (!before.contains(key))
                f.items.append(key);
        }
    }
    // Runs even when no folder matched, so the list is stamped and queued either way.
    saveFolders(all);
}

void UserStore::removeFromFolder(const QString &folderId, const QStringList &keys) {
    const QSet<QString> gone(keys.begin(), keys.end());
    if (folderId == kFav) {
        Json &fav = listOf("fav");
        Json kept = Json::array();
        for (Json &v : fav) {
            const auto t = json::text(v);
            // Values that are not text cannot match a key and are kept.
            if (!(t && gone.contains(*t)))
                kept.push_back(std::move(v));
        }
        fav = std::move(kept);
        favChanged();
        return;
    }
    QList<MyFolder> all = folders();
    for (MyFolder &f : all) {
        if (f.id == folderId)
            f.items.removeIf([&](const QString &k) { return gone.contains(k); });
    }
    saveFolders(all);
}

void UserStore::moveBetweenFolders(const QString &fromId, const QString &toId, const QStringList &keys) {
    // Adding then removing within one folder would lose the items.
    if (fromId == toId)
        return;
    // Each step saves on its own, and with this order the items are for a moment in both folders
    // rather than in neither.
    addToFolder(toId, keys);
    removeFromFolder(fromId, keys);
}

void UserStore::reorderInFolder(const QString &folderId, int from, int to) {
    if (folderId == kFav) {
        Json &fav = listOf("fav");
        // Copied into a QList because moveEntry needs takeAt, which a JSON array does not offer.
        QList<Json> entries(fav.begin(), fav.end());
        moveEntry(entries, from, to);
        fav = Json::array();
        for (Json &e : entries)
            fav.push_back(std::move(e));
        favChanged();
        return;
    }
    QList<MyFolder> all = folders();
    for (MyFolder &f : all) {
        if (f.id == folderId)
            moveEntry(f.items, from, to);
    }
    saveFolders(all);
}

// Gives an id to each stored folder that lacks one, since the other methods find folders by id. It
// edits the stored objects in place, so their other members survive, and it saves without stamping
// or queueing the list.
void UserStore::giveFoldersIds() {
    Json &map = fileMap();
    const auto list = map.find("folders");
    if (list == map.end() || !list->is_array())
        return;
    QSet<QString> taken;
    // All existing ids are collected first, so a new id cannot clash with a folder further down
    // the list.
    for (const Json &f : *list)
        if (const auto id = json::text(field(f, "id")); id && !id->isEmpty())
            taken.insert(*id);
    // Scaling to microseconds leaves room to count up: a clock value of 5 gives f5000, then f5001
    // for the next folder.
    qint64 micros = Clock::nowMs() * 1000;
    bool changed = false;
    for (Json &f : *list) {
        if (!f.is_object())
            continue;
        // Folders that have an id keep it, so a second run changes nothing.
        if (const auto id = json::text(field(f, "id")); id && !id->isEmpty())
            continue;
        QString fresh;
        do
            fresh = QLatin1Char('f') + QString::number(micros++);
        while (taken.contains(fresh));
        taken.insert(fresh);
        f["id"] = json::key(fresh);
        changed = true;
    }
    if (changed)
        save();
}

QString UserStore::createFolder(const QString &name) {
    QList<MyFolder> all = folders();
    qint64 micros = Clock::nowMs() * 1000;
    auto taken = [&](const QString &id) {
        return std::any_of(all.begin(), all.end(), [&](const MyFolder &f) { return f.id == id; });
    };
    // Two folders made within one clock tick still get ids of their own.
    QString id = QLatin1Char('f') + QString::number(micros);
    while (taken(id))
        id = QLatin1Char('f') + QString::number(++micros);
    all.append(MyFolder{id, name.trimmed(), {}});
    saveFolders(all);
    // Returned so the caller can address the new folder, as the name need not be unique.
    return id;
}

void UserStore::renameFolder(const QString &folderId, const QString &name) {
    QList<MyFolder> all = folders();
    for (MyFolder &f : all) {
        if (f.id == folderId)
            f.name = name.trimmed();
    }
    saveFolders(all);
}

void UserStore::deleteFolder(const QString &folderId) {
    QList<MyFolder> all = folders();
    // The items are stored inside the folder and go with it.
    all.removeIf([&](const MyFolder &f) { return f.id == folderId; });
    saveFolders(all);
}

void UserStore::reorderFolders(int from, int to) {
    QList<MyFolder> all = folders();
    moveEntry(all, from, to);
    saveFolders(all);
}

}  // namespace vexo
