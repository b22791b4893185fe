// Marking a movie, a whole series or episodes watched or unwatched in the active user store.
#pragma once

#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace vexo {

class AppState;
class UserStore;

// False when it could not run: no open profile, a live channel, or a series whose episodes could
// not be loaded (or has none). Marking a watched movie watched again still answers true.
QCoro::Task<bool> setItemWatched(AppState *app, ItemPtr item, bool watched);
QCoro::Task<bool> setItemWatched(ItemPtr item, bool watched);

// How many of the episodes became watched, or lost their progress.
int markEpisodesWatched(UserStore &store, const Series &series, const std::vector<Episode> &episodes);
int markEpisodesUnwatched(UserStore &store, const std::vector<Episode> &episodes);

}  // namespace vexo
