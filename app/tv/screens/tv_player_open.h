// Opening the TV player: every TV list and detail page comes here with a page description.
#pragma once

#include "tv/screens/tv_player_state.h"

class QQuickItem;

namespace vexo {

class TvPlayerController;

// Pushes the player page over the navigator that holds `context` (the TV root navigator when
// none does) and returns the page's view-model; none when there is no navigator to push on.
TvPlayerController *tvOpenPlayer(QQuickItem *context, TvPlayerScreen screen,
                                 TvPlayerServices services = TvPlayerServices::standard());

}  // namespace vexo
