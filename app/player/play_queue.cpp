/*
 * Builds the queue of movies from a mixed list, recognises video files by extension, and picks the
 * neighbouring or next title. The functions depend on their arguments alone and answer with an
 * empty optional when there is nothing to play. Up-next builds on the episode search here and on
 * the queue's own advance.
 */
#include "player/play_queue.h"

#include <QUrl>

namespace vexo {

std::optional<VodQueue> movieVodQueue(const std::optional<ItemList> &items, const Movie &movie) {
    if (!items)
        return std::nullopt;
    auto movies = std::make_shared<std::vector<VodQueueItem>>();
    const QString key = QStringLiteral("movie:") + QString::number(movie.streamId);
    int index = -1;
    for (const ItemPtr &i : *items) {
        if (!std::dynamic_pointer_cast<const Movie>(i))
            continue;
        // The index counts kept movies, not list entries: in series, movie A, movie B, asking for
        // B gives 1. With duplicate keys the first one wins.
        if (index < 0 && i->key == key)
            index = int(movies->size());
        movies->push_back(VodQueueItem{i, std::nullopt});
    }
    if (index < 0)
        return std::nullopt;
    return VodQueue(std::move(movies), index);
}

namespace {

bool endsInVideoExtension(const QString &text) {
    static const char *exts[] = {"mkv", "mp4", "m4v", "avi", "mov", "webm", "ts", "m2ts", "mts",
                                 "mpg", "mpeg", "flv", "wmv", "3gp", "vob", "ogv", "divx", "asf"};
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = text.mid(dot + 1);
    for (const char *e : exts)
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

bool isVideoFile(const QString &name, const std::optional<QString> &link, std::optional<bool> known) {
    // A known false also settles it, even for a name ending in mkv.
    if (known)
        return *known;
    if (endsInVideoExtension(name.trimmed()))
        return true;
    if (!link)
        return false;
    const QUrl url(*link);
    // Using the path drops a query, so film.mkv?id=1 is judged as film.mkv. A link without a
    // usable path is tested as plain text.
    const QString path = url.isValid() && !url.path().isEmpty() ? url.path() : *link;
    return endsInVideoExtension(path);
}

namespace {

int indexOf(const std::vector<Episode> &episodes, const std::optional<Episode> &current) {
    if (!current)
        return -1;
    for (size_t i = 0; i < episodes.size(); ++i)
        if (episodes[i].id == current->id)
            return int(i);
    return -1;
}

}  // namespace

std::optional<Episode> nextEpisodeAfter(const std::vector<Episode> &episodes, const std::optional<Episode> &current) {
    const int i = indexOf(episodes, current);
    // Without the check for -1, an episode missing from the list would be followed by the first
    // one.
    if (i < 0 || i + 1 >= int(episodes.size()))
        return std::nullopt;
    return episodes[size_t(i + 1)];
}

std::optional<Episode> previousEpisodeBefore(const std::vector<Episode> &episodes, const std::optional<Episode> &current) {
    const int i = indexOf(episodes, current);
    if (i <= 0)
        return std::nullopt;
    return episodes[size_t(i - 1)];
}

std::optional<UpNextPick> resolveUpNext(bool autoPlayNext, const std::optional<Episode> &current, bool live,
                                        const std::function<bool(const VodQueueItem &)> &playable,
                                        const std::vector<Episode> &episodes, const std::optional<VodQueue> &queue) {
    if (!autoPlayNext || live)
        return std::nullopt;
    // Episodes take precedence, so the queue moves on once the current episode has no successor.
    // The playable test applies to queue entries, not to this episode.
    if (auto next = nextEpisodeAfter(episodes, current))
        return UpNextPick{std::move(next), std::nullopt};
    if (queue) {
        if (auto advanced = queue->advance(playable))
            return UpNextPick{std::nullopt, std::move(advanced)};
    }
    return std::nullopt;
}

}  // namespace vexo
