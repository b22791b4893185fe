/*
 * Turns a list of episodes into a single user store call, with bare ids to mark and prefixed keys
 * to unmark.
 */
#include "state/episode_marks.h"

#include "data/stores/user_store.h"

namespace vexo {

int markEpisodesWatched(UserStore &store, const Series &series, const std::vector<Episode> &episodes) {
    std::vector<std::pair<QString, qint64>> pairs;
    pairs.reserve(episodes.size());
    // Seconds become milliseconds, widened before multiplying so the product is 64-bit: 2700 gives
    // 2700000.
    for (const Episode &e : episodes)
        pairs.emplace_back(e.id, qint64(e.durationSecs) * 1000);
    return store.markEpisodesWatched(QStringLiteral("series:") + QString::number(series.seriesId), pairs);
}

int markEpisodesUnwatched(UserStore &store, const std::vector<Episode> &episodes) {
    QStringList keys;
    keys.reserve(qsizetype(episodes.size()));
    // Unmarking takes full keys: id 42 becomes "ep:42".
    for (const Episode &e : episodes)
        keys.append(QStringLiteral("ep:") + e.id);
    return store.markUnwatched(keys);
}

}  // namespace vexo
