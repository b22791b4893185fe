/*
 * Opens movies, episodes and files in the TV player and handles play, pause and seeking on the
 * state shared with the page controller. Opening first finds an address, then starts the stream
 * and leaves the controls hidden; an adopted video skips both and shows them. Scan and bar keys
 * are left unanswered here.
 */
#include "tv/screens/tv_player_vod.h"

#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "tv/screens/tv_player_controller.h"
#include "tv/screens/tv_player_overlay.h"
#include "tv/tv_video.h"

#include <algorithm>

namespace vexo {

TvPlayerVod::TvPlayerVod(TvPlayerController &page) : p(page), s(page.state()) {}

// A file page needs no source. An episode takes precedence over the item, and an item that is
// neither an episode nor a movie has no address.
std::optional<QString> TvPlayerVod::vodUrl() {
    if (p.filePage())
        return s.fileUrl;
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source || !s.item)
        return std::nullopt;
    p.holdDownloadsForStream();
    if (s.episode)
        return source->episodeUrl(s.episode->id, s.episode->containerExtension);
    if (auto movie = std::dynamic_pointer_cast<const Movie>(s.item))
        return source->movieUrl(movie->streamId, movie->containerExtension);
    return std::nullopt;
}

void TvPlayerVod::openVod(qint64 startMs, bool /*record*/) {
    const std::optional<QString> url = vodUrl();
    if (!url) {
        p.setNoAccount();
        return;
    }
    s.upNextShown = s.upNextEarly = false;
    // A start of 0 or less is passed as no start position at all.
    p.openStream(*url, false, startMs > 0 ? std::optional<qint64>(startMs) : std::nullopt);
    openQuietly();
}

// Starts playback without controls, except in accessible mode, which keeps them. If the overlay is
// already hidden, back is allowed to leave the page at once, unless the back delay is still
// running.
void TvPlayerVod::openQuietly() {
    if (p.overlay().accessible())
        return;
    s.timers[TvPlayerTimers::overlayHide].stop();
    if (s.overlay) {
        p.overlay().hideControls();
    } else if (!s.backLeaves && !s.timers[TvPlayerTimers::backDelay].isActive()) {
        s.backLeaves = true;
        p.redraw();
    }
}

void TvPlayerVod::adoptVod() {
    s.upNextShown = s.upNextEarly = false;
    p.resetTracking(s.video ? s.video->position() : 0);
    s.started = true;
    p.overlay().showOverlay();
}

void TvPlayerVod::saveProgress(bool) {}

void TvPlayerVod::togglePlay() {
    TvVideo *v = s.video.get();
    if (!v)
        return;
    // A finished video starts over from the beginning instead of toggling.
    if (v->completed()) {
        v->seekTo(0);
        v->play();
        return;
    }
    // A video still reported as playing after the user paused it counts as paused, so a second
    // press resumes it.
    if (v->playing() && !s.userPaused) {
        s.userPaused = true;
        v->pause();
    } else {
        s.userPaused = false;
        v->play();
    }
    p.redraw();
}

void TvPlayerVod::seekKey(int direction, TvPlayerKeys::Phase) {
    TvVideo *v = s.video.get();
    if (!v)
        return;
    // Works in milliseconds. With a 10 second skip, going back from 5 s stops at 0, and going
    // forward from 95 s of 100 s stops at 99 s, one second before the end. An unknown duration
    // sets no upper limit.
    const qint64 step = qint64(p.overlay().shortcuts().singleSkipSeconds()) * 1000;
    qint64 target = std::max<qint64>(0, v->position() + direction * step);
    if (v->duration() > 0)
        target = std::min(target, v->duration() - 1000);
    // A video shorter than one second makes the upper limit negative, so the target is raised to 0
    // again.
    v->seekTo(std::max<qint64>(target, 0));
    p.overlay().showOverlay();
}

std::optional<bool> TvPlayerVod::onScanKey(int, TvPlayerKeys::Phase) { return std::nullopt; }
std::optional<bool> TvPlayerVod::onBarKey(int, TvPlayerKeys::Phase) { return std::nullopt; }
bool TvPlayerVod::hasList() const { return false; }

void TvPlayerVod::stopScan() {
    s.scanning = false;
    s.scanKey.reset();
    p.redraw();
}

void TvPlayerVod::onCompleted() {}
void TvPlayerVod::checkUpNext() {}

// The countdown is stopped along with the card, so it cannot run out after the card is gone.
void TvPlayerVod::cancelNextUp() {
    s.timers[TvPlayerTimers::upNextCountdown].stop();
    s.upNextShown = false;
}

void TvPlayerVod::dismissNextUp() {
    cancelNextUp();
    p.overlay().showOverlay();
}

}  // namespace vexo
