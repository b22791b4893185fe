/*
 * Turns a remote key into an action on the player page; handlers are tried in a fixed order and
 * the first that claims the key ends the search. With a usable picture, the tracks and aspect keys
 * come first, then live pages leave the rest to onLiveKey, while on-demand pages try the scan, the
 * bar and the actions here. With an error or next-item card up, whatever zapFromErrorCard leaves
 * is swallowed, except back.
 */
#include "tv/player/tv_player_keys.h"

#include "platform/platform_tag.h"
#include "player/stream_info.h"
#include "player/tv_video.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_vod.h"
#include "tv/toolkit/tv_keys.h"

namespace vexo {

// The pair is left/right first, then up/down: volumeChannel puts volume on left/right and channels
// on up/down. controlsOnly leaves the switch and gives none for both.
TvAxes tvLiveAxes(TvLiveArrows arrows) {
    switch (arrows) {
    case TvLiveArrows::channelVolume:
        return {TvAxis::channel, TvAxis::volume};
    case TvLiveArrows::volumeChannel:
        return {TvAxis::volume, TvAxis::channel};
    case TvLiveArrows::allChannel:
        return {TvAxis::channel, TvAxis::channel};
    case TvLiveArrows::controlsOnly:
        break;
    }
    return {TvAxis::none, TvAxis::none};
}

bool tvIsBackKey(int key) { return key == Qt::Key_Escape || key == Qt::Key_Back; }

bool tvIsTracksKey(int key) {
    return key == Qt::Key_Menu || key == Qt::Key_Info || key == Qt::Key_AudioCycleTrack || key == Qt::Key_Subtitle;
}

bool tvIsAspectKey(int key) { return key == Qt::Key_Yellow || key == Qt::Key_Zoom; }

bool tvIsSkipKey(int key) {
    return key == Qt::Key_MediaNext || key == Qt::Key_MediaPrevious || key == Qt::Key_ChannelUp ||
           key == Qt::Key_ChannelDown;
}

bool tvIsPlayPauseKey(int key) {
    return key == Qt::Key_MediaTogglePlayPause || key == Qt::Key_MediaPlay || key == Qt::Key_MediaPause;
}

TvPlayerKeys::TvPlayerKeys(TvPlayerSpine &page) : p(page), s(page.state()) {}

// Back is passed on so that an outer layer can still act on it when all else is blocked.
bool TvPlayerKeys::swallowOrPass(int key) const { return !tvIsBackKey(key); }

bool TvPlayerKeys::onKey(int key, Phase phase, quint32 nativeScanCode) {
    // A release is claimed only when it is of the key that started the scan; no handler below sees
    // Phase::up.
    if (phase == Phase::up) {
        if (s.scanKey && *s.scanKey == key) {
            s.scanKey.reset();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Exit || tvIsExitKey(key, nativeScanCode, platformTag()))
        return false;
    if (s.nextFileLoading)
        return swallowOrPass(key);
    const bool down = phase == Phase::down;
    if (p.onDemand() && tvIsSkipKey(key))
        return false;
    if (!p.failed() && !s.upNextShown) {
        if (tvIsTracksKey(key) && down) {
            p.openTracks();
            return true;
        }
        // Repeats are claimed without cycling, so holding the key changes the aspect once.
        if (tvIsAspectKey(key)) {
            if (down)
                p.cycleAspect();
            return true;
        }
        if (p.live())
            return p.livePart().onLiveKey(key, phase);
        // An empty result means the key was not the handler's, so the search goes on; false ends
        // it and passes the key outward.
        if (std::optional<bool> r = p.vod().onScanKey(key, phase))
            return *r;
        if (std::optional<bool> r = p.vod().onBarKey(key, phase))
            return *r;
        if (key == Qt::Key_Down && down) {
            if (!s.overlay || s.panelOpen || !p.vod().hasList()) {
                p.openTracks();
            } else {
                s.barFocus = 0;
                p.overlay().showOverlay();
            }
            return true;
        }
        if (key == Qt::Key_Up && down) {
            if (p.filePage())
                p.overlay().showOverlay();
            else
                p.openSideList();
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_AudioRewind) {
            p.vod().seekKey(-1, phase, key);
            return true;
        }
        if (key == Qt::Key_Right || key == Qt::Key_AudioForward) {
            p.vod().seekKey(1, phase, key);
            return true;
        }
        if (!down)
            return false;
        if (tvIsOkKey(key)) {
            // With the controls hidden and the video playing, the first OK only shows them; the
            // next one pauses.
            if (s.overlay || p.paused())
                p.vod().togglePlay();
            p.overlay().showOverlay();
            return true;
        }
        if (tvIsPlayPauseKey(key)) {
            p.vod().togglePlay();
            p.overlay().showOverlay();
            return true;
        }
        return false;
    }
    // The false keeps arrow keys from zapping here.
    if (p.livePart().zapFromErrorCard(key, phase, false))
        return true;
    if (!tvIsBackKey(key))
        p.focusErrorCard();
    return swallowOrPass(key);
}

}  // namespace vexo
