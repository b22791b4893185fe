// Playing through more than one title: the play queue, its entries (catalogue titles and files),
// the builders of queues from lists and folders, and the rules for next, previous and up-next.
// Nothing here keeps state or touches the engine.
#pragma once

#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

// A position in a shared list of entries. Immutable: moving on makes a new queue over the same list.
template <typename T>
class PlayQueue {
public:
    using Test = std::function<bool(const T &)>;
    using List = std::shared_ptr<const std::vector<T>>;

    PlayQueue() = default;
    PlayQueue(List items, int index) : m_items(std::move(items)), m_index(index) {}

    // A queue over the entries at the first one that passes the test, or at -1.
    static PlayQueue at(List items, const Test &test) {
        int index = -1;
        if (items)
            for (size_t i = 0; i < items->size(); ++i)
                if (!test || test((*items)[i])) {
                    index = int(i);
                    break;
                }
        return PlayQueue(std::move(items), index);
    }

    // At the first later entry that passes the test (the very next one without a test).
    std::optional<PlayQueue> advance(const Test &playable = {}) const {
        if (m_index < 0 || !m_items)
            return std::nullopt;
        for (size_t i = size_t(m_index) + 1; i < m_items->size(); ++i)
            if (!playable || playable((*m_items)[i]))
                return PlayQueue(m_items, int(i));
        return std::nullopt;
    }

    // At the nearest earlier entry that passes the test.
    std::optional<PlayQueue> back(const Test &playable = {}) const {
        if (m_index < 0 || !m_items)
            return std::nullopt;
        for (int i = m_index - 1; i >= 0; --i)
            if (!playable || playable((*m_items)[size_t(i)]))
                return PlayQueue(m_items, i);
        return std::nullopt;
    }

    const T *current() const {
        if (!m_items || m_index < 0 || m_index >= int(m_items->size()))
            return nullptr;
        return &(*m_items)[size_t(m_index)];
    }
    const List &items() const { return m_items; }
    int index() const { return m_index; }
    int size() const { return m_items ? int(m_items->size()) : 0; }

private:
    List m_items;
    int m_index = -1;
};

template <typename T>
std::optional<PlayQueue<T>> queueBack(const PlayQueue<T> &queue, const typename PlayQueue<T>::Test &playable = {}) {
    return queue.back(playable);
}

// A catalogue title of a queue: a movie, or the series of an episode.
struct VodQueueItem {
    ItemPtr item;
    std::optional<Episode> episode = {};
};
using VodQueue = PlayQueue<VodQueueItem>;

// A file of a file queue (downloads, recordings, a media-server folder).
struct QueuedFile {
    QString id;
    QString title;
    std::optional<QString> image = {};  // only links starting with "http" are shown
    QString resumeKey = {};
    // Given the player's test that the file is no longer wanted: the address to open, or none to
    // skip the file. May throw.
    std::function<QCoro::Task<std::optional<QString>>(std::function<bool()> gone)> resolve = {};
    // The address the player opened for the file.
    std::function<void(const QString &url)> opened = {};
};

// The movies of the list in order, at the given movie; none without a list or when it lacks the movie.
std::optional<VodQueue> movieVodQueue(const std::optional<ItemList> &items, const Movie &movie);

// The current entry and every video entry (that is also playable) of the list, at the current one;
// none when the current entry is not in the list or is not a video. Identity is the address.
template <typename T>
std::optional<PlayQueue<T>> folderQueue(const std::vector<T> &entries, const T *current,
                                        const std::function<bool(const T &)> &isVideo,
                                        const std::function<bool(const T &)> &playable = {}) {
    if (!current || !isVideo(*current))
        return std::nullopt;
    auto kept = std::make_shared<std::vector<T>>();
    int index = -1;
    for (const T &e : entries) {
        if (&e == current) {
            index = int(kept->size());
            kept->push_back(e);
        } else if (isVideo(e) && (!playable || playable(e))) {
            kept->push_back(e);
        }
    }
    if (index < 0)
        return std::nullopt;
    return PlayQueue<T>(std::move(kept), index);
}

// The video entries up to and including the current one; empty when it is absent or no video.
template <typename T>
std::vector<T> videosUpTo(const std::vector<T> &entries, const T *current, const std::function<bool(const T &)> &isVideo) {
    std::vector<T> out;
    if (!current || !isVideo(*current))
        return {};
    for (const T &e : entries) {
        if (isVideo(e))
            out.push_back(e);
        if (&e == current)
            return out;
    }
    return {};
}

inline constexpr int kFolderWalkDepth = 4;
inline constexpr int kFolderWalkCap = 1000;

template <typename T>
QCoro::Task<> walkFolder(const std::function<QCoro::Task<std::vector<T>>(QString)> &lister, QString key, int depth,
                         const std::function<QString(const T &)> &keyOf, const std::function<bool(const T &)> &isFolder,
                         const std::function<bool(const T &)> &isVideo, std::vector<T> &out) {
    const std::vector<T> entries = co_await lister(key);
    for (const T &e : entries) {
        if (int(out.size()) >= kFolderWalkCap)
            break;
        if (isFolder(e)) {
            if (depth < kFolderWalkDepth)
                co_await walkFolder<T>(lister, keyOf(e), depth + 1, keyOf, isFolder, isVideo, out);
        } else if (isVideo(e)) {
            out.push_back(e);
        }
    }
}

// The video entries in and below a folder, depth first in the lister's order: folders below the
// fourth level are not entered and at most 1000 entries come back. A lister failure ends the walk.
template <typename T>
QCoro::Task<std::vector<T>> videosUnder(std::function<QCoro::Task<std::vector<T>>(QString)> lister, QString root,
                                        std::function<QString(const T &)> keyOf, std::function<bool(const T &)> isFolder,
                                        std::function<bool(const T &)> isVideo) {
    std::vector<T> out;
    co_await walkFolder<T>(lister, root, 1, keyOf, isFolder, isVideo, out);
    co_return out;
}

// A video by its name's ending, else by its link's path; a known flag wins over both.
bool isVideoFile(const QString &name, const std::optional<QString> &link = std::nullopt,
                 std::optional<bool> known = std::nullopt);

std::optional<Episode> nextEpisodeAfter(const std::vector<Episode> &episodes, const std::optional<Episode> &current);
std::optional<Episode> previousEpisodeBefore(const std::vector<Episode> &episodes, const std::optional<Episode> &current);
// More than 5 s in: "previous" restarts the title instead.
inline bool prevRestarts(qint64 positionMs) { return positionMs > 5000; }

// The title offered next: the following episode, else the queue's next playable title.
struct UpNextPick {
    std::optional<Episode> episode;
    std::optional<VodQueue> queue;
    const VodQueueItem *queued() const { return queue ? queue->current() : nullptr; }
};
std::optional<UpNextPick> resolveUpNext(bool autoPlayNext, const std::optional<Episode> &current, bool live,
                                        const std::function<bool(const VodQueueItem &)> &playable,
                                        const std::vector<Episode> &episodes, const std::optional<VodQueue> &queue);

// False only when the duration is known and the position lies more than 30 s before its end.
inline bool vodReachedEnd(qint64 positionMs, qint64 durationMs) {
    return durationMs <= 0 || positionMs >= durationMs - 30000;
}
// Where a title that stopped continues: where it was when it had started, else its own start.
inline qint64 vodRetryStart(bool started, qint64 positionMs, qint64 requestedStartMs) {
    return started && positionMs > 0 ? positionMs : requestedStartMs;
}

}  // namespace vexo
