// A choice made in a player's side list turned into what a player needs to start it: the item,
// the episode and its list, where to start, the channels to zap through and the movies to play on
// through. Reads the watch data it is given and never writes it (a series' episode ids aside).
#pragma once

#include "data/catalog/catalog.h"
#include "player/episode_list.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

class ContentGuard;
class IptvSource;
class UserStore;

struct PlayerPick {
    ItemPtr item;
    std::optional<Episode> episode = {};   // series picks only
    std::vector<Episode> episodes = {};    // play order; empty for channels and movies
    qint64 startMs = 0;                    // 0: from the beginning
    std::vector<ChannelPtr> channels = {}; // what a channel pick zaps through
    // The movies a movie pick plays on through (unguarded rows, the picked one among them) and
    // the picked one's place in them; none when the movie is not among the rows.
    std::optional<ItemList> queue = {};
    int queueIndex = -1;
};

// Where a title resumes: its stored position once past 15 s and not finished, else 0.
qint64 resumableMs(const UserStore *store, const QString &key);

PlayerPick moviePick(const MoviePtr &movie, const UserStore *store, const ItemList &rows, const ContentGuard *lock);
PlayerPick episodePick(const SeriesPtr &series, const Episode &episode, const std::vector<Episode> &episodes,
                       const UserStore *store);
// The series' episodes from the source and the one to resume; none when it has no episodes.
// Throws std::runtime_error "no account" without a source, and whatever the source throws.
QCoro::Task<std::optional<PlayerPick>> resolveSeriesPick(std::shared_ptr<IptvSource> source,
                                                         std::function<UserStore *()> store, SeriesPtr series);

}  // namespace vexo
