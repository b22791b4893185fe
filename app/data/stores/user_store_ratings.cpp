// Own star ratings, their queue for the ratings service and the merge of its answers.
#include "data/stores/user_store.h"
#include "data/stores/user_store_json.h"
#include "data/stores/user_store_remote.h"

#include <algorithm>
#include <unordered_map>

namespace vexo {

using json::field;
using json::startsWith;

namespace {

// Both caps count UTF-16 units, as QString::left cuts by them; a longer text is shortened, not
// refused.
constexpr int kMaxImdbChars = 16;
constexpr int kMaxTitleChars = 120;

// Anything but a whole number from 1 to 5 reads as no rating, so a stored null, a 0 and a 6 all
// give nullopt.
std::optional<int> starsOf(const Json &value) {
    const auto n = jsonInt(value);
    if (!n || *n < 1 || *n > 5)
        return std::nullopt;
    return int(*n);
}

// A missing or unreadable stamp counts as 0, which makes the entry older than any with a positive
// stamp.
qint64 stampOf(const Json &entry) { return jsonInt(field(entry, "t")).value_or(0); }

void copyExtras(const Json &from, Json &to) {
    // Absent fields stay absent in the target instead of turning into nulls.
    for (const char *name : {"i", "n", "y"}) {
        const Json &f = field(from, name);
        if (!f.is_null())
            to[name] = f;
    }
}

}  // namespace

std::optional<int> UserStore::myRating(const QString &key, const std::optional<QString> &imdbId) const {
    const Json &entry = field(mapAt("rate"), json::key(key));
    if (!entry.is_object())
        return std::nullopt;
    // The rating is withheld only if both ids are known and differ. When either side has none, the
    // key alone decides.
    if (const auto stored = json::text(field(entry, "i")); stored && imdbId && *stored != *imdbId)
        return std::nullopt;
    return starsOf(field(entry, "s"));
}

// Taking a rating back does not erase the entry: "rate" keeps one with just a stamp, so an older
// answer can't bring the stars back. The new stamp passes all that came before it: with a clock at
// 1000, a last stamp of 1500 and no wipes it is 1501.
void UserStore::setMyRating(const QString &key, std::optional<int> stars, const std::optional<QString> &imdbId,
                            const std::optional<QString> &title, std::optional<int> year) {
    // Stars out of range are handled as a withdrawal, the same as no stars.
    if (stars && (*stars < 1 || *stars > 5))
        stars.reset();
    const std::string k = json::key(key);
    const Json &root = fileMap();
    // Above the item's last stamp and both wipes, so the rating outlives them on every device.
    const qint64 stamp = std::max({now(), stampOf(field(mapAt("rate"), k)) + 1,
                                   jsonInt(field(root, "rateWipe")).value_or(0) + 1,
                                   jsonInt(field(root, "rateWipeT")).value_or(0) + 1});
    // Filled only when there are stars, so a withdrawal carries no id, title or year.
    Json extras = Json::object();
    if (stars) {
        if (imdbId && !imdbId->isEmpty())
            extras["i"] = json::key(imdbId->left(kMaxImdbChars));
        if (title && !title->isEmpty())
            extras["n"] = json::key(title->left(kMaxTitleChars));
        if (year)
            extras["y"] = *year;
    }
    Json entry = Json::object();
    if (stars)
        entry["s"] = *stars;
    entry["t"] = stamp;
    entry.update(extras);
    Json queued = Json::object();
    // The queue spells a withdrawal out as a null "s", while the stored entry simply has no "s".
    queued["s"] = stars ? Json(*stars) : Json();
    queued["t"] = stamp;
    queued.update(extras);
    mapOf("rate")[k] = std::move(entry);
    mapOf("rateQ")[k] = std::move(queued);
    save();
    bumpRatings();
    if (onRatingChange)
        onRatingChange();
}

void UserStore::clearAllMyRatings() {
    const Json &root = fileMap();
    qint64 stamp = std::max({now(), jsonInt(field(root, "rateWipe")).value_or(0) + 1,
                             jsonInt(field(root, "rateWipeT")).value_or(0) + 1});
    const Json &rate = mapAt("rate");
    // An item can carry a stamp ahead of this clock, so the wipe is raised above each of them: at
    // 1000, with an item stamped 1200, it becomes 1201.
    for (auto it = rate.begin(); it != rate.end(); ++it)
        stamp = std::max(stamp, stampOf(*it) + 1);
    Json &r = fileMap();
    r["rateWipe"] = stamp;
    r["rate"] = Json::object();
    // Queued ratings go with the stored ones; the wipe stamp alone is left to report the clearing.
    r["rateQ"] = Json::object();
    save();
    bumpRatings();
    if (onRatingChange)
        onRatingChange();
}

Json UserStore::ratePending() const {
    Json out = Json::array();
    const Json &queue = mapAt("rateQ");
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!it->is_object())
            continue;
        Json item = Json::object();
        item["k"] = it.key();
        // A null here is a withdrawal and is passed on, whereas the extras below are left out when
        // null.
        item["s"] = field(*it, "s");
        item["t"] = field(*it, "t");
        for (const auto &[from, to] : {std::pair{"i", "imdb"}, std::pair{"n", "title"}, std::pair{"y", "year"}}) {
            const Json &f = field(*it, from);
            if (!f.is_null())
                item[to] = f;
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Drops what was delivered. An entry leaves the queue only if its stamp is still the one sent:
// sent with 100 and rated again at 150 in the meantime, it stays for the next pass.
void UserStore::rateAcknowledge(const Json &sentItems, std::optional<qint64> wipe) {
    std::unordered_map<std::string, Json> sent;
    if (sentItems.is_array())
        for (const Json &item : sentItems)
            if (const Json &k = field(item, "k"); k.is_string())
                sent[k.get<std::string>()] = field(item, "t");
    Json &root = fileMap();
    const auto queue = root.find("rateQ");
    if (!sent.empty() && queue != root.end() && queue->is_object()) {
        Json kept = Json::object();
        for (auto it = queue->begin(); it != queue->end(); ++it) {
            const auto s = sent.find(it.key());
            if (s != sent.end() && it->is_object() && field(*it, "t") == s->second)
                continue;
            json::appendNew(kept, it.key(), it.value());
        }
        *queue = std::move(kept);
    }
    // The same rule for the clearing: a later one has another stamp and stays pending.
    if (wipe && jsonInt(field(root, "rateWipe")) == *wipe)
        root.erase("rateWipe");
    save();
}

void UserStore::rateQueueAll() {
    // A copy, so the loop stays valid even if mapOf has to add "rateQ" to the root.
    const Json rate = mapAt("rate");
    Json &queue = mapOf("rateQ");
    for (auto it = rate.begin(); it != rate.end(); ++it) {
        if (!it->is_object())
            continue;
        // Withdrawals are passed over; only entries with real stars are queued again.
        const auto stars = starsOf(field(*it, "s"));
        if (!stars)
            continue;
        // A queued change at least as new as the stored entry is kept.
        const Json &mine = field(queue, it.key());
        if (mine.is_object() && stampOf(mine) >= stampOf(*it))
            continue;
        Json q = Json::object();
        q["s"] = *stars;
        q["t"] = field(*it, "t");
        copyExtras(*it, q);
        queue[it.key()] = std::move(q);
    }
    save();
}

// Forgets the ratings on this device only: no wipe is stamped and nothing is queued. The account
// and scope stay.
void UserStore::resetRatings() {
    Json &root = fileMap();
    for (const char *key : {"rate", "rateQ", "rateWipe", "rateWipeT", "rateCursor"})
        root.erase(key);
    save();
    bumpRatings();
}

void UserStore::setRateState(const RateState &state) {
    Json &root = fileMap();
    if (state.cursor)
        root["rateCursor"] = *state.cursor;
    if (state.account && rateAccount() != state.account) {
        root["rateAcc"] = json::key(*state.account);
        // The last wipe received belongs to the old account, and setMyRating would go on lifting
        // new stamps above it. An unsent "rateWipe" of our own stays.
        root.erase("rateWipeT");
    }
    if (state.scope)
        root["rateScope"] = json::key(*state.scope);
    if (serverClockMeasured)
        root["clockOff"] = serverClockOffset;
    save();
}

// Merges answers by stamp. A change of stamp alone is saved but not announced; the result tells
// whether listeners were notified.
bool UserStore::applyRemoteRatings(const Json &items) {
    if (!items.is_array())
        return false;
    // Our own clearing not yet acknowledged. Without one, -1 lets an item with stamp 0 through.
    const qint64 wipe = jsonInt(field(data(), "rateWipe")).value_or(-1);
    bool visible = false;
    bool written = false;
    for (const Json &item : items) {
        if (!item.is_object() || !remote::acceptableRating(item))
            continue;
        const std::string k = field(item, "k").get<std::string>();
        const qint64 t = stampOf(item);
        if (k == "wipe:all") {
            Json &root = fileMap();
            if (jsonInt(field(root, "rateWipeT")).value_or(-1) < t) {
                root["rateWipeT"] = t;
                written = true;
            }
            // The highest wipe seen counts, not this item's: with 500 stored and 300 arriving,
            // entries up to and including 500 go and 501 stays.
            const qint64 floor = jsonInt(field(root, "rateWipeT")).value_or(-1);
            for (const char *top : {"rate", "rateQ"}) {
                const auto it = root.find(top);
                if (it == root.end() || !it->is_object())
                    continue;
                Json kept = Json::object();
                bool removed = false;
                for (auto e = it->begin(); e != it->end(); ++e) {
                    if (stampOf(*e) <= floor) {
                        removed = true;
                        continue;
                    }
                    json::appendNew(kept, e.key(), e.value());
                }
                if (removed) {
                    *it = std::move(kept);
                    visible = written = true;
                }
            }
            continue;
        }
        if (wipe >= t)
            continue;
        // On equal stamps the local change wins and stays queued.
        const Json &mine = field(mapAt("rateQ"), k);
        if (mine.is_object() && stampOf(mine) >= t)
            continue;
        if (!mine.is_null()) {
            json::eraseIn(fileMap(), "rateQ", k);
            written = true;
        }
        const auto stars = starsOf(field(item, "s"));
        const Json &local = field(mapAt("rate"), k);
        const auto localStars = local.is_object() ? starsOf(field(local, "s")) : std::nullopt;
        // The number test lets an entry without a stamp be rewritten with one, though it already
        // reads as 0.
        if (local.is_object() && localStars == stars && stampOf(local) == t && field(local, "t").is_number())
            continue;
        Json entry = Json::object();
        if (stars) {
            // The id, title and year come from the local entry, as the item's own are not read; a
            // withdrawal drops them.
            if (local.is_object())
                copyExtras(local, entry);
            entry["s"] = *stars;
        }
        entry["t"] = t;
        if (localStars != stars)
            visible = true;
        mapOf("rate")[k] = std::move(entry);
        written = true;
    }
    if (written)
        save();
    if (visible)
        bumpRatings();
    return visible;
}

}  // namespace vexo
