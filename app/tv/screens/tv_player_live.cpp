/*
 * Opens live channels in the TV player and handles reconnect requests, working on the state it
 * shares with the page controller. Opening clears the live flags, picks a variant and hands its
 * address to the controller, or takes over a video that is already running. A reconnect asked for
 * by the user goes through the same opening path, while any other request ends in the failed
 * state.
 */
#include "tv/screens/tv_player_live.h"

#include "data/iptv_source.h"
#include "tv/screens/tv_player_controller.h"
#include "tv/screens/tv_player_overlay.h"
#include "tv/tv_video.h"

#include <algorithm>

namespace vexo {

namespace {

// The variant a channel opens in: the highest quality rank, the earlier one on a tie.
std::optional<LiveVariant> openingVariant(const Channel &channel) {
    if (channel.variants.empty())
        return std::nullopt;
    // Only a strictly higher rank replaces the choice, so ranks 2, 5, 5 give the second variant.
    auto best = channel.variants.begin();
    for (auto it = channel.variants.begin(); it != channel.variants.end(); ++it)
        if (it->rank > best->rank)
            best = it;
    return *best;
}

}  // namespace

TvPlayerLive::TvPlayerLive(TvPlayerController &page) : p(page), s(page.state()) {}

void TvPlayerLive::openChannel(ChannelPtr channel, bool /*record*/, bool adopted) {
    if (!channel)
        return;
    s.channel = channel;
    ++s.liveGen;
    s.livePaused = s.behindLive = false;
    s.liveFailed = s.reconnecting = false;
    s.reconnectTries = 0;
    s.reopenLive = false;
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    // The channel is set and the old flags are cleared before this check, so the page shows the
    // new channel's state even without a source.
    if (!source) {
        p.setNoAccount();
        return;
    }
    s.variant = openingVariant(*channel);
    p.holdDownloadsForStream();
    // An adopted video is already running: tracking starts from its current position and no stream
    // is opened. Otherwise a channel without variants opens nothing.
    if (adopted) {
        p.resetTracking(s.video ? s.video->position() : 0);
        s.started = true;
    } else if (s.variant) {
        p.openStream(source->liveUrl(s.variant->streamId), true);
    }
    if (p.onTop())
        Q_EMIT p.focusPlayer();
    p.overlay().showOverlay();
    p.redraw();
}

void TvPlayerLive::reconnectLive(bool userRequested) {
    ++reconnectRequests;
    // Until the reconnect series arrives a stalled stream ends on the card; Try again reopens it.
    if (userRequested) {
        openChannel(s.channel, false);
        return;
    }
    s.liveFailed = true;
    p.onFailed();
}

// Opening and reconnecting count by themselves, as there may be no video yet.
bool TvPlayerLive::liveRunning() const {
    const TvVideo *v = s.video.get();
    return s.opening || s.reconnecting || (v && (v->playing() || v->buffering()));
}

void TvPlayerLive::noteRecord(const QString &text) {
    s.recordNote = text;
    s.timers[TvPlayerTimers::recordNote].start(4000, [this] {
        s.recordNote.reset();
        p.redraw();
    });
    p.redraw();
}

void TvPlayerLive::onSpaceNote(const TvSpaceNoteInfo &) {}

void TvPlayerLive::onRecorder() {
    if (p.mounted())
        p.redraw();
}

bool TvPlayerLive::onLiveKey(int, TvPlayerKeys::Phase) { return false; }

bool TvPlayerLive::zapFromErrorCard(int, TvPlayerKeys::Phase, bool) { return false; }

void TvPlayerLive::cancelDigits() {
    s.typingNumber = false;
    p.redraw();
}

}  // namespace vexo
