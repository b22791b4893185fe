// Marking a movie, a whole series or episodes watched or unwatched in the active user store.
#pragma once

#include "data/catalog/catalog.h"
#include "state/episode_marks.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace vexo {

class AppState;
class UserStore;

// False when it could not run: no open profile, a live channel, or a series whose episodes could
// not be loaded (or has none). Marking a watched movie watched again still answers true.
QCoro::Task<bool> setItemWatched(AppState *app, ItemPtr item, bool watched);
QCoro::Task<bool> setItemWatched(ItemPtr item, bool watched);


}  // namespace vexo
