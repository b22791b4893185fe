// Marking episodes of a series watched or unwatched in a user store: what both interfaces' watched
// menus do with a list of episodes.
#pragma once

#include "data/catalog/catalog.h"

#include <vector>

namespace vexo {

class UserStore;

// How many of the episodes became watched, or lost their progress.
int markEpisodesWatched(UserStore &store, const Series &series, const std::vector<Episode> &episodes);
int markEpisodesUnwatched(UserStore &store, const std::vector<Episode> &episodes);

}  // namespace vexo
