// The TV player handing its live channel to the multiview: the multiview page takes the player
// page's place with the channel in its first tile and the channel's list as that tile's zap list.
#include "tv/multiview/tv_multiview_screen.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_overlay.h"

#include <QPointer>

namespace vexo {

QCoro::Task<> TvPlayerController::openMultiview() {
    if (!mounted() || !s.channel || !m_live->canMultiview() || !view)
        co_return;
    s.timers[TvPlayerTimers::overlayHide].stop();
    QPointer<TvPlayerController> self(this);
    // The multiview plays the channel itself: the small window taking this page's video too
    // would hold a second connection to the provider for the same channel.
    s.skipMini = true;
    co_await tvOpenMultiview(view, s.channel, s.channels, true);
    if (!self)
        co_return;
    s.skipMini = false;
    // The player page was replaced; nothing is left to do unless it is still the top page.
    if (!mounted() || (routeIsCurrent && !routeIsCurrent()))
        co_return;
    refocus();
    m_overlay->showOverlay();
}

}  // namespace vexo
