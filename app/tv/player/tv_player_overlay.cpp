/*
 * Flips the overlay's flags in the shared player state and runs two timers around them. Showing
 * the overlay arms a countdown that hides it; hiding starts a second, one-second countdown, after
 * which back may leave the page. Showing or pinning it again cancels that second countdown and
 * takes the permission back. A back press that doesn't leave the page closes one layer at a time.
 */
#include "tv/player/tv_player_overlay.h"

#include "data/stores/settings_store.h"
#include "player/tv_video.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_vod.h"

namespace vexo {

namespace {
constexpr qint64 kBackDelayMs = 1000;
}

TvPlayerOverlay::TvPlayerOverlay(TvPlayerSpine &page) : p(page), s(page.state()) {}

bool TvPlayerOverlay::accessible() const {
    const auto &flag = p.services().accessibleNavigation;
    return flag && flag();
}

PlayerShortcuts TvPlayerOverlay::shortcuts() const {
    SettingsStore *st = p.settings();
    return st ? st->playerShortcuts() : PlayerShortcuts::defaults();
}

void TvPlayerOverlay::initial() {
    const bool on = accessible();
    s.overlay = on;
    s.backLeaves = !on;
}

void TvPlayerOverlay::showOverlay() {
    s.timers[TvPlayerTimers::backDelay].stop();
    s.bandShown = false;
    s.overlay = true;
    s.backLeaves = false;
    p.redraw();
    armHide();
}

// The old countdown stops before the checks, so a paused or failed page keeps its overlay up with
// no timer left running.
void TvPlayerOverlay::armHide() {
    ClockTimer &hide = s.timers[TvPlayerTimers::overlayHide];
    hide.stop();
    if (paused() || p.failed() || (s.upNextShown && !s.upNextEarly) || accessible())
        return;
    const PlayerShortcuts sc = shortcuts();
    const int seconds = s.bandShown ? sc.channelInfoSeconds() : sc.controlsHideSeconds();
    hide.start(qint64(seconds) * 1000, [this] { hideControls(); });
}

void TvPlayerOverlay::hideControls() {
    if (!p.mounted())
        return;
    s.timers[TvPlayerTimers::overlayHide].stop();
    s.bandShown = false;
    s.overlay = false;
    s.barFocus.reset();
    s.lineMode = false;
    p.redraw();
    // The wait keeps a quick second press, right after the one that hid the controls, from leaving
    // the page.
    s.timers[TvPlayerTimers::backDelay].start(kBackDelayMs, [this] {
        if (!p.mounted())
            return;
        s.backLeaves = true;
        p.redraw();
    });
}

// Unlike showOverlay, this neither redraws nor arms the hide countdown.
void TvPlayerOverlay::pinOverlay() {
    s.timers[TvPlayerTimers::overlayHide].stop();
    s.timers[TvPlayerTimers::backDelay].stop();
    s.overlay = true;
    s.bandShown = false;
    s.backLeaves = false;
}

bool TvPlayerOverlay::paused() const {
    if (p.failed())
        return false;
    if (p.live())
        return s.livePaused;
    if (s.userPaused)
        return true;
    const TvVideo *v = s.video.get();
    // A stream that is still opening, buffering or already at its end isn't playing either, but
    // must not count as paused.
    return v && s.started && !s.opening && !v->playing() && !v->buffering() && !v->completed();
}

bool TvPlayerOverlay::mayPop() const {
    if (s.typingNumber)
        return false;
    return p.failed() || (s.backLeaves && !s.upNextShown && !s.nextFileLoading);
}

// The first matching layer wins: in line mode with the overlay up, one press ends line mode and
// the next hides the overlay.
void TvPlayerOverlay::handleBack() {
    if (s.scanning) {
        p.vod().stopScan();
    } else if (s.typingNumber) {
        p.livePart().cancelDigits();
    } else if (s.nextFileLoading) {
        ++s.fileGen;
        s.nextFileLoading = false;
        showOverlay();
    } else if (s.upNextShown) {
        p.vod().dismissNextUp();
    } else if (s.lineMode) {
        s.lineMode = false;
        showOverlay();
    } else if (s.overlay) {
        hideControls();
    }
}

}  // namespace vexo
