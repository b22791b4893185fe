// Opening the TV player: every TV list and detail page comes here with a page description.
#pragma once

#include "tv/player/tv_player_state.h"

#include <functional>

class QQuickItem;

namespace vexo {

class NavRoute;
class Navigator;
class TvPlayerController;

// A page that builds its player screen itself (the server-file page): what the pushed page shows.
using TvPlayerPage = std::function<TvPlayerScreen()>;

// Plays the page's source in the small window when it holds a video and is on (the old video's
// position is saved as it goes) and returns none; else pushes the player page over the
// navigator that holds `context` (the TV root navigator when none does), showing what `page`
// builds when one is given, and returns the page's view-model, which sends `closed` when the
// page goes. None also when there is nowhere to push.
TvPlayerController *tvOpenPlayer(QQuickItem *context, TvPlayerScreen screen,
                                 TvPlayerServices services = TvPlayerServices::standard(), TvPlayerPage page = {});

// Pushes the player page on `nav`; none without a navigator or when the page cannot be made.
TvPlayerController *tvPushPlayer(Navigator *nav, TvPlayerScreen screen,
                                 TvPlayerServices services = TvPlayerServices::standard());
// The route of a pushed player page; none without one.
NavRoute *tvPlayerRoute(TvPlayerController *player);
// Completes when the player page `player` has gone (at once without one).
QCoro::Task<> tvPlayerClosed(TvPlayerController *player);

// The process's small window (TvMiniPlayer) as the player pages see it.
TvPlayerMini tvStandardMini();

// The source of `screen` started in the small window in place of what it held; false when it
// cannot have an address there (no account and no downloaded copy, or not a movie or episode).
bool tvOpenInMini(const TvPlayerScreen &screen, const TvPlayerServices &services);

// The page description that takes `video` back from the small window: the same source, the
// running video adopted, start zero.
TvPlayerScreen tvAdopting(const TvPlayerScreen &screen, std::shared_ptr<TvVideo> video);

// "Show · S1 E3" ("S1 B3" in Turkish) for an episode, else the item's name.
QString tvItemTitle(const CatalogItem &item, const std::optional<Episode> &episode);

}  // namespace vexo
