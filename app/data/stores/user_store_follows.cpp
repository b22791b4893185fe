// Followed series and programme reminders.
#include "data/stores/user_store.h"
#include "data/stores/user_store_json.h"

namespace vexo {

using json::field;

const Json &UserStore::followedSeries() const { return mapAt("followSeries"); }

bool UserStore::isFollowingSeries(qint64 seriesId) const {
    // Looks only for the key, the decimal text of the id that followSeries writes (42 is stored as
    // "42"), so a damaged record still counts as followed.
    return mapAt("followSeries").contains(std::to_string(seriesId));
}

void UserStore::followSeries(qint64 seriesId, const QString &name, qint64 episodeCount, qint64 added) {
    const std::string id = std::to_string(seriesId);
    // Taken once, so the stored record and its queue entry carry the same time.
    const qint64 stamp = now();
    Json record = Json::object();
    record["n"] = json::key(name);
    record["c"] = episodeCount;
    record["m"] = added;
    record["t"] = stamp;
    mapOf("followSeries")[id] = std::move(record);
    // The name stays on this device.
    Json sent = Json::object();
    sent["c"] = episodeCount;
    sent["m"] = added;
    dirty("fol:" + id, std::move(sent), stamp);
    save();
    bumpFollows();
}

void UserStore::unfollowSeries(qint64 seriesId) { unfollowSeries(QString::number(seriesId)); }

void UserStore::unfollowSeries(const QString &seriesId) {
    const std::string id = seriesId.toStdString();
    // Erasing creates nothing when the series was not followed, and the null queued below still
    // goes out as the deletion.
    json::eraseIn(fileMap(), "followSeries", id);
    dirty("fol:" + id, nullptr, now());
    save();
    bumpFollows();
}

// Refreshes the counts of a series that is already followed. The name and the follow time stay as
// they were, and neither the queue nor bumpFollows is involved.
void UserStore::updateFollowedSeries(qint64 seriesId, qint64 episodeCount, qint64 added) {
    Json &root = fileMap();
    const auto top = root.find("followSeries");
    // find is used because operator[] would create a missing "followSeries" or a record for an
    // unfollowed series.
    if (top == root.end() || !top->is_object())
        return;
    const auto it = top->find(std::to_string(seriesId));
    if (it == top->end() || !it->is_object())
        return;
    (*it)["c"] = episodeCount;
    (*it)["m"] = added;
    save();
}

std::vector<Json> UserStore::reminders() const {
    std::vector<Json> out;
    for (const Json &r : listAt("reminders")) {
        if (r.is_object())
            out.push_back(r);
    }
    return out;
}

void UserStore::addReminder(const Json &record) {
    // Appended without looking for the same id. removeReminder later drops every record that
    // carries it.
    listOf("reminders").push_back(record);
    save();
    bumpFollows();
}

void UserStore::removeReminder(qint64 id) {
    Json &list = listOf("reminders");
    Json kept = Json::array();
    for (Json &r : list) {
        // An entry without a readable id matches nothing and is kept, as is one that is not an
        // object.
        if (!(r.is_object() && jsonInt(field(r, "id")) == id))
            kept.push_back(std::move(r));
    }
    list = std::move(kept);
    save();
    bumpFollows();
}

QList<qint64> UserStore::reminderIdsOf(const Json &records) {
    if (!records.is_array())
        return {};
    return reminderIdsOf(std::vector<Json>(records.begin(), records.end()));
}

QList<qint64> UserStore::reminderIdsOf(const std::vector<Json> &records) {
    QList<qint64> ids;
    for (const Json &r : records) {
        // Tests whether an id was read, not its value, so an id of 0 is kept.
        if (const auto id = jsonInt(field(r, "id")))
            ids.append(*id);
    }
    return ids;
}

// The path is taken by value because the coroutine may outlive the caller's string while it waits
// for the load.
QCoro::Task<QList<qint64>> UserStore::reminderIdsIn(QString path) {
    JsonFile file(path);
    file.setReadOnly(true);  // a look only: the owner of the file decides what happens to it
    co_await file.load();
    co_return reminderIdsOf(field(file.map(), "reminders"));
}

}  // namespace vexo
