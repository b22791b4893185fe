// One profile's own data (progress, lists, history, follows, ...) in "user_<profile id>.json".
#pragma once

#include "core/json_file.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/progress.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexo {

// The server time base, one pair for the whole process: every stamp of a user store is the
// device time plus the offset. Set by the sync and rating services when they measure it.
extern qint64 serverClockOffset;
extern bool serverClockMeasured;

// A My List folder.
struct MyFolder {
    QString id;     // "f" + creation time in microseconds
    QString name;   // trimmed
    QStringList items;

    Json toJson() const;
    // None for a value that is not an object; items that are not texts are skipped. A folder
    // without a text id (from another device) got a fresh one when the file was loaded.
    static std::optional<MyFolder> fromJson(const Json &value);
    bool operator==(const MyFolder &) const = default;
};

// One history entry.
struct RecentEntry {
    QString key;
    qint64 time = 0;
    std::optional<QString> episode;
    std::optional<QString> label;

    Json toJson() const;
    // None unless the value is an object with a text "k" and an integer "t".
    static std::optional<RecentEntry> fromJson(const Json &value);
    bool operator==(const RecentEntry &) const = default;
};

// The episode last started in a series.
struct SeriesPointer {
    QString episodeId;
    qint64 season = 0;
    bool operator==(const SeriesPointer &) const = default;
};

struct WatchCount {
    int watched = 0;
    int total = 0;
    bool operator==(const WatchCount &) const = default;
};

class UserStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int listsRevision READ listsRevision NOTIFY listsRevisionChanged)
    Q_PROPERTY(int historyRevision READ historyRevision NOTIFY historyRevisionChanged)
    Q_PROPERTY(int langRevision READ langRevision NOTIFY langRevisionChanged)
    Q_PROPERTY(int ratingsRevision READ ratingsRevision NOTIFY ratingsRevisionChanged)
    Q_PROPERTY(int followsRevision READ followsRevision NOTIFY followsRevisionChanged)

public:
    static constexpr int kDebounceMs = 600;
    static constexpr int kMaxRecent = 150;
    static constexpr int kMaxSeriesEpisodeLists = 200;

    // The store works on the file at `path`; touches no disk until load.
    explicit UserStore(QString path, QObject *parent = nullptr);
    ~UserStore() override;

    // Profile ids become part of a file name: only [A-Za-z0-9_-]{1,64} is accepted.
    static bool isValidProfileId(const QString &profileId);
    // "user_" + id + ".json"; none for an id outside the rule above.
    static std::optional<QString> fileNameFor(const QString &profileId);
    // The user file in the application-support folder; none for an invalid id.
    static std::optional<QString> pathFor(const QString &profileId);
    // A store over the profile's user file; nullptr for an invalid id.
    static std::unique_ptr<UserStore> forProfile(const QString &profileId, QObject *parent = nullptr);

    const QString &path() const { return m_file.path(); }

    // Reads the file. A file that cannot be read is kept aside (renamed) and the store starts
    // empty. Adopts the stored clock offset unless one was measured in this process.
    QCoro::Task<> load();
    QCoro::Task<> flush();
    // Cancels a pending save and deletes the file; the data in memory stays.
    QCoro::Task<> wipe();
    // After this the counters stay put and notify nobody; a pending save still happens while
    // the object lives (flush before destroying it).
    void dispose();
    bool isDisposed() const { return m_disposed; }
    // The name the last unreadable file was kept under, if load found one.
    const std::optional<QString> &keptAsidePath() const { return m_file.keptAsidePath(); }

    int listsRevision() const { return m_listsRevision; }
    int historyRevision() const { return m_historyRevision; }
    int langRevision() const { return m_langRevision; }
    int ratingsRevision() const { return m_ratingsRevision; }
    int followsRevision() const { return m_followsRevision; }

    // Set and cleared by the sync service: told after a change was queued in "syncQ".
    std::function<void()> onSyncChange;
    // Set and cleared by the rating service: told after an own rating changed.
    std::function<void()> onRatingChange;
    // Set by usage analytics: told of each item newly put in the favourites,
    // with the media kind "live" or "vod". Process-wide, it outlives the stores.
    static std::function<void(const QString &mediaKind)> onFavoriteAdded;

    // ---- progress and watched state
    std::optional<Progress> progress(const QString &key) const;
    bool isWatched(const QString &key) const;
    // Series keys: whether any episode is watched; other keys: isWatched.
    bool hasWatched(const QString &key) const;
    int watchedEpisodeCount(const QString &seriesKey) const;
    std::optional<QStringList> knownEpisodes(qint64 seriesId) const;
    std::optional<WatchCount> seriesWatchCount(const QString &seriesKey) const;
    bool isSeriesWatched(const QString &seriesKey) const;
    // (key, watched time), newest first; a series counts with its newest watched episode.
    std::vector<std::pair<QString, qint64>> watchedItems() const;
    // Every movie and series key hasWatched holds for (episodes left out), from the cached
    // indexes without parsing or sorting: what a big list's watch filter tests against.
    QSet<QString> watchedKeys() const;

    void saveProgress(const QString &key, qint64 positionMs, qint64 durationMs);
    void saveEpisodeProgress(const QString &seriesKey, const QString &episodeId, qint64 positionMs,
                             qint64 durationMs);
    void markWatched(const QString &key, qint64 durMs = 0);
    int markItemsWatched(const QStringList &keys);
    int markEpisodesWatched(const QString &seriesKey, const std::vector<std::pair<QString, qint64>> &episodes);
    int markUnwatched(const QStringList &keys);
    int markSeriesUnwatched(const QString &seriesKey, const QStringList &episodeIds);
    void forgetItem(const QString &key, const QStringList &episodeIds = {});
    void rememberSeriesEpisodes(qint64 seriesId, const QStringList &episodeIds);

    // ---- favourites and My List folders ("fav" addresses the favourites as a folder)
    QStringList favorites() const;
    bool isFavorite(const QString &key) const;
    QList<MyFolder> folders() const;
    QStringList folderItems(const QString &folderId) const;

    void toggleFavorite(const QString &key);
    void addToFolder(const QString &folderId, const QStringList &keys);
    void removeFromFolder(const QString &folderId, const QStringList &keys);
    void moveBetweenFolders(const QString &fromId, const QString &toId, const QStringList &keys);
    void reorderInFolder(const QString &folderId, int from, int to);
    QString createFolder(const QString &name);
    void renameFolder(const QString &folderId, const QString &name);
    void deleteFolder(const QString &folderId);
    void reorderFolders(int from, int to);

    // ---- history, series pointers, remembered choices
    QList<RecentEntry> recent() const;
    void addRecent(const RecentEntry &entry);
    void removeRecent(const QSet<QString> &keys);
    void clearRecent();
    void clearAllHistory();

    std::optional<SeriesPointer> seriesPointer(qint64 seriesId) const;
    void setSeriesPointer(qint64 seriesId, const QString &episodeId, qint64 season, qint64 episodeNumber);

    std::optional<QString> preferredQuality(const QString &key) const;
    void setPreferredQuality(const QString &key, const QString &label);
    // Section names "live", "movie", "series".
    std::optional<QString> lastCategory(const QString &section) const;
    void setLastCategory(const QString &section, const QString &categoryId);
    bool seriesInfoCollapsed(qint64 seriesId) const;
    void setSeriesInfoCollapsed(qint64 seriesId, bool collapsed);
    // The language info the player learnt for an item; none when absent or unreadable.
    std::optional<LangInfo> langInfo(const QString &key) const;
    void setLangInfo(const QString &key, const LangInfo &info);

    // ---- followed series and reminders
    // The "followSeries" object itself (series id -> record); copy it to keep it.
    const Json &followedSeries() const;
    bool isFollowingSeries(qint64 seriesId) const;
    void followSeries(qint64 seriesId, const QString &name, qint64 episodeCount, qint64 added);
    void unfollowSeries(qint64 seriesId);
    // By the record's key as stored: keys that are not numbers can be removed too.
    void unfollowSeries(const QString &seriesId);
    void updateFollowedSeries(qint64 seriesId, qint64 episodeCount, qint64 added);

    std::vector<Json> reminders() const;
    void addReminder(const Json &record);
    void removeReminder(qint64 id);
    // The integer "id" of every record that is an object (a JSON list, or what reminders() gives).
    static QList<qint64> reminderIdsOf(const Json &records);
    static QList<qint64> reminderIdsOf(const std::vector<Json> &records);
    // The reminder ids kept in another user file (a profile that is not open).
    static QCoro::Task<QList<qint64>> reminderIdsIn(QString path);

    // ---- sync queue and merge of other devices' changes (user_store_sync.cpp)
    // Items {"k", "v", "t"} of the queue, in queue order; the lists wait for their first merge.
    Json syncPending() const;
    // Drops each sent entry still queued with the stamp it was sent with.
    void syncAcknowledge(const Json &sentItems);
    // Merges the server's items; true when anything changed. Items whose keys or values do not
    // have the shapes this store writes are skipped whole.
    bool applyRemote(const Json &items);
    struct SyncState {
        std::optional<QString> account;
        std::optional<qint64> cursor;
        std::optional<QString> epoch;
        std::optional<qint64> syncedAt;  // device milliseconds
    };
    void setSyncState(const SyncState &state);
    void syncQueueAll(bool afterServerReset = false);
    // Ends the first merge of the lists; true when list changes now wait to be sent.
    bool syncSettleLists();
    std::optional<QDateTime> syncedAt() const;

    // ---- own ratings (user_store_ratings.cpp)
    // Stars 1..5; none when not rated, or rated for another IMDb id than the one given.
    std::optional<int> myRating(const QString &key, const std::optional<QString> &imdbId = std::nullopt) const;
    // Stars outside 1..5 (or none) clear the rating.
    void setMyRating(const QString &key, std::optional<int> stars,
                     const std::optional<QString> &imdbId = std::nullopt,
                     const std::optional<QString> &title = std::nullopt, std::optional<int> year = std::nullopt);
    void clearAllMyRatings();
    // Items {"k", "s", "t"} (+ "imdb", "title", "year") of the rating queue, in queue order.
    Json ratePending() const;
    void rateAcknowledge(const Json &sentItems, std::optional<qint64> wipe);
    void rateQueueAll();
    void resetRatings();
    struct RateState {
        std::optional<qint64> cursor;
        std::optional<QString> account;
        std::optional<QString> scope;
    };
    void setRateState(const RateState &state);
    // Merges the server's ratings; true when a rating the user sees changed.
    bool applyRemoteRatings(const Json &items);

    // ---- what the sync and rating services read
    qint64 syncCursor() const;
    std::optional<QString> syncEpoch() const;
    std::optional<QString> syncAccount() const;
    qint64 rateCursor() const;
    std::optional<qint64> rateWipePending() const;
    std::optional<QString> rateAccount() const;
    std::optional<QString> rateScope() const;

    // The file's object, for tests and the merge code; change it only through the operations.
    const Json &data() const { return fileMap(); }

    // Raises the history counter without a change, so recent and watched lists read again (the
    // TV player does when it closes, after its last progress save).
    void bumpHistory();

Q_SIGNALS:
    void listsRevisionChanged();
    void historyRevisionChanged();
    void langRevisionChanged();
    void ratingsRevisionChanged();
    void followsRevisionChanged();

private:
    // The sync merge ("syncQ" acknowledgement, applyRemote, first list merge) and own ratings
    // come as further files of this class and build on these helpers.
    qint64 now() const;
    // The file's object with the favourites written in. The changing form also drops the
    // favourites' index, as its caller may change "fav".
    Json &fileMap();
    const Json &fileMap() const;
    Json &mapOf(const char *key);
    Json &listOf(const char *key);
    const Json &mapAt(const char *key) const;
    const Json &listAt(const char *key) const;
    // Puts {"v": value, "t": stamp} under the change key in "syncQ" and tells onSyncChange.
    void dirty(const std::string &changeKey, Json value, qint64 stamp);
    void save() { m_file.save(); }
    void progChanged();

    void bumpLists();
    void bumpLang();
    void bumpRatings();
    void bumpFollows();
    void bumpHistoryLater();

    // Progress helpers
    struct SeriesWatched {
        QSet<QString> episodes;
        qint64 newest = 0;
    };
    const QHash<QString, SeriesWatched> &seriesWatched() const;
    const QHash<QString, Progress> &progressIndex() const;
    bool isWatchedNow(const std::string &key) const;
    qint64 stampFor(const std::string &key) const;
    Json progEntry(const std::string &key, qint64 positionMs, qint64 durationMs) const;
    void storeProgress(const std::string &key, Json entry, bool wasWatched);
    bool markOneWatched(const std::string &key, const std::optional<QString> &seriesKey, qint64 durMs);
    void marked();

    // Folder helpers
    void favChanged();
    void saveFolders(const QList<MyFolder> &folders);
    // Gives each stored folder without a text id a fresh one, so no two share the empty id.
    void giveFoldersIds();
    void favoriteAdded(const QString &key);
    QStringList favList() const;
    // Toggles work on an index of the favourites by place; "fav" and its queued change are
    // written from it when the object is next read or encoded, so a toggle costs the same
    // whatever the list's length.
    struct FavIndex {
        QHash<QString, qint64> place;  // higher is newer
        qint64 top = 0;
    };
    FavIndex &favIndex() const;
    void settleFav() const;

    // Sync merge helpers
    void mergeFirstList(const std::string &name, const Json &value, qint64 stamp);
    void applyRemoteClear(const std::string &kind, const Json &value, qint64 stamp, bool &history);

    // Mutable so that reading the object can first write in the favourites' pending change.
    mutable JsonFile m_file;
    // Set when a first merge of a list gave a union the server has not seen yet.
    bool m_listMerge = false;
    int m_listsRevision = 0;
    int m_historyRevision = 0;
    int m_langRevision = 0;
    int m_ratingsRevision = 0;
    int m_followsRevision = 0;
    bool m_disposed = false;

    // Caches built from "prog" on demand; dropped whenever "prog" changes.
    mutable std::optional<QHash<QString, SeriesWatched>> m_seriesWatched;
    mutable std::optional<QHash<QString, Progress>> m_progressIndex;
    // Screens read the language info of every item they show; built on demand from "lang".
    mutable std::optional<QHash<QString, LangInfo>> m_langIndex;
    mutable std::optional<FavIndex> m_favIndex;
    mutable bool m_favStale = false;   // "fav" lags the index
    mutable bool m_favQueued = false;  // the queued "list:fav" change lags the index
    mutable qint64 m_favStamp = 0;
};

}  // namespace vexo
