/*
 * Holds one profile's data as a JSON object backed by a file, and gives the class's operations
 * their access to it. Favourite changes may wait in an index, so fileMap, the encode hook and the
 * destructor settle them into the object first. load resets the caches that described the earlier
 * contents. Revision counters tell listeners to read again and stand still after dispose.
 */
#include "data/stores/user_store.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/log.h"
#include "data/stores/user_store_json.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

namespace vexo {

// Shared by the stores of the process and added to device time in now(). While serverClockMeasured
// is false, each load that finds a stored offset replaces it, so the last loaded file wins.
qint64 serverClockOffset = 0;
bool serverClockMeasured = false;

std::function<void(const QString &)> UserStore::onFavoriteAdded;

// The hook puts waiting favourite changes into the object just before it is encoded, so a save
// cannot miss them.
UserStore::UserStore(QString path, QObject *parent) : QObject(parent), m_file(std::move(path), kDebounceMs) {
    m_file.setBeforeEncode([this] { settleFav(); });
}

UserStore::~UserStore() {
    // The file writes a pending save after the index is gone.
    settleFav();
    // The index is declared after m_file and is destroyed before it. The hook captures this, so
    // left set it would reach the dead index during that last write.
    m_file.setBeforeEncode(nullptr);
}

// The whole id must match, so an empty id, one of 65 characters, or one with a slash or dot is
// refused and the id stays a plain part of a file name.
bool UserStore::isValidProfileId(const QString &profileId) {
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return rule.match(profileId).hasMatch();
}

std::optional<QString> UserStore::fileNameFor(const QString &profileId) {
    if (!isValidProfileId(profileId))
        return std::nullopt;
    return QStringLiteral("user_") + profileId + QStringLiteral(".json");
}

std::optional<QString> UserStore::pathFor(const QString &profileId) {
    const auto name = fileNameFor(profileId);
    if (!name)
        return std::nullopt;
    return appDataPath(*name);
}

std::unique_ptr<UserStore> UserStore::forProfile(const QString &profileId, QObject *parent) {
    const auto path = pathFor(profileId);
    if (!path) {
        logLine(QStringLiteral("store"), QStringLiteral("refusing a user file for an invalid profile id"));
        return nullptr;
    }
    return std::make_unique<UserStore>(*path, parent);
}

QCoro::Task<> UserStore::load() {
    // The store may be destroyed while the read is awaited. The guard is null then, and the
    // coroutine ends without touching a member.
    QPointer<UserStore> self(this);
    co_await m_file.load();
    if (!self)
        co_return;
    // The index and its flags belong to the contents before the read. If kept, a later settleFav
    // could write old favourites over the loaded ones.
    m_favIndex.reset();
    m_favStale = m_favQueued = false;
    progChanged();
    giveFoldersIds();
    m_langIndex.reset();
    if (!serverClockMeasured) {
        if (const auto off = jsonInt(json::field(m_file.map(), "clockOff")))
            serverClockOffset = *off;
    }
}

QCoro::Task<> UserStore::flush() { return m_file.flush(); }

QCoro::Task<> UserStore::wipe() { return m_file.remove(); }

void UserStore::dispose() { m_disposed = true; }

qint64 UserStore::now() const { return Clock::nowMs() + serverClockOffset; }

// Settling comes before the reset, because dropping the index first would lose toggles not yet
// written to "fav".
Json &UserStore::fileMap() {
    settleFav();
    m_favIndex.reset();
    return m_file.map();
}

// Keeps the index, so reading between toggles does not force it to be rebuilt.
const Json &UserStore::fileMap() const {
    settleFav();
    return m_file.map();
}

// Creates a missing key as an empty object and replaces a value of another type, discarding it.
// For plain reading use mapAt, which leaves such a value alone.
Json &UserStore::mapOf(const char *key) {
    Json &v = fileMap()[key];
    if (!v.is_object())
        v = Json::object();
    return v;
}

Json &UserStore::listOf(const char *key) {
    Json &v = fileMap()[key];
    if (!v.is_array())
        v = Json::array();
    return v;
}

// The reference points into the file's object or to a shared empty one, so don't hold it across a
// change.
const Json &UserStore::mapAt(const char *key) const {
    static const Json empty = Json::object();
    const Json &v = json::field(fileMap(), key);
    return v.is_object() ? v : empty;
}

const Json &UserStore::listAt(const char *key) const {
    static const Json empty = Json::array();
    const Json &v = json::field(fileMap(), key);
    return v.is_array() ? v : empty;
}

// A key has one queued entry: a second change before sending replaces both value and stamp. The
// callback runs once the entry is in place, and saving is left to the caller.
void UserStore::dirty(const std::string &changeKey, Json value, qint64 stamp) {
    Json entry = Json::object();
    entry["v"] = std::move(value);
    entry["t"] = stamp;
    // Assigning over an existing key keeps its place in the queue.
    mapOf("syncQ")[changeKey] = std::move(entry);
    if (onSyncChange)
        onSyncChange();
}

void UserStore::progChanged() {
    m_seriesWatched.reset();
    m_progressIndex.reset();
}

// The counter rises before the signal, so a directly connected slot already reads the new
// revision.
void UserStore::bumpLists() {
    if (m_disposed)
        return;
    ++m_listsRevision;
    Q_EMIT listsRevisionChanged();
}

void UserStore::bumpHistory() {
    if (m_disposed)
        return;
    ++m_historyRevision;
    Q_EMIT historyRevisionChanged();
}

void UserStore::bumpLang() {
    if (m_disposed)
        return;
    ++m_langRevision;
    Q_EMIT langRevisionChanged();
}

void UserStore::bumpRatings() {
    if (m_disposed)
        return;
    ++m_ratingsRevision;
    Q_EMIT ratingsRevisionChanged();
}

void UserStore::bumpFollows() {
    if (m_disposed)
        return;
    ++m_followsRevision;
    Q_EMIT followsRevisionChanged();
}

// Calls are not merged: two of them raise the counter twice.
void UserStore::bumpHistoryLater() {
    // Runs after the current synchronous work; dropped when the store is gone or disposed.
    QMetaObject::invokeMethod(this, [this] { bumpHistory(); }, Qt::QueuedConnection);
}

// A missing or non-integer cursor reads as 0.
qint64 UserStore::syncCursor() const { return jsonInt(json::field(data(), "syncCursor")).value_or(0); }

std::optional<QString> UserStore::syncEpoch() const { return json::text(json::field(data(), "syncEpoch")); }

std::optional<QString> UserStore::syncAccount() const { return json::text(json::field(data(), "syncAcc")); }

qint64 UserStore::rateCursor() const { return jsonInt(json::field(data(), "rateCursor")).value_or(0); }

// Stays empty when nothing is stored, so a stored 0 remains distinct from no pending wipe.
std::optional<qint64> UserStore::rateWipePending() const { return jsonInt(json::field(data(), "rateWipe")); }

std::optional<QString> UserStore::rateAccount() const { return json::text(json::field(data(), "rateAcc")); }

std::optional<QString> UserStore::rateScope() const { return json::text(json::field(data(), "rateScope")); }

}  // namespace vexo
