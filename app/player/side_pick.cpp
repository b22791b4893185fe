/*
 * Gathers what a player needs to start a chosen movie, episode or series. moviePick() and
 * episodePick() work from data at hand and take the start from resumableMs(), while
 * resolveSeriesPick() must first fetch the episodes and lets seriesResume() choose both the
 * episode and the start.
 */
#include "player/side_pick.h"

#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/user_store.h"
#include "data/catalog/content_guard.h"

#include <stdexcept>

namespace vexo {

qint64 resumableMs(const UserStore *store, const QString &key) {
    if (!store)
        return 0;
    const std::optional<Progress> p = store->progress(key);
    // The limit itself is excluded: a position of exactly kResumeMinMs starts from the beginning.
    if (!p || p->position <= Progress::kResumeMinMs || p->finished())
        return 0;
    return p->position;
}

PlayerPick moviePick(const MoviePtr &movie, const UserStore *store, const ItemList &rows, const ContentGuard *lock) {
    PlayerPick pick;
    pick.item = movie;
    if (!movie)
        return pick;
    pick.startMs = resumableMs(store, QStringLiteral("movie:") + QString::number(movie->streamId));
    ItemList movies;
    int at = -1;
    for (const ItemPtr &row : rows) {
        if (!std::dynamic_pointer_cast<const Movie>(row) || (lock && lock->guards(*row)))
            continue;
        // The index counts only the rows kept: with a guarded row, A and the picked B, the queue
        // is A, B and the index is 1, not 2. If the key occurs twice, the first one counts.
        if (at < 0 && row->key == movie->key)
            at = int(movies.size());
        movies.push_back(row);
    }
    // A picked movie that is guarded or not among the rows leaves the queue unset, and the pick
    // then holds that movie alone.
    if (at >= 0) {
        pick.queue = std::move(movies);
        pick.queueIndex = at;
    }
    return pick;
}

PlayerPick episodePick(const SeriesPtr &series, const Episode &episode, const std::vector<Episode> &episodes,
                       const UserStore *store) {
    PlayerPick pick;
    pick.item = series;
    pick.episode = episode;
    pick.episodes = episodes;
    pick.startMs = resumableMs(store, QStringLiteral("ep:") + episode.id);
    return pick;
}

// The parameters are taken by value, so the source and the series stay alive while the answer is
// awaited.
QCoro::Task<std::optional<PlayerPick>> resolveSeriesPick(std::shared_ptr<IptvSource> source,
                                                         std::function<UserStore *()> store, SeriesPtr series) {
    if (!source || !series)
        throw std::runtime_error("no account");
    const Json answer = co_await source->seriesInfo(series->seriesId);
    // The store is asked again after the wait: the profile may have changed meanwhile.
    UserStore *user = store ? store() : nullptr;
    std::vector<Episode> episodes = episodesOfSeriesAnswer(answer, series->seriesId, user);
    const std::optional<ResumeTarget> target = seriesResume(episodes, user, series->seriesId);
    if (!target)
        co_return std::nullopt;
    PlayerPick pick;
    pick.item = series;
    pick.episode = target->episode;
    pick.startMs = target->startMs;
    pick.episodes = std::move(episodes);
    co_return pick;
}

}  // namespace vexo
